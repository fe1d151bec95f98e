// Every window a person can open shows on a display, finished: each program of the suite with a
// window, the side programs the hub client and the engine launcher start, and the windows the
// desk and the hub client open (their pages, dialogs, message boxes, the store, the contest
// page), each started as the suite starts it from a fresh copy of the installation as staged with
// the demo's files, on a private Xvfb under each window manager the desktop tests run under.
//
// Each window must be mapped on the X screen (at the size the program gives it, where its control
// map says it lies), and the screen inside it must show a picture: not black, not one colour, its
// page (for a web window) shown. Then it is closed as a person closes it, by its own close button
// or by the window manager's close (_NET_CLOSE_WINDOW, what the frame's close and Alt+F4 send),
// and must leave the screen; a program whose window ends it must end. The capture that showed a
// window is kept in the build folder (e2e/programs/NAME-WM.png), and with VT_GALLERY_DIR set, under
// openbox, as NAME.png there (scripts/gallery writes them into docs/screens/windows/).
//
// Beside them, a page of a fresh installation creates the engine's port control, which nothing
// but the installation registered.
//
// Every wait is on the screen (or a file, or a request) showing what it waits for, bounded
// generously; a window that never shows fails naming what the screen held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/days/demo_days.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "testing/display/control_map.h"
#include "testing/display/private_display.h"
#include "testing/display/x_screen.h"
#include "testing/guarddesk_install/guarddesk_install.h"
#include "testing/httpserver/loopback_server.h"

// Last: Xlib's macros (None, Bool, Status...) would break the headers above.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using vt::testing::MappedControl;
using vt::testing::ScreenImage;
using vt::testing::ScreenRect;
using vt::testing::ScreenWindow;

constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;
// A generous bound for one event on a loaded machine (sanitizer builds start slowly; a web
// page, three processes of the engine, has taken more than 90 s beside a loaded suite).
constexpr int kBoundSeconds = 180;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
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

