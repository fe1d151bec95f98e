// The tile grid from the screen size, slots and points, and the picture path
// read back out of a tile's background.
#include "guarddesk/view/tile_grid.h"

#include <gtest/gtest.h>

#include "guarddesk/view/tile_icon.h"

namespace {

struct GridCase {
    unsigned int width, height;
    unsigned int columns, gapX, pitchX;
    unsigned int rows, gapY, pitchY;
    unsigned int ownTiles, fullTiles;
};

TEST(TileGrid, FollowsTheScreenAndStaysWholeOnTinyScreens) {
    const GridCase cases[] = {
        {1024, 768, 4, 129, 223, 3, 32, 148, 12, 16},
        {1366, 768, 6, 114, 208, 3, 32, 148, 18, 24},
        {1920, 1080, 9, 107, 201, 5, 35, 151, 45, 54},
        {2560, 1440, 12, 110, 204, 8, 24, 140, 96, 108},
        // Too small for the rules: one column and one row, never a division by 0.
        {375, 405, 1, 140, 234, 1, 0, 116, 1, 2},
        {200, 100, 1, 53, 147, 1, 0, 116, 1, 2},
        {0, 0, 1, 0, 94, 1, 0, 116, 1, 2},
    };
    for (const GridCase& c : cases) {
        guarddesk::ComputeTileGrid(c.width, c.height);
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const guarddesk::TileGrid& grid = guarddesk::CurrentTileGrid();
        EXPECT_EQ(grid.TileColumns, c.columns);
        EXPECT_EQ(grid.TileGapX, c.gapX);
        EXPECT_EQ(grid.TileColumnPitch, c.pitchX);
        EXPECT_EQ(grid.TileRows, c.rows);
        EXPECT_EQ(grid.TileGapY, c.gapY);
        EXPECT_EQ(grid.TileRowPitch, c.pitchY);
        EXPECT_EQ(guarddesk::MyAppPageCapacity(), c.ownTiles);
        EXPECT_EQ(guarddesk::FullPageCapacity(), c.fullTiles);
    }
}

TEST(TileGrid, SlotsAndPointsMapBothWays) {
    guarddesk::ComputeTileGrid(1366, 768);
    POINT p = guarddesk::SlotPoint(7);  // second row, second column
    EXPECT_EQ(p.x, 114 + 208);
    EXPECT_EQ(p.y, 32 + 148);
    for (unsigned int slot = 0; slot < guarddesk::MyAppPageCapacity(); ++slot) {
        POINT at = guarddesk::SlotPoint(slot);
        EXPECT_EQ(guarddesk::SlotOfPoint(at.x, at.y), slot);
        EXPECT_EQ(guarddesk::SlotOfPoint(at.x + 93, at.y + 115), slot);
    }
    // Left of or above the grid the unsigned rule gives a slot beyond any page.
    EXPECT_GT(guarddesk::SlotOfPoint(10, 40), 1000u);
    EXPECT_GT(guarddesk::SlotOfPoint(200, 5), 1000u);
}

TEST(TileIcon, PicturePathComesBackWhateverTheBackgroundForm) {
    using DuiLib::CDuiString;
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"file='C:\\a\\b.png' dest='5,5,73,73'", L"C:\\a\\b.png"},
        {L"file='C:\\a\\b.png'  dest='5,5,73,73'", L"C:\\a\\b.png"},  // two blanks
        {L"file='x.png' dest='5,5,85,85'", L"x.png"},
        {L"button\\add1.png", L"button\\add1.png"},  // the add tile's bare picture
        {L"file=''", L""},
    };
    for (const auto& [background, path] : cases)
        EXPECT_EQ(guarddesk::IconPathOfBackground(background), CDuiString(path)) << background;
    EXPECT_EQ(guarddesk::TileBackground(L"p.png"), CDuiString(L"file='p.png' dest='5,5,73,73'"));
    EXPECT_EQ(guarddesk::LiftedTileBackground(L"p.png"),
              CDuiString(L"file='p.png' dest='5,5,85,85'"));
}

}  // namespace
