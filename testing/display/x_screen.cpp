/*
 * Reads the X server's state for end-to-end tests: screen pixels as 0xRRGGBB images, the viewable
 * client windows, the focused one, override-redirect popups and the running window manager's name.
 * Each free function opens its own connection, which DisplayPtr closes on return. ScreenWatch
 * keeps one connection open and selects root events and an XDamage object, so a test can sleep
 * until the screen changes and then capture or list windows over that same connection. Queries on
 * windows that may vanish between requests run inside an IgnoringErrors scope. Images are written
 * to and read from PNG through cairo, and ShowsPicture, Differs and DifferingShare compare them
 * pixel by pixel.
 */
#include "testing/display/x_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <cairo.h>
#include <poll.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

namespace vt::testing {

namespace {

// Lets unique_ptr close the connection on every return path, including the early ones.
struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// An empty name passes nullptr, so Xlib uses the DISPLAY environment variable; the pointer is null
// when no server answers, and every caller checks it.
DisplayPtr Open(const std::string& display) {
    return DisplayPtr(XOpenDisplay(display.empty() ? nullptr : display.c_str()));
}

// Errors about windows that went away between two requests are expected here.
int IgnoreXError(Display*, XErrorEvent*) {
    // Returning instead of leaving Xlib's default handler in place keeps such an error from ending
    // the test process.
    return 0;
}

// The low bits of a channel mask's position and its width.
void MaskShift(unsigned long mask, int* shift, int* bits) {
    *shift = 0;
    *bits = 0;
    // A zero mask would make the first loop run forever; it yields shift 0 and width 0 instead.
    if (mask == 0)
        return;
    // For example, 0xff00 gives shift 8 and width 8, and a 5-bit red mask 0xf800 gives shift 11
    // and width 5.
    while (!(mask & 1)) {
        mask >>= 1;
        ++*shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++*bits;
    }
}

unsigned Channel(unsigned long pixel, int shift, int bits) {
    // A channel with no bits reads as 0, which also keeps the division below from being by zero.
    if (bits == 0)
        return 0;
    const unsigned long value = (pixel >> shift) & ((1UL << bits) - 1);
    // Scales the channel to 0..255: a 5-bit value 31 gives 255, and 16 gives 16*255/31 = 131.
    return static_cast<unsigned>(value * 255 / ((1UL << bits) - 1));
}

// Raw bytes of a property, read in one request of up to 1<<16 units; empty when it is missing or
// cannot be read, and `format` and `count` are then left untouched, so callers start them at 0.
std::vector<unsigned char> Property(Display* d, Window w, const char* name, Atom type,
                                    int* format = nullptr, unsigned long* count = nullptr) {
    Atom actual = None;
    int actualFormat = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned char> out;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 16, False, type, &actual,
                           &actualFormat, &items, &after, &data) == Success &&
        data != nullptr) {
        // Xlib hands format-32 items back as longs, so each item takes sizeof(long) bytes and not
        // 4.
        const size_t unit = actualFormat == 32 ? sizeof(long) : actualFormat / 8;
        out.assign(data, data + items * unit);
        if (format)
            *format = actualFormat;
        if (count)
            *count = items;
    }
    if (data)
        XFree(data);
    return out;
}

std::string TextProperty(Display* d, Window w, const char* name, Atom type) {
    const std::vector<unsigned char> bytes = Property(d, w, name, type);
    return std::string(bytes.begin(), bytes.end());
}

