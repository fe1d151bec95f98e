// The suite's message box: buttons by flags, results, pictures, background,
// the ways to close it and the skin archive around it.
#include "guarddesk/lock/message_box.h"

#include <gtest/gtest.h>

#include <functional>

#include "guarddesk/lock/tests/lock_fixture.h"

using namespace DuiLib;

namespace locktest {
namespace {

// Each test shows real boxes over the fixture's host window and answers them from inside their
// modal loop. The bookling.ini path is kept so a test can write or delete the user's background
// setting first.
class MessageBoxTest : public LockFixture {
protected:
    void SetUp() override {
        LockFixture::SetUp();
        bookling_ = folder_ + "/appdata/vantor/user/bookling.ini";
    }
    // Shows a box over the host and answers it with `steps`.
    int Show(const std::wstring& text, unsigned flags,
             const std::function<void(vt::UiDriver&)>& steps) {
        // Armed before ShowMessageBox blocks, so `steps` can act on the MessageBoxUI window while
        // it is modal; Answered() later reports how many times that happened.
        vt::ModalAnswer answer(L"MessageBoxUI", steps);
        int result = -1;
        {
            // The box lives only in this block: its background name is copied out while it exists,
            // and it is gone before the answer count is checked.
            CMessageBoxUI box(Wide(bookling_));
            result = ShowMessageBox(host_.GetHWND(), box, text, flags);
            background_ = box.GetBackgroundName();
        }
        // Exactly one answer per Show: a box that never appeared, or was answered twice, fails
        // here.
        EXPECT_EQ(answer.Answered(), 1);
        return result;
    }
    // Widens each byte on its own, so only ASCII paths convert faithfully.
    static std::wstring Wide(const std::string& text) {
        return std::wstring(text.begin(), text.end());
    }

