// The pupil's roads off the main one, end to end, under each window manager the desktop tests
// cover: guarddesk from a copy of the staging tree with the demo's store and app service, real
// windows on a private Xvfb, driven through X. The pupil opens the store with the add tile
// (above the desk, with the keys), adds an app (the download road: the store fetches it from
// the service, the desk shows its tile), starts it from its new tile (a clock, which takes no
// keyboard focus, above the desk all the same), starts another app over it, clicks the desk
// (both stay above it), brings the clock above every other app with its side-taskbar button,
// closes it there, and opens the feedback page, whose button and the other app's bring each
// forward in turn.
//
// Controls of the suite's windows are found through the control map (VT_CONTROL_MAP); the
// store page's button where the screen shows it (the page's own card and button). The stacking
// and the keys are judged from the X server after every step; see desk_session.h.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "demo/e2e/desk_session.h"
#include "platform/user/window.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

constexpr char kStoreApp[] = "2201";  // the demo store's clock
constexpr char kStoreTitle[] = "添加应用";
constexpr char kFeedbackTitle[] = "意见反馈";
constexpr char kClockTitle[] = "时钟";
constexpr char kTerminalTitle[] = "xterm";

class PupilStoreTest : public DeskSession {
protected:
    static void SetUpTestSuite() { StartDisplay({"xclock", "xterm"}); }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartSession("pupil_store"));
        if (IsSkipped())
            return;
        Install({{"2101", "终端", "terminal.png", "/usr/bin/xterm"}});
        StartAppService();
    }

    void TearDown() override {
        if (service_ > 0) {
            kill(service_, SIGTERM);
            waitpid(service_, nullptr, 0);
        }
        DeskSession::TearDown();
    }

    // The demo's app service: the list syncs keep the catalogue's apps, the store serves the
    // demo store's apps. Its address goes where the installation names its service.
    void StartAppService() {
        const fs::path stage = VT_E2E_STAGE_DIR;
        const std::string url = dir_.Native("appservice.url");
        const std::string log = dir_.Native("appservice.log");
        logs_.emplace_back("the app service", log);
        service_ = fork();
        if (service_ == 0) {
            freopen(url.c_str(), "w", stdout);
            freopen(log.c_str(), "w", stderr);
            const std::string program = (stage / "demo/demo_appservice").string();
            execl(program.c_str(), program.c_str(),
                  ("--catalogue=" + appData_ + "/vantor/app/applist.xml").c_str(),
                  "--user-apps=catalogue",
                  "--school-apps=", ("--store=" + (stage / "demo/store").string()).c_str(),
                  nullptr);
            _exit(127);
        }
        ASSERT_TRUE(WaitFor([&] { return ReadFile(url).find('\n') != std::string::npos; }, true))
            << "the demo app service did not start";
        const std::string base = ReadFile(url).substr(0, ReadFile(url).find('\n'));
        std::ofstream(fs::path(bin_) / "../app/update.ini")
            << "[update]\r\nSynchroApp=" << base << "\r\n";
    }

    // Whether the X screen shows the window titled `title` with its contents drawn (not one
    // colour, as a page is before the engine paints it).
    static bool WindowDrawn(const std::string& title) {
        constexpr int kCaptionHeight = 40;
        const auto w = WindowTitled(title);
        if (!w)
            return false;
        // Below the window's caption bar: where the page is.
        ScreenRect page = w->rect;
        page.top += kCaptionHeight;
        return vt::testing::ShowsPicture(vt::testing::CaptureScreen(), page);
    }

    // The "添加" button of the store page's first app, from the screen: the page draws each app
    // as a card with a border of its own colour, the button at the card's foot.
    static std::optional<POINT> FirstAddButton() {
        constexpr unsigned kCardBorder = 0xC8D6E8;
        constexpr int kPadding = 14, kHalfButton = 13;
        const auto store = WindowTitled(kStoreTitle);
        const Screen screen = vt::testing::CaptureScreen();
        if (!store || !screen.Valid())
            return std::nullopt;
        const ScreenRect r = store->rect;
        for (int y = std::max(r.top, 0); y < std::min(r.bottom, screen.height); ++y) {
            for (int x = std::max(r.left, 0); x < std::min(r.right, screen.width); ++x) {
                if (screen.At(x, y) != kCardBorder)
                    continue;
                // The card's top edge from here, then its bottom edge below the middle.
                int right = x;
                while (right + 1 < screen.width && screen.At(right + 1, y) == kCardBorder)
                    ++right;
                const int middle = (x + right) / 2;
                int bottom = y + 1;
                while (bottom < screen.height && screen.At(middle, bottom) != kCardBorder)
                    ++bottom;
                if (bottom >= screen.height || right - x < 40)
                    return std::nullopt;
                return POINT{middle, bottom - kPadding - kHalfButton};
            }
        }
        return std::nullopt;
    }

    pid_t service_ = -1;
};

