// The app view in a window: its layout at several screen sizes, the own-app
// pages, slides by selection, swipes and snaps driven by the mouse and the
// clock, and the roads that end an animation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "guarddesk/view/tests/view_fixture.h"
#include "guarddesk/view/tile_icon.h"

using namespace DuiLib;
using guarddesk::ShelfId;

namespace guarddesk::testing {
namespace {

// The application-data folder of this test process (read once by the system).
const vt_test::TempDir& AppData() {
    // The folder is created once and never deleted, so its path stays valid for every test.
    // APPDATA is pointed at it before anything reads the variable.
    static vt_test::TempDir* dir = [] {
        auto* d = new vt_test::TempDir;
        setenv("APPDATA", d->path().c_str(), 1);
        return d;
    }();
    return *dir;
}
// Calls AppData() during static initialisation, through the comma operator, so APPDATA is set
// before any test opens a view.
const bool kAppDataReady = (AppData(), true);

// Gives false both when no control has that name and when the dot exists but is not selected.
bool IsSelectedDot(CPaintManagerUI& pm, const wchar_t* name) {
    auto* dot = static_cast<COptionUI*>(pm.FindControl(name));
    return dot && dot->IsSelected();
}

// A view built with an empty resource folder and no zip has no layout to load, so it has no
// children. Every call after that must return without touching the frame, which is why no removal
// reaches it. EditMode is a global that SetEditMode(true) may set, so it is reset here because
// later tests assert on it.
TEST(AppViewWithoutLayout, StaysEmptyAndInert) {
    vt_test::TempDir empty;
    CPaintManagerUI::SetResourceZip(L"");
    CPaintManagerUI::SetResourcePath(empty.wide().c_str());
    CPaintManagerUI manager;
    FakeFrame frame;
    CAppViewUI view(&manager, nullptr, &frame);
    EXPECT_EQ(view.GetCount(), 0);
    view.InitView();
    view.AddMyAppTile(L"a.png", L"A", 0, L"TOPOPT_1", L"0");
    view.SelectPage(0);
    view.TurnPage(true);
    view.SetEditMode(true);
    view.RemoveTileByAppId(1);
    EXPECT_TRUE(frame.removed.empty());
    EditMode = false;
}

struct LayoutCase {
    int width, height;
    // For example, 1366 wide gives (1366 - 900) / 2 = 233. A 320-wide screen would give a negative
    // x, so it is clamped to 0.
    int shelfX;  // "horshelf" (900 wide) centred, never left of 0
};

TEST_F(ViewTest, LayoutFollowsTheScreenSize) {
    const LayoutCase cases[] = {
        {1024, 768, 62}, {1366, 768, 233}, {1920, 1080, 510}, {2560, 1440, 830}, {320, 300, 0}};
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        // Each size opens a fresh window, and the TearDown at the end of the loop body closes it
        // before the next Open.
        Open(c.width, c.height);
        EXPECT_EQ(Manager().FindControl(L"labseparate")->GetFixedWidth(), c.width);
        EXPECT_EQ(Manager().FindControl(L"horshelf")->GetFixedXY().cx, c.shelfX);
        EXPECT_EQ(Manager().FindControl(L"horshelf")->GetFixedXY().cy, 30);
        EXPECT_EQ(Manager().FindControl(L"labshelf")->GetFixedXY().cx, c.shelfX);
        EXPECT_EQ(Manager().FindControl(L"labshelf")->GetFixedXY().cy, 50);

        // One app more than a page holds keeps the first page full, so every slot on it can be
        // checked.
        FillMyApps(static_cast<int>(guarddesk::MyAppPageCapacity()) + 1);
        RECT body = Mine().container->GetPos();
        const int areaHeight = static_cast<int>(CurrentTileGrid().TileAreaHeight);
        EXPECT_EQ(Mine().container->GetFixedHeight(), areaHeight);
        RECT page = PageRect(Mine(), 0);
        EXPECT_EQ(page.left, body.left);
        EXPECT_EQ(page.top, body.top);
        EXPECT_EQ(page.right - page.left, c.width);
        EXPECT_EQ(page.bottom - page.top, areaHeight);
        // Every tile of the first page stands in its slot.
        CPage* first = Mine().pages[0];
        ASSERT_EQ(first->tileContainers.size(), guarddesk::MyAppPageCapacity());
        for (unsigned int s = 0; s < first->tileContainers.size(); ++s) {
            RECT tile = first->tileContainers[s]->GetPos();
            // Slot points are offsets from the container's top-left corner, not from the screen.
            POINT at = guarddesk::SlotPoint(s);
            EXPECT_EQ(tile.left, body.left + at.x) << s;
            EXPECT_EQ(tile.top, body.top + at.y) << s;
            EXPECT_EQ(tile.right - tile.left, 94);
            EXPECT_EQ(tile.bottom - tile.top, 116);
        }
        TearDown();
    }
}

// 19 apps and the add tile make 20 tiles. Two of them land on the second page, so the first page
// at 1366x768 holds 18.
TEST_F(ViewTest, OwnAppTilesFillPagesInOrder) {
    Open(1366, 768);
    FillMyApps(19);
    ASSERT_EQ(View().GetMyAppPages().size(), 2u);
    CPage* second = View().GetMyAppPages()[1];
    EXPECT_EQ(second->GetName(), CDuiString(L"CPage1"));
    EXPECT_TRUE(View().GetMyAppPages()[0]->IsVisible());
    EXPECT_FALSE(second->IsVisible()) << "a page that is not current stays hidden";
    ASSERT_EQ(second->myAppCount, 2u) << "the 19th app and the add tile";

    auto* tile = second->tileContainers[0];
    EXPECT_EQ(tile->GetName(), CDuiString(L"parent0"));
    // The container's name, its tag and the delete button's number all restart at 0 on each page,
    // because they count slots within the page.
    EXPECT_EQ(tile->GetTag(), 0u);
    auto* option = tile->GetItemAt(0);
    EXPECT_EQ(option->GetName(), CDuiString(L"TOPOPT_19"));
    EXPECT_EQ(option->GetUserData(), CDuiString(L"19"));
    EXPECT_EQ(option->GetTag(), 1u);
    EXPECT_EQ(option->GetToolTip(), CDuiString(L"App19"));
    EXPECT_EQ(CDuiString(option->GetBkImage()),
              CDuiString(L"file='icons\\19.png' dest='5,5,73,73'"));
    EXPECT_EQ(tile->GetItemAt(1)->GetText(), CDuiString(L"App19"));
    EXPECT_EQ(tile->GetItemAt(2)->GetName(), CDuiString(L"Del0"));
    EXPECT_FALSE(tile->GetItemAt(2)->IsVisible());
    auto* animation = static_cast<CAnimationUI*>(tile->GetItemAt(3)->GetInterface(L"Animation"));
    ASSERT_NE(animation, nullptr);
    // The pending animation cycles through loading1 to loading11 and stays hidden until a download
    // starts.
    EXPECT_EQ(animation->GetFrameCount(), 11);
    EXPECT_EQ(CDuiString(animation->GetFrame(0)), CDuiString(L"loadingani\\loading1.png"));
    EXPECT_EQ(CDuiString(animation->GetFrame(10)), CDuiString(L"loadingani\\loading11.png"));
    EXPECT_EQ(animation->GetAttribute(L"pos"), CDuiString(L"12,12,0,0"));
    EXPECT_FALSE(animation->IsVisible());

    CControlUI* plus = second->tileContainers[1]->GetItemAt(0);
    EXPECT_EQ(plus->GetName(), CDuiString(kPlusTileName));
    EXPECT_FALSE(plus->IsVisible()) << "a tile added to a hidden page is hidden with it";
    EXPECT_EQ(plus->GetFixedXY().cx, 13);
    EXPECT_EQ(plus->GetFixedWidth(), 70);
    // There is one dot per page, so with two pages dot 2 must not exist.
    EXPECT_TRUE(IsSelectedDot(Manager(), L"AppPageOption_0"));
    EXPECT_NE(Manager().FindControl(L"AppPageOption_1"), nullptr);
    EXPECT_EQ(Manager().FindControl(L"AppPageOption_2"), nullptr);
}

TEST_F(ViewTest, UserListBecomesTilesThroughTheCatalogue) {
    namespace fs = std::filesystem;
    fs::path app = AppData().path() / "vantor" / "app";
    fs::path user = AppData().path() / "vantor" / "user" / "7";
    fs::create_directories(app);
    fs::create_directories(user);
    // The catalogue lists id 1 twice and gives id 3 an icon path that climbs out of its folder.
    // These are the two cases checked below.
    std::ofstream(app / "applist.xml") << R"(<applist>
  <category id="1" name="a">
    <app id="1" name="One" icon="a/b.png" needlogin="TRUE"/>
    <app id="2" name="Two" icon="two.png" needlogin="yes"/>
  </category>
  <category id="2" name="b">
    <app id="1" name="Dup" icon="dup.png" needlogin="0"/>
    <app id="3" name="Three" icon="..\..\secret.png" needlogin="1"/>
  </category>
</applist>)";
    // Id 9 is in the user list but missing from the catalogue.
    std::ofstream(user / "applist.xml") << R"(<applist><category id="1">
  <app id="2"/><app id="9"/><app id="1"/><app id="3"/>
</category></applist>)";

    Open(1366, 768);
    std::wstring list = AppData().wide("vantor/user/7/applist.xml");
    View().LoadMyApps(list);
    EXPECT_EQ(View().GetUserListPath(), list);
    // Tiles follow the user list's order (2, 1, 3) rather than the catalogue's, and id 9 is
    // skipped.
    EXPECT_EQ(Order(), (std::vector<std::wstring>{L"2", L"1", L"3"}))
        << "an id missing from the catalogue takes no slot";
    CPage* page = View().GetMyAppPages()[0];
    // Slot 1 holds id 1, because the order is 2, 1, 3.
    CControlUI* one = page->tileContainers[1]->GetItemAt(0);
    EXPECT_EQ(one->GetToolTip(), CDuiString(L"One")) << "the first entry of an id wins";
    // Here "TRUE" and "1" give tag 1, while "yes" gives 0.
    EXPECT_EQ(one->GetTag(), 1u);
    // Only the tail of the path is compared, since the temporary APPDATA folder differs between
    // runs. The "/" in "a/b.png" comes back as "\".
    std::wstring picture = guarddesk::IconPathOfBackground(one->GetBkImage()).str();
    const std::wstring folder = L"\\vantor\\app\\icon\\a\\b.png";
    ASSERT_GT(picture.size(), folder.size());
    EXPECT_EQ(picture.substr(picture.size() - folder.size()), folder) << picture;
    EXPECT_EQ(page->tileContainers[0]->GetItemAt(0)->GetTag(), 0u) << "needlogin yes";
    CControlUI* three = page->tileContainers[2]->GetItemAt(0);
    EXPECT_EQ(three->GetTag(), 1u);
    EXPECT_TRUE(guarddesk::IconPathOfBackground(three->GetBkImage()).IsEmpty())
        << "an icon reaching out of its folder gives no picture";
}

