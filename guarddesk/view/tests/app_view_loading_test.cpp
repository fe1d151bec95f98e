// The app view's list loaders in a window: lists from real files become tiles on the common
// shelf, the type strip and the school shelf; a download turns the add tile into the pending
// tile and back into the app; a refresh renames an app's tiles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guarddesk/applist/tests/list_fixture.h"
#include "guarddesk/applist/tile_specs.h"
#include "guarddesk/frame/testing_hooks.h"
#include "guarddesk/view/tests/view_fixture.h"
#include "guarddesk/view/tile_icon.h"

using namespace DuiLib;
using guarddesk::ShelfId;

namespace guarddesk::testing {
namespace {

class LoadingTest : public ViewTest {
protected:
    void SetUp() override {
        testing_hooks::OverrideListFolders(&files_.folders());
        Open();
    }
    void TearDown() override {
        ViewTest::TearDown();
        testing_hooks::OverrideListFolders(nullptr);
    }

    // Names of the options of every tile on a shelf, page by page (every page's built).
    std::vector<std::wstring> TileNames(ShelfId id) {
        std::vector<std::wstring> names;
        for (CPage* page : View().GetShelf(id).pages) {
            page->BuildTiles();
            for (int i = 0; i < page->GetCount(); ++i) {
                auto* tile =
                    static_cast<CContainerUI*>(page->GetItemAt(i)->GetInterface(L"Container"));
                if (tile != nullptr && tile->GetCount() > 0)
                    names.push_back(tile->GetItemAt(0)->GetName().GetData());
            }
        }
        return names;
    }
    CControlUI* Option(const wchar_t* name) { return Manager().FindControl(name); }
    // The own-app page holding the tile `name`; -1 when none does.
    int PageOf(const wchar_t* name) {
        const auto& pages = View().GetMyAppPages();
        for (size_t p = 0; p < pages.size(); ++p) {
            for (CContainerUI* tile : pages[p]->tileContainers) {
                if (tile->GetCount() > 0 && tile->GetItemAt(0)->GetName() == name)
                    return static_cast<int>(p);
            }
        }
        return -1;
    }
    // Own-app tiles from a user list, then the add tile, as the main window loads them.
    void LoadOwnApps(const std::vector<std::string>& ids) {
        std::string xml = "<applist><category id=\"1\">";
        for (const auto& id : ids)
            xml += "<app id=\"" + id + "\"/>";
        files_.Write("appdata/vantor/user/5/applist.xml", xml + "</category></applist>");
        View().LoadMyApps(ListPath(AppListKind::UserList, files_.folders(), L"5"));
        AddPlusTile();
        View().BuildAppPager(static_cast<unsigned int>(Mine().pages.size()), 0);
        View().LoadPageSlots(Mine().current);
    }
    std::wstring AppIcons() const { return files_.folders().appData + L"\\vantor\\app\\icon\\"; }