    std::string bookling_;
    std::wstring background_;
};

TEST_F(MessageBoxTest, FlagsChooseTheButtonsAndTheirIdsAreTheResult) {
    struct Shown {
        const wchar_t* text;  // null: hidden
        int id;
    };
    // first, second and third stand for Btn_First, Btn_Second and Btn_Third; e.g. flags 0x1 shows
    // the first and third buttons with ids 1 and 2 and hides the middle one.
    struct Case {
        unsigned flags;
        Shown first, second, third;
    } cases[] = {
        {0x0, {nullptr, 0}, {L"确定", 1}, {nullptr, 0}},
        {0x1, {L"确定", 1}, {nullptr, 0}, {L"取消", 2}},
        {0x3, {L"是", 6}, {L"否", 7}, {L"取消", 2}},
        {0x4, {L"是", 6}, {nullptr, 0}, {L"否", 7}},
        {0x5, {L"重试", 4}, {nullptr, 0}, {L"取消", 2}},
        {0x2, {nullptr, 0}, {nullptr, 0}, {nullptr, 0}},
        {0x6, {nullptr, 0}, {nullptr, 0}, {nullptr, 0}},
    };
    const wchar_t* names[] = {L"Btn_First", L"Btn_Second", L"Btn_Third"};
    for (const Case& c : cases) {
        const Shown* shown[] = {&c.first, &c.second, &c.third};
        for (int press = 0; press < 3; ++press) {
            // Only visible buttons are pressed; for 0x2 and 0x6 all three are hidden, so those
            // rows show no box here at all.
            if (!shown[press]->text)
                continue;
            SCOPED_TRACE("flags " + std::to_string(c.flags) + " pressing " + std::to_string(press));
            const int result = Show(L"内容", c.flags, [&](vt::UiDriver& driver) {
                for (int b = 0; b < 3; ++b) {
                    CControlUI* button = driver.Find(names[b]);
                    ASSERT_NE(button, nullptr);
                    EXPECT_EQ(button->IsVisible(), shown[b]->text != nullptr) << b;
                    if (shown[b]->text) {
                        EXPECT_EQ(button->GetText(), shown[b]->text);
                        EXPECT_EQ(button->GetTag(), static_cast<UINT_PTR>(shown[b]->id));
                    }
                }
                EXPECT_TRUE(driver.Click(names[press]));
            });
            // The result is the pressed button's tag: with 0x3, pressing Btn_Third returns 2.
            EXPECT_EQ(result, shown[press]->id);
        }
    }
}

// Enter returns the first visible button's id, and Escape returns 2 where a button with id 2 is
// shown; with 0x0 the lone middle button answers both keys with 1.
TEST_F(MessageBoxTest, EnterPressesTheFirstButtonAndEscapeTheCancelOne) {
    struct Case {
        unsigned flags;
        int enter, escape;  // 0: the key leaves the box open
    } cases[] = {
        {0x0, 1, 1}, {0x1, 1, 2}, {0x3, 6, 2}, {0x4, 6, 0}, {0x5, 4, 2}, {0x2, 0, 0},
    };
    for (const Case& c : cases) {
        for (int key : {VK_RETURN, VK_ESCAPE}) {
            const int expected = key == VK_RETURN ? c.enter : c.escape;
            SCOPED_TRACE("flags " + std::to_string(c.flags) + " key " + std::to_string(key));
            const int result = Show(L"内容", c.flags, [&](vt::UiDriver& driver) {
                driver.Key(key);
                // A key that must not close the box is followed by closebtn, whose result 0 is
                // what the table expects; with 0x4, Escape leaves the box open and closing yields
                // 0.
                if (expected == 0) {
                    EXPECT_TRUE(IsWindowVisible(driver.Window())) << "the key closed the box";
                    EXPECT_TRUE(driver.Click(L"closebtn"));
                }
            });
            EXPECT_EQ(result, expected);
        }
    }
}

// 0x44 combines the 0x40 picture bit with the 0x4 yes/no row, whose third button has id 7.
TEST_F(MessageBoxTest, YesNoWithTheInformationPictureAnswersNo) {
    const int result =
        Show(L"关闭应用商店才能进行登陆，是否关闭应用商店？", 0x44, [&](vt::UiDriver& driver) {
            // While it is open, the box has its own skin archive selected.
            EXPECT_EQ(CPaintManagerUI::GetResourceZip(), L"messagebox.zip");
            EXPECT_EQ(CDuiString(driver.Find(L"LabelIcon")->GetBkImage()), L"12.png");
            EXPECT_EQ(driver.Find(L"TextTitle")->GetText(), L"Bookling提示");
            auto* content = static_cast<CRichEditUI*>(driver.Find(L"TextContent"));
            EXPECT_EQ(content->GetText(), L"关闭应用商店才能进行登陆，是否关闭应用商店？");
            EXPECT_TRUE(content->IsWordWrap());
            wchar_t title[64] = {};
            GetWindowTextW(driver.Window(), title, 64);
            EXPECT_STREQ(title, L"Bookling提示");
            EXPECT_TRUE(driver.Click(L"Btn_Third"));
        });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(CPaintManagerUI::GetResourceZip(), L"skin.zip") << "until the caller selects its own";
}

// Every case has button bits 0, so only Btn_Second is visible and pressing it ends the box; bits
// other than 0x40 and 0x10 fall back to icon.png.
TEST_F(MessageBoxTest, PicturesFollowTheIconBits) {
    struct Case {
        unsigned flags;
        const wchar_t* picture;
    } cases[] = {{0x40, L"12.png"}, {0x10, L"34.png"}, {0x20, L"icon.png"}, {0x0, L"icon.png"}};
    for (const Case& c : cases) {
        Show(L"x", c.flags, [&](vt::UiDriver& driver) {
            EXPECT_EQ(CDuiString(driver.Find(L"LabelIcon")->GetBkImage()), c.picture) << c.flags;
            EXPECT_TRUE(driver.Click(L"Btn_Second"));
        });
    }
}

TEST_F(MessageBoxTest, TheYesNoCancelRowSitsAtItsFixedPlaces) {
    Show(L"x", 0x3, [&](vt::UiDriver& driver) {
        // Messages are pumped first so GetPos returns the laid-out rectangles.
        vt::UiDriver::Pump();
        // Each button is 70 wide and 24 high with 2 pixels between: 40..110, 112..182, 184..254.
        const RECT expected[] = {{40, 95, 110, 119}, {112, 95, 182, 119}, {184, 95, 254, 119}};
        const wchar_t* names[] = {L"Btn_First", L"Btn_Second", L"Btn_Third"};
        for (int i = 0; i < 3; ++i) {
            RECT pos = driver.Find(names[i])->GetPos();
            EXPECT_EQ(pos.left, expected[i].left) << i;
            EXPECT_EQ(pos.top, expected[i].top) << i;
            EXPECT_EQ(pos.right, expected[i].right) << i;
            EXPECT_EQ(pos.bottom, expected[i].bottom) << i;
        }
        EXPECT_TRUE(driver.Click(L"Btn_First"));
    });
}

// With 0x2 no button is visible, so both the close button and a system close end the box, and both
// return 0.
TEST_F(MessageBoxTest, WithoutButtonsOnlyClosingEndsTheBoxWithZero) {
    EXPECT_EQ(
        Show(L"x", 0x2, [&](vt::UiDriver& driver) { EXPECT_TRUE(driver.Click(L"closebtn")); }), 0);
    EXPECT_EQ(Show(L"x", 0x2,
                   [&](vt::UiDriver& driver) {
                       SendMessageW(driver.Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
                   }),
              0);
}

// Only imagename=bg_blue.png under [bkimage] is taken as is; any other name, an empty one or a
// missing section gives bg_aqzs.png, and no file gives an empty name.
TEST_F(MessageBoxTest, TheBackgroundFollowsTheUsersSetting) {
    struct Case {
        const char* ini;  // null: no bookling.ini
        const wchar_t* name;
    } cases[] = {
        {nullptr, L""},
        {"[bkimage]\r\nimagename=bg_blue.png\r\n", L"bg_blue.png"},
        {"[bkimage]\r\nimagename=blue.png\r\n", L"bg_aqzs.png"},
        {"[bkimage]\r\nimagename=\r\n", L"bg_aqzs.png"},
        {"[other]\r\n", L"bg_aqzs.png"},
    };
    for (const Case& c : cases) {
        std::remove(bookling_.c_str());
        if (c.ini)
            WriteText(bookling_, c.ini);
        std::wstring image;
        Show(L"x", 0, [&](vt::UiDriver& driver) {
            image = driver.Find(L"VerticalLayoutUI1")->GetBkImage();
            EXPECT_TRUE(driver.Click(L"Btn_Second"));
        });
        EXPECT_EQ(background_, c.name) << (c.ini ? c.ini : "no file");
        // The layout's image is the name under background\, so with no file it is that folder
        // prefix alone.
        EXPECT_EQ(image, std::wstring(L"background\\") + c.name);
    }
}

TEST_F(MessageBoxTest, MovingTheMouseTakesTheArchiveBackAndMaximisingUsesTheWorkArea) {
    // The work area is set before the box appears, so WM_GETMINMAXINFO can be checked against its
    // 1366x728 size.
    vt::SetWorkArea(RECT{0, 0, 1366, 728});
    Show(L"x", 0, [&](vt::UiDriver& driver) {
        // Another archive is selected while the box is open; moving the mouse over the box
        // switches back to messagebox.zip.
        CPaintManagerUI::SetResourceZip(L"guarddesk.zip");
        driver.MoveTo(POINT{20, 50});
        EXPECT_EQ(CPaintManagerUI::GetResourceZip(), L"messagebox.zip");
        MINMAXINFO info{};
        SendMessageW(driver.Window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(info.ptMaxSize.x, 1366);
        EXPECT_EQ(info.ptMaxSize.y, 728);
        EXPECT_EQ(info.ptMaxPosition.x, 0);
        EXPECT_TRUE(driver.Click(L"Btn_Second"));
    });
}

}  // namespace
}  // namespace locktest
