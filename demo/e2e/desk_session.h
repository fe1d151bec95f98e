// What the end-to-end tests of the desk share: a private Xvfb with a window manager (each test
// runs once under each window manager the desktop tests cover), a copy of the installation as
// scripts/run stages it with the pupil's own catalogue and list, guarddesk started from it with
// real windows, and the pupil's hands and eyes: xdotool moves the pointer, clicks and types at
// the places the programs' control maps (VT_CONTROL_MAP) give, and every judgement is read from
// the X server (the root window's pixels, the window manager's stacking order, the keyboard
// focus). Every wait is on an event with a generous bound and fails naming what did not come;
// each step's picture is the capture that showed it, kept in the build folder
// (e2e/<test>/<window manager>/).
//
// Thread safety: the test's main thread.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/tests/temp_dir.h"
#include "platform/proc/process.h"
#include "testing/display/control_map.h"
#include "testing/display/private_display.h"
#include "testing/display/x_screen.h"

namespace e2e {

constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;
// A generous bound for one event on a loaded machine (sanitizer builds start slowly; a web
// page, three processes of the engine, has taken more than 90 s beside a loaded suite).
constexpr int kBoundSeconds = 180;
constexpr char kMainClass[] = "UIguarddeskDeskTop";

using Control = vt::testing::MappedControl;
using Screen = vt::testing::ScreenImage;
using ScreenRect = vt::testing::ScreenRect;
using ScreenWindow = vt::testing::ScreenWindow;

std::string ReadFile(const std::string& path);
// Whether the process runs (one that ended and was not collected yet does not).
bool Alive(pid_t pid);
bool Xdotool(const std::string& args);

// An app of the pupil's catalogue, on the pupil's own page.
struct CatalogueApp {
    std::string id, name, icon, exe;
};

// The test's parameter: the window manager's name.
class DeskSession : public ::testing::TestWithParam<std::string> {
public:
    static std::string ParamName(const ::testing::TestParamInfo<std::string>& info) {
        return info.param;
    }

protected:
    // `tools`: programs the test needs besides Xvfb, the window manager and xdotool.
    static void StartDisplay(const std::vector<std::string>& tools = {});
    static void TearDownTestSuite();
    // Starts the test's window manager; `shots` names its picture folder.
    void StartSession(const std::string& shots);
    void TearDown() override;

    // The installation as staged, the demo's files laid over it, and the pupil 1001 with
    // `apps` in the catalogue (icons from the demo's, by name) and on the pupil's own page.
    void Install(const std::vector<CatalogueApp>& apps);
    void StartGuarddesk();
    bool GuarddeskRuns() const;
    // Checks `done` until it holds; false after the bound or when guarddesk ended (unless
    // `shellMayEnd`).
    bool WaitFor(const std::function<bool()>& done, bool shellMayEnd = false) const;

    // The control map of a window class, and its controls.
    std::string MapPath(const char* windowClass) const;
    std::vector<Control> Map(const char* windowClass = kMainClass) const;
    std::optional<Control> Find(const std::string& name,
                                const char* windowClass = kMainClass) const;
    bool Shown(const std::string& name, const char* windowClass = kMainClass) const;
    // The shown control, after waiting for it (a control that never shows fails the test and
    // gives one that is not visible, which Click leaves alone).
    Control Await(const std::string& name, const char* windowClass = kMainClass);

    static void MoveTo(int x, int y);
    static void Click(int x, int y);
    static void Click(const Control& c);
    static void Type(const std::string& text);
    static void Key(const std::string& keys);
    static ScreenRect RectOf(const Control& c) {
        return ScreenRect{c.left, c.top, c.right, c.bottom};
    }
    static constexpr ScreenRect kWholeScreen{0, 0, kScreenWidth, kScreenHeight};

    // A capture of the screen kept as the step's picture ("NN-step.png"); gives its path.
    std::string Keep(const std::string& step, const Screen& screen);
    void Shot(const std::string& step) { Keep(step, vt::testing::CaptureScreen()); }
    // Waits until the X screen shows the step (`shows` holds for a capture of it), keeps that
    // capture and gives it; a screen that never shows it fails the test.
    Screen ScreenShows(const std::string& step, const std::function<bool(const Screen&)>& shows,
                       bool shellMayEnd = false);

    // ---- the stacking and the keys, as the X server has them ----
    // The desk's own full-screen window, when it is mapped.
    std::optional<ScreenWindow> Desk() const;
    bool DeskOnScreen() const { return Desk().has_value(); }
    // The mapped window that `matches`, when one does (the topmost of them).
    static std::optional<ScreenWindow> WindowWhere(
        const std::function<bool(const ScreenWindow&)>& matches);
    static std::optional<ScreenWindow> WindowTitled(const std::string& title);
    // Whether the mapped window titled `title` is above the desk in the window manager's
    // stacking order.
    bool AboveDesk(const std::string& title) const;
    // Whether the window titled `upper` is above the one titled `lower`.
    static bool StacksAbove(const std::string& upper, const std::string& lower);
    // Whether the window titled `title` has the keyboard focus.
    static bool HasKeys(const std::string& title);
    // The windows from the bottom and the one with the keys, for a failure's message.
    static std::string Stack();
    // Waits for the window titled `title` to be above the desk and, when `keys`, to have the
    // keyboard focus; fails naming the stacking otherwise.
    void ExpectAboveDesk(const std::string& title, bool keys, const std::string& step);
    // The topmost window at a point.
    static std::optional<ScreenWindow> WindowAt(int x, int y);
    // Whether a control shows in a window of its own above the desk, with a picture.
    bool InWindowAboveDesk(const Screen& screen, const Control& c) const;
    // A point of the desk that no control and no other window takes: a click there is a click
    // on the desk's empty space.
    std::optional<POINT> EmptyDeskPoint() const;
    // Clicks the desk's empty space; the windows above it stay there (checked by the caller).
    void ClickEmptyDesk();
    // Clicks a control of the desk (a tile), first moving a window that covers it out of the
    // way, as the pupil would drag it (the window manager places new windows where it likes).
    void ClickTile(const Control& c);

    // ---- the side taskbar ----
    // The app button of the taskbar item whose process is `pid`.
    std::optional<Control> TaskbarButtonOf(pid_t pid) const;
    // The process ids the taskbar holds, in button order.
    std::vector<pid_t> TaskbarPids() const;
    // Waits for a button of a process not in `before` and gives that process (ended at the end
    // of the test); 0 when none came.
    pid_t AwaitNewApp(const std::vector<pid_t>& before);
    // Slides the taskbar out from its handle and gives the button of `pid` once it shows there.
    std::optional<Control> SlideTaskbarOutTo(pid_t pid);

    static inline vt::testing::PrivateDisplay* display_ = nullptr;
    static inline bool gdkReady_ = false;
    static inline bool toolsMissing_ = false;
    std::optional<vt::testing::WindowManager> windowManager_;
    vt::testing::TempDir dir_;
    std::list<vt::testing::ScopedEnv> env_;
    std::filesystem::path shots_;
    int shotCount_ = 0;
    std::string root_, bin_, appData_, maps_;
    HANDLE process_ = nullptr;
    long pid_ = 0;
    std::vector<pid_t> appPids_;
    // Printed after guarddesk's debug output when the test failed (other logs of the test).
    std::vector<std::pair<std::string, std::string>> logs_;
};

}  // namespace e2e
