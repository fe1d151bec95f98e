// Windows of the library driven like a user would: windowinit, clicks, mouse
// capture and bubbling, keys, combos, control timers, modal loops, the window
// buttons and layout updates.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/duilib/UIlib.h"
#include "platform/proc/clock.h"
#include "platform/user/menu.h"
#include "platform/user/rect.h"
#include "testing/uidriver/ui_driver.h"

using namespace DuiLib;

namespace {

// A control that records the events it and its children pass up.
class EventSink : public CContainerUI {
public:
    LPCTSTR GetClass() const override { return _T("EventSinkUI"); }
    // Records the event type and the sender's name (empty when there is no sender) and does not
    // call the base handler, so the sink only logs what reaches it, including events its children
    // pass up.
    void DoEvent(TEventUI& event) override {
        events.push_back(event.Type);
        senders.push_back(event.pSender ? event.pSender->GetName().str() : L"");
    }
    // events and senders are filled together, so the same index describes the same event.
    std::vector<int> events;
    std::vector<std::wstring> senders;
};

// A WindowImplBase with a chosen class name and skin; the tests pass either a file name from the
// skin folder or layout text itself as the skin.
class DemoWindow : public WindowImplBase {
public:
    DemoWindow(const wchar_t* className, const wchar_t* skin)
        : className_(className), skin_(skin) {}

    LPCTSTR GetWindowClassName() const override { return className_.c_str(); }
    CDuiString GetSkinFolder() override { return _T("duilib_test_skins\\"); }
    CDuiString GetSkinFile() override { return CDuiString(skin_.c_str()); }
    // Only the EventSink element is built here; returning nullptr leaves every other element name
    // to the library.
    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        if (std::wstring(pstrClass) == L"EventSink")
            return new EventSink;
        return nullptr;
    }
    // Logs "type:sender" and the mouse point of each notification and closes with IDOK when "ok"
    // is clicked. It then calls the base Notify, so the base class's own handling, such as the
    // window buttons, still runs.
    void Notify(TNotifyUI& msg) override {
        std::wstring entry =
            msg.sType.str() + L":" + (msg.pSender ? msg.pSender->GetName().str() : L"");
        log.push_back(entry);
        lastPoint = msg.ptMouse;
        if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender->GetName() == L"ok")
            Close(IDOK);
        WindowImplBase::Notify(msg);
    }
    void OnFinalMessage(HWND hWnd) override {
        WindowImplBase::OnFinalMessage(hWnd);
        finalMessages++;
    }
    // The zero size passed to Create is replaced by the layout's size, which the tests read as 400
    // by 300. Pumping before returning lets windowinit and the first layout happen before any test
    // looks at the controls.
    HWND Open(HWND parent = nullptr) {
        HWND hwnd = Create(parent, L"demo", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
        vt::UiDriver::Pump();
        return hwnd;
    }
    // Counts only entries that match exactly, such as "click:ok".
    int Count(const std::wstring& entry) const {
        return static_cast<int>(std::count(log.begin(), log.end(), entry));
    }

    std::vector<std::wstring> log;
    POINT lastPoint{};
    int finalMessages = 0;

private:
    std::wstring className_;
    std::wstring skin_;
};

class WindowTest : public ::testing::Test {
protected:
    // An empty resource zip makes skins load from the skin folder. ResetQuit clears any quit left
    // by an earlier test, because the modal test checks that none is posted.
    void SetUp() override {
        CPaintManagerUI::SetResourceZip(L"");
        vt::UiDriver::ResetQuit();
    }
    // A test may already have closed the window. Pumping after DestroyWindow lets the final
    // messages run while the window member still exists.
    void TearDown() override {
        if (IsWindow(window.GetHWND()))
            DestroyWindow(window.GetHWND());
        vt::UiDriver::Pump();
    }
    DemoWindow window{L"VtDemoWindow", L"main.xml"};
};

