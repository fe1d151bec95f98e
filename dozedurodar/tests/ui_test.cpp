// The hub's windows driven as a user would: the frame with its app panel, the
// sign-in window against the loopback open platform, paging by drag and by
// dots under the virtual clock, the skin colour window, and the tray.
#include <gtest/gtest.h>

#include "dozedurodar/color_skin_wnd.h"
#include "dozedurodar/frame_wnd.h"
#include "dozedurodar/login_wnd.h"
#include "dozedurodar/skin_background.h"
#include "dozedurodar/start_up.h"
#include "dozedurodar/tests/hub_test_support.h"
#include "platform/proc/clock.h"
#include "platform/proc/sync.h"
#include "platform/user/menu.h"
#include "platform/user/message_box.h"
#include "platform/user/screen.h"
#include "platform/user/window.h"
#include "public/base/text.h"
#include "testing/uidriver/ui_driver.h"

namespace Vantor::Hub {
namespace {

using namespace DuiLib;
using testing::HubFolder;
using testing::OpenPlatform;
using testing::ReadFile;
using vt::testing::HttpReply;

// A successful token reply; its access token AT1 reappears later in the parameter line that
// enterbtn starts, together with the user id from kInfoBody.
const std::string kTokenBody =
    R"({"errcode":0,"access_token":"AT1","expires_in":7200,"refresh_token":"RT1","openid":"O1"})";
// The class and school fields carry a number and a colon before the text, so the frame must show
// only what follows the first colon, as LabelUI3 and LabelUI4 check after sign-in.
const std::string kInfoBody =
    R"({"errcode":0,"data":{"userId":"u1001","realName":"小明","classInfo":"123:三年级二班",)"
    R"("schoolInfo":"7:实验小学"}})";

// Each row gives a control name, whether the sender is the sign-in button itself, and the action
// ClassifyClick must return; Skinbtn differs from skinbtn only in letter case and gets None, so
// names are matched case-sensitively.
TEST(ClickTable, FirstMatchingRowWins) {
    struct Row {
        const wchar_t* name;
        bool signInButton;
        FrameAction action;
    } rows[] = {
        {L"skinbtn", false, FrameAction::SkinWindow},
        {L"adv_x", false, FrameAction::ProductPage},
        {L"closebtn", false, FrameAction::CloseFrame},
        {L"minbtn", false, FrameAction::HideFrame},
        {L"QuitPIBtn", false, FrameAction::SignOut},
        {L"Btn_Login", true, FrameAction::SignInOnly},
        {L"Btn_Login", false, FrameAction::None},  // only the control itself
        {L"enterbtn", false, FrameAction::Enter},
        {L"OptionUI7", false, FrameAction::Enter},
        {L"dictationopt", false, FrameAction::Dictation},
        {L"AppPageOption_1", false, FrameAction::PageDot},
        {L"extend_bjkj", false, FrameAction::ClassSpace},
        {L"extend_zxtl", false, FrameAction::TablePage},
        {L"OptionUI5", false, FrameAction::TablePage},
        {L"ButtonUI2", false, FrameAction::TablePage},
        {L"namebtn", false, FrameAction::TablePage},
        {L"updatebtn", false, FrameAction::Update},
        {L"feedbackbtn", false, FrameAction::Feedback},
        {L"Skinbtn", false, FrameAction::None},
    };
    // The wide name is converted to UTF-8 so a failing row is identifiable in gtest's narrow
    // output.
    for (const auto& row : rows)
        EXPECT_EQ(ClassifyClick(row.name, row.signInButton), row.action) << WideToUtf8(row.name);
    // Only the first colon splits: "7:实验:小学" keeps its second colon, and text without any colon
    // comes back whole.
    EXPECT_EQ(TextAfterColon(L"7:实验:小学"), L"实验:小学");
    EXPECT_EQ(TextAfterColon(L"no colon"), L"no colon");
}

// The program folder of a test: the skins copied from the source tree, and a
// browser layout of pagehost's.
void CopySkins(const std::filesystem::path& program) {
    // The frame and sign-in window load their layouts from here, since the fixture points DuiLib's
    // resource path at this folder.
    const auto target = program / "skin" / "dozedurodar";
    std::filesystem::create_directories(target);
    for (const auto& entry : std::filesystem::directory_iterator(HUB_SKIN_DIR))
        std::filesystem::copy_file(entry.path(), target / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    // The browser layout starts on the same background as the skin layouts, so the background test
    // can check that all three are rewritten and the old name is gone.
    testing::WriteFile(program / "skin" / "pagehost" / "browser.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Window size=\"800,600\">"
                       "<VerticalLayout bkimage=\"bg_蓝色天际.png\"><Browser name=\"ie\"/>"
                       "</VerticalLayout></Window>\r\n");
}

class HubUi : public ::testing::Test {
protected:
    // Order matters: the skins and the resource path must exist before any window loads a layout,
    // and the shared current background is cleared so a choice made in an earlier test does not
    // leak into this one.
    HubUi() {
        CopySkins(folder_.Program());
        CPaintManagerUI::SetResourcePath(
            (folder_.Program() / "skin" / "dozedurodar").wstring().c_str());
        RegisterTrayMenu();
        CurrentBackgroundPath().clear();
        // Every message box is answered IDOK at once and its text recorded, so no modal box blocks
        // the test; the earlier hook is kept for the destructor.
        previousHook_ = vt::SetMessageBoxHook([this](const vt::MessageBoxCall& call) {
            messages_.push_back(call.text);
            return IDOK;
        });
    }
    // Tests that already destroyed their frame set frame_ to null; the pump lets destroy messages
    // run, the quit flag posted by the tray menu is cleared, and the simulated left button left
    // down by a drag is released.
    ~HubUi() override {
        if (frame_ != nullptr && IsWindow(frame_->GetHWND()))
            DestroyWindow(frame_->GetHWND());
        vt::UiDriver::Pump();
        vt::UiDriver::ResetQuit();
        vt::SetMessageBoxHook(previousHook_);
        vt::SetKeyDown(VK_LBUTTON, false);
    }

    void MakeFrame() {
        // The statistics hook takes the open platform's settings, so sign-in requests go to the
        // loopback server.
        stat_ = std::make_unique<CLoginStat>(platform_.Settings(), folder_.Paths());
        ProgramStarter starter;
        starter.startProcess = [this](const std::wstring& line) { started_.push_back(line); };
        starter.shellExecute = [this](const std::wstring& verb, const std::wstring& file,
                                      const std::wstring& parameters) {
            started_.push_back(verb + L" " + file + L" " + parameters);
        };
        starter.osVersionCode = [] { return 1024u; };
        frame_ = new CDozedurodarFrameWnd(*stat_, starter);
        // An ASSERT inside a helper only returns from MakeFrame, not from the calling test.
        ASSERT_NE(frame_->Create(nullptr, kFrameTitle, 0x10CF0000, 0, 0, 0, 900, 600), nullptr);
        frame_->ShowWindow(true, true);
        // The items come at "windowinit", after the first layout: more passes.
        for (int pass = 0; pass < 3; ++pass) {
            vt::UiDriver::Pump();
            frame_->PaintManager().UpdateLayout();
        }
        // The driver is built only after the extra layout passes, so Find sees the items added at
        // windowinit.
        driver_ = std::make_unique<vt::UiDriver>(frame_->PaintManager());
    }
    // The info route always answers kInfoBody; only the token reply varies, and it can be swapped
    // while the sign-in window is open.
    void ServeSignIn(HttpReply token) {
        platform_.Server().SetRoute("/oauth/token", std::move(token));
        platform_.Server().SetRoute("/user/info", HttpReply::Ok(kInfoBody));
    }

    // Declared first so it is built before and torn down after every window; timers advance only
    // through AdvanceClock.
    vt::ScopedVirtualClock clock_;
    HubFolder folder_;
    OpenPlatform platform_;
    std::unique_ptr<CLoginStat> stat_;
    // Owned through its window: the destructor destroys the window rather than deleting the
    // pointer.
    CDozedurodarFrameWnd* frame_ = nullptr;
    std::unique_ptr<vt::UiDriver> driver_;
    // Each process start or shell execute requested by the frame, in order.
    std::vector<std::wstring> started_;
    // The text of every message box shown, in order.
    std::vector<std::wstring> messages_;
    vt::MessageBoxHook previousHook_;
};

TEST_F(HubUi, FrameBuildsTheAppPanelAndItsDots) {
    MakeFrame();
    CAppViewUI* view = frame_->AppView();
    ASSERT_NE(view, nullptr);
    // The panel splits its items into two pages of six; only the first is shown at start.
    ASSERT_EQ(view->Pages().size(), 2u);
    EXPECT_TRUE(view->Pages()[0]->IsVisible());
    EXPECT_FALSE(view->Pages()[1]->IsVisible());
    for (CPage* page : view->Pages()) {
        ASSERT_EQ(page->items.size(), 6u);
        // Hidden pages are skipped because only the visible page has been laid out.
        for (size_t i = 0; i < 6 && page->IsVisible(); ++i) {
            COptionUI* item = page->items[i];
            const RECT row = item->GetParent()->GetPos();
            // Three items per row at a step of 78 pixels: column i % 3 sits 1, 79 or 157 pixels
            // from the row's left.
            const int expected[] = {1, 79, 157};
            EXPECT_EQ(item->GetPos().left - row.left, expected[i % 3]);
            EXPECT_EQ(item->GetParent()->GetParent()->GetFixedHeight(), 90);
        }
    }
    EXPECT_EQ(view->Pages()[1]->items[0]->GetName(), L"extend_zxtl");
    auto* dot0 = static_cast<COptionUI*>(driver_->Find(L"AppPageOption_0"));
    auto* dot1 = static_cast<COptionUI*>(driver_->Find(L"AppPageOption_1"));
    ASSERT_NE(dot0, nullptr);
    ASSERT_NE(dot1, nullptr);
    // The page dots are placed 20 pixels apart on the same row.
    EXPECT_EQ(dot0->GetAttribute(L"pos"), L"160,240,0,0");
    EXPECT_EQ(dot1->GetAttribute(L"pos"), L"180,240,0,0");
    EXPECT_TRUE(dot0->IsSelected());
    EXPECT_FALSE(dot1->IsSelected());

    // This panel belongs to the signed-in state and stays hidden until a sign-in succeeds.
    EXPECT_FALSE(driver_->Find(L"VerticalLayoutUI6")->IsVisible());
    // The frame's background comes from its layout's bkimage, prefixed with the background folder.
    EXPECT_EQ(driver_->Find(L"VerticalLayoutUI1")->GetAttribute(L"bkimage"),
              L"..\\background\\bg_蓝色天际.png");
    // Closing only hides the frame.
    frame_->SendMessage(WM_CLOSE);
    // The window still exists after WM_CLOSE; only its visibility changes.
    EXPECT_TRUE(IsWindow(frame_->GetHWND()));
    EXPECT_FALSE(IsWindowVisible(frame_->GetHWND()));
}

TEST_F(HubUi, SignInWindowWithWrongThenRightPassword) {
    // errcode 1 makes the first password attempt count as wrong.
    ServeSignIn(HttpReply::Ok(R"({"errcode":1})"));
    MakeFrame();
    int round = 0;
    // The lambda drives the sign-in window while it runs modally; Btn_Login's click does not
    // return until it has closed.
    vt::ModalAnswer answer(L"UILoginFrame", [&](vt::UiDriver& login) {
        EXPECT_EQ(login.Manager().GetFocus(), login.Find(L"EditAccount"));
        // With both fields empty the window shows a message and sends no request.
        login.Click(L"Login_BtnLogin");  // empty fields: a message, no request
        login.Type(L"EditAccount", L"pupil");
        login.Type(L"EditPwd", L"wrong");
        login.Click(L"Login_BtnLogin");
        ++round;
        // The route is switched before the next attempt, so the second token request succeeds.
        ServeSignIn(HttpReply::Ok(kTokenBody));
        // Typing appends to the existing text: the password becomes "wrongright", as the second
        // request shows.
        login.Type(L"EditPwd", L"right");
        // Enter in the edit; the window closes while handling it.
        PostMessageW(login.Window(), WM_KEYDOWN, VK_RETURN, 1);
    });
    ASSERT_TRUE(driver_->Click(L"Btn_Login"));
    vt::UiDriver::Pump();
    EXPECT_EQ(answer.Answered(), 1);
    EXPECT_EQ(messages_,
              (std::vector<std::wstring>{L"用户名和密码不能为空!", L"用户名或密码错误!"}));
    const auto requests = platform_.Server().Requests();
    // Two token requests, one wrong and one right, then one user info request.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[0].target.find("username=pupil&password=wrong"), std::string::npos);
    EXPECT_NE(requests[1].target.find("username=pupil&password=wrongright"), std::string::npos);

    CLogin& login = stat_->Login();
    EXPECT_EQ(login.state, 1);
    EXPECT_EQ(login.autoLogin, 1);  // the layout's check box is ticked
    EXPECT_TRUE(driver_->Find(L"VerticalLayoutUI6")->IsVisible());
    EXPECT_FALSE(driver_->Find(L"VerticalLayoutUI8")->IsVisible());
    EXPECT_EQ(driver_->Find(L"namebtn")->GetText(), L"小明");
    EXPECT_EQ(driver_->Find(L"LabelUI3")->GetText(), L"三年级二班");
    EXPECT_EQ(driver_->Find(L"LabelUI4")->GetText(), L"实验小学");
    // kInfoBody carries no avatar address, so GetAvatarFile downloads nothing and falls back to
    // defaultICon.png.
    EXPECT_EQ(driver_->Find(L"ButtonUI2")->GetAttribute(L"bkimage"), L"defaultICon.png");
    EXPECT_TRUE(started_.empty());  // the sign-in button only signs in

    // Signed in: "enterbtn" opens the home page without a window.
    driver_->Click(L"enterbtn");
    ASSERT_EQ(started_.size(), 1u);
    // The line holds the user id from the info reply, the access token from the token reply and
    // the real name, separated by bars.
    EXPECT_NE(started_[0].find(L"/param=274330|u1001|AT1|小明|"), std::wstring::npos);

    // Signing out shows the signed-out panel and saves the state.
    driver_->Click(L"QuitPIBtn");
    EXPECT_EQ(login.state, 0);
    EXPECT_TRUE(driver_->Find(L"VerticalLayoutUI8")->IsVisible());
    // The configuration file is named by the MD5 of "config", as GetConfigFilePath builds it; a
    // state other than 1 is written as 0.
    EXPECT_NE(ReadFile(folder_.DataFolder() / testing::Md5Name(L"config")).find("<nLoginState>0"),
              std::string::npos);
}

TEST_F(HubUi, ACancelledSignInOpensNothing) {
    MakeFrame();
    // With an account already known, the sign-in window fills it in and puts the focus on the
    // password instead of the account.
    stat_->Login().account = L"u9";  // the last account, from the configuration file
    vt::ModalAnswer answer(L"UILoginFrame", [](vt::UiDriver& login) {
        EXPECT_EQ(login.Find(L"EditAccount")->GetText(), L"u9");
        EXPECT_EQ(login.Manager().GetFocus(), login.Find(L"EditPwd"));
        login.Click(L"Login_BtnCancel");
    });
    // OptionUI5 classifies as TablePage; signed out, it opens the sign-in window first.
    driver_->Click(L"OptionUI5");
    vt::UiDriver::Pump();
    EXPECT_EQ(answer.Answered(), 1);
    EXPECT_TRUE(started_.empty());
    EXPECT_TRUE(platform_.Server().Requests().empty());
    EXPECT_NE(stat_->Login().state, 1);
}

TEST_F(HubUi, DragTurnsThePageOnlyPastAFifthOfItsWidth) {
    struct Case {
        int dx;
        uint32_t page;
    } cases[] = {{-60, 0}, {30, 0}, {-70, 1}, {-100, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dx);
        // Each case gets a fresh frame, destroyed at the end of the loop, with frame_ nulled so
        // the destructor leaves it alone.
        MakeFrame();
        CAppViewUI* view = frame_->AppView();
        const RECT home = view->Pages()[0]->GetPos();
        // An empty spot of the page, right of the third item.
        const POINT start{home.left + 300, home.top + 40};
        driver_->MoveTo(start);
        driver_->Press(start);
        // The drag reads the left button as held while the pointer moves, so the simulated key
        // state is set around the move.
        vt::SetKeyDown(VK_LBUTTON, true);
        driver_->MoveTo(POINT{start.x + c.dx, start.y});
        vt::UiDriver::Pump();
        // While dragging, the page follows the pointer pixel for pixel.
        EXPECT_EQ(view->Pages()[0]->GetPos().left, home.left + c.dx);
        vt::SetKeyDown(VK_LBUTTON, false);
        driver_->Release(POINT{start.x + c.dx, start.y});
        vt::UiDriver::Pump();
        // After release, 100 virtual milliseconds let the snap animation finish.
        vt::UiDriver::AdvanceClock(100);
        EXPECT_EQ(view->CurrentPage(), c.page);
        EXPECT_EQ(view->Pages()[c.page]->GetPos().left, home.left);
        EXPECT_TRUE(static_cast<COptionUI*>(
                        driver_->Find((L"AppPageOption_" + std::to_wstring(c.page)).c_str()))
                        ->IsSelected());
        DestroyWindow(frame_->GetHWND());
        frame_ = nullptr;
    }
}

TEST_F(HubUi, ADotSlidesItsPageInOverTenTicks) {
    MakeFrame();
    CAppViewUI* view = frame_->AppView();
    const RECT home = view->Pages()[0]->GetPos();
    ASSERT_TRUE(driver_->Click(L"AppPageOption_1"));
    vt::UiDriver::AdvanceClock(vt::UiDriver::kMinTimerPeriod);
    // After one tick both pages have moved a tenth of the 350-pixel width: 35 pixels left, with
    // page 1 starting 350 pixels to the right.
    EXPECT_EQ(view->TickCount(), 1u);
    EXPECT_EQ(view->Pages()[0]->GetPos().left, home.left - 35);
    EXPECT_EQ(view->Pages()[1]->GetPos().left, home.left + 350 - 35);
    ASSERT_TRUE(driver_->Click(L"AppPageOption_0"));  // ignored while it runs
    // Ten more periods finish the slide; the tick count returns to 0 and page 1 sits where page 0
    // was.
    vt::UiDriver::AdvanceClock(10 * vt::UiDriver::kMinTimerPeriod);
    EXPECT_EQ(view->CurrentPage(), 1u);
    EXPECT_EQ(view->TickCount(), 0u);
    EXPECT_EQ(view->Pages()[1]->GetPos().left, home.left);

    // A dot name without a number does nothing.
    TNotifyUI msg;
    // No control carries this name, so a message is built by hand and passed straight to the
    // navigator.
    CLabelUI bare;
    bare.SetName(L"AppPageOption_");
    msg.pSender = &bare;
    view->Navigator().OnOptionClick(msg);
    // If the empty number had started a slide, this time would have moved it.
    vt::UiDriver::AdvanceClock(50);
    EXPECT_EQ(view->CurrentPage(), 1u);
}

TEST_F(HubUi, ChoosingABackgroundRewritesTheThreeLayouts) {
    MakeFrame();
    ASSERT_TRUE(driver_->Click(L"skinbtn"));
    vt::UiDriver::Pump();
    HWND popup = FindWindowW(L"ColorSkinWindow", nullptr);
    ASSERT_NE(popup, nullptr);
    CPaintManagerUI* manager = CPaintManagerUI::FromWindow(popup);
    ASSERT_NE(manager, nullptr);
    vt::UiDriver skin(*manager);
    // The popup adds its items after the first layout too, so it gets the same extra passes as the
    // frame.
    for (int pass = 0; pass < 3; ++pass) {
        vt::UiDriver::Pump();
        manager->UpdateLayout();
    }
    // Rows of three, three and two.
    for (auto [row, count] : {std::pair{0, 3}, {1, 3}, {2, 2}}) {
        auto* line = static_cast<CContainerUI*>(skin.Find(FormatWide(L"line%d", row).c_str()));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->GetCount(), count);
    }
    // It opens below the button, its right edge 50 pixels right of the button's.
    RECT frameRect{}, popupRect{};
    GetWindowRect(frame_->GetHWND(), &frameRect);
    GetWindowRect(popup, &popupRect);
    const RECT button = driver_->Find(L"skinbtn")->GetPos();
    // The button's position is in frame client coordinates, so the popup's top is the frame's top
    // plus the button's bottom plus 10.
    EXPECT_EQ(popupRect.top, frameRect.top + button.bottom + 10);
    EXPECT_EQ(popupRect.right, frameRect.left + button.right + 50);

    // The last row lies below the list's bottom: scrolled into view first.
    auto* list = static_cast<CContainerUI*>(skin.Find(L"VerticalLayoutUI2"));
    ASSERT_NE(list->GetVerticalScrollBar(), nullptr);
    // Scrolling to the end of the range brings the last row into view so its item can be clicked.
    list->SetScrollPos(SIZE{0, list->GetScrollRange().cy});
    manager->UpdateLayout();
    ASSERT_TRUE(skin.Click(L"bg_晨光小鹿"));
    vt::UiDriver::Pump();
    // Back in the frame, the popup loses the focus and closes.
    SetFocus(frame_->GetHWND());
    vt::UiDriver::Pump();
    EXPECT_EQ(FindWindowW(L"ColorSkinWindow", nullptr), nullptr);
    EXPECT_EQ(CurrentBackgroundPath(), L"..\\background\\bg_晨光小鹿.png");
    EXPECT_EQ(driver_->Find(L"VerticalLayoutUI1")->GetAttribute(L"bkimage"),
              L"..\\background\\bg_晨光小鹿.png");
    const auto skins = folder_.Program() / "skin";
    // Each layout must now name the chosen picture and no longer mention the starting one.
    for (const char* layout :
         {"dozedurodar/dozedurodar.xml", "dozedurodar/login.xml", "pagehost/browser.xml"}) {
        const std::string text = ReadFile(skins / layout);
        EXPECT_NE(text.find("bkimage=\"bg_晨光小鹿.png\""), std::string::npos) << layout;
        EXPECT_EQ(text.find("bg_蓝色天际"), std::string::npos) << layout;
    }
    // The next start reads the choice back.
    DestroyWindow(frame_->GetHWND());
    // The new frame reads its background back from the rewritten layout, not from memory.
    MakeFrame();
    EXPECT_EQ(frame_->BackgroundName(), L"bg_晨光小鹿.png");
    // The sign-in window shows the choice of this run even over bookling.ini.
    testing::WriteFile(folder_.AppData() / "vantorlisten" / "bookling.ini",
                       "[bkimage]\r\nimagename=bg_红色花儿.png\r\n");
    CLoginFrameWnd* login = nullptr;
    std::wstring shown;
    vt::ModalAnswer answer(L"UILoginFrame", [&](vt::UiDriver& d) {
        shown = d.Find(L"VerticalLogin")->GetAttribute(L"bkimage").str();
        d.Click(L"Login_BtnClose");
    });
    driver_->Click(L"Btn_Login");
    vt::UiDriver::Pump();
    (void)login;
    // The choice made in this run wins over the name in bookling.ini.
    EXPECT_EQ(shown, L"..\\background\\bg_晨光小鹿.png");
}

TEST_F(HubUi, SignInBackgroundPrecedence) {
    struct Case {
        const char* name;
        std::wstring current;
        const char* ini;  // null: no file
        std::wstring shown;
    } cases[] = {
        {"current path", L"..\\background\\bg_猫的眼里.png", "[bkimage]\r\nimagename=x.png\r\n",
         L"..\\background\\bg_猫的眼里.png"},
        {"ini", L"", "[bkimage]\r\nimagename=bg_红色花儿.png\r\n",
         L"..\\background\\bg_红色花儿.png"},
        {"ini without the key", L"", "[other]\r\nx=1\r\n", L"..\\background\\"},
        {"login.xml", L"", nullptr, L"..\\background\\bg_蓝色天际.png"},
    };
    MakeFrame();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentBackgroundPath() = c.current;
        const auto ini = folder_.AppData() / "vantorlisten" / "bookling.ini";
        // Each case starts without the ini, then writes it only when the case gives text.
        std::filesystem::remove(ini);
        if (c.ini)
            testing::WriteFile(ini, c.ini);
        std::wstring shown;
        vt::ModalAnswer answer(L"UILoginFrame", [&](vt::UiDriver& d) {
            shown = d.Find(L"VerticalLogin")->GetAttribute(L"bkimage").str();
            d.Click(L"Login_BtnClose");
        });
        driver_->Click(L"Btn_Login");
        vt::UiDriver::Pump();
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(SkinLayouts, AFileWithoutTheLayoutKeepsItsContent) {
    HubFolder folder;
    CopySkins(folder.Program());
    const auto browser = folder.Program() / "skin" / "pagehost" / "browser.xml";
    // This layout has no VerticalLayout, so the rewrite leaves it untouched while still reporting
    // success.
    testing::WriteFile(browser, "<Window><HorizontalLayout bkimage=\"a.png\"/></Window>");
    // The program folder with a trailing backslash, the form InstancePath produces.
    const std::wstring instance = folder.Program().wstring() + L"\\";
    EXPECT_TRUE(SaveBackgroundToSkins(instance, L"bg_雨中猫咪.png"));
    EXPECT_EQ(ReadFile(browser), "<Window><HorizontalLayout bkimage=\"a.png\"/></Window>");
    EXPECT_EQ(ReadLayoutBackground(instance + L"skin\\dozedurodar\\login.xml"), L"bg_雨中猫咪.png");
    EXPECT_EQ(ReadLayoutBackground(instance + L"skin\\dozedurodar\\dozedurodar.xml"),
              L"bg_雨中猫咪.png");
}

TEST_F(HubUi, TrayIconAndMenu) {
    MakeFrame();
    HWND hwnd = frame_->GetHWND();
    NOTIFYICONDATAW record{};
    // NIM_ADD puts the icon in the tray; ModifyTrayIcon then updates the same record.
    ShowTrayBalloon(hwnd, nullptr, &record, NIM_ADD);
    ModifyTrayIcon(hwnd, &record);
    auto icon = vt::FindTrayIcon(hwnd, kTrayIconId);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->callback_message, kTrayMessage);
    EXPECT_EQ(icon->tip, L"美式发音“Bookling”每天帮您报听写！");
    EXPECT_EQ(icon->info_title, L"Vantor");
    // The program's icon, whose picture is the logo; a record without it shows a letter badge.
    EXPECT_EQ(icon->icon_resource, static_cast<UINT>(kTrayIconResource));

    frame_->ShowWindow(false, false);
    // The wParam 99 is not the frame's icon id, so the click is ignored and the frame stays
    // hidden.
    frame_->SendMessage(kTrayMessage, 99, WM_LBUTTONDOWN);  // another icon: ignored
    EXPECT_FALSE(IsWindowVisible(hwnd));
    ASSERT_TRUE(vt::DeliverTrayCallback(*icon, WM_LBUTTONDOWN));
    vt::UiDriver::Pump();
    EXPECT_TRUE(IsWindowVisible(hwnd));

    std::vector<std::wstring> items;
    // The chooser records every item's text and picks Quit; an empty text is the separator.
    auto previous = vt::SetPopupMenuChooser([&](const vt::PopupMenuView& view) {
        for (const auto& item : view.items)
            items.push_back(item.text);
        return kCmdQuit;
    });
    ASSERT_TRUE(vt::DeliverTrayCallback(*icon, WM_RBUTTONDOWN));
    vt::UiDriver::Pump();
    vt::SetPopupMenuChooser(previous);
    EXPECT_EQ(items, (std::vector<std::wstring>{L"检查更新", L"进入Vantor", L"", L"关闭"}));
    // Quit is only posted here; the fixture's destructor clears it again.
    EXPECT_TRUE(vt::UiDriver::QuitPosted());

    frame_->SendMessage(WM_COMMAND, kCmdHomePage);
    // Empty parameters leave a trailing space after the address.
    EXPECT_EQ(started_.back(), L"open https://www.vantor.cn ");
    Shell_NotifyIconW(NIM_DELETE, &record);
    EXPECT_FALSE(vt::FindTrayIcon(hwnd, kTrayIconId).has_value());
}

// The switch counts only after a program path and in any letter case; a bare switch, no switch, or
// a null line starts visible.
TEST(StartUp, StartsHiddenOnlyWithTheSwitchAfterThePath) {
    EXPECT_TRUE(StartsHidden(L"\"/opt/bookling/dozedurodar.exe\" /START"));
    EXPECT_TRUE(StartsHidden(L"dozedurodar /start"));
    EXPECT_FALSE(StartsHidden(L"/start"));
    EXPECT_FALSE(StartsHidden(L"dozedurodar"));
    EXPECT_FALSE(StartsHidden(nullptr));
}

TEST_F(HubUi, ASecondStartWakesTheFirstAndMakesNothing) {
    MakeFrame();
    frame_->ShowWindow(false, false);
    // The title is set in lower case to show that the search ignores letter case.
    SetWindowTextW(frame_->GetHWND(), L"vantorbookling");  // found whatever the case
    EXPECT_EQ(FindRunningInstance(), frame_->GetHWND());

    // Holding the mutex makes RunHub behave as a second copy: it finds the running window, shows
    // it and returns 0 without adding a tray icon.
    HANDLE first = CreateMutexW(nullptr, FALSE, kInstanceMutex);  // the first copy's
    ASSERT_NE(first, nullptr);
    const size_t icons = vt::TrayIcons().size();
    EXPECT_EQ(RunHub(nullptr, L"dozedurodar"), 0);
    EXPECT_EQ(vt::TrayIcons().size(), icons);
    vt::UiDriver::Pump();
    EXPECT_TRUE(IsWindowVisible(frame_->GetHWND()));
    CloseHandle(first);
}

}  // namespace
}  // namespace Vantor::Hub
