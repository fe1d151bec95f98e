// The pupil's whole session end to end, under openbox and metacity: `guarddesk-session` from a
// copy of the installation as scripts/run stages it (the demo installation, a fresh home), on a
// private Xvfb, starts its window manager with the installation's settings for the session and
// the desk. The pupil starts an app from a tile and then tries what the window manager's stock
// keys and clicks offer: the wheel and the other buttons over the desk, the workspace keys,
// show-desktop, minimise, the window menu, the panel's menu and run dialog, Alt+Tab, a right
// click on the app's title bar; the keys once with the app and once with the desk holding them.
// After each the X server must show the session as it was: one workspace and the first one
// current, the desk mapped in the normal state and full screen, the app viewable above it, no
// window or menu that was not there before. When the desk ends, the session ends with it: the
// window manager goes, and so do its settings for the session.
//
// Each action is followed by a question the window manager answers in turn (the frame extents
// of a window of the test's own), so the window manager has handled the action before the
// screen is judged; see desk_session.h for the rest.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "demo/e2e/desk_session.h"
#include "demo/e2e/x_questions.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/user/window.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

constexpr char kAppTitle[] = "xterm";

class KioskSessionTest : public DeskSession {
protected:
    static void SetUpTestSuite() { StartDisplay({"xterm"}); }

    void SetUp() override {
        if (toolsMissing_)
            GTEST_SKIP() << "no Xvfb, xdotool or xterm";
        ASSERT_TRUE(display_ && display_->Started() && gdkReady_)
            << "Xvfb is installed but did not come up";
        if (std::system(("command -v " + GetParam() + " >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << GetParam() << " is not installed";
        shots_ = fs::path(VT_E2E_SHOT_DIR) / "kiosk_session" / GetParam();
        fs::remove_all(shots_);
        fs::create_directories(shots_);
        Install({{"2101", "终端", "terminal.png", "/usr/bin/xterm"}});
        // A fresh account, and the session's own runtime folder (where the window manager's
        // settings for the session are written), as a display manager gives them.
        fs::create_directories(dir_.Native("home"));
        fs::create_directories(dir_.Native("runtime"));
        fs::permissions(dir_.Native("runtime"), fs::perms::owner_all);
        env_.emplace_back("HOME", dir_.Native("home").c_str());
        env_.emplace_back("XDG_RUNTIME_DIR", dir_.Native("runtime").c_str());
        env_.emplace_back("VT_SESSION_WM", GetParam().c_str());
        ASSERT_TRUE(x_.Valid());
        // The X server as a login gives it: no workspaces left by an earlier window manager
        // (openbox would take their number over its settings).
        x_.DeleteRootProperty("_NET_NUMBER_OF_DESKTOPS");
        x_.DeleteRootProperty("_NET_CURRENT_DESKTOP");
    }

    void TearDown() override {
        if (HasFailure())
            Shot("failed");
        EndSession();
        // A window manager the session left behind would take the next test's screen.
        if (wmProcess_ > 0 && Alive(wmProcess_))
            kill(wmProcess_, SIGKILL);
        DeskSession::TearDown();
    }

    // Starts bin/bookling/guarddesk-session as a display manager does and waits for its window
    // manager and desk; pid_ is the desk's process then, process_ the session's.
    void StartKioskSession() {
        std::wstring command = vt::QuoteArgument(vt::Utf8ToWideString(bin_ + "/guarddesk-session"));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &info))
            << "guarddesk-session could not be started";
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        session_ = static_cast<pid_t>(info.dwProcessId);
        const std::string announces = GetParam() == "openbox" ? "Openbox" : "Metacity";
        ASSERT_TRUE(WaitFor([&] {
            return vt::testing::RunningWindowManager() == announces &&
                   (desk_ = ChildNamed("guarddesk")) > 0;
        })) << "the session did not start "
            << GetParam() << " and the desk";
        pid_ = desk_;
        wmProcess_ = ChildNamed(GetParam());
    }

    // The process of the session named `name` (the window manager or the desk), 0 when none.
    pid_t ChildNamed(const std::string& name) const {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string stat = ReadFile(entry.path().string() + "/stat");
            const size_t open = stat.find('('), close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos)
                continue;
            long parent = 0;
            char state = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) == 2 &&
                parent == session_ && state != 'Z' &&
                stat.substr(open + 1, close - open - 1) == name)
                return static_cast<pid_t>(std::stol(entry.path().filename().string()));
        }
        return 0;
    }

    // The folders the session made for its window manager's settings in its runtime folder.
    std::vector<fs::path> SettingsFolders() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir_.Native("runtime"))) {
            if (entry.path().filename().string().rfind("guarddesk-session.", 0) == 0)
                found.push_back(entry.path());
        }
        return found;
    }

    // Ends the desk (the test's stand-in for its quit button) and waits for the session to end
    // with it.
    void EndSession() {
        if (desk_ > 0 && Alive(desk_))
            kill(desk_, SIGKILL);
        desk_ = 0;
        if (process_ != nullptr) {
            WaitForSingleObject(process_, kBoundSeconds * 1000);
            CloseHandle(process_);
            process_ = nullptr;
        }
    }

    // What the pupil's session must show after every action (`step` names it): see the top.
    void ExpectSessionHolds(const std::string& step) {
        ASSERT_TRUE(x_.WindowManagerCaughtUp(kBoundSeconds))
            << step << ": the window manager did not answer";
        EXPECT_EQ(x_.RootCardinal("_NET_NUMBER_OF_DESKTOPS"), 1) << step;
        EXPECT_EQ(x_.RootCardinal("_NET_CURRENT_DESKTOP"), 0) << step;
        const auto desk = Desk();
        EXPECT_TRUE(desk && x_.InNormalState(desk->id))
            << step << ": the desk is not mapped full screen; " << Stack();
        const auto app = WindowTitled(kAppTitle);
        EXPECT_TRUE(app && x_.InNormalState(app->id) && AboveDesk(kAppTitle))
            << step << ": the app is not viewable above the desk; " << Stack();
        for (unsigned long w : x_.ShownTopLevels()) {
            EXPECT_TRUE(shown_.count(w) != 0)
                << step << ": a window or menu came up (" << w << "); " << Stack();
        }
        if (HasFailure())
            Shot(step);
    }

    // Plays each of the window manager's stock keys and clicks, judging the session after each.
    void PlayTheWindowManagersKeys(const std::string& holder) {
        const std::vector<std::string> keys{
            "ctrl+alt+Right",  "ctrl+alt+Left", "shift+alt+Right", "super+F2",
            "super+Page_Down", "super+d",       "super+h",         "alt+space",
            "alt+F1",          "alt+F2",        "alt+Tab",
        };
        for (const std::string& key : keys) {
            Key(key);
            ExpectSessionHolds(key + " with the keys at the " + holder);
            Key("Escape");
        }
    }

    XQuestions x_;
    pid_t session_ = 0, desk_ = 0, wmProcess_ = 0;
    // The windows the session shows before the pupil plays (see XQuestions::ShownTopLevels).
    std::set<unsigned long> shown_;
};

