// Every program of the suite that has a window shows it on a display: each one, started from
// a fresh copy of the installation as staged (its folder the working folder, its command line
// the one the suite starts it with), on a private Xvfb with a window manager (openbox). A
// window of its process must be mapped on the X screen at the size the program gives its main
// window (the layout's size, the size on its command line, or the whole screen), where the
// program's control map says its main window lies, and the screen inside it must show a
// picture: not black, not one colour. The capture that showed it is kept in the build folder
// (e2e/programs/NAME.png); the program is ended afterwards.
//
// Each program gets the least it needs: the desktop the demo installation and its pupil, the
// day viewer the demo's day records, the advertisement window a page of a loopback server.
// Every wait is on the screen showing the window, bounded generously; a program that ends
// before it shows, or never shows, fails naming what the screen held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/tests/temp_dir.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "testing/display/control_map.h"
#include "testing/display/private_display.h"
#include "testing/display/x_screen.h"
#include "testing/guarddesk_install/guarddesk_install.h"
#include "testing/httpserver/loopback_server.h"

// Last: Xlib's macros (None, Bool, Status...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using vt::testing::ScreenImage;
using vt::testing::ScreenRect;
using vt::testing::ScreenWindow;

constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;
// A generous bound for one event on a loaded machine (sanitizer builds start slowly).
constexpr int kBoundSeconds = 90;

struct Program {
    const char* name;         // the program's file, and its picture's name
    const char* folder;       // its folder below the installation's bin/
    const char* arguments;    // its command line after the program ("{ad}": the ad page)
    const char* windowClass;  // its main window's class, which names its control map
    int width, height;        // the size it gives its main window; 0: the screen's
    const char* appData;      // the demo's application data it runs with (below stage/demo)
    bool demoInstallation;    // the demo's files laid over the installation
    // Where a web window shows its page, inside the window (left, top, right and bottom
    // margins): that part must show the page, not the window's own background. None for
    // the others (the whole window).
    ScreenRect page;
};

void PrintTo(const Program& program, std::ostream* out) {
    *out << program.name;
}

