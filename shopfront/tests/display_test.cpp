// The app store window on the real engine under a private Xvfb: an app page of the loopback HTTPS
// server reads the component manager's script object through window.external. Skipped when
// Xvfb or the WebKitGTK engine is missing. Every wait is bounded by a deadline.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/browser/browser_engine.h"
#include "platform/core/text.h"
#include "shopfront/parlo_web_wnd.h"
#include "testing/display/private_display.h"
#include "testing/httpserver/loopback_server.h"
#include "webhost/tests/webkit_display_test.h"

namespace {

using vt::testing::HttpReply;
using vt::testing::LoopbackHttpServer;
using vt::testing::PrivateDisplay;
using ShopfrontDisplay = vt::web_testing::WebKitDisplayTest;

TEST_F(ShopfrontDisplay, AppPageReachesTheScriptObject) {
    const std::filesystem::path& root = root_;
    std::filesystem::create_directories(root / "home" / "Documents");
    std::filesystem::create_directories(root / "program" / "skin" / "webwnd");
    std::filesystem::create_directories(root / "program" / "skin" / "xml" / "appweb");
    std::filesystem::copy_file(
        std::filesystem::path(SHOPFRONT_SOURCE_DIR) / "skin" / "webwnd" / "browser.xml",
        root / "program" / "skin" / "webwnd" / "browser.xml");
    std::ofstream(root / "program" / "skin" / "xml" / "appweb" / "pagehost.xml")
        << "<hubroster><users current=\"1001\"><user id=\"1001\" loggedin=\"1\"/></users>"
           "</hubroster>\n";
    setenv("APPDATA", (root / "appdata").c_str(), 1);
    setenv("USERPROFILE", (root / "home").c_str(), 1);

    LoopbackHttpServer server(vt::web_testing::TrustedHttps());
    server.SetRoute("/page", HttpReply::Ok("<html><head><title>app</title></head><body><script>"
                                           "document.title = 'user=' + "
                                           "window.external.getUserId();</script></body></html>"));
    server.SetRoute("/info", HttpReply::Ok(R"({"appId":"w1","appName":"W","uri":")" +
                                           server.Url("/page") + R"(","height":300,"width":400})"));
    // The page's origin is the maker's (https): the script object is given to its frames only.
    std::string maker = server.Url("/");
    maker.pop_back();
    setenv("VT_WEB_MAKER_HOSTS", maker.c_str(), 1);
    setenv("VT_NETFETCH_APP_SERVICE", server.Url("/info").c_str(), 1);
    std::wstring program = vt::Utf8ToWideString((root / "program").string());
    DuiLib::CPaintManagerUI::SetResourcePath((program + L"\\skin\\webwnd\\").c_str());
    {
        Vantor::shopfront::CParloWebWnd window(Vantor::shopfront::DefaultComponents(), program);
        ASSERT_TRUE(window.SetupWindow(L"app", L"1001", L"w1"));
        EXPECT_TRUE(PrivateDisplay::PumpUntil([&] {
            return window.Form()->DocumentTitle().rfind(L"user=", 0) == 0;
        })) << vt::WideToUtf8String(window.Form()->DocumentTitle());
        EXPECT_EQ(window.Form()->DocumentTitle(), L"user=1001");
    }
    PrivateDisplay::PumpUntil([] { return true; });
    unsetenv("VT_NETFETCH_APP_SERVICE");
}

}  // namespace