TEST_P(PupilStoreTest, AddAnAppStartItBringItForwardCloseItAndSendFeedback) {
    StartGuarddesk();
    ASSERT_TRUE(WaitFor([&] { return Find("TOPOPT_2101") && Find("PLUS"); }))
        << "guarddesk did not show the pupil's page with its app and the add tile";
    // The desk ignores tile clicks in its first 300 ms: its rule, not a wait for an event.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Shot("desktop");

    // The add tile opens the store: the window "添加应用" the login guard looks for, above the
    // desk with the keys.
    Click(Await("PLUS"));
    ASSERT_TRUE(WaitFor([&] {
        return FindWindowW(L"VT_BKLAPP_Pagehost_local_3", L"添加应用") != nullptr &&
               WindowTitled(kStoreTitle);
    })) << "the add tile did not open the store";
    const pid_t store = AwaitNewApp({});
    ASSERT_NE(store, 0) << "the store has no side-taskbar button";
    Await("closebtn", "VT_BKLAPP_Pagehost_local_3");  // painted (its map is written after a paint)
    ExpectAboveDesk(kStoreTitle, true, "store");
    EXPECT_TRUE(WaitFor([&] { return WindowDrawn(kStoreTitle); }))
        << "the screen does not show the store's page";
    Shot("store");

    // Add the clock with its "添加" button, where the screen shows the page's first card, again
    // every two seconds until the page has loaded and taken the click. The download road ends
    // with the app's tile on the pupil's page, its loading picture gone.
    const std::string tile = std::string("TOPOPT_") + kStoreApp;
    int polls = 0;
    ASSERT_TRUE(WaitFor([&] {
        if (Find(tile))
            return true;
        if (polls++ % 40 == 0) {
            if (const auto button = FirstAddButton())
                Click(button->x, button->y);
        }
        return false;
    })) << "no tile of the added app appeared:\n"
        << ReadFile(appData_ + "/vantor/app/applist.xml");
    EXPECT_TRUE(WaitFor([&] {
        for (const auto& c : Map()) {
            if (c.name.rfind("Ani", 0) == 0 && c.visible)
                return false;
        }
        return true;
    })) << "the new tile kept its loading animation";
    const std::string program = ReadFile(fs::path(bin_) / "../app/store/2201/clock.sh");
    EXPECT_NE(program.find("xclock"), std::string::npos) << "the app was not fetched: " << program;
    EXPECT_NE(ReadFile(appData_ + "/vantor/user/1001/applist.xml").find("2201"), std::string::npos);
    Shot("app-added");

    // The pupil closes the store with its close button.
    Click(Await("closebtn", "VT_BKLAPP_Pagehost_local_3"));
    ASSERT_TRUE(WaitFor([&] { return !Alive(store) && !TaskbarButtonOf(store); }))
        << "the store did not close";

    // Its tile starts it: a window of its own above the desk (the clock takes no keyboard
    // focus), and a button on the side taskbar.
    std::vector<pid_t> before = TaskbarPids();
    ClickTile(Await(tile));
    const pid_t clock = AwaitNewApp(before);
    ASSERT_NE(clock, 0) << "the new tile started nothing the desk shows";
    ExpectAboveDesk(kClockTitle, false, "app-started");
    Shot("app-started");

    // Another app comes over it (the terminal of the pupil's page), with the keys.
    MoveTo(kScreenWidth / 2, kScreenHeight / 2);
    // Tile clicks closer than 300 ms to the last one are ignored: the desk's rule.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    before = TaskbarPids();
    ClickTile(Await("TOPOPT_2101"));
    const pid_t terminal = AwaitNewApp(before);
    ASSERT_NE(terminal, 0) << "the terminal's tile started nothing the desk shows";
    ExpectAboveDesk(kTerminalTitle, true, "other-app");
    ASSERT_TRUE(WaitFor([&] { return StacksAbove(kTerminalTitle, kClockTitle); }))
        << "the terminal did not come over the clock; " << Stack();
    Shot("other-app");

    // A click on the desk's empty space leaves both above it.
    ClickEmptyDesk();
    EXPECT_TRUE(AboveDesk(kClockTitle) && AboveDesk(kTerminalTitle))
        << "a click on the desk hid an app; " << Stack();
    Shot("desk-clicked");

    // The clock's button brings it above every other app.
    const auto clockButton = SlideTaskbarOutTo(clock);
    ASSERT_TRUE(clockButton) << "the side taskbar did not show the clock's button";
    Click(*clockButton);
    ASSERT_TRUE(WaitFor([&] {
        const auto windows = vt::testing::MappedWindows();
        return !windows.empty() && windows.back().title == kClockTitle;
    })) << "the clock's button did not bring the clock above every other window; "
        << Stack();
    Shot("brought-forward");

    // Its close mark ends it; its button goes.
    MoveTo(clockButton->x(), clockButton->y());
    const std::string closeName = "TaskBarDel_" + clockButton->name.substr(11);
    std::optional<Control> close;
    ASSERT_TRUE(WaitFor([&] {
        close = Find(closeName);
        return close && close->visible;
    })) << "the clock's button shows no close mark";
    Click(*close);
    ASSERT_TRUE(WaitFor([&] { return !Alive(clock); })) << "the clock did not end";
    ASSERT_TRUE(WaitFor([&] { return !TaskbarButtonOf(clock).has_value(); }))
        << "the ended app's button stayed";
    MoveTo(kScreenWidth / 2, kScreenHeight / 2);
    Shot("app-closed");

    // The top bar's feedback button shows the feedback page above the desk, with the keys.
    const std::vector<pid_t> open = TaskbarPids();
    Click(Await("feedbackbtn"));
    ASSERT_TRUE(WaitFor([&] {
        return FindWindowW(L"VT_BKLAPP_Pagehost_local_2", L"意见反馈") != nullptr &&
               WindowTitled(kFeedbackTitle);
    })) << "the feedback button did not show the feedback page";
    const pid_t feedback = AwaitNewApp(open);
    ASSERT_NE(feedback, 0) << "the feedback page has no side-taskbar button";
    ExpectAboveDesk(kFeedbackTitle, true, "feedback");
    Await("closebtn", "VT_BKLAPP_Pagehost_local_2");  // painted (its map is written after a paint)
    EXPECT_TRUE(WaitFor([&] { return WindowDrawn(kFeedbackTitle); }))
        << "the screen does not show the feedback page";
    Shot("feedback");

    // A page's button brings its window forward too: the terminal over it, then the page again.
    const auto terminalButton = SlideTaskbarOutTo(terminal);
    ASSERT_TRUE(terminalButton) << "the side taskbar did not show the terminal's button";
    Click(*terminalButton);
    ASSERT_TRUE(WaitFor([&] {
        return StacksAbove(kTerminalTitle, kFeedbackTitle) && HasKeys(kTerminalTitle);
    })) << "the terminal's button did not bring it over the page; "
        << Stack();
    const auto pageButton = SlideTaskbarOutTo(feedback);
    ASSERT_TRUE(pageButton) << "the side taskbar did not show the page's button";
    Click(*pageButton);
    ASSERT_TRUE(WaitFor([&] {
        return StacksAbove(kFeedbackTitle, kTerminalTitle) && HasKeys(kFeedbackTitle);
    })) << "the page's button did not bring the page forward; "
        << Stack();
    Shot("page-brought-forward");
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, PupilStoreTest,
                         ::testing::ValuesIn(vt::testing::TestedWindowManagers()),
                         DeskSession::ParamName);

}  // namespace