bool Xdotool(const std::string& args) {
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

void ClickAt(int x, int y) {
    Xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
    Xdotool("click 1");
}

// The window manager's close of a window: the request its frame's close button and Alt+F4 make.
void AskWindowManagerToClose(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // from a pager or the like: a person's request
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

bool Mapped(unsigned long id) {
    for (const ScreenWindow& w : vt::testing::MappedWindows()) {
        if (w.id == id)
            return true;
    }
    return false;
}

// A window to judge: how to find it once it opens, where its page lies, how it is closed.
struct Expected {
    const char* picture;        // the capture's name
    const char* windowClass;    // its class, which names its control map
    int width = 0, height = 0;  // its size on the screen; 0: any
    // Where a web window shows its page (left, top, right and bottom margins inside the
    // window): that part must show the page too. None for the others.
    ScreenRect page{};
    const char* closeControl = nullptr;  // its close control; null: the window manager's close
};

// The tests' base: the display with a window manager, the installation and the programs.
class OnScreen : public ::testing::Test {
protected:
    void StartDisplay(const std::string& windowManager) {
        windowManager_ = windowManager;
        display_ = std::make_unique<vt::testing::PrivateDisplay>("1366x768x24");
        if (!display_->Started()) {
            if (display_->Missing())
                GTEST_SKIP() << "no Xvfb";
            FAIL() << "Xvfb is installed but did not come up";
        }
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no xdotool";
        manager_ = std::make_unique<vt::testing::WindowManager>(windowManager, kBoundSeconds);
        if (!manager_->Started()) {
            if (manager_->Missing())
                GTEST_SKIP() << "no " << windowManager;
            FAIL() << windowManager << " is installed but did not come up";
        }
    }

    void TearDown() override {
        if (HasFailure())
            Keep("failed", vt::testing::CaptureScreen());
        // Every process of the copy: what the test started and what those started.
        EndProcessesOf(root_);
        for (HANDLE process : processes_) {
            TerminateProcess(process, 1);
            EXPECT_EQ(WaitForSingleObject(process, kBoundSeconds * 1000), WAIT_OBJECT_0)
                << "a program did not end";
            CloseHandle(process);
        }
        if (HasFailure()) {
            const std::string debug = ReadFile(dir_.Native("debug.txt"));
            std::cerr << "the programs' debug output (its end):\n"
                      << debug.substr(debug.size() > 6000 ? debug.size() - 6000 : 0);
        }
    }

    static void EndProcessesOf(const std::string& root) {
        if (root.empty())
            return;
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
            if (!error && exe.string().rfind(root + "/", 0) == 0)
                kill(std::stoi(pid), SIGKILL);
        }
    }

    // A fresh copy of the installation with the demo's files, as scripts/run lays it, and the
    // demo's application data with its records written for today.
    void Install() {
        const fs::path stage = VT_E2E_STAGE_DIR;
        root_ = dir_.Native("install");
        vt::testing::CopyGuarddeskInstall(stage, root_);
        vt::testing::LayDemoInstallation(stage, root_);
        const std::string appData = dir_.Native("appdata");
        fs::copy(stage / "demo/appdata", appData, fs::copy_options::recursive);
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        ASSERT_TRUE(vt::demo::WriteDemoDays(appData, local));
        for (const char* folder : {"localappdata", "programdata", "config", "registry", "maps"})
            fs::create_directories(dir_.Native(folder));
        fs::create_directories(dir_.Native("runtime"));
        chmod(dir_.Native("runtime").c_str(), 0700);
    }
    std::string Bin(const char* folder) const { return root_ + "/bin/" + folder; }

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

    // Starts a program of the copy from its folder, its path quoted, as the suite starts it.
    pid_t Start(const char* folder, const std::string& name, const std::string& arguments) {
        const std::string programFolder = Bin(folder);
        std::wstring line =
            vt::QuoteArgument(vt::Utf8ToWideString(programFolder + "/" + name + ".exe"));
        if (!arguments.empty())
            line += L" " + vt::Utf8ToWideString(arguments);
        std::wstring environment = Environment();
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                            CREATE_UNICODE_ENVIRONMENT, environment.data(),
                            vt::Utf8ToWideString(programFolder).c_str(), &startup, &info)) {
            ADD_FAILURE() << "could not start " << programFolder << "/" << name;
            return 0;
        }
        CloseHandle(info.hThread);
        processes_.push_back(info.hProcess);
        return static_cast<pid_t>(info.dwProcessId);
    }
    bool Ended(pid_t pid) const {
        for (HANDLE process : processes_) {
            if (static_cast<pid_t>(GetProcessId(process)) == pid)
                return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        }
        return kill(pid, 0) != 0;
    }

    std::string MapPath(const std::string& windowClass) const {
        return dir_.Native("maps/") + windowClass + ".txt";
    }
    std::optional<MappedControl> Control(const std::string& windowClass,
                                         const std::string& name) const {
        for (const MappedControl& c : vt::testing::ReadControlMap(MapPath(windowClass))) {
            if (c.name == name && c.visible && c.right > c.left && c.bottom > c.top)
                return c;
        }
        return std::nullopt;
    }
    // Clicks a control of a window where its control map has it, once it shows.
    void Click(const std::string& windowClass, const std::string& name) {
        std::optional<MappedControl> c;
        ASSERT_TRUE(WaitFor([&] { return (c = Control(windowClass, name)).has_value(); }))
            << "the control " << name << " of " << windowClass << " never showed";
        ClickAt(c->x(), c->y());
    }

    // Waits for a window that `before` did not hold and `matches` takes, and judges it as
    // `expected` says; gives it (id 0 when none showed).
    ScreenWindow Judge(const Expected& expected, const std::set<unsigned long>& before,
                       const std::function<bool(const ScreenWindow&)>& matches) {
        std::vector<ScreenWindow> seen;
        std::optional<ScreenWindow> window;
        ScreenRect root{};
        bool placed = false, above = false;
        ScreenImage screen;
        const bool shown = WaitFor([&] {
            seen = vt::testing::MappedWindows();
            window.reset();
            for (const ScreenWindow& w : seen) {
                if (before.count(w.id) == 0 && matches(w) &&
                    (expected.width == 0 ||
                     (w.rect.Width() == expected.width && w.rect.Height() == expected.height)))
                    window = w;
            }
            if (!window)
                return false;
            // The window's controls lie where the screen shows it.
            const auto controls = vt::testing::ReadControlMap(MapPath(expected.windowClass));
            if (controls.empty())
                return false;
            const MappedControl& r = controls.front();
            root = ScreenRect{r.left, r.top, r.right, r.bottom};
            const ScreenRect& w = window->rect;
            placed = root.left == w.left && root.top == w.top && root.right == w.right &&
                     root.bottom == w.bottom;
            if (!placed)
                return false;
            // A person sees it: no other window lies over its middle.
            const int x = (w.left + w.right) / 2, y = (w.top + w.bottom) / 2;
            unsigned long top = 0;
            for (const ScreenWindow& other : seen) {
                if (x >= other.rect.left && x < other.rect.right && y >= other.rect.top &&
                    y < other.rect.bottom)
                    top = other.id;
            }
            above = top == window->id;
            if (!above)
                return false;
            const ScreenImage previous = screen;
            screen = vt::testing::CaptureScreen();
            const ScreenRect page{w.left + expected.page.left, w.top + expected.page.top,
                                  w.right - expected.page.right, w.bottom - expected.page.bottom};
            // Settled: the same picture (but for a caret) at two looks a moment apart, so what is
            // judged is what the window drew, not what the screen held where it was mapped.
            const bool settled = previous.Valid() && screen.Valid() &&
                                 !vt::testing::Differs(previous, screen, w, 0.002);
            if (!settled)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            return settled && vt::testing::ShowsPicture(screen, w) &&
                   BlackShare(screen, w) < 0.25 && vt::testing::ShowsPicture(screen, page);
        });
        if (!screen.Valid())
            screen = vt::testing::CaptureScreen();
        const std::string shot = Keep(expected.picture, screen);
        std::string held;
        for (const ScreenWindow& w : seen)
            held += "\n  \"" + w.title + "\" " + Describe(w.rect);
        EXPECT_TRUE(shown) << expected.picture << " did not show "
                           << (!window   ? "a window"
                               : !placed ? "where its control map has it (" + Describe(root) + ")"
                               : !above  ? "above the other windows"
                                         : "a picture")
                           << "; the screen's windows:" << (held.empty() ? " none" : held)
                           << "\nthe screen: " << shot;
        return shown ? *window : ScreenWindow{};
    }

    // Closes a window as a person does and waits until it has left the screen.
    void CloseWindow(const Expected& expected, const ScreenWindow& window) {
        if (window.id == 0)
            return;
        if (expected.closeControl != nullptr)
            ASSERT_NO_FATAL_FAILURE(Click(expected.windowClass, expected.closeControl));
        else
            AskWindowManagerToClose(window.id);
        EXPECT_TRUE(WaitFor([&] { return !Mapped(window.id); }))
            << expected.picture << " did not close with "
            << (expected.closeControl ? expected.closeControl : "the window manager's close");
    }

    static std::set<unsigned long> WindowsNow() {
        std::set<unsigned long> ids;
        for (const ScreenWindow& w : vt::testing::MappedWindows())
            ids.insert(w.id);
        return ids;
    }

    // Keeps a capture as NAME-WM.png in the build folder, and under openbox in the gallery.
    std::string Keep(const std::string& name, const ScreenImage& screen) const {
        const fs::path shots = fs::path(VT_E2E_SHOT_DIR) / "programs";
        fs::create_directories(shots);
        const std::string shot = (shots / (name + "-" + windowManager_ + ".png")).string();
        vt::testing::WritePng(screen, shot);
        const char* gallery = std::getenv("VT_GALLERY_DIR");
        if (gallery != nullptr && *gallery != '\0' && windowManager_ == "openbox")
            vt::testing::WritePng(screen, (fs::path(gallery) / (name + ".png")).string());
        return shot;
    }

    vt::testing::TempDir dir_;
    std::string root_;
    std::string windowManager_;
    std::unique_ptr<vt::testing::PrivateDisplay> display_;
    std::unique_ptr<vt::testing::WindowManager> manager_;
    std::vector<HANDLE> processes_;
};

