// Lookups over the live tree, notifications, option groups, attributes and strings.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/duilib/UIlib.h"

using namespace DuiLib;

namespace {

// Records notifications as "who:type:sender".
class Recorder : public INotifyUI {
public:
    // Logs "who:type:sender", with an empty sender part when there is no sender, then keeps a copy
    // of the message. The optional hook runs only after logging, so the hook's own entry is
    // already in the log. The log is held by reference and must outlive the recorder.
    Recorder(std::vector<std::wstring>& log, const wchar_t* who) : log_(log), who_(who) {}
    void Notify(TNotifyUI& msg) override {
        log_.push_back(who_ + L":" + msg.sType.str() + L":" +
                       (msg.pSender ? msg.pSender->GetName().str() : L""));
        last = msg;
        if (onNotify)
            onNotify(msg);
    }
    TNotifyUI last;
    std::function<void(TNotifyUI&)> onNotify;

private:
    std::vector<std::wstring>& log_;
    std::wstring who_;
};

// Builds the layout into pm and attaches it only if the build succeeded. A failed build returns
// null with nothing attached.
CControlUI* Attach(CPaintManagerUI& pm, const wchar_t* xml) {
    CDialogBuilder builder;
    CControlUI* root = builder.Create(xml, STRINGorID(0u), nullptr, &pm);
    if (root)
        pm.AttachDialog(root);
    return root;
}

// Both buttons are named "tile", and the nested one comes first in tree order. After the rename,
// "tile" resolves to the outer button. A button added at index 0 of "page" then comes first again,
// and it receives the manager and its parent.
TEST(FindControl, FollowsRenamesInsertionsAndRemovals) {
    CPaintManagerUI pm;
    CControlUI* root =
        Attach(pm,
               L"<VerticalLayout name=\"root\">"
               L"<HorizontalLayout name=\"page\"><Button name=\"tile\"/></HorizontalLayout>"
               L"<Button name=\"tile\" text=\"second\"/></VerticalLayout>");
    ASSERT_NE(root, nullptr);
    // Repeated names: the first in tree order (the nested one comes first).
    CControlUI* first = pm.FindControl(L"tile");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetText(), L"");

    first->SetName(L"TOPOPT_42");
    EXPECT_EQ(pm.FindControl(L"TOPOPT_42"), first);
    EXPECT_EQ(pm.FindControl(L"tile")->GetText(), L"second");

    auto* page = static_cast<CContainerUI*>(pm.FindControl(L"page"));
    auto* inserted = new CButtonUI;
    inserted->SetName(L"tile");
    ASSERT_TRUE(page->AddAt(inserted, 0));
    EXPECT_EQ(pm.FindControl(L"tile"), inserted);
    EXPECT_EQ(inserted->GetManager(), &pm);
    EXPECT_EQ(inserted->GetParent(), page);

    // Without a window the removal deletes at once; the name is gone with it.
    ASSERT_TRUE(page->Remove(inserted));
    // After removal, "tile" resolves to the outer button once more. FindSubControlByName finds the
    // renamed button in lower case.
    EXPECT_EQ(pm.FindControl(L"tile")->GetText(), L"second");
    EXPECT_EQ(pm.FindSubControlByName(page, L"topopt_42"), first);  // sub-search ignores case
    EXPECT_EQ(pm.FindControl(L"missing"), nullptr);
}

