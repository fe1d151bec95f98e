// A private X display for end-to-end tests of real windows and the web view: starts Xvfb on a
// free display number (-displayfd), points DISPLAY at it, and runs the thread's messages and
// GLib's main context until a condition holds or a deadline passes.
//
// Thread safety: the test's main thread. Ownership: the display ends with the object.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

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
    // deadline.
    static bool PumpUntil(const std::function<bool()>& done, int seconds = 60);

    // Where pixels of exactly the colour `rgb` (0xRRGGBB) show on the X screen: their bounding
    // rectangle, read from the X server; empty when none show or there is no display.
    static RECT ScreenRectOfColour(unsigned rgb);

private:
    pid_t xvfb_ = -1;
    bool started_ = false;
    bool missing_ = false;
    std::string name_;
};

// A window manager (openbox, quiet) on the display DISPLAY names, for programs shown as a
// desktop shows them: started and waited for until it runs (`seconds` at most); ended with the
// object. Started() is false when openbox is missing or did not come up.
class WindowManager {
public:
    explicit WindowManager(int seconds = 60);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool Started() const { return started_; }
    // True when openbox is not installed.
    bool Missing() const { return missing_; }

private:
    pid_t pid_ = -1;
    bool started_ = false;
    bool missing_ = false;
};

}  // namespace vt::testing