// ---- the programs started on their own -----------------------------------------------------

struct Program {
    Expected window;
    const char* name;       // the program's file
    const char* folder;     // below the installation's bin/
    const char* arguments;  // its command line after the program ("{bin}": bin/bookling)
    bool ends;              // its close ends it (otherwise the window hides)
};

void PrintTo(const Program& program, std::ostream* out) {
    *out << program.window.picture;
}

// clang-format off
const Program kPrograms[] = {
    // The feedback page, as the hub client opens it for a pupil who has not signed in.
    {{"pagehost_feedback", "vt_webbowser", 800, 572, {2, 35, 2, 5}, "closebtn"},
     "pagehost", "bookling", "/param=274330|未登录用户||||#fankui_bookling#", true},
    // The demo pupil's app store.
    {{"shopfront_store", "APPSNAPORA&1001", 934, 661, {5, 38, 5, 5}, nullptr},
     "shopfront", "bookling", "appstore 1001", true},
    // The demo's advertisement, shown for ten minutes.
    {{"adwindow", "vt_adverFrame", 320, 220, {2, 30, 2, 2}, "closebtn"},
     "adwindow", "bookling",
     "-mode:1 -width:320 -height:220 -time:600 -isfree:0 -uri:file://{bin}/advert/index.html",
     true},
    // The day viewer as the desk starts it for the demo pupil, over the records of today.
    {{"viewer", "VT_BKLAPP_TrackFrame", 938, 628, {}, "trackclose"},
     "dayline", "bookling", "id=1001", true},
    // The engine's tray program (the copy that "End" starts) shows its small window; its close
    // hides it.
    {{"engine", "CFrameDlg", 360, 220, {}, "Frame_Exit"}, "enginelaunch", "engine", "End", false},
    // The side programs: the hub client's dictation and update programs, the engine launcher's
    // update program.
    {{"hub_dictation", "BooklingDictation", 440, 260, {}, "okbtn"}, "dictation", "bookling", "",
     true},
    {{"hub_update", "UpdateBookling", 335, 250, {}, nullptr}, "update", "bookling", "show", true},
    {{"engine_update", "KelvaraUpdate", 400, 250, {}, "closebtn"}, "Update", "engine", "", true},
};
// clang-format on

