// Tile editing: the long press, drag and drop within a page, the fly-back and
// the saved order, deleting with the gap close and the refill from later
// pages, and the school edition's fixed apps through all of it.
#include <gtest/gtest.h>

#include "guarddesk/view/tests/view_fixture.h"

using namespace DuiLib;
using guarddesk::ShelfId;

namespace guarddesk::testing {
namespace {

std::vector<std::wstring> Ids(std::initializer_list<int> ids, bool plus = true) {
    std::vector<std::wstring> out;
    for (int id : ids)
        out.push_back(std::to_wstring(id));
    if (plus)
        out.push_back(kPlusTileName);
    return out;
}

std::vector<std::wstring> Range(int first, int last) {
    std::vector<std::wstring> out;
    for (int i = first; i <= last; ++i)
        out.push_back(std::to_wstring(i));
    return out;
}

class EditTest : public ViewTest {
protected:
    // Presses the tile of `slot` as the main window reports a left press.
    void PressTile(unsigned int slot) {
        POINT at = TileCentre(slot);
        Driver().MoveTo(at);
        vt::SetCursorPosition(at);
        Manager().SendNotify(&View(), L"DOWN");
    }
    void ReleaseTile() { Manager().SendNotify(&View(), L"UP"); }
    // A pointer position whose drag proxy stands inside slot `slot`.
    POINT DropPointFor(unsigned int slot) {
        POINT at = guarddesk::SlotPoint(slot);
        return POINT{at.x + 39 + 20, at.y + 100 + 20};
    }
    void Settle() {
        TickUntil([&] {
            return !View().IsTileAnimating() &&
                   Manager().TimerKilled(&View(), guarddesk::kTimerFlyBack) &&
                   Manager().TimerKilled(&View(), guarddesk::kTimerGapClose) &&
                   Manager().TimerKilled(&View(), guarddesk::kTimerRefill);
        });
    }
    CControlUI* DeleteButtonOf(const wchar_t* appId) {
        for (CPage* page : View().GetMyAppPages()) {
            for (CButtonUI* del : page->deleteButtons) {
                auto* tile = static_cast<CContainerUI*>(del->GetParent());
                if (tile->GetItemAt(0)->GetUserData() == appId)
                    return del;
            }
        }
        return nullptr;
    }
    // Every page keeps its tiles in slots 0..n-1, tags and "Del%d" in slot order.
    void ExpectPagesInSlotOrder() {
        for (CPage* page : View().GetMyAppPages()) {
            ASSERT_EQ(page->deleteButtons.size(), page->myAppCount);
            ASSERT_EQ(page->tileContainers.size(), page->myAppCount);
            for (unsigned int i = 0; i < page->deleteButtons.size(); ++i) {
                CControlUI* tile = page->deleteButtons[i]->GetParent();
                EXPECT_EQ(tile, page->tileContainers[i]);
                EXPECT_EQ(tile->GetTag(), i);
                CDuiString name;
                name.Format(L"Del%d", static_cast<int>(i));
                EXPECT_EQ(page->deleteButtons[i]->GetName(), name);
                POINT at = guarddesk::SlotPoint(i);
                EXPECT_EQ(tile->GetFixedXY().cx, at.x) << i;
                EXPECT_EQ(tile->GetFixedXY().cy, at.y) << i;
            }
        }
    }
};

TEST_F(EditTest, HeldPressLiftsTheTileAtTheSecondTickAndAMoveCancelsIt) {
    Open(1366, 768);
    View().FixedAppIds().push_back(L"3");
    FillMyApps(5);
    PressTile(1);
    Tick(50);  // 500 ms: the first test finds less than 900 ms
    EXPECT_FALSE(EditMode);
    Tick(50);
    EXPECT_TRUE(EditMode);
    EXPECT_TRUE(Manager().TimerKilled(&View(), guarddesk::kTimerLongPress));
    for (const wchar_t* id : {L"1", L"4", L"5"})
        EXPECT_TRUE(DeleteButtonOf(id)->IsVisible()) << id;
    EXPECT_FALSE(DeleteButtonOf(L"2")->IsVisible()) << "the lifted tile hides its own";
    EXPECT_FALSE(DeleteButtonOf(L"3")->IsVisible()) << "a fixed app offers no delete";
    EXPECT_FALSE(Manager().FindControl(kPlusTileName)->IsEnabled());
    // The lifted tile fills its container's top.
    CControlUI* lifted = Manager().FindControl(L"TOPOPT_2");
    EXPECT_EQ(lifted->GetFixedWidth(), 94);
    EXPECT_EQ(CDuiString(lifted->GetBkImage()),
              CDuiString(L"file='icons\\2.png' dest='5,5,85,85'"));
    ReleaseTile();
    EXPECT_EQ(CDuiString(lifted->GetBkImage()),
              CDuiString(L"file='icons\\2.png' dest='5,5,73,73'"));
    EXPECT_EQ(lifted->GetFixedWidth(), 78);

    View().SetEditMode(false);
    PressTile(0);
    POINT moved = TileCentre(0);
    moved.x += 1;
    vt::SetCursorPosition(moved);
    Tick(100);
    EXPECT_FALSE(EditMode) << "one pixel of movement cancels the long press";
    EXPECT_TRUE(Manager().TimerKilled(&View(), guarddesk::kTimerLongPress));
}

struct DragCase {
    unsigned int from;
    unsigned int to;  // slot of the drop point; 99 = left of the grid
    std::vector<std::wstring> order;
};

TEST_F(EditTest, DragsReorderThePageAndSaveTheOrder) {
    const DragCase cases[] = {
        {0, 2, Ids({3, 2, 1, 4, 5, 6, 7, 8})},   // same row: the two swap
        {0, 6, Ids({2, 3, 4, 5, 6, 7, 1, 8})},   // first slot of the next row
        {7, 1, Ids({1, 8, 2, 3, 4, 5, 6, 7})},   // up a row: the others move back
        {0, 8, Ids({2, 3, 4, 5, 6, 7, 8, 1})},   // onto the add tile: it stays last
        {3, 99, Ids({1, 2, 3, 4, 5, 6, 7, 8})},  // outside every slot: no change
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
        Open(1366, 768);
        frame_.savedOrders.clear();
        FillMyApps(8);
        View().SetEditMode(true);
        PressTile(c.from);
        POINT drop = c.to == 99 ? POINT{10, 200} : DropPointFor(c.to);
        View().DragTileTo(drop.x, drop.y);
        ASSERT_NE(Manager().FindControl(L"TEMPTOP"), nullptr);
        ReleaseTile();
        Settle();
        EXPECT_EQ(Order(), c.order);
        ASSERT_EQ(frame_.savedOrders.size(), 1u);
        std::vector<std::wstring> saved = c.order;
        saved.back() = L"";  // the add tile has no id
        EXPECT_EQ(frame_.savedOrders[0], saved);
        EXPECT_EQ(Manager().FindControl(L"TEMPTOP"), nullptr);
        EXPECT_TRUE(EditMode);
        ExpectPagesInSlotOrder();
        for (CPage* page : View().GetMyAppPages())
            for (CContainerUI* tile : page->tileContainers)
                EXPECT_TRUE(tile->IsVisible());
        TearDown();
    }
}

TEST_F(EditTest, DragProxyStaysOnTheScreen) {
    const struct {
        POINT pointer;
        POINT proxy;
    } cases[] = {
        {{0, 0}, {5, 5}},
        {{5000, 5000}, {1366 - 100, 768 - 380}},
        {{400, 300}, {361, 200}},
    };
    Open(1366, 768);
    FillMyApps(8);
    View().SetEditMode(true);
    PressTile(0);
    for (const auto& c : cases) {
        View().DragTileTo(c.pointer.x, c.pointer.y);
        CControlUI* proxy = Manager().FindControl(L"TEMPTOP")->GetParent();
        EXPECT_EQ(proxy->GetFixedXY().cx, c.proxy.x);
        EXPECT_EQ(proxy->GetFixedXY().cy, c.proxy.y);
    }
}

TEST_F(EditTest, DeleteClosesTheGapAndRefillsFromLaterPages) {
    Open(1024, 768);  // 12 tiles a page
    FillMyApps(29);   // 12, 12, 5 + the add tile
    View().SetEditMode(true);
    ASSERT_TRUE(Driver().Click(L"Del3"));  // app 4, on the page in view
    EXPECT_FALSE(Manager().TimerKilled(&View(), guarddesk::kTimerGapClose));
    EXPECT_TRUE(View().IsTileAnimating()) << "no page turns while tiles fly";
    Settle();
    std::vector<std::wstring> expected = Range(1, 3);
    for (auto& id : Range(5, 29))
        expected.push_back(id);
    expected.push_back(kPlusTileName);
    EXPECT_EQ(Order(), expected);
    EXPECT_EQ(frame_.removed, (std::vector<std::wstring>{L"4"}));
    EXPECT_TRUE(GetRemoveSourceIsTile());
    ExpectPagesInSlotOrder();
    // The tile that came over from page 1 still launches its own app.
    CContainerUI* moved = Mine().pages[0]->tileContainers[11];
    EXPECT_EQ(moved->GetItemAt(0)->GetName(), CDuiString(L"TOPOPT_13"));
    EXPECT_EQ(moved->GetItemAt(1)->GetText(), CDuiString(L"App13"));
    EXPECT_TRUE(moved->GetItemAt(2)->IsVisible());
    CContainerUI* shifted = Mine().pages[1]->tileContainers[11];
    EXPECT_EQ(shifted->GetItemAt(0)->GetUserData(), CDuiString(L"25"));
    EXPECT_EQ(CDuiString(shifted->GetItemAt(0)->GetBkImage()),
              CDuiString(L"file='icons\\25.png' dest='5,5,73,73'"));
    EXPECT_EQ(Mine().pages[2]->myAppCount, 5u);
}

TEST_F(EditTest, RefillEmptiesTheLastPageAndTheAddTileMovesUp) {
    Open(1024, 768);
    FillMyApps(24);  // two full pages and a page holding only the add tile
    ASSERT_EQ(Mine().pages.size(), 3u);
    View().SetEditMode(true);
    ASSERT_TRUE(Driver().Click(L"Del0"));
    Settle();
    ASSERT_EQ(Mine().pages.size(), 2u);
    EXPECT_EQ(Manager().FindControl(L"AppPageOption_2"), nullptr) << "its dot went too";
    std::vector<std::wstring> expected = Range(2, 24);
    expected.push_back(kPlusTileName);
    EXPECT_EQ(Order(), expected);
    CContainerUI* plus = Mine().pages[1]->tileContainers[11];
    CControlUI* option = plus->GetItemAt(0);
    EXPECT_EQ(option->GetName(), CDuiString(kPlusTileName));
    EXPECT_EQ(option->GetFixedXY().cx, 13);
    EXPECT_EQ(option->GetFixedWidth(), 70);
    EXPECT_FALSE(option->IsEnabled()) << "disabled while editing";
    EXPECT_EQ(plus->GetItemAt(1)->GetText(), CDuiString(kPlusText));
    EXPECT_FALSE(plus->GetItemAt(2)->IsVisible());
    ExpectPagesInSlotOrder();
}

TEST_F(EditTest, DeletingTheLastSlotOfAFullPageClosesNoGap) {
    Open(1024, 768);
    FillMyApps(12, false);
    View().SetEditMode(true);
    View().DeleteTile(DeleteButtonOf(L"12"), false);
    EXPECT_TRUE(Manager().TimerKilled(&View(), guarddesk::kTimerGapClose));
    EXPECT_EQ(Order(), Range(1, 11));
}

TEST_F(EditTest, SilentRemovalWorksOnThePageItIsOn) {
    Open(1024, 768);
    FillMyApps(29);
    ASSERT_EQ(Mine().current, 0u);
    // Page 1, while page 0 is shown: the refill comes from page 2 into page 1,
    // and page 0 (full) is left alone, so no app vanishes.
    View().RemoveTileByAppId(15);
    Settle();
    std::vector<std::wstring> expected = Range(1, 14);
    for (auto& id : Range(16, 29))
        expected.push_back(id);
    expected.push_back(kPlusTileName);
    EXPECT_EQ(Order(), expected);
    EXPECT_TRUE(frame_.removed.empty()) << "a silent removal tells nobody";
    ExpectPagesInSlotOrder();

    // App 0 never matches: the add tile (no id) stays.
    View().RemoveTileByAppId(0);
    Settle();
    EXPECT_EQ(Order(), expected);
    // On the last page nothing flies in; the page keeps one tile fewer.
    View().RemoveTileByAppId(27);
    Settle();
    EXPECT_EQ(Mine().pages[2]->myAppCount, 4u);
    EXPECT_TRUE(Manager().TimerKilled(&View(), guarddesk::kTimerRefill));
}

TEST_F(EditTest, SilentRemovalDuringAnAnimationWaitsForItsEnd) {
    Open(1024, 768);
    FillMyApps(29);
    View().SetEditMode(true);
    ASSERT_TRUE(Driver().Click(L"Del3"));  // app 4: gap close and refill start
    Tick();
    ASSERT_TRUE(View().IsTileAnimating());
    View().RemoveTileByAppId(6);
    Settle();
    std::vector<std::wstring> expected = {L"1", L"2", L"3", L"5"};
    for (auto& id : Range(7, 29))
        expected.push_back(id);
    expected.push_back(kPlusTileName);
    EXPECT_EQ(Order(), expected);
    ExpectPagesInSlotOrder();
}

TEST_F(EditTest, FixedAppsKeepTheirProtectionThroughEveryEdit) {
    Open(1024, 768);
    View().FixedAppIds() = {L"2", L"13"};
    FillMyApps(29);
    View().SetEditMode(true);
    EXPECT_FALSE(DeleteButtonOf(L"2")->IsVisible());
    // A delete that does not come from a visible button is refused all the same.
    View().DeleteTile(DeleteButtonOf(L"2"), false);
    EXPECT_TRUE(frame_.removed.empty());
    EXPECT_EQ(Order().size(), 30u);

    // App 13 moves into page 0 by the refill: its container must not offer a delete.
    View().DeleteTile(DeleteButtonOf(L"1"), false);
    Settle();
    EXPECT_FALSE(DeleteButtonOf(L"13")->IsVisible());
    EXPECT_FALSE(DeleteButtonOf(L"2")->IsVisible());
    // ... while the container that held it offers one for the app that took its place.
    View().SelectPage(1);
    TickUntil([&] { return Mine().current == 1 && Mine().stepCounter == 0; });
    EXPECT_TRUE(DeleteButtonOf(L"14")->IsVisible());
    View().SelectPage(0);
    TickUntil([&] { return Mine().current == 0 && Mine().stepCounter == 0; });

    // Nor after a drag and its fly-back.
    PressTile(0);  // app 2
    View().DragTileTo(DropPointFor(2).x, DropPointFor(2).y);
    ReleaseTile();
    Settle();
    EXPECT_FALSE(DeleteButtonOf(L"2")->IsVisible());
    View().SetEditMode(false);
    View().SetEditMode(true);
    EXPECT_FALSE(DeleteButtonOf(L"13")->IsVisible());
}

TEST_F(EditTest, ClosingTheWindowDuringTheFlyBackStillSavesTheOrder) {
    Open(1366, 768);
    FillMyApps(8);
    View().SetEditMode(true);
    PressTile(0);
    View().DragTileTo(DropPointFor(2).x, DropPointFor(2).y);
    ReleaseTile();
    Tick();
    ASSERT_TRUE(View().IsTileAnimating());
    DestroyWindow(host_->GetHWND());
    vt::UiDriver::Pump();
    EXPECT_FALSE(View().IsTileAnimating());
    EXPECT_EQ(frame_.savedOrders.size(), 1u);
    EXPECT_EQ(Order(), Ids({3, 2, 1, 4, 5, 6, 7, 8}));
}

}  // namespace
}  // namespace guarddesk::testing
