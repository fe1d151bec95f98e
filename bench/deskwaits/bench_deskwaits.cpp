// What the pupil waits for at the desk: a tile's click to its app's window on the screen, and
// the unlock with the right password to a desk that takes clicks again.
//
// guarddesk runs from a fresh copy of the installation as staged, with the demo's files and the
// demo pupil logged in, on a private Xvfb with a window manager (openbox) and real windows; one
// desk serves every round. The pointer and the button are X's own (XTest), as a person's are;
// only what is timed is the click itself: the pointer is on the control before the clock starts.
// What counts is the X screen: the mapped windows and their pixels, read again whenever the X
// server reports a change (a window mapped or restacked, drawing anywhere on the screen), so
// the watching itself puts no steady load on the server the desk and the app draw through.
//
// Tile to window: the pupil's page has one tile, xcalc. A round clicks the tile and times until
// xcalc's window is mapped and shows a picture; it then ends xcalc (its X client killed) and
// waits until the desk has taken the app's button off its side taskbar. The baseline starts
// xcalc directly (posix_spawn) and times the same; both sides alternate within each round. The
// goal is the desk's start within 1.3x the direct start plus 50 ms.
//
// Unlock: a round locks the desk with a password (the lock button, the password, its OK), opens
// the unlock window with the desk's unlock button and types the password; the clock runs from
// the click on its OK until the lock window is off the screen and the desk's lock button shows
// where the unlock button was. The goal is 100 ms.
//
// VT_CONTROL_MAP (the programs' own map of their controls) only says where to click.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/rounds.h"
#include "testing/display/control_map.h"
#include "testing/display/private_display.h"
#include "testing/display/x_screen.h"
#include "testing/guarddesk_install/guarddesk_install.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;
constexpr int kBoundSeconds = 60;
constexpr char kMainClass[] = "UIguarddeskDeskTop";
constexpr char kLockClass[] = "vt_LockFrame";
constexpr char kAppId[] = "3001";
constexpr char kApp[] = "/usr/bin/xcalc";
constexpr char kAppClass[] = "XCalc";
constexpr char kPassword[] = "4321";

using Control = vt::testing::MappedControl;
using vt::testing::ScreenRect;