class ProgramOnScreen : public OnScreen,
                        public ::testing::WithParamInterface<std::tuple<std::string, Program>> {};

TEST_P(ProgramOnScreen, ShowsItsWindowAndClosesIt) {
    const auto& [windowManager, program] = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartDisplay(windowManager));
    ASSERT_NO_FATAL_FAILURE(Install());
    std::string arguments = program.arguments;
    if (const size_t at = arguments.find("{bin}"); at != std::string::npos)
        arguments.replace(at, 5, Bin("bookling"));
    const pid_t pid = Start(program.folder, program.name, arguments);
    ASSERT_NE(pid, 0);
    const ScreenWindow window =
        Judge(program.window, {}, [&](const ScreenWindow& w) { return w.pid == pid; });
    ASSERT_NE(window.id, 0u);
    ASSERT_NO_FATAL_FAILURE(CloseWindow(program.window, window));
    if (program.ends) {
        EXPECT_TRUE(WaitFor([&] { return Ended(pid); })) << program.name << " did not end";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Staged, ProgramOnScreen,
    ::testing::Combine(::testing::ValuesIn(vt::testing::TestedWindowManagers()),
                       ::testing::ValuesIn(kPrograms)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, Program>>& info) {
        return std::get<0>(info.param) + "_" + std::get<1>(info.param).window.picture;
    });

// ---- the windows the desk and the hub client open --------------------------------------------

class SessionOnScreen : public OnScreen, public ::testing::WithParamInterface<std::string> {
protected:
    // Clicks a control of `owner`'s window, then judges the window that opens; gives it (id 0
    // when none showed or the click failed).
    ScreenWindow Open(const char* ownerClass, const char* control, const Expected& expected,
                      const std::function<bool(const ScreenWindow&)>& matches) {
        const std::set<unsigned long> before = WindowsNow();
        Click(ownerClass, control);
        if (HasFatalFailure())
            return {};
        return Judge(expected, before, matches);
    }
    // Opens a window by `control` of `owner`'s, then the message box ("Bookling提示") its `button`
    // gives; closes both.
    void OpensWithItsMessageBox(const char* ownerClass, const char* control, const Expected& window,
                                const char* button, const Expected& box) {
        SCOPED_TRACE(window.picture);
        const ScreenWindow shown = Open(ownerClass, control, window, Any());
        ASSERT_NE(shown.id, 0u);
        ASSERT_NO_FATAL_FAILURE(Opens(window.windowClass, button, box, Titled("Bookling提示")));
        ASSERT_NO_FATAL_FAILURE(CloseWindow(window, shown));
    }
    // The same, and closes it.
    void Opens(const char* ownerClass, const char* control, const Expected& expected,
               const std::function<bool(const ScreenWindow&)>& matches) {
        SCOPED_TRACE(expected.picture);
        const ScreenWindow window = Open(ownerClass, control, expected, matches);
        ASSERT_NE(window.id, 0u);
        ASSERT_NO_FATAL_FAILURE(CloseWindow(expected, window));
    }
    static std::function<bool(const ScreenWindow&)> Titled(std::string title) {
        return [title](const ScreenWindow& w) { return w.title == title; };
    }
    static std::function<bool(const ScreenWindow&)> Any() {
        return [](const ScreenWindow&) { return true; };
    }
    // Starts the program of bin/bookling on the display of the test's window manager and judges
    // its main window; its process id in `pid`, the window's id 0 when it did not show.
    ScreenWindow StartShowing(const char* program, const Expected& main, pid_t* pid) {
        StartDisplay(GetParam());
        if (HasFatalFailure() || IsSkipped())
            return {};
        Install();
        if (HasFatalFailure())
            return {};
        *pid = Start("bookling", program, "");
        if (*pid == 0)
            return {};
        return Judge(main, {}, [&](const ScreenWindow& w) { return w.pid == *pid; });
    }
};

