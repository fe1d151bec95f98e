// The hit test of the bar detail pop-ups, over plain rectangles so it can be
// checked without a window.
//
// Coordinates: mx and my are the mouse point less the origin the skin puts the
// time areas at (client x 323) and the row list at (client y 53). Rows are the
// placed rectangles of the time areas in client coordinates; bars are their
// fixed rectangles inside their time area. `scroll` is how far the list is
// scrolled within one row. A row whose area holds the mouse shows the first bar
// (in bar order) within 5 pixels to each side and 13 above and below; its
// pop-up stands at x = mx - 74, kept within 0..445.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/user/user_types.h"

namespace dayline {

constexpr int kAreasLeft = 323;
constexpr int kListTop = 53;
constexpr int kFirstRowTop = 58;
constexpr int kPopupMaxX = 445;

struct HoverBar {
    int x, y, width, height;  // fixed position and size inside its time area
    int row;                  // index of the time area it belongs to, -1 for none
};

struct RowHover {
    int bar = -1;  // the bar whose pop-up shows, -1: the row's pop-up is hidden
    int popupX = 0;
};

// How far the list is scrolled within one row, from the top of the first time area.
int ScrollWithinRow(int firstAreaTop);

// One answer per row. Call only with mx > 0 and my > 0.
std::vector<RowHover> HitTestBars(int mx, int my, int scroll, const std::vector<RECT>& rows,
                                  const std::vector<HoverBar>& bars);

// The pop-up's two lines: the first 11 characters (HH:MM-HH:MM) and the rest.
std::wstring PopupFirstLine(const std::wstring& detail);
std::wstring PopupSecondLine(const std::wstring& detail);

}  // namespace dayline
