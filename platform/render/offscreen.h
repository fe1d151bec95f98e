// Offscreen rendering: a window's control tree painted into an image surface
// and written as PNG, with no display needed. Tests and screenshots use it.
//
// The screenshot setting: with VT_SCREENSHOT=/path/file.png a program writes
// its main window (the first unowned top-level window of the UI library that is
// painted) to that file each time the window is painted, so the file always
// shows the latest frame. The file is replaced whole (written beside it, then
// renamed).
//
// The control-map setting: with VT_CONTROL_MAP=/folder a program writes, after
// each paint of a window of the UI library, "<folder>/<window class>.txt": one
// line per control of the window's tree, in tree order, with tab-separated
// fields name, class, left, top, right, bottom (screen pixels), visible (1 or
// 0, hidden parents included), tag and text. Tests that drive real windows
// from another process find controls there; the file is replaced whole, when
// the window's map changes and at a new window's first paint.
//
// Thread safety: call on the window's thread.
#pragma once

#include <cairo.h>

#include <string>

#include "platform/duilib/UIlib.h"

namespace vt {

// Lays the tree out and paints it at the window's client size; null when the
// window has no paint manager or no size. The caller destroys the surface.
cairo_surface_t* RenderWindowToSurface(HWND hwnd);
cairo_surface_t* RenderManagerToSurface(DuiLib::CPaintManagerUI& manager);
// The same written as PNG to `path` (UTF-8); false when nothing could be
// rendered or the file could not be written.
bool RenderWindowToPng(HWND hwnd, const std::string& path);
bool RenderManagerToPng(DuiLib::CPaintManagerUI& manager, const std::string& path);

namespace render {

// Called after each paint: writes the screenshot the setting asks for.
void ScreenshotAfterPaint(DuiLib::CPaintManagerUI& manager);
// Called after each paint: writes the control map the setting asks for.
void ControlMapAfterPaint(DuiLib::CPaintManagerUI& manager);

}  // namespace render
}  // namespace vt
