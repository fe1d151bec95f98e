#include "guarddesk/view/tile_grid.h"

#include "public/base/logger.h"

unsigned int TileColumns = 7;
unsigned int TileGapX = 150;
unsigned int TileColumnPitch = 244;
unsigned int TileAreaHeight = 0;
unsigned int TileRows = 5;
unsigned int FullPageRows = 6;
unsigned int TileGapY = 30;
unsigned int TileRowPitch = 146;

bool EditMode = false;

namespace guarddesk {

void ComputeTileGrid(unsigned int width, unsigned int height) {
    unsigned int n = width / 188;
    unsigned int columns = n > 1 ? n - 1 : 1;
    TileAreaHeight = height > 290 ? height - 290 : 0;
    unsigned int m = TileAreaHeight / 116;
    unsigned int rows = m > 1 ? m - 1 : 1;
    if (n < 2 || m < 2)
        Vantor::LogError(L"tile grid: screen %ux%u too small, using %u column(s) and %u row(s)",
                         width, height, columns, rows);
    // Written with the counts the grid ends up with, so that the small-screen
    // case keeps the same shape as the normal one: cols + 1 gaps across,
    // rows + 1 gaps down.
    unsigned int usedX = columns * kTileWidth;
    unsigned int usedY = rows * kTileHeight;
    TileColumns = columns;
    TileGapX = width > usedX ? (width - usedX) / (columns + 1) : 0;
    TileColumnPitch = TileGapX + kTileWidth;
    TileRows = rows;
    FullPageRows = rows + 1;
    TileGapY = TileAreaHeight > usedY ? (TileAreaHeight - usedY) / (rows + 1) : 0;
    TileRowPitch = TileGapY + kTileHeight;
}

POINT SlotPoint(unsigned int slot) {
    return POINT{static_cast<LONG>(TileGapX + (slot % TileColumns) * TileColumnPitch),
                 static_cast<LONG>(TileGapY + (slot / TileColumns) * TileRowPitch)};
}

unsigned int RowOfPoint(int y) {
    return (static_cast<unsigned int>(y) - TileGapY) / TileRowPitch;
}

unsigned int SlotOfPoint(int x, int y) {
    return RowOfPoint(y) * TileColumns +
           (static_cast<unsigned int>(x) - TileGapX) / TileColumnPitch;
}

}  // namespace guarddesk