// The root covers 0,0 to 100,100. At 10,10 the hidden "ghost" is skipped and the later floating
// "over" wins. At 80,80 only "deep" is under the point, since it fills the layout. At 65,65
// "glass", which has mouse input off, lets the point through to "deep". 150,10 lies outside the
// root and gives null.
TEST(FindControl, ByPointTakesTheTopmostVisibleDeepestControl) {
    CPaintManagerUI pm;
    CControlUI* root =
        Attach(pm,
               L"<Container name=\"root\">"
               L"<VerticalLayout name=\"under\"><Button name=\"deep\" height=\"100\"/></VerticalLayout>"
               L"<Control name=\"over\" float=\"true\" pos=\"0,0,50,50\"/>"
               L"<Control name=\"ghost\" float=\"true\" pos=\"0,0,20,20\" visible=\"false\"/>"
               L"<Control name=\"glass\" float=\"true\" pos=\"60,60,70,70\" mouse=\"false\"/>"
               L"</Container>");
    root->SetPos(RECT{0, 0, 100, 100});
    struct Case {
        POINT pt;
        const wchar_t* expected;
    } cases[] = {
        {{10, 10}, L"over"},  // later sibling on top; the hidden one is skipped
        {{80, 80}, L"deep"},  // deepest control under the point
        {{65, 65}, L"deep"},  // a control without mouse input lets the point through
    };
    for (const Case& c : cases) {
        CControlUI* hit = pm.FindSubControlByPoint(root, c.pt);
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->GetName(), c.expected) << c.pt.x << "," << c.pt.y;
    }
    EXPECT_EQ(pm.FindSubControlByPoint(root, POINT{150, 10}), nullptr);
    // A search started at "under" never sees "over", so 10,10 gives "deep".
    EXPECT_EQ(pm.FindSubControlByPoint(pm.FindControl(L"under"), POINT{10, 10})->GetName(),
              L"deep");
}

// Registering the same notifier twice returns false, and delivery follows registration order. The
// hook on "frame" removes "late" mid-delivery, so "late" is never logged. wParam and lParam arrive
// as sent, 7 and 9.
TEST(Notify, ReachesNotifiersInRegistrationOrderWithCustomTypes) {
    CPaintManagerUI pm;
    CControlUI* root = Attach(pm, L"<Button name=\"b\"/>");
    std::vector<std::wstring> log;
    Recorder view(log, L"view"), frame(log, L"frame"), late(log, L"late");
    EXPECT_TRUE(pm.AddNotifier(&view));
    EXPECT_TRUE(pm.AddNotifier(&frame));
    EXPECT_FALSE(pm.AddNotifier(&view));
    EXPECT_TRUE(pm.AddNotifier(&late));
    // A notifier that removes a later one during delivery: that one hears nothing.
    frame.onNotify = [&](TNotifyUI&) { pm.RemoveNotifier(&late); };

    pm.SendNotify(root, L"DOWN", 7, 9);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"view:DOWN:b", L"frame:DOWN:b"}));
    EXPECT_EQ(view.last.wParam, 7u);
    EXPECT_EQ(view.last.lParam, 9);
    EXPECT_TRUE(pm.RemoveNotifier(&view));
    EXPECT_FALSE(pm.RemoveNotifier(&view));
}

// The same layout is attached to two managers, so each has its own group "g". Selecting "a", which
// is already selected, sends nothing. Selecting "b" deselects "a", yet only one "selectchanged",
// from "b", is logged.
TEST(OptionGroup, SelectionIsExclusivePerManagerAndUnchangedSelectionIsSilent) {
    const wchar_t* xml =
        L"<HorizontalLayout><Option name=\"a\" group=\"g\" selected=\"true\"/>"
        L"<Option name=\"b\" group=\"g\"/><Option name=\"solo\"/></HorizontalLayout>";
    CPaintManagerUI pm, other;
    Attach(pm, xml);
    Attach(other, xml);
    std::vector<std::wstring> log;
    Recorder rec(log, L"n");
    pm.AddNotifier(&rec);
    auto* a = static_cast<COptionUI*>(pm.FindControl(L"a"));
    auto* b = static_cast<COptionUI*>(pm.FindControl(L"b"));
    auto* solo = static_cast<COptionUI*>(pm.FindControl(L"solo"));
    EXPECT_EQ(a->GetClass(), std::wstring(L"OptionUI"));

    a->Selected(true);  // already selected: nothing
    EXPECT_TRUE(log.empty());
    b->Selected(true);
    EXPECT_TRUE(b->IsSelected());
    EXPECT_FALSE(a->IsSelected());
    EXPECT_EQ(log, (std::vector<std::wstring>{L"n:selectchanged:b"}));
    // The same group name in another manager is another group.
    EXPECT_TRUE(static_cast<COptionUI*>(other.FindControl(L"a"))->IsSelected());

    // Activation: "click" first, then the selection; grouped options stay selected,
    // an option without a group toggles.
    log.clear();
    // "b" is already selected, so activating it logs only "click". "solo" has no group: each
    // activation logs "click" and then "selectchanged", toggling it on and then off.
    EXPECT_TRUE(b->Activate());
    EXPECT_TRUE(b->IsSelected());
    EXPECT_TRUE(solo->Activate());
    EXPECT_TRUE(solo->Activate());
    EXPECT_FALSE(solo->IsSelected());
    EXPECT_EQ(log,
              (std::vector<std::wstring>{L"n:click:b", L"n:click:solo", L"n:selectchanged:solo",
                                         L"n:click:solo", L"n:selectchanged:solo"}));
    // A deleted member leaves its group.
    auto* parent = static_cast<CContainerUI*>(a->GetParent());
    // The group held "a" and "b", so removing "a" leaves one member.
    parent->Remove(a);
    EXPECT_EQ(pm.GetOptionGroup(L"g")->GetSize(), 1);
}