constexpr char kDesk[] = "UIguarddeskDeskTop";

TEST_P(SessionOnScreen, TheDesksWindows) {
    const Expected main{"desk", kDesk, kScreenWidth, kScreenHeight, {}, "quitbtn"};
    pid_t desk = 0;
    const ScreenWindow deskWindow = StartShowing("guarddesk", main, &desk);
    if (IsSkipped())
        return;
    ASSERT_NE(deskWindow.id, 0u);

    // The lock window, and the message box its empty password gives.
    ASSERT_NO_FATAL_FAILURE(OpensWithItsMessageBox(
        kDesk, "lockbtn", Expected{"desk_lock", "vt_LockFrame", 360, 240, {}, "close_x"},
        "unlockOKbtn", Expected{"desk_messagebox", "MessageBoxUI", 0, 0, {}, "Btn_Second"}));
    // The app host's pages: feedback, the pupil's home page, the store, an app type's page.
    const ScreenRect page{5, 38, 5, 5};
    ASSERT_NO_FATAL_FAILURE(
        Opens(kDesk, "feedbackbtn",
              Expected{"desk_feedback", "VT_BKLAPP_Pagehost_local_2", 934, 661, page, nullptr},
              Titled("意见反馈")));
    ASSERT_NO_FATAL_FAILURE(
        Opens(kDesk, "headbtn",
              Expected{"desk_home", "VT_BKLAPP_Pagehost_local_4", 934, 661, page, "closebtn"},
              Titled("我的主页")));
    ASSERT_NO_FATAL_FAILURE(
        Opens(kDesk, "PLUS",
              Expected{"desk_store", "VT_BKLAPP_Pagehost_local_3", 934, 661, page, "closebtn"},
              Titled("添加应用")));
    ASSERT_NO_FATAL_FAILURE(Click(kDesk, "sugappopt"));
    ASSERT_NO_FATAL_FAILURE(
        Opens(kDesk, "TYPOPT_11",
              Expected{"desk_type", "VT_BKLAPP_Pagehost_local_11", 934, 661, page, nullptr},
              Titled("学习")));
    ASSERT_NO_FATAL_FAILURE(Click(kDesk, "myappopt"));

    // The contest block's page, a window inside the desk's: where its control map has it, the
    // screen shows it; "回到桌面" hides it.
    const ScreenImage before = vt::testing::CaptureScreen();
    ASSERT_NO_FATAL_FAILURE(Click(kDesk, "JS_Entry"));
    ScreenImage screen;
    std::optional<MappedControl> contest;
    const bool shown = WaitFor([&] {
        const auto controls = vt::testing::ReadControlMap(MapPath("UIWebWnd"));
        if (controls.empty())
            return false;
        contest = controls.front();
        screen = vt::testing::CaptureScreen();
        const ScreenRect r{contest->left, contest->top, contest->right, contest->bottom};
        // The page, not the desk it lies on.
        return screen.Valid() && !r.Empty() && vt::testing::Differs(before, screen, r, 0.5) &&
               vt::testing::ShowsPicture(screen, r) && BlackShare(screen, r) < 0.25;
    });
    const std::string shot =
        Keep("desk_contest", screen.Valid() ? screen : vt::testing::CaptureScreen());
    EXPECT_TRUE(shown) << "the contest page did not show; the screen: " << shot;
    ASSERT_NO_FATAL_FAILURE(Click(kDesk, "optdesk"));

    // Quitting the unlocked desk ends it.
    ASSERT_NO_FATAL_FAILURE(CloseWindow(main, deskWindow));
    EXPECT_TRUE(WaitFor([&] { return Ended(desk); })) << "the desk did not end";
}

constexpr char kHub[] = "vt_dozedurodar";

