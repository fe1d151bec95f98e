/*
 * Paints a DuiLib control tree with cairo. PaintTree clips to the paint rectangle and the window's
 * round corners, then gives the root to a TreePainter. The TreePainter walks the tree depth first
 * and, for each visible control, clips to the visible part and paints background, state images,
 * text, children and finally the border, so borders lie over children. Pictures come from one
 * ImageCache per paint manager, held in a thread-local map keyed by the manager's address; each
 * ImagesOf call drops the entries of managers that are no longer live. CairoRenderer::Paint
 * ignores the HDC, paints through the display host, then runs the screenshot and control-map
 * steps.
 */
#include "platform/render/cairo_renderer.h"

#include <algorithm>
#include <map>
#include <memory>

#include "platform/duilib/live_managers.h"
#include "platform/render/display_host.h"
#include "platform/render/image.h"
#include "platform/render/offscreen.h"
#include "platform/render/text.h"

namespace vt::render {
namespace {

using namespace DuiLib;

// Colours here are 0xAARRGGBB with alpha in the top byte, the layout SetColor and Opaque read.
constexpr DWORD kDefaultTextColor = 0xFF000000;
constexpr DWORD kDefaultBarColor = 0xFF3C8CE7;
constexpr DWORD kSelectionColor = 0xFF3399FF;

// One cache per live manager of this thread; entries of dead managers go at
// the next lookup.
std::map<const CPaintManagerUI*, std::unique_ptr<ImageCache>>& Caches() {
    // Being thread_local, each thread sees only the caches of managers it painted, so the map
    // needs no lock.
    thread_local std::map<const CPaintManagerUI*, std::unique_ptr<ImageCache>> caches;
    return caches;
}

void SetColor(cairo_t* cr, DWORD color) {
    // Each byte becomes a 0..1 channel: 0xFF3C8CE7 gives r 60/255, g 140/255, b 231/255, a 1.
    cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          (color & 0xFF) / 255.0, ((color >> 24) & 0xFF) / 255.0);
}

// Colours written "#RRGGBB" come out with alpha 0 from some skins; a colour
// that names anything is opaque unless it says otherwise.
DWORD Opaque(DWORD color) {
    // 0x00123456 becomes 0xFF123456, 0x80123456 is kept, and 0 stays 0, which callers read as "no
    // colour".
    return (color >> 24) ? color : (color ? color | 0xFF000000 : 0);
}

constexpr double kHalfPi = 1.5707963267948966;

// Radii are capped at half the size, and a zero radius falls back to a plain rectangle. Arcs of
// radius 1 are drawn in a space scaled by rx and ry, giving elliptical corners clockwise from the
// top right; with w=100, h=40 and rx=ry=10 their centres are (90,10), (90,30), (10,30) and
// (10,10).
void RoundedPath(cairo_t* cr, double x, double y, double w, double h, double rx, double ry) {
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // A new sub-path keeps the first arc from being joined by a line to any current point.
    cairo_new_sub_path(cr);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, rx, ry);
    const double W = w / rx, H = h / ry;
    cairo_arc(cr, W - 1, 1, 1, -kHalfPi, 0);
    cairo_arc(cr, W - 1, H - 1, 1, 0, kHalfPi);
    cairo_arc(cr, 1, H - 1, 1, kHalfPi, 2 * kHalfPi);
    cairo_arc(cr, 1, 1, 1, 2 * kHalfPi, 3 * kHalfPi);
    // The scale is undone before closing, so a later stroke's line width is not scaled too.
    cairo_restore(cr);
    cairo_close_path(cr);
}

RECT Deflate(const RECT& rc, const RECT& by) {
    // Each side moves inward by the matching field of `by`; an inverted result is not checked
    // here.
    return RECT{rc.left + by.left, rc.top + by.top, rc.right - by.right, rc.bottom - by.bottom};
}

