// The pupil's day, end to end: guarddesk from a copy of the installation as
// staged (every program and block, the platform's libraries, the demo's
// component configuration), with real windows on a private Xvfb, driven through
// X the way a pupil and a parent would (xdotool moves the pointer, clicks and
// types). The demo pupil is logged in; the contest block and the picture block
// show on the desk, and the contest block's button opens the contest page in the
// block; a tile starts a real program, its side-taskbar button comes and goes,
// the day file holds the run, the app-use viewer shows its bar and the bar's
// detail on hover, a password lock guards quitting, and quitting ends the app and
// the shell.
//
// The programs say where their controls are through the control map
// (VT_CONTROL_MAP: one file per window class, written after each paint), so a
// click goes to where a control is drawn, whatever the skin's layout. The map is
// written before anything reaches the screen, so every step is also judged from
// the X screen itself (the root window's pixels and the windows the server maps):
// a black screen, or one that does not show the step, fails. Every wait is on an
// event (a map that shows a control, a file written, a process ended, the screen
// showing the step) with a generous bound, and fails naming what did not come.
// Each step's picture is the capture of the screen that showed it, kept in the
// build folder (e2e/pupil_day/).
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <list>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/tests/temp_dir.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/user/window.h"
#include "testing/display/control_map.h"
#include "testing/display/private_display.h"
#include "testing/display/x_screen.h"
#include "testing/guarddesk_install/guarddesk_install.h"

