// The renderer of the UI library on cairo and pango. It paints a laid-out
// control tree as DuiLib skins describe it: background colours and gradients,
// background and state images, borders and round corners, texts in the skin's
// fonts, edits with caret and selection, progress bars, sliders, scroll bars
// and animation frames. Pictures are cached per paint manager.
//
// CairoRenderer is the IRenderUI the process installs: a window shown on a
// display (display_host.h) gets its paint there; headless windows draw nothing
// on WM_PAINT, except the one a screenshot setting names (offscreen.h).
//
// Thread safety: painting and the image caches belong to the manager's thread.
#pragma once

#include <cairo.h>

#include <set>
#include <string>

#include "platform/duilib/UIlib.h"

namespace vt::render {

class ImageCache;

// Paints the manager's tree into `cr`, whose origin is the window's client
// top-left, within `rcPaint` (client coordinates).
void PaintTree(DuiLib::CPaintManagerUI& manager, cairo_t* cr, const RECT& rcPaint);

// The picture cache of a manager (made on first use, dropped with the manager).
ImageCache& ImagesOf(DuiLib::CPaintManagerUI& manager);

// Image names painting asked for that could not be loaded, and that loaded.
std::set<std::wstring> MissingImages(DuiLib::CPaintManagerUI& manager);
std::set<std::wstring> LoadedImages(DuiLib::CPaintManagerUI& manager);

class CairoRenderer : public DuiLib::IRenderUI {
public:
    void Paint(DuiLib::CPaintManagerUI& manager, HDC hdc, const RECT& rcPaint) override;
};

}  // namespace vt::render