double MsSince(Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

bool WaitFor(const std::function<bool()>& done, int intervalMs = 20) {
    const auto deadline = Clock::now() + std::chrono::seconds(kBoundSeconds);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
    return true;
}

ScreenRect RectOf(const Control& c) {
    return ScreenRect{c.left, c.top, c.right, c.bottom};
}

// The desk, its display and the pointer; made once, on the first round that needs it.
class Desk {
public:
    Desk() {
        display_ = std::make_unique<vt::testing::PrivateDisplay>("1366x768x24");
        if (!display_->Started()) {
            error_ = "Xvfb did not start";
            return;
        }
        windowManager_ = std::make_unique<vt::testing::WindowManager>(kBoundSeconds);
        if (!windowManager_->Started()) {
            error_ = "openbox is missing or did not come up";
            return;
        }
        x_ = XOpenDisplay(nullptr);
        if (x_ == nullptr) {
            error_ = "cannot open the display";
            return;
        }
        // Windows coming, going and restacking and any drawing on the screen wake the waits
        // below.
        watch_ = std::make_unique<vt::testing::ScreenWatch>();
        if (!watch_->Valid()) {
            error_ = "the X server has no DAMAGE extension";
            return;
        }
        try {
            Install();
        } catch (const std::exception& e) {
            error_ = e.what();
            return;
        }
        if (!StartDesk())
            return;
    }
    ~Desk() {
        EndApp();
        if (process_ != nullptr) {
            kill(-pid_, SIGKILL);
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, kBoundSeconds * 1000);
            CloseHandle(process_);
        }
        watch_.reset();
        if (x_ != nullptr)
            XCloseDisplay(x_);
        windowManager_.reset();
        display_.reset();
        std::error_code ignored;
        if (!dir_.empty())
            fs::remove_all(dir_, ignored);
    }

    const std::string& Error() const { return error_; }

    // One start of xcalc from its tile; its time in ms, or a negative figure with Error() set.
    double TileToWindow() {
        const std::optional<Control> tile = Find(kMainClass, std::string("TOPOPT_") + kAppId);
        if (!tile || !tile->visible)
            return Fail("the app's tile is not on the pupil's page");
        // As a person comes to the tile: the pointer moves onto it, and the desk's gap between
        // two tile clicks (its double-click guard) has passed since the last one.
        MovePointer(tile->x() + 8, tile->y() + 8);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        MovePointer(tile->x(), tile->y());
        std::this_thread::sleep_until(lastTileClick_ + std::chrono::milliseconds(500));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto begin = Clock::now();
        lastTileClick_ = begin;
        ClickButton();
        if (!AwaitAppWindow())
            return Fail("no window of xcalc came up after a click on its tile");
        const double ms = MsSince(begin);
        EndApp();
        // The desk saw the app end when its button left the side taskbar; a later click on the
        // tile starts it anew.
        if (!WaitFor([&] { return !Find(kMainClass, "TaskBarBtn_0").has_value(); }))
            return Fail("the ended app's taskbar button stayed");
        if (!WaitFor([&] { return DeskOnTopAt(tile->x(), tile->y()); }))
            return Fail("the desk did not come back over the tile");
        return ms;
    }

    // One start of xcalc by posix_spawn, in this process's environment.
    double DirectStart() {
        const auto begin = Clock::now();
        char* argv[] = {const_cast<char*>(kApp), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, kApp, nullptr, nullptr, argv, environ) != 0)
            return Fail("could not start xcalc");
        if (!AwaitAppWindow()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return Fail("xcalc started directly showed no window");
        }
        const double ms = MsSince(begin);
        EndApp();
        waitpid(pid, nullptr, 0);
        return ms;
    }

    // One unlock: locks the desk, opens the unlock window and types the password, then times
    // the click on its OK to the desk's frame without it.
    double Unlock() {
        // Lock with a password for the lock window's default time.
        const std::optional<Control> lockButton = Await(kMainClass, "lockbtn");
        if (!lockButton)
            return Fail("the desk shows no lock button");
        const vt::testing::ScreenImage unlockedDesk = vt::testing::CaptureScreen();
        RemoveMap(kLockClass);
        if (!ClickControl(kMainClass, "lockbtn"))
            return Fail("the desk shows no lock button");
        if (!TypeInto(kLockClass, "password", kPassword))
            return Fail("the lock window did not take the password on its lock page");
        if (!ClickControl(kLockClass, "unlockOKbtn"))
            return Fail("the lock page has no OK button");
        if (!WaitFor([&] { return Shown(kMainClass, "unlockbtn") && !Shown(kMainClass, "lockbtn"); }))
            return Fail("the desk did not show itself locked");
        if (!WaitFor([&] { return !LockWindowMapped(); }))
            return Fail("the lock window stayed after locking");
        const std::optional<Control> unlockButton = Find(kMainClass, "unlockbtn");
        // The locked desk's picture: its unlock button where the lock button was.
        vt::testing::ScreenImage locked;
        if (!unlockButton || !WaitFor([&] {
                locked = vt::testing::CaptureScreen();
                return locked.Valid() &&
                       vt::testing::Differs(unlockedDesk, locked, RectOf(*unlockButton), 0.02);
            }))
            return Fail("the locked desk did not show its unlock button");

        // Unlock: the window with the password typed, the pointer on its OK.
        const std::set<unsigned long> before = MappedIds();
        RemoveMap(kLockClass);
        if (!ClickControl(kMainClass, "unlockbtn"))
            return Fail("the locked desk shows no unlock button");
        if (!TypeInto(kLockClass, "lockpassword", kPassword))
            return Fail("the unlock window did not take the password");
        const std::optional<Control> ok = Await(kLockClass, "lockOKbtn");
        if (!ok)
            return Fail("the unlock window has no OK button");
        std::set<unsigned long> lockWindows;
        for (unsigned long id : MappedIds())
            if (!before.count(id))
                lockWindows.insert(id);
        if (lockWindows.empty())
            return Fail("the unlock window is not on the screen");
        MovePointer(ok->x(), ok->y());
        const auto begin = Clock::now();
        ClickButton();
        const bool unlocked = WaitOnScreen(
            [&] {
                for (unsigned long id : MappedIds())
                    if (lockWindows.count(id))
                        return false;
                const vt::testing::ScreenImage now = watch_->CaptureRect(RectOf(*unlockButton));
                if (!now.Valid())
                    return false;
                vt::testing::ScreenImage part = now;
                return vt::testing::DifferingShare(locked, part, unlockButton->left,
                                                   unlockButton->top) > 0.05;
            });
        const double ms = MsSince(begin);
        if (!unlocked) {
            std::string left;
            for (const auto& w : vt::testing::MappedWindows())
                if (lockWindows.count(w.id))
                    left += " \"" + w.title + "\" (" + w.wmClass + ")";
            const auto now = vt::testing::CaptureScreenRect(RectOf(*unlockButton));
            return Fail("the right password did not bring the desk back (still mapped:" + left +
                        "; the button's place differs in " +
                        std::to_string(vt::testing::DifferingShare(locked, now, unlockButton->left,
                                                                   unlockButton->top)) +
                        ")");
        }
        if (!WaitFor([&] { return Shown(kMainClass, "lockbtn") && !Shown(kMainClass, "unlockbtn"); }))
            return Fail("the desk did not show itself unlocked");
        MovePointer(kScreenWidth / 2, kScreenHeight / 2);
        return ms;
    }

