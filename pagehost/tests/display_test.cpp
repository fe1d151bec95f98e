// The real engine end to end, under a private Xvfb: an https maker page gets the start value and
// reads through the bridge; a plain-HTTP maker page gets no token and its new windows carry the
// token only to https maker pages; a foreign https frame inside a trusted page gets nothing from
// the bridge; a saved cookie reaches the server with the request; the page lies in
// its frame's window, moves and hides with it and takes keys when clicked. Skipped when Xvfb is
// missing. Every wait is bounded by a deadline.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "pagehost/web_frame_wnd.h"
#include "platform/browser/browser_engine.h"
#include "platform/core/text.h"
#include "platform/render/display_host.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "testing/display/private_display.h"
#include "testing/httpserver/loopback_server.h"
#include "webhost/tests/webkit_display_test.h"

namespace {

using namespace Vantor::pagehost;
using vt::testing::HttpReply;
using vt::testing::LoopbackHttpServer;

// Each test runs against one private display and one temporary APPDATA folder, both shared by the
// whole suite. Per test, the fixture swaps the program launchers for recorders and owns every
// frame it shows, destroying the frames' windows before freeing them.
class WebKitDisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder name carries the process id, so two runs at once do not share cookies or skin
        // files. APPDATA is set before the engine check, so TearDownTestSuite always has a folder
        // to remove.
        appData_ = std::filesystem::temp_directory_path() /
                   ("pagehost-display-" + std::to_string(getpid()));
        std::filesystem::create_directories(appData_ / "vantor" / "cookie");
        setenv("APPDATA", appData_.c_str(), 1);
        // Without a built WebKit engine, display_ stays null and started_ stays false, which makes
        // SetUp skip every test.
        if (!vt::browser::WebKitEngineBuilt())
            return;
        display_ = new vt::testing::PrivateDisplay();
        setenv("VT_BROWSER_ENGINE", "webkit", 1);
        started_ = display_->Started();
    }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
        std::filesystem::remove_all(appData_);
    }

    void SetUp() override {
        if (!started_)
            GTEST_SKIP() << "no Xvfb or no WebKitGTK engine in this build";
        // Tests overwrite this variable with setenv, and the environment outlives a test, so each
        // test starts from the same two maker hosts.
        setenv("VT_WEB_MAKER_HOSTS", "127.0.0.1,vantor.cn", 1);
        // Starting a further copy and opening the browser are replaced by lambdas that only record
        // the command line or URL, so a test can check what a page asked for without starting
        // anything.
        ProgramLaunchers() =
            Launchers{[this](const std::wstring& l) { started_lines_.push_back(l); },
                      [this](const std::wstring& u) { browsed_.push_back(u); }};
    }

    static bool PumpUntil(const std::function<bool()>& done) {
        return vt::testing::PrivateDisplay::PumpUntil(done);
    }

    CWebFrameWnd* ShowFrame(const std::wstring& commandLine) {
        // Each call copies browser.xml from the source tree into the temporary program folder;
        // overwrite_existing keeps a second frame in the same test from failing on the existing
        // copy.
        std::filesystem::create_directories(appData_ / "program" / "skin" / "pagehost");
        std::filesystem::copy_file(
            std::filesystem::path(PAGEHOST_SOURCE_DIR) / "skin" / "pagehost" / "browser.xml",
            appData_ / "program" / "skin" / "pagehost" / "browser.xml",
            std::filesystem::copy_options::overwrite_existing);
        std::wstring program = vt::Utf8ToWideString((appData_ / "program").string());
        DuiLib::CPaintManagerUI::SetResourcePath((program + L"\\skin\\pagehost").c_str());
        auto* frame = new CWebFrameWnd(program, commandLine);
        // frames_ owns the frame through unique_ptr, so deletion on the window's final message is
        // turned off.
        frame->SetDeleteOnFinalMessage(false);
        frame->Create(nullptr, L"pagehost", CWebFrameWnd::kStyle, 0, 0, 0, 800, 572);
        frame->ShowWindow(true);
        frames_.emplace_back(frame);
        return frame;
    }
    void TearDown() override {
        // A page or a test may already have closed a frame, so only windows that still exist are
        // destroyed.
        for (auto& frame : frames_) {
            if (IsWindow(frame->GetHWND()))
                DestroyWindow(frame->GetHWND());
        }
        // This pump runs before frames_ is cleared, so any message it handles for the destroyed
        // windows still finds its frame object; it is skipped when no display was started.
        if (started_)
            PumpUntil([] { return true; });
        frames_.clear();
    }

    // The static members live for the whole suite; the vectors below are made fresh for each test.
    static inline vt::testing::PrivateDisplay* display_ = nullptr;
    static inline bool started_ = false;
    static inline std::filesystem::path appData_;
    std::vector<std::unique_ptr<CWebFrameWnd>> frames_;
    std::vector<std::wstring> started_lines_;
    std::vector<std::wstring> browsed_;
};