// Fields that cannot be read keep their defaults; the pid is taken only when the property holds
// exactly one cardinal.
ScreenWindow Describe(Display* d, Window w) {
    ScreenWindow win;
    win.id = w;
    unsigned long count = 0;
    const std::vector<unsigned char> pid =
        Property(d, w, "_NET_WM_PID", XA_CARDINAL, nullptr, &count);
    if (count == 1)
        win.pid = *reinterpret_cast<const long*>(pid.data());
    win.title = TextProperty(d, w, "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False));
    // WM_NAME in whatever encoding it has (Xt programs write COMPOUND_TEXT beyond Latin-1).
    XTextProperty name{};
    // The legacy WM_NAME is read only when _NET_WM_NAME gave no title.
    if (win.title.empty() && XGetWMName(d, w, &name) && name.value) {
        char** list = nullptr;
        int items = 0;
        if (Xutf8TextPropertyToTextList(d, &name, &list, &items) == Success && items > 0)
            win.title = list[0];
        if (list)
            XFreeStringList(list);
        XFree(name.value);
    }
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint)) {
        if (hint.res_class)
            win.wmClass = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(d, w, &attrs)) {
        int x = 0, y = 0;
        Window child = None;
        // The window's origin in root coordinates, so the rectangle is on-screen even when a frame
        // of the window manager is its parent.
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        win.rect = ScreenRect{x, y, x + attrs.width, y + attrs.height};
    }
    return win;
}

// IsViewable means the window and all its ancestors are mapped.
bool Viewable(Display* d, Window w) {
    XWindowAttributes attrs{};
    return XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable;
}

// A window's children, bottom to top, and its parent.
std::vector<Window> Children(Display* d, Window w, Window* parent = nullptr) {
    // Empty, with `parent` unset, when the query fails.
    std::vector<Window> out;
    Window rootOut = None, up = None;
    Window* children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, w, &rootOut, &up, &children, &n)) {
        out.assign(children, children + n);
        if (parent)
            *parent = up;
    }
    if (children)
        XFree(children);
    return out;
}

// Errors about windows that went away meanwhile are ignored while it lives.
class IgnoringErrors {
public:
    // The handler is process-wide in Xlib, so the previous one is kept to be restored.
    explicit IgnoringErrors(Display* d) : d_(d), previous_(XSetErrorHandler(IgnoreXError)) {}
    ~IgnoringErrors() {
        // The sync makes the server report every error for requests sent in this scope while the
        // ignoring handler still holds; otherwise they would reach the restored handler later.
        XSync(d_, False);
        XSetErrorHandler(previous_);
    }
    IgnoringErrors(const IgnoringErrors&) = delete;
    IgnoringErrors& operator=(const IgnoringErrors&) = delete;

private:
    Display* d_;
    XErrorHandler previous_;
};

}  // namespace

ScreenImage CaptureScreen(const std::string& display) {
    // A 65536-pixel square covers any screen; Capture clips it to the root window's size.
    return CaptureScreenRect(ScreenRect{0, 0, 1 << 16, 1 << 16}, display);
}

namespace {

// Empty image when the root's attributes, a non-empty clipped rectangle or XGetImage are missing;
// for example {-10, 0, 100, 50} on a 1024x768 screen becomes {0, 0, 100, 50}.
ScreenImage Capture(Display* d, ScreenRect rect) {
    ScreenImage image;
    const Window root = DefaultRootWindow(d);
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(d, root, &attrs))
        return image;
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    rect.right = std::min(rect.right, attrs.width);
    rect.bottom = std::min(rect.bottom, attrs.height);
    if (rect.Empty())
        return image;
    XImage* shot =
        XGetImage(d, root, rect.left, rect.top, rect.Width(), rect.Height(), AllPlanes, ZPixmap);
    if (!shot)
        return image;
    int rs, rb, gs, gb, bs, bb;
    MaskShift(shot->red_mask, &rs, &rb);
    MaskShift(shot->green_mask, &gs, &gb);
    MaskShift(shot->blue_mask, &bs, &bb);
    image.width = rect.Width();
    image.height = rect.Height();
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    // The usual 24-bit screen of this machine's X servers is read as it lies in memory.
    const bool direct = shot->bits_per_pixel == 32 && shot->byte_order == LSBFirst &&
                        shot->red_mask == 0xff0000 && shot->green_mask == 0xff00 &&
                        shot->blue_mask == 0xff;
    // The fast path copies each 32-bit little-endian word and drops its top byte; any other layout
    // goes through XGetPixel and scales each channel by its mask.
    for (int y = 0; y < image.height; ++y) {
        unsigned* out = image.pixels.data() + static_cast<size_t>(y) * image.width;
        if (direct) {
            const auto* row = reinterpret_cast<const uint32_t*>(
                shot->data + static_cast<size_t>(y) * shot->bytes_per_line);
            for (int x = 0; x < image.width; ++x)
                out[x] = row[x] & 0xffffff;
            continue;
        }
        for (int x = 0; x < image.width; ++x) {
            const unsigned long p = XGetPixel(shot, x, y);
            out[x] = Channel(p, rs, rb) << 16 | Channel(p, gs, gb) << 8 | Channel(p, bs, bb);
        }
    }
    // Frees the image together with the pixel data it holds.
    XDestroyImage(shot);
    return image;
}

}  // namespace