TEST_F(ViewTest, SelectionSlidesOneScreenWidthAndLandsExactly) {
    Open(1366, 768);
    // 40 apps make three own-app pages.
    FillMyApps(40);  // three pages
    RECT body = Mine().container->GetPos();
    View().SelectPage(2);
    for (int k = 1; k <= 5; ++k) {
        Tick();
        RECT current = PageRect(Mine(), 0);
        RECT target = PageRect(Mine(), 2);
        // Each tick moves the pages 273 px, which is 1366 / 5 truncated. The current page and the
        // target move together, always one screen width apart.
        EXPECT_EQ(current.left, body.left - 273 * k) << "tick " << k;
        EXPECT_EQ(target.left, current.left + 1366) << "tick " << k;
        EXPECT_TRUE(Mine().pages[2]->IsVisible());
    }
    EXPECT_EQ(Mine().current, 0u);
    // Five ticks cover only 5 × 273 = 1365 px, one short. The sixth tick places the target exactly
    // and makes it current.
    Tick();
    EXPECT_EQ(Mine().current, 2u);
    EXPECT_EQ(Mine().stepCounter, 0u);
    EXPECT_EQ(PageRect(Mine(), 2).left, body.left) << "no shortfall of 1366 mod 5";
    EXPECT_FALSE(Mine().pages[0]->IsVisible()) << "the page that slid out is hidden";
    EXPECT_FALSE(Mine().pages[1]->IsVisible());
    EXPECT_TRUE(IsSelectedDot(Manager(), L"AppPageOption_2"));
    EXPECT_EQ(View().GetDeleteButtons().size(), Mine().pages[2]->deleteButtons.size());
    // The select timer is stopped once the slide lands.
    EXPECT_TRUE(Manager().TimerKilled(&View(), guarddesk::kTimerMySelect));

    // The target again, or a page that does not exist: nothing starts.
    View().SelectPage(2);
    // Page 3 does not exist with three pages, and page 2 is already current, so neither call
    // starts the timer.
    View().SelectPage(3);
    EXPECT_TRUE(Manager().TimerKilled(&View(), guarddesk::kTimerMySelect));
    // A relayout afterwards keeps the page where it landed.
    Mine().container->NeedUpdate();
    // A forced relayout must not move the landed page or show the hidden ones again.
    Manager().UpdateLayout();
    EXPECT_EQ(PageRect(Mine(), 2).left, body.left);
    EXPECT_FALSE(Mine().pages[0]->IsVisible());

    // Backwards: the current page moves right, the target comes in from the left.
    View().SelectPage(1);
    // Going to a lower page, the pages move right by the same 273 px step.
    Tick();
    EXPECT_EQ(PageRect(Mine(), 2).left, body.left + 273);
    EXPECT_EQ(PageRect(Mine(), 1).left, body.left + 273 - 1366);
    TickUntil([&] { return Mine().stepCounter == 0 && Mine().current == 1; });
    EXPECT_EQ(PageRect(Mine(), 1).left, body.left);
}

