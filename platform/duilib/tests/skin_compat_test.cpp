// Layouts written for the usual DuiLib skins: check boxes and class names in
// any case, the last flexible child reaching the end, sizes estimated from
// fonts, scroll bars that take room and can be dragged, defaults from included
// fragments, lenient attribute text, and resource elements kept from the
// builder callback.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/duilib/UIlib.h"

using namespace DuiLib;

namespace {

std::string Narrow(const std::wstring& w) {
    return std::string(w.begin(), w.end());
}

std::string Describe(const RECT& rc) {
    return std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) +
           "," + std::to_string(rc.bottom);
}

// Builds a layout attached to a manager (so fonts and defaults apply, and the
// manager owns the tree) and places it.
struct Built {
    CPaintManagerUI pm;
    CControlUI* root = nullptr;

    Built(const wchar_t* xml, RECT place, IDialogBuilderCallback* callback = nullptr) {
        CDialogBuilder builder;
        root = builder.Create(xml, STRINGorID(0u), callback, &pm);
        if (root) {
            pm.AttachDialog(root);
            root->SetPos(place);
        }
    }
    CControlUI* operator[](const wchar_t* name) {
        return root ? pm.FindSubControlByName(root, name) : nullptr;
    }
};

class RecordingCallback : public IDialogBuilderCallback {
public:
    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        asked.emplace_back(pstrClass);
        return std::wstring(pstrClass) == L"Custom" ? new CControlUI : nullptr;
    }
    std::vector<std::wstring> asked;
};

TEST(SkinCompat, CheckBoxesAndClassNamesInAnyCase) {
    Built b(
        L"<VerticalLayout><CheckBox name=\"autologin\" selected=\"true\" height=\"20\"/>"
        L"<checkbox name=\"plain\" height=\"20\"/><button name=\"lower\" height=\"20\"/>"
        L"<HORIZONTALLAYOUT name=\"upper\"/></VerticalLayout>",
        RECT{0, 0, 100, 100});
    ASSERT_NE(b.root, nullptr);
    auto* autologin = static_cast<CCheckBoxUI*>(b[L"autologin"]->GetInterface(L"CheckBox"));
    ASSERT_NE(autologin, nullptr);
    EXPECT_STREQ(autologin->GetClass(), L"CheckBoxUI");
    EXPECT_NE(autologin->GetInterface(L"Option"), nullptr);
    EXPECT_TRUE(autologin->GetCheck());  // as the layout has it
    auto* plain = static_cast<CCheckBoxUI*>(b[L"plain"]->GetInterface(L"CheckBox"));
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->GetCheck());
    plain->Activate();
    EXPECT_TRUE(plain->GetCheck());
    plain->Activate();
    EXPECT_FALSE(plain->GetCheck());
    ASSERT_NE(b[L"lower"], nullptr);
    EXPECT_STREQ(b[L"lower"]->GetClass(), L"ButtonUI");
    ASSERT_NE(b[L"upper"], nullptr);
    EXPECT_STREQ(b[L"upper"]->GetClass(), L"HorizontalLayoutUI");
}

struct EdgeCase {
    const char* what;
    const wchar_t* xml;
    const wchar_t* control;
    RECT expected;
};

TEST(SkinCompat, LastFlexibleChildReachesTheEnd) {
    const EdgeCase cases[] = {
        {"a capped flexible child leaves the rest to the last one",
         L"<HorizontalLayout><Control name=\"icon\" maxwidth=\"50\"/><Control name=\"close\"/>"
         L"</HorizontalLayout>",
         L"close",
         {50, 0, 300, 30}},
        {"fixed children after the last flexible one keep their room",
         L"<HorizontalLayout childpadding=\"4\"><Control name=\"a\" maxwidth=\"50\"/>"
         L"<Control name=\"b\" padding=\"2,0,3,0\"/><Control name=\"c\" width=\"30\"/>"
         L"</HorizontalLayout>",
         L"b",
         {56, 0, 263, 30}},
        {"the fixed child ends at the right edge",
         L"<HorizontalLayout childpadding=\"4\"><Control name=\"a\" maxwidth=\"50\"/>"
         L"<Control name=\"b\" padding=\"2,0,3,0\"/><Control name=\"c\" width=\"30\"/>"
         L"</HorizontalLayout>",
         L"c",
         {270, 0, 300, 30}},
        {"three flexible children share an odd width without a gap",
         L"<HorizontalLayout><Control name=\"a\"/><Control name=\"b\"/><Control name=\"c\"/>"
         L"</HorizontalLayout>",
         L"c",
         {200, 0, 300, 30}},
    };
    for (const EdgeCase& c : cases) {
        Built b(c.xml, RECT{0, 0, 300, 30});
        ASSERT_NE(b[c.control], nullptr) << c.what;
        RECT got = b[c.control]->GetPos();
        EXPECT_TRUE(EqualRect(&got, &c.expected)) << c.what << ": got " << Describe(got);
    }
}

