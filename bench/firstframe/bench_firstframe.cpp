// How soon each staged program with a window shows its first frame, and how much memory it
// takes, against a bare GTK window with one label.
//
// Every start is a person's start: the program from a fresh copy of the installation as staged
// (its folder the working folder, its command line the one the suite starts it with), on a
// private Xvfb with a window manager (openbox) and a session bus, real windows. The clock runs
// from just before the process is made until its main window is mapped on the X screen at its
// size and the screen inside it shows a picture (not black, not one colour; for a web window,
// below its caption bar: its page drawn), looked at over one X connection each time the server
// reports a change (a window mapped, moved or resized, or anything drawn: the Damage
// extension), so the measuring costs the server nothing while nothing happens. The program then
// runs for 1.5 s and until it is idle (its CPU time grows by less than 10 ms in 300 ms, at most
// 4 s), and its peak resident memory (VmHWM) is read before it is ended.
//
// Programs: guarddesk with the demo installation (the demo pupil logged in) and with 1,000 apps
// in the catalogue, the pupil's own list and the recommended list; the hub client; pagehost
// with its local feedback page; the app host (Pagehost.exe) with the installation's store,
// feedback and user home pages; the day viewer over a day of 10,000 intervals (20 apps, 500
// runs each) and over an empty day. The baseline is bench_firstframe_bare (bare_window.c),
// started the same way; the web windows also have the engine's view alone with pagehost's page
// (bench_firstframe_webview, bare_webview.c), the floor under their first frame.
// VT_BENCH_SHOTS=/folder keeps the screen of each first frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/rounds.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "testing/display/private_display.h"
#include "testing/display/x_screen.h"
#include "testing/guarddesk_install/guarddesk_install.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;
constexpr int kBoundSeconds = 60;
// How often a start that shows nothing is checked for having ended.
constexpr auto kEndCheck = std::chrono::milliseconds(100);

// ---- the programs ----------------------------------------------------------------------------

struct Case {
    const char* key;        // the benchmark case's name: BM_FirstFrame/<key>
    const char* title;      // for the tables
    const char* name;       // the program's file (empty: the bare GTK window)
    const char* folder;     // its folder below the installation's bin/
    const char* arguments;  // its command line after the program
    int width, height;      // the size of its main window; 0: the screen's
    const char* appData;    // the demo's application data it runs with (below stage/demo)
    bool demoInstallation;  // the demo's files laid over the installation
    // Writes what the case adds to the copy (`root`: the installation, `appData`: the user's).
    void (*prepare)(const fs::path& root, const fs::path& appData);
    // Where the content starts below the window's top: a web window counts as shown once its
    // page is drawn below its caption bar, not when the bar alone is.
    int contentTop = 0;
    // A baseline program of the benchmark's own to start instead of a staged one, beside a copy
    // of the installation ("@ROOT@" in its arguments: the copy's root); null: the staged
    // program `name`, or the bare GTK window when that is empty.
    const char* program = nullptr;
};

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The demo installation with 1,000 apps in each list guarddesk shows: the catalogue, the demo
// pupil's own list and the recommended list, with the demo's pictures.
void ThousandApps(const fs::path& root, const fs::path& appData) {
    static const char* const kIcons[] = {"terminal.png", "calculator.png", "editor.png",
                                         "message.png",  "python.png",     "browser.png"};
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<applist>\r\n";
    std::string catalogue = head, own = head + "<category id=\"1\">\r\n", common = head;
    for (int category = 0; category < 10; ++category) {
        const std::string c = std::to_string(category + 1);
        catalogue += "<category id=\"" + c + "\" name=\"\xE5\x88\x86\xE7\xB1\xBB " + c + "\">\r\n";
        common += "<category id=\"" + c + "\" name=\"\xE6\x8E\xA8\xE8\x8D\x90 " + c + "\">\r\n";
        for (int i = 0; i < 100; ++i) {
            const std::string id = std::to_string(10000 + category * 100 + i);
            const std::string icon = kIcons[(category * 100 + i) % std::size(kIcons)];
            catalogue += "<app id=\"" + id + "\" name=\"\xE5\xBA\x94\xE7\x94\xA8 " + id +
                         "\" icon=\"" + icon +
                         "\" type=\"1\" uri=\"\" version=\"1.0\" updatetime=\"2026-12-01\" "
                         "exe=\"/usr/bin/xterm\" height=\"0\" width=\"0\" maxbutton=\"1\" "
                         "minbutton=\"1\" sizeable=\"1\" needlogin=\"0\" allowunintall=\"1\"/>\r\n";
            own += "<app id=\"" + id + "\"/>\r\n";
            common += "<app id=\"" + id + "\" name=\"\xE5\xBA\x94\xE7\x94\xA8 " + id +
                      "\" icon=\"" + icon + "\" needlogin=\"0\"/>\r\n";
        }
        catalogue += "</category>\r\n";
        common += "</category>\r\n";
    }
    Write(appData / "vantor/app/applist.xml", catalogue + "</applist>\r\n");
    Write(appData / "vantor/user/1001/applist.xml", own + "</category>\r\n</applist>\r\n");
    Write(root / "bin/app/applist.xml", common + "</applist>\r\n");
}

