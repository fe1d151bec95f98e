// Reading a window's property from the X server: the values of a property of
// format 32 (CARDINAL, WINDOW, ATOM...), as the desktop's questions and the
// desktop tests read what a window manager announces on the root window; and
// the renderer's own connection to the display, which any thread may use.
//
// Thread safety: as Xlib's for `dpy` (one thread at a time per connection);
// WithDesktopConnection from any thread.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <sys/types.h>

#include <functional>
#include <vector>

namespace vt::render {

// The values of property `name` of `window` when it exists with type `type`
// (AnyPropertyType: any type), format 32 and at least one value; false
// otherwise, `out` unchanged. At most 1024 values are read.
bool ReadLongs(Display* dpy, Window window, const char* name, std::vector<long>& out,
               Atom type = XA_CARDINAL);

// Runs `work` with the renderer's own connection to the display, under that connection's lock
// (`work` must not ask for it again); false when no display can be opened.
bool WithDesktopConnection(const std::function<void(Display*)>& work);

// The process of the client that made `window`, as the X server knows it; 0 when unknown.
pid_t XServerClientPid(Display* dpy, Window window);

}  // namespace vt::render
