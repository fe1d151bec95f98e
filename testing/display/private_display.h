// A private X display for end-to-end tests of real windows and the web view: starts Xvfb on a
// free display number (-displayfd; with VT_XVFB_DISPLAYS=FIRST-LAST, the first free one of that
// range, for a machine whose users share out the numbers), points DISPLAY at it, and runs the thread's messages and
// GLib's main context until a condition holds or a deadline passes.
//
// Thread safety: the test's main thread. Ownership: the display ends with the object.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/user/user_types.h"

namespace vt::testing {

class PrivateDisplay {
public:
    // false Started() when Xvfb is missing or does not come up; `screen` is Xvfb's
    // WIDTHxHEIGHTxDEPTH.
    explicit PrivateDisplay(const char* screen = "1024x768x24");
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool Started() const { return started_; }
    // True when Xvfb is not installed: a test may skip then, but not when it is installed and
    // did not start.
    bool Missing() const { return missing_; }
    // The display's name (":N"), as DISPLAY now holds it.
    const std::string& Name() const { return name_; }

    // Handles window messages and GLib sources until `done` or `seconds` passed; false on the
    // deadline. The default bound is for a page of the web engine, whose three processes
    // starting under sanitizers beside a loaded suite have taken more than a minute.
    static bool PumpUntil(const std::function<bool()>& done, int seconds = 180);

    // Where pixels of exactly the colour `rgb` (0xRRGGBB) show on the X screen: their bounding
    // rectangle, read from the X server; empty when none show or there is no display.
    static RECT ScreenRectOfColour(unsigned rgb);

private:
    bool Start(const char* screen, int wanted);

    pid_t xvfb_ = -1;
    bool started_ = false;
    bool missing_ = false;
    std::string name_;
};

// The window managers the desktop tests run under, by name, openbox first: a test that judges
// stacking and focus runs once under each.
const std::vector<std::string>& TestedWindowManagers();

// A window manager on the display DISPLAY names (or `display`), for programs shown as a desktop
// shows them: started by name ("openbox", "xfwm4", "metacity"), quiet, and waited for until it
// manages the screen (`seconds` at most); ended with the object, with whatever it started (its
// own session bus). Started() is false when it is missing or did not come up.
class WindowManager {
public:
    explicit WindowManager(int seconds = 60) : WindowManager("openbox", seconds) {}
    explicit WindowManager(const std::string& name, int seconds = 60,
                           const std::string& display = "");
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool Started() const { return started_; }
    // True when the window manager (or what it needs to start) is not installed, or the name
    // is none this class knows.
    bool Missing() const { return missing_; }
    const std::string& Name() const { return name_; }
    // Its process group (the window manager and what it started); -1 when it did not start.
    pid_t Group() const { return pid_; }

private:
    std::string name_;
    pid_t pid_ = -1;  // the leader of its process group
    bool started_ = false;
    bool missing_ = false;
};

// Whether a process of the group `group` runs (one that ended and was not collected does not).
bool GroupRuns(pid_t group);

}  // namespace vt::testing
