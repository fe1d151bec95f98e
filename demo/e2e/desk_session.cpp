/*
 * A gtest fixture, parameterised by a window manager's name, that runs guarddesk on a private Xvfb
 * screen and drives it as a user would. StartDisplay starts the suite's display and GDK once, and
 * TearDownTestSuite clears them. StartSession starts the window manager for each test, and Install
 * lays out the installation, the application data and the environment. StartGuarddesk then
 * launches the desk. The tests observe the desk through control-map files in maps_ (one per window
 * class) and through the X window stack, which MappedWindows lists from the bottom. They act
 * through xdotool, polling with WaitFor, and TearDown ends every process the fixture started.
 */
#include "demo/e2e/desk_session.h"

#include <gdk/gdk.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/user/window.h"
#include "testing/guarddesk_install/guarddesk_install.h"

namespace e2e {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The command name in /proc/<pid>/stat may itself hold ')', so the last one is taken; the state
// letter comes two characters later. A missing process (empty text) or a zombie ('Z') counts as
// not alive.
bool Alive(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Runs through the shell; true only when xdotool exits with 0.
bool Xdotool(const std::string& args) {
    return std::system(("xdotool " + args).c_str()) == 0;
}

namespace {

// Uses the shell's command -v, so a program counts only if the shell can find it.
bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

// Any missing tool, or a missing xdotool, stops the display from starting at all. The screen size
// matches the VT_SCREEN_SIZE that Install gives the desk, and GDK is opened only on a started
// display because MoveTo reads the pointer through it.
void DeskSession::StartDisplay(const std::vector<std::string>& tools) {
    for (const std::string& tool : tools) {
        if (!OnPath(tool))
            toolsMissing_ = true;
    }
    if (toolsMissing_ || !OnPath("xdotool")) {
        toolsMissing_ = true;
        return;
    }
    display_ = new vt::testing::PrivateDisplay("1366x768x24");
    toolsMissing_ = display_->Missing();
    if (display_->Started())
        gdkReady_ = gdk_init_check(nullptr, nullptr);
}

// Clears the suite-wide state so that a later suite starts from nothing.
void DeskSession::TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
    gdkReady_ = false;
    toolsMissing_ = false;
}

void DeskSession::StartSession(const std::string& shots) {
    // Missing tools skip the test rather than fail it. A display that is installed but not running
    // is a failure.
    if (toolsMissing_)
        GTEST_SKIP() << "no Xvfb, xdotool or another tool the test needs";
    ASSERT_TRUE(display_ && display_->Started() && gdkReady_)
        << "Xvfb is installed but did not come up";
    // The window manager named by the test parameter is started with the same bound that WaitFor
    // uses.
    windowManager_.emplace(GetParam(), kBoundSeconds);
    if (windowManager_->Missing())
        GTEST_SKIP() << GetParam() << " is not installed";
    ASSERT_TRUE(windowManager_->Started()) << GetParam() << " is installed but did not come up";
    // Each run of a step and window manager starts from an empty shot folder.
    shots_ = fs::path(VT_E2E_SHOT_DIR) / shots / GetParam();
    fs::remove_all(shots_);
    fs::create_directories(shots_);
}

void DeskSession::TearDown() {
    // The failure shot is taken first, while every window is still mapped.
    if (HasFailure())
        Shot("failed");
    // The apps the desk started (the app host's windows among them) and the desk itself.
    for (pid_t pid : appPids_) {
        // Only living processes are killed, so an app that has already exited is skipped.
        if (Alive(pid))
            kill(pid, SIGKILL);
    }
    if (process_ != nullptr) {
        TerminateProcess(process_, 1);
        // The desk's logs are read after it has ended, so they hold its last writes. The wait is
        // bounded by kBoundSeconds.
        WaitForSingleObject(process_, kBoundSeconds * 1000);
        CloseHandle(process_);
    }
    if (HasFailure()) {
        const std::string debug = ReadFile(dir_.Native("debug.txt"));
        // Only the last 6000 characters of the debug output are printed, to keep the failure
        // report short.
        std::cerr << "guarddesk's debug output (its end):\n"
                  << debug.substr(debug.size() > 6000 ? debug.size() - 6000 : 0)
                  << "\nthe component manager's calls:\n"
                  << ReadFile(dir_.Native("calls.txt"));
        for (const auto& [name, path] : logs_)
            std::cerr << "\n" << name << ":\n" << ReadFile(path);
    }
    windowManager_.reset();
}

void DeskSession::Install(const std::vector<CatalogueApp>& apps) {
    const fs::path stage = VT_E2E_STAGE_DIR;
    root_ = dir_.Native("install");
    // The installation as scripts/run stages it; the pupil's own files below.
    bin_ = vt::testing::CopyGuarddeskInstall(stage, root_);
    vt::testing::LayDemoInstallation(stage, root_);

    appData_ = dir_.Native("appdata");
    const std::string vantor = appData_ + "/vantor";
    fs::create_directories(vantor + "/app/icon");
    fs::create_directories(vantor + "/user/1001");
    // The catalogue lists every app under category 1; user 1001's own list names the same ids.
    std::ofstream catalogue(vantor + "/app/applist.xml");
    std::ofstream own(vantor + "/user/1001/applist.xml");
    catalogue << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<applist>\n"
              << "  <category id=\"1\" name=\"学习\">\n";
    own << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<applist>\n  <category id=\"1\">\n";
    for (const CatalogueApp& app : apps) {
        const fs::path icon = vantor + "/app/icon/" + app.icon;
        // An icon shared by several apps is copied once, since copy_file would otherwise fail on a
        // file that already exists.
        if (!fs::exists(icon))
            fs::copy_file(stage / "demo/appdata/vantor/app/icon" / app.icon, icon);
        catalogue << "    <app id=\"" << app.id << "\" name=\"" << app.name << "\" icon=\""
                  << app.icon << "\" type=\"1\" uri=\"\" version=\"1.0\" updatetime=\"\" exe=\""
                  << app.exe << "\" needlogin=\"0\" allowunintall=\"1\"/>\n";
        own << "    <app id=\"" << app.id << "\"/>\n";
    }
    catalogue << "  </category>\n</applist>\n";
    own << "  </category>\n</applist>\n";

    maps_ = dir_.Native("maps");
    fs::create_directories(maps_);
    fs::create_directories(dir_.Native("programdata"));
    env_.emplace_back("APPDATA", appData_.c_str());
    env_.emplace_back("LOCALAPPDATA", dir_.Native("localappdata").c_str());
    env_.emplace_back("ProgramData", dir_.Native("programdata").c_str());
    env_.emplace_back("XDG_CONFIG_HOME", dir_.Native("config").c_str());
    env_.emplace_back("VT_REAL_WINDOWS", "1");
    env_.emplace_back("VT_SCREEN_SIZE", "1366x768");
    // This is the folder that MapPath reads the desk's control maps from.
    env_.emplace_back("VT_CONTROL_MAP", maps_.c_str());
    env_.emplace_back("VT_DEBUG_OUTPUT", dir_.Native("debug.txt").c_str());
    // A file that TearDown prints when the test fails.
    env_.emplace_back("HUBROSTER_CALL_LOG", dir_.Native("calls.txt").c_str());
    // The leak checker's own tracer cannot stop the web view's threads at exit; the desk's
    // leaks are checked by its process tests, which load no web view.
    env_.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
}

void DeskSession::StartGuarddesk() {
    PROCESS_INFORMATION info{};
    // Install must run first, because it sets bin_.
    ASSERT_TRUE(vt::testing::StartGuarddesk(bin_, &info));
    process_ = info.hProcess;
    pid_ = static_cast<long>(info.dwProcessId);
}

bool DeskSession::GuarddeskRuns() const {
    return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

// The condition is checked before the liveness check, so a condition that is already met still
// counts after the desk ends. Unless shellMayEnd is set, a desk that has ended ends the wait with
// false at once. Otherwise the wait ends with false once kBoundSeconds have passed.
bool DeskSession::WaitFor(const std::function<bool()>& done, bool shellMayEnd) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kBoundSeconds);
    for (;;) {
        if (done())
            return true;
        if (!shellMayEnd && !GuarddeskRuns())
            return false;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The checks are cheap (a file read, a question to the X server): repeated at a short
        // interval rather than woken by the event.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string DeskSession::MapPath(const char* windowClass) const {
    return maps_ + "/" + windowClass + ".txt";
}

// The control map the desk last wrote for that window class.
std::vector<Control> DeskSession::Map(const char* windowClass) const {
    return vt::testing::ReadControlMap(MapPath(windowClass));
}

std::optional<Control> DeskSession::Find(const std::string& name, const char* windowClass) const {
    for (const auto& c : Map(windowClass)) {
        if (c.name == name)
            return c;
    }
    return std::nullopt;
}

bool DeskSession::Shown(const std::string& name, const char* windowClass) const {
    auto c = Find(name, windowClass);
    // Needs a laid-out size on both axes, unlike Await, which accepts zero width.
    return c && c->visible && c->right > c->left && c->bottom > c->top;
}

// On timeout, records a failure and returns a default Control, which Click(const Control&) then
// skips when it is not marked visible.
Control DeskSession::Await(const std::string& name, const char* windowClass) {
    std::optional<Control> found;
    // Visible and laid out (a bar of the viewer may be 0 wide).
    if (!WaitFor([&] {
            found = Find(name, windowClass);
            return found && found->visible && found->bottom > found->top;
        })) {
        ADD_FAILURE() << "the control \"" << name << "\" of the window " << windowClass
                      << " did not show";
        return Control{};
    }
    return *found;
}

void DeskSession::MoveTo(int x, int y) {
    // xdotool's --sync waits for the pointer to move: a move to where it is already would wait
    // out xdotool's own long bound.
    if (GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default())) {
        int atX = -1, atY = -1;
        gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &atX, &atY);
        if (atX == x && atY == y)
            return;
    }
    Xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
}

