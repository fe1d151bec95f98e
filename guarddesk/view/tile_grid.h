// The tile grid of the app view: how many tiles fit across and down a page and
// where each slot of a page lies, derived once from the screen size when the
// view initialises. Process-wide values under the names the rest of guarddesk
// uses; before `ComputeTileGrid` runs they hold the defaults of a wide screen.
//
// `EditMode` is the process-wide tile edit flag: while it is on, removable tiles
// show their delete button and the main window ignores tile clicks.
//
// Thread safety: UI thread only.
#pragma once

#include "platform/user/user_types.h"

extern unsigned int TileColumns;
extern unsigned int TileGapX;
extern unsigned int TileColumnPitch;
extern unsigned int TileAreaHeight;
extern unsigned int TileRows;
extern unsigned int FullPageRows;
extern unsigned int TileGapY;
extern unsigned int TileRowPitch;

extern bool EditMode;

namespace guarddesk {

// Size of an own-app tile container and of a tile's option button.
constexpr int kTileWidth = 94;
constexpr int kTileHeight = 116;

// Fixes the grid for a screen of `width` x `height`. A screen too small for
// one column or one row still gets one of each (with no gap), and says so in
// the log, instead of dividing by zero.
void ComputeTileGrid(unsigned int width, unsigned int height);

// Top-left corner of slot `slot` (row by row from 0).
POINT SlotPoint(unsigned int slot);
// The slot a point lies in, in unsigned arithmetic: a point left of or above
// the grid gives a slot beyond every page.
unsigned int SlotOfPoint(int x, int y);
// Row of a point (same arithmetic as SlotOfPoint).
unsigned int RowOfPoint(int y);

// Tiles on one own-app page, and on one common or school page.
inline unsigned int MyAppPageCapacity() {
    return TileColumns * TileRows;
}
inline unsigned int FullPageCapacity() {
    return TileColumns * FullPageRows;
}

}  // namespace guarddesk