struct SwipeCase {
    ShelfId shelf;
    unsigned int start;
    int dx;
    // dx is the horizontal drag from the press point; positive values drag right. expected is the
    // page the shelf settles on.
    unsigned int expected;
};

// A turn needs a third of the width on the own shelf: 1366 / 3 = 455.33, so 455 turns and 454
// snaps back. A fifth is enough on the common and school shelves: 1366 / 5 = 273.2, so 273 turns
// and 272 does not. There is no page beyond the first or last, so a swipe past the end snaps back.
TEST_F(ViewTest, SwipesTurnAtTheirThresholdAndSnapBackOtherwise) {
    Open(1366, 768);
    FillMyApps(40);
    FillCommon(3);
    FillSchool(3);
    const SwipeCase cases[] = {
        {ShelfId::kMyApps, 1, 455, 0},   // a third of 1366 to the right: previous page
        {ShelfId::kMyApps, 1, 454, 1},   // one pixel less snaps back
        {ShelfId::kMyApps, 1, -455, 2},  // to the left: next page
        {ShelfId::kMyApps, 0, 600, 0},   // right on the first page: back
        {ShelfId::kMyApps, 2, -600, 2},  // left on the last page: back
        {ShelfId::kCommon, 1, 273, 0},   // a fifth is enough on the common shelf
        {ShelfId::kCommon, 1, 272, 1},  {ShelfId::kSchool, 1, -273, 2},  // and on the school shelf
        {ShelfId::kSchool, 2, -273, 2},  // exactly a fifth left on the last page: back
    };
    // Indexed by the ShelfId's integer value, so this array's order must follow the enum.
    const wchar_t* options[] = {L"myappopt", L"sugappopt", L"schoolopt"};
    for (const SwipeCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << static_cast<int>(c.shelf) << " from " << c.start << " by " << c.dx);
        auto& shelf = View().GetShelf(c.shelf);
        // Selecting the shelf's option makes that shelf the one that swipes act on.
        static_cast<COptionUI*>(Manager().FindControl(options[static_cast<int>(c.shelf)]))
            ->Selected(true);
        // The shelf is moved to the start page only when it is elsewhere, and the test waits until
        // the slide has fully stopped.
        if (shelf.current != c.start) {
            if (c.shelf == ShelfId::kMyApps)
                View().SelectPage(c.start);
            else if (c.shelf == ShelfId::kCommon)
                View().SelectCommonPage(c.start);
            else
                View().ShowSchoolPage(c.start);
            TickUntil([&] { return shelf.stepCounter == 0 && shelf.current == c.start; });
        }
        // The layout is brought up to date first so that the container's position used for the
        // press point is current.
        Manager().UpdateLayout();
        RECT box = shelf.container->GetPos();
        POINT from{width_ / 2, box.top + 10};
        Swipe(from, c.dx);
        EXPECT_TRUE(View().IsAnimating());
        TickUntil([&] { return !View().IsAnimating(); });
        EXPECT_EQ(shelf.current, c.expected);
        EXPECT_EQ(shelf.target, c.expected);
        // Whatever the outcome, the settled page lies exactly on the container's left edge and is
        // the only visible page.
        EXPECT_EQ(PageRect(shelf, c.expected).left, box.left);
        for (unsigned int i = 0; i < shelf.pages.size(); ++i)
            EXPECT_EQ(shelf.pages[i]->IsVisible(), i == c.expected) << "page " << i;
    }
    // These are the final pages of the last school case and the last common case.
    EXPECT_TRUE(IsSelectedDot(Manager(), L"SchOption_2"));
    EXPECT_TRUE(IsSelectedDot(Manager(), L"ComOption_1"));
}