// `out` is always written; edges that only touch give an empty result, e.g. {0,0,10,10} with
// {10,0,20,10} yields left == right and false.
bool Intersect(const RECT& a, const RECT& b, RECT& out) {
    out = RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
    return out.left < out.right && out.top < out.bottom;
}

// Made for one paint; it holds the manager, the context and that manager's image cache for the
// walk.
class TreePainter {
public:
    TreePainter(CPaintManagerUI& manager, cairo_t* cr)
        : manager_(manager), cr_(cr), images_(ImagesOf(manager)) {}

    void Control(CControlUI* control, const RECT& clip) {
        if (!control || !control->IsVisible())
            return;
        const RECT rc = control->GetPos();
        RECT visible;
        if (!Intersect(rc, clip, visible))
            return;
        // The save is paired with the restore at the end, so this control's clip never reaches its
        // siblings.
        cairo_save(cr_);
        cairo_rectangle(cr_, visible.left, visible.top, visible.right - visible.left,
                        visible.bottom - visible.top);
        cairo_clip(cr_);
        // borderround gives the full corner size, halved into radii: "8,8" clips with 4-pixel
        // corners.
        const SIZE round = DuiLib::ParseSize(control->GetAttribute(L"borderround"));
        if (round.cx > 0 && round.cy > 0) {
            RoundedPath(cr_, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                        round.cx / 2.0, round.cy / 2.0);
            cairo_clip(cr_);
        }
        Background(control, rc);
        Status(control, rc);
        Text(control, rc);
        if (auto* container = dynamic_cast<CContainerUI*>(control))
            Children(container, rc, visible);
        Border(control, rc, round);
        cairo_restore(cr_);
    }

private:
    // A null or empty name returns false without drawing, which lets callers fall back to another
    // picture.
    bool Image(const RECT& rc, LPCTSTR text) {
        return text && *text && DrawImage(cr_, images_, rc, text);
    }
    bool Image(CControlUI* control, const RECT& rc, const wchar_t* attribute) {
        return control->HasAttribute(attribute) && Image(rc, control->GetAttribute(attribute));
    }