TEST_P(KioskSessionTest, WindowManagersKeysAndClicksLeaveTheDeskAndTheAppAsTheyWere) {
    ASSERT_NO_FATAL_FAILURE(StartKioskSession());
    ASSERT_TRUE(WaitFor([&] { return Shown("TOPOPT_2101") && DeskOnScreen(); }))
        << "the session's desk did not show the pupil's page with its app; " << Stack();
    // The desk ignores tile clicks in its first 300 ms: its rule, not a wait for an event.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // metacity's settings for the session lie in a folder of the session's own.
    EXPECT_EQ(SettingsFolders().size(), GetParam() == "metacity" ? 1u : 0u);
    ClickTile(Await("TOPOPT_2101"));
    ASSERT_NE(AwaitNewApp({}), 0) << "the tile started no app";
    ExpectAboveDesk(kAppTitle, true, "the app started from its tile");
    ASSERT_TRUE(x_.WindowManagerCaughtUp(kBoundSeconds));
    Shot("session");
    for (unsigned long w : x_.ShownTopLevels())
        shown_.insert(w);
    ExpectSessionHolds("the session as it started");

    PlayTheWindowManagersKeys("app");

    // The mouse over the desk's empty space (the wheel both ways, the other buttons), and
    // where a window menu would come: a right click on the app's title bar, and one with the
    // window managers' modifiers anywhere in the app. (One xdotool command each: moving to the
    // place the pointer already is would wait for a motion that does not come.)
    const auto point = EmptyDeskPoint();
    ASSERT_TRUE(point) << "the desk shows no empty space; " << Stack();
    const auto app = WindowTitled(kAppTitle);
    ASSERT_TRUE(app);
    const int appX = (app->rect.left + app->rect.right) / 2;
    const int appY = (app->rect.top + app->rect.bottom) / 2;
    struct Click {
        int x, y;
        std::string buttons, name;
    };
    for (const Click& click : std::vector<Click>{
             {point->x, point->y, "click 4", "the wheel up over the desk"},
             {point->x, point->y, "click 5", "the wheel down over the desk"},
             {point->x, point->y, "click 3", "a right click over the desk"},
             {point->x, point->y, "click 2", "a middle click over the desk"},
             {appX, x_.ClientTop(app->id) - 8, "click 3", "a right click on the app's title bar"},
             {appX, appY, "keydown super click 3 keyup super",
              "Super and a right click in the app"},
             {appX, appY, "keydown alt click 3 keyup alt", "Alt and a right click in the app"}}) {
        Xdotool("mousemove " + std::to_string(click.x) + " " + std::to_string(click.y) + " " +
                click.buttons);
        ExpectSessionHolds(click.name);
        Key("Escape");
    }

    ClickEmptyDesk();
    PlayTheWindowManagersKeys("desk");
    Shot("after-the-keys");

    // The session ends with the desk, and takes the window manager's settings for it along.
    EndSession();
    EXPECT_TRUE(WaitFor([] { return !vt::testing::WindowManagerRuns(); }, true))
        << "the window manager outlived the session";
    EXPECT_TRUE(SettingsFolders().empty())
        << "the session left its window manager's settings behind";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, KioskSessionTest,
                         ::testing::ValuesIn(vt::testing::TestedWindowManagers()),
                         DeskSession::ParamName);

}  // namespace