ScreenImage CaptureScreenRect(ScreenRect rect, const std::string& display) {
    DisplayPtr d = Open(display);
    return d ? Capture(d.get(), rect) : ScreenImage();
}

namespace {

// The window manager's check window: named on the root, and naming itself (a property left on
// the root by a window manager that ended names a window that is gone).
Window CheckWindow(Display* d) {
    // The root must name exactly one check window.
    unsigned long count = 0;
    const std::vector<unsigned char> named =
        Property(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, nullptr, &count);
    if (count != 1)
        return None;
    const Window check = *reinterpret_cast<const Window*>(named.data());
    // The named window may no longer exist, so errors are ignored; its property then reads as
    // empty, count stays 0 and the result is None.
    IgnoringErrors ignoring(d);
    count = 0;
    const std::vector<unsigned char> self =
        Property(d, check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, nullptr, &count);
    return count == 1 && *reinterpret_cast<const Window*>(self.data()) == check ? check : None;
}

}  // namespace

bool WindowManagerRuns(const std::string& display) {
    DisplayPtr d = Open(display);
    return d && CheckWindow(d.get()) != None;
}

// "" without a display or a live check window; otherwise the name the window manager gives its
// check window, such as the "Openbox" the tests compare.
std::string RunningWindowManager(const std::string& display) {
    DisplayPtr d = Open(display);
    if (!d)
        return "";
    const Window check = CheckWindow(d.get());
    if (check == None)
        return "";
    // The check window can go away between CheckWindow and this read.
    IgnoringErrors ignoring(d.get());
    return TextProperty(d.get(), check, "_NET_WM_NAME", XInternAtom(d.get(), "UTF8_STRING", False));
}

bool WritePng(const ScreenImage& image, const std::string& path) {
    if (!image.Valid())
        return false;
    // An RGB24 surface holds each pixel as a 32-bit word with an unused top byte, so the 0xRRGGBB
    // values are stored as they are; flush before writing the memory directly and mark_dirty
    // afterwards, as cairo asks.
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < image.width; ++x)
            row[x] = image.At(x, y);
    }
    cairo_surface_mark_dirty(surface);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