    ListFixture files_;
};

std::string Catalogue(int count) {
    std::string xml = "<applist><category id=\"1\">";
    for (int i = 1; i <= count; ++i) {
        const std::string id = std::to_string(i);
        xml += "<app id=\"" + id + "\" name=\"App" + id + "\" icon=\"i/" + id + ".png\"/>";
    }
    return xml + "</category></applist>";
}

TEST_F(LoadingTest, CommonShelfFromTheInstallationList) {
    const int perPage = static_cast<int>(FullPageCapacity());
    std::string xml = "<applist><category>";
    for (int i = 1; i <= perPage + 3; ++i) {
        xml += "<app id=\"" + std::to_string(i) + "\" name=\"n\" icon=\"c/x.png\" show=\"" +
               (i == 5 ? "0" : "1") + "\" needlogin=\"True\"/>";
    }
    files_.Write(ListFixture::kInstallation, xml + "</category></applist>");
    View().LoadCommonPage();
    auto& common = View().GetShelf(ShelfId::kCommon);
    ASSERT_EQ(common.pages.size(), 2u);
    EXPECT_EQ(common.pages[1]->commonCount, 2u);
    EXPECT_EQ(Option(L"COMOPT_5"), nullptr);
    CControlUI* first = Option(L"COMOPT_1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetTag(), 1u);
    EXPECT_EQ(IconPathOfBackground(first->GetBkImage()),
              files_.folders().exeDir + L"..\\app\\icon\\c\\x.png");
    // A common tile's background has two blanks before "dest=", as it always had.
    EXPECT_EQ(std::wstring(first->GetBkImage()),
              L"file='" + files_.folders().exeDir + L"..\\app\\icon\\c\\x.png'  dest='5,5,73,73'");
    ASSERT_NE(first->GetParent(), nullptr);
    EXPECT_EQ(first->GetParent()->GetName(), CDuiString(L"common0"));

    // Loading again gives the same shelf, not a second copy.
    View().LoadCommonPage();
    EXPECT_EQ(common.pages.size(), 2u);
}

// Only the pages in view have their tiles' controls: a page builds them when it is shown, and
// whoever walks every page (the saved order, a refresh) gets every tile in the list's order.
TEST_F(LoadingTest, APageBuildsItsTilesWhenItIsShown) {
    const int capacity = static_cast<int>(MyAppPageCapacity());
    const int count = 2 * capacity + 3;
    files_.Write(ListFixture::kCatalogue, Catalogue(count));
    std::vector<std::string> ids;
    for (int i = 1; i <= count; ++i)
        ids.push_back(std::to_string(i));
    LoadOwnApps(ids);
    ASSERT_EQ(Mine().pages.size(), 3u);
    const std::wstring onPage1 = L"TOPOPT_" + std::to_wstring(capacity + 1);
    EXPECT_NE(Option(L"TOPOPT_1"), nullptr);
    EXPECT_EQ(Option(onPage1.c_str()), nullptr);
    EXPECT_TRUE(Mine().pages[1]->HasTilesToBuild());
    EXPECT_EQ(Mine().pages[1]->myAppCount, static_cast<unsigned int>(capacity));
    EXPECT_EQ(Mine().pages[2]->myAppCount, 4u);  // three apps and the add tile

    View().SelectPage(1);
    TickUntil([&] { return Mine().current == 1 && Mine().stepCounter == 0; });
    ASSERT_EQ(Mine().current, 1u);
    CControlUI* shown = Option(onPage1.c_str());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetParent()->GetName(), CDuiString(L"parent0"));
    EXPECT_TRUE(shown->IsVisible());
    EXPECT_EQ(View().GetDeleteButtons().size(), static_cast<size_t>(capacity));
    EXPECT_TRUE(Mine().pages[2]->HasTilesToBuild()) << "a page never shown stays unbuilt";

    std::vector<std::wstring> order;
    for (const auto& id : ids)
        order.emplace_back(id.begin(), id.end());
    order.push_back(kPlusTileName);
    EXPECT_EQ(Order(), order);
    EXPECT_FALSE(Mine().pages[2]->HasTilesToBuild());
    EXPECT_FALSE(Option(kPlusTileName)->IsVisible()) << "built out of view, it stays hidden";

    // The common shelf's pages likewise.
    const int perPage = static_cast<int>(FullPageCapacity());
    std::string common = "<applist><category>";
    for (int i = 1; i <= perPage + 1; ++i)
        common += "<app id=\"" + std::to_string(i) + "\" name=\"n\" icon=\"x.png\"/>";
    files_.Write(ListFixture::kInstallation, common + "</category></applist>");
    View().LoadCommonPage();
    const std::wstring onCommonPage1 = L"COMOPT_" + std::to_wstring(perPage + 1);
    EXPECT_EQ(Option(onCommonPage1.c_str()), nullptr);
    View().SelectCommonPage(1);
    TickUntil([&] { return View().GetShelf(ShelfId::kCommon).current == 1; });
    ASSERT_NE(Option(onCommonPage1.c_str()), nullptr);
    EXPECT_EQ(Option(onCommonPage1.c_str())->GetParent()->GetName(), CDuiString(L"common0"));
}

TEST_F(LoadingTest, TypeStripByEditionAndRole) {
    files_.Write(ListFixture::kType,
                 "<apptype><t id=\"1\" name=\"maths\" icon=\"1.png\" needlogin=\"TRUE\"/>"
                 "<t id=\"2\" name=\"art\" icon=\"2.png\" needlogin=\"2\"/></apptype>");
    View().LoadTypePage();
    // The raw "needlogin" is read as a decimal number: "TRUE" is 0, "2" is 2.
    CControlUI* maths = Option(L"TYPOPT_1");
    ASSERT_NE(maths, nullptr);
    EXPECT_EQ(maths->GetTag(), 0u);
    ASSERT_NE(Option(L"TYPOPT_2"), nullptr);
    EXPECT_EQ(Option(L"TYPOPT_2")->GetTag(), 2u);

    View().SetSchoolEdition(L"3");
    View().LoadTypePage();
    EXPECT_EQ(Option(L"TYPOPT_1"), nullptr);
}

TEST_F(LoadingTest, SchoolShelfInCatalogueOrder) {
    files_.Write(ListFixture::kCatalogue, Catalogue(5));
    files_.Write("appdata/vantor/user/5/schoolapp.xml",
                 "<applist><category><app id=\"4\"/><app id=\"9\"/><app id=\"2\"/></category>"
                 "</applist>");
    View().LoadSchoolPages(L"5");
    EXPECT_EQ(TileNames(ShelfId::kSchool), (std::vector<std::wstring>{L"SCHOPT_2", L"SCHOPT_4"}));
    EXPECT_EQ(IconPathOfBackground(Option(L"SCHOPT_2")->GetBkImage()), AppIcons() + L"i/2.png");

    // A user without a school list: the shelf is emptied.
    View().LoadSchoolPages(L"6");
    EXPECT_TRUE(View().GetSchoolPages().empty());
}

TEST_F(LoadingTest, ADownloadTurnsTheAddTileIntoThePendingTileAndBack) {
    const int capacity = static_cast<int>(MyAppPageCapacity());
    files_.Write(ListFixture::kCatalogue, Catalogue(capacity + 2));
    std::vector<std::string> ids;
    for (int i = 1; i < capacity; ++i)
        ids.push_back(std::to_string(i));
    LoadOwnApps(ids);  // one page: capacity - 1 apps and the add tile
    ASSERT_EQ(Mine().pages.size(), 1u);

    View().ShowDownloadingTile(404);  // not in the catalogue
    View().ShowDownloadingTile(0);    // never the add tile
    EXPECT_NE(Option(kPlusTileName), nullptr);
    EXPECT_EQ(Mine().pages.size(), 1u);

    // The page is full with the pending tile: the new add tile opens a page, which is shown.
    View().ShowDownloadingTile(capacity);
    CControlUI* pending = Option((L"TOPOPT_" + std::to_wstring(capacity)).c_str());
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->GetUserData(), std::to_wstring(capacity).c_str());
    EXPECT_EQ(IconPathOfBackground(pending->GetBkImage()),
              files_.folders().exeDir + L"..\\app\\icon\\loading\\loading1.png");
    ASSERT_EQ(Mine().pages.size(), 2u);
    EXPECT_EQ(Mine().pages[1]->myAppCount, 1u);
    EXPECT_NE(Manager().FindSubControlByName(View().GetMyAppPages()[1], kPlusTileName), nullptr);