// An https maker page served by a trusted test server reads the start value with getUser, fetches
// a plain-HTTP address through get, and calls a method the bridge lacks; the title joins the three
// results.
TEST_F(WebKitDisplayTest, AnHttpsMakerPageGetsTheStartValueAndReadsThroughTheBridge) {
    LoopbackHttpServer data;
    data.SetDefault(
        HttpReply::Ok("今天的题目").Header("Content-Type", "text/plain; charset=utf-8"));
    LoopbackHttpServer server(vt::web_testing::TrustedHttps());
    server.SetDefault(
        HttpReply::Ok("<html><head><title>loading</title></head><body><script>"
                      "var u, g, t;"
                      "try { u = window.external.getUser(); } catch (e) { u = 'error ' + e; }"
                      "try { g = window.external.get('" +
                      data.Url("/today") +
                      "'); } catch (e) { g = 'error'; }"
                      "try { window.external.nothing(); t = 'no'; } catch (e) { t = 'threw'; }"
                      "document.title = 'user=' + u + ';' + g + ';' + t;</script></body></html>"));
    // Url("/") without its trailing slash gives the scheme, host and port. The same text is both
    // the OAuth base, so the frame's first request is the jump page on this server, and the only
    // maker host.
    std::string base = server.Url("/");
    base.pop_back();
    setenv("VT_PAGEHOST_OAUTH_BASE", base.c_str(), 1);
    setenv("VT_WEB_MAKER_HOSTS", base.c_str(), 1);
    CWebFrameWnd* frame =
        ShowFrame(L"pagehost.exe /param=access_token=TOK&callback=http://127.0.0.1/cb#txt=Wait");
    // The loop waits for the script's title rather than the loading title, and on failure it
    // prints the last title it saw.
    ASSERT_TRUE(PumpUntil([&] {
        return frame->Form() && frame->Form()->DocumentTitle().rfind(L"user=", 0) == 0;
    })) << vt::WideToUtf8String(frame->Form() ? frame->Form()->DocumentTitle() : L"");
    EXPECT_EQ(frame->Form()->DocumentTitle(),
              L"user=access_token=tok&callback=http://127.0.0.1/cb#txt=wait;今天的题目;threw");
    ASSERT_FALSE(server.Requests().empty());
    // Only the start of the target is checked; the rest of the query is built by OAuthPageUrl.
    EXPECT_EQ(server.Requests()[0].target.rfind("/oauth/jump?client_id=274330&", 0), 0u);
    // A single request on the data server shows that get fetched the address exactly once.
    EXPECT_EQ(data.Requests().size(), 1u);
    // The variable is unset so that later tests do not inherit this server's address as their
    // OAuth base.
    unsetenv("VT_PAGEHOST_OAUTH_BASE");
}