ScreenImage ReadPng(const std::string& path) {
    ScreenImage image;
    // On failure cairo returns an error surface and not null, so it is still destroyed and the
    // image stays empty.
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        image.width = cairo_image_surface_get_width(surface);
        image.height = cairo_image_surface_get_height(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        image.pixels.resize(static_cast<size_t>(image.width) * image.height);
        for (int y = 0; y < image.height; ++y) {
            const auto* row =
                reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
            for (int x = 0; x < image.width; ++x)
                image.pixels[static_cast<size_t>(y) * image.width + x] = row[x] & 0xFFFFFF;
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

namespace {

// Order of preference: the stacking list, bottom to top, then the plain client list, then the
// root's own children when no window manager publishes either; only viewable windows are
// described.
std::vector<ScreenWindow> Mapped(Display* d) {
    std::vector<ScreenWindow> out;
    IgnoringErrors ignoring(d);
    const Window root = DefaultRootWindow(d);
    // A window manager lists its clients, bottom to top.
    unsigned long count = 0;
    std::vector<unsigned char> list =
        Property(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, nullptr, &count);
    if (count == 0)
        list = Property(d, root, "_NET_CLIENT_LIST", XA_WINDOW, nullptr, &count);
    std::vector<Window> windows;
    if (count > 0) {
        const auto* listed = reinterpret_cast<const Window*>(list.data());
        windows.assign(listed, listed + count);
    } else {
        windows = Children(d, root);
    }
    for (Window w : windows) {
        if (Viewable(d, w))
            out.push_back(Describe(d, w));
    }
    return out;
}

}  // namespace

std::vector<ScreenWindow> MappedWindows(const std::string& display) {
    DisplayPtr d = Open(display);
    return d ? Mapped(d.get()) : std::vector<ScreenWindow>();
}

namespace {

// The mapped top-level windows, as ids.
std::unordered_set<unsigned long> TopLevelIds(const std::string& display) {
    std::unordered_set<unsigned long> ids;
    for (const ScreenWindow& w : MappedWindows(display))
        ids.insert(w.id);
    return ids;
}

}  // namespace

// The top-level ids come from a connection of their own, opened before this one.
unsigned long FocusedWindow(const std::string& display) {
    const std::unordered_set<unsigned long> tops = TopLevelIds(display);
    DisplayPtr d = Open(display);
    if (!d)
        return 0;
    IgnoringErrors ignoring(d.get());
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d.get(), &focus, &revert);
    const Window root = DefaultRootWindow(d.get());
    // Up from the focus window to the top-level one that holds it.
    for (Window w = focus; w != None && w != PointerRoot && w != root;) {
        if (tops.count(w) != 0)
            return w;
        Window parent = None;
        // Called only for the parent; a failed query leaves it None and ends the walk.
        Children(d.get(), w, &parent);
        w = parent;
    }
    return 0;
}

void AskWindowManagerToClose(unsigned long window, const std::string& display) {
    DisplayPtr d = Open(display);
    if (!d)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // Sent to the root with the redirect masks, as the window manager selects them there, so it
    // receives the request; the client window itself does not have to handle it.
    event.xclient.message_type = XInternAtom(d.get(), "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // from a pager or the like: a person's request
    XSendEvent(d.get(), DefaultRootWindow(d.get()), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(d.get());
}

// Override-redirect windows such as menus and tooltips, which no window manager lists; as children
// of the root, their x and y are already screen coordinates, and windows of 1 pixel or less in
// either direction are left out.
std::vector<ScreenRect> PopupWindows(const std::string& display) {
    std::vector<ScreenRect> out;
    DisplayPtr d = Open(display);
    if (!d)
        return out;
    IgnoringErrors ignoring(d.get());
    for (Window w : Children(d.get(), DefaultRootWindow(d.get()))) {
        XWindowAttributes attrs{};
        if (XGetWindowAttributes(d.get(), w, &attrs) && attrs.map_state == IsViewable &&
            attrs.override_redirect && attrs.c_class == InputOutput && attrs.width > 1 &&
            attrs.height > 1)
            out.push_back(
                ScreenRect{attrs.x, attrs.y, attrs.x + attrs.width, attrs.y + attrs.height});
    }
    return out;
}

namespace {

// `rect` cut to the image.
ScreenRect Clip(ScreenRect rect, const ScreenImage& image) {
    // Can come out empty when `rect` lies outside the image; callers check Empty.
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    rect.right = std::min(rect.right, image.width);
    rect.bottom = std::min(rect.bottom, image.height);
    return rect;
}

}  // namespace

// True when at least a tenth of the pixels are not black and more than `minColours` distinct
// colours show; in a 100x100 rectangle, 1000 non-black pixels pass and 999 do not.
bool ShowsPicture(const ScreenImage& image, ScreenRect rect, int minColours) {
    if (!image.Valid())
        return false;
    rect = Clip(rect, image);
    if (rect.Empty())
        return false;
    size_t lit = 0;
    std::unordered_set<unsigned> colours;
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) {
            const unsigned p = image.At(x, y);
            if (p != 0)
                ++lit;
            // The set stops growing once it holds minColours + 1 colours, which is enough to
            // decide.
            if (colours.size() <= static_cast<size_t>(minColours))
                colours.insert(p);
        }
    }
    const size_t total = static_cast<size_t>(rect.Width()) * rect.Height();
    return lit * 10 >= total && colours.size() > static_cast<size_t>(minColours);
}

bool Differs(const ScreenImage& before, const ScreenImage& after, ScreenRect rect,
             double minShare) {
    // Images that cannot be compared count as differing.
    if (!before.Valid() || !after.Valid() || before.width != after.width ||
        before.height != after.height)
        return true;
    rect = Clip(rect, after);
    if (rect.Empty())
        return false;
    size_t changed = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            changed += before.At(x, y) != after.At(x, y);
    const size_t total = static_cast<size_t>(rect.Width()) * rect.Height();
    // `changed > 0` keeps a minShare of 0 from judging identical areas different; with 0.01, a
    // 200x100 rectangle needs 200 changed pixels.
    return changed > 0 && static_cast<double>(changed) >= minShare * static_cast<double>(total);
}

// The share of `part`'s pixels that differ from `whole` at (left, top); 1.0 when `part` does not
// fit inside `whole`.
double DifferingShare(const ScreenImage& whole, const ScreenImage& part, int left, int top,
                      int tolerance) {
    if (!whole.Valid() || !part.Valid() || left < 0 || top < 0 || left + part.width > whole.width ||
        top + part.height > whole.height)
        return 1.0;
    auto channelsDiffer = [tolerance](unsigned a, unsigned b) {
        // Shifts 0, 8 and 16 test blue, green and red; with tolerance 2, 0x102030 against 0x102033
        // differs by 3 in blue and is counted.
        for (int shift = 0; shift <= 16; shift += 8) {
            const int d =
                static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
            if (d > tolerance || d < -tolerance)
                return true;
        }
        return false;
    };
    size_t differing = 0;
    for (int y = 0; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x)
            differing += channelsDiffer(part.At(x, y), whole.At(left + x, top + y));
    return static_cast<double>(differing) / (static_cast<double>(part.width) * part.height);
}

ScreenWatch::ScreenWatch(const std::string& display) {
    Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!d)
        return;
    // Kept even without the Damage extension, so MappedWindows and CaptureRect still work; only
    // the damage object is not created then.
    display_ = d;
    int event = 0, error = 0;
    if (!XDamageQueryExtension(d, &event, &error))
        return;
    const Window root = DefaultRootWindow(d);
    // Frames mapped, moved and resized, the window manager's client lists, and any drawing.
    XSelectInput(d, root, SubstructureNotifyMask | PropertyChangeMask);
    // A NonEmpty damage object reports once when drawing starts and stays quiet until it is
    // subtracted, which Wait does.
    damage_ = XDamageCreate(d, root, XDamageReportNonEmpty);
    // The selections and the damage object exist on the server before the constructor returns, so
    // any change after it is reported.
    XSync(d, False);
}

ScreenWatch::~ScreenWatch() {
    auto* d = static_cast<Display*>(display_);
    if (!d)
        return;
    if (damage_)
        XDamageDestroy(d, damage_);
    XCloseDisplay(d);
}

// True once any event has come, after draining the whole queue; false at the deadline or without a
// display.
bool ScreenWatch::Wait(std::chrono::steady_clock::time_point deadline) {
    auto* d = static_cast<Display*>(display_);
    if (!d)
        return false;
    for (;;) {
        if (XPending(d) > 0) {
            XEvent event;
            while (XPending(d) > 0)
                XNextEvent(d, &event);
            // Drawing from here on reports again (a damage object reports once until cleared);
            // cleared before the caller looks, so nothing drawn after its look goes unseen.
            XDamageSubtract(d, damage_, None, None);
            XSync(d, False);
            return true;
        }
        // The remaining time is truncated to milliseconds, so less than 1 ms left already counts
        // as the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        // Sleeps until the connection has data; the extra millisecond lets the wait reach the
        // deadline rather than end just before it, and the clamp keeps the value within int.
        poll(&fd, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
    }
}

std::vector<ScreenWindow> ScreenWatch::MappedWindows() {
    // Reuses the watch's own connection instead of opening one per call; empty without a display.
    return display_ ? Mapped(static_cast<Display*>(display_)) : std::vector<ScreenWindow>();
}

ScreenImage ScreenWatch::CaptureRect(ScreenRect rect) {
    return display_ ? Capture(static_cast<Display*>(display_), rect) : ScreenImage();
}

}  // namespace vt::testing