// clang-format off
const Program kPrograms[] = {
    // The desktop covers the screen, with the demo pupil logged in.
    {"guarddesk", "bookling", "", "UIguarddeskDeskTop", 0, 0, "appdata", true, {}},
    // The hub client shows its window at once unless started with /start.
    {"dozedurodar", "bookling", "", "vt_dozedurodar", 900, 600, nullptr, false, {}},
    // The feedback page, as the hub client opens it for a pupil who has not signed in.
    {"pagehost", "bookling", "/param=1|未登录用户||||#fankui_bookling#", "vt_webbowser",
     800, 572, nullptr, false, {2, 35, 2, 5}},
    // The app store for a user.
    {"shopfront", "bookling", "appstore 1001", "APPSNAPORA&1001", 934, 661, nullptr, false,
     {5, 38, 5, 5}},
    // An advertisement of 300x200, shown for ten minutes.
    {"adwindow", "bookling", "-mode:1 -width:300 -height:200 -time:600 -isfree:0 -uri:{ad}",
     "vt_adverFrame", 300, 200, nullptr, false, {2, 30, 2, 2}},
    // The day viewer as the desktop starts it with no pupil logged in, over the demo's records.
    {"dayline", "bookling", "id=0", "VT_BKLAPP_TrackFrame", 938, 628, "dayline/appdata", false,
     {}},
    // The engine's tray program (the copy that "End" starts) shows its small window.
    {"enginelaunch", "engine", "End", "CFrameDlg", 360, 220, nullptr, false, {}},
};
// clang-format on

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first control of a control map (the window's root, laid out over its client area).
bool RootOfMap(const std::string& path, ScreenRect* rect) {
    const auto controls = vt::testing::ReadControlMap(path);
    if (controls.empty())
        return false;
    const auto& root = controls.front();
    *rect = ScreenRect{root.left, root.top, root.right, root.bottom};
    return true;
}

// The share of `rect`'s pixels that are black.
double BlackShare(const ScreenImage& image, const ScreenRect& rect) {
    long black = 0, all = 0;
    for (int y = std::max(rect.top, 0); y < std::min(rect.bottom, image.height); ++y) {
        for (int x = std::max(rect.left, 0); x < std::min(rect.right, image.width); ++x) {
            ++all;
            black += image.At(x, y) == 0;
        }
    }
    return all == 0 ? 1.0 : static_cast<double>(black) / all;
}

std::string Describe(const ScreenRect& r) {
    return std::to_string(r.Width()) + "x" + std::to_string(r.Height()) + " at " +
           std::to_string(r.left) + "," + std::to_string(r.top);
}

bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kBoundSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class ProgramOnScreen : public ::testing::TestWithParam<Program> {
protected:
    static void SetUpTestSuite() {
        display_ = new vt::testing::PrivateDisplay("1366x768x24");
        missingTools_ = display_->Missing();
        if (!display_->Started())
            return;
        windowManager_ = new vt::testing::WindowManager(kBoundSeconds);
        ready_ = windowManager_->Started();
        missingTools_ = windowManager_->Missing();
        adServer_ = new vt::testing::LoopbackHttpServer();
        // The advertisement's page.
        adServer_->SetDefault(
            vt::testing::HttpReply::Ok(
                "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>ad</title></head>"
                "<body style=\"margin:0;padding:12px;background:#ffd27f;font:16px sans-serif\">"
                "<h2 style=\"color:#b3470f\">寒假阅读打卡</h2>"
                "<p>每天读书二十分钟</p></body></html>")
                .Header("Content-Type", "text/html; charset=utf-8"));
    }
    static void TearDownTestSuite() {
        delete adServer_;
        adServer_ = nullptr;
        delete windowManager_;
        windowManager_ = nullptr;
        delete display_;
        display_ = nullptr;
        ready_ = false;
    }

    void SetUp() override {
        if (!ready_ && missingTools_)
            GTEST_SKIP() << "no Xvfb or openbox";
        ASSERT_TRUE(ready_) << "Xvfb or openbox is installed but did not come up";
    }

    void TearDown() override {
        if (process_ != nullptr) {
            // The program and whatever it started (its process group).
            kill(-pid_, SIGKILL);
            TerminateProcess(process_, 1);
            EXPECT_EQ(WaitForSingleObject(process_, kBoundSeconds * 1000), WAIT_OBJECT_0)
                << "the program did not end";
            CloseHandle(process_);
        }
        if (HasFailure()) {
            const std::string debug = ReadFile(dir_.Native("debug.txt"));
            std::cerr << GetParam().name << "'s debug output (its end):\n"
                      << debug.substr(debug.size() > 4000 ? debug.size() - 4000 : 0);
        }
    }

    // A fresh copy of the installation, with what the program needs; gives the program's
    // folder.
    std::string Install(const Program& program) {
        const fs::path stage = VT_E2E_STAGE_DIR;
        const std::string root = dir_.Native("install");
        vt::testing::CopyGuarddeskInstall(stage, root);
        if (program.demoInstallation)
            vt::testing::LayDemoInstallation(stage, root);
        const std::string appData = dir_.Native("appdata");
        fs::create_directories(appData);
        if (program.appData)
            fs::copy(stage / "demo" / program.appData, appData, fs::copy_options::recursive);
        for (const char* folder : {"localappdata", "programdata", "config", "registry", "maps"})
            fs::create_directories(dir_.Native(folder));
        fs::create_directories(dir_.Native("runtime"));
        chmod(dir_.Native("runtime").c_str(), 0700);
        return root + "/bin/" + program.folder;
    }

    // This process's environment, with the program's own folders and the display's settings.
    std::wstring Environment() const {
        return vt::testing::EnvironmentBlock({
            {"APPDATA", dir_.Native("appdata")},
            {"LOCALAPPDATA", dir_.Native("localappdata")},
            {"ProgramData", dir_.Native("programdata")},
            {"USERPROFILE", dir_.path()},
            {"XDG_CONFIG_HOME", dir_.Native("config")},
            {"XDG_RUNTIME_DIR", dir_.Native("runtime")},
            {"VT_REGISTRY_DIR", dir_.Native("registry")},
            {"VT_CONTROL_MAP", dir_.Native("maps")},
            {"VT_DEBUG_OUTPUT", dir_.Native("debug.txt")},
            {"VT_REAL_WINDOWS", "1"},
            {"VT_SCREEN_SIZE", std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight)},
            {"NO_AT_BRIDGE", "1"},
            // The leak checker's tracer cannot stop the web view's threads; the programs'
            // leaks are checked by their own tests.
            {"ASAN_OPTIONS", "detect_leaks=0"},
        });
    }

    // Starts the program from its folder, its path quoted, as the suite starts its programs.
    void Start(const Program& program, const std::string& folder) {
        std::string arguments = program.arguments;
        if (const size_t at = arguments.find("{ad}"); at != std::string::npos)
            arguments.replace(at, 4, adServer_->Url("/ad.html"));
        std::wstring line =
            vt::QuoteArgument(vt::Utf8ToWideString(folder + "/" + program.name + ".exe"));
        if (!arguments.empty())
            line += L" " + vt::Utf8ToWideString(arguments);
        std::wstring environment = Environment();
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                                   CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                   vt::Utf8ToWideString(folder).c_str(), &startup, &info))
            << "could not start " << folder << "/" << program.name;
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        pid_ = static_cast<pid_t>(info.dwProcessId);
    }

    bool Runs() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

    static inline vt::testing::PrivateDisplay* display_ = nullptr;
    static inline vt::testing::WindowManager* windowManager_ = nullptr;
    static inline bool ready_ = false;
    static inline bool missingTools_ = false;
    static inline vt::testing::LoopbackHttpServer* adServer_ = nullptr;
    vt::testing::TempDir dir_;
    HANDLE process_ = nullptr;
    pid_t pid_ = 0;
};