// An option bound to a tab layout shows its tab when it becomes selected, by a click or by
// code; a missing layout or a bad index changes nothing.
TEST(OptionGroup, ABoundOptionShowsItsTab) {
    // The three-tab layout starts at tab 0. Activating "two" shows tab 2, and selecting "one" in
    // code shows tab 1. "lost" names no existing layout and "far" asks for tab 9 of 3, so the tab
    // stays at 1.
    CPaintManagerUI pm;
    Attach(pm,
           L"<VerticalLayout><Option name=\"one\" group=\"g\" bindtablayoutname=\"tabs\" "
           L"bindtabindex=\"1\"/><Option name=\"two\" group=\"g\" bindtablayoutname=\"tabs\" "
           L"bindtabindex=\"2\"/><Option name=\"lost\" group=\"g\" bindtablayoutname=\"none\" "
           L"bindtabindex=\"0\"/><Option name=\"far\" group=\"g\" bindtablayoutname=\"tabs\" "
           L"bindtabindex=\"9\"/><TabLayout name=\"tabs\"><Control/><Control/><Control/>"
           L"</TabLayout></VerticalLayout>");
    auto* tabs = static_cast<CTabLayoutUI*>(pm.FindControl(L"tabs"));
    auto option = [&](const wchar_t* name) { return static_cast<COptionUI*>(pm.FindControl(name)); };
    EXPECT_EQ(tabs->GetCurSel(), 0);
    EXPECT_TRUE(option(L"two")->Activate());
    EXPECT_EQ(tabs->GetCurSel(), 2);
    option(L"one")->Selected(true);
    EXPECT_EQ(tabs->GetCurSel(), 1);
    option(L"lost")->Selected(true);
    option(L"far")->Selected(true);
    EXPECT_EQ(tabs->GetCurSel(), 1);
}

