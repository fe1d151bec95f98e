// A new account's first session, end to end, under each window manager the desktop tests cover:
// the installation as staged (none of the demo's files), `bin/bookling/guarddesk-session` started
// as a display manager starts it on a private Xvfb for an account with an empty home (no
// application data, settings or registry of its own), and the pupil's mouse on what the desk
// offers it. Each first-run tile shows its picture and starts its program, whose window comes up
// above the desk; the add tile opens the store, which says why it cannot offer apps here; the
// login says why nobody can log in here; and a tile whose program the installation has lost
// tells the pupil so in the desk's own message box.
//
// Controls are found through the control map (VT_CONTROL_MAP); every judgement is read from the
// X server (the mapped windows, their stacking, the screen's pixels). Every wait is on the X
// server's reports (ScreenWatch: windows mapped, restacked, drawing), bounded; the step's capture
// is kept in the build folder (e2e/fresh_account/<window manager>/).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "demo/e2e/desk_session.h"
#include "testing/guarddesk_install/guarddesk_install.h"

namespace {

namespace fs = std::filesystem;
using e2e::kBoundSeconds;
using e2e::kScreenHeight;
using e2e::kScreenWidth;
using e2e::ReadFile;
using vt::testing::MappedControl;
using vt::testing::ScreenImage;
using vt::testing::ScreenRect;
using vt::testing::ScreenWindow;

// The first-run app: the hub client, and the title of its window.
constexpr char kFirstApp[] = "2001";
constexpr char kFirstAppTitle[] = "VantorBookling";
// The sun of the app's picture (bookling.png), a colour nothing else on the desk has.
constexpr unsigned kFirstAppSun = 0xFFC93C;
constexpr char kStoreTitle[] = "添加应用";
// The desk's own message box, and the one the login's account service shows.
constexpr char kDeskBoxTitle[] = "Bookling提示";
constexpr char kLoginBoxTitle[] = "登录";
// The border of the store page's notice.
constexpr unsigned kNoticeBorder = 0xC8D6E8;

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

void Click(const MappedControl& c) {
    e2e::Xdotool("mousemove --sync " + std::to_string(c.x()) + " " + std::to_string(c.y()) +
                 " click 1");
}

int CountColour(const ScreenImage& screen, const ScreenRect& rect, unsigned rgb) {
    int count = 0;
    for (int y = std::max(rect.top, 0); y < std::min(rect.bottom, screen.height); ++y) {
        for (int x = std::max(rect.left, 0); x < std::min(rect.right, screen.width); ++x)
            count += screen.At(x, y) == rgb;
    }
    return count;
}

ScreenRect RectOf(const MappedControl& c) {
    return ScreenRect{c.left, c.top, c.right, c.bottom};
}

class FreshAccountTest : public ::testing::TestWithParam<std::string> {
public:
    static std::string ParamName(const ::testing::TestParamInfo<std::string>& info) {
        return info.param;
    }

protected:
    static void SetUpTestSuite() {
        if (!OnPath("xdotool"))
            return;
        display_ = new vt::testing::PrivateDisplay("1366x768x24");
    }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }

    void SetUp() override {
        if (display_ == nullptr || display_->Missing() || !OnPath(GetParam()))
            GTEST_SKIP() << "no Xvfb, xdotool or " << GetParam();
        ASSERT_TRUE(display_->Started()) << "Xvfb is installed but did not come up";
        shots_ = fs::path(VT_E2E_SHOT_DIR) / "fresh_account" / GetParam();
        fs::remove_all(shots_);
        fs::create_directories(shots_);
        bin_ = vt::testing::CopyGuarddeskInstall(VT_E2E_STAGE_DIR, dir_.Native("install"));
        for (const char* folder : {"home", "maps", "runtime"})
            fs::create_directories(dir_.Native(folder));
        chmod(dir_.Native("runtime").c_str(), 0700);
    }

    void TearDown() override {
        if (HasFailure()) {
            Keep("failed", vt::testing::CaptureScreen());
            const std::string debug = ReadFile(dir_.Native("debug.txt"));
            std::cerr << "the session's output:\n"
                      << ReadFile(dir_.Native("session.txt"))
                      << "\nthe desk's debug output (its end):\n"
                      << debug.substr(debug.size() > 8000 ? debug.size() - 8000 : 0)
                      << "\nthe component manager's calls:\n"
                      << ReadFile(dir_.Native("calls.txt"));
        }
        for (long pid : apps_)
            kill(static_cast<pid_t>(pid), SIGKILL);
        if (session_ > 0) {
            // The session's process group: the window manager, the desk and what they started.
            kill(-session_, SIGKILL);
            waitpid(session_, nullptr, 0);
        }
    }