namespace {

namespace fs = std::filesystem;

constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;
// A generous bound for one event on a loaded machine (sanitizer builds start slowly).
constexpr int kBoundSeconds = 90;
constexpr char kMainClass[] = "UIguarddeskDeskTop";
constexpr char kLockClass[] = "vt_LockFrame";
constexpr char kBoxClass[] = "MessageBoxUI";
constexpr char kViewerClass[] = "VT_BKLAPP_TrackFrame";
constexpr char kAppId[] = "3001";
constexpr char kPassword[] = "4321";

using Control = vt::testing::MappedControl;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Alive(pid_t pid) {
    // A process that ended and was not reaped yet counts as ended.
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty())
        return false;
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::string Today(const char* format) {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[32];
    strftime(text, sizeof text, format, &local);
    return text;
}

class PupilDayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            return;
        display_ = new vt::testing::PrivateDisplay("1366x768x24");
        if (display_->Started())
            gdkReady_ = gdk_init_check(nullptr, nullptr);
    }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }

    void SetUp() override {
        if (!display_ || display_->Missing())
            GTEST_SKIP() << "no Xvfb, xdotool or display";
        ASSERT_TRUE(display_->Started() && gdkReady_) << "Xvfb is installed but did not come up";
        shots_ = fs::path(VT_E2E_SHOT_DIR) / "pupil_day";
        fs::remove_all(shots_);
        fs::create_directories(shots_);
        Install();
    }

    void TearDown() override {
        if (HasFailure())
            Shot("failed");
        if (process_ != nullptr) {
            TerminateProcess(process_, 1);
            CloseHandle(process_);
        }
        for (pid_t pid : appPids_) {
            if (Alive(pid))
                kill(pid, SIGKILL);
        }
        if (HasFailure()) {
            const std::string debug = ReadFile(dir_.Native("debug.txt"));
            std::cerr << "guarddesk's debug output (its end):\n"
                      << debug.substr(debug.size() > 6000 ? debug.size() - 6000 : 0);
        }
    }

    // A copy of the installation with the pupil's own files: one app, a real
    // program with a window, on the pupil's own page.
    void Install() {
        const fs::path stage = VT_E2E_STAGE_DIR;
        root_ = dir_.Native("install");
        // The installation as scripts/run stages it; the pupil's own files below.
        bin_ = vt::testing::CopyGuarddeskInstall(stage, root_);
        vt::testing::LayDemoInstallation(stage, root_);

        // The app: a program that shows a window until it is ended.
        app_ = dir_.Native("practice");
        std::ofstream(app_) << "#!/bin/sh\nexec xmessage -geometry +760+560 -title practice "
                               "\"practice: an app of the pupil's day\"\n";
        fs::permissions(app_, fs::perms::owner_all);

        appData_ = dir_.Native("appdata");
        const std::string vantor = appData_ + "/vantor";
        fs::create_directories(vantor + "/app/icon");
        fs::create_directories(vantor + "/user/1001");
        fs::copy_file(stage / "demo/appdata/vantor/app/icon/calculator.png",
                      vantor + "/app/icon/practice.png");
        std::ofstream(vantor + "/app/applist.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<applist>\n"
            << "  <category id=\"1\" name=\"学习\">\n"
            << "    <app id=\"" << kAppId << "\" name=\"练习\" icon=\"practice.png\" type=\"1\" "
            << "uri=\"\" version=\"1.0\" updatetime=\"\" exe=\"" << app_
            << "\" needlogin=\"0\" allowunintall=\"1\"/>\n"
            << "  </category>\n</applist>\n";
        std::ofstream(vantor + "/user/1001/applist.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<applist>\n  <category id=\"1\">\n"
            << "    <app id=\"" << kAppId << "\"/>\n  </category>\n</applist>\n";

        maps_ = dir_.Native("maps");
        fs::create_directories(maps_);
        fs::create_directories(dir_.Native("programdata"));
        env_.emplace_back("APPDATA", appData_.c_str());
        env_.emplace_back("LOCALAPPDATA", dir_.Native("localappdata").c_str());
        env_.emplace_back("ProgramData", dir_.Native("programdata").c_str());
        env_.emplace_back("XDG_CONFIG_HOME", dir_.Native("config").c_str());
        env_.emplace_back("VT_REAL_WINDOWS", "1");
        env_.emplace_back("VT_SCREEN_SIZE", "1366x768");
        env_.emplace_back("VT_CONTROL_MAP", maps_.c_str());
        env_.emplace_back("VT_DEBUG_OUTPUT", dir_.Native("debug.txt").c_str());
        env_.emplace_back("HUBROSTER_CALL_LOG", dir_.Native("calls.txt").c_str());
        // The leak checker's own tracer cannot stop the web view's threads at exit; the desk's
        // leaks are checked by its process tests, which load no web view.
        env_.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    }

    void StartGuarddesk() {
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(vt::testing::StartGuarddesk(bin_, &info));
        process_ = info.hProcess;
        pid_ = static_cast<long>(info.dwProcessId);
    }

    bool GuarddeskRuns() const {
        return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
    }

    // Checks `done` until it holds; false after the bound or when guarddesk ended
    // (unless `shellMayEnd`). The check is cheap (a file read), so it is repeated
    // at a short interval.
    bool WaitFor(const std::function<bool()>& done, bool shellMayEnd = false) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(kBoundSeconds);
        for (;;) {
            if (done())
                return true;
            if (!shellMayEnd && !GuarddeskRuns())
                return false;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::string MapPath(const char* windowClass) const {
        return maps_ + "/" + windowClass + ".txt";
    }
    std::vector<Control> Map(const char* windowClass) const {
        return vt::testing::ReadControlMap(MapPath(windowClass));
    }
    std::optional<Control> Find(const char* windowClass, const std::string& name) const {
        for (const auto& c : Map(windowClass)) {
            if (c.name == name)
                return c;
        }
        return std::nullopt;
    }
    bool Shown(const char* windowClass, const std::string& name) const {
        auto c = Find(windowClass, name);
        return c && c->visible && c->right > c->left && c->bottom > c->top;
    }
    // The shown control, after waiting for it (a bar of the viewer may be 0 wide).
    Control Await(const char* windowClass, const std::string& name) {
        std::optional<Control> found;
        if (!WaitFor([&] {
                found = Find(windowClass, name);
                return found && found->visible && found->bottom > found->top;
            })) {
            ADD_FAILURE() << "the control \"" << name << "\" of the window " << windowClass
                          << " did not show";
            return Control{};
        }
        return *found;
    }

    static bool Xdotool(const std::string& args) {
        return std::system(("xdotool " + args).c_str()) == 0;
    }
    static void MoveTo(int x, int y) {
        Xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
    }
    static void Click(int x, int y) {
        MoveTo(x, y);
        Xdotool("click 1");
    }
    // A control that never showed is not clicked (its wait failed already).
    static void Click(const Control& c) {
        if (c.visible)
            Click(c.x(), c.y());
    }
    static void Type(const std::string& text) { Xdotool("type --delay 40 '" + text + "'"); }

    using Screen = vt::testing::ScreenImage;
    using ScreenRect = vt::testing::ScreenRect;
    static ScreenRect RectOf(const Control& c) {
        return ScreenRect{c.left, c.top, c.right, c.bottom};
    }
    static constexpr ScreenRect kWholeScreen{0, 0, kScreenWidth, kScreenHeight};

    // Keeps a capture of the screen as the step's picture, "NN-step.png" in the build folder;
    // gives its path.
    std::string Keep(const std::string& step, const Screen& screen) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d-", ++shotCount_);
        const std::string path = (shots_ / (number + step + ".png")).string();
        vt::testing::WritePng(screen, path);
        return path;
    }
    // A picture of the screen as it is (for a failure).
    void Shot(const std::string& step) { Keep(step, vt::testing::CaptureScreen()); }

    // Waits until the X screen shows the step (`shows` holds for a capture of it) and keeps
    // that capture as the step's picture. A screen that never shows it fails the test, with
    // its last capture kept.
    Screen ScreenShows(const std::string& step, const std::function<bool(const Screen&)>& shows,
                       bool shellMayEnd = false) {
        Screen screen;
        const bool shown = WaitFor(
            [&] {
                screen = vt::testing::CaptureScreen();
                return screen.Valid() && shows(screen);
            },
            shellMayEnd);
        const std::string path = Keep(step, screen);
        EXPECT_TRUE(shown) << "the X screen did not show the step \"" << step << "\"; its last "
                           << "capture is " << path;
        return screen;
    }

    // The topmost window that the X server shows at the point.
    static std::optional<vt::testing::ScreenWindow> WindowAt(int x, int y) {
        std::optional<vt::testing::ScreenWindow> top;
        for (const auto& w : vt::testing::MappedWindows()) {
            if (x >= w.rect.left && x < w.rect.right && y >= w.rect.top && y < w.rect.bottom)
                top = w;
        }
        return top;
    }
    // Whether a window of guarddesk's covers the whole screen.
    bool DeskOnScreen() const {
        for (const auto& w : vt::testing::MappedWindows()) {
            if (w.pid == pid_ && w.rect.left <= 0 && w.rect.top <= 0 &&
                w.rect.right >= kScreenWidth && w.rect.bottom >= kScreenHeight)
                return true;
        }
        return false;
    }
    // Whether a control shows on the screen in a window of its own, above the desk: the
    // topmost window at its centre is not the desk's main window, and it shows a picture.
    bool InWindowAboveDesk(const Screen& screen, const Control& c) const {
        const auto top = WindowAt(c.x(), c.y());
        return top && !(top->pid == pid_ && top->rect.Width() >= kScreenWidth) &&
               vt::testing::ShowsPicture(screen, top->rect);
    }
    // Whether any mapped window is titled `title`.
    static bool WindowTitled(const std::string& title) {
        for (const auto& w : vt::testing::MappedWindows()) {
            if (w.title == title)
                return true;
        }
        return false;
    }

    std::string DayFile() const {
        return appData_ + "/vantor/appTrajectory/1001/AppTrajectory" + Today("%Y%m%d") + ".xml";
    }
    struct Run {
        std::string id, begin, end;
    };
    // The runs of the app in today's day file, in order.
    std::vector<Run> Runs() const {
        const std::string text = ReadFile(DayFile());
        const std::regex run(
            std::string("<apptrac id=\"(") + kAppId +
            "_\\d{14})\" begintime=\"(\\d\\d:\\d\\d:\\d\\d)\"(?: endtime=\"(\\d\\d:"
            "\\d\\d:\\d\\d)\")?");
        std::vector<Run> runs;
        for (std::sregex_iterator it(text.begin(), text.end(), run), end; it != end; ++it)
            runs.push_back(Run{(*it)[1], (*it)[2], (*it)[3]});
        return runs;
    }

    // The side-taskbar item of button n: its app button and, as its tag, the process id.
    std::optional<std::pair<Control, pid_t>> TaskbarButton(int n) const {
        const auto map = Map(kMainClass);
        const std::string name = "TaskBarBtn_" + std::to_string(n);
        for (size_t i = 1; i < map.size(); ++i) {
            if (map[i].name == name)
                return std::make_pair(map[i], static_cast<pid_t>(map[i - 1].tag));
        }
        return std::nullopt;
    }

    // Clicks the app's tile and waits for its button; gives the app's process id.
    pid_t StartAppFromTile(const std::string& step) {
        const Control tile = Await(kMainClass, std::string("TOPOPT_") + kAppId);
        EXPECT_TRUE(tile.visible) << "the app's tile is not on the pupil's page";
        Click(tile);
        std::optional<std::pair<Control, pid_t>> button;
        EXPECT_TRUE(WaitFor([&] { return (button = TaskbarButton(0)).has_value(); }))
            << "no side-taskbar button appeared for the started app";
        if (!button)
            return 0;
        const pid_t pid = button->second;
        appPids_.push_back(pid);
        EXPECT_TRUE(Alive(pid)) << "the taskbar button's process " << pid << " does not run";
        const std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").string();
        EXPECT_NE(exe.find("xmessage"), std::string::npos) << "the button's process is " << exe;
        // The app's window is on the screen (by its title: the program sets no process id
        // on its window, and the app of an earlier run has ended).
        EXPECT_TRUE(WaitFor([&] {
            return Xdotool("search --onlyvisible --name '^practice$' >/dev/null");
        })) << "the app's window did not appear";
        // The panel slides out from its handle at the right edge.
        MoveTo(kScreenWidth - 3, kScreenHeight / 2);
        EXPECT_TRUE(WaitFor([&] {
            auto b = TaskbarButton(0);
            return b && b->first.visible && b->first.right <= kScreenWidth &&
                   b->first.left >= kScreenWidth - 200;
        })) << "the side taskbar did not slide out with the app's button";
        // On the screen: the app's window and its taskbar button.
        ScreenShows(step, [&](const Screen& screen) {
            auto b = TaskbarButton(0);
            return WindowTitled("practice") && b &&
                   vt::testing::ShowsPicture(screen, RectOf(b->first)) &&
                   vt::testing::Differs(desktop_, screen, RectOf(b->first), 0.1);
        });
        return pid;
    }

    static inline vt::testing::PrivateDisplay* display_ = nullptr;
    static inline bool gdkReady_ = false;
    vt::testing::TempDir dir_;
    std::list<vt::testing::ScopedEnv> env_;
    fs::path shots_;
    int shotCount_ = 0;
    std::string root_, bin_, appData_, maps_, app_;
    HANDLE process_ = nullptr;
    long pid_ = 0;
    Screen desktop_;  // the screen showing the desk as it started
    std::vector<pid_t> appPids_;
};

TEST_F(PupilDayTest, AppRunRecordViewerLockAndQuit) {
    // Log in: the demo pupil is the remembered, logged-in user.
    StartGuarddesk();
    ASSERT_TRUE(WaitFor([&] { return Shown(kMainClass, std::string("TOPOPT_") + kAppId); }))
        << "guarddesk did not show the pupil's page with the app's tile";
    ASSERT_TRUE(WaitFor([&] {
        auto name = Find(kMainClass, "labelusername");
        return name && name->text == "小明" && Shown(kMainClass, "loginoutbtn");
    })) << "the pupil is not shown as logged in";
    // On the screen: the desk covers it and shows the pupil's tile and both blocks (the
    // contest block's entry and the picture block's banner).
    const Control tile = Await(kMainClass, std::string("TOPOPT_") + kAppId);
    const Control contest = Await(kMainClass, "JS_Entry");
    const Control banner = Await(kMainClass, "adblock");
    const Screen& desktop = desktop_ = ScreenShows("desktop", [&](const Screen& screen) {
        return DeskOnScreen() && vt::testing::ShowsPicture(screen, kWholeScreen) &&
               vt::testing::ShowsPicture(screen, RectOf(tile)) &&
               vt::testing::ShowsPicture(screen, RectOf(contest)) &&
               vt::testing::ShowsPicture(screen, RectOf(banner));
    });
    // The desk ignores tile clicks in its first 300 ms (counted from before its first
    // paint): the pupil's first click comes after them. This is the desk's rule, not
    // a wait for something to happen.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // A click on the tile starts the app; its button appears in the side taskbar,
    // and its run is open in today's day file.
    const pid_t first = StartAppFromTile("app-started");
    ASSERT_NE(first, 0);
    std::vector<Run> runs;
    ASSERT_TRUE(WaitFor([&] { return (runs = Runs()).size() == 1 && runs[0].end.empty(); }))
        << "today's day file has no open run of the app: " << DayFile() << "\n"
        << ReadFile(DayFile());
    const std::string begin = runs[0].begin;

    // The viewer draws runs that span a clock minute: the app runs into the next one.
    ASSERT_TRUE(WaitFor([&] { return Today("%H:%M") != begin.substr(0, 5); }))
        << "the clock did not reach the minute after " << begin;

    // End the app with its button's close mark: the process ends, the button goes,
    // and the day file closes the run.
    const Control appButton = TaskbarButton(0)->first;
    MoveTo(appButton.x(), appButton.y());
    const Control close = Await(kMainClass, "TaskBarDel_0");
    Click(close);
    ASSERT_TRUE(WaitFor([&] { return !Alive(first); })) << "the app did not end";
    ASSERT_TRUE(WaitFor([&] { return !TaskbarButton(0).has_value(); }))
        << "the ended app's taskbar button stayed";
    ASSERT_TRUE(WaitFor([&] { return (runs = Runs()).size() == 1 && !runs[0].end.empty(); }))
        << "the day file did not close the run:\n"
        << ReadFile(DayFile());
    EXPECT_EQ(runs[0].begin, begin);
    MoveTo(kScreenWidth / 2, kScreenHeight / 2);
    ScreenShows("app-ended", [&](const Screen&) { return !WindowTitled("practice"); });

    // The app-use viewer: the run's bar, and its detail text on hover.
    const Control track = Await(kMainClass, "trackbtn");
    Click(track);
    const std::string barName = std::string("L") + kAppId + "0";
    const Control bar = Await(kViewerClass, barName);
    ASSERT_TRUE(bar.visible) << "the viewer shows no bar for the run";
    // On the screen: the viewer's window above the desk, showing the bar.
    const Screen viewer = ScreenShows("viewer", [&](const Screen& screen) {
        return InWindowAboveDesk(screen, bar);
    });
    const std::string detail = runs[0].begin.substr(0, 5) + "-" + runs[0].end.substr(0, 5);
    MoveTo(bar.left + 1, bar.top + 1);
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& c : Map(kViewerClass)) {
            if (c.visible && c.text.rfind(detail, 0) == 0)
                return true;
        }
        return false;
    })) << "hovering the bar did not show its detail "
        << detail;
    EXPECT_TRUE(WaitFor([&] {
        for (const auto& c : Map(kViewerClass)) {
            if (c.visible && c.text.find("共计时长:0小时") == 0)
                return true;
        }
        return false;
    })) << "the detail's second line (the duration) is not shown";
    // On the screen: the detail box where the map has it.
    std::optional<Control> box;
    for (const auto& c : Map(kViewerClass)) {
        if (c.visible && c.text.rfind(detail, 0) == 0)
            box = c;
    }
    ASSERT_TRUE(box.has_value());
    ScreenShows("viewer-detail", [&](const Screen& screen) {
        return vt::testing::Differs(viewer, screen, RectOf(*box), 0.05);
    });
    Click(Await(kViewerClass, "trackclose"));
    ASSERT_TRUE(WaitFor([&] { return FindWindowW(L"VT_BKLAPP_TrackFrame", nullptr) == nullptr; }))
        << "the viewer did not close";

    // Lock with a password for 30 minutes.
    const std::string sysdata = appData_ + "/vantor/user/sysdata.ini";
    Click(Await(kMainClass, "lockbtn"));
    const Control password = Await(kLockClass, "password");
    ASSERT_TRUE(password.visible) << "the lock window did not open on its lock page";
    Click(password);
    const Screen lockWindow = ScreenShows("lock-window", [&](const Screen& screen) {
        return InWindowAboveDesk(screen, password);
    });
    Type(kPassword);
    ScreenShows("password-typed", [&](const Screen& screen) {
        return vt::testing::Differs(lockWindow, screen, RectOf(password));
    });
    const long long lockedAt = time(nullptr);
    Click(Await(kLockClass, "unlockOKbtn"));
    ASSERT_TRUE(WaitFor([&] {
        return Shown(kMainClass, "unlockbtn") && !Shown(kMainClass, "lockbtn");
    })) << "the desk did not show itself locked";
    const std::string state = ReadFile(sysdata);
    EXPECT_NE(state.find("islock=true"), std::string::npos) << state;
    EXPECT_NE(state.find("item=30"), std::string::npos) << state;
    const size_t endAt = state.find("endtime=");
    ASSERT_NE(endAt, std::string::npos) << state;
    const long long end = std::stoll(state.substr(endAt + 8));
    EXPECT_GE(end, lockedAt + 1800 - 5);
    EXPECT_LE(end, time(nullptr) + 1800);
    const Control unlockButton = Await(kMainClass, "unlockbtn");
    const Screen locked = ScreenShows("locked", [&](const Screen& screen) {
        const auto top = WindowAt(password.x(), password.y());
        return top && top->pid == pid_ && top->rect.Width() >= kScreenWidth &&
               vt::testing::Differs(desktop, screen, RectOf(unlockButton));
    });

    // Quit asks for the password; a wrong one is refused and the desk stays.
    fs::remove(MapPath(kLockClass));
    Click(Await(kMainClass, "quitbtn"));
    const Control unlockPassword = Await(kLockClass, "lockpassword");
    ASSERT_TRUE(unlockPassword.visible) << "quitting while locked did not ask for the password";
    Click(unlockPassword);
    Type("1111");
    Click(Await(kLockClass, "lockOKbtn"));
    ASSERT_TRUE(WaitFor([&] {
        auto text = Find(kBoxClass, "TextContent");
        return text && text->text == "密码错误！" && Shown(kBoxClass, "Btn_Second");
    })) << "the wrong password was not refused with a message";
    const Control message = Await(kBoxClass, "TextContent");
    ScreenShows("wrong-password", [&](const Screen& screen) {
        return InWindowAboveDesk(screen, message) &&
               vt::testing::ShowsPicture(screen, RectOf(message), 1);
    });
    Click(Await(kBoxClass, "Btn_Second"));
    ASSERT_TRUE(WaitFor([&] { return FindWindowW(L"MessageBoxUI", nullptr) == nullptr; }))
        << "the message box did not close";
    ASSERT_NE(FindWindowW(L"vt_LockFrame", nullptr), nullptr)
        << "the password window closed after a wrong password";
    Click(Await(kLockClass, "close_back"));
    ASSERT_TRUE(WaitFor([&] { return FindWindowW(L"vt_LockFrame", nullptr) == nullptr; }))
        << "the password window did not close";
    EXPECT_TRUE(GuarddeskRuns()) << "guarddesk quit without the password";
    EXPECT_TRUE(Shown(kMainClass, "unlockbtn"));

    // Unlock with the right password.
    fs::remove(MapPath(kLockClass));
    Click(Await(kMainClass, "unlockbtn"));
    const Control again = Await(kLockClass, "lockpassword");
    Click(again);
    Type(kPassword);
    Click(Await(kLockClass, "lockOKbtn"));
    ASSERT_TRUE(WaitFor([&] {
        return Shown(kMainClass, "lockbtn") && !Shown(kMainClass, "unlockbtn");
    })) << "the right password did not unlock the desk";
    EXPECT_NE(ReadFile(sysdata).find("islock=false"), std::string::npos) << ReadFile(sysdata);
    const Control lockButton = Await(kMainClass, "lockbtn");
    ScreenShows("unlocked", [&](const Screen& screen) {
        const auto top = WindowAt(password.x(), password.y());
        return top && top->pid == pid_ && vt::testing::Differs(locked, screen, RectOf(lockButton));
    });

    // Start the app again.
    const pid_t second = StartAppFromTile("app-again");
    ASSERT_NE(second, 0);
    MoveTo(kScreenWidth / 2, kScreenHeight / 2);

    // The contest block's button opens the contest page in the block, over the desk; the
    // block's "back to the desk" takes it off the screen.
    Click(contest);
    const Control page = Await("UIWebWnd", "webroot");
    const Screen contestPage = ScreenShows("contest-page", [&](const Screen& screen) {
        return vt::testing::ShowsPicture(screen, RectOf(page)) &&
               vt::testing::Differs(desktop, screen, RectOf(page), 0.3);
    });
    Click(Await(kMainClass, "optdesk"));
    ScreenShows("contest-page-closed", [&](const Screen& screen) {
        return vt::testing::Differs(contestPage, screen, RectOf(page), 0.3);
    });

    // Quit: the app is ended and the shell leaves, taking its windows off the screen.
    Click(Await(kMainClass, "quitbtn"));
    ASSERT_TRUE(WaitFor([&] { return !Alive(second); }, true)) << "quitting did not end the app";
    ASSERT_TRUE(WaitFor([&] { return !GuarddeskRuns(); }, true)) << "guarddesk did not leave";
    DWORD code = 1;
    GetExitCodeProcess(process_, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process_);
    process_ = nullptr;
    ScreenShows(
        "left",
        [&](const Screen&) {
            for (const auto& w : vt::testing::MappedWindows()) {
                if (w.pid == pid_)
                    return false;
            }
            return true;
        },
        true);
}

}  // namespace