// A control without a height in a column is as tall as a line of its font
// and a little room (the estimate here is the one used without real font
// metrics: a font of size s gives lines of (4s+2)/3 pixels).
TEST(SkinCompat, HeightsEstimatedFromFonts) {
    struct Case {
        const wchar_t* element;
        int fontSize;
        int height;
    } cases[] = {
        {L"Label", 12, 20},  {L"Label", 18, 28}, {L"Button", 12, 20}, {L"Option", 14, 23},
        {L"Text", 12, 20},   {L"Edit", 12, 22},  {L"Edit", 18, 30},   {L"Progress", 12, 20},
        {L"Slider", 16, 26}, {L"Combo", 12, 28}, {L"Control", 12, 0},
    };
    for (const Case& c : cases) {
        std::wstring xml = L"<Window><Font name=\"f\" size=\"" + std::to_wstring(c.fontSize) +
                           L"\" default=\"true\"/><VerticalLayout><" + c.element +
                           L" name=\"x\"/><Control name=\"after\" height=\"10\"/>"
                           L"<Control name=\"rest\"/></VerticalLayout></Window>";
        Built b(xml.c_str(), RECT{0, 0, 200, 300});
        ASSERT_NE(b[L"x"], nullptr) << Narrow(c.element);
        if (c.height == 0) {
            // A plain control still shares what is left with the other flexible one.
            EXPECT_EQ(b[L"x"]->GetHeight(), 145) << Narrow(c.element);
            continue;
        }
        EXPECT_EQ(b[L"x"]->GetHeight(), c.height) << Narrow(c.element) << " " << c.fontSize;
        EXPECT_EQ(b[L"after"]->GetY(), c.height) << Narrow(c.element);
        EXPECT_EQ(b[L"x"]->GetWidth(), 200) << "the width stays the column's";
    }
    // A label's own font counts, and the measure a renderer installs is used.
    Built own(
        L"<Window><Font name=\"small\" size=\"12\"/><Font name=\"big\" size=\"24\"/>"
        L"<VerticalLayout><Label name=\"x\" font=\"1\"/></VerticalLayout></Window>",
        RECT{0, 0, 100, 100});
    EXPECT_EQ(own[L"x"]->GetHeight(), 36);
    CPaintManagerUI::SetFontHeightMeasure([](const TFontInfo& font) { return font.iSize + 1; });
    own.root->SetPos(RECT{0, 0, 100, 101});
    EXPECT_EQ(own[L"x"]->GetHeight(), 29);
    CPaintManagerUI::SetFontHeightMeasure(nullptr);
}

// Labels in a row keep the row's height: only the main axis is estimated.
TEST(SkinCompat, RowsKeepTheirHeightForLabels) {
    Built b(
        L"<HorizontalLayout><Label name=\"l\" width=\"40\"/><Label name=\"r\"/>"
        L"</HorizontalLayout>",
        RECT{0, 0, 100, 50});
    RECT l = b[L"l"]->GetPos(), r = b[L"r"]->GetPos();
    EXPECT_EQ(Describe(l), "0,0,40,50");
    EXPECT_EQ(Describe(r), "40,0,100,50");
}

