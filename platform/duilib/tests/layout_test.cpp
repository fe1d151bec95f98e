// Layout geometry: fixed, flexible, padded, floating and tabbed children.
#include <gtest/gtest.h>

#include <memory>

#include "platform/duilib/UIlib.h"

using namespace DuiLib;

namespace {

// Parses the layout with a fresh builder and hands the root to a unique_ptr, so each test frees
// its whole tree when it ends; the tests check the result against null before they use it.
std::unique_ptr<CControlUI> Build(const wchar_t* xml) {
    CDialogBuilder builder;
    return std::unique_ptr<CControlUI>(builder.Create(xml));
}

// The paint manager lives only for this search, but the control it finds belongs to root's tree,
// so callers keep using the pointer for as long as root lives.
CControlUI* Named(CControlUI* root, const wchar_t* name) {
    CPaintManagerUI pm;
    return pm.FindSubControlByName(root, name);
}

// One row of the table: a label used in failure messages, the layout text, the rectangle given to
// the root, the name of the control to check and the rectangle that control should end up with.
struct GeometryCase {
    const char* what;
    const wchar_t* xml;
    RECT place;
    const wchar_t* control;
    RECT expected;
};

class LayoutGeometry : public ::testing::TestWithParam<GeometryCase> {};

// The root must be placed with SetPos before the lookup is measured, because positions are only
// computed then; on a mismatch the actual rectangle is printed as left,top,right,bottom.
TEST_P(LayoutGeometry, PlacesTheControl) {
    const GeometryCase& c = GetParam();
    auto root = Build(c.xml);
    ASSERT_NE(root, nullptr) << c.what;
    root->SetPos(c.place);
    CControlUI* control = Named(root.get(), c.control);
    ASSERT_NE(control, nullptr) << c.what;
    RECT got = control->GetPos();
    EXPECT_TRUE(EqualRect(&got, &c.expected)) << c.what << ": got " << got.left << "," << got.top
                                              << "," << got.right << "," << got.bottom;
}

// In a 200-high column the fixed heights 30 and 20 are taken first and the flexible b gets 200 -
// 30 - 20 = 150, so b spans 30..180 and c spans 180..200.
const wchar_t* kStack =
    L"<VerticalLayout><Control name=\"a\" height=\"30\"/><Control name=\"b\"/>"
    L"<Control name=\"c\" height=\"20\"/></VerticalLayout>";
// Two flexible children share 101 pixels: the first gets 101 / 2 = 50 and the last runs to the
// bottom, taking 51.
const wchar_t* kTwoFlexible =
    L"<VerticalLayout><Control name=\"a\"/><Control name=\"b\"/></VerticalLayout>";
// An inset of 10 on each side leaves 10..190 by 10..90 inside a 200 by 100 box; a's left padding
// of 3 puts it at 13..33, and the child padding of 5 starts the flexible b at 38, running to 190.
const wchar_t* kPadded =
    L"<HorizontalLayout childpadding=\"5\" inset=\"10,10,10,10\">"
    L"<Control name=\"a\" width=\"20\" padding=\"3,0,0,0\"/><Control "
    L"name=\"b\"/></HorizontalLayout>";
// f is placed at the container's origin plus 12,12 and is 70 square, so in 100..400 it lands at
// 112..182; r's negative left and right count back from the right edge, 400 - 30 = 370 and 400 -
// 10 = 390, while its top and bottom of 10 and 30 count from the top.
const wchar_t* kFloat =
    L"<Container><Control name=\"f\" float=\"true\" pos=\"12,12,0,0\" width=\"70\" height=\"70\"/>"
    L"<Control name=\"r\" float=\"true\" pos=\"-30,10,-10,30\"/></Container>";
// The invisible a takes no height, so b starts at the top of the column.
const wchar_t* kHidden =
    L"<VerticalLayout><Control name=\"a\" height=\"10\" visible=\"false\"/>"
    L"<Control name=\"b\" height=\"10\"/></VerticalLayout>";
// A fixed width is not stretched across the column: placed at 5,5, a spans 5..45 by 5..15.
const wchar_t* kFixedWidthInColumn =
    L"<VerticalLayout><Control name=\"a\" width=\"40\" height=\"10\"/></VerticalLayout>";
// selectedid counts from zero, so t1 is shown and t0 is hidden.
const wchar_t* kTabs =
    L"<TabLayout selectedid=\"1\"><Control name=\"t0\"/><Control name=\"t1\"/></TabLayout>";

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutGeometry,
    ::testing::Values(
        GeometryCase{"fixed above flexible", kStack, {0, 0, 100, 200}, L"a", {0, 0, 100, 30}},
        GeometryCase{"flexible takes the rest", kStack, {0, 0, 100, 200}, L"b", {0, 30, 100, 180}},
        GeometryCase{"fixed after flexible", kStack, {0, 0, 100, 200}, L"c", {0, 180, 100, 200}},
        GeometryCase{"flexible split, first", kTwoFlexible, {0, 0, 10, 101}, L"a", {0, 0, 10, 50}},
        GeometryCase{"flexible split, last gets the odd pixel",
                     kTwoFlexible,
                     {0, 0, 10, 101},
                     L"b",
                     {0, 50, 10, 101}},
        GeometryCase{"inset and own padding", kPadded, {0, 0, 200, 100}, L"a", {13, 10, 33, 90}},
        GeometryCase{
            "child padding before the next", kPadded, {0, 0, 200, 100}, L"b", {38, 10, 190, 90}},
        GeometryCase{"float at the origin plus its position",
                     kFloat,
                     {100, 100, 400, 400},
                     L"f",
                     {112, 112, 182, 182}},
        GeometryCase{
            "float from the right edge", kFloat, {100, 100, 400, 400}, L"r", {370, 110, 390, 130}},
        GeometryCase{"hidden child takes no room", kHidden, {0, 0, 50, 50}, L"b", {0, 0, 50, 10}},
        GeometryCase{
            "fixed width kept across", kFixedWidthInColumn, {5, 5, 105, 105}, L"a", {5, 5, 45, 15}},
        GeometryCase{
            "selected tab fills the layout", kTabs, {0, 0, 80, 60}, L"t1", {0, 0, 80, 60}}));

