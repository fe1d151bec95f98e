/*
 * Tests the page window against a headless browser engine, a loopback HTTP server and launchers
 * that only record their calls. The feedback value shows the local page with no request, and the
 * start value downloads the contest page over jingsai/01.html. The OAuth value maximizes the
 * window and routes new windows by host and scheme. Base addresses come from environment variables
 * pointed at the loopback server. A separate test starts a second process with the same value and
 * checks that it activates a hidden first window and exits with 0.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pagehost/web_frame_wnd.h"
#include "platform/browser/headless_engine.h"
#include "platform/core/handle.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"
#include "testing/httpserver/loopback_server.h"
#include "testing/uidriver/ui_driver.h"

namespace {

using namespace Vantor::pagehost;
using vt::browser::HeadlessEngine;
using vt::browser::Variant;
using vt::testing::HttpReply;
using vt::testing::LoopbackHttpServer;

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// An installation folder with the program's skin and pages, and a frame shown from it.
class FrameTest : public ::testing::Test {
protected:
    // The folder name includes the process id so concurrent runs do not share it, and it is
    // removed first so a leftover from an earlier run cannot affect results. The real skin's
    // browser.xml is copied because OnCreate loads it and ReadBackground reads it. jingsai/01.html
    // starts as "old" so the download test can see it overwritten.
    void SetUp() override {
        folder_ = std::filesystem::path(::testing::TempDir()) /
                  ("pagehost_frame_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "skin" / "pagehost");
        std::filesystem::create_directories(folder_ / "fankui");
        std::filesystem::create_directories(folder_ / "jingsai");
        std::filesystem::copy_file(
            std::filesystem::path(PAGEHOST_SOURCE_DIR) / "skin" / "pagehost" / "browser.xml",
            folder_ / "skin" / "pagehost" / "browser.xml");
        std::ofstream(folder_ / "fankui" / "index.html") << "<title>反馈页</title>";
        std::ofstream(folder_ / "jingsai" / "01.html") << "<title>old</title>";
        program_ = vt::Utf8ToWideString(folder_.string());
        // The resource path uses the same backslash-joined form that RunPagehost builds.
        DuiLib::CPaintManagerUI::SetResourcePath((program_ + L"\\skin\\pagehost").c_str());
        // Every form created from here on gets a HeadlessEngine, which Engine() casts back to.
        vt::browser::SetBrowserEngineFactory([] { return std::make_unique<HeadlessEngine>(); });
        // Starting copies and opening the browser only record the command line or address, so the
        // tests can inspect them.
        ProgramLaunchers() =
            Launchers{[this](const std::wstring& line) { started_.push_back(line); },
                      [this](const std::wstring& url) { browsed_.push_back(url); }};
    }
    // The frame deletes itself in OnFinalMessage, so it is only destroyed here, never deleted.
    // Pumping lets the destroy messages run, and the quit state is reset because the frame posts a
    // quit when it goes.
    void TearDown() override {
        if (frame_ && IsWindow(frame_->GetHWND()))
            DestroyWindow(frame_->GetHWND());
        vt::UiDriver::Pump();
        vt::UiDriver::ResetQuit();
        vt::browser::SetBrowserEngineFactory(nullptr);
        HeadlessEngine::ClearPages();
        std::filesystem::remove_all(folder_);
    }

    // Uses the same style and 800×572 size as RunPagehost. The pump delivers windowinit, so
    // InitWindow has created the form and navigated before Show returns.
    CWebFrameWnd* Show(const std::wstring& commandLine) {
        frame_ = new CWebFrameWnd(program_, commandLine);
        EXPECT_NE(frame_->Create(nullptr, L"pagehost", CWebFrameWnd::kStyle, 0, 0, 0, 800, 572),
                  nullptr);
        frame_->ShowWindow(true);
        vt::UiDriver::Pump();
        return frame_;
    }
    HeadlessEngine* Engine() const {
        return static_cast<HeadlessEngine*>(frame_->Form()->Engine());
    }
    std::wstring TitleText() const {
        return frame_->Manager().FindControl(L"webTitle")->GetText().GetData();
    }

    std::filesystem::path folder_;
    std::wstring program_;
    CWebFrameWnd* frame_ = nullptr;
    std::vector<std::wstring> started_;
    std::vector<std::wstring> browsed_;
};

// The contest base points at the loopback server, so any download would appear in Requests(). The
// test expects none for the feedback value.
TEST_F(FrameTest, FeedbackValueShowsTheLocalPageWithoutDownloading) {
    LoopbackHttpServer server;
    std::string base = server.Url("/");
    // The trailing '/' is dropped so the program's paths, which start with '/', join with a single
    // slash.
    base.pop_back();
    setenv("VT_PAGEHOST_CONTEST_BASE", base.c_str(), 1);
    Show(L"pagehost.exe /param=C1|未登录用户||||#fankui_bookling#");
    ASSERT_NE(frame_->Form(), nullptr);
    std::string expected = "file://" + folder_.string() + "/fankui/index.html";
    EXPECT_EQ(Engine()->Navigations(), std::vector<std::wstring>{vt::Utf8ToWideString(expected)});
    EXPECT_EQ(TitleText(), L"反馈页");
    EXPECT_TRUE(server.Requests().empty());
    RECT client{};
    GetClientRect(frame_->GetHWND(), &client);
    // Top 35 and right inset 2 follow FormRect's insets of 2, 35, 2 and 5.
    EXPECT_EQ(Engine()->Bounds().top, 35);
    EXPECT_EQ(Engine()->Bounds().right, client.right - 2);
    // The local page may read the start value, lower-cased.
    Variant user;
    // The local page reads the start value through the external bridge.
    EXPECT_EQ(Engine()->CallExternal(L"getUser", {}, user), S_OK);
    EXPECT_EQ(vt::browser::VariantText(user.get()), L"c1|未登录用户||||#fankui_bookling#");
    unsetenv("VT_PAGEHOST_CONTEST_BASE");
}

// The download overwrites jingsai/01.html, and the title comes from the downloaded page. The
// access token is the third '|' field, "tok".
TEST_F(FrameTest, StartValueDownloadsTheContestPageAndShowsIt) {
    LoopbackHttpServer server;
    server.SetRoute("/anquan/test/ipad_index.html", HttpReply::Ok("<title>竞赛</title>"));
    std::string base = server.Url("/");
    base.pop_back();
    setenv("VT_PAGEHOST_CONTEST_BASE", base.c_str(), 1);
    Show(L"pagehost.exe /param=c1|u2|tok|ming|pupil");
    EXPECT_EQ(ReadAll(folder_ / "jingsai" / "01.html"), "<title>竞赛</title>");
    EXPECT_EQ(TitleText(), L"竞赛");
    EXPECT_EQ(frame_->Request().accessToken, L"tok");
    unsetenv("VT_PAGEHOST_CONTEST_BASE");
}

TEST_F(FrameTest, OAuthTextMaximizesAndNewWindowsKeepTheTokenForMakerHostsOnly) {
    LoopbackHttpServer server;
    server.SetDefault(HttpReply::Ok("<title>Jump</title>"));
    std::string base = server.Url("/");
    base.pop_back();
    setenv("VT_PAGEHOST_OAUTH_BASE", base.c_str(), 1);
    setenv("VT_WEB_MAKER_HOSTS", "vantor.cn", 1);
    // The text after "#txt=" is shown as the loading title, and the kept value appears lower-cased
    // in the jump address.
    Show(L"pagehost.exe /param=access_token=TOK9&callback=http://www.vantor.cn/a#txt=Loading");
    EXPECT_TRUE(IsZoomed(frame_->GetHWND()));
    ASSERT_EQ(Engine()->Navigations().size(), 1u);
    EXPECT_EQ(vt::WideToUtf8String(Engine()->Navigations()[0]),
              base +
                  "/oauth/jump?client_id=274330&clientip=192.168.1.100&oauth_version=2.a&"
                  "access_token=tok9&callback=http://www.vantor.cn/a#txt=loading");
    EXPECT_EQ(TitleText(), L"Jump");

    // OpenWindow returns false each time because OnNewWindow3 always cancels. Only the https page
    // on a maker host starts a copy, carrying the token and a URL-encoded callback in which '.' is
    // %2E and ' ' is '+'. Plain http on a maker host and the foreign host open in the browser, and
    // the file address is dropped.
    EXPECT_FALSE(Engine()->OpenWindow(L"https://www.vantor.cn/next page"));
    EXPECT_FALSE(Engine()->OpenWindow(L"https://ads.example.com/win"));
    EXPECT_FALSE(Engine()->OpenWindow(L"http://www.vantor.cn/plain"));  // no token over HTTP
    EXPECT_FALSE(Engine()->OpenWindow(L"file:///etc/passwd"));
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0], vt::QuoteArgument(program_ + L"\\pagehost.exe") +
                               L" /param=access_token=tok9&callback=https%3A%2F%2F"
                               L"www%2Evantor%2Ecn%2Fnext+page#txt=Bookling正在为您努力加载...");
    EXPECT_EQ(browsed_, (std::vector<std::wstring>{L"https://ads.example.com/win",
                                                   L"http://www.vantor.cn/plain"}));
    unsetenv("VT_PAGEHOST_OAUTH_BASE");
}

// The child is started with "/PARAM=C1|U2|TOK" in upper case, yet it is expected to find the
// window titled with the key of "c1|u2|tok", since ActivateRunningInstance compares titles
// ignoring case.
TEST(PagehostProgram, ASecondStartWithTheSameValueActivatesTheFirst) {
    // The first copy: a window with the title key of the value, hidden.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"pagehost_first_copy";
    RegisterClassExW(&wc);
    std::wstring title = MakeTitleKey(ReadPageRequest(L"x.exe /param=c1|u2|tok").keyText);
    HWND first = CreateWindowExW(0, L"pagehost_first_copy", title.c_str(), WS_POPUP, 0, 0, 10, 10,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_FALSE(IsWindowVisible(first));

    // Passing a null environment to CreateProcessW makes the child inherit this variable.
    setenv("VT_BROWSER_ENGINE", "headless", 1);
    std::wstring line =
        vt::QuoteArgument(vt::Utf8ToWideString(PAGEHOST_PATH)) + L" /PARAM=C1|U2|TOK";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info));
    // Serve the activation the second copy sends while waiting for it to end (bounded).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The loop wakes at least every 50 ms or on input and stops when the process handle is
    // signaled or after 60 seconds.
    while (MsgWaitForMultipleObjects(1, &info.hProcess, FALSE, 50, QS_ALLINPUT) != WAIT_OBJECT_0 &&
           std::chrono::steady_clock::now() < deadline)
        vt::UiDriver::Pump();
    // The code starts at a value the child would not return, and the STILL_ACTIVE check tells a
    // timeout apart from a real exit code.
    DWORD code = 99;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    ASSERT_NE(code, static_cast<DWORD>(STILL_ACTIVE)) << "the second copy did not end within 60 s";
    EXPECT_EQ(code, 0u);
    vt::UiDriver::Pump();
    EXPECT_TRUE(IsWindowVisible(first));
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    DestroyWindow(first);
    unsetenv("VT_BROWSER_ENGINE");
}

}  // namespace
