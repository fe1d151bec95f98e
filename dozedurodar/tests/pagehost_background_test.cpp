// A background chosen in the hub reaches a pagehost window started afterwards:
// pagehost's own frame reads it from the rewritten browser layout.
#include <gtest/gtest.h>

#include "dozedurodar/page_launcher.h"
#include "dozedurodar/skin_background.h"
#include "dozedurodar/tests/hub_test_support.h"
#include "pagehost/page_request.h"
#include "pagehost/web_frame_wnd.h"
#include "platform/browser/headless_engine.h"
#include "public/base/text.h"
#include "testing/uidriver/ui_driver.h"

namespace Vantor::Hub {
namespace {

// ApplyBackground rewrites browser.xml in the program's own skin folder, and a pagehost frame
// created afterwards picks up the choice from that file.
TEST(PagehostBackground, ANewPagehostWindowShowsTheHubsChoice) {
    testing::HubFolder folder;
    const auto program = folder.Program();
    std::filesystem::create_directories(program / "skin" / "pagehost");
    std::filesystem::create_directories(program / "fankui");
    // The test works on a copy of the shipped layout, so rewriting it leaves the source untouched.
    std::filesystem::copy_file(std::filesystem::path(HUB_PAGEHOST_SKIN) / "browser.xml",
                               program / "skin" / "pagehost" / "browser.xml");
    // This is the page the feedback command line below opens in the headless engine.
    testing::WriteFile(program / "fankui" / "index.html", "<title>反馈</title>");

    ApplyBackground(L"bg_晨光小鹿", program.wstring() + L"\\", nullptr);

    // The resource path must be set before Create, so the frame loads the rewritten layout.
    DuiLib::CPaintManagerUI::SetResourcePath((program / "skin" / "pagehost").wstring().c_str());
    vt::browser::SetBrowserEngineFactory(
        [] { return std::make_unique<vt::browser::HeadlessEngine>(); });
    auto* frame = new pagehost::CWebFrameWnd(
        program.wstring(), L"pagehost.exe /param=274330|未登录用户||||#fankui_bookling#");
    ASSERT_NE(
        frame->Create(nullptr, L"pagehost", pagehost::CWebFrameWnd::kStyle, 0, 0, 0, 800, 572),
        nullptr);
    // Pumping messages lets the frame load its layout and page before the checks run.
    vt::UiDriver::Pump();
    EXPECT_EQ(frame->Background(), L"bg_晨光小鹿.png");
    // The background is referenced relative to the layout folder, one level up under background.
    EXPECT_EQ(frame->Manager().FindControl(L"VerticalLayoutUI1")->GetAttribute(L"bkimage"),
              L"..\\background\\bg_晨光小鹿.png");
    DestroyWindow(frame->GetHWND());
    vt::UiDriver::Pump();
    // The engine factory, loaded pages and current background path are process-wide, so they are
    // reset for later tests.
    vt::browser::SetBrowserEngineFactory(nullptr);
    vt::browser::HeadlessEngine::ClearPages();
    CurrentBackgroundPath().clear();
}

// This host has no window and a sign-in window that reports false, enough for building command
// lines.
class NoFrame final : public LaunchHost {
public:
    HWND FrameWindow() override { return nullptr; }
    bool RunSignInWindow() override { return false; }
    void ShowUserInfo() override {}
    void HideFrame() override {}
};

// The values the hub writes after "/param=" read back by pagehost's own reader.
TEST(PagehostCommandLine, PagehostReadsTheValuesTheHubWrites) {
    testing::HubFolder folder;
    CLogin login(HubSettings{}, folder.Paths());
    login.state = 1;
    login.account = L"u1001";
    login.access_token = L"AT1";
    login.realName = L"小明";
    login.userRole = L"2";
    NoFrame frame;
    PageLauncher launcher(login, frame, ProgramStarter{});

    // Each value is parsed by pagehost's own reader, so both sides must agree on the format.
    auto home = pagehost::ReadPageRequest(launcher.PagehostCommandLine(launcher.HomeValue()));
    EXPECT_EQ(home.kind, pagehost::PageKind::Start);
    EXPECT_EQ(home.clientId, L"274330");
    EXPECT_EQ(home.userId, L"u1001");
    EXPECT_EQ(home.accessToken, L"at1");  // pagehost lower-cases its command line
    EXPECT_EQ(home.name, L"小明");

    auto feedback =
        pagehost::ReadPageRequest(launcher.PagehostCommandLine(launcher.FeedbackValue(false)));
    EXPECT_EQ(feedback.kind, pagehost::PageKind::Feedback);

    auto page = pagehost::ReadPageRequest(
        launcher.PagehostCommandLine(launcher.PageValue(L"https://listen.test/#txt=加载...")));
    EXPECT_EQ(page.kind, pagehost::PageKind::OAuth);
    EXPECT_EQ(page.loadingText, L"加载...");
}

}  // namespace
}  // namespace Vantor::Hub
