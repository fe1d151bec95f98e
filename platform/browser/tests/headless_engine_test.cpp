/*
 * Checks the browser's URL helpers, the bridge rules that decide which caller a page call is
 * judged as, and the headless engine. The engine is driven through a site that logs each callback,
 * so the tests see the order of navigation events, the effect of cancelling, and titles read from
 * a local file and from a loopback HTTP server.
 */
#include "platform/browser/headless_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/core/text.h"
#include "testing/httpserver/loopback_server.h"

namespace {

using vt::browser::HeadlessEngine;

struct UrlCase {
    const wchar_t* given;
    const wchar_t* expected;
};

TEST(BrowserUrls, NormalizeTable) {
    const UrlCase cases[] = {
        {L"http://h/x?a=1", L"http://h/x?a=1"},
        {L"file:///tmp/a b.html", L"file:///tmp/a b.html"},
        {L"file:///tmp\\dir\\a b.html", L"file:///tmp/dir/a%20b.html"},
        {L"file:///srv/web\\jingsai\\01.html", L"file:///srv/web/jingsai/01.html"},
        {L"/srv/web/中.html", L"file:///srv/web/%E4%B8%AD.html"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vt::browser::NormalizeUrl(c.given), c.expected) << c.given;
    // The %20 is decoded and the query after '?' is dropped.
    EXPECT_EQ(vt::browser::FilePathOfUrl(L"file:///srv/a%20b.html?x"), "/srv/a b.html");
}

TEST(BrowserUrls, SchemeAndHost) {
    // The host comes back lower case, without the user part and the port; a file URL has no host.
    EXPECT_EQ(vt::browser::UrlHost(L"HTTPS://User@WWW.Example.CN:8443/a"), L"www.example.cn");
    EXPECT_EQ(vt::browser::UrlHost(L"http://127.0.0.1:80"), L"127.0.0.1");
    EXPECT_EQ(vt::browser::UrlHost(L"file:///x"), L"");
    EXPECT_EQ(vt::browser::UrlScheme(L"HTTP://x"), L"http");
    // A drive letter such as "C:" is not taken as a scheme.
    EXPECT_EQ(vt::browser::UrlScheme(L"C:\\x"), L"");
    // The tag matches regardless of case, and the title is trimmed, has &amp; decoded and its
    // double space collapsed to one.
    EXPECT_EQ(vt::browser::ExtractHtmlTitle(L"<html><TITLE>\n a &amp;  b </title>"), L"a & b");
}

// A bridge call is judged only by what the engine knows of the calling frame: the pattern its
// address matched and its origin. An opaque origin, a page of another origin holding a pattern's
// secret, or a local pattern used from a web origin gets no caller.
TEST(BridgeCaller, FromThePatternAndTheEngineOriginOnly) {
    const struct {
        const wchar_t* pattern;
        const wchar_t* origin;
        const wchar_t* caller;
    } cases[] = {
        {L"https://vantor.cn/*", L"https://vantor.cn", L"https://vantor.cn"},
        {L"https://*.vantor.cn/*", L"https://www.vantor.cn", L"https://www.vantor.cn"},
        {L"http://127.0.0.1/*", L"http://127.0.0.1:8080", L"http://127.0.0.1:8080"},
        {L"https://vantor.cn/*", L"null", L""},  // a sandboxed or data: frame
        {L"https://vantor.cn/*", L"", L""},
        {L"https://vantor.cn/*", L"https://evil.example", L""},
        {L"https://vantor.cn/*", L"http://vantor.cn", L""},
        {L"https://*.vantor.cn/*", L"https://evilvantor.cn", L""},
        {L"file:///opt/app/local/*", L"null", L"file:///opt/app/local/"},
        {L"file:///opt/app/local/*", L"", L"file:///opt/app/local/"},
        {L"file:///opt/app/local/*", L"https://vantor.cn", L""},
        {L"data:*", L"null", L""},
    };
    // Web patterns give the frame's origin only when scheme and host match. A file pattern gives
    // its folder (the pattern without '*') for an opaque or empty origin and nothing for a web
    // origin. "data:*" never gives a caller.
    for (const auto& c : cases)
        EXPECT_EQ(vt::browser::BridgeCaller(c.pattern, c.origin), c.caller)
            << vt::WideToUtf8String(c.pattern) << " " << vt::WideToUtf8String(c.origin);

    const struct {
        const wchar_t* pattern;
        const wchar_t* url;
        bool matches;
    } frames[] = {
        {L"https://*.vantor.cn/*", L"https://a.b.vantor.cn/x?y", true},
        {L"https://*.vantor.cn/*", L"https://VANTOR.cn/", true},
        {L"https://*.vantor.cn/*", L"https://evilvantor.cn/", false},
        {L"https://vantor.cn/*", L"http://vantor.cn/", false},
        {L"https://vantor.cn/*", L"https://vantor.cn@evil.example/", false},
        {L"http://127.0.0.1/*", L"http://127.0.0.1:99/a", true},
        {L"file:///opt/app/local/*", L"file:///opt/app/local/x.html", true},
        {L"file:///opt/app/local/*", L"file:///opt/app/localx/y.html", false},
    };
    // "*." matches nested subdomains and the bare domain regardless of case, but not a lookalike
    // suffix. The user part before '@' is not the host, a pattern without a port matches any port,
    // and a file pattern needs the folder boundary.
    for (const auto& f : frames)
        EXPECT_EQ(vt::browser::BridgePatternMatches(f.pattern, f.url), f.matches)
            << vt::WideToUtf8String(f.pattern) << " " << vt::WideToUtf8String(f.url);

    // The default port 443 and the user part are dropped, while a non-default port and IPv6
    // brackets stay.
    EXPECT_EQ(vt::browser::WebOrigin(L"HTTPS://Vantor.CN:443/x"), L"https://vantor.cn");
    EXPECT_EQ(vt::browser::WebOrigin(L"http://u@127.0.0.1:8080/"), L"http://127.0.0.1:8080");
    EXPECT_EQ(vt::browser::WebOrigin(L"http://[::1]:81/"), L"http://[::1]:81");
    EXPECT_EQ(vt::browser::WebOrigin(L"file:///x"), L"");
}

// Records the site callbacks as lines.
class RecordingSite final : public vt::browser::BrowserSite {
public:
    void BeforeNavigate(const std::wstring& url, const std::wstring&, bool top,
                        bool& cancel) override {
        log.push_back(L"before " + url + (top ? L"" : L" frame"));
        // Only the one URL the test sets is cancelled; every other navigation goes ahead.
        cancel = url == cancelUrl;
    }
    void NavigateComplete(const std::wstring& url, bool top) override {
        log.push_back(L"navigated " + url + (top ? L"" : L" frame"));
    }
    void DocumentComplete(const std::wstring& url, bool top) override {
        log.push_back(L"document " + url + (top ? L"" : L" frame"));
    }
    void NewWindow(const std::wstring& url, const std::wstring&, bool& cancel) override {
        log.push_back(L"new " + url);
        // Every new window is refused, so OpenWindow is expected to fail.
        cancel = true;
    }
    void WindowClosing() override { log.push_back(L"close"); }
    // Only menu kind 2 is allowed, which RightClick(2) and RightClick(1) check.
    bool AllowContextMenu(DWORD kind) override { return kind == 2; }
    IDispatch* External(const std::wstring&) override { return nullptr; }
    std::vector<std::wstring> BridgeFrames() override { return {}; }

    std::vector<std::wstring> log;
    std::wstring cancelUrl;
};

TEST(HeadlessEngine, RaisesEventsInOrderAndHonoursCancel) {
    // The defined page has the title "Top" and one frame, so both frame and top events appear.
    HeadlessEngine::DefinePage(L"http://h/top", {L"Top", {L"http://h/f1"}, {}, nullptr});
    HeadlessEngine engine;
    RecordingSite site;
    ASSERT_TRUE(engine.Attach(nullptr, &site));
    engine.Navigate(L"http://h/top");
    // The frame loads in full between the top's navigated and document events, so the top's
    // document event comes last.
    EXPECT_EQ(site.log, (std::vector<std::wstring>{
                            L"before http://h/top", L"navigated http://h/top",
                            L"before http://h/f1 frame", L"navigated http://h/f1 frame",
                            L"document http://h/f1 frame", L"document http://h/top"}));
    EXPECT_EQ(engine.Title(), L"Top");

    site.log.clear();
    site.cancelUrl = L"http://h/other";
    engine.Navigate(L"http://h/other");
    EXPECT_EQ(site.log, (std::vector<std::wstring>{L"before http://h/other"}));
    // A cancelled navigation logs only its before event and leaves the location on the earlier
    // page.
    EXPECT_EQ(engine.LocationUrl(), L"http://h/top");

    EXPECT_FALSE(engine.OpenWindow(L"http://h/popup"));
    EXPECT_TRUE(engine.OpenedWindows().empty());
    EXPECT_TRUE(engine.RightClick(2));
    EXPECT_FALSE(engine.RightClick(1));
    // With no external object from the site, the call gives E_POINTER.
    EXPECT_EQ(engine.CallExternal(L"x", {}, *std::make_unique<vt::browser::Variant>()), E_POINTER);
    // The pages are defined statically on HeadlessEngine, so they are cleared before the next
    // test.
    HeadlessEngine::ClearPages();
}

TEST(HeadlessEngine, ReadsTitlesOfFilesAndServedPages) {
    vt::testing::LoopbackHttpServer server;
    server.SetRoute("/p", vt::testing::HttpReply::Ok("<title>服务页</title>"));
    std::string path = ::testing::TempDir() + "/headless_page.html";
    // The file is written before navigating, and the titles hold non-ASCII text so their decoding
    // shows.
    std::ofstream(path) << "<html><head><title>本地</title></head></html>";

    HeadlessEngine engine;
    RecordingSite site;
    engine.Attach(nullptr, &site);
    engine.Navigate(std::wstring(L"file://") + std::wstring(path.begin(), path.end()));
    EXPECT_EQ(engine.Title(), L"本地");
    std::string url = server.Url("/p");
    engine.Navigate(std::wstring(url.begin(), url.end()));
    EXPECT_EQ(engine.Title(), L"服务页");

    bool done = false;
    engine.CallFunction(L"missing", {}, [&](vt::browser::CallOutcome outcome, const auto&) {
        done = outcome == vt::browser::CallOutcome::NoSuchFunction;
    });
    // The callback has already run once CallFunction returns, so `done` can be checked straight
    // away.
    EXPECT_TRUE(done);
}

}  // namespace