    // The session as a display manager starts it, for an account whose home is empty: none of
    // the suite's folders point anywhere else, so the desk makes the account's files itself.
    void StartSession() {
        const std::string log = dir_.Native("session.txt");
        session_ = fork();
        if (session_ == 0) {
            setsid();
            for (const char* name : {"APPDATA", "LOCALAPPDATA", "ProgramData", "USERPROFILE",
                                     "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                     "XDG_STATE_HOME", "VT_REGISTRY_DIR", "VT_REAL_WINDOWS"})
                unsetenv(name);
            setenv("HOME", dir_.Native("home").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", dir_.Native("runtime").c_str(), 1);
            setenv("VT_SESSION_WM", GetParam().c_str(), 1);
            setenv("VT_SCREEN_SIZE", "1366x768", 1);
            setenv("VT_CONTROL_MAP", dir_.Native("maps").c_str(), 1);
            setenv("VT_DEBUG_OUTPUT", dir_.Native("debug.txt").c_str(), 1);
            setenv("HUBROSTER_CALL_LOG", dir_.Native("calls.txt").c_str(), 1);
            // The leak checker cannot stop the web view's threads at exit.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            std::freopen(log.c_str(), "w", stdout);
            std::freopen(log.c_str(), "a", stderr);
            const std::string program = bin_ + "/guarddesk-session";
            execl(program.c_str(), program.c_str(), nullptr);
            _exit(127);
        }
        ASSERT_GT(session_, 0);
    }

    bool SessionRuns() const { return session_ > 0 && waitpid(session_, nullptr, WNOHANG) == 0; }

    // Checks `done` whenever the X server reports a change (a window mapped, moved, restacked,
    // something drawn), until it holds; false when the bound passes or the session ends.
    bool Until(const std::function<bool()>& done) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(kBoundSeconds);
        for (;;) {
            if (done())
                return true;
            if (!SessionRuns() || std::chrono::steady_clock::now() > deadline)
                return false;
            // A report the watch missed is caught by the next look a second later.
            watch_.Wait(
                std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(1)));
        }
    }

    std::optional<MappedControl> Find(const std::string& name, const char* windowClass) const {
        for (const auto& c :
             vt::testing::ReadControlMap(dir_.Native("maps") + "/" + windowClass + ".txt")) {
            if (c.name == name && c.visible && c.right > c.left && c.bottom > c.top)
                return c;
        }
        return std::nullopt;
    }

    // The shown control, once it shows.
    MappedControl Await(const std::string& name, const char* windowClass = e2e::kMainClass) {
        std::optional<MappedControl> found;
        EXPECT_TRUE(Until([&] { return (found = Find(name, windowClass)).has_value(); }))
            << "the control \"" << name << "\" of " << windowClass << " did not show";
        return found.value_or(MappedControl{});
    }

    // The stacking index of the desk (the full-screen window) and of the window titled `title`.
    static std::optional<ScreenWindow> Titled(const std::vector<ScreenWindow>& windows,
                                              const std::string& title) {
        for (const ScreenWindow& w : windows) {
            if (w.title == title)
                return w;
        }
        return std::nullopt;
    }
    static bool AboveDesk(const std::vector<ScreenWindow>& windows, const std::string& title) {
        int desk = -1, window = -1;
        for (int i = 0; i < static_cast<int>(windows.size()); ++i) {
            if (windows[i].rect.Width() >= kScreenWidth &&
                windows[i].rect.Height() >= kScreenHeight)
                desk = i;
            if (windows[i].title == title)
                window = i;
        }
        return desk >= 0 && window > desk;
    }
    static std::string Stack() {
        std::string text = "the windows from the bottom:";
        for (const ScreenWindow& w : vt::testing::MappedWindows())
            text += " \"" + w.title + "\" (" + w.wmClass + ")";
        return text;
    }

    // Clicks `c` and waits for a window titled `title` above the desk, drawn (most of it differs
    // from what the screen showed before the click); gives it, its process ended at the end of
    // the test.
    std::optional<ScreenWindow> ClickForWindow(const MappedControl& c, const std::string& title,
                                               const std::string& step) {
        const ScreenRect whole{0, 0, kScreenWidth, kScreenHeight};
        const ScreenImage before = watch_.CaptureRect(whole);
        Click(c);
        std::optional<ScreenWindow> window;
        const bool shown = Until([&] {
            const auto windows = watch_.MappedWindows();
            window = Titled(windows, title);
            return window && AboveDesk(windows, title) &&
                   vt::testing::Differs(before, watch_.CaptureRect(whole), window->rect, 0.5);
        });
        Keep(step, vt::testing::CaptureScreen());
        EXPECT_TRUE(shown) << step << ": no window \"" << title << "\" drawn above the desk; "
                           << Stack();
        if (!shown)
            return std::nullopt;
        if (window->pid > 0)
            apps_.push_back(window->pid);
        return window;
    }

    // Ends the process of `window` and waits for the window to leave the screen.
    void EndApp(const ScreenWindow& window) {
        ASSERT_GT(window.pid, 0) << "the window \"" << window.title << "\" names no process";
        kill(static_cast<pid_t>(window.pid), SIGKILL);
        EXPECT_TRUE(Until([&] { return !Titled(watch_.MappedWindows(), window.title); }))
            << "\"" << window.title << "\" stayed on the screen; " << Stack();
    }

    void Keep(const std::string& step, const ScreenImage& screen) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d-", ++shotCount_);
        vt::testing::WritePng(screen, (shots_ / (number + step + ".png")).string());
    }