// All five options join "g". Calling SetManager again with the same manager adds no duplicate.
// SetGroup moves "b" into a new group "h", leaving 4 in "g" and 1 in "h".
TEST(OptionGroup, MembersJoinOnceAndLeaveTheirGroupWhenMovedOrDeleted) {
    CPaintManagerUI pm;
    CControlUI* root = Attach(pm,
                              L"<HorizontalLayout><Option name=\"a\" group=\"g\" selected=\"true\"/>"
                              L"<Option name=\"b\" group=\"g\"/><Option name=\"c\" group=\"g\"/>"
                              L"<Option name=\"d\" group=\"g\" selected=\"true\"/>"
                              L"<Option name=\"e\" group=\"g\"/></HorizontalLayout>");
    auto* row = static_cast<CContainerUI*>(root);
    auto option = [&](const wchar_t* name) { return static_cast<COptionUI*>(pm.FindControl(name)); };
    ASSERT_EQ(pm.GetOptionGroup(L"g")->GetSize(), 5);
    // Joining the same manager again adds nothing; another group takes the member.
    option(L"b")->SetManager(&pm, row, false);
    EXPECT_EQ(pm.GetOptionGroup(L"g")->GetSize(), 5);
    option(L"b")->SetGroup(L"h");
    option(L"b")->Selected(true);
    EXPECT_EQ(pm.GetOptionGroup(L"g")->GetSize(), 4);
    EXPECT_EQ(pm.GetOptionGroup(L"h")->GetSize(), 1);
    // A member deleted from the middle leaves; selecting still clears every
    // other selected member of the group, and only of that group.
    row->Remove(option(L"c"));
    EXPECT_EQ(pm.GetOptionGroup(L"g")->GetSize(), 3);
    option(L"e")->Selected(true);
    EXPECT_FALSE(option(L"a")->IsSelected());
    EXPECT_FALSE(option(L"d")->IsSelected());
    EXPECT_TRUE(option(L"e")->IsSelected());
    EXPECT_TRUE(option(L"b")->IsSelected());
    // The last member leaving ends the group.
    option(L"b")->SetGroup(L"");
    EXPECT_EQ(pm.GetOptionGroup(L"h"), nullptr);
}

// The Default element's value, with &quot; decoded to quotes, sets hotimage and text for every
// Button before the Button's own attributes apply. So "own" replaces the default text, while the
// default hotimage stays. The Window's only control becomes the root.
TEST(Attributes, AreKeptAsWrittenAndDefaultsComeFirst) {
    CPaintManagerUI pm;
    CControlUI* root =
        Attach(pm,
               L"<Window><Default name=\"Button\" value=\"hotimage=&quot;file='hot.png'&quot; "
               L"text=&quot;default&quot;\"/>"
               L"<Button name=\"b\" text=\"own\" bkimage=\"file='a.png' source='0,0,10,10' "
               L"corner='2,2,2,2'\""
               L" normalimage=\"file='n.png' dest='5,5,73,73'\" tag=\"17\" userdata=\"id\" "
               L"align=\"center\""
               L" endellipsis=\"true\" textcolor=\"#FF102030\" font=\"2\"/></Window>");
    ASSERT_NE(root, nullptr);
    auto* b = static_cast<CButtonUI*>(root);
    EXPECT_EQ(b->GetText(), L"own");
    EXPECT_EQ(CDuiString(b->GetHotImage()), L"file='hot.png'");
    EXPECT_EQ(CDuiString(b->GetBkImage()), L"file='a.png' source='0,0,10,10' corner='2,2,2,2'");
    EXPECT_EQ(CDuiString(b->GetNormalImage()), L"file='n.png' dest='5,5,73,73'");
    EXPECT_EQ(b->GetAttribute(L"normalimage"), L"file='n.png' dest='5,5,73,73'");
    EXPECT_EQ(b->GetTag(), 17u);
    EXPECT_EQ(b->GetUserData(), L"id");
    // "#FF102030" is read as the 32-bit value 0xFF102030, with its digits kept in order.
    EXPECT_EQ(b->GetTextColor(), 0xFF102030u);
    EXPECT_EQ(b->GetFont(), 2);
    EXPECT_TRUE(b->GetTextStyle() & DT_CENTER);
    EXPECT_TRUE(b->GetTextStyle() & DT_END_ELLIPSIS);

    b->SetFixedWidth(40);
    // A width of -1 is ignored, so 40 stays.
    b->SetFixedWidth(-1);
    EXPECT_EQ(b->GetFixedWidth(), 40);
}