// Records the life messages of a bare window object.
class LifeRecorder : public CWindowWnd {
public:
    LPCTSTR GetWindowClassName() const override { return _T("VtLifeRecorder"); }
    // Logs the four life messages of interest and always forwards to the base handler, so the
    // window still gets its default handling.
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_NCCREATE || uMsg == WM_CREATE || uMsg == WM_SIZE || uMsg == WM_DESTROY)
            log.push_back(uMsg);
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
    void OnFinalMessage(HWND) override { log.push_back(kFinal); }
    // A value used only as the log's marker for OnFinalMessage.
    static constexpr UINT kFinal = 0xFFFF;
    std::vector<UINT> log;
};

// DestroyWindow runs synchronously, so by the next line the object has let go of its handle and
// the whole sequence, ending with the final message, is already logged.
TEST(WindowLife, MessagesComeInWindowsOrderAndTheFinalMessageLast) {
    LifeRecorder recorder;
    HWND hwnd = recorder.Create(nullptr, L"life", WS_POPUP, 0, 10, 10, 100, 50);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(recorder.GetHWND(), hwnd);
    DestroyWindow(hwnd);
    EXPECT_EQ(recorder.GetHWND(), nullptr);
    std::vector<UINT> expected{static_cast<UINT>(WM_NCCREATE), static_cast<UINT>(WM_CREATE),
                               static_cast<UINT>(WM_SIZE), static_cast<UINT>(WM_DESTROY),
                               LifeRecorder::kFinal};
    EXPECT_EQ(recorder.log, expected);
}

// Repainting after an invalidate must not send windowinit again. With a 300-high client, a 30-high
// title bar and an 80-high pad at the bottom, the body spans 30..220 and the plate floats at 10,10
// inside the pad (230..280). Centering puts the 400 by 300 window half its size left of and above
// the work area's middle.
TEST_F(WindowTest, WindowInitComesOnceAfterTheFirstLayout) {
    ASSERT_NE(window.Open(), nullptr) << "the skin did not load";
    vt::UiDriver driver(window.GetPaintManager());
    EXPECT_EQ(window.Count(L"windowinit:root"), 1);
    RECT client{};
    GetClientRect(window.GetHWND(), &client);
    EXPECT_EQ(client.right, 400);  // "size" of the layout's Window element
    EXPECT_EQ(client.bottom, 300);
    InvalidateRect(window.GetHWND(), nullptr, FALSE);
    vt::UiDriver::Pump();
    EXPECT_EQ(window.Count(L"windowinit:root"), 1);

    // The layout as computed: title bar 30 high, the pad 80 at the bottom, the
    // body in between, the plate floating in the pad.
    RECT body = driver.Find(L"body")->GetPos();
    RECT expectBody{0, 30, 400, 220};
    EXPECT_TRUE(EqualRect(&body, &expectBody))
        << vt::UiDriver::DumpTree(driver.Manager().GetRoot()).c_str();
    RECT plate = driver.Find(L"plate")->GetPos();
    RECT expectPlate{10, 230, 110, 280};
    EXPECT_TRUE(EqualRect(&plate, &expectPlate));
    window.CenterWindow();
    RECT placed{};
    GetWindowRect(window.GetHWND(), &placed);
    RECT work = vt::WorkArea();
    EXPECT_EQ(placed.left, (work.left + work.right) / 2 - 200);
    EXPECT_EQ(placed.top, (work.top + work.bottom) / 2 - 150);

    SIZE corner = window.GetPaintManager().GetRoundCorner();
    EXPECT_EQ(corner.cx, 4);
    EXPECT_EQ(window.GetPaintManager().GetCaptionRect().bottom, 30);
}

// The click on "off" is delivered but produces no click notification. The notification for "ok"
// carries the button's centre, where the driver clicks, and Notify closes the window, so the
// handle is gone and OnFinalMessage ran once.
TEST_F(WindowTest, ClickOnAnEnabledButtonNotifiesWithThePointAndClosesTheWindow) {
    window.Open();
    vt::UiDriver driver(window.GetPaintManager());
    EXPECT_TRUE(driver.Click(L"off"));
    EXPECT_EQ(window.Count(L"click:off"), 0);

    RECT ok = driver.Find(L"ok")->GetPos();
    EXPECT_TRUE(driver.Click(L"ok"));
    EXPECT_EQ(window.Count(L"click:ok"), 1);
    EXPECT_EQ(window.lastPoint.x, (ok.left + ok.right) / 2);
    EXPECT_EQ(window.lastPoint.y, (ok.top + ok.bottom) / 2);
    EXPECT_FALSE(IsWindow(window.GetHWND()));
    EXPECT_EQ(window.finalMessages, 1);
}

