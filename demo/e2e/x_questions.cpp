/*
 * XQuestions opens its own X connection and an unmapped 10×10 window of its own that listens for
 * property changes; the destructor closes the connection. Property reads go through Cardinal,
 * which yields one 32-bit item or -1. ShownTopLevels lists the root's children with X errors
 * silenced, keeping the query's bottom-to-top order. WindowManagerCaughtUp clears the own window's
 * _NET_FRAME_EXTENTS, asks the window manager to set them and waits for that property change.
 * Calls other than Valid need an opened display.
 */
#include "demo/e2e/x_questions.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>

namespace e2e {

namespace {

Display* D(void* display) {
    return static_cast<Display*>(display);
}

int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

XQuestions::XQuestions() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr)
        return;
    own_ = XCreateSimpleWindow(D(display_), DefaultRootWindow(D(display_)), 0, 0, 10, 10, 0, 0, 0);
    // PropertyChangeMask makes the PropertyNotify that WindowManagerCaughtUp waits for arrive on
    // this connection; XSync makes the window exist on the server before any request names it.
    XSelectInput(D(display_), own_, PropertyChangeMask);
    XSync(D(display_), False);
}

XQuestions::~XQuestions() {
    if (display_ != nullptr)
        XCloseDisplay(D(display_));
}

unsigned long XQuestions::Intern(const char* name) {
    return XInternAtom(D(display_), name, False);
}

long XQuestions::Cardinal(unsigned long window, const char* name, bool anyType) {
    ::Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long value = -1;
    // One 32-bit unit is asked for; a property of another type than asked, or absent, leaves count
    // at 0, so the result is -1. Format-32 data arrives as C longs, hence the long read.
    if (XGetWindowProperty(D(display_), window, Intern(name), 0, 1, False,
                           anyType ? AnyPropertyType : XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && format == 32 && count == 1)
        value = *reinterpret_cast<long*>(data);
    if (data != nullptr)
        XFree(data);
    return value;
}

long XQuestions::RootCardinal(const char* name) {
    return Cardinal(DefaultRootWindow(D(display_)), name, false);
}

void XQuestions::DeleteRootProperty(const char* name) {
    XDeleteProperty(D(display_), DefaultRootWindow(D(display_)), Intern(name));
    XSync(D(display_), False);
}

bool XQuestions::InNormalState(unsigned long window) {
    // WM_STATE has its own type, so anyType is needed; an unset state gives -1, which is not
    // NormalState.
    return Cardinal(window, "WM_STATE", true) == NormalState;
}

int XQuestions::ClientTop(unsigned long window) {
    int x = 0, y = 0;
    Window child = None;
    // Translating the client's own origin to the root gives its screen position however deep the
    // frame has reparented it.
    XTranslateCoordinates(D(display_), window, DefaultRootWindow(D(display_)), 0, 0, &x, &y,
                          &child);
    return y;
}

std::vector<unsigned long> XQuestions::ShownTopLevels() {
    std::vector<unsigned long> shown;
    // A window may go between the listing and the question about it.
    const XErrorHandler previous = XSetErrorHandler(IgnoreXError);
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(D(display_), DefaultRootWindow(D(display_)), &root, &parent, &children, &count);
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attrs{};
        if (XGetWindowAttributes(D(display_), children[i], &attrs) &&
            attrs.map_state == IsViewable && attrs.c_class == InputOutput && attrs.width > 1 &&
            attrs.height > 1)
            shown.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    XSync(D(display_), False);
    XSetErrorHandler(previous);
    return shown;
}

bool XQuestions::WindowManagerCaughtUp(int seconds) {
    Display* d = D(display_);
    const ::Atom extents = Intern("_NET_FRAME_EXTENTS");
    // Deleting first means only a value the window manager writes after this request counts as its
    // answer.
    XDeleteProperty(d, own_, extents);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = own_;
    request.xclient.message_type = Intern("_NET_REQUEST_FRAME_EXTENTS");
    request.xclient.format = 32;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    XFlush(d);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == PropertyNotify && e.xproperty.window == own_ &&
                e.xproperty.atom == extents && e.xproperty.state == PropertyNewValue)
                return true;
        }
        // Time left to the deadline, e.g. 2 s gives at most 2000 ms to poll; poll wakes when the
        // connection has data, then the loop drains it, discarding other events.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

}  // namespace e2e