// From page 1, a 500 px drag right passes the 455 px threshold, so the release goes to page 0.
// Page 0 starts at 500 - 1366 = -866 (the container's left is 0 here) and moves 200 px a tick. The
// last step is cut from 200 to 66 so it stops at 0.
TEST_F(ViewTest, SnapMovesTwoHundredPixelsATickAndEndsOnTheTarget) {
    Open(1366, 768);
    FillMyApps(40);
    View().SelectPage(1);
    TickUntil([&] { return Mine().current == 1 && Mine().stepCounter == 0; });
    RECT body = Mine().container->GetPos();
    POINT from{600, body.top + 10};
    Driver().MoveTo(from);
    Driver().Press(from);
    Driver().MoveTo(POINT{from.x + 500, from.y});
    // While pressed, the page tracks the pointer one for one, and its neighbours stay a screen
    // width away on either side.
    EXPECT_EQ(PageRect(Mine(), 1).left, body.left + 500) << "the page follows the pointer";
    EXPECT_EQ(PageRect(Mine(), 0).left, body.left + 500 - 1366);
    EXPECT_EQ(PageRect(Mine(), 2).left, body.left + 500 + 1366);
    Driver().Release(POINT{from.x + 500, from.y});
    std::vector<LONG> lefts;
    // The 20-tick cap keeps a snap that never ends from looping forever.
    while (View().IsAnimating() && lefts.size() < 20) {
        Tick();
        lefts.push_back(PageRect(Mine(), 0).left);
    }
    EXPECT_EQ(lefts, (std::vector<LONG>{-666, -466, -266, -66, 0}));
    EXPECT_EQ(Mine().current, 0u);
    EXPECT_TRUE(IsSelectedDot(Manager(), L"AppPageOption_0"));
}