TEST_P(SessionOnScreen, TheHubClientsWindows) {
    const Expected main{"hub", kHub, 900, 600, {}, "closebtn"};
    pid_t hub = 0;
    const ScreenWindow hubWindow = StartShowing("dozedurodar", main, &hub);
    if (IsSkipped())
        return;
    ASSERT_NE(hubWindow.id, 0u);

    // The sign-in window and the message box its empty fields give; a sign-in window opened
    // after the box (by 进入Bookling) is laid out as the first was.
    const Expected signIn{"hub_signin", "UILoginFrame", 400, 300, {}, "Login_BtnCancel"};
    ASSERT_NO_FATAL_FAILURE(
        OpensWithItsMessageBox(kHub, "Btn_Login", signIn, "Login_BtnLogin",
                               Expected{"hub_messagebox", "VtMessageBox", 0, 0, {}, "button1"}));
    ASSERT_NO_FATAL_FAILURE(Opens(kHub, "enterbtn", signIn, Any()));
    ASSERT_NO_FATAL_FAILURE(
        Opens(kHub, "skinbtn", Expected{"hub_colours", "ColorSkinWindow", 380, 280, {}, "closebtn"},
              Any()));
    ASSERT_NO_FATAL_FAILURE(
        Opens(kHub, "dictationopt",
              Expected{"hub_dictation_opened", "BooklingDictation", 440, 260, {}, nullptr},
              Titled("Bookling听写")));
    ASSERT_NO_FATAL_FAILURE(Opens(
        kHub, "updatebtn", Expected{"hub_update_opened", "UpdateBookling", 335, 250, {}, "okbtn"},
        Titled("Bookling更新")));
    ASSERT_NO_FATAL_FAILURE(Opens(
        kHub, "feedbackbtn",
        Expected{"hub_feedback", "vt_webbowser", 800, 572, {2, 35, 2, 5}, "closebtn"}, Any()));

    // Its close hides it; the program stays in the tray.
    ASSERT_NO_FATAL_FAILURE(CloseWindow(main, hubWindow));
    EXPECT_FALSE(Ended(hub));
}

INSTANTIATE_TEST_SUITE_P(Staged, SessionOnScreen,
                         ::testing::ValuesIn(vt::testing::TestedWindowManagers()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

// ---- the engine's port control on a fresh installation --------------------------------------

// The contest start page pagehost downloads and shows as its own local page: it creates the port
// control and tells the server what its CheckHttpServer answered.
constexpr char kPortPage[] =
    "<html><head><meta charset=\"utf-8\"><title>contest</title></head><body>"
    "<object id=\"port\" classid=\"clsid:665A6F9A-B808-4BD5-9A1F-BEE82999F1E9\" width=\"0\""
    " height=\"0\"></object><script>"
    "var answer; try { answer = 'port=' + port.CheckHttpServer('127.0.0.1'); }"
    " catch (e) { answer = 'none'; }"
    "new Image().src = location.search + '/answer?' + answer;"
    "</script></body></html>";

TEST_F(OnScreen, AFreshInstallationsPageCreatesThePortControl) {
    display_ = std::make_unique<vt::testing::PrivateDisplay>("1024x768x24");
    if (!display_->Started())
        GTEST_SKIP() << "no Xvfb";
    ASSERT_NO_FATAL_FAILURE(Install());
    vt::testing::LoopbackHttpServer server;
    std::string page = kPortPage;
    // The page reports to the server that served it.
    const std::string origin = server.Url("/").substr(0, server.Url("/").size() - 1);
    page.replace(page.find("location.search"), 15, "'" + origin + "'");
    server.SetDefault(
        vt::testing::HttpReply::Ok(page).Header("Content-Type", "text/html; charset=utf-8"));
    setenv("VT_PAGEHOST_CONTEST_BASE", origin.c_str(), 1);
    const pid_t pid = Start("bookling", "pagehost", "/param=274330|1001|token|小明|2");
    unsetenv("VT_PAGEHOST_CONTEST_BASE");
    ASSERT_NE(pid, 0);
    std::string answer;
    EXPECT_TRUE(WaitFor([&] {
        for (const auto& request : server.Requests()) {
            if (request.target.rfind("/answer?", 0) == 0)
                answer = request.target.substr(8);
        }
        return !answer.empty();
    })) << "the page did not answer";
    // No engine runs and none is set up to start: the control's default port.
    EXPECT_EQ(answer, "port=36081");
}

}  // namespace