private:
    // Records the first failure; VT_BENCH_SHOTS=/folder keeps the screen as it was then.
    double Fail(const std::string& why) {
        if (error_.empty()) {
            error_ = why;
            if (const char* shots = std::getenv("VT_BENCH_SHOTS"))
                vt::testing::WritePng(vt::testing::CaptureScreen(),
                                      std::string(shots) + "/deskwaits-failed.png");
        }
        return -1;
    }

    // The copy of the installation and the pupil's files: one app, xcalc, on the pupil's page.
    void Install() {
        char pattern[] = "/tmp/bench-deskwaits-XXXXXX";
        dir_ = mkdtemp(pattern);
        const fs::path stage = VT_DESKWAITS_STAGE_DIR;
        const std::string root = (dir_ / "install").string();
        bin_ = vt::testing::CopyGuarddeskInstall(stage, root);
        vt::testing::LayDemoInstallation(stage, root);
        const fs::path appData = dir_ / "appdata";
        fs::copy(stage / "demo/appdata", appData, fs::copy_options::recursive);
        const fs::path vantor = appData / "vantor";
        fs::create_directories(vantor / "app/icon");
        fs::create_directories(vantor / "user/1001");
        std::ofstream(vantor / "app/applist.xml", std::ios::trunc)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<applist>\n"
            << "  <category id=\"1\" name=\"学习\">\n"
            << "    <app id=\"" << kAppId << "\" name=\"计算器\" icon=\"calculator.png\" "
            << "type=\"1\" uri=\"\" version=\"1.0\" updatetime=\"\" exe=\"" << kApp
            << "\" needlogin=\"0\" allowunintall=\"1\"/>\n"
            << "  </category>\n</applist>\n";
        std::ofstream(vantor / "user/1001/applist.xml", std::ios::trunc)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<applist>\n  <category id=\"1\">\n"
            << "    <app id=\"" << kAppId << "\"/>\n  </category>\n</applist>\n";
        maps_ = (dir_ / "maps").string();
        fs::create_directories(maps_);
        for (const char* folder : {"localappdata", "programdata", "config", "registry"})
            fs::create_directories(dir_ / folder);
        fs::create_directories(dir_ / "runtime");
        chmod((dir_ / "runtime").c_str(), 0700);
        setenv("APPDATA", appData.c_str(), 1);
        setenv("LOCALAPPDATA", (dir_ / "localappdata").c_str(), 1);
        setenv("ProgramData", (dir_ / "programdata").c_str(), 1);
        setenv("USERPROFILE", dir_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
        setenv("VT_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
        setenv("VT_REAL_WINDOWS", "1", 1);
        setenv("VT_SCREEN_SIZE", "1366x768", 1);
        setenv("VT_CONTROL_MAP", maps_.c_str(), 1);
        if (const char* shots = std::getenv("VT_BENCH_SHOTS")) {
            setenv("VT_DEBUG_OUTPUT", (std::string(shots) + "/deskwaits-debug.txt").c_str(), 1);
            setenv("HUBROSTER_CALL_LOG", (std::string(shots) + "/deskwaits-calls.txt").c_str(), 1);
        } else {
            unsetenv("VT_DEBUG_OUTPUT");
        }
        unsetenv("VT_SCREENSHOT");
    }

    bool StartDesk() {
        PROCESS_INFORMATION info{};
        if (!vt::testing::StartGuarddesk(bin_, &info)) {
            Fail("could not start guarddesk");
            return false;
        }
        process_ = info.hProcess;
        pid_ = static_cast<pid_t>(info.dwProcessId);
        std::optional<Control> tile;
        if (!WaitFor([&] {
                tile = Find(kMainClass, std::string("TOPOPT_") + kAppId);
                return tile && tile->visible && DeskOnTopAt(tile->x(), tile->y());
            })) {
            Fail("guarddesk did not show the pupil's page with the app's tile");
            return false;
        }
        if (!WaitFor([&] {
                const auto screen = vt::testing::CaptureScreen();
                return screen.Valid() && vt::testing::ShowsPicture(screen, RectOf(*tile));
            })) {
            Fail("the tile did not show on the screen");
            return false;
        }
        // The desk ignores tile clicks in its first 300 ms; the pupil's first click comes after.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return true;
    }

    std::optional<Control> Find(const char* windowClass, const std::string& name) const {
        for (const auto& c : vt::testing::ReadControlMap(maps_ + "/" + windowClass + ".txt"))
            if (c.name == name)
                return c;
        return std::nullopt;
    }
    bool Shown(const char* windowClass, const std::string& name) const {
        const auto c = Find(windowClass, name);
        return c && c->visible && c->right > c->left && c->bottom > c->top;
    }
    std::optional<Control> Await(const char* windowClass, const std::string& name) const {
        std::optional<Control> found;
        if (!WaitFor([&] { return Shown(windowClass, name) && (found = Find(windowClass, name)); }))
            return std::nullopt;
        return found;
    }
    void RemoveMap(const char* windowClass) const {
        std::error_code ignored;
        fs::remove(maps_ + "/" + windowClass + ".txt", ignored);
    }
    bool ClickControl(const char* windowClass, const std::string& name) {
        const auto c = Await(windowClass, name);
        if (!c)
            return false;
        MovePointer(c->x(), c->y());
        ClickButton();
        return true;
    }

    // Clicks the field of a window above the desk once that window is on the screen, types
    // `text` and waits until the field shows it.
    bool TypeInto(const char* windowClass, const std::string& name, const std::string& text) {
        const auto field = Await(windowClass, name);
        if (!field)
            return false;
        vt::testing::ScreenImage before;
        if (!WaitFor([&] {
                before = vt::testing::CaptureScreen();
                return WindowAboveDeskAt(field->x(), field->y()) &&
                       vt::testing::ShowsPicture(before, RectOf(*field), 1);
            }))
            return false;
        MovePointer(field->x(), field->y());
        ClickButton();
        Type(text);
        return WaitFor([&] {
            return vt::testing::Differs(before, vt::testing::CaptureScreen(), RectOf(*field));
        });
    }

    void MovePointer(int x, int y) {
        XTestFakeMotionEvent(x_, -1, x, y, CurrentTime);
        XSync(x_, False);
    }
    void ClickButton() {
        XTestFakeButtonEvent(x_, 1, True, CurrentTime);
        XTestFakeButtonEvent(x_, 1, False, CurrentTime);
        XFlush(x_);
    }
    static void Type(const std::string& text) {
        std::system(("xdotool type --delay 30 '" + text + "'").c_str());
    }

    bool DeskOnTopAt(int x, int y) const {
        std::optional<vt::testing::ScreenWindow> top;
        for (const auto& w : vt::testing::MappedWindows())
            if (x >= w.rect.left && x < w.rect.right && y >= w.rect.top && y < w.rect.bottom)
                top = w;
        return top && top->pid == pid_;
    }
    bool WindowAboveDeskAt(int x, int y) const {
        std::optional<vt::testing::ScreenWindow> top;
        for (const auto& w : vt::testing::MappedWindows())
            if (x >= w.rect.left && x < w.rect.right && y >= w.rect.top && y < w.rect.bottom)
                top = w;
        return top && top->pid == pid_ && top->rect.Width() < kScreenWidth;
    }
    std::set<unsigned long> MappedIds() const {
        std::set<unsigned long> ids;
        for (const auto& w : watch_->MappedWindows())
            ids.insert(w.id);
        return ids;
    }
    bool LockWindowMapped() const {
        for (const auto& w : vt::testing::MappedWindows())
            if (w.pid == pid_ && w.rect.Width() < kScreenWidth && w.rect.Height() > 200)
                return true;
        return false;
    }

    // Checks `done` now and again after each change the X server reports on the screen, until
    // it holds or the bound passes. A quiet spell of 100 ms checks anyway, in case a change
    // came without an event. The checks read the screen over the watch's own connection.
    bool WaitOnScreen(const std::function<bool()>& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(kBoundSeconds);
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            watch_->Wait(std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
        }
        return true;
    }

    // Waits for xcalc's window mapped and showing a picture.
    bool AwaitAppWindow() {
        return WaitOnScreen(
            [&] {
                for (const auto& w : watch_->MappedWindows()) {
                    if (w.wmClass != kAppClass || w.rect.Empty())
                        continue;
                    const auto inside = watch_->CaptureRect(w.rect);
                    if (inside.Valid() &&
                        vt::testing::ShowsPicture(inside, {0, 0, inside.width, inside.height}, 1)) {
                        appWindow_ = w.id;
                        return true;
                    }
                }
                return false;
            });
    }
    // Ends xcalc by killing its X client, and waits until its window is gone.
    void EndApp() {
        if (appWindow_ == 0 || x_ == nullptr)
            return;
        XKillClient(x_, appWindow_);
        XSync(x_, False);
        appWindow_ = 0;
        WaitFor([] {
            for (const auto& w : vt::testing::MappedWindows())
                if (w.wmClass == kAppClass)
                    return false;
            return true;
        });
    }

    std::unique_ptr<vt::testing::PrivateDisplay> display_;
    std::unique_ptr<vt::testing::WindowManager> windowManager_;
    Display* x_ = nullptr;
    std::unique_ptr<vt::testing::ScreenWatch> watch_;
    fs::path dir_;
    std::string bin_, maps_;
    HANDLE process_ = nullptr;
    pid_t pid_ = 0;
    unsigned long appWindow_ = 0;
    Clock::time_point lastTileClick_{};
    std::string error_;
};

Desk& TheDesk() {
    static Desk desk;
    return desk;
}

// Both sides in one round, in turns first: a burst of load lands on both.
void BM_TileToWindow(benchmark::State& state) {
    static int round = 0;
    double tile = 0, direct = 0;
    for (auto _ : state) {
        Desk& desk = TheDesk();
        if (!desk.Error().empty())
            return state.SkipWithError(desk.Error().c_str());
        if (round++ % 2 == 0) {
            tile = desk.TileToWindow();
            direct = desk.DirectStart();
        } else {
            direct = desk.DirectStart();
            tile = desk.TileToWindow();
        }
        if (!desk.Error().empty())
            return state.SkipWithError(desk.Error().c_str());
        state.SetIterationTime(tile / 1000);
    }
    state.counters["tile_ms"] = tile;
    state.counters["direct_ms"] = direct;
    state.counters["bound_ms"] = 1.3 * direct + 50;
}
BENCHMARK(BM_TileToWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Unlock(benchmark::State& state) {
    double ms = 0;
    for (auto _ : state) {
        Desk& desk = TheDesk();
        if (!desk.Error().empty())
            return state.SkipWithError(desk.Error().c_str());
        ms = desk.Unlock();
        if (!desk.Error().empty())
            return state.SkipWithError(desk.Error().c_str());
        state.SetIterationTime(ms / 1000);
    }
    state.counters["unlock_ms"] = ms;
}
BENCHMARK(BM_Unlock)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (vt::bench::Init("deskwaits", &argc, argv)) {
        vt::bench::Comparison c;
        c.ours = "^BM_TileToWindow/";
        c.ratio = vt::bench::Ratio::Cost;
        c.unit = "ms";
        c.metric = "tile_ms";
        c.baseline_metric = "bound_ms";
        c.what = "tile click to xcalc's window / (1.3 x xcalc started directly + 50 ms)";
        c.goal = 1;
        vt::bench::Compare(c);
        c.what = "tile click to xcalc's window / xcalc started directly";
        c.baseline_metric = "direct_ms";
        c.goal = NAN;
        vt::bench::Compare(c);

        vt::bench::Comparison unlock;
        unlock.what = "unlock: OK with the right password to the desk without the lock window "
                      "/ 100 ms";
        unlock.ours = "^BM_Unlock/";
        unlock.ratio = vt::bench::Ratio::Cost;
        unlock.metric = "unlock_ms";
        unlock.unit = "ms";
        unlock.reference = 100;
        unlock.goal = 1;
        unlock.absolute_goal = 100;
        vt::bench::Compare(unlock);
    }
    return vt::bench::Finish();
}
