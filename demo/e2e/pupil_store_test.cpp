// The pupil's roads off the main one, end to end: guarddesk from a copy of the staging tree
// with the demo's store and app service, real windows on a private Xvfb, driven through X. The
// pupil opens the store with the add tile, adds an app (the download road: the store fetches it
// from the service, the desk shows its tile), starts it from its new tile, brings it forward
// over another app with its side-taskbar button, closes it there, and opens the feedback page.
//
// Controls of the suite's windows are found through the control map (VT_CONTROL_MAP); the
// store page's button is reached from the keyboard (the page's first control). Every wait is
// on an event with a generous bound. A screenshot of each step is kept in the build folder
// (e2e/pupil_store/).
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/tests/temp_dir.h"
#include "platform/proc/process.h"
#include "platform/user/window.h"
#include "testing/display/control_map.h"
#include "testing/display/private_display.h"
#include "testing/guarddesk_install/guarddesk_install.h"
#include "testing/display/x_screen.h"

namespace {

namespace fs = std::filesystem;

constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;
constexpr int kBoundSeconds = 90;
constexpr char kMainClass[] = "UIguarddeskDeskTop";
constexpr char kStoreApp[] = "2201";  // the demo store's clock

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Alive(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool Xdotool(const std::string& args) {
    return std::system(("xdotool " + args).c_str()) == 0;
}

using Control = vt::testing::MappedControl;

// The titles of the windows on the screen from bottom to top.
std::vector<std::string> StackedTitles() {
    std::vector<std::string> titles;
    for (const auto& window : vt::testing::MappedWindows())
        titles.push_back(window.title);
    return titles;
}

std::string Stack() {
    std::string text = "the windows from the bottom:";
    for (const auto& title : StackedTitles())
        text += " \"" + title + "\"";
    return text;
}

// Which of two titled windows is higher on the screen: true when `upper` is above `lower`.
bool StacksAbove(const std::string& upper, const std::string& lower) {
    const auto titles = StackedTitles();
    int up = -1, low = -1;
    for (int i = 0; i < static_cast<int>(titles.size()); ++i) {
        if (titles[i] == upper)
            up = i;
        if (titles[i] == lower)
            low = i;
    }
    return up >= 0 && low >= 0 && up > low;
}

class PupilStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0 ||
            std::system("command -v xclock >/dev/null 2>&1") != 0)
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
            GTEST_SKIP() << "no Xvfb, xdotool, xclock or display";
        ASSERT_TRUE(display_->Started() && gdkReady_) << "Xvfb is installed but did not come up";
        shots_ = fs::path(VT_E2E_SHOT_DIR) / "pupil_store";
        fs::remove_all(shots_);
        fs::create_directories(shots_);
        Install();
    }

    void TearDown() override {
        if (HasFailure())
            Shot("failed");
        // The apps the desk started (the app host's windows among them) and the desk itself.
        for (pid_t pid : appPids_) {
            if (Alive(pid))
                kill(pid, SIGKILL);
        }
        if (process_ != nullptr) {
            TerminateProcess(process_, 1);
            CloseHandle(process_);
        }
        if (service_ > 0) {
            kill(service_, SIGTERM);
            waitpid(service_, nullptr, 0);
        }
        if (HasFailure()) {
            const std::string debug = ReadFile(dir_.Native("debug.txt"));
            std::cerr << "guarddesk's debug output (its end):\n"
                      << debug.substr(debug.size() > 6000 ? debug.size() - 6000 : 0)
                      << "\nthe component manager's calls:\n"
                      << ReadFile(dir_.Native("calls.txt")) << "\nthe app service:\n"
                      << ReadFile(dir_.Native("appservice.log"));
        }
    }

    // The installation with the demo's store, pages and app host, the pupil logged in with one
    // app of the catalogue, and the demo's app service as the installation's service.
    void Install() {
        const fs::path stage = VT_E2E_STAGE_DIR;
        // The installation as scripts/run stages it; the pupil's own files below.
        bin_ = vt::testing::CopyGuarddeskInstall(stage, dir_.Native("install"));
        vt::testing::LayDemoInstallation(stage, dir_.Native("install"));

        appData_ = dir_.Native("appdata");
        const std::string vantor = appData_ + "/vantor";
        fs::create_directories(vantor + "/app/icon");
        fs::create_directories(vantor + "/user/1001");
        fs::copy_file(stage / "demo/appdata/vantor/app/icon/terminal.png",
                      vantor + "/app/icon/terminal.png");
        std::ofstream(vantor + "/app/applist.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<applist>\n"
            << "  <category id=\"1\" name=\"工具\">\n"
            << "    <app id=\"2101\" name=\"终端\" icon=\"terminal.png\" type=\"1\" uri=\"\" "
            << "version=\"1.0\" exe=\"/usr/bin/xterm\" needlogin=\"0\" allowunintall=\"0\"/>\n"
            << "  </category>\n</applist>\n";
        std::ofstream(vantor + "/user/1001/applist.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<applist>\n  <category id=\"1\">\n"
            << "    <app id=\"2101\"/>\n  </category>\n</applist>\n";

        // The demo's app service: the list syncs keep the catalogue's apps, the store serves
        // the demo store's apps. Its address goes where the installation names its service.
        const std::string url = dir_.Native("appservice.url");
        service_ = fork();
        if (service_ == 0) {
            freopen(url.c_str(), "w", stdout);
            freopen(dir_.Native("appservice.log").c_str(), "w", stderr);
            const std::string program = (stage / "demo/demo_appservice").string();
            execl(program.c_str(), program.c_str(),
                  ("--catalogue=" + vantor + "/app/applist.xml").c_str(), "--user-apps=catalogue",
                  "--school-apps=", ("--store=" + (stage / "demo/store").string()).c_str(),
                  nullptr);
            _exit(127);
        }
        ASSERT_TRUE(WaitFor([&] { return ReadFile(url).find('\n') != std::string::npos; }, true))
            << "the demo app service did not start";
        const std::string base = ReadFile(url).substr(0, ReadFile(url).find('\n'));
        std::ofstream(fs::path(bin_) / "../app/update.ini")
            << "[update]\r\nSynchroApp=" << base << "\r\n";

        maps_ = dir_.Native("maps");
        fs::create_directories(maps_);
        fs::create_directories(dir_.Native("programdata"));
        env_.emplace_back("APPDATA", appData_.c_str());
        env_.emplace_back("LOCALAPPDATA", dir_.Native("localappdata").c_str());
        env_.emplace_back("ProgramData", dir_.Native("programdata").c_str());
        env_.emplace_back("VT_REAL_WINDOWS", "1");
        env_.emplace_back("VT_SCREEN_SIZE", "1366x768");
        env_.emplace_back("VT_CONTROL_MAP", maps_.c_str());
        env_.emplace_back("VT_DEBUG_OUTPUT", dir_.Native("debug.txt").c_str());
        env_.emplace_back("HUBROSTER_CALL_LOG", dir_.Native("calls.txt").c_str());
        // The leak checker's own tracer cannot stop the web view's threads at exit; the desk's
        // leaks are checked by its process tests, which load no web view.
        env_.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    }

    bool GuarddeskRuns() const {
        return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
    }

    bool WaitFor(const std::function<bool()>& done, bool shellMayBeAbsent = false) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(kBoundSeconds);
        for (;;) {
            if (done())
                return true;
            if (!shellMayBeAbsent && !GuarddeskRuns())
                return false;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // A window class's control map (one line a control: eight tab-separated fields, text).
    std::vector<Control> Map(const char* windowClass = kMainClass) const {
        return vt::testing::ReadControlMap(maps_ + "/" + windowClass + ".txt");
    }
    std::optional<Control> Find(const std::string& name,
                                const char* windowClass = kMainClass) const {
        for (const auto& c : Map(windowClass)) {
            if (c.name == name && c.visible && c.right > c.left && c.bottom > c.top)
                return c;
        }
        return std::nullopt;
    }
    Control Await(const std::string& name, const char* windowClass = kMainClass) {
        std::optional<Control> found;
        if (!WaitFor([&] { return (found = Find(name, windowClass)).has_value(); })) {
            ADD_FAILURE() << "the control \"" << name << "\" of " << windowClass << " did not show";
            return Control{};
        }
        return *found;
    }
    // The side-taskbar button of a started process: its app button's control.
    std::optional<Control> TaskbarButtonOf(pid_t pid) const {
        const auto map = Map();
        for (size_t i = 1; i < map.size(); ++i) {
            if (map[i].name.rfind("TaskBarBtn_", 0) == 0 &&
                static_cast<pid_t>(map[i - 1].tag) == pid)
                return map[i];
        }
        return std::nullopt;
    }
    // The process ids the side taskbar holds, in button order.
    std::vector<pid_t> TaskbarPids() const {
        std::vector<pid_t> pids;
        const auto map = Map();
        for (size_t i = 1; i < map.size(); ++i) {
            if (map[i].name.rfind("TaskBarBtn_", 0) == 0)
                pids.push_back(static_cast<pid_t>(map[i - 1].tag));
        }
        return pids;
    }
    // Waits for a new taskbar button and gives its process (kept to be ended at the end).
    pid_t AwaitNewApp(const std::vector<pid_t>& before) {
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

    static void MoveTo(int x, int y) {
        Xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
    }
    static void Click(int x, int y) {
        MoveTo(x, y);
        Xdotool("click 1");
    }
    static void Click(const Control& c) {
        if (c.visible)
            Click(c.x(), c.y());
    }
    // Whether the X screen shows the window titled `title` with its contents drawn (not one
    // colour, as a page is before the engine paints it).
    static constexpr int kCaptionHeight = 40;
    static bool WindowDrawn(const std::string& title) {
        for (const auto& w : vt::testing::MappedWindows()) {
            if (w.title != title)
                continue;
            // Below the window's caption bar: where the page is.
            vt::testing::ScreenRect page = w.rect;
            page.top += kCaptionHeight;
            return vt::testing::ShowsPicture(vt::testing::CaptureScreen(), page);
        }
        return false;
    }
    static bool WindowShown(const std::string& title) {
        return Xdotool("search --onlyvisible --name '^" + title + "$' >/dev/null");
    }
    // The side taskbar slid out from its handle, with the button of `pid` on screen.
    std::optional<Control> SlideTaskbarOutTo(pid_t pid) {
        MoveTo(kScreenWidth - 3, kScreenHeight / 2);
        std::optional<Control> button;
        WaitFor([&] {
            button = TaskbarButtonOf(pid);
            return button && button->visible && button->right <= kScreenWidth &&
                   button->left >= kScreenWidth - 200;
        });
        return button;
    }

    void Shot(const std::string& step) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d-", ++shotCount_);
        vt::testing::WritePng(vt::testing::CaptureScreen(),
                              (shots_ / (number + step + ".png")).string());
    }

    static inline vt::testing::PrivateDisplay* display_ = nullptr;
    static inline bool gdkReady_ = false;
    vt::testing::TempDir dir_;
    std::list<vt::testing::ScopedEnv> env_;
    fs::path shots_;
    int shotCount_ = 0;
    std::string bin_, appData_, maps_;
    HANDLE process_ = nullptr;
    pid_t service_ = -1;
    std::vector<pid_t> appPids_;
};

TEST_F(PupilStoreTest, AddAnAppStartItBringItForwardCloseItAndSendFeedback) {
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(vt::testing::StartGuarddesk(bin_, &info));
    process_ = info.hProcess;
    ASSERT_TRUE(WaitFor([&] { return Find("TOPOPT_2101") && Find("PLUS"); }))
        << "guarddesk did not show the pupil's page with its app and the add tile";
    // The desk ignores tile clicks in its first 300 ms: its rule, not a wait for an event.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Shot("desktop");

    // The add tile opens the store: the window "添加应用" the login guard looks for.
    Click(Await("PLUS"));
    ASSERT_TRUE(WaitFor([&] {
        return FindWindowW(L"VT_BKLAPP_Pagehost_local_3", L"添加应用") != nullptr &&
               WindowShown("添加应用");
    })) << "the add tile did not open the store";
    const pid_t store = AwaitNewApp({});
    ASSERT_NE(store, 0) << "the store has no side-taskbar button";
    Await("closebtn", "VT_BKLAPP_Pagehost_local_3");  // painted (its map is written after a paint)
    EXPECT_TRUE(WaitFor([&] { return WindowDrawn("添加应用"); }))
        << "the screen does not show the store's page";
    Shot("store");

    // Add the clock: a click on the page's empty lower part, then its first control (the
    // clock's "添加" button) from the keyboard, again every two seconds until the page has
    // loaded and taken them. The download road ends with the app's tile on the pupil's page,
    // its loading picture gone.
    const std::string tile = std::string("TOPOPT_") + kStoreApp;
    int polls = 0;
    ASSERT_TRUE(WaitFor([&] {
        if (Find(tile))
            return true;
        if (polls++ % 40 == 0)
            Xdotool(
                "search --onlyvisible --name '^添加应用$' windowfocus --sync "
                "mousemove --sync --window %1 460 600 click 1 key --delay 150 Tab Return");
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

    // Its tile starts it: a window of its own over the desk, and a button on the side taskbar.
    std::vector<pid_t> before = TaskbarPids();
    Click(Await(tile));
    const pid_t clock = AwaitNewApp(before);
    ASSERT_NE(clock, 0) << "the new tile started nothing the desk shows";
    ASSERT_TRUE(WaitFor([&] { return WindowShown("时钟"); })) << "the clock's window did not show";
    EXPECT_TRUE(WaitFor([&] { return StacksAbove("时钟", "DeskTop"); }))
        << "the started app is not over the desk; " << Stack();
    Shot("app-started");

    // Another app comes over it (the terminal of the pupil's page); the clock's button brings
    // the clock forward again.
    MoveTo(kScreenWidth / 2, kScreenHeight / 2);
    // Tile clicks closer than 300 ms to the last one are ignored: the desk's rule.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    before = TaskbarPids();
    Click(Await("TOPOPT_2101"));
    const pid_t terminal = AwaitNewApp(before);
    ASSERT_NE(terminal, 0) << "the terminal's tile started nothing the desk shows";
    ASSERT_TRUE(WaitFor([&] { return StacksAbove("xterm", "时钟"); }))
        << "the terminal did not come over the clock; " << Stack();
    Shot("other-app");
    const auto clockButton = SlideTaskbarOutTo(clock);
    ASSERT_TRUE(clockButton) << "the side taskbar did not show the clock's button";
    Click(*clockButton);
    ASSERT_TRUE(WaitFor([&] { return StacksAbove("时钟", "xterm"); }))
        << "the clock's button did not bring the clock forward; " << Stack();
    Shot("brought-forward");

    // Its close mark ends it; its button goes.
    MoveTo(clockButton->x(), clockButton->y());
    const std::string closeName = "TaskBarDel_" + clockButton->name.substr(11);
    std::optional<Control> close;
    ASSERT_TRUE(WaitFor([&] { return (close = Find(closeName)).has_value(); }))
        << "the clock's button shows no close mark";
    Click(*close);
    ASSERT_TRUE(WaitFor([&] { return !Alive(clock); })) << "the clock did not end";
    ASSERT_TRUE(WaitFor([&] { return !TaskbarButtonOf(clock).has_value(); }))
        << "the ended app's button stayed";
    MoveTo(kScreenWidth / 2, kScreenHeight / 2);
    Shot("app-closed");

    // The top bar's feedback button shows the feedback page.
    const std::vector<pid_t> open = TaskbarPids();
    Click(Await("feedbackbtn"));
    ASSERT_TRUE(WaitFor([&] {
        return FindWindowW(L"VT_BKLAPP_Pagehost_local_2", L"意见反馈") != nullptr &&
               WindowShown("意见反馈");
    })) << "the feedback button did not show the feedback page";
    const pid_t feedback = AwaitNewApp(open);
    ASSERT_NE(feedback, 0) << "the feedback page has no side-taskbar button";
    EXPECT_TRUE(WaitFor([&] { return StacksAbove("意见反馈", "DeskTop"); }))
        << "the feedback page is not over the desk; " << Stack();
    Await("closebtn", "VT_BKLAPP_Pagehost_local_2");  // painted (its map is written after a paint)
    EXPECT_TRUE(WaitFor([&] { return WindowDrawn("意见反馈"); }))
        << "the screen does not show the feedback page";
    Shot("feedback");

    // A page's button brings its window forward too: the terminal over it, then the page again.
    const auto terminalButton = SlideTaskbarOutTo(terminal);
    ASSERT_TRUE(terminalButton) << "the side taskbar did not show the terminal's button";
    Click(*terminalButton);
    ASSERT_TRUE(WaitFor([&] { return StacksAbove("xterm", "意见反馈"); }))
        << "the terminal's button did not bring it over the page; " << Stack();
    const auto pageButton = SlideTaskbarOutTo(feedback);
    ASSERT_TRUE(pageButton) << "the side taskbar did not show the page's button";
    Click(*pageButton);
    ASSERT_TRUE(WaitFor([&] { return StacksAbove("意见反馈", "xterm"); }))
        << "the page's button did not bring the page forward; " << Stack();
    Shot("page-brought-forward");
}

}  // namespace
