// The advertisement window on the real engine under a private Xvfb: the advertisement page of the
// loopback HTTPS server reads the component manager's script object through window.external.
// Skipped when Xvfb or the WebKitGTK engine is missing. Every wait is bounded by a deadline.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "adwindow/adver_frame_wnd.h"
#include "platform/browser/browser_engine.h"
#include "platform/core/text.h"
#include "platform/user/screen.h"
#include "testing/display/private_display.h"
#include "testing/httpserver/loopback_server.h"
#include "webhost/tests/webkit_display_test.h"

namespace {

using vt::testing::HttpReply;
using vt::testing::LoopbackHttpServer;
using vt::testing::PrivateDisplay;
using AdwindowDisplay = vt::web_testing::WebKitDisplayTest;

TEST_F(AdwindowDisplay, AdvertisementPageReachesTheScriptObject) {
    const std::filesystem::path& root = root_;
    std::filesystem::create_directories(root / "skin");
    std::filesystem::create_directories(root / "config");
    std::filesystem::copy_file(ADV_ZIP_PATH, root / "skin" / "adv.zip");
    std::ofstream(root / "config" / "adv.xml") << "<hubroster/>\n";
    setenv("VT_REAL_WINDOWS", "1", 1);
    vt::SetWorkArea(RECT{0, 0, 1024, 738});  // the private display's screen, less a task bar
    std::wstring program = vt::Utf8ToWideString(root.string());
    DuiLib::CPaintManagerUI::SetResourcePath((program + L"\\skin\\").c_str());
    DuiLib::CPaintManagerUI::SetResourceZip(L"adv.zip");

    LoopbackHttpServer server(vt::web_testing::TrustedHttps());
    server.SetDefault(
        HttpReply::Ok("<html><head><title>ad</title></head>"
                      "<body style=\"margin:0;background:#ff00ff\"><script>"
                      "document.title = 'v=' + window.external.getVersion();"
                      "</script></body></html>"));
    // The page's origin is the maker's (https): the script object is given to its frames only.
    std::string maker = server.Url("/");
    maker.pop_back();
    setenv("VT_WEB_MAKER_HOSTS", maker.c_str(), 1);
    Vantor::adwindow::AdOptions options =
        Vantor::adwindow::ParseAdOptions(L"adwindow.exe -width:300 -height:200 -time:60 -uri:" +
                                         vt::Utf8ToWideString(server.Url("/ad")));
    {
        Vantor::adwindow::AdverFrameWnd frame(options, Vantor::adwindow::DefaultComponents(),
                                              program);
        frame.SetDeleteOnFinalMessage(false);
        frame.SetUri(options.uri, 0, 0);
        ASSERT_NE(frame.Create(nullptr, L"Vantor广告", 0x80, 0, 0, 0, 0, 0), nullptr);
        EXPECT_TRUE(PrivateDisplay::PumpUntil(
            [&] { return frame.Form() && frame.Form()->DocumentTitle().rfind(L"v=", 0) == 0; }));
        EXPECT_EQ(frame.Form()->DocumentTitle(), L"v=Hubroster 1.0");
        // The page lies inside the frame at the screen's corner, below its title strip.
        RECT page{};
        EXPECT_TRUE(PrivateDisplay::PumpUntil([&] {
            page = PrivateDisplay::ScreenRectOfColour(0xFF00FF);
            return !IsRectEmpty(&page);
        })) << "the page never showed on the screen";
        RECT outer{};
        GetWindowRect(frame.GetHWND(), &outer);
        EXPECT_GE(page.left, outer.left);
        EXPECT_GE(page.top, outer.top + 30);
        EXPECT_LE(page.right, outer.right);
        EXPECT_LE(page.bottom, outer.bottom);
        EXPECT_GT(outer.left, 0);  // the corner, not the screen's top left
        ASSERT_FALSE(server.Requests().empty());
        EXPECT_EQ(server.Requests()[0].target.rfind("/ad?random=", 0), 0u);
        DestroyWindow(frame.GetHWND());
        PrivateDisplay::PumpUntil([] { return true; });
    }
    DuiLib::CPaintManagerUI::SetResourceZip(L"");
}

}  // namespace