// The align words are searched for inside the whole value. "top vcenter" therefore finds "center"
// within "vcenter" and centres across as well as down. An empty value keeps the label's starting
// place, left across and vertically centred. The attribute string is always kept exactly as
// written.
TEST(Attributes, LabelAlignWordsSetTheTextPlace) {
    const struct {
        const wchar_t* align;
        UINT across, down;
    } cases[] = {
        {L"center", DT_CENTER, DT_VCENTER},  // down as the label starts
        {L"right bottom", DT_RIGHT, DT_BOTTOM},
        {L"left top", DT_LEFT, 0},
        {L"top vcenter", DT_CENTER, DT_VCENTER},  // the words are found inside others too
        {L"", DT_LEFT, DT_VCENTER},
    };
    for (const auto& c : cases) {
        CLabelUI label;
        label.SetAttribute(L"align", c.align);
        EXPECT_EQ(label.GetTextStyle() & (DT_LEFT | DT_CENTER | DT_RIGHT), c.across) << c.align;
        EXPECT_EQ(label.GetTextStyle() & (DT_VCENTER | DT_BOTTOM), c.down) << c.align;
        EXPECT_EQ(label.GetAttribute(L"align"), c.align);
    }
}

// ShareFrames replaces whatever the animation already held. Adding a frame to "b" gives "b" its
// own copy first, leaving "a" and the shared list at two frames each. The frame added comes from
// the shared list itself, and it must still read "f1.png" once copied.
TEST(Animation, SharedFramesAreCopiedBeforeOneAnimationChangesThem) {
    auto frames = std::make_shared<const std::vector<CDuiString>>(
        std::vector<CDuiString>{L"f1.png", L"f2.png"});
    CAnimationUI a, b;
    a.AddFrame(L"own.png");
    a.ShareFrames(frames);  // the whole list: what the animation had goes
    b.ShareFrames(frames);
    ASSERT_EQ(a.GetFrameCount(), 2);
    EXPECT_EQ(CDuiString(a.GetFrame(1)), L"f2.png");

    // A frame of the shared list itself, added to one animation only.
    b.AddFrame(b.GetFrame(0));
    ASSERT_EQ(b.GetFrameCount(), 3);
    EXPECT_EQ(CDuiString(b.GetFrame(2)), L"f1.png");
    EXPECT_EQ(a.GetFrameCount(), 2);
    EXPECT_EQ(frames->size(), 2u);

    // Clearing "a" leaves "b" untouched. Asking for a frame past the end gives an empty string.
    a.RemoveAllFrames();
    EXPECT_EQ(a.GetFrameCount(), 0);
    EXPECT_EQ(CDuiString(a.GetFrame(0)), L"");
    EXPECT_EQ(CDuiString(b.GetFrame(1)), L"f2.png");
}

// Left past the length gives the whole string, and a negative Right gives an empty one. Find
// returns the first index or -1, and ReverseFind the last: the '.' of ".xml" sits at 25 - 4 = 21.
// Format pads 3 to "03" through %02d. Replace returns how many it replaced, here 2.
TEST(StdString, OffersTheHelpersCallersUse) {
    CStdString s(L"AppTrajectory20240105.xml");
    EXPECT_EQ(s.GetLength(), 25);
    EXPECT_EQ(s.Left(3), L"App");
    EXPECT_EQ(s.Right(4), L".xml");
    EXPECT_EQ(s.Mid(13, 8), L"20240105");
    EXPECT_EQ(s.Left(100), s);
    EXPECT_EQ(s.Right(-1), L"");
    EXPECT_EQ(s.Find(L'2'), 13);
    EXPECT_EQ(s.Find(L"zz"), -1);
    EXPECT_EQ(s.ReverseFind(L'.'), 21);
    CStdString f;
    f.Format(L"%s_%d_%02d", L"TOPOPT", 7, 3);
    EXPECT_EQ(f, L"TOPOPT_7_03");
    EXPECT_EQ(f.Replace(L"_", L"-"), 2);
    EXPECT_EQ(f, L"TOPOPT-7-03");
    EXPECT_EQ(f.CompareNoCase(L"topopt-7-03"), 0);
    EXPECT_EQ(L"x" + f.Left(1), L"xT");
}

}  // namespace
