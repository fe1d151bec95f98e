// Which tiles each list gives, in which order and on which page.
#include "guarddesk/applist/tile_specs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guarddesk/applist/tests/list_fixture.h"

namespace guarddesk {
namespace {

using testing::ListFixture;

// Reduces tiles to their names in order, so an assertion checks membership and order in one
// comparison.
std::vector<std::wstring> Names(const std::vector<TileSpec>& tiles) {
    return testing::Each(tiles, &TileSpec::tileName);
}

// Id 7 appears twice (first "seven" with needlogin TRUE, later "seven again"). "007" is a separate
// text id with needlogin "1", and id 9's icon climbs out of the icon folder.
const char kCatalogue[] =
    "<applist>"
    "<category id=\"1\"><app id=\"7\" name=\"seven\" icon=\"sub/7.png\" needlogin=\"TRUE\"/>"
    "<app id=\"8\" name=\"eight\" icon=\"8.png\"/></category>"
    "<category id=\"2\"><app id=\"007\" name=\"zero-seven\" icon=\"z.png\" needlogin=\"1\"/>"
    "<app id=\"9\" name=\"nine\" icon=\"../../evil.png\"/>"
    "<app id=\"7\" name=\"seven again\" icon=\"7b.png\"/></category>"
    "</applist>";

TEST(TileSpecs, OwnAppPagesFollowTheUserListAndTheFirstCatalogueEntry) {
    ListFixture f;
    f.Write(ListFixture::kCatalogue, kCatalogue);
    f.Write("appdata/vantor/user/5/applist.xml",
            "<applist><category id=\"1\"><app id=\"8\"/><app id=\"07\"/><app id=\"7\"/>"
            "<app id=\"9\"/></category><category id=\"2\"><app id=\"007\"/></category>"
            "</applist>");
    // The user order is 8, 07, 7, 9, 007 with two tiles a page. "07" finds no exact match, so four
    // tiles result: indexes 0 and 1 fall on page 0, indexes 2 and 3 on page 1.
    auto tiles = OwnAppTiles(f.folders(), ListPath(AppListKind::UserList, f.folders(), L"5"), 2);
    // "07" is not "7": exact text; the first catalogue entry of id 7 wins.
    ASSERT_EQ(Names(tiles),
              (std::vector<std::wstring>{L"TOPOPT_8", L"TOPOPT_7", L"TOPOPT_9", L"TOPOPT_007"}));
    const std::wstring icons = f.folders().appData + L"\\vantor\\app\\icon\\";
    EXPECT_EQ(tiles[1].text, L"seven");
    // Own-app tiles turn forward slashes into backslashes, so "sub/7.png" becomes "sub\7.png"
    // under the application-data icon folder.
    EXPECT_EQ(tiles[1].picture, icons + L"sub\\7.png");
    EXPECT_EQ(tiles[1].tagText, L"1");
    EXPECT_EQ(tiles[0].tagText, L"0");
    EXPECT_EQ(tiles[2].picture, L"");  // an icon value leaving its folder gives no picture
    EXPECT_EQ(tiles[3].page, 1);
    EXPECT_EQ(tiles[2].page, 1);
    EXPECT_EQ(tiles[1].page, 0);

    // A user list under another root, or no catalogue, gives nothing.
    f.Write("appdata/vantor/user/5/applist.xml",
            "<list><category><app id=\"8\"/></category></list>");
    EXPECT_TRUE(
        OwnAppTiles(f.folders(), ListPath(AppListKind::UserList, f.folders(), L"5"), 2).empty());
}

TEST(TileSpecs, CommonPagesSkipHiddenEntriesAndFillPagesInOrder) {
    ListFixture f;
    std::string xml = "<applist><category>";
    // Thirty-one entries are split into two categories after id 10. Ids 15, 16 and 17 carry "0",
    // "00" and "false", and only 15 is dropped, so tiles[14] is id 16. With 28 tiles a page, index
    // 27 is the last on page 0.
    for (int i = 1; i <= 31; ++i) {
        const std::string show = i == 15 ? "0" : (i == 16 ? "00" : (i == 17 ? "false" : "1"));
        xml += "<app id=\"" + std::to_string(i) + "\" name=\"n" + std::to_string(i) +
               "\" icon=\"a/" + std::to_string(i) + ".png\" show=\"" + show + "\"/>";
        if (i == 10)
            xml += "</category><category>";
    }
    xml += "</category></applist>";
    f.Write(ListFixture::kInstallation, xml);
    auto tiles = CommonPageTiles(f.folders(), 28);
    ASSERT_EQ(tiles.size(), 30u);  // only "0" exactly hides
    EXPECT_EQ(tiles[13].tileName, L"COMOPT_14");
    EXPECT_EQ(tiles[14].tileName, L"COMOPT_16");
    EXPECT_EQ(tiles[27].page, 0);
    EXPECT_EQ(tiles[28].page, 1);
    EXPECT_EQ(tiles[29].page, 1);
    // Installation icons resolve under the program folder's ..\app\icon, with slashes turned into
    // backslashes.
    EXPECT_EQ(tiles[0].picture, f.folders().exeDir + L"..\\app\\icon\\a\\1.png");
}

TEST(TileSpecs, TypeStripByEditionAndRole) {
    ListFixture f;
    f.Write(ListFixture::kType,
            "<apptype><t id=\"1\" name=\"maths\" icon=\"m/1.png\" needlogin=\"TRUE\"/>"
            "<t id=\"2\" name=\"art\" icon=\"2.png\" needlogin=\"2\"/></apptype>");
    // Role "1" reads nctypestu.xml and role "2" reads nctypetch.xml. The plain type list is read
    // only outside the school edition.
    f.Write("bin/local/nctypestu.xml",
            "<apptype><t id=\"3\" name=\"s\" icon=\"s.png\"/></apptype>");
    f.Write("bin/local/nctypetch.xml",
            "<apptype><t id=\"4\" name=\"t\" icon=\"t.png\"/></apptype>");

    auto home = TypeStripTiles(f.folders(), false, L"");
    ASSERT_EQ(Names(home), (std::vector<std::wstring>{L"TYPOPT_1", L"TYPOPT_2"}));
    // The type strip alone hands "needlogin" on unchanged (no "1"/"0" flag).
    EXPECT_EQ(home[0].tagText, L"TRUE");
    EXPECT_EQ(home[1].tagText, L"2");
    // The type strip keeps the forward slash, and the non-school list takes icons from
    // ..\local\app\icon.
    EXPECT_EQ(home[0].picture, f.folders().exeDir + L"..\\local\\app\\icon\\m/1.png");

    auto pupils = TypeStripTiles(f.folders(), true, L"1");
    ASSERT_EQ(Names(pupils), (std::vector<std::wstring>{L"TYPOPT_3"}));
    EXPECT_EQ(pupils[0].picture, f.folders().exeDir + L"..\\app\\icon\\s.png");
    EXPECT_EQ(Names(TypeStripTiles(f.folders(), true, L"2")),
              (std::vector<std::wstring>{L"TYPOPT_4"}));
    EXPECT_TRUE(TypeStripTiles(f.folders(), true, L"3").empty());
}

TEST(TileSpecs, SchoolPagesFollowCatalogueOrder) {
    ListFixture f;
    f.Write(ListFixture::kCatalogue, kCatalogue);
    // School order differs from the catalogue's and names an id the catalogue lacks.
    f.Write("appdata/vantor/user/5/schoolapp.xml",
            "<applist><category><app id=\"8\"/><app id=\"404\"/><x id=\"7\"/></category>"
            "</applist>");
    // The `x` element still contributes id 7, so both catalogue entries of 7 appear. Id 404
    // matches nothing, and with two tiles a page the third tile lands on page 1.
    auto tiles = SchoolPageTiles(f.folders(), L"5", 2);
    ASSERT_TRUE(tiles.has_value());
    // Catalogue order, both entries of id 7, forward slashes kept.
    ASSERT_EQ(Names(*tiles), (std::vector<std::wstring>{L"SCHOPT_7", L"SCHOPT_8", L"SCHOPT_7"}));
    EXPECT_EQ((*tiles)[0].picture, f.folders().appData + L"\\vantor\\app\\icon\\sub/7.png");
    EXPECT_EQ((*tiles)[2].text, L"seven again");
    EXPECT_EQ((*tiles)[2].page, 1);

    EXPECT_FALSE(SchoolPageTiles(f.folders(), L"6", 2).has_value());  // no school list
    // A user id that climbs out of its folder gives no readable school list.
    EXPECT_FALSE(SchoolPageTiles(f.folders(), L"../5", 2).has_value());
    // A truncated catalogue cannot be parsed, which also yields nullopt.
    f.Write(ListFixture::kCatalogue, "<applist>");
    EXPECT_FALSE(SchoolPageTiles(f.folders(), L"5", 2).has_value());
}

TEST(TileSpecs, DownloadAndRefreshMatchIdsAsNumbers) {
    ListFixture f;
    f.Write(ListFixture::kCatalogue, kCatalogue);
    // The lookup is numeric, and "TRUE" in needlogin becomes tag "1".
    auto pending = DownloadingTile(f.folders(), 7);
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->tileName, L"TOPOPT_7");
    EXPECT_EQ(pending->text, L"seven");
    EXPECT_EQ(pending->tagText, L"1");
    EXPECT_EQ(pending->picture, f.folders().exeDir + L"..\\app\\icon\\loading\\loading1.png");
    EXPECT_EQ(DownloadedPicture(f.folders(), 7),
              f.folders().appData + L"\\vantor\\app\\icon\\sub\\7.png");
    EXPECT_FALSE(DownloadingTile(f.folders(), 404).has_value());
    // Id 0 matches no entry, so no tile results.
    EXPECT_FALSE(DownloadingTile(f.folders(), 0).has_value());

