// The side taskbar on a 1366x768 screen: building, adding and removing app
// buttons, pages, hovering and the slide rules of the mouse.
#include "guarddesk/taskbar/side_taskbar.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/duilib/UIlib.h"
#include "platform/user/screen.h"
#include "testing/uidriver/layout_host.h"
#include "testing/uidriver/ui_driver.h"

using namespace DuiLib;

namespace {

constexpr int kW = 1366;
// Top edge of a 565-pixel-high panel centred on a 768-pixel screen: (768 - 565) / 2 = 101.
constexpr int kTop = (768 - 565) / 2;

// The desktop the panel is built into: a window over a layout of one "VerBK".
class DesktopWindow : public vt::LayoutHost {
public:
    explicit DesktopWindow(const wchar_t* layout) : LayoutHost(L"VtTaskbarDesktop", layout) {}
};

// Compares the four edges one by one, because the tests check whole rectangles.
bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class SideTaskbarTest : public ::testing::Test {
protected:
    void SetUp() override {
        vt::SetScreenSize(kW, 768);
        // The window is created and pumped before BuildTaskbar runs, so that the "VerBK" layout
        // exists when the panel is added to it.
        ASSERT_NE(desktop_.Create(nullptr, L"desk", WS_POPUP | WS_VISIBLE, 0, 0, 0, kW, 768),
                  nullptr);
        vt::UiDriver::Pump();
        // Records every pager rebuild as (page count, selected page) and every page selection; the
        // tests read the last entry to see what the strip was last told.
        bar_.SetPagerHooks({[this](int count, int selected) {
                                builds_.push_back({count, selected});
                            },
                            [this](int index) { selects_.push_back(index); }});
        bar_.BuildTaskbar(desktop_.pm);
        vt::UiDriver::Pump();
    }
    void TearDown() override {
        DestroyWindow(desktop_.GetHWND());
        vt::UiDriver::Pump();
    }
    // Process ids run from firstPid upward, and each icon and title are built from the id, so a
    // tag, a picture or a tooltip alone tells which app is shown.
    void AddApps(int count, int firstPid = 100) {
        for (int i = 0; i < count; ++i) {
            const std::wstring n = std::to_wstring(firstPid + i);
            bar_.AddTaskbarButton(L"icon\\" + n + L".png", L"App " + n, firstPid + i);
        }
        vt::UiDriver::Pump();
    }
    void Move(int x, int y) {
        bar_.OnMouseMove(x, y);
        vt::UiDriver::Pump();
    }
    // Process ids of the buttons in item order, used to check how later items shift after a
    // removal.
    std::vector<UINT_PTR> Tags() const {
        std::vector<UINT_PTR> tags;
        for (int i = 0; i < bar_.ButtonCount(); ++i)
            tags.push_back(bar_.Item(i)->GetTag());
        return tags;
    }

    // A layout with just one "VerBK" layout, which is what BuildTaskbar looks for.
    DesktopWindow desktop_{L"<Window size=\"1366,768\"><VerticalLayout name=\"VerBK\"/></Window>"};
    SideTaskbar bar_;
    std::vector<std::pair<int, int>> builds_;
    std::vector<int> selects_;
};

TEST_F(SideTaskbarTest, TheBuiltPanelShowsOnlyItsHandle) {
    ASSERT_TRUE(bar_.IsBuilt());
    CControlUI* panel = desktop_.pm.FindControl(L"taskbar");
    ASSERT_EQ(panel, bar_.Panel());
    // The panel is 200 wide and starts 7 pixels inside the right edge, so only a 7-pixel handle is
    // on screen: x from 1359 to 1559, y from 101 to 666.
    EXPECT_TRUE(Same(panel->GetPos(), RECT{kW - 7, kTop, kW + 193, kTop + 565}));
    EXPECT_EQ(CDuiString(panel->GetBkImage()), L"file='other\\bebianbg.png' corner='39,49,0,0'");
    // While the panel is closed, the threshold equals the left edge of the handle.
    EXPECT_EQ(bar_.Threshold(), kW - 7);
    EXPECT_EQ(bar_.PageLayout()->GetCount(), 5);
    EXPECT_EQ(desktop_.pm.FindControl(L"ssBtn"), bar_.FoldButton());
    EXPECT_EQ(bar_.FoldButton()->GetFixedXY().cx, 30);
    EXPECT_EQ(desktop_.pm.FindControl(L"TaskBarOption_"), bar_.Strip());
    EXPECT_FALSE(bar_.IsOpen());
}

TEST_F(SideTaskbarTest, ItemsFillTwoColumnsOfFivePerPageUpToFifty) {
    AddApps(12);
    CContainerUI* item7 = bar_.Item(7);
    // Item 7 has x 105, and item 10, the first item of page 1, has x 5, so item 7 sits in the
    // second column of page 0.
    EXPECT_EQ(item7->GetFixedXY().cx, 105);
    EXPECT_EQ(item7->GetFixedXY().cy, 185);
    EXPECT_EQ(item7->GetTag(), 107u);
    EXPECT_EQ(item7->GetItemAt(0)->GetName(), L"TaskBarBtn_7");
    EXPECT_EQ(CDuiString(item7->GetItemAt(0)->GetBkImage()),
              L"file='icon\\107.png' dest='9,8,49,48'");
    EXPECT_EQ(item7->GetItemAt(0)->GetToolTip(), L"App 107");
    auto* close = static_cast<CButtonUI*>(item7->GetItemAt(1));
    EXPECT_EQ(close->GetName(), L"TaskBarDel_7");
    EXPECT_EQ(CDuiString(close->GetNormalImage()), L"") << "invisible until hovered";
    auto* label = static_cast<CLabelUI*>(item7->GetItemAt(2));
    EXPECT_EQ(label->GetText(), L"App 107");
    EXPECT_EQ(label->GetTextColor(), 0xFFFFFFu);
    EXPECT_EQ(label->GetAttribute(L"endellipsis"), L"true");
    EXPECT_EQ(bar_.Item(10)->GetParent(), bar_.PageLayout()->GetItemAt(1)) << "item 10 on page 1";
    EXPECT_EQ(bar_.Item(10)->GetFixedXY().cx, 5);
    EXPECT_EQ(bar_.PagesInUse(), 2);
    EXPECT_EQ(builds_.back(), std::make_pair(2, 0));

    // There were 12 apps (pids 100 to 111); 39 more from pid 200 make 51. Item 49 is the 38th of
    // the second batch, pid 237, and pid 238 would be the 51st.
    AddApps(39, 200);
    EXPECT_EQ(bar_.ButtonCount(), 50);
    EXPECT_EQ(bar_.Item(49)->GetParent(), bar_.PageLayout()->GetItemAt(4));
    EXPECT_EQ(bar_.Item(49)->GetItemAt(0)->GetName(), L"TaskBarBtn_49");
    EXPECT_EQ(bar_.Item(49)->GetTag(), 237u);
    EXPECT_FALSE(bar_.HasProcess(238)) << "the 51st app gets no button";
}

TEST_F(SideTaskbarTest, RemovingMovesTheLaterContentsUpAndKeepsNamesWithPlaces) {
    AddApps(8);
    // Removal is addressed by the close button's name, which gives the item's current index.
    bar_.RemoveTaskbarButtonByName(L"TaskBarDel_3");
    vt::UiDriver::Pump();
    ASSERT_EQ(bar_.ButtonCount(), 7);
    // Pid 103 is gone and the later pids move up one place.
    EXPECT_EQ(Tags(), (std::vector<UINT_PTR>{100, 101, 102, 104, 105, 106, 107}));
    for (int i = 0; i < 7; ++i) {
        // Control names stay tied to positions: after the shift, index i is still named _i, while
        // the icon, tooltip and label move with their app.
        EXPECT_EQ(bar_.Item(i)->GetItemAt(0)->GetName(), L"TaskBarBtn_" + std::to_wstring(i));
        EXPECT_EQ(bar_.Item(i)->GetItemAt(1)->GetName(), L"TaskBarDel_" + std::to_wstring(i));
    }
    EXPECT_EQ(CDuiString(bar_.Item(3)->GetItemAt(0)->GetBkImage()),
              L"file='icon\\104.png' dest='9,8,49,48'");
    EXPECT_EQ(bar_.Item(3)->GetItemAt(0)->GetToolTip(), L"App 104");
    EXPECT_EQ(bar_.Item(6)->GetItemAt(2)->GetText(), L"App 107");
    EXPECT_EQ(desktop_.pm.FindControl(L"TaskBarBtn_7"), nullptr);

    // An index past the end, a negative index, an empty suffix and a foreign name are all ignored.
    for (const wchar_t* name : {L"TaskBarDel_7", L"TaskBarDel_-1", L"TaskBarDel_", L"Other"})
        bar_.RemoveTaskbarButtonByName(name);
    EXPECT_EQ(bar_.ButtonCount(), 7) << "names of no item change nothing";
    // Pid 105 was at index 5 and, after the removal, sits at index 4.
    EXPECT_EQ(bar_.CloseButtonNameOf(105), L"TaskBarDel_4");
}

TEST_F(SideTaskbarTest, EveryButtonOfAProcessGoes) {
    AddApps(2);
    // A second button for pid 100 is added, so the removal below has to take out two buttons.
    bar_.AddTaskbarButton(L"icon\\again.png", L"Again", 100);
    AddApps(1, 300);
    bar_.RemoveTaskbarButtonsOfProcess(100);
    EXPECT_EQ(Tags(), (std::vector<UINT_PTR>{101, 300}));
    EXPECT_FALSE(bar_.HasProcess(100));
}

// With 11 apps, page 1 holds only item 10; removing it leaves one page, and the view falls back to
// page 0.
TEST_F(SideTaskbarTest, RemovingTheOnlyItemOfTheShownPageShowsThePageBefore) {
    AddApps(11);
    bar_.SelectPage(1);
    EXPECT_EQ(bar_.PageLayout()->GetCurSel(), 1);
    bar_.RemoveTaskbarButtonByName(L"TaskBarDel_10");
    EXPECT_EQ(bar_.CurrentPage(), 0);
    EXPECT_EQ(bar_.PageLayout()->GetCurSel(), 0);
    EXPECT_EQ(bar_.PagesInUse(), 1);
    EXPECT_EQ(builds_.back(), std::make_pair(1, 0));
}

TEST_F(SideTaskbarTest, FiveAppsOpenHalfwaySixOpenWhole) {
    AddApps(5);
    // With five apps, all fit in the right column, so reaching the handle opens the panel only
    // halfway and moves the threshold from kW - 7 to kW - 100.
    Move(kW - 3, 300);
    EXPECT_TRUE(Same(bar_.Panel()->GetPos(), bar_.HalfRect()));
    EXPECT_TRUE(bar_.IsOpen());
    EXPECT_FALSE(bar_.Strip()->IsVisible());
    EXPECT_EQ(bar_.Threshold(), kW - 100);
    Move(kW - 50, 300);
    EXPECT_TRUE(Same(bar_.Panel()->GetPos(), bar_.HalfRect())) << "still half over the panel";

    // A sixth app needs the second column; after folding, reaching the handle opens the whole
    // panel, shows the strip and selects page 0.
    AddApps(1, 200);
    bar_.FoldTaskbar();
    vt::UiDriver::Pump();
    Move(kW - 3, 300);
    EXPECT_TRUE(Same(bar_.Panel()->GetPos(), bar_.OpenRect()));
    EXPECT_TRUE(bar_.IsOpen());
    EXPECT_TRUE(bar_.Strip()->IsVisible());
    EXPECT_EQ(selects_.back(), 0);
    Move(kW - 50, 300);  // the mouse crosses the right column first
    Move(kW - 150, 300);
    // Fully open, the threshold moves to the panel's wider left edge, kW - 200.
    EXPECT_EQ(bar_.Threshold(), kW - 200);
    EXPECT_TRUE(Same(bar_.Panel()->GetPos(), bar_.OpenRect()));
    // x 400 is far past the threshold, so the panel slides back to half and does not fold
    // completely.
    Move(400, 300);
    EXPECT_TRUE(Same(bar_.Panel()->GetPos(), bar_.HalfRect())) << "leaving slides it back to half";
    EXPECT_FALSE(bar_.Strip()->IsVisible());
    // y is one pixel above the panel's band, so the handle's x alone does not count as being over
    // it.
    Move(kW - 3, kTop - 1);
    EXPECT_TRUE(Same(bar_.Panel()->GetPos(), bar_.HalfRect())) << "above the band is not over it";
}

TEST_F(SideTaskbarTest, AFoldedPanelStaysFoldedUntilTheHandleIsReached) {
    AddApps(3);
    Move(kW - 3, 300);
    // The panel is folded while open and then grows to seven apps, which would need the full
    // width.
    bar_.FoldTaskbar();
    vt::UiDriver::Pump();
    AddApps(4, 200);
    Move(kW - 50, 300);
    // kW - 8 is one pixel left of the handle, so the panel is not yet reached and stays folded.
    Move(kW - 8, 300);
    EXPECT_TRUE(Same(bar_.Panel()->GetPos(), bar_.FoldedRect()));
    EXPECT_FALSE(bar_.IsOpen());
    // At the handle, seven apps open the whole panel.
    Move(kW - 2, 300);
    EXPECT_TRUE(Same(bar_.Panel()->GetPos(), bar_.OpenRect()));
}

TEST_F(SideTaskbarTest, RemovingBelowSixWhileOpenSlidesBackToHalf) {
    AddApps(6);
    Move(kW - 3, 300);
    ASSERT_TRUE(Same(bar_.Panel()->GetPos(), bar_.OpenRect()));
    // Removing one of six apps while the panel is fully open drops to five, which needs only half
    // the panel, so the panel shrinks and the threshold follows.
    bar_.RemoveTaskbarButtonByName(L"TaskBarDel_0");
    vt::UiDriver::Pump();
    EXPECT_TRUE(Same(bar_.Panel()->GetPos(), bar_.HalfRect()));
    EXPECT_FALSE(bar_.Strip()->IsVisible());
    EXPECT_EQ(bar_.Threshold(), kW - 100);
}

TEST_F(SideTaskbarTest, HoveringAnAppButtonShowsOnlyItsCloseButton) {
    AddApps(6);
    Move(kW - 3, 300);
    RECT target = bar_.Item(2)->GetItemAt(0)->GetPos();
    // Hovers the centre of item 2's app button.
    bar_.HoverTaskbar((target.left + target.right) / 2, (target.top + target.bottom) / 2);
    for (int i = 0; i < 6; ++i) {
        auto* close = static_cast<CButtonUI*>(bar_.Item(i)->GetItemAt(1));
        EXPECT_EQ(CDuiString(close->GetNormalImage()), i == 2 ? L"button\\cebianguanbi.png" : L"")
            << i;
        // Every close button keeps its hot image; only the hovered item gets a normal image.
        EXPECT_EQ(CDuiString(close->GetHotImage()), L"button\\cebianguanbi1.png");
    }
    // A point far from the panel clears the close button that was shown.
    bar_.HoverTaskbar(10, 10);
    auto* close2 = static_cast<CButtonUI*>(bar_.Item(2)->GetItemAt(1));
    EXPECT_EQ(CDuiString(close2->GetNormalImage()), L"");
}

// No pager hooks are set here, so the bar's own strip routines draw the dots.
TEST(SideTaskbarStrip, TheViewsStripRoutinesDrawTheDots) {
    vt::SetScreenSize(kW, 768);
    DesktopWindow desktop(L"<Window size=\"1366,768\"><VerticalLayout name=\"VerBK\"/></Window>");
    ASSERT_NE(desktop.Create(nullptr, L"desk", WS_POPUP | WS_VISIBLE, 0, 0, 0, kW, 768), nullptr);
    vt::UiDriver::Pump();
    SideTaskbar bar;
    bar.BuildTaskbar(desktop.pm);
    for (int i = 0; i < 12; ++i)
        bar.AddTaskbarButton(L"a.png", L"A", 10 + i);
    auto* strip = static_cast<CContainerUI*>(bar.Strip());
    // Twelve apps make two pages, giving dots 0 and 1 but no dot 2.
    EXPECT_NE(desktop.pm.FindSubControlByName(strip, L"TaskBarOption_1"), nullptr);
    EXPECT_EQ(desktop.pm.FindSubControlByName(strip, L"TaskBarOption_2"), nullptr);
    // Removing the last two apps leaves 10, one page, so dot 1 goes.
    bar.RemoveTaskbarButtonByName(L"TaskBarDel_11");
    bar.RemoveTaskbarButtonByName(L"TaskBarDel_10");
    EXPECT_EQ(desktop.pm.FindSubControlByName(strip, L"TaskBarOption_1"), nullptr);
    EXPECT_NE(desktop.pm.FindSubControlByName(strip, L"TaskBarOption_0"), nullptr);
    DestroyWindow(desktop.GetHWND());
    vt::UiDriver::Pump();
}

// The layout has no "VerBK": the bar reports being built but has no panel, and adding, moving and
// removing change nothing.
TEST(SideTaskbarWithoutBackground, BuildsNothingAndIgnoresTheMouse) {
    DesktopWindow desktop(L"<Window size=\"800,600\"><VerticalLayout name=\"Other\"/></Window>");
    ASSERT_NE(desktop.Create(nullptr, L"desk", WS_POPUP | WS_VISIBLE, 0, 0, 0, 800, 600), nullptr);
    SideTaskbar bar;
    bar.BuildTaskbar(desktop.pm);
    EXPECT_TRUE(bar.IsBuilt());
    EXPECT_EQ(bar.Panel(), nullptr);
    bar.AddTaskbarButton(L"a.png", L"A", 1);
    bar.OnMouseMove(799, 300);
    bar.RemoveTaskbarButtonByName(L"TaskBarDel_0");
    EXPECT_EQ(bar.ButtonCount(), 0);
    DestroyWindow(desktop.GetHWND());
    vt::UiDriver::Pump();
}

}  // namespace
