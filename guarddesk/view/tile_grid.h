// The tile grid of the app view: how many tiles fit across and down a page and
// where each slot of a page lies. One grid for the process, derived from the
// screen size when the view initialises (`ComputeTileGrid`); before that it
// holds the defaults of a wide screen. Everything else only reads it.
//
// Thread safety: UI thread only.
#pragma once

#include "platform/user/user_types.h"

namespace guarddesk {

// Size of an own-app tile container and of a tile's option button.
constexpr int kTileWidth = 94;
constexpr int kTileHeight = 116;

// Counts in tiles, the rest in pixels.
struct TileGrid {
    unsigned int TileColumns = 7;                          // tiles across any page
    unsigned int TileGapX = 150;                           // gap left of each column
    unsigned int TileColumnPitch = TileGapX + kTileWidth;  // x from one column to the next
    unsigned int TileAreaHeight = 0;                       // the own-app page area's height
    unsigned int TileRows = 5;                             // rows of an own-app page
    unsigned int FullPageRows = TileRows + 1;              // rows of a common or school page
    unsigned int TileGapY = 30;                            // gap above each row
    unsigned int TileRowPitch = TileGapY + kTileHeight;    // y from one row to the next
};

// The process's grid.
const TileGrid& CurrentTileGrid();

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
    return CurrentTileGrid().TileColumns * CurrentTileGrid().TileRows;
}
inline unsigned int FullPageCapacity() {
    return CurrentTileGrid().TileColumns * CurrentTileGrid().FullPageRows;
}

}  // namespace guarddesk