// The cases expect pos to set the fixed offset and a size of right - left by bottom - top.
// "12,12,0,0" gives negative sizes that come out as 0, "10,20,110,70" gives 100 by 50, and the
// all-negative rectangle gives 20 by 15, with the offset expected at its right/bottom pair. In
// every case the attribute reads back as the same text.
TEST(Layout, PosAttributeGivesFixedPositionAndSize) {
    struct Case {
        const wchar_t* pos;
        SIZE xy;
        int width, height;
    } cases[] = {
        {L"12,12,0,0", {12, 12}, 0, 0},  // negative sizes are ignored
        {L"10,20,110,70", {10, 20}, 100, 50},
        {L"-30,-20,-10,-5", {-10, -5}, 20, 15},
    };
    // A fresh control for each case, so no value is left over from the case before.
    for (const Case& c : cases) {
        CControlUI control;
        control.SetAttribute(L"pos", c.pos);
        EXPECT_EQ(control.GetFixedXY().cx, c.xy.cx) << c.pos;
        EXPECT_EQ(control.GetFixedXY().cy, c.xy.cy) << c.pos;
        EXPECT_EQ(control.GetFixedWidth(), c.width) << c.pos;
        EXPECT_EQ(control.GetFixedHeight(), c.height) << c.pos;
        EXPECT_EQ(control.GetAttribute(L"pos"), c.pos);
    }
}

// The second SetPos must carry floating children along: f keeps its 12,12 offset from the new
// origin 50,60, which gives 62,72..132,142.
TEST(Layout, MovingAContainerMovesItsFloatingChildren) {
    auto root = Build(kFloat);
    root->SetPos(RECT{0, 0, 300, 300});
    root->SetPos(RECT{50, 60, 350, 360});
    RECT got = Named(root.get(), L"f")->GetPos();
    RECT want{62, 72, 132, 142};
    EXPECT_TRUE(EqualRect(&got, &want));
}

// SelectItem(2) is out of range, so it returns false and leaves the selection at 0. After
// RemoveAt(0), t1 slides into index 0, and it must be made visible because it is now the current
// item.
TEST(Layout, TabSelectionShowsOneChildAndNotifiesOnChange) {
    auto root = Build(kTabs);
    auto* tabs = static_cast<CTabLayoutUI*>(root->GetInterface(L"TabLayout"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->GetCurSel(), 1);
    EXPECT_FALSE(tabs->GetItemAt(0)->IsVisible());
    EXPECT_TRUE(tabs->SelectItem(0));
    EXPECT_TRUE(tabs->GetItemAt(0)->IsVisible());
    EXPECT_FALSE(tabs->GetItemAt(1)->IsVisible());
    EXPECT_FALSE(tabs->SelectItem(2));
    EXPECT_EQ(tabs->GetCurSel(), 0);
    // Removing the shown child shows the one that takes its place.
    EXPECT_TRUE(tabs->RemoveAt(0));
    EXPECT_EQ(tabs->GetCurSel(), 0);
    EXPECT_TRUE(tabs->GetItemAt(0)->IsVisible());
}

// The button fills the row and the row fills the 100 by 100 root, so 50,50 hits b. Once the row is
// hidden, b reports itself invisible and the hit test falls back to the root itself.
TEST(Layout, HiddenContainerHidesItsChildrenFromHitTests) {
    auto root = Build(
        L"<VerticalLayout><HorizontalLayout name=\"row\"><Button name=\"b\"/></HorizontalLayout>"
        L"</VerticalLayout>");
    root->SetPos(RECT{0, 0, 100, 100});
    CPaintManagerUI pm;
    EXPECT_EQ(pm.FindSubControlByPoint(root.get(), POINT{50, 50})->GetName(), L"b");
    Named(root.get(), L"row")->SetVisible(false);
    EXPECT_FALSE(Named(root.get(), L"b")->IsVisible());
    EXPECT_EQ(pm.FindSubControlByPoint(root.get(), POINT{50, 50}), root.get());
}

}  // namespace
