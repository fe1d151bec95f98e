// Text of the skins through pango: the paint manager's fonts (index = order of
// the layout's <Font> entries, -1 = the default font) as pango fonts, sizes in
// pixels as the layouts give them, with a CJK font behind every family so that
// Chinese text always has glyphs; drawing with the label's alignment flags,
// end ellipsis and word wrap, clipped to the rectangle; measuring for layout.
//
// Thread safety: the calling thread's pango font map; no shared state.
#pragma once

#include <cairo.h>

#include <string>

#include "platform/duilib/UIlib.h"

typedef struct _PangoLayout PangoLayout;

namespace vt::render {

// The font family every skin font falls back to.
inline constexpr const char* kFallbackFamilies = "WenQuanYi Micro Hei,DejaVu Sans,sans-serif";

struct TextRun {
    std::wstring text;
    DWORD color = 0xFF000000;
    int font = -1;
    UINT style = DuiLib::DT_VCENTER | DuiLib::DT_SINGLELINE;
};

// A layout of `text` in the manager's font, laid out for `cxMax` (no limit
// when <= 0) under the flags of `style`. The caller unrefs it.
PangoLayout* MakeLayout(cairo_t* cr, DuiLib::CPaintManagerUI& manager, const TextRun& run,
                        int cxMax);
// Draws `run` inside `rc`, clipped to it.
void DrawText(cairo_t* cr, DuiLib::CPaintManagerUI& manager, const RECT& rc, const TextRun& run);
// The pixel size `text` needs (wrapped at `cxMax` when above 0).
SIZE MeasureText(DuiLib::CPaintManagerUI& manager, const std::wstring& text, int font, int cxMax);
// The height of a line of text in `font` (the layout's size estimate).
int FontLineHeight(const DuiLib::TFontInfo& font);
// The same, remembered per font description on the calling thread (layout asks often).
int CachedFontLineHeight(const DuiLib::TFontInfo& font);
// The x offset (pixels from the text's left) of character `index` of a
// single-line run laid out in `rc`'s width (for carets and selections).
double CharOffset(cairo_t* cr, DuiLib::CPaintManagerUI& manager, const TextRun& run, int index);
// Removes the {b}{/b}{c #..} markup of "showhtml" labels.
std::wstring StripMarkup(const std::wstring& text);

}  // namespace vt::render
