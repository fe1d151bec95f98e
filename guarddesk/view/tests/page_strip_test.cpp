// Page strips: where the dots, arrows and background go, and what a build
// leaves in the strip.
#include "guarddesk/view/page_strip.h"

#include <gtest/gtest.h>

#include <limits>

#include "guarddesk/view/tests/view_fixture.h"

using namespace DuiLib;

namespace {

// The expected geometry for one row style, dot count and strip width. dots lists the expected x of
// the first few dots only.
struct StripCase {
    const guarddesk::StripRow* row;
    int count;
    int width;
    int x0;
    RECT background;
    int leftArrow, rightArrow;
    std::vector<int> dots;
};

TEST(PageStrip, GeometryCentresTheDots) {
    const StripCase cases[] = {
        {&guarddesk::kAppStripRow, 3, 1366, 636, {632, 0, 730, 32}, 618, 730, {634, 666, 698}},
        {&guarddesk::kTaskBarStripRow, 2, 0, 65, {61, 0, 125, 30}, 47, 125, {65, 95}},
        {&guarddesk::kCommonStripRow, 0, 1366, 684, {680, 0, 682, 32}, 666, 682, {}},
        // More dots than room: the start goes left of 0 instead of wrapping.
        {&guarddesk::kSchoolStripRow, 10, 100, -109, {-113, 0, 209, 32}, -127, 209, {-111}},
    };
    for (const StripCase& c : cases) {
        auto geo = guarddesk::ComputeStripGeometry(*c.row, c.count, c.width);
        SCOPED_TRACE(testing::Message() << c.row->prefix << c.count);
        EXPECT_EQ(geo.x0, c.x0);
        EXPECT_EQ(geo.backgroundDest.left, c.background.left);
        EXPECT_EQ(geo.backgroundDest.right, c.background.right);
        EXPECT_EQ(geo.backgroundDest.bottom, c.background.bottom);
        EXPECT_EQ(geo.leftArrowX, c.leftArrow);
        EXPECT_EQ(geo.rightArrowX, c.rightArrow);
        // Only the dots listed in the case are checked. The school case lists just one of its ten.
        for (size_t i = 0; i < c.dots.size(); ++i)
            EXPECT_EQ(geo.DotX(static_cast<int>(i)), c.dots[i]);
    }
}

// The number is written in full, negative values included, down to INT_MIN. A null prefix behaves
// like an empty one.
TEST(PageStrip, NumberedTexts) {
    const struct {
        const wchar_t* prefix;
        int number;
        const wchar_t* expected;
    } cases[] = {
        {L"Del", 0, L"Del0"},
        {L"AppPageOption_", 12, L"AppPageOption_12"},
        {L"", 1000000, L"1000000"},
        {L"", -111, L"-111"},  // a dot left of a strip too narrow for its row
        {L"", std::numeric_limits<int>::min(), L"-2147483648"},
        {nullptr, 7, L"7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guarddesk::Numbered(c.prefix, c.number), CDuiString(c.expected)) << c.expected;
}

class StripControlTest : public guarddesk::testing::ViewTest {
protected:
    // The strip's children as "name@x" (arrows as "arrow@x").
    std::vector<std::wstring> Children(LPCTSTR strip) {
        // The cast assumes the named control is a container.
        auto* box = static_cast<CContainerUI*>(Manager().FindControl(strip));
        std::vector<std::wstring> out;
        for (int i = 0; i < box->GetCount(); ++i) {
            CControlUI* c = box->GetItemAt(i);
            // Arrows are the only unnamed children, so an empty name is reported as "arrow".
            std::wstring name = c->GetName().IsEmpty() ? L"arrow" : c->GetName().str();
            out.push_back(name + L"@" + std::to_wstring(c->GetFixedXY().cx));
        }
        return out;
    }
    bool Selected(LPCTSTR dot) {
        auto* option = static_cast<COptionUI*>(Manager().FindControl(dot));
        return option && option->IsSelected();
    }
};

TEST_F(StripControlTest, OwnStripIsRebuiltWholeWithItsPlaceAndSelection) {
    Open(1366, 768);
    // The own strip lists its two arrows first and then one dot per page. The dot x values match
    // the app-row geometry for 3 dots at 1366.
    View().BuildAppPager(3, 1);
    EXPECT_EQ(Children(L"AppPageOption"),
              (std::vector<std::wstring>{L"arrow@618", L"arrow@730", L"AppPageOption_0@634",
                                         L"AppPageOption_1@666", L"AppPageOption_2@698"}));
    CControlUI* strip = Manager().FindControl(L"AppPageOption");
    EXPECT_EQ(strip->GetAttribute(L"pos"), CDuiString(L"0,348,1366,240"));
    EXPECT_EQ(strip->GetFixedXY().cy, 348);
    EXPECT_EQ(CDuiString(strip->GetBkImage()),
              CDuiString(L"file='nav\\PageNavigate.png' dest='632,0,730,32' "
                         L"source='100,0,200,30'"));
    auto* dot = static_cast<COptionUI*>(Manager().FindControl(L"AppPageOption_2"));
    // A dot's text is its page number counted from 1, while its name counts from 0.
    EXPECT_EQ(dot->GetText(), CDuiString(L"3"));
    EXPECT_EQ(CDuiString(dot->GetGroup()), CDuiString(L"AppOptionSel"));
    EXPECT_EQ(dot->GetFixedWidth(), 30);
    EXPECT_TRUE(Selected(L"AppPageOption_1"));

    View().SelectAppPager(2);
    EXPECT_TRUE(Selected(L"AppPageOption_2"));
    EXPECT_FALSE(Selected(L"AppPageOption_1"));
    // Selecting a dot that does not exist leaves the current selection unchanged.
    View().SelectAppPager(7);  // no such dot: nothing changes
    EXPECT_TRUE(Selected(L"AppPageOption_2"));

    // With zero pages, only the arrows remain, placed as the zero-dot geometry puts them (666 and
    // 682).
    View().BuildAppPager(0, 0);
    EXPECT_EQ(Children(L"AppPageOption"), (std::vector<std::wstring>{L"arrow@666", L"arrow@682"}));
}

TEST_F(StripControlTest, KeptStripDropsDotsAndArrowsOfTheEarlierBuild) {
    Open(1366, 768);
    View().BuildCommonPager(3);
    View().SelectCommonPager(2);
    // The common strip is kept between builds. Its new dots come before the arrows, and the
    // earlier build's dots and arrows are removed.
    View().BuildCommonPager(2);
    EXPECT_EQ(Children(L"ComOption"),
              (std::vector<std::wstring>{L"ComOption_0@650", L"ComOption_1@682", L"arrow@634",
                                         L"arrow@714"}));
    // Dot 2 is gone after the rebuild, so the selection falls back to dot 0.
    EXPECT_TRUE(Selected(L"ComOption_0"));
    EXPECT_FALSE(Selected(L"ComOption_1"));
}

}  // namespace