// The pointer is moved and synced first, so the click lands where it is meant to.
void DeskSession::Click(int x, int y) {
    MoveTo(x, y);
    Xdotool("click 1");
}

// An invisible control is not clicked, and nothing is reported.
void DeskSession::Click(const Control& c) {
    if (c.visible)
        Click(c.x(), c.y());
}

void DeskSession::Type(const std::string& text) {
    // The text is quoted for the shell, and each key press waits 40 ms.
    Xdotool("type --delay 40 '" + text + "'");
}

void DeskSession::Key(const std::string& keys) {
    Xdotool("key --delay 60 " + keys);
}

std::string DeskSession::Keep(const std::string& step, const Screen& screen) {
    char number[8];
    // The shot counter prefixes each file, such as "03-step.png", so the shots sort in the order
    // they were taken.
    std::snprintf(number, sizeof number, "%02d-", ++shotCount_);
    const std::string path = (shots_ / (number + step + ".png")).string();
    vt::testing::WritePng(screen, path);
    return path;
}

// Captures the screen until `shows` accepts it or the wait ends, then keeps the last capture
// either way. The check is an EXPECT, so the test goes on after a miss; the returned capture is
// the last one taken.
Screen DeskSession::ScreenShows(const std::string& step,
                                const std::function<bool(const Screen&)>& shows, bool shellMayEnd) {
    Screen screen;
    const bool shown = WaitFor(
        [&] {
            screen = vt::testing::CaptureScreen();
            return screen.Valid() && shows(screen);
        },
        shellMayEnd);
    const std::string path = Keep(step, screen);
    EXPECT_TRUE(shown) << "the X screen did not show the step \"" << step << "\"; its last "
                       << "capture is " << path << "; " << Stack();
    return screen;
}