std::string Two(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::to_string(local.tm_year + 1900) + Two(local.tm_mon + 1) + Two(local.tm_mday);
}

// The viewer's catalogue of 20 apps and today's day file for nobody logged in ("id=0"):
// `runsPerApp` runs of each app, two a minute from 05:00 with a gap every 100 runs.
void ViewerDay(const fs::path& appData, int runsPerApp) {
    static const char* const kIcons[] = {"math.png", "words.png", "chess.png"};
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<applist>\r\n";
    std::string catalogue = head + "<category id=\"1\" name=\"apps\">\r\n";
    std::string day = head;
    const std::string today = Today();
    auto clock = [](int minute, int second) {
        return Two(minute / 60 % 24) + ":" + Two(minute % 60) + ":" + Two(second);
    };
    for (int app = 0; app < 20; ++app) {
        const std::string id = std::to_string(1000 + app);
        catalogue += "<app id=\"" + id + "\" name=\"App " + id + "\" icon=\"" +
                     kIcons[app % std::size(kIcons)] + "\" type=\"remote\"/>\r\n";
        if (runsPerApp == 0)
            continue;
        day += "<app id=\"" + id + "\">\r\n";
        for (int run = 0; run < runsPerApp; ++run) {
            const int minute = 300 + run / 2 + (run / 100) * 150 + app % 7;
            day += "<apptrac id=\"" + id + "_" + today + std::to_string(100000 + run) +
                   "\" begintime=\"" + clock(minute, 10) + "\" endtime=\"" + clock(minute + 1, 20) +
                   "\"/>\r\n";
        }
        day += "</app>\r\n";
    }
    Write(appData / "vantor/app/applist.xml", catalogue + "</category>\r\n</applist>\r\n");
    const fs::path days = appData / "vantor/appTrajectory/default";
    fs::remove_all(days);
    Write(days / ("AppTrajectory" + today + ".xml"), day + "</applist>\r\n");
}

void LongDay(const fs::path&, const fs::path& appData) {
    ViewerDay(appData, 500);
}

void EmptyDay(const fs::path&, const fs::path& appData) {
    ViewerDay(appData, 0);
}

// The web windows' caption bar, drawn before their page.
constexpr int kCaption = 40;