    // A second download: two animations run; the finished one is the later.
    View().ShowDownloadingTile(capacity + 1);
    View().ShowDownloadedTile(capacity + 1);
    auto running = [&](CControlUI* option) {
        auto* container = static_cast<CContainerUI*>(option->GetParent());
        auto* animation =
            static_cast<CAnimationUI*>(container->GetItemAt(3)->GetInterface(L"Animation"));
        return animation->IsAnimating();
    };
    CControlUI* later = Option((L"TOPOPT_" + std::to_wstring(capacity + 1)).c_str());
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(running(later));
    EXPECT_TRUE(running(pending));
    EXPECT_EQ(
        later->GetBkImage(),
        TileBackground((AppIcons() + L"i\\" + std::to_wstring(capacity + 1) + L".png").c_str()));
}

TEST_F(LoadingTest, APendingTileMovedByARefillStillFinishesItsDownload) {
    const int capacity = static_cast<int>(MyAppPageCapacity());
    files_.Write(ListFixture::kCatalogue, Catalogue(capacity + 1));
    std::vector<std::string> ids;
    for (int i = 1; i <= capacity; ++i)
        ids.push_back(std::to_string(i));
    LoadOwnApps(ids);  // a full page, then the add tile alone
    View().ShowDownloadingTile(capacity + 1);
    ASSERT_EQ(Mine().pages.size(), 2u);

    // A delete on the first page: the pending tile flies into its last place.
    View().SetEditMode(true);
    View().DeleteTile(Mine().pages[0]->deleteButtons[0], false);
    TickUntil([&] { return !View().IsTileAnimating(); });
    View().SetEditMode(false);
    auto* moved = Mine().pages[0]->tileContainers.back();
    ASSERT_EQ(moved->GetItemAt(0)->GetUserData(), std::to_wstring(capacity + 1).c_str());
    auto* animation = static_cast<CAnimationUI*>(moved->GetItemAt(3)->GetInterface(L"Animation"));
    EXPECT_TRUE(animation->IsAnimating()) << "the download goes on showing where the tile went";

    View().ShowDownloadedTile(capacity + 1);
    EXPECT_FALSE(animation->IsAnimating());
    EXPECT_FALSE(animation->IsVisible());
    EXPECT_EQ(
        moved->GetItemAt(0)->GetBkImage(),
        TileBackground((AppIcons() + L"i\\" + std::to_wstring(capacity + 1) + L".png").c_str()));
}

TEST_F(LoadingTest, RefreshRenamesEveryTileOfTheApp) {
    files_.Write(ListFixture::kCatalogue,
                 "<applist><category><app id=\"7\" name=\"seven\" icon=\"7.png\"/>"
                 "<app id=\"8\" name=\"eight\" icon=\"8.png\"/></category></applist>");
    LoadOwnApps({"7", "8"});
    files_.Write(ListFixture::kCatalogue,
                 "<applist><category><app id=\"007\" name=\"Seven\" icon=\"s/7.png\"/>"
                 "</category></applist>");
    View().RefreshAppTiles(7);
    EXPECT_EQ(Option(L"TOPOPT_7"), nullptr);
    CControlUI* refreshed = Option(L"TOPOPT_007");
    ASSERT_NE(refreshed, nullptr);  // still an own-app tile: it launches and drags
    EXPECT_EQ(refreshed->GetUserData(), L"007");
    EXPECT_EQ(refreshed->GetToolTip(), L"Seven");
    EXPECT_EQ(IconPathOfBackground(refreshed->GetBkImage()), AppIcons() + L"s\\7.png");
    EXPECT_NE(Option(L"TOPOPT_8"), nullptr);
    EXPECT_NE(Option(kPlusTileName), nullptr);
    View().RefreshAppTiles(0);  // never the add tile
    EXPECT_NE(Option(kPlusTileName), nullptr);
}

TEST_F(LoadingTest, UserPagesWithTheAddTile) {
    files_.Write(ListFixture::kCatalogue, Catalogue(3));
    View().LoadUserPagesWithPlus();  // no list loaded yet: nothing
    EXPECT_TRUE(Mine().pages.empty());
    LoadOwnApps({"1", "2", "3"});
    View().LoadUserPagesWithPlus();
    EXPECT_EQ(TileNames(ShelfId::kMyApps),
              (std::vector<std::wstring>{L"TOPOPT_1", L"TOPOPT_2", L"TOPOPT_3", kPlusTileName}));
}

// The view's own reload puts the add tile on a new page once the last page holds two rows,
// where the main window's reload waits for a full page; its picture is the view's own.
TEST_F(LoadingTest, TheViewsReloadOpensAPageForTheAddTileAtTwoRows) {
    const int twoRows = static_cast<int>(2 * CurrentTileGrid().TileColumns);
    ASSERT_LT(twoRows, static_cast<int>(MyAppPageCapacity())) << "the two rules must differ";
    files_.Write(ListFixture::kCatalogue, Catalogue(twoRows));
    const struct {
        int tiles;
        int plusPage;
    } cases[] = {{0, 0}, {twoRows - 1, 0}, {twoRows, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tiles);
        std::vector<std::string> ids;
        for (int i = 1; i <= c.tiles; ++i)
            ids.push_back(std::to_string(i));
        LoadOwnApps(ids);
        EXPECT_EQ(PageOf(kPlusTileName), 0);
        View().LoadUserPagesWithPlus();
        EXPECT_EQ(PageOf(kPlusTileName), c.plusPage);
        EXPECT_EQ(Mine().pages.size(), static_cast<size_t>(c.plusPage + 1));
        const std::wstring picture = Option(kPlusTileName)->GetBkImage();
        EXPECT_NE(picture.find(L"bookling\\add1.png"), std::wstring::npos) << picture;
    }
}

}  // namespace
}  // namespace guarddesk::testing