// WindowWhere keeps the last match of a list ordered from the bottom, so this is the topmost
// window of the desk's process that covers the whole screen.
std::optional<ScreenWindow> DeskSession::Desk() const {
    return WindowWhere([&](const ScreenWindow& w) {
        return w.pid == pid_ && w.rect.left <= 0 && w.rect.top <= 0 &&
               w.rect.right >= kScreenWidth && w.rect.bottom >= kScreenHeight;
    });
}

std::optional<ScreenWindow> DeskSession::WindowWhere(
    const std::function<bool(const ScreenWindow&)>& matches) {
    std::optional<ScreenWindow> found;
    for (const ScreenWindow& w : vt::testing::MappedWindows()) {
        if (matches(w))
            found = w;
    }
    return found;
}

std::optional<ScreenWindow> DeskSession::WindowTitled(const std::string& title) {
    return WindowWhere([&](const ScreenWindow& w) { return w.title == title; });
}

// A list index stands for a window's stacking order. The title must come after the desk's last
// full-screen window, and both must be mapped.
bool DeskSession::AboveDesk(const std::string& title) const {
    const auto windows = vt::testing::MappedWindows();
    int desk = -1, window = -1;
    for (int i = 0; i < static_cast<int>(windows.size()); ++i) {
        const ScreenWindow& w = windows[i];
        if (w.pid == pid_ && w.rect.Width() >= kScreenWidth && w.rect.Height() >= kScreenHeight)
            desk = i;
        if (w.title == title)
            window = i;
    }
    return desk >= 0 && window > desk;
}

