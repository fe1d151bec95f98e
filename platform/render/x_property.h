// Reading a window's property from the X server: the values of a property of
// format 32 (CARDINAL, WINDOW, ATOM...), as the desktop's questions and the
// desktop tests read what a window manager announces on the root window.
//
// Thread safety: as Xlib's for `dpy` (one thread at a time per connection).
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace vt::render {

// The values of property `name` of `window` when it exists with type `type`
// (AnyPropertyType: any type), format 32 and at least one value; false
// otherwise, `out` unchanged. At most 1024 values are read.
bool ReadLongs(Display* dpy, Window window, const char* name, std::vector<long>& out,
               Atom type = XA_CARDINAL);

}  // namespace vt::render