// The same bridge on a plain-HTTP maker page: getUser yields an empty value while an unknown
// method still throws, and the page's two window.open calls are routed by their scheme.
TEST_F(WebKitDisplayTest, APlainHttpMakerPageGetsNoTokenButTheBridgeStillWorks) {
    LoopbackHttpServer server;
    server.SetDefault(HttpReply::Ok(
        "<html><head><title>loading</title></head><body><script>"
        "var u; try { u = window.external.getUser(); } catch (e) { u = 'error'; }"
        "var t; try { window.external.nothing(); t = 'no'; } catch (e) { t = 'threw'; }"
        "document.title = 'user=' + u + ';' + t;"
        "window.open('http://www.vantor.cn/plain');"
        "window.open('https://www.vantor.cn/next');</script></body></html>"));
    std::string base = server.Url("/");
    base.pop_back();
    setenv("VT_PAGEHOST_OAUTH_BASE", base.c_str(), 1);
    // vantor.cn is added so that both addresses the page opens count as maker pages, differing
    // only in scheme.
    setenv("VT_WEB_MAKER_HOSTS", (base + ",vantor.cn").c_str(), 1);
    CWebFrameWnd* frame =
        ShowFrame(L"pagehost.exe /param=access_token=TOK&callback=http://127.0.0.1/cb#txt=Wait");
    // Waiting for both recorders as well means both window.open calls have been handled before the
    // checks run.
    ASSERT_TRUE(PumpUntil([&] {
        return frame->Form() && frame->Form()->DocumentTitle().rfind(L"user=", 0) == 0 &&
               !started_lines_.empty() && !browsed_.empty();
    })) << vt::WideToUtf8String(frame->Form() ? frame->Form()->DocumentTitle() : L"");
    EXPECT_EQ(frame->Form()->DocumentTitle(), L"user=;threw");
    ASSERT_FALSE(server.Requests().empty());
    EXPECT_EQ(server.Requests()[0].target.rfind("/oauth/jump?client_id=274330&", 0), 0u);
    // Only the https maker page became a further copy with the token; the plain one went to
    // the browser without it.
    ASSERT_EQ(started_lines_.size(), 1u);
    // The copy's line carries the lower-cased token and the target URL-encoded with '.' as %2E,
    // followed by #txt=.
    EXPECT_NE(started_lines_[0].find(L"pagehost.exe /param=access_token=tok&callback=https%3A%2F%2F"
                                     L"www%2Evantor%2Ecn%2Fnext#txt="),
              std::wstring::npos);
    EXPECT_EQ(browsed_, std::vector<std::wstring>{L"http://www.vantor.cn/plain"});
    unsetenv("VT_PAGEHOST_OAUTH_BASE");
}

