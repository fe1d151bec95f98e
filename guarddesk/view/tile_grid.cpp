/*
 * Derives the process's single tile grid from the screen size and converts between slot numbers
 * and pixel points with it. ComputeTileGrid replaces the grid as a whole. SlotPoint, RowOfPoint
 * and SlotOfPoint read whatever grid was last stored, so they use the wide-screen defaults until
 * ComputeTileGrid runs.
 */
#include "guarddesk/view/tile_grid.h"

#include "public/base/logger.h"

namespace guarddesk {

namespace {
TileGrid g_grid;
}  // namespace

const TileGrid& CurrentTileGrid() {
    return g_grid;
}

void ComputeTileGrid(unsigned int width, unsigned int height) {
    TileGrid grid;
    // There is one column fewer than the 188 px widths that fit, and one row fewer than the 116 px
    // heights that fit in the height left after 290 px. For example, 1920 x 1080 gives 9 columns
    // with a gap of 107 and a pitch of 201, and, from an area of 790, 5 rows with a gap of 35 and
    // a pitch of 151.
    unsigned int n = width / 188;
    unsigned int columns = n > 1 ? n - 1 : 1;
    grid.TileAreaHeight = height > 290 ? height - 290 : 0;
    unsigned int m = grid.TileAreaHeight / 116;
    unsigned int rows = m > 1 ? m - 1 : 1;
    if (n < 2 || m < 2)
        Vantor::LogError(L"tile grid: screen %ux%u too small, using %u column(s) and %u row(s)",
                         width, height, columns, rows);
    // Written with the counts the grid ends up with, so that the small-screen
    // case keeps the same shape as the normal one: cols + 1 gaps across,
    // rows + 1 gaps down.
    unsigned int usedX = columns * kTileWidth;
    unsigned int usedY = rows * kTileHeight;
    grid.TileColumns = columns;
    grid.TileGapX = width > usedX ? (width - usedX) / (columns + 1) : 0;
    grid.TileColumnPitch = grid.TileGapX + kTileWidth;
    grid.TileRows = rows;
    grid.FullPageRows = rows + 1;
    grid.TileGapY =
        grid.TileAreaHeight > usedY ? (grid.TileAreaHeight - usedY) / (rows + 1) : 0;
    grid.TileRowPitch = grid.TileGapY + kTileHeight;
    g_grid = grid;
}

POINT SlotPoint(unsigned int slot) {
    const TileGrid& g = g_grid;
    return POINT{static_cast<LONG>(g.TileGapX + (slot % g.TileColumns) * g.TileColumnPitch),
                 static_cast<LONG>(g.TileGapY + (slot / g.TileColumns) * g.TileRowPitch)};
}

unsigned int RowOfPoint(int y) {
    return (static_cast<unsigned int>(y) - g_grid.TileGapY) / g_grid.TileRowPitch;
}

unsigned int SlotOfPoint(int x, int y) {
    return RowOfPoint(y) * g_grid.TileColumns +
           (static_cast<unsigned int>(x) - g_grid.TileGapX) / g_grid.TileColumnPitch;
}

}  // namespace guarddesk
