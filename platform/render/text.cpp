/*
 * Lays out, draws and measures skin text with Pango over cairo for the UI library's paint manager.
 * A font index resolves to the manager's font info, or its default, and becomes a Pango font
 * description. MakeLayout joins that description with a TextRun's text and DT_ style flags.
 * DrawText, MeasureText and CharOffset each build a layout through it and release it with
 * g_object_unref. Line heights are measured once per font name, size, weight and slant on each
 * thread and then cached. StripMarkup removes brace and angle tags from text, keeping {n} or <n>
 * as a newline.
 */
#include "platform/render/text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "platform/core/text.h"

namespace vt::render {
namespace {

using namespace DuiLib;

PangoFontDescription* Describe(const TFontInfo* info) {
    // The skin's font name goes first and the fallback list after it, comma-separated, so Pango
    // tries them in that order.
    std::string families = kFallbackFamilies;
    if (!info->sFontName.IsEmpty())
        families = vt::WideToUtf8String(info->sFontName.str()) + "," + families;
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, families.c_str());
    // Skins give the character height in pixels.
    const int size = info->iSize > 0 ? info->iSize : 12;
    // Absolute size is in device units, so the skin's pixel height is kept rather than read as
    // points.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_font_description_set_weight(font, info->bBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font, info->bItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return font;
}

PangoFontDescription* FontFor(CPaintManagerUI& manager, int index) {
    // A negative index, or one for which GetFontInfo gives null, falls back to the manager's
    // default font.
    const TFontInfo* info = index >= 0 ? manager.GetFontInfo(index) : nullptr;
    return Describe(info ? info : &manager.GetDefaultFontInfo());
}

bool Underlined(CPaintManagerUI& manager, int index) {
    const TFontInfo* info = index >= 0 ? manager.GetFontInfo(index) : nullptr;
    return (info ? info : &manager.GetDefaultFontInfo())->bUnderline;
}

void SetColor(cairo_t* cr, DWORD color) {
    // The color is 0xAARRGGBB; each byte is scaled to the 0..1 range cairo takes.
    const double a = ((color >> 24) & 0xFF) / 255.0;
    cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          (color & 0xFF) / 255.0, a);
}

}  // namespace