// clang-format off
const Case kCases[] = {
    {"bare", "bare GTK window", "", "", "", 400, 300, nullptr, false, nullptr},
    {"webview", "the engine's view alone, feedback page", "", "bookling",
     "file://@ROOT@/bin/bookling/fankui/index.html 800 572", 800, 572, nullptr, false, nullptr,
     kCaption, VT_FIRSTFRAME_WEBVIEW},
    {"guarddesk_demo", "guarddesk, demo", "guarddesk", "bookling", "", 0, 0, "appdata", true,
     nullptr},
    {"guarddesk_1000", "guarddesk, 1,000 apps", "guarddesk", "bookling", "", 0, 0, "appdata",
     true, ThousandApps},
    {"dozedurodar", "hub (dozedurodar)", "dozedurodar", "bookling", "", 900, 600, nullptr, false,
     nullptr},
    {"pagehost", "pagehost, local page", "pagehost", "bookling",
     "/param=1|\xE6\x9C\xAA\xE7\x99\xBB\xE5\xBD\x95\xE7\x94\xA8\xE6\x88\xB7||||#fankui_bookling#",
     800, 572, nullptr, false, nullptr, kCaption},
    {"apphost_store", "app host (Pagehost.exe), the store", "Pagehost", "bookling",
     "-type:local -id:3 -userid:1001", 934, 661, "appdata", true, nullptr, kCaption},
    {"apphost_feedback", "app host (Pagehost.exe), feedback", "Pagehost", "bookling",
     "-type:local -id:2 -userid:1001", 934, 661, "appdata", true, nullptr, kCaption},
    {"apphost_home", "app host (Pagehost.exe), user home", "Pagehost", "bookling",
     "-type:local -id:4 -userid:1001", 934, 661, "appdata", true, nullptr, kCaption},
    {"dayline_10000", "viewer (dayline), 10,000 intervals", "dayline", "bookling", "id=0", 938,
     628, "dayline/appdata", false, LongDay},
    {"dayline_empty", "viewer (dayline), empty day", "dayline", "bookling", "id=0", 938, 628,
     "dayline/appdata", false, EmptyDay},
};
// clang-format on

// ---- one start -------------------------------------------------------------------------------

struct Start {
    double firstFrameMs = 0;
    double firstFrameCpuMs = 0;  // the program's CPU time (user and system) until then
    double peakRssMb = 0;        // the program's own process
    double groupRssMb = 0;       // with the processes it started in its group (the web view's)
    std::string error;
};

// Every start measured, per case, for the closing table.
std::map<std::string, std::vector<Start>> g_starts;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// VmHWM of a process in kB; 0 when it cannot be read.
long PeakKb(pid_t pid) {
    std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

// Fields of /proc/PID/stat after the command: [0] state, [2] process group, [11] utime,
// [12] stime.
std::vector<std::string> StatFields(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos)
        return fields;
    std::istringstream in(stat.substr(close + 2));
    for (std::string f; in >> f;)
        fields.push_back(f);
    return fields;
}

long CpuTicks(pid_t pid) {
    const auto f = StatFields(pid);
    return f.size() > 12 ? std::atol(f[11].c_str()) + std::atol(f[12].c_str()) : 0;
}

// The sum of VmHWM over the processes of group `group`.
long GroupPeakKb(pid_t group) {
    long sum = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::atoi(name.c_str());
        const auto f = StatFields(pid);
        if (f.size() > 2 && std::atoi(f[2].c_str()) == group)
            sum += PeakKb(pid);
    }
    return sum;
}