TEST_P(ProgramOnScreen, ShowsItsMainWindow) {
    const Program& program = GetParam();
    const std::string folder = Install(program);
    ASSERT_NO_FATAL_FAILURE(Start(program, folder));
    const int width = program.width ? program.width : kScreenWidth;
    const int height = program.height ? program.height : kScreenHeight;
    const std::string map = dir_.Native("maps/") + program.windowClass + ".txt";

    // What the screen held at the last look, for the failure's message.
    std::vector<ScreenWindow> windows;
    ScreenRect root{};
    bool mapped = false, placed = false, picture = false;
    ScreenImage screen;
    bool shown = false;
    WaitFor([&] {
        if (!Runs())
            return true;
        windows.clear();
        for (const ScreenWindow& w : vt::testing::MappedWindows()) {
            if (w.pid == pid_)
                windows.push_back(w);
        }
        const ScreenWindow* window = nullptr;
        for (const ScreenWindow& w : windows) {
            if (w.rect.Width() == width && w.rect.Height() == height)
                window = &w;
        }
        const bool rooted = RootOfMap(map, &root);
        mapped = window != nullptr;
        if (!mapped)
            return false;
        // The program's controls lie where the screen shows its window.
        placed = rooted && root.left == window->rect.left && root.top == window->rect.top &&
                 root.right == window->rect.right && root.bottom == window->rect.bottom;
        if (!placed)
            return false;
        screen = vt::testing::CaptureScreen();
        const ScreenRect page{
            window->rect.left + program.page.left, window->rect.top + program.page.top,
            window->rect.right - program.page.right, window->rect.bottom - program.page.bottom};
        picture = screen.Valid() && vt::testing::ShowsPicture(screen, window->rect) &&
                  BlackShare(screen, window->rect) < 0.25 &&
                  vt::testing::ShowsPicture(screen, page);
        return shown = picture;
    });

    const fs::path shots = fs::path(VT_E2E_SHOT_DIR) / "programs";
    fs::create_directories(shots);
    const std::string shot = (shots / (std::string(program.name) + ".png")).string();
    if (!screen.Valid())
        screen = vt::testing::CaptureScreen();
    vt::testing::WritePng(screen, shot);

    std::string seen;
    for (const ScreenWindow& w : windows)
        seen += "\n  \"" + w.title + "\" " + Describe(w.rect);
    EXPECT_TRUE(shown) << program.name << " did not show its main window at " << width << "x"
                       << height << " on the screen ("
                       << (!Runs()   ? "it ended"
                           : !mapped ? "no window of that size is mapped"
                           : !placed ? "its control map's root is elsewhere"
                                     : "the window or its page shows no picture")
                       << "); its windows on the screen:" << (seen.empty() ? " none" : seen)
                       << "\nits main window's root control: " << Describe(root)
                       << "\nthe screen: " << shot;
}

INSTANTIATE_TEST_SUITE_P(Staged, ProgramOnScreen, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