// A window that owns itself and ends at once when its button is clicked.
class SelfDeletingWindow : public DemoWindow {
public:
    using DemoWindow::DemoWindow;
    // Ends the window on any click and does not call the base Notify.
    void Notify(TNotifyUI& msg) override {
        if (msg.sType == DUI_MSGTYPE_CLICK)
            DestroyWindow(GetHWND());
    }
    // delete this comes last, because nothing of the object may be touched after it; gone is
    // written first for the same reason.
    void OnFinalMessage(HWND hWnd) override {
        DemoWindow::OnFinalMessage(hWnd);
        *gone = true;
        delete this;
    }
    // Must be set before Open, since OnFinalMessage writes through it.
    bool* gone = nullptr;
};

// Made with new because the window deletes itself; the test never deletes it and only checks the
// flag and the handle afterwards.
TEST_F(WindowTest, AWindowThatEndsItselfInAClickHandlerIsNotTouchedAfterwards) {
    bool gone = false;
    auto* self = new SelfDeletingWindow(L"VtSelfDeleting", L"main.xml");
    self->gone = &gone;
    HWND hwnd = self->Open();
    ASSERT_NE(hwnd, nullptr);
    vt::UiDriver driver(self->GetPaintManager());
    EXPECT_TRUE(driver.Click(L"ok"));  // ASan reports any use of the freed window
    EXPECT_TRUE(gone);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowTest, CaptionAndSizeBoxAnswerTheHitTest) {
    window.Open();
    vt::UiDriver driver(window.GetPaintManager());
    // WM_NCHITTEST takes screen coordinates, so each client point is converted before it is packed
    // with MAKELPARAM.
    auto hit = [&](int x, int y) {
        POINT pt{x, y};
        ClientToScreen(window.GetHWND(), &pt);
        return window.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
    };
    RECT maxbtn = driver.Find(L"maxbtn")->GetPos();
    EXPECT_EQ(hit(100, 15), HTCAPTION);             // over the title label
    EXPECT_EQ(hit(maxbtn.left + 5, 15), HTCLIENT);  // buttons stay clickable
    EXPECT_EQ(hit(100, 100), HTCLIENT);             // below the caption
    EXPECT_EQ(hit(1, 100), HTLEFT);                 // size box
    EXPECT_EQ(hit(398, 298), HTBOTTOMRIGHT);
}

// SendNotify with its last argument true only queues the notification; it is delivered when the
// message queue is pumped.
TEST_F(WindowTest, QueuedNotificationsAndMessageFiltersRunFromTheWindowsQueue) {
    window.Open();
    CPaintManagerUI& pm = window.GetPaintManager();
    pm.SendNotify(pm.FindControl(L"ok"), L"later", 3, 4, true);
    EXPECT_EQ(window.Count(L"later:ok"), 0);
    vt::UiDriver::Pump();
    EXPECT_EQ(window.Count(L"later:ok"), 1);

    // A message filter sees messages before the controls and may take them.
    struct Swallow : IMessageFilterUI {
        // Claims only WM_LBUTTONDOWN, so the button never sees a press and no click follows. The
        // filter lives on the stack, so it is removed before the test ends.
        LRESULT MessageHandler(UINT uMsg, WPARAM, LPARAM, bool& bHandled) override {
            bHandled = uMsg == WM_LBUTTONDOWN;
            return 0;
        }
    } swallow;
    EXPECT_TRUE(pm.AddMessageFilter(&swallow));
    vt::UiDriver(pm).Click(L"ok");
    EXPECT_EQ(window.Count(L"click:ok"), 0);
    EXPECT_TRUE(pm.RemoveMessageFilter(&swallow));
}