    void Fill(RECT rc, DWORD color) {
        SetColor(cr_, color);
        cairo_rectangle(cr_, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
        cairo_fill(cr_);
    }

    void Background(CControlUI* control, const RECT& rc) {
        const DWORD c1 = Opaque(control->GetBkColor());
        const DWORD c2 = Opaque(DuiLib::ParseColor(control->GetAttribute(L"bkcolor2")));
        const DWORD c3 = Opaque(DuiLib::ParseColor(control->GetAttribute(L"bkcolor3")));
        // The gradient needs both colours set after Opaque; with a third colour, the second sits
        // at the middle and the third ends it.
        if (c1 && c2) {
            // A vertical gradient, through the third colour in the middle when given.
            cairo_pattern_t* pattern = cairo_pattern_create_linear(0, rc.top, 0, rc.bottom);
            auto stop = [&](double at, DWORD c) {
                cairo_pattern_add_color_stop_rgba(pattern, at, ((c >> 16) & 0xFF) / 255.0,
                                                  ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                                                  ((c >> 24) & 0xFF) / 255.0);
            };
            stop(0, c1);
            if (c3) {
                stop(0.5, c2);
                stop(1, c3);
            } else {
                stop(1, c2);
            }
            cairo_set_source(cr_, pattern);
            cairo_rectangle(cr_, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
            cairo_fill(cr_);
            cairo_pattern_destroy(pattern);
        } else if (c1) {
            Fill(rc, c1);
        }
        // An animation shows only its current frame, not its background image.
        if (auto* animation = dynamic_cast<CAnimationUI*>(control)) {
            Image(rc, animation->GetCurrentImage());
            return;
        }
        // A picture that cannot be loaded (an app's icon not downloaded yet) gives way to the
        // control's fallback picture, when it names one.
        const LPCTSTR background = control->GetBkImage();
        // The fallback is tried only when a background image was named and could not be drawn.
        if (!Image(rc, background) && background != nullptr && *background != L'\0')
            Image(control, rc, L"fallbackimage");
    }

    void Status(CControlUI* control, const RECT& rc) {
        // A selected option with a selected image draws it and its fore image and skips every
        // other state image.
        if (auto* option = dynamic_cast<COptionUI*>(control)) {
            if (option->IsSelected() && Image(rc, option->GetSelectedImage())) {
                Image(control, rc, L"foreimage");
                return;
            }
        }
        if (auto* button = dynamic_cast<CButtonUI*>(control)) {
            ButtonStatus(button, rc);
        } else if (auto* combo = dynamic_cast<CComboUI*>(control)) {
            bool drawn = (combo->IsEnabled() || !Image(control, rc, L"disabledimage")) &&
                         combo->IsFocused() && Image(rc, combo->GetPushedImage());
            if (!drawn)
                Image(rc, combo->GetNormalImage());
        } else if (dynamic_cast<CEditUI*>(control)) {
            bool drawn = false;
            if (!control->IsEnabled())
                drawn = Image(control, rc, L"disabledimage");
            else if (control->IsFocused())
                drawn = Image(control, rc, L"focusedimage");
            if (!drawn)
                Image(control, rc, L"normalimage");
        } else if (auto* slider = dynamic_cast<CSliderUI*>(control)) {
            // Sliders, progress bars and scroll bars return early: Bar paints the fore image
            // itself, clipped to the filled part.
            Bar(slider, rc);
            Thumb(slider, rc);
            return;
        } else if (auto* progress = dynamic_cast<CProgressUI*>(control)) {
            Bar(progress, rc);
            return;
        } else if (auto* bar = dynamic_cast<CScrollBarUI*>(control)) {
            ScrollThumb(bar, rc);
            return;
        }
        Image(control, rc, L"foreimage");
    }

    void ButtonStatus(CButtonUI* button, const RECT& rc) {
        bool drawn = false;
        // Priority is disabled, pushed (falling back to hot), hot, then focused; the normal image
        // is drawn when none of them drew.
        if (!button->IsEnabled())
            drawn = Image(rc, button->GetDisabledImage());
        else if (button->IsPushedInside())
            drawn = Image(rc, button->GetPushedImage()) || Image(rc, button->GetHotImage());
        else if (button->IsHot())
            drawn = Image(rc, button->GetHotImage());
        else if (button->IsFocused())
            drawn = Image(rc, button->GetFocusedImage());
        if (!drawn)
            Image(rc, button->GetNormalImage());
        // When hot, hotforeimage replaces foreimage and is not drawn on top of it.
        if (button->IsHot() && button->HasAttribute(L"hotforeimage"))
            Image(button, rc, L"hotforeimage");
        else
            Image(button, rc, L"foreimage");
    }

    // The filled part of a progress bar: the fore image revealed up to the value.
    void Bar(CProgressUI* progress, const RECT& rc) {
        // The span is at least 1, so min == max cannot divide by zero. With min 0, max 200, value
        // 50 and width 100, part is 0.25 and the fill ends 25 pixels in.
        const int span = std::max(1, progress->GetMaxValue() - progress->GetMinValue());
        const double part = (progress->GetValue() - progress->GetMinValue()) / double(span);
        RECT filled = rc;
        if (progress->IsHorizontal())
            filled.right = rc.left + static_cast<LONG>((rc.right - rc.left) * part + 0.5);
        else
            filled.top = rc.bottom - static_cast<LONG>((rc.bottom - rc.top) * part + 0.5);
        // At the minimum value nothing is filled, so nothing is drawn.
        if (filled.right <= filled.left || filled.bottom <= filled.top)
            return;
        cairo_save(cr_);
        cairo_rectangle(cr_, filled.left, filled.top, filled.right - filled.left,
                        filled.bottom - filled.top);
        cairo_clip(cr_);
        // The fore image is laid out over the whole bar and clipped to the filled part, so it is
        // revealed rather than squeezed.
        if (!Image(progress, rc, L"foreimage")) {
            const DWORD color = Opaque(DuiLib::ParseColor(progress->GetAttribute(L"forecolor")));
            Fill(filled, color ? color : kDefaultBarColor);
        }
        cairo_restore(cr_);
    }

    void Thumb(CSliderUI* slider, const RECT& rc) {
        SIZE size = DuiLib::ParseSize(slider->GetAttribute(L"thumbsize"));
        // A missing or non-positive thumbsize falls back to 10x10.
        if (size.cx <= 0 || size.cy <= 0)
            size = SIZE{10, 10};
        const int span = std::max(1, slider->GetMaxValue() - slider->GetMinValue());
        const double part = (slider->GetValue() - slider->GetMinValue()) / double(span);
        RECT thumb;
        if (slider->IsHorizontal()) {
            // The thumb travels the width minus its own; with width 110, thumb 10 and part 0.5 it
            // starts 50 pixels in, centred vertically.
            const LONG x = rc.left + static_cast<LONG>((rc.right - rc.left - size.cx) * part);
            const LONG y = (rc.top + rc.bottom - size.cy) / 2;
            thumb = RECT{x, y, x + size.cx, y + size.cy};
        } else {
            // A vertical slider fills from the bottom, so the thumb rises as the value grows.
            const LONG y =
                rc.bottom - size.cy - static_cast<LONG>((rc.bottom - rc.top - size.cy) * part);
            const LONG x = (rc.left + rc.right - size.cx) / 2;
            thumb = RECT{x, y, x + size.cx, y + size.cy};
        }
        if (Image(slider, thumb, L"thumbimage"))
            return;
        // Without a thumb image: a white ellipse with a grey one-pixel outline.
        SetColor(cr_, 0xFFFFFFFF);
        RoundedPath(cr_, thumb.left, thumb.top, size.cx, size.cy, size.cx / 2.0, size.cy / 2.0);
        cairo_fill_preserve(cr_);
        SetColor(cr_, 0xFF808080);
        cairo_set_line_width(cr_, 1);
        cairo_stroke(cr_);
    }

    void ScrollThumb(CScrollBarUI* bar, const RECT&) {
        // A range of zero or less means nothing scrolls, so no thumb is drawn.
        if (bar->GetScrollRange() <= 0)
            return;
        // Where the bar takes drags, so what is seen is what can be grabbed.
        const RECT thumb = bar->GetThumbRect();
        if (Image(bar, thumb, L"thumbnormalimage"))
            return;
        SetColor(cr_, 0xFFB0B0B0);
        // The default thumb is a grey rectangle inset by one pixel with corners of radius 3.
        RoundedPath(cr_, thumb.left + 1, thumb.top + 1, thumb.right - thumb.left - 2,
                    thumb.bottom - thumb.top - 2, 3, 3);
        cairo_fill(cr_);
    }

    void Text(CControlUI* control, const RECT& rc) {
        if (auto* edit = dynamic_cast<CEditUI*>(control)) {
            EditText(edit, rc);
            return;
        }
        if (auto* label = dynamic_cast<CLabelUI*>(control)) {
            // A progress bar draws text only when it has some.
            if (dynamic_cast<CProgressUI*>(control) && control->GetText().IsEmpty())
                return;
            TextRun run;
            run.text =
                label->IsShowHtml() ? StripMarkup(label->GetText().str()) : label->GetText().str();
            run.font = label->GetFont();
            run.style = label->GetTextStyle();
            run.color = LabelColor(label);
            DrawText(cr_, manager_, Deflate(rc, label->GetTextPadding()), run);
        } else if (auto* combo = dynamic_cast<CComboUI*>(control)) {
            TextRun run;
            run.text = combo->GetText().str();
            // With no font attribute, the font is -1.
            run.font = control->HasAttribute(L"font")
                           ? DuiLib::ParseInt(control->GetAttribute(L"font"))
                           : -1;
            run.color = Opaque(DuiLib::ParseColor(control->GetAttribute(L"textcolor")));
            if (!run.color)
                run.color = kDefaultTextColor;
            run.style = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
            DrawText(cr_, manager_,
                     Deflate(rc, DuiLib::ParseRect(control->GetAttribute(L"textpadding"))), run);
        } else if (auto* rich = dynamic_cast<CRichEditUI*>(control)) {
            TextRun run;
            run.text = rich->GetText().str();
            run.font = rich->GetFont();
            run.color = rich->GetTextColor() ? Opaque(rich->GetTextColor()) : kDefaultTextColor;
            run.style = rich->IsWordWrap() ? DT_WORDBREAK : 0;
            DrawText(cr_, manager_, Deflate(rc, rich->GetInset()), run);
        }
    }

    // Each step treats 0 as unset: disabled colour, else the selected colour of a selected option,
    // else the hot colour of a hot enabled button, else the text colour, else default black.
    DWORD LabelColor(CLabelUI* label) {
        DWORD color = 0;
        if (!label->IsEnabled())
            color = label->GetDisabledTextColor();
        else if (auto* option = dynamic_cast<COptionUI*>(label); option && option->IsSelected())
            color = option->GetSelectedTextColor();
        if (!color && label->IsEnabled()) {
            if (auto* button = dynamic_cast<CButtonUI*>(label); button && button->IsHot())
                color = button->GetHotTextColor();
        }
        if (!color)
            color = label->GetTextColor();
        return color ? Opaque(color) : kDefaultTextColor;
    }

    void EditText(CEditUI* edit, const RECT& rc) {
        TextRun run;
        run.text = edit->GetText().str();
        if (edit->IsPasswordMode())
            run.text.assign(run.text.size(), L'*');
        run.font = edit->GetFont();
        // Edits always draw on one line, with no ellipsis or word wrapping.
        run.style = (edit->GetTextStyle() | DT_SINGLELINE) & ~(DT_END_ELLIPSIS | DT_WORDBREAK);
        run.color = LabelColor(edit);
        const RECT textRc = Deflate(rc, edit->GetTextPadding());
        if (edit->IsFocused()) {
            long start = 0, end = 0;
            edit->GetSel(start, end);
            const long length = static_cast<long>(run.text.size());
            // An end that is negative or past the text becomes the length, and start is clamped
            // into 0..end. Start 5, end -1 and length 3 give 3 and 3: no highlight, caret after
            // the last character.
            if (end < 0 || end > length)
                end = length;
            start = std::clamp(start, 0L, end);
            const double x0 = textRc.left + CharOffset(cr_, manager_, run, start);
            const double x1 = textRc.left + CharOffset(cr_, manager_, run, end);
            // The height of "Ag" sets the height of the highlight and the caret, centred in the
            // text area.
            const SIZE line = render::MeasureText(manager_, L"Ag", run.font, 0);
            const double top = (textRc.top + textRc.bottom - line.cy) / 2.0;
            // The selection is filled before the text is drawn, so the text shows on top of it.
            if (x1 > x0) {
                SetColor(cr_, kSelectionColor);
                cairo_rectangle(cr_, x0, top, x1 - x0, line.cy);
                cairo_fill(cr_);
            }
            DrawText(cr_, manager_, textRc, run);
            SetColor(cr_, run.color);
            // The caret is one pixel wide at the selection end, kept inside the right edge.
            cairo_rectangle(cr_, std::min<double>(x1, textRc.right - 1), top, 1, line.cy);
            cairo_fill(cr_);
            return;
        }
        DrawText(cr_, manager_, textRc, run);
    }

    void Children(CContainerUI* container, const RECT& rc, const RECT& visible) {
        // Combo items are not painted as children.
        if (dynamic_cast<CComboUI*>(container))
            return;  // the items live in the drop-down
        RECT inner;
        // Stacked children are clipped to the inset area, and none is drawn when it does not meet
        // the visible part.
        if (!Intersect(Deflate(rc, container->GetInset()), visible, inner))
            return;
        for (int i = 0; i < container->GetCount(); ++i) {
            CControlUI* child = container->GetItemAt(i);
            if (child && child->IsVisible() && !child->IsFloat())
                Control(child, inner);
        }
        // Floating children sit above the stacked ones and may use the inset.
        for (int i = 0; i < container->GetCount(); ++i) {
            CControlUI* child = container->GetItemAt(i);
            if (child && child->IsVisible() && child->IsFloat())
                Control(child, visible);
        }
        // The vertical scroll bar comes last, over every child.
        if (CScrollBarUI* bar = container->GetVerticalScrollBar())
            Control(bar, visible);
    }

    void Border(CControlUI* control, const RECT& rc, SIZE round) {
        const int size = control->GetBorderSize();
        if (size <= 0)
            return;
        DWORD color = control->GetBorderColor();
        // A focused control uses focusbordercolor when it has one; a colour that is 0 after Opaque
        // draws no border.
        if (control->IsFocused() && control->HasAttribute(L"focusbordercolor"))
            color = DuiLib::ParseColor(control->GetAttribute(L"focusbordercolor"));
        color = Opaque(color);
        if (!color)
            return;
        SetColor(cr_, color);
        cairo_set_line_width(cr_, size);
        const double half = size / 2.0;
        // The path is inset by half the line width so the stroke stays inside rc: with size 2 it
        // runs at left+1 and covers left..left+2.
        RoundedPath(cr_, rc.left + half, rc.top + half, rc.right - rc.left - size,
                    rc.bottom - rc.top - size, round.cx / 2.0, round.cy / 2.0);
        cairo_stroke(cr_);
    }

    CPaintManagerUI& manager_;
    cairo_t* cr_;
    ImageCache& images_;
};

}  // namespace

ImageCache& ImagesOf(CPaintManagerUI& manager) {
    auto& caches = Caches();
    // The manager asked for is never checked for liveness, so its own entry is always kept.
    for (auto it = caches.begin(); it != caches.end();) {
        if (it->first != &manager && !IsLiveManager(it->first))
            it = caches.erase(it);
        else
            ++it;
    }
    auto& slot = caches[&manager];
    // A cache is made on the first lookup for a manager.
    if (!slot)
        slot = std::make_unique<ImageCache>();
    return *slot;
}

std::set<std::wstring> MissingImages(CPaintManagerUI& manager) {
    return ImagesOf(manager).Missing();
}

std::set<std::wstring> LoadedImages(CPaintManagerUI& manager) {
    return ImagesOf(manager).Loaded();
}

// Without a root nothing is drawn.
void PaintTree(CPaintManagerUI& manager, cairo_t* cr, const RECT& rcPaint) {
    CControlUI* root = manager.GetRoot();
    if (!root)
        return;
    cairo_save(cr);
    cairo_rectangle(cr, rcPaint.left, rcPaint.top, rcPaint.right - rcPaint.left,
                    rcPaint.bottom - rcPaint.top);
    cairo_clip(cr);
    const SIZE round = manager.GetRoundCorner();
    // The round-corner clip covers the whole client area, not only the paint rectangle.
    if (round.cx > 0 && round.cy > 0) {
        const SIZE client = manager.GetClientSize();
        RoundedPath(cr, 0, 0, client.cx, client.cy, round.cx / 2.0, round.cy / 2.0);
        cairo_clip(cr);
    }
    TreePainter(manager, cr).Control(root, rcPaint);
    cairo_restore(cr);
}

// Painting comes first, so the screenshot and control-map steps see the new frame.
void CairoRenderer::Paint(CPaintManagerUI& manager, HDC, const RECT& rcPaint) {
    HWND hwnd = manager.GetPaintWindow();
    PaintOnDisplay(manager, hwnd, rcPaint);
    ScreenshotAfterPaint(manager);
    ControlMapAfterPaint(manager);
}

}  // namespace vt::render
