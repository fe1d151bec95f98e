// What a person sees on an X display, read from the X server: the root window's pixels, the
// top-level windows that are mapped, and whether a part of the screen shows anything at all.
// Used by the end-to-end tests, the program start checks and the screenshot scripts, so that
// a picture of a program is a picture of the screen, not of the program's own rendering.
//
// Thread safety: each call opens its own connection to the display named by DISPLAY (or
// `display` where given); calls may come from any thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vt::testing {

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
};

// The pixels of the whole screen, 0xRRGGBB per pixel, row after row.
struct ScreenImage {
    int width = 0, height = 0;
    std::vector<unsigned> pixels;
    bool Valid() const { return width > 0 && height > 0; }
    unsigned At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A top-level window that the X server maps: a client of the window manager when one runs
// (its frame's place on the screen), otherwise a child of the root window.
struct ScreenWindow {
    unsigned long id = 0;
    long pid = 0;         // _NET_WM_PID, 0 when the window does not say
    std::string title;    // _NET_WM_NAME or WM_NAME
    std::string wmClass;  // WM_CLASS's class part
    ScreenRect rect;      // where it shows, in root coordinates
};

// The root window's pixels; an invalid image when the display cannot be opened.
ScreenImage CaptureScreen(const std::string& display = "");
// The pixels of `rect` of the root window (the part of it on the screen); an invalid image when
// the display cannot be opened or `rect` lies off the screen.
ScreenImage CaptureScreenRect(ScreenRect rect, const std::string& display = "");
// Writes `image` as a PNG; false when it cannot be written.
bool WritePng(const ScreenImage& image, const std::string& path);
// Reads a PNG; an invalid image when it cannot be read.
ScreenImage ReadPng(const std::string& path);

// Whether a window manager runs on the display (it names its check window on the root, and the
// check window names itself).
bool WindowManagerRuns(const std::string& display = "");
// The name of the window manager that runs on the display (its check window's _NET_WM_NAME:
// "Openbox", "Xfwm4", "Metacity"...); empty when none runs.
std::string RunningWindowManager(const std::string& display = "");

// The mapped top-level windows, bottom to top.
std::vector<ScreenWindow> MappedWindows(const std::string& display = "");

// The mapped top-level window that has the keyboard focus (the window the X server gives it to
// or the one that window lies in); 0 when none has it.
unsigned long FocusedWindow(const std::string& display = "");

// Asks the window manager to close `window` (a client window), as its frame's close button, its
// key binding or a pager asks it (_NET_CLOSE_WINDOW): the window manager sends the window
// WM_DELETE_WINDOW.
void AskWindowManagerToClose(unsigned long window, const std::string& display = "");

// The windows shown above every top-level window without the window manager's say (menus and
// drop-down lists, override-redirect), bottom to top.
std::vector<ScreenRect> PopupWindows(const std::string& display = "");

// Whether `rect` of `image` shows a picture rather than an empty screen: at least a tenth of
// its pixels are not black and it holds more than `minColours` colours. A black screen, or
// one filled with one colour, shows nothing.
bool ShowsPicture(const ScreenImage& image, ScreenRect rect, int minColours = 8);

// The share of the pixels of `part` (placed at `left`, `top` of `whole`) that differ from
// `whole`'s, by more than `tolerance` in any channel; 1 when `part` does not fit.
double DifferingShare(const ScreenImage& whole, const ScreenImage& part, int left, int top,
                      int tolerance = 8);

// Whether `rect` differs from the same rectangle of `before` in at least `minShare` of its
// pixels.
bool Differs(const ScreenImage& before, const ScreenImage& after, ScreenRect rect,
             double minShare = 0.001);

// One connection to a display, kept open, that sleeps until the screen may have changed: a
// window was mapped, moved or resized, a window manager's property on the root changed, or
// something was drawn (the Damage extension on the root window). For measurements that must
// see a change at once without loading the server they measure by reading it over and over.
class ScreenWatch {
public:
    explicit ScreenWatch(const std::string& display = "");
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // Whether the display was opened and has the Damage extension.
    bool Valid() const { return damage_ != 0; }
    // Waits until the screen may have changed since the last call returned (true), or until
    // `deadline` (false). What changes after it returns wakes the next call.
    bool Wait(std::chrono::steady_clock::time_point deadline);
    // As MappedWindows and CaptureScreenRect, over this connection.
    std::vector<ScreenWindow> MappedWindows();
    ScreenImage CaptureRect(ScreenRect rect);

private:
    void* display_ = nullptr;  // Display*
    unsigned long damage_ = 0;
};

}  // namespace vt::testing