// A press captures the mouse for ok. A release outside cancels the click, while leaving and coming
// back before the release still produces one click.
TEST_F(WindowTest, TheCapturedControlGetsTheMouseUntilRelease) {
    window.Open();
    vt::UiDriver driver(window.GetPaintManager());
    RECT ok = driver.Find(L"ok")->GetPos();
    POINT inside{ok.left + 5, ok.top + 5};
    POINT outside{200, 250};  // over the plate

    driver.MoveTo(inside);
    driver.Press(inside);
    driver.MoveTo(outside);
    driver.Release(outside);
    EXPECT_EQ(window.Count(L"click:ok"), 0) << "released outside the button";

    driver.Press(inside);
    driver.MoveTo(outside);
    driver.MoveTo(inside);
    driver.Release(inside);
    EXPECT_EQ(window.Count(L"click:ok"), 1);
}

// The skin is given as layout text; the tile sits at 10..60 and the button at 100..150. This
// window is a local, so the test destroys it itself; TearDown only handles the fixture's window.
TEST_F(WindowTest, UnhandledMouseEventsBubbleToTheParent) {
    DemoWindow swipe(L"VtSwipeWindow",
                     L"<Window size=\"200,200\"><EventSink name=\"sink\">"
                     L"<Control name=\"tile\" float=\"true\" pos=\"10,10,60,60\"/>"
                     L"<Button name=\"btn\" float=\"true\" pos=\"100,10,150,60\"/>"
                     L"</EventSink></Window>");
    ASSERT_NE(swipe.Open(), nullptr);
    vt::UiDriver driver(swipe.GetPaintManager());
    auto* sink = static_cast<EventSink*>(driver.Find(L"sink"));
    ASSERT_NE(sink, nullptr);

    // Moving in first lets the enter events happen before the logs are cleared, so only the press
    // sequence is compared.
    driver.MoveTo(POINT{20, 20});
    sink->events.clear();
    sink->senders.clear();
    driver.Press(POINT{20, 20});
    // The tile keeps the capture, so the leave, enter and move all go to it and are passed up to
    // the sink with the tile as sender.
    driver.MoveTo(POINT{150, 150});  // captured: still the tile's, passed up
    driver.Release(POINT{150, 150});
    EXPECT_EQ(sink->events,
              (std::vector<int>{UIEVENT_BUTTONDOWN, UIEVENT_MOUSELEAVE, UIEVENT_MOUSEENTER,
                                UIEVENT_MOUSEMOVE, UIEVENT_BUTTONUP}));
    EXPECT_EQ(sink->senders.front(), L"tile");

    // A button keeps its own presses.
    sink->events.clear();
    driver.ClickAt(POINT{120, 20});
    EXPECT_EQ(std::count(sink->events.begin(), sink->events.end(), UIEVENT_BUTTONDOWN), 0);
    EXPECT_EQ(swipe.Count(L"click:btn"), 1);
    DestroyWindow(swipe.GetHWND());
}

TEST_F(WindowTest, TypingReturnEscapeAndComboPicks) {
    window.Open();
    vt::UiDriver driver(window.GetPaintManager());
    // The backspace in "ab\bc" removes b, leaving "ac".
    EXPECT_TRUE(driver.Type(L"input", L"ab\bc"));
    EXPECT_EQ(driver.Find(L"input")->GetText(), L"ac");
    EXPECT_EQ(window.GetPaintManager().GetFocus(), driver.Find(L"input"));
    driver.Key(VK_RETURN);
    EXPECT_EQ(window.Count(L"return:input"), 1);

    // Picking the already selected item again sends no itemselect, and index 5 is past the two
    // items, so that pick returns false.
    EXPECT_TRUE(driver.PickComboItem(L"combo", 1));
    EXPECT_EQ(window.Count(L"itemselect:combo"), 1);
    EXPECT_EQ(driver.Find(L"combo")->GetText(), L"two");
    EXPECT_TRUE(driver.PickComboItem(L"combo", 1));
    EXPECT_EQ(window.Count(L"itemselect:combo"), 1) << "same item again: no notification";
    EXPECT_FALSE(driver.PickComboItem(L"combo", 5));

    driver.Key(VK_ESCAPE);
    EXPECT_FALSE(IsWindow(window.GetHWND()));
}