TEST_F(ViewTest, PressesAtTheEdgeOrInPlaceDoNotSwipe) {
    Open(1366, 768);
    FillMyApps(40);
    RECT body = Mine().container->GetPos();
    // x = 0 counts as no press: the release does nothing.
    Swipe(POINT{0, body.top + 10}, 600);
    EXPECT_FALSE(View().IsAnimating());
    EXPECT_TRUE(Manager().TimerKilled(&View(), guarddesk::kTimerMySnap));

    // Press and release at the same x leave edit mode, and only that.
    View().SetEditMode(true);
    ASSERT_TRUE(EditMode);
    // Press and release at the same x only leave edit mode. A second click at the same point
    // changes nothing and turns no page.
    Driver().ClickAt(EmptyPoint());
    EXPECT_FALSE(EditMode);
    EXPECT_FALSE(View().IsAnimating());
    Driver().ClickAt(EmptyPoint());
    EXPECT_FALSE(EditMode);
    EXPECT_EQ(Mine().current, 0u);
}

// BuildAppPager(3, 0) makes dots with no pages behind them. Selecting dot 2 is refused and must
// leave the animation flag clear, otherwise later swipes would be ignored.
TEST_F(ViewTest, StripSelectionHoldsTheFlagOnlyWhileItsSlideRuns) {
    Open(1366, 768);
    // Dots without pages: the selection is refused and must not leave the
    // view deaf to every later swipe.
    View().BuildAppPager(3, 0);
    static_cast<COptionUI*>(Manager().FindControl(L"AppPageOption_2"))->Selected(true);
    EXPECT_FALSE(View().IsAnimating());

    FillMyApps(40);
    // A dot click starts the slide and sets the flag.
    ASSERT_TRUE(Driver().Click(L"AppPageOption_1"));
    EXPECT_TRUE(View().IsAnimating());
    // While the slide runs the main window's presses are ignored.
    Tick();
    Driver().MoveTo(TileCentre(0));
    // A DOWN during the slide is ignored: the long-press timer never starts.
    Manager().SendNotify(&View(), L"DOWN");
    EXPECT_TRUE(Manager().TimerKilled(&View(), guarddesk::kTimerLongPress));
    TickUntil([&] { return !View().IsAnimating(); });
    EXPECT_EQ(Mine().current, 1u);
    EXPECT_EQ(Mine().stepCounter, 0u);
}