bool DeskSession::StacksAbove(const std::string& upper, const std::string& lower) {
    const auto windows = vt::testing::MappedWindows();
    int up = -1, low = -1;
    for (int i = 0; i < static_cast<int>(windows.size()); ++i) {
        if (windows[i].title == upper)
            up = i;
        if (windows[i].title == lower)
            low = i;
    }
    return up >= 0 && low >= 0 && up > low;
}

bool DeskSession::HasKeys(const std::string& title) {
    const unsigned long focused = vt::testing::FocusedWindow();
    const auto window = WindowTitled(title);
    // A focused id of 0 means no window has the keys.
    return focused != 0 && window && window->id == focused;
}

// A one-line description of the window stack for failure messages, such as: the windows from the
// bottom: "a" "b"; the keys: "b".
std::string DeskSession::Stack() {
    std::string text = "the windows from the bottom:";
    const unsigned long focused = vt::testing::FocusedWindow();
    std::string keys = "none";
    for (const ScreenWindow& w : vt::testing::MappedWindows()) {
        text += " \"" + w.title + "\"";
        if (w.id == focused)
            keys = "\"" + w.title + "\"";
    }
    return text + "; the keys: " + keys;
}

void DeskSession::ExpectAboveDesk(const std::string& title, bool keys, const std::string& step) {
    EXPECT_TRUE(WaitFor([&] { return AboveDesk(title) && (!keys || HasKeys(title)); }))
        << step << ": \"" << title << "\" is not above the desk" << (keys ? " with the keys" : "")
        << "; " << Stack();
}

std::optional<ScreenWindow> DeskSession::WindowAt(int x, int y) {
    return WindowWhere([&](const ScreenWindow& w) {
        return x >= w.rect.left && x < w.rect.right && y >= w.rect.top && y < w.rect.bottom;
    });
}

// The topmost window at the control's point must belong to something other than the desk's
// full-screen window, and ShowsPicture must hold for that window's rectangle.
bool DeskSession::InWindowAboveDesk(const Screen& screen, const Control& c) const {
    const auto top = WindowAt(c.x(), c.y());
    return top && !(top->pid == pid_ && top->rect.Width() >= kScreenWidth) &&
           vt::testing::ShowsPicture(screen, top->rect);
}

// Scans a 30-pixel grid from 40 pixels above the bottom edge up to the middle of the screen. On
// 1366x768 the rows are y = 728, 698 and so on, down to 398. The first point that no named control
// and no other window covers is returned.
std::optional<POINT> DeskSession::EmptyDeskPoint() const {
    const auto controls = Map();
    const auto windows = vt::testing::MappedWindows();
    // Along the bottom of the page, away from the side taskbar's handle at the right edge.
    for (int y = kScreenHeight - 40; y > kScreenHeight / 2; y -= 30) {
        for (int x = 40; x < kScreenWidth - 60; x += 30) {
            bool taken = false;
            // Any control but the page's own containers and spacers, which fill it.
            for (const Control& c : controls) {
                const bool container = c.cls.find("Layout") != std::string::npos ||
                                       c.cls == "AppViewUI" || c.cls == "PageUI" ||
                                       c.cls == "ControlUI" ||
                                       (c.cls == "ContainerUI" && c.name.empty());
                if (!container && c.visible && x >= c.left && x < c.right && y >= c.top &&
                    y < c.bottom)
                    taken = true;
            }
            for (const ScreenWindow& w : windows) {
                // Every window except the desk's own full-screen one takes its area, apps' windows
                // included.
                if (!(w.pid == pid_ && w.rect.Width() >= kScreenWidth) && x >= w.rect.left &&
                    x < w.rect.right && y >= w.rect.top && y < w.rect.bottom)
                    taken = true;
            }
            if (!taken)
                return POINT{x, y};
        }
    }
    return std::nullopt;
}