TEST_F(WindowTest, AClickOnAComboOpensItsListBelowItAndThePickIsSelected) {
    window.Open();
    vt::UiDriver driver(window.GetPaintManager());
    CControlUI* combo = driver.Find(L"combo");
    ASSERT_NE(combo, nullptr);
    std::vector<vt::PopupMenuView> shown;
    UINT pick = 2;  // the second item, "two"
    // The installed chooser records each popup and returns the current pick as the chosen item,
    // with 0 meaning the list closed without a choice. The previous chooser is put back at the
    // end.
    const vt::PopupMenuChooser previous =
        vt::SetPopupMenuChooser([&](const vt::PopupMenuView& view) {
            shown.push_back(view);
            return pick;
        });
    EXPECT_TRUE(driver.Click(L"combo"));
    ASSERT_EQ(shown.size(), 1u) << "the click opened no list";
    std::vector<std::wstring> texts;
    for (const vt::MenuItemSpec& item : shown[0].items)
        texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"one", L"two"}));
    // Below the box, as wide as it, on the screen.
    RECT box = combo->GetPos();
    // The popup is described in screen coordinates, so the combo's client rectangle is shifted by
    // the client origin before comparing.
    POINT origin{0, 0};
    ClientToScreen(window.GetHWND(), &origin);
    OffsetRect(&box, origin.x, origin.y);
    EXPECT_EQ(shown[0].box.left, box.left);
    EXPECT_EQ(shown[0].box.right, box.right);
    EXPECT_EQ(shown[0].at.y, box.bottom);
    EXPECT_EQ(combo->GetText(), L"two");
    EXPECT_EQ(window.Count(L"itemselect:combo"), 1);
    EXPECT_EQ(window.GetPaintManager().GetFocus(), combo);
    // The list shows the current item checked; closed without a pick, it changes nothing.
    pick = 0;
    EXPECT_TRUE(driver.Click(L"combo"));
    ASSERT_EQ(shown.size(), 2u);
    // The reopened list shows "two", the current item, checked; pick 0 then leaves the text and
    // the itemselect count unchanged.
    EXPECT_EQ(shown[1].items[1].flags & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    EXPECT_EQ(shown[1].items[0].flags & MF_CHECKED, 0u);
    EXPECT_EQ(combo->GetText(), L"two");
    EXPECT_EQ(window.Count(L"itemselect:combo"), 1);
    vt::SetPopupMenuChooser(previous);
}

// Clicking the maximise and restore buttons toggles the zoomed state, and only the button that
// fits the current state stays visible.
TEST_F(WindowTest, WindowButtonsFollowTheMaximisedState) {
    window.Open();
    vt::UiDriver driver(window.GetPaintManager());
    EXPECT_TRUE(driver.Click(L"maxbtn"));
    EXPECT_TRUE(IsZoomed(window.GetHWND()));
    EXPECT_FALSE(driver.Find(L"maxbtn")->IsVisible());
    EXPECT_TRUE(driver.Find(L"restorebtn")->IsVisible());
    EXPECT_TRUE(driver.Click(L"restorebtn"));
    EXPECT_FALSE(IsZoomed(window.GetHWND()));
    EXPECT_TRUE(driver.Find(L"maxbtn")->IsVisible());
    EXPECT_FALSE(driver.Find(L"restorebtn")->IsVisible());
}