TEST_F(ViewTest, CommonAndSchoolDotsSlideTheirShelves) {
    Open(1366, 768);
    FillCommon(3);
    FillSchool(3);
    auto& common = View().GetShelf(ShelfId::kCommon);
    auto& school = View().GetShelf(ShelfId::kSchool);
    static_cast<COptionUI*>(Manager().FindControl(L"sugappopt"))->Selected(true);
    ASSERT_TRUE(Driver().Click(L"ComOption_2"));
    TickUntil([&] { return common.current == 2 && common.stepCounter == 0; });
    EXPECT_EQ(common.current, 2u);
    EXPECT_EQ(PageRect(common, 2).left, common.container->GetPos().left);
    // Only the own shelf's strip sets the flag, so sliding the common shelf leaves IsAnimating
    // false.
    EXPECT_FALSE(View().IsAnimating()) << "only the own shelf's strip holds the flag";

    static_cast<COptionUI*>(Manager().FindControl(L"schoolopt"))->Selected(true);
    ASSERT_TRUE(Driver().Click(L"SchOption_1"));
    TickUntil([&] { return school.current == 1 && school.stepCounter == 0; });
    EXPECT_EQ(school.current, 1u);
    EXPECT_TRUE(IsSelectedDot(Manager(), L"SchOption_1"));
    // The page already targeted starts nothing.
    View().ShowSchoolPage(1);
    // Asking for the page already targeted leaves the school select timer stopped.
    EXPECT_TRUE(Manager().TimerKilled(&View(), guarddesk::kTimerSchoolSelect));
}

TEST_F(ViewTest, TurnPageStaysWithinTheShelf) {
    Open(1366, 768);
    FillMyApps(40);
    View().TurnPage(false);
    // Turning back from page 0 starts nothing.
    EXPECT_TRUE(Manager().TimerKilled(&View(), guarddesk::kTimerMySelect)) << "page 0 is the floor";
    View().TurnPage(true);
    TickUntil([&] { return Mine().current == 1 && Mine().stepCounter == 0; });
    EXPECT_EQ(Mine().current, 1u);
    View().TurnPage(true);
    TickUntil([&] { return Mine().current == 2 && Mine().stepCounter == 0; });
    View().TurnPage(true);
    EXPECT_TRUE(Manager().TimerKilled(&View(), guarddesk::kTimerMySelect)) << "last page stays";
    // With no shelf option selected, TurnPage has no shelf to act on and starts nothing.
    static_cast<COptionUI*>(Manager().FindControl(L"myappopt"))->Selected(false);
    View().TurnPage(false);
    EXPECT_TRUE(Manager().TimerKilled(&View(), guarddesk::kTimerMySelect)) << "no shelf chosen";
}

TEST_F(ViewTest, ClosingTheWindowMidSlideEndsEveryAnimation) {
    Open(1366, 768);
    FillMyApps(40);
    View().SelectPage(1);
    Tick(2);
    ASSERT_NE(Mine().stepCounter, 0u);
    // Destroying the window two ticks into a slide must end it: the target becomes current, the
    // step count returns to 0 and the flag clears.
    DestroyWindow(host_->GetHWND());
    vt::UiDriver::Pump();
    EXPECT_TRUE(host_->destroyed);
    EXPECT_EQ(Mine().stepCounter, 0u);
    EXPECT_EQ(Mine().current, 1u);
    EXPECT_FALSE(View().IsAnimating());
    EXPECT_TRUE(Manager().TimerKilled(&View(), guarddesk::kTimerMySelect));
    // These ticks come after the window is gone, and nothing is asserted after them.
    Tick(10);
}

}  // namespace
}  // namespace guarddesk::testing