// Example: L"a{b}c{n}d" becomes L"ac\nd": {b} is dropped and {n} turns into a newline. An opener
// with no closer after it is kept as plain text.
std::wstring StripMarkup(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'{' || text[i] == L'<') {
            const wchar_t close = text[i] == L'{' ? L'}' : L'>';
            size_t end = text.find(close, i);
            if (end != std::wstring::npos) {
                // Only a tag holding exactly one n counts as a newline, so {nn} is dropped like
                // any other tag.
                if (text.compare(i + 1, 1, L"n") == 0 && end == i + 2)
                    out += L'\n';
                i = end;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

PangoLayout* MakeLayout(cairo_t* cr, CPaintManagerUI& manager, const TextRun& run, int cxMax) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = FontFor(manager, run.font);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    const std::string utf8 = vt::WideToUtf8String(run.text);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    if (Underlined(manager, run.font)) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    // DT_SINGLELINE overrides DT_WORDBREAK.
    const bool wrap = (run.style & DT_WORDBREAK) && !(run.style & DT_SINGLELINE);
    // The width is set only when wrapping or ellipsizing with a positive cxMax. Otherwise it stays
    // unset (negative), which DrawText checks to align the text itself.
    if (cxMax > 0 && (wrap || (run.style & DT_END_ELLIPSIS)))
        pango_layout_set_width(layout, cxMax * PANGO_SCALE);
    if (wrap) {
        // WORD_CHAR also breaks inside a word that is too long for the line.
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    } else if (run.style & DT_END_ELLIPSIS) {
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    if (run.style & DT_SINGLELINE)
        pango_layout_set_single_paragraph_mode(layout, TRUE);
    // Pango applies this alignment only inside a set width.
    if (run.style & DT_CENTER)
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    else if (run.style & DT_RIGHT)
        pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
    return layout;
}

void DrawText(cairo_t* cr, CPaintManagerUI& manager, const RECT& rc, const TextRun& run) {
    const int width = rc.right - rc.left;
    const int height = rc.bottom - rc.top;
    if (run.text.empty() || width <= 0 || height <= 0)
        return;
    PangoLayout* layout = MakeLayout(cr, manager, run, width);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    double x = rc.left;
    // With no width, Pango has no box to align in, so x is moved instead. Subtracting logical.x
    // puts the logical box at x. Example: a 200-wide rect and 80-wide centered text give x = left
    // + 60.
    if (pango_layout_get_width(layout) < 0) {
        if (run.style & DT_CENTER)
            x = rc.left + (width - logical.width) / 2.0;
        else if (run.style & DT_RIGHT)
            x = rc.right - logical.width;
        x -= logical.x;
    }
    double y = rc.top;
    // When the text is taller than the rect, the offset goes negative and the clip below trims the
    // overflow.
    if (run.style & DT_VCENTER)
        y = rc.top + (height - logical.height) / 2.0;
    else if (run.style & DT_BOTTOM)
        y = rc.bottom - logical.height;
    cairo_save(cr);
    cairo_rectangle(cr, rc.left, rc.top, width, height);
    cairo_clip(cr);
    // A zero alpha byte is treated as opaque, so 0x00FF0000 draws as 0xFFFF0000.
    SetColor(cr, (run.color >> 24) ? run.color : (run.color | 0xFF000000));
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

SIZE MeasureText(CPaintManagerUI& manager, const std::wstring& text, int font, int cxMax) {
    // The 1x1 surface only gives Pango a context to measure in.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    TextRun run;
    run.text = text;
    run.font = font;
    // A positive cxMax wraps at that width; otherwise the text is measured as one unbounded line.
    run.style = cxMax > 0 ? DT_WORDBREAK : DT_SINGLELINE;
    PangoLayout* layout = MakeLayout(cr, manager, run, cxMax);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return SIZE{logical.width, logical.height};
}

int FontLineHeight(const TFontInfo& info) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = Describe(&info);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // Latin and CJK together, so the line is as tall as either needs.
    pango_layout_set_text(layout, "Ag\xE5\xAD\xA6", -1);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return logical.height;
}

int CachedFontLineHeight(const TFontInfo& font) {
    // The key leaves out underline. Entries are kept for the thread's lifetime and never evicted.
    thread_local std::map<std::tuple<std::wstring, int, bool, bool>, int> heights;
    const auto key = std::make_tuple(font.sFontName.str(), font.iSize, font.bBold, font.bItalic);
    auto it = heights.find(key);
    if (it == heights.end())
        it = heights.emplace(key, FontLineHeight(font)).first;
    return it->second;
}

double CharOffset(cairo_t* cr, CPaintManagerUI& manager, const TextRun& run, int index) {
    TextRun plain = run;
    // Style is replaced with a single unbounded line, so the offset is measured along the
    // unwrapped text.
    plain.style = DT_SINGLELINE;
    PangoLayout* layout = MakeLayout(cr, manager, plain, 0);
    const std::wstring prefix = run.text.substr(0, std::clamp<size_t>(index, 0, run.text.size()));
    // Pango indexes by UTF-8 bytes, so the wide-character prefix is converted to get the byte
    // offset; an index past the end is clamped to the text's length.
    const int byteIndex = static_cast<int>(vt::WideToUtf8String(prefix).size());
    PangoRectangle pos;
    pango_layout_index_to_pos(layout, byteIndex, &pos);
    g_object_unref(layout);
    // pos.x is in Pango units; dividing by PANGO_SCALE gives pixels, fractions kept.
    return pos.x / static_cast<double>(PANGO_SCALE);
}

}  // namespace vt::render