TEST_F(WindowTest, LayoutFollowsChangedSizesAfterThePaint) {
    window.Open();
    vt::UiDriver driver(window.GetPaintManager());
    // A 100-high pad moves the body's bottom to 300 - 100 = 200. The plate's new offset 20,30 is
    // counted from the pad's top at 200, which puts the plate at 20,230.
    driver.Find(L"pad")->SetFixedHeight(100);
    vt::UiDriver::Pump();
    EXPECT_EQ(driver.Find(L"body")->GetPos().bottom, 200);
    CControlUI* plate = driver.Find(L"plate");
    plate->SetFixedXY(SIZE{20, 30});
    vt::UiDriver::Pump();
    EXPECT_EQ(plate->GetPos().left, 20);
    EXPECT_EQ(plate->GetPos().top, 230);
    // A hidden control is no longer hit; the pad under it is.
    plate->SetVisible(false);
    EXPECT_EQ(window.GetPaintManager().FindControl(POINT{25, 235})->GetName(), L"pad");
}

// Counts the timer events it receives, per timer id.
class TimerProbe : public CControlUI {
public:
    // The timer id arrives in wParam.
    void DoEvent(TEventUI& event) override {
        if (event.Type == UIEVENT_TIMER)
            ticks.push_back(static_cast<int>(event.wParam));
    }
    std::vector<int> ticks;
};

// A virtual clock makes ticks depend only on AdvanceClock. The control outside the tree shows that
// timers do not require tree membership. A second SetTimer with a running id is refused.
TEST_F(WindowTest, ControlTimersFireTickByTickAndDieWithTheirControl) {
    vt::ScopedVirtualClock clock;
    window.Open();
    CPaintManagerUI& pm = window.GetPaintManager();

    TimerProbe outside;  // never in the tree, like a window that is also a control
    EXPECT_TRUE(pm.SetTimer(&outside, 22, 1));
    EXPECT_FALSE(pm.SetTimer(&outside, 22, 5)) << "a running timer is not armed again";
    EXPECT_FALSE(pm.TimerKilled(&outside, 22));
    // Periods under the window timers' minimum run at that minimum, one tick each.
    vt::UiDriver::AdvanceClock(vt::UiDriver::kMinTimerPeriod - 1);
    EXPECT_TRUE(outside.ticks.empty());
    vt::UiDriver::AdvanceClock(1);
    EXPECT_EQ(outside.ticks.size(), 1u);
    vt::UiDriver::AdvanceClock(2 * vt::UiDriver::kMinTimerPeriod);
    EXPECT_EQ(outside.ticks, (std::vector<int>{22, 22, 22}));

    auto* doomed = new TimerProbe;
    EXPECT_TRUE(pm.SetTimer(doomed, 23, 1));
    // Destroying a control kills its timers, so the probe's timer counts as killed after delete.
    delete doomed;
    EXPECT_TRUE(pm.TimerKilled(doomed, 23));
    EXPECT_TRUE(pm.TimerKilled(23));

    // Once the timer is killed, three more periods add no ticks.
    EXPECT_TRUE(pm.KillTimer(&outside, 22));
    EXPECT_TRUE(pm.TimerKilled(22));
    vt::UiDriver::AdvanceClock(3 * vt::UiDriver::kMinTimerPeriod);
    EXPECT_EQ(outside.ticks.size(), 3u);

    // A tree control without its own handling reports "timer" to the notifiers.
    CControlUI* title = pm.FindControl(L"title");
    // A 25 ms timer fires at 25, not at 24, and the title, having no timer handling of its own, is
    // reported as "timer:title".
    EXPECT_TRUE(pm.SetTimer(title, 9, 25));
    vt::UiDriver::AdvanceClock(24);
    EXPECT_EQ(window.Count(L"timer:title"), 0);
    vt::UiDriver::AdvanceClock(1);
    EXPECT_EQ(window.Count(L"timer:title"), 1);

    // Removing a control from its container kills its timers too.
    auto* pad = static_cast<CContainerUI*>(pm.FindControl(L"pad"));
    CControlUI* plate = pm.FindControl(L"plate");
    // Remove takes plate out of the tree and kills its timer 4.
    EXPECT_TRUE(pm.SetTimer(plate, 4, 1));
    pad->Remove(plate);
    vt::UiDriver::Pump();
    EXPECT_TRUE(pm.TimerKilled(4));
    EXPECT_EQ(pm.FindControl(L"plate"), nullptr);
}