void DeskSession::ClickEmptyDesk() {
    // Fails the test, and not just the check, when the whole grid is covered.
    const auto point = EmptyDeskPoint();
    ASSERT_TRUE(point) << "the desk shows no empty space; " << Stack();
    Click(point->x, point->y);
    // The desk has the keys then (as a click gives them on Windows); its window stays below.
    EXPECT_TRUE(WaitFor([&] {
        const auto desk = Desk();
        return desk && vt::testing::FocusedWindow() == desk->id;
    })) << "a click on the desk did not give it the keys; "
        << Stack();
}

void DeskSession::ClickTile(const Control& c) {
    const auto top = WindowAt(c.x(), c.y());
    // A window covering the tile is moved so that its corner sits at the screen's centre. The
    // click waits until the desk is topmost at the tile's point.
    if (top && !(top->pid == pid_ && top->rect.Width() >= kScreenWidth)) {
        Xdotool("windowmove --sync " + std::to_string(top->id) + " " +
                std::to_string(kScreenWidth / 2) + " " + std::to_string(kScreenHeight / 2));
        EXPECT_TRUE(WaitFor([&] {
            const auto now = WindowAt(c.x(), c.y());
            return now && now->pid == pid_;
        })) << "the tile stayed covered; "
            << Stack();
    }
    Click(c);
}

// In the control map, each "TaskBarBtn_" control is preceded by a control whose tag holds the
// app's pid. Starting at index 1 ensures that predecessor exists, and the first match wins.
std::optional<Control> DeskSession::TaskbarButtonOf(pid_t pid) const {
    const auto map = Map();
    for (size_t i = 1; i < map.size(); ++i) {
        if (map[i].name.rfind("TaskBarBtn_", 0) == 0 && static_cast<pid_t>(map[i - 1].tag) == pid)
            return map[i];
    }
    return std::nullopt;
}

std::vector<pid_t> DeskSession::TaskbarPids() const {
    std::vector<pid_t> pids;
    const auto map = Map();
    for (size_t i = 1; i < map.size(); ++i) {
        if (map[i].name.rfind("TaskBarBtn_", 0) == 0)
            pids.push_back(static_cast<pid_t>(map[i - 1].tag));
    }
    return pids;
}

// If several new pids show up, the last one in map order is taken. It is recorded so that TearDown
// can kill it; the result is 0 when none shows up in time.
pid_t DeskSession::AwaitNewApp(const std::vector<pid_t>& before) {
    pid_t found = 0;
    WaitFor([&] {
        for (pid_t pid : TaskbarPids()) {
            if (std::find(before.begin(), before.end(), pid) == before.end())
                found = pid;
        }
        return found != 0;
    });
    if (found != 0)
        appPids_.push_back(found);
    return found;
}

// Resting the pointer 3 pixels from the right edge at mid height slides out the side taskbar. The
// wait lasts until the button lies fully on screen within the 200 pixels at the edge. The last
// button seen is returned even after a timeout, so a caller should check where it is.
std::optional<Control> DeskSession::SlideTaskbarOutTo(pid_t pid) {
    MoveTo(kScreenWidth - 3, kScreenHeight / 2);
    std::optional<Control> button;
    WaitFor([&] {
        button = TaskbarButtonOf(pid);
        return button && button->visible && button->right <= kScreenWidth &&
               button->left >= kScreenWidth - 200;
    });
    return button;
}

}  // namespace e2e