// A session bus for the programs, as a person's desktop session has one: without it, each
// GLib program that asks for the bus (GTK's document portal, the web engine's accessibility
// bus) tries to start one, a program run and waited for each time.
class SessionBus {
public:
    SessionBus() {
        int out[2];
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDERR_FILENO);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                   nullptr);
            _exit(127);
        }
        close(out[1]);
        if (pid_ < 0) {
            close(out[0]);
            return;
        }
        // The address is one line; the daemon writes it once it listens.
        char buffer[512];
        std::string line;
        for (ssize_t n;
             line.find('\n') == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0;)
            line.append(buffer, static_cast<size_t>(n));
        close(out[0]);
        address_ = line.substr(0, line.find('\n'));
    }
    ~SessionBus() {
        if (pid_ <= 0)
            return;
        kill(-pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        kill(-pid_, SIGKILL);  // what it started (the accessibility bus) goes with it
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Empty when it did not start.
    const std::string& Address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

class Runner {
public:
    Runner() {
        display_ = std::make_unique<vt::testing::PrivateDisplay>("1366x768x24");
        if (!display_->Started()) {
            error_ = "Xvfb did not start";
            return;
        }
        windowManager_ = std::make_unique<vt::testing::WindowManager>(kBoundSeconds);
        if (!windowManager_->Started())
            error_ = "openbox is missing or did not come up";
        bus_ = std::make_unique<SessionBus>();
        if (error_.empty() && bus_->Address().empty())
            error_ = "dbus-daemon is missing or did not start a session bus";
        watch_ = std::make_unique<vt::testing::ScreenWatch>();
        if (error_.empty() && !watch_->Valid())
            error_ = "the X server has no Damage extension";
    }

    Start Run(const Case& c) {
        Start start;
        if (!error_.empty()) {
            start.error = error_;
            return start;
        }
        char pattern[] = "/tmp/bench-firstframe-XXXXXX";
        const fs::path dir = mkdtemp(pattern);
        try {
            start = RunIn(c, dir);
        } catch (const std::exception& e) {
            start.error = e.what();
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        return start;
    }

private:
    static bool WaitFor(const std::function<bool()>& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(kBoundSeconds);
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Whether `pid`'s main window is mapped at its size and shows a picture (below a web
    // window's caption bar: its page).
    bool ShowsItsFrame(const Case& c, pid_t pid, int width, int height) {
        for (const auto& w : watch_->MappedWindows()) {
            if (w.pid != pid || w.rect.Width() != width || w.rect.Height() != height)
                continue;
            vt::testing::ScreenRect content = w.rect;
            content.top += c.contentTop;
            const vt::testing::ScreenImage inside = watch_->CaptureRect(content);
            if (inside.Valid() &&
                vt::testing::ShowsPicture(inside, {0, 0, inside.width, inside.height}))
                return true;
        }
        return false;
    }

    std::wstring Environment(const fs::path& dir) const {
        return vt::testing::EnvironmentBlock(
            {
                {"APPDATA", (dir / "appdata").string()},
                {"LOCALAPPDATA", (dir / "localappdata").string()},
                {"ProgramData", (dir / "programdata").string()},
                {"USERPROFILE", dir.string()},
                {"XDG_CONFIG_HOME", (dir / "config").string()},
                {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                {"VT_REGISTRY_DIR", (dir / "registry").string()},
                {"VT_REAL_WINDOWS", "1"},
                {"VT_SCREEN_SIZE",
                 std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight)},
                {"NO_AT_BRIDGE", "1"},
                {"DBUS_SESSION_BUS_ADDRESS", bus_->Address()},
            },
            {"VT_DEBUG_OUTPUT", "VT_CONTROL_MAP", "VT_SCREENSHOT"});
    }

    Start RunIn(const Case& c, const fs::path& dir) {
        Start start;
        const fs::path stage = VT_FIRSTFRAME_STAGE_DIR;
        const fs::path appData = dir / "appdata";
        fs::create_directories(appData);
        for (const char* folder : {"localappdata", "programdata", "config", "registry"})
            fs::create_directories(dir / folder);
        fs::create_directories(dir / "runtime");
        chmod((dir / "runtime").c_str(), 0700);
        std::string program = c.program ? c.program : VT_FIRSTFRAME_BARE, folder = dir.string(),
                    arguments = c.arguments;
        if (*c.name != '\0' || c.program) {
            const std::string root = (dir / "install").string();
            vt::testing::CopyGuarddeskInstall(stage, root);
            if (c.demoInstallation)
                vt::testing::LayDemoInstallation(stage, root);
            if (c.appData)
                fs::copy(stage / "demo" / c.appData, appData, fs::copy_options::recursive);
            if (c.prepare)
                c.prepare(root, appData);
            folder = root + "/bin/" + c.folder;
            if (c.program) {
                const size_t at = arguments.find("@ROOT@");
                if (at != std::string::npos)
                    arguments.replace(at, 6, root);
            } else {
                program = folder + "/" + c.name + ".exe";
            }
        }
        std::wstring line = vt::QuoteArgument(vt::Utf8ToWideString(program));
        if (!arguments.empty())
            line += L" " + vt::Utf8ToWideString(arguments);
        std::wstring environment = Environment(dir);
        const int width = c.width ? c.width : kScreenWidth;
        const int height = c.height ? c.height : kScreenHeight;

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        const auto begin = Clock::now();
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                            CREATE_UNICODE_ENVIRONMENT, environment.data(),
                            vt::Utf8ToWideString(folder).c_str(), &startup, &info)) {
            start.error = "could not start " + program;
            return start;
        }
        CloseHandle(info.hThread);
        const pid_t pid = static_cast<pid_t>(info.dwProcessId);

        bool shown = false, ended = false;
        const auto deadline = begin + std::chrono::seconds(kBoundSeconds);
        // Looked at once at the start, then each time the X server reports a change (a window
        // mapped or moved, a drawing); a short bound notices a program that ended.
        for (bool changed = true; Clock::now() < deadline;
             changed = watch_->Wait(std::min(deadline, Clock::now() + kEndCheck))) {
            if (WaitForSingleObject(info.hProcess, 0) != WAIT_TIMEOUT) {
                ended = true;
                break;
            }
            if (changed && (shown = ShowsItsFrame(c, pid, width, height)))
                break;
        }
        const auto shownAt = Clock::now();
        if (shown) {
            start.firstFrameCpuMs = CpuTicks(pid) * 1000.0 / sysconf(_SC_CLK_TCK);
            start.firstFrameMs = std::chrono::duration<double, std::milli>(shownAt - begin).count();
            // VT_BENCH_SHOTS=/folder keeps the screen of each first frame (<key>.png).
            if (const char* shots = std::getenv("VT_BENCH_SHOTS"))
                vt::testing::WritePng(vt::testing::CaptureScreen(),
                                      std::string(shots) + "/" + c.key + ".png");
            // For 1.5 s, then until it is idle (less than 10 ms of CPU in 300 ms), at most 4 s:
            // what the start loads after its first frame (the shelf bar's blocks) counts too.
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            const long tick = sysconf(_SC_CLK_TCK);
            const long quiet = std::max(1L, tick * 10 / 1000);
            long before = CpuTicks(pid);
            for (int i = 0; i < 9; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                const long now = CpuTicks(pid);
                if (now - before < quiet)
                    break;
                before = now;
            }
            start.peakRssMb = PeakKb(pid) / 1024.0;
            start.groupRssMb = GroupPeakKb(pid) / 1024.0;
        } else {
            start.error =
                std::string(c.title) + (ended ? " ended before it showed its window"
                                              : " showed no window at its size within the bound");
        }
        kill(-pid, SIGKILL);
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, kBoundSeconds * 1000);
        CloseHandle(info.hProcess);
        // Its windows go with its connection; the next start begins on an empty screen.
        WaitFor([pid] {
            for (const auto& w : vt::testing::MappedWindows())
                if (w.pid == pid)
                    return false;
            return true;
        });
        return start;
    }

    std::unique_ptr<vt::testing::PrivateDisplay> display_;
    std::unique_ptr<vt::testing::WindowManager> windowManager_;
    std::unique_ptr<SessionBus> bus_;
    std::unique_ptr<vt::testing::ScreenWatch> watch_;  // the screen's changes, one connection
    std::string error_;
};

Runner& TheRunner() {
    static Runner runner;
    return runner;
}

void BM_FirstFrame(benchmark::State& state, const Case* c) {
    Start start;
    for (auto _ : state) {
        start = TheRunner().Run(*c);
        if (!start.error.empty())
            return state.SkipWithError(start.error.c_str());
        state.SetIterationTime(start.firstFrameMs / 1000);
    }
    g_starts[c->key].push_back(start);
    state.counters["first_frame_ms"] = start.firstFrameMs;
    state.counters["peak_rss_mb"] = start.peakRssMb;
    state.counters["first_frame_cpu_ms"] = start.firstFrameCpuMs;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Each program's medians over every start of the run.
void PrintPrograms() {
    std::printf("\n%-36s %6s %16s %16s %16s %20s\n", "program", "starts", "first frame",
                "its CPU by then", "peak resident", "with its processes");
    for (const Case& c : kCases) {
        const auto it = g_starts.find(c.key);
        if (it == g_starts.end())
            continue;
        std::vector<double> frame, cpu, rss, group;
        for (const Start& s : it->second) {
            frame.push_back(s.firstFrameMs);
            cpu.push_back(s.firstFrameCpuMs);
            rss.push_back(s.peakRssMb);
            group.push_back(s.groupRssMb);
        }
        std::printf("%-36s %6zu %13.1f ms %13.1f ms %13.1f MB %17.1f MB\n", c.title,
                    it->second.size(), Median(frame), Median(cpu), Median(rss), Median(group));
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string("BM_FirstFrame/") + c.key).c_str(), BM_FirstFrame,
                                     &c)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    if (vt::bench::Init("firstframe", &argc, argv)) {
        const double none = std::numeric_limits<double>::quiet_NaN();
        auto time = [](const char* key, const char* what, double goal, const char* base = "bare") {
            vt::bench::Comparison c;
            c.what = what;
            c.ours = std::string("^BM_FirstFrame/") + key + "/";
            c.baseline = std::string("^BM_FirstFrame/") + base + "/";
            c.ratio = vt::bench::Ratio::Cost;
            c.metric = "first_frame_ms";
            c.unit = "ms";
            c.goal = goal;
            c.rounds = 6;
            vt::bench::Compare(c);
        };
        time("guarddesk_demo", "first frame, guarddesk with the demo / a bare GTK window", 3);
        time("guarddesk_1000", "first frame, guarddesk with 1,000 apps / a bare GTK window", 5);
        time("dozedurodar", "first frame, the hub / a bare GTK window", 3);
        time("dayline_10000", "first frame, the viewer, 10,000-interval day / a bare GTK window",
             3);
        time("pagehost", "first frame, pagehost with a local page / a bare GTK window", 3);
        // The floor under the web windows, and what the suite adds to it with the same page.
        time("webview", "first frame, the engine's view alone with that page / a bare GTK window",
             none);
        time("pagehost", "first frame, pagehost with a local page / the engine's view alone", 1.3,
             "webview");
        time("apphost_store", "first frame, the app host's store page / a bare GTK window", 3);
        time("apphost_feedback", "first frame, the app host's feedback page / a bare GTK window",
             3);
        time("apphost_home", "first frame, the app host's user home page / a bare GTK window", 3);
        auto memory = [](const char* ours, const char* base, const char* what) {
            vt::bench::Comparison c;
            c.what = what;
            c.ours = std::string("^BM_FirstFrame/") + ours + "/";
            c.baseline = std::string("^BM_FirstFrame/") + base + "/";
            c.ratio = vt::bench::Ratio::Cost;
            c.metric = "peak_rss_mb";
            c.unit = "MB";
            c.goal = 2;
            c.rounds = 6;
            vt::bench::Compare(c);
        };
        memory("guarddesk_1000", "guarddesk_demo",
               "peak resident memory, guarddesk: 1,000 apps / the demo's apps");
        memory("dayline_10000", "dayline_empty",
               "peak resident memory, the viewer: 10,000-interval day / an empty day");
        PrintPrograms();
    }
    return vt::bench::Finish();
}