// Both frame attributes are kept. Before it starts, the animation shows its bkimage; once started
// it shows f1, then alternates f1 and f2 every 100 ms. StopAnim kills the frame timer.
TEST_F(WindowTest, AnimationCyclesItsFramesOnTheClock) {
    vt::ScopedVirtualClock clock;
    DemoWindow anim(L"VtAnimWindow",
                    L"<Window size=\"100,100\"><Container><Animation name=\"ani\" "
                    L"bkimage=\"loadingani\\1.png\" interval=\"100\" frame=\"f1.png\" "
                    L"frame=\"f2.png\"/></Container></Window>");
    ASSERT_NE(anim.Open(), nullptr);
    auto* ani = static_cast<CAnimationUI*>(anim.GetPaintManager().FindControl(L"ani"));
    ASSERT_NE(ani, nullptr);
    // Attributes repeat: the layout reader keeps both "frame" entries.
    ASSERT_EQ(ani->GetFrameCount(), 2);
    EXPECT_EQ(CDuiString(ani->GetCurrentImage()), L"loadingani\\1.png");
    EXPECT_TRUE(ani->StartAnim());
    EXPECT_TRUE(ani->IsAnimating());
    EXPECT_EQ(CDuiString(ani->GetCurrentImage()), L"f1.png");
    vt::UiDriver::AdvanceClock(100);
    EXPECT_EQ(CDuiString(ani->GetCurrentImage()), L"f2.png");
    vt::UiDriver::AdvanceClock(100);
    EXPECT_EQ(CDuiString(ani->GetCurrentImage()), L"f1.png");
    ani->StopAnim();
    EXPECT_FALSE(ani->IsAnimating());
    EXPECT_TRUE(anim.GetPaintManager().TimerKilled(ani, CAnimationUI::kFrameTimerId));
    DestroyWindow(anim.GetHWND());
}