TEST(SkinCompat, ScrollBarTakesRoomAndDrags) {
    Built b(
        L"<VerticalLayout name=\"list\" vscrollbar=\"true\">"
        L"<Control name=\"a\" height=\"200\"/><Control name=\"b\" height=\"200\"/>"
        L"</VerticalLayout>",
        RECT{0, 0, 100, 100});
    auto* list = static_cast<CContainerUI*>(b[L"list"]);
    CScrollBarUI* bar = list->GetVerticalScrollBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->IsVisible());
    EXPECT_EQ(list->GetScrollRange().cy, 300);
    EXPECT_EQ(Describe(bar->GetPos()), "84,0,100,100");
    EXPECT_EQ(b[L"a"]->GetWidth(), 84) << "children run beside the bar, not under it";

    // The bar is what a press at the right edge finds; dragging its thumb
    // (a quarter of the track: 100 visible of 400) scrolls the children.
    POINT thumbPoint{92, 5};
    CControlUI* hit = b.pm.FindSubControlByPoint(b.root, thumbPoint);
    ASSERT_EQ(hit, bar);
    RECT thumb = bar->GetThumbRect();
    EXPECT_EQ(Describe(thumb), "84,0,100,32");  // at least twice the bar's thickness
    TEventUI press;
    press.Type = UIEVENT_BUTTONDOWN;
    press.ptMouse = thumbPoint;
    bar->Event(press);
    TEventUI move;
    move.Type = UIEVENT_MOUSEMOVE;
    move.ptMouse = POINT{92, 5 + 34};  // half of the 68 pixels the thumb can travel
    bar->Event(move);
    EXPECT_EQ(list->GetScrollPos().cy, 150);
    EXPECT_EQ(b[L"a"]->GetY(), -150);
    TEventUI release;
    release.Type = UIEVENT_BUTTONUP;
    release.ptMouse = move.ptMouse;
    bar->Event(release);
    move.ptMouse = POINT{92, 90};
    bar->Event(move);  // no longer dragging
    EXPECT_EQ(list->GetScrollPos().cy, 150);

    // A press on the track below the thumb moves a page down.
    press.ptMouse = POINT{92, 98};
    bar->Event(press);
    EXPECT_EQ(list->GetScrollPos().cy, 250);
    bar->Event(release);

    // When the content fits again the bar hides and gives its room back.
    list->RemoveAt(1);
    list->SetPos(RECT{0, 0, 100, 300});
    EXPECT_FALSE(bar->IsVisible());
    EXPECT_EQ(b[L"a"]->GetWidth(), 100);
}

TEST(SkinCompat, DefaultsInsideIncludedFragmentsApply) {
    Built b(
        L"<Window><VerticalLayout name=\"top\">"
        L"<Include source=\"<VerticalLayout name=&quot;part&quot; vscrollbar=&quot;true&quot;>"
        L"<Default name=&quot;VScrollBar&quot; value=&quot;width=&amp;quot;10&amp;quot;&quot;/>"
        L"<Default name=&quot;Button&quot; value=&quot;height=&amp;quot;33&amp;quot;&quot;/>"
        L"<Button name=&quot;styled&quot;/><Control name=&quot;tall&quot; height=&quot;500&quot;/>"
        L"</VerticalLayout>\"/>"
        L"</VerticalLayout></Window>",
        RECT{0, 0, 200, 100});
    ASSERT_NE(b[L"styled"], nullptr);
    EXPECT_EQ(b[L"styled"]->GetHeight(), 33);
    auto* part = static_cast<CContainerUI*>(b[L"part"]);
    ASSERT_NE(part, nullptr);
    ASSERT_NE(part->GetVerticalScrollBar(), nullptr);
    EXPECT_EQ(part->GetVerticalScrollBar()->GetThickness(), 10);
    EXPECT_EQ(b[L"styled"]->GetWidth(), 190);
    // The window's own attributes come only from the window's layout.
    EXPECT_EQ(b.pm.GetInitSize().cx, 0);
}

TEST(SkinCompat, AttributeTextIsReadAsSkinsWriteIt) {
    Built b(
        L"<VerticalLayout><Label name=\"rich\" showhtml=\"true\" text=\"<b>bold</b> & <i>x</i>\"/>"
        L"<Label name=\"entities\" text=\"a&amp;b &nbsp; &#x4E2D;\"/></VerticalLayout>",
        RECT{0, 0, 100, 100});
    ASSERT_NE(b.root, nullptr);
    EXPECT_EQ(b[L"rich"]->GetText(), L"<b>bold</b> & <i>x</i>");
    EXPECT_EQ(b[L"entities"]->GetText(), L"a&b &nbsp; \u4E2D");
    // What is truly broken is still refused.
    for (const wchar_t* broken : {L"<Label text=\"open/>", L"<Label text=\"x\" <Label/>",
                                  L"<Label text=\"&#0;\"/>", L"<Label text=\"x\"></Button>"}) {
        CDialogBuilder builder;
        std::unique_ptr<CControlUI> made(builder.Create(broken));
        EXPECT_EQ(made, nullptr) << Narrow(broken);
    }
}

TEST(SkinCompat, ResourceElementsNeverReachTheCallback) {
    RecordingCallback callback;
    Built b(
        L"<Window><MultiLanguage id=\"1\" value=\"x\"/><VerticalLayout>"
        L"<Style name=\"s\" value=\"v\"/><MultiLanguage id=\"2\" value=\"y\"/>"
        L"<Custom name=\"mine\"/><Image name=\"i\"/></VerticalLayout></Window>",
        RECT{0, 0, 100, 100}, &callback);
    ASSERT_NE(b.root, nullptr);
    EXPECT_EQ(callback.asked, std::vector<std::wstring>{L"Custom"});
    EXPECT_NE(b[L"mine"], nullptr);
}

}  // namespace