// A plain-http maker page (the README's test setting) that hooks every function the bridge
// might call to learn its secret, then asks for the token from a sandboxed frame of its own,
// with the secret it found and a claimed https maker address, and through the frame's own
// bridge: the secret stays hidden and the opaque frame gets nothing.
TEST_F(WebKitDisplayTest, AHostilePageCannotTakeTheTokenThroughASandboxedFrame) {
    // The frame page takes the k value from its own query, sends a hand-made vt-external getUser
    // request with it and a claimed https maker address, tries its own bridge, and posts both
    // results to its parent.
    LoopbackHttpServer server;
    server.SetRoute(
        "/frame",
        HttpReply::Ok(
            "<html><body><script>"
            "var k = (/k=([0-9a-f]*)/.exec(location.search) || [])[1] || '';"
            "function ask(url) { try { var x = new XMLHttpRequest(); x.open('GET', url, false);"
            " x.send(null); return x.status + ':' + x.responseText; } catch (e) { return 'error'; "
            "} }"
            "var forged = ask('vt-external://call/getUser?k=' + k + '&f=' +"
            " encodeURIComponent('https://vantor.cn/x') + '&a=%5B%5D');"
            "var own; try { own = window.external.getUser(); } catch (e) { own = 'threw'; }"
            "parent.postMessage('forged=' + forged + ';own=' + own, '*');"
            "</script></body></html>"));
    // The top page wraps Function.prototype.call, XMLHttpRequest open, and the status and
    // responseText getters, so every string they see is collected. It then searches those strings
    // for a k value and creates the sandboxed frame with whatever it found.
    server.SetDefault(HttpReply::Ok(
        "<html><head><title>loading</title></head><body><script>"
        "var seen = [], call = Function.prototype.call, open = XMLHttpRequest.prototype.open;"
        "Function.prototype.call = function () {"
        " for (var i = 0; i < arguments.length; ++i) seen.push(String(arguments[i]));"
        " return Reflect.apply(call, this, arguments); };"
        "XMLHttpRequest.prototype.open = function (m, u) { seen.push(String(u));"
        " return Reflect.apply(open, this, arguments); };"
        "['status', 'responseText'].forEach(function (name) {"
        " var d = Object.getOwnPropertyDescriptor(XMLHttpRequest.prototype, name);"
        " Object.defineProperty(XMLHttpRequest.prototype, name, { get: function () {"
        "  seen.push(String(this.responseURL)); return Reflect.apply(d.get, this, []); } }); });"
        "var direct; try { direct = window.external.getUser(); } catch (e) { direct = 'threw'; }"
        "var key = '';"
        "seen.forEach(function (u) { var m = /[?&]k=([0-9a-f]+)/.exec(u); if (m) key = m[1]; });"
        "window.addEventListener('message', function (e) {"
        " document.title = 'direct=' + direct + ';key=' + (key ? 'seen' : 'none') + ';' + e.data;"
        "});"
        "var frame = document.createElement('iframe');"
        "frame.setAttribute('sandbox', 'allow-scripts');"
        "frame.src = '/frame?k=' + key;"
        "document.body.appendChild(frame);"
        "</script></body></html>"));
    std::string base = server.Url("/");
    base.pop_back();
    setenv("VT_PAGEHOST_OAUTH_BASE", base.c_str(), 1);
    // The maker host list names this server, so the top page is a maker page, but one served over
    // plain HTTP.
    setenv("VT_WEB_MAKER_HOSTS", ("vantor.cn," + base).c_str(), 1);
    CWebFrameWnd* frame =
        ShowFrame(L"pagehost.exe /param=access_token=TOK5&callback=http://127.0.0.1/cb#txt=Wait");
    ASSERT_TRUE(PumpUntil([&] {
        return frame->Form() && frame->Form()->DocumentTitle().rfind(L"direct=", 0) == 0;
    })) << vt::WideToUtf8String(frame->Form() ? frame->Form()->DocumentTitle() : L"");
    // The expected title means: no start value for the plain page, no k value in any hooked
    // string, a failed hand-made request, and a throwing bridge inside the sandboxed frame.
    EXPECT_EQ(frame->Form()->DocumentTitle(), L"direct=;key=none;forged=error;own=threw");
    unsetenv("VT_PAGEHOST_OAUTH_BASE");
}