// The outer answer runs inside outer's modal loop, opens inner modally (whose own answer closes it
// with 7) and then clicks ok to close outer with IDOK. Each answer runs once, and no quit is
// posted that would end the test's own loop.
TEST_F(WindowTest, ModalWindowsAnsweredByTheDriverNestOnce) {
    DemoWindow outer(L"VtModalOuter", L"main.xml");
    DemoWindow inner(L"VtModalInner", L"main.xml");
    UINT innerResult = 99;
    vt::ModalAnswer answerInner(L"VtModalInner", [&](vt::UiDriver&) { inner.Close(7); });
    vt::ModalAnswer answerOuter(L"VtModalOuter", [&](vt::UiDriver& driver) {
        inner.Create(outer.GetHWND(), L"inner", WS_POPUP, 0, 0, 0, 0, 0);
        innerResult = inner.ShowModal();
        EXPECT_TRUE(driver.Click(L"ok"));
    });
    ASSERT_NE(outer.Create(nullptr, L"outer", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
    UINT outerResult = outer.ShowModal();
    EXPECT_EQ(innerResult, 7u);
    EXPECT_EQ(outerResult, static_cast<UINT>(IDOK));
    EXPECT_EQ(answerOuter.Answered(), 1);
    EXPECT_EQ(answerInner.Answered(), 1);
    EXPECT_FALSE(IsWindow(outer.GetHWND()));
    EXPECT_EQ(inner.finalMessages, 1);
    EXPECT_FALSE(vt::UiDriver::QuitPosted());
}

// The rows are 2 × 60 = 120 high in a 100-high list, so the range is 20. Each wheel notch of 120
// moves one scrollstepsize of 10, and the position is clamped at 20.
TEST_F(WindowTest, WheelGoesToTheControlUnderTheMouseAndSlidersReportValues) {
    DemoWindow scroll(L"VtScrollWindow",
                      L"<Window size=\"200,100\"><HorizontalLayout>"
                      L"<VerticalLayout name=\"list\" vscrollbar=\"true\" scrollstepsize=\"10\">"
                      L"<Control name=\"r0\" height=\"60\"/><Control name=\"r1\" height=\"60\"/>"
                      L"</VerticalLayout>"
                      L"<Slider name=\"volume\" width=\"100\" min=\"0\" max=\"100\" value=\"50\"/>"
                      L"</HorizontalLayout></Window>");
    ASSERT_NE(scroll.Open(), nullptr);
    vt::UiDriver driver(scroll.GetPaintManager());
    auto* list = static_cast<CContainerUI*>(driver.Find(L"list"));
    EXPECT_EQ(list->GetScrollRange().cy, 20);
    // The wheel over a row: the row does not scroll, so the list above it does.
    driver.Wheel(POINT{50, 30}, -120);
    EXPECT_EQ(list->GetScrollPos().cy, 10);
    EXPECT_EQ(driver.Find(L"r0")->GetPos().top, -10);
    driver.Wheel(POINT{50, 30}, -120);
    driver.Wheel(POINT{50, 30}, -120);
    EXPECT_EQ(list->GetScrollPos().cy, 20) << "held at the end of the range";
    driver.Wheel(POINT{50, 30}, 120);
    EXPECT_EQ(list->GetScrollPos().cy, 10);

    auto* volume = static_cast<CSliderUI*>(driver.Find(L"volume"));
    // The list takes the first 100 pixels and the slider spans x 100..200, so the value follows x
    // - 100: dragging to 175 gives 75 and releasing at 190 gives 90. valuechanged is sent only on
    // release.
    driver.MoveTo(POINT{125, 50});
    driver.Press(POINT{125, 50});
    driver.MoveTo(POINT{175, 50});
    EXPECT_EQ(volume->GetValue(), 75);
    EXPECT_EQ(scroll.Count(L"valuechanged:volume"), 0);
    driver.Release(POINT{190, 50});
    EXPECT_EQ(volume->GetValue(), 90);
    EXPECT_EQ(scroll.Count(L"valuechanged:volume"), 1);
    DestroyWindow(scroll.GetHWND());
}

// Counts the paints it is asked for.
class CountingRenderer : public IRenderUI {
public:
    // Counts the paints and notes whether the manager had a root while painting.
    void Paint(CPaintManagerUI& manager, HDC, const RECT&) override {
        ++paints;
        rootSeen = manager.GetRoot() != nullptr;
    }
    int paints = 0;
    bool rootSeen = false;
};

// The renderer is installed before Open, so the first paint already goes through it. A pump with
// no changes paints nothing, while a text change paints once more. Clearing the renderer at the
// end keeps it out of later tests.
TEST_F(WindowTest, PaintingGoesThroughTheInstalledRenderer) {
    auto renderer = std::make_shared<CountingRenderer>();
    CPaintManagerUI::SetRenderer(renderer);
    window.Open();
    EXPECT_EQ(renderer->paints, 1);
    EXPECT_TRUE(renderer->rootSeen);
    vt::UiDriver::Pump();
    EXPECT_EQ(renderer->paints, 1) << "nothing changed, nothing painted";
    vt::UiDriver(window.GetPaintManager()).Find(L"title")->SetText(L"changed");
    vt::UiDriver::Pump();
    EXPECT_EQ(renderer->paints, 2);
    CPaintManagerUI::SetRenderer(nullptr);
}

// Each dump line holds indentation by depth, the name, the class in brackets, the rectangle in
// parentheses, "hidden" for invisible controls and the text in quotes.
TEST_F(WindowTest, DumpTreeShowsNamesClassesPositionsAndTexts) {
    window.Open();
    vt::UiDriver driver(window.GetPaintManager());
    std::wstring dump = driver.DumpTree();
    EXPECT_NE(dump.find(L"  titlebar [HorizontalLayoutUI] (0,0,400,30)\n"), std::wstring::npos)
        << std::string(dump.begin(), dump.end());
    EXPECT_NE(dump.find(L"restorebtn [ButtonUI] (0,0,0,0) hidden"), std::wstring::npos);
    EXPECT_NE(dump.find(L"ok [ButtonUI] (0,30,100,220) \"OK\""), std::wstring::npos);
}

}  // namespace
