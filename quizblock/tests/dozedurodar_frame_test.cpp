// The contest frame in a host window: click sequences open, hide, re-show and move the pop-up
// (on the headless browser engine), and a missing package never reaches the host's loop.
#include "quizblock/dozedurodar_frame.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/browser/headless_engine.h"
#include "platform/core/tests/temp_dir.h"
#include "quizblock/quizblock.h"
#include "quizblock/tests/seven_zip_writer.h"
#include "quizblock/tests/test_host.h"
#include "testing/uidriver/ui_driver.h"
#include "webhost/web_form.h"

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

using vt::browser::HeadlessEngine;

// Loads the host skin from a folder, makes every browser engine headless, registers one web form
// for the contest and builds the host window with the block; the frame is found as the parent of
// the "contestroot" control and given the temp files.
class ContestFrameTest : public ::testing::Test {
protected:
    // The host's skin folder: host.xml with the block's xml\dozedurodar.xml and xml\webwnd.xml.
    virtual std::wstring Skin() { return QUIZBLOCK_TEST_SKIN; }
    void SetUp() override {
        // An empty resource zip makes the skin load from the folder Skin() returns; Skin() is
        // virtual so a subclass can supply another folder.
        CPaintManagerUI::SetResourceZip(L"");
        CPaintManagerUI::SetResourcePath(Skin().c_str());
        // The factory is set before the CWebForm is made, and TearDown clears it last.
        vt::browser::SetBrowserEngineFactory([] { return std::make_unique<HeadlessEngine>(); });
        form = std::make_unique<CWebForm>(WebFormKind::Quizblock, nullptr, nullptr, nullptr);
        Vantor::SetContestWebForm(form.get());

        fs::create_directories(fs::path(dir.path()) / "prog" / "bin");
        fs::create_directories(fs::path(dir.path()) / "prog" / "local");
        files.programDir = dir.Windows("prog\\bin");
        files.appDataDir = dir.Windows("appdata");

        host = std::make_unique<quizblock_test::HostWindow>(&block);
        ASSERT_NE(host->Create(nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 0, 900, 600),
                  nullptr);
        // Lets the creation messages run before the control tree is searched.
        vt::UiDriver::Pump();
        driver = std::make_unique<vt::UiDriver>(host->pm);
        CControlUI* root = driver->Find(L"contestroot");
        ASSERT_NE(root, nullptr) << driver->DumpTree();
        frame = static_cast<Vantor::DozedurodarFrame*>(root->GetParent());
        frame->SetContestFiles(files);
    }
    // Undoes SetUp in reverse: window destroyed and its messages pumped, host freed, then the form
    // unregistered before it is freed.
    void TearDown() override {
        if (host && IsWindow(host->GetHWND()))
            DestroyWindow(host->GetHWND());
        vt::UiDriver::Pump();
        host.reset();
        Vantor::SetContestWebForm(nullptr);
        form.reset();
        vt::browser::SetBrowserEngineFactory(nullptr);
    }
    // A failing ASSERT here only leaves this helper, not the test; the pump lets the click's
    // effects settle.
    void Click(const wchar_t* name) {
        ASSERT_TRUE(driver->Click(name)) << name;
        vt::UiDriver::Pump();
    }
    // The pop-up's place in the host's client area, and whether it shows.
    RECT PopupRect() {
        // Moves the pop-up's top-left corner into host client coordinates and keeps its width and
        // height.
        RECT r{};
        GetWindowRect(frame->WebWindow()->GetHWND(), &r);
        POINT corner{r.left, r.top};
        ScreenToClient(host->GetHWND(), &corner);
        return RECT{corner.x, corner.y, corner.x + (r.right - r.left),
                    corner.y + (r.bottom - r.top)};
    }
    bool PopupShown() { return IsWindowVisible(frame->WebWindow()->GetHWND()); }
    // The cast holds because SetUp's factory makes only HeadlessEngine instances.
    HeadlessEngine* Engine() { return static_cast<HeadlessEngine*>(form->Engine()); }
    // Selects a tab directly, without clicking any option.
    void SelectTab(int index) {
        static_cast<CTabLayoutUI*>(driver->Find(L"switch"))->SelectItem(index);
        vt::UiDriver::Pump();
    }

    vt::testing::TempDir dir;
    Vantor::ContestFiles files;
    std::unique_ptr<CWebForm> form;
    Vantor::ComObject<Vantor::Quizblock> block;
    std::unique_ptr<quizblock_test::HostWindow> host;
    std::unique_ptr<vt::UiDriver> driver;
    Vantor::DozedurodarFrame* frame = nullptr;
};

// Checks a rectangle as left, top, width and height rather than right and bottom.
void ExpectRect(const RECT& r, int left, int top, int width, int height) {
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right - r.left, width);
    EXPECT_EQ(r.bottom - r.top, height);
}