// A program page embeds an https frame from another server. The page itself may read the start
// value, while the frame's getUser, its get and its raw vt-external request all come back empty.
TEST_F(WebKitDisplayTest, AForeignFrameInATrustedPageGetsNothing) {
    LoopbackHttpServer secret;  // what `get` could read on the pupil's machine
    secret.SetDefault(HttpReply::Ok("secret"));
    LoopbackHttpServer foreign(vt::web_testing::TrustedHttps());
    foreign.SetRoute("/frame",
                     HttpReply::Ok("<html><body><script>"
                                   "var u, g, h;"
                                   "try { u = window.external.getUser(); } catch (e) { u = ''; }"
                                   "try { g = window.external.get('" +
                                   secret.Url("/data") +
                                   "'); }"
                                   " catch (e) { g = ''; }"
                                   "try { var x = new XMLHttpRequest();"
                                   " x.open('GET', 'vt-external://call/getUser?a=%5B%5D', false);"
                                   " x.send(null); h = x.responseText; } catch (e) { h = ''; }"
                                   "new Image().src = '/leak?u=' + encodeURIComponent(u) + '&g=' +"
                                   " encodeURIComponent(g) + '&h=' + encodeURIComponent(h);"
                                   "</script></body></html>"));
    // The default empty reply answers the frame's /leak image request and anything else the frame
    // asks for.
    foreign.SetDefault(HttpReply::Ok(""));
    // The program's own feedback page may read the start value; the frame inside it may not.
    std::filesystem::create_directories(appData_ / "program" / "fankui");
    std::ofstream(appData_ / "program" / "fankui" / "index.html")
        << "<html><head><title>loading</title></head><body><script>"
           "var u; try { u = window.external.getUser(); } catch (e) { u = 'error'; }"
           "document.title = 'user=' + u;</script><iframe src=\""
        << foreign.Url("/frame") << "\"></iframe></body></html>";
    // The foreign frame's host is a maker host on another port: the port decides.
    setenv("VT_WEB_MAKER_HOSTS", "127.0.0.1", 1);
    // A line ending in #fankui_bookling# opens the feedback page written above.
    CWebFrameWnd* frame = ShowFrame(L"pagehost.exe /param=C1|TOK9||||#fankui_bookling#");
    // The frame reports through an image request to /leak, so the arrival of that request shows
    // the frame's script has finished.
    auto leaked = [&] {
        for (const auto& request : foreign.Requests()) {
            if (request.target.rfind("/leak", 0) == 0)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(PumpUntil([&] {
        return frame->Form() && frame->Form()->DocumentTitle().rfind(L"user=", 0) == 0 && leaked();
    })) << "the page's title or the frame's report did not arrive";
    // The page gets the whole /param text, lower-cased.
    EXPECT_EQ(frame->Form()->DocumentTitle(), L"user=c1|tok9||||#fankui_bookling#");
    // Every request the foreign server saw is checked: the report holds three empty values, no
    // target holds the token, and none carries a cookie.
    for (const auto& request : foreign.Requests()) {
        if (request.target.rfind("/leak", 0) == 0) {
            EXPECT_EQ(request.target, "/leak?u=&g=&h=");
        }
        EXPECT_EQ(request.target.find("tok9"), std::string::npos) << request.target;
        EXPECT_FALSE(request.Header("Cookie").has_value()) << request.target;
    }
    // An empty request list on the secret server shows that the frame's get never left the
    // program.
    EXPECT_TRUE(secret.Requests().empty()) << "the foreign frame's get reached the server";
}

// A cookie file saved as UTF-16LE text in the cookie folder is sent to a matching server; only the
// name and value reach the Cookie header, not the expires attribute.
TEST_F(WebKitDisplayTest, SavedCookieReachesTheServer) {
    std::ofstream(appData_ / "vantor" / "cookie" / "cookie.dat", std::ios::binary)
        << vt::WideToUtf16LeBytes(L"AuthID=a1; expires=Thu, 01 Jan 2037 00:00:00 GMT");
    setenv("VT_WEB_COOKIE_DOMAINS", "127.0.0.1", 1);
    LoopbackHttpServer server;
    server.SetDefault(HttpReply::Ok("<html><head><title>ad</title></head><body>ad</body></html>"));
    // A bare popup window using DefWindowProcW is enough to host an ad form, with no frame window
    // around it.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"display_test_host";
    RegisterClassExW(&wc);
    HWND host = CreateWindowExW(0, L"display_test_host", L"ad", WS_POPUP | WS_VISIBLE, 0, 0, 300,
                                200, nullptr, nullptr, nullptr, nullptr);
    {
        // The form sits in its own block so that it is destroyed before its host window.
        CWebForm form(WebFormKind::Adwindow, nullptr, host, nullptr);
        ASSERT_TRUE(form.CookieFileFound());
        ASSERT_TRUE(form.Open());
        form.Navigate(vt::Utf8ToWideString(server.Url("/ad")));
        // The page's title only appears once the request has been answered, so the server's
        // request list already holds that request.
        ASSERT_TRUE(PumpUntil([&] { return form.DocumentTitle() == L"ad"; }));
        auto requests = server.Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0].Header("Cookie").value_or(""), "AuthID=a1");
    }
    DestroyWindow(host);
    unsetenv("VT_WEB_COOKIE_DOMAINS");
}