    // Refresh acts on every match, "007" included, and keeps the own-app prefix.
    auto refreshed = RefreshedTiles(f.folders(), 7);
    ASSERT_EQ(Names(refreshed),
              (std::vector<std::wstring>{L"TOPOPT_7", L"TOPOPT_007", L"TOPOPT_7"}));
    EXPECT_EQ(refreshed[1].appId, L"007");

    // The download readers need the root applist and `app` entries; refresh does not.
    f.Write(ListFixture::kCatalogue,
            "<apps><category><app id=\"7\" name=\"s\" icon=\"7.png\"/></category></apps>");
    EXPECT_FALSE(DownloadingTile(f.folders(), 7).has_value());
    EXPECT_FALSE(DownloadedPicture(f.folders(), 7).has_value());
    EXPECT_EQ(RefreshedTiles(f.folders(), 7).size(), 1u);
}

TEST(TileSpecs, AddTilePlacementIsOneRule) {
    // A page holds 35 tiles. The cases are: no pages gives page 0; one page with 13 or 14 tiles
    // stays on page 0; two pages with 34 on the last gives page 1; a full last page of 35 opens
    // page 2.
    const int capacity = 7 * 5;
    EXPECT_EQ(PlusTilePage(0, 0, capacity), 0);
    EXPECT_EQ(PlusTilePage(1, 13, capacity), 0);
    EXPECT_EQ(PlusTilePage(1, 14, capacity), 0);
    EXPECT_EQ(PlusTilePage(2, 34, capacity), 1);
    EXPECT_EQ(PlusTilePage(2, 35, capacity), 2);
    // The comparison is exact text, so "0139" is not the listed "139".
    EXPECT_FALSE(IsIdNotListed({L"1", L"139"}, L"139"));
    EXPECT_TRUE(IsIdNotListed({L"1", L"139"}, L"0139"));
}

}  // namespace
}  // namespace guarddesk