TEST_F(ContestFrameTest, ClicksOpenHideShowAndMoveThePopup) {
    ASSERT_TRUE(quizblock_test::Write7z(dir.Native("prog/local/dozedurodar.7z"),
                                        {{"dozedurodar/index.html", "<html>contest</html>"}}));
    // Before any pop-up, hiding clicks do nothing.
    Click(L"optgame1");
    Click(L"optdesk");
    EXPECT_EQ(frame->WebWindow(), nullptr);

    Click(L"JS_Entry");
    ASSERT_NE(frame->WebWindow(), nullptr);
    EXPECT_EQ(dir.Read("appdata/vantor/local/dozedurodar/index.html"), "<html>contest</html>");
    EXPECT_TRUE(PopupShown());
    // The pop-up opens at (222, 120) in the host, 675 by 452, as a child of the host, after one
    // navigation to the unpacked index.html.
    ExpectRect(PopupRect(), 222, 120, 675, 452);
    EXPECT_EQ(GetParent(frame->WebWindow()->GetHWND()), host->GetHWND());
    ASSERT_EQ(Engine()->Navigations().size(), 1u);
    EXPECT_NE(Engine()->Navigations()[0].find(L"vantor/local/dozedurodar/index.html"),
              std::wstring::npos)
        << Engine()->Navigations()[0];

    // optgamex hides the pop-up and optcase shows it again at the same place; the navigation count
    // stays at one, so the page is not reloaded.
    Click(L"optgamex");
    EXPECT_FALSE(PopupShown());
    Click(L"optcase");
    EXPECT_TRUE(PopupShown());
    ExpectRect(PopupRect(), 222, 120, 675, 452);
    EXPECT_EQ(Engine()->Navigations().size(), 1u) << "shown again without reloading";

    // The left panel only follows its buttons on the third tab.
    for (int tab : {0, 1}) {
        // On tabs 0 and 1 hideleftbtn leaves the panel and the pop-up as they were.
        SelectTab(tab);
        Click(L"hideleftbtn");
        EXPECT_TRUE(driver->Find(L"VerticalLeft")->IsVisible()) << tab;
        ExpectRect(PopupRect(), 222, 120, 675, 452);
    }
    SelectTab(2);
    Click(L"hideleftbtn");
    EXPECT_FALSE(driver->Find(L"VerticalLeft")->IsVisible());
    EXPECT_TRUE(driver->Find(L"showleftbtn")->IsVisible());
    // With the left panel hidden the pop-up moves to x 10 and widens to 887, 450 high.
    ExpectRect(PopupRect(), 10, 120, 887, 450);
    EXPECT_EQ(Engine()->Bounds().right, 897);
    EXPECT_EQ(Engine()->Bounds().bottom, 450);

    // Showing the panel again restores the 222, 120, 675 by 452 place, still without a second
    // navigation.
    Click(L"showleftbtn");
    EXPECT_TRUE(driver->Find(L"VerticalLeft")->IsVisible());
    ExpectRect(PopupRect(), 222, 120, 675, 452);
    EXPECT_EQ(Engine()->Bounds().right, 675);
    EXPECT_EQ(Engine()->Navigations().size(), 1u);
}

// The block as guarddesk ships it: its options choose the tabs, so the left-panel buttons are
// reached on the contest tab, and every way of putting the page away works.
class ShippedContestFrameTest : public ContestFrameTest {
protected:
    // Builds a skin folder from the test host.xml and the two block files in GUARDDESK_SKIN_XML;
    // the base SetUp calls this, after the skin member has been constructed.
    std::wstring Skin() override {
        fs::create_directories(fs::path(skin.path()) / "xml");
        fs::copy_file(fs::path(QUIZBLOCK_TEST_SKIN_UTF8) / "host.xml",
                      fs::path(skin.path()) / "host.xml");
        for (const char* name : {"dozedurodar.xml", "webwnd.xml"})
            fs::copy_file(fs::path(GUARDDESK_SKIN_XML) / name, fs::path(skin.path()) / "xml" / name);
        return skin.Windows("");
    }
    // Index of the tab the "switch" layout shows.
    int Tab() { return static_cast<CTabLayoutUI*>(driver->Find(L"switch"))->GetCurSel(); }
    vt::testing::TempDir skin;
};

// Here the options move the tabs: JS_Entry goes to tab 2, optgame_1 to tab 1, optcase back to 2
// and optdesk to 0, and the pop-up shows only on tab 2.
TEST_F(ShippedContestFrameTest, OptionsChooseTheTabsAndTheLeftButtonsWorkOnTheContestTab) {
    ASSERT_TRUE(quizblock_test::Write7z(dir.Native("prog/local/dozedurodar.7z"),
                                        {{"dozedurodar/index.html", "<html>contest</html>"}}));
    EXPECT_EQ(Tab(), 0);
    Click(L"JS_Entry");
    ASSERT_NE(frame->WebWindow(), nullptr);
    EXPECT_EQ(Tab(), 2);
    ExpectRect(PopupRect(), 222, 120, 675, 452);

    Click(L"hideleftbtn");
    EXPECT_FALSE(driver->Find(L"VerticalLeft")->IsVisible());
    ExpectRect(PopupRect(), 10, 120, 887, 450);
    Click(L"showleftbtn");
    EXPECT_TRUE(driver->Find(L"VerticalLeft")->IsVisible());
    EXPECT_FALSE(driver->Find(L"showleftbtn")->IsVisible());
    ExpectRect(PopupRect(), 222, 120, 675, 452);

    Click(L"optgame_1");
    EXPECT_EQ(Tab(), 1);
    EXPECT_FALSE(PopupShown());
    Click(L"optcase");
    EXPECT_EQ(Tab(), 2);
    EXPECT_TRUE(PopupShown());
    Click(L"optdesk");
    EXPECT_EQ(Tab(), 0);
    EXPECT_FALSE(PopupShown());
    EXPECT_FALSE(driver->Find(L"hideleftbtn")->IsVisible());
    EXPECT_EQ(Engine()->Navigations().size(), 1u);
}

// With no package JS_Entry opens no window and navigates nowhere, a later optcase still opens
// nothing, and the host window survives, so the failure stays inside the block.
TEST_F(ContestFrameTest, AMissingPackageIsLoggedAndOpensNothing) {
    Click(L"JS_Entry");
    EXPECT_EQ(frame->WebWindow(), nullptr);
    EXPECT_TRUE(Engine()->Navigations().empty());
    Click(L"optcase");
    EXPECT_EQ(frame->WebWindow(), nullptr);
    EXPECT_TRUE(IsWindow(host->GetHWND()));
}

}  // namespace