// Last: real windows stay on for the rest of the process once started.
TEST_F(WebKitDisplayTest, ThePageMovesHidesAndTakesKeysWithItsFrame) {
    // The variable is set before ShowFrame, so the frame is created with real windows on.
    setenv("VT_REAL_WINDOWS", "1", 1);
    std::filesystem::create_directories(appData_ / "program" / "fankui");
    // The page is a single magenta field with no margin. Finding that colour on the screen gives
    // the page's rectangle, and typing into the field changes the title.
    std::ofstream(appData_ / "program" / "fankui" / "index.html")
        << "<html><head><title>page</title></head><body style=\"margin:0\">"
           "<input style=\"width:100%;height:400px;border:0;background:#ff00ff\""
           " oninput=\"document.title = 'typed ' + this.value\"></body></html>";
    CWebFrameWnd* frame = ShowFrame(L"pagehost.exe /param=C1|U||||#fankui_bookling#");
    HWND hwnd = frame->GetHWND();
    // The frame is first placed at 40,30, so the later move to 140,90 has a known offset of 100 by
    // 60.
    SetWindowPos(hwnd, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    auto page = [] { return vt::testing::PrivateDisplay::ScreenRectOfColour(0xFF00FF); };
    RECT shown{};
    ASSERT_TRUE(PumpUntil([&] {
        shown = page();
        return !IsRectEmpty(&shown);
    })) << "the page never showed on the screen";
    // The page fills the frame's page area, inside the frame.
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    ASSERT_TRUE(frame->Form());
    // ClientToScreen turns the page area's top-left corner into the screen point where the magenta
    // area must start.
    RECT area = frame->Form()->ControlRect();
    POINT origin{area.left, area.top};
    ClientToScreen(hwnd, &origin);
    EXPECT_EQ(shown.left, origin.x);
    EXPECT_EQ(shown.top, origin.y);
    // Only the width must match exactly; the field is 400 pixels high, so its bottom is only
    // required to stay inside the frame.
    EXPECT_EQ(shown.right - shown.left, area.right - area.left);
    EXPECT_LE(shown.right, outer.right);
    EXPECT_LE(shown.bottom, outer.bottom);

    // Moved with the frame.
    SetWindowPos(hwnd, nullptr, 140, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_TRUE(PumpUntil([&] {
        RECT now = page();
        return now.left == shown.left + 100 && now.top == shown.top + 60;
    })) << "the page did not follow the frame";
    // Hidden with the frame, and back with it.
    ShowWindow(hwnd, SW_HIDE);
    EXPECT_TRUE(PumpUntil([&] {
        RECT now = page();
        return IsRectEmpty(&now);
    })) << "the page stayed on the screen";
    ShowWindow(hwnd, SW_SHOW);
    EXPECT_TRUE(PumpUntil([&] {
        RECT now = page();
        return !IsRectEmpty(&now);
    })) << "the page did not come back";
    // A click on the page gives it the keyboard: keys typed through X reach its field.
    if (std::system("command -v xdotool >/dev/null 2>&1") == 0) {
        RECT now = page();
        std::string at = std::to_string((now.left + now.right) / 2) + " " +
                         std::to_string((now.top + now.bottom) / 2);
        // xdotool runs on another thread because std::system blocks until it exits, while this
        // thread must keep pumping so the click and keys reach the page.
        auto typed = std::async(std::launch::async, [at] {
            // The pointer moves to the field's centre, clicks it and types "ab", which the field's
            // oninput turns into the title "typed ab".
            return std::system(
                ("xdotool mousemove --sync " + at + " click 1 type --delay 1 ab").c_str());
        });
        EXPECT_TRUE(PumpUntil([&] { return frame->Form()->DocumentTitle() == L"typed ab"; }))
            << vt::WideToUtf8String(frame->Form()->DocumentTitle());
        // Waiting on the future while pumping lets xdotool finish before its exit code is read.
        ASSERT_TRUE(PumpUntil(
            [&] { return typed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_EQ(typed.get(), 0);
    }
    // The page lives in the frame's own X window, so it is minimised, faded and stacked with it.
    GtkWidget* layer = vt::render::DisplayEmbedLayer(hwnd);
    ASSERT_NE(layer, nullptr);
    GList* children = gtk_container_get_children(GTK_CONTAINER(layer));
    ASSERT_EQ(g_list_length(children), 1u);
    GtkWidget* view = GTK_WIDGET(children->data);
    g_list_free(children);
    EXPECT_EQ(gdk_window_get_toplevel(gtk_widget_get_window(view)),
              gtk_widget_get_window(gtk_widget_get_toplevel(layer)));
    unsetenv("VT_REAL_WINDOWS");
}

}  // namespace