    static inline vt::testing::PrivateDisplay* display_ = nullptr;
    vt::testing::TempDir dir_;
    std::string bin_;
    fs::path shots_;
    int shotCount_ = 0;
    pid_t session_ = -1;
    std::vector<long> apps_;
    // Made after the suite's display: it watches the screen DISPLAY names.
    vt::testing::ScreenWatch watch_;
};

TEST_P(FreshAccountTest, EachFirstRunTileStartsItsProgramOrSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(StartSession());

    // The first-run app on the pupil's own page and on the recommended one: its tile shows its
    // picture, and a click starts the program, whose window comes up above the desk.
    for (const auto& [shelf, tile] :
         {std::pair{"myappopt", "TOPOPT_"}, std::pair{"sugappopt", "COMOPT_"}}) {
        Click(Await(shelf));
        const std::string name = tile + std::string(kFirstApp);
        const MappedControl c = Await(name);
        ASSERT_TRUE(c.visible) << Stack();
        EXPECT_TRUE(Until([&] {
            return CountColour(watch_.CaptureRect(RectOf(c)),
                               ScreenRect{0, 0, c.right - c.left, c.bottom - c.top},
                               kFirstAppSun) > 20;
        })) << name
            << " shows no picture of its app";
        Keep(std::string(shelf), vt::testing::CaptureScreen());
        const auto app = ClickForWindow(c, kFirstAppTitle, name);
        ASSERT_TRUE(app);
        ASSERT_NO_FATAL_FAILURE(EndApp(*app));
    }
    Click(Await("myappopt"));

    // The add tile opens the store, whose page says why it has nothing to add here (its notice
    // drawn, not a white page).
    const auto store = ClickForWindow(Await("PLUS"), kStoreTitle, "store");
    ASSERT_TRUE(store);
    EXPECT_TRUE(Until([&] {
        return CountColour(watch_.CaptureRect(store->rect),
                           ScreenRect{0, 0, store->rect.Width(), store->rect.Height()},
                           kNoticeBorder) > 100;
    })) << "the store shows no notice";
    Keep("store-notice", vt::testing::CaptureScreen());
    ASSERT_NO_FATAL_FAILURE(EndApp(*store));

    // The login says why nobody can log in on this installation, and its box closes.
    ASSERT_TRUE(ClickForWindow(Await("loginbtn"), kLoginBoxTitle, "login"));
    EXPECT_NE(ReadFile(dir_.Native("maps") + "/VtMessageBox.txt").find("没有账号服务"),
              std::string::npos);
    Click(Await("button1", "VtMessageBox"));
    EXPECT_TRUE(Until([&] { return !Titled(watch_.MappedWindows(), kLoginBoxTitle); })) << Stack();

    // A tile whose program is gone tells the pupil so in the desk's own message box.
    fs::remove(fs::path(bin_) / "dozedurodar");
    ASSERT_TRUE(ClickForWindow(Await("TOPOPT_" + std::string(kFirstApp)), kDeskBoxTitle,
                               "missing-program"));
    const MappedControl text = Await("TextContent", "MessageBoxUI");
    EXPECT_NE(text.text.find("无法打开“Bookling”"), std::string::npos) << text.text;
    Click(Await("Btn_Second", "MessageBoxUI"));
    EXPECT_TRUE(Until([&] { return !Titled(watch_.MappedWindows(), kDeskBoxTitle); })) << Stack();
    EXPECT_TRUE(SessionRuns());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, FreshAccountTest,
                         ::testing::ValuesIn(vt::testing::TestedWindowManagers()),
                         FreshAccountTest::ParamName);

}  // namespace
