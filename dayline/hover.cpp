/*
 * Hit-tests the mouse against the day view's bars and splits a bar's detail text into the pop-up's
 * two lines. ScrollWithinRow gives the scroll that HitTestBars takes. HitTestBars tries only the
 * bars of a row whose rectangle holds the mouse.
 */
#include "dayline/hover.h"

#include <algorithm>
#include <cstdlib>

#include "dayline/day_view.h"

namespace dayline {

int ScrollWithinRow(int firstAreaTop) {
    // With the first area's top at 58 - 170 = -112: |-112 - 58| = 170, and 170 % 150 = 20.
    return std::abs(firstAreaTop - kFirstRowTop) % DayView::kRowHeight;
}

std::vector<RowHover> HitTestBars(int mx, int my, int scroll, const std::vector<RECT>& rows,
                                  const std::vector<HoverBar>& bars) {
    std::vector<RowHover> result(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const RECT& r = rows[i];
        const bool inside = r.left - kAreasLeft < mx && mx < r.right - kAreasLeft &&
                            r.top - kListTop < my && my < r.bottom - kListTop;
        if (!inside)
            continue;
        // The mouse's y within one row, since bars keep their y inside their own area: my 255
        // gives 105.
        const int ym = my % DayView::kRowHeight;
        for (size_t j = 0; j < bars.size(); ++j) {
            const HoverBar& b = bars[j];
            if (b.row != static_cast<int>(i))
                continue;
            const int left = b.x - 5;
            const int right = b.x + b.width + 5;
            int top = b.y - 13 - scroll;
            int bottom = b.y + b.height + 13 - scroll;
            // Scrolled 90 or more, the vertical test passes for any ym above 0, so only x decides.
            if (scroll >= 90) {
                top = 0;
                bottom = ym + 1;
            } else if (top < 0) {
                top += DayView::kRowHeight;
                bottom += DayView::kRowHeight;
            }
            if (left < mx && mx < right && top < ym && ym < bottom) {
                result[i].bar = static_cast<int>(j);
                // mx 240 gives 166; mx 575 gives 501, held at 445.
                result[i].popupX = std::clamp(mx - 74, 0, kPopupMaxX);
                break;
            }
        }
    }
    return result;
}

std::wstring PopupFirstLine(const std::wstring& detail) {
    return detail.substr(0, 11);
}

// The size test keeps substr from throwing on texts shorter than 11 characters.
std::wstring PopupSecondLine(const std::wstring& detail) {
    return detail.size() > 11 ? detail.substr(11) : std::wstring();
}

}  // namespace dayline
