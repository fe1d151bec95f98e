// The WebKitGTK engine's page bridge against hostile pages, under a private Xvfb: a caller that
// the page names itself is never the caller a call is judged by, even when the page holds the
// right secret; and nothing a page's script can read (its timeline, its document, its globals,
// the errors and reports it gets) carries a secret. The secrets come from the test, so the test
// knows what to look for and can hand one to a page. Skipped without Xvfb or WebKitGTK; every
// wait is bounded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/browser_engine.h"
#include "platform/core/text.h"
#include "testing/display/private_display.h"
#include "testing/httpserver/loopback_server.h"
#include "testing/com/unowned_dispatch.h"

namespace {

using vt::browser::Variant;
using vt::testing::HttpReply;
using vt::testing::LoopbackHttpServer;

// The host's `window.external`: getUser answers the caller the call was judged by.
class HostObject final : public vt::testing::UnownedDispatch {
public:
    HRESULT GetIDsOfNames(const GUID&, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        const bool known = std::wstring(names[0]) == L"getUser";
        ids[0] = known ? 1 : DISPID_UNKNOWN;
        return known ? S_OK : DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, const GUID&, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        return VariantCopy(result, Variant::Text(vt::browser::CallingFrameUrl()).get());
    }
};

// Gives its object to the callers it trusts and remembers every caller it was asked about.
class Site final : public vt::browser::BrowserSite {
public:
    void BeforeNavigate(const std::wstring&, const std::wstring&, bool, bool&) override {}
    void NavigateComplete(const std::wstring&, bool) override {}
    void DocumentComplete(const std::wstring&, bool) override {}
    void NewWindow(const std::wstring&, const std::wstring&, bool& cancel) override {
        cancel = true;
    }
    void WindowClosing() override {}
    bool AllowContextMenu(DWORD) override { return false; }
    IDispatch* External(const std::wstring& caller) override {
        asked.push_back(caller);
        for (const auto& one : trusted) {
            if (caller == one)
                return &external;
        }
        return nullptr;
    }
    std::vector<std::wstring> BridgeFrames() override { return patterns; }

    std::vector<std::wstring> patterns;
    std::vector<std::wstring> trusted;
    std::vector<std::wstring> asked;
    HostObject external;
};

class WebKitBridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!vt::browser::WebKitEngineBuilt())
            return;
        display_ = new vt::testing::PrivateDisplay();
        started_ = display_->Started();
    }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }

    void SetUp() override {
        if (!started_)
            GTEST_SKIP() << "no Xvfb or no WebKitGTK engine in this build";
        root_ =
            std::filesystem::temp_directory_path() / ("webkit-bridge-" + std::to_string(getpid()));
        std::filesystem::create_directories(root_);
        // A secret of its own for each pattern, known to the test.
        vt::browser::SetBridgeSecretSourceForTesting([this] {
            char secret[33];
            std::snprintf(secret, sizeof secret, "5ec7e75ec7e75ec7e75ec7e75ec7e7%02x",
                          static_cast<unsigned>(secrets_.size()));
            secrets_.push_back(secret);
            return secrets_.back();
        });
    }
    void TearDown() override {
        engine_.reset();
        vt::browser::SetBridgeSecretSourceForTesting(nullptr);
        if (!root_.empty())
            std::filesystem::remove_all(root_);
    }

    // The page at `url` in a WebKit engine of its own, with `site_`; false when it cannot attach.
    bool Open(const std::string& url) {
        setenv("VT_BROWSER_ENGINE", "webkit", 1);
        engine_ = vt::browser::CreateBrowserEngine();
        unsetenv("VT_BROWSER_ENGINE");
        if (!engine_->Attach(nullptr, &site_))
            return false;
        engine_->SetSilent(true);
        return engine_->Navigate(vt::Utf8ToWideString(url));
    }
    std::string Title() const { return vt::WideToUtf8String(engine_->Title()); }
    static bool PumpUntil(const std::function<bool()>& done) {
        return vt::testing::PrivateDisplay::PumpUntil(done);
    }

    static inline vt::testing::PrivateDisplay* display_ = nullptr;
    static inline bool started_ = false;
    std::filesystem::path root_;
    std::vector<std::string> secrets_;
    Site site_;
    std::unique_ptr<vt::browser::BrowserEngine> engine_;
};

// A call as a page forges it: the secret it learnt and a trusted address of its own choosing,
// both in the address and in the body.
constexpr const char* kForge =
    "function forge(key) {"
    " var fields = 'k=' + key + '&f=' + encodeURIComponent('https://maker.example') +"
    "  '&a=%5B%5D';"
    " try { var x = new XMLHttpRequest();"
    "  x.open('POST', 'vt-external://call/getUser?' + fields, false); x.send(fields);"
    "  return x.status === 200 ? x.responseText : 'refused'; } catch (e) { return 'refused'; }"
    "}";

// A local page and a sandboxed web frame inside it, each holding the secret of its own bridge
// pattern, claim a trusted maker address: the local page is still judged as its folder, the
// opaque frame gets nothing, and the site is never asked about the claimed address.
TEST_F(WebKitBridgeTest, ACallerNamedByThePageIsRefusedEvenWithTheRightSecret) {
    const std::string folder = "file://" + root_.string() + "/";
    site_.patterns = {vt::Utf8ToWideString(folder + "*"), L"http://127.0.0.1/*"};
    site_.trusted = {vt::Utf8ToWideString(folder), L"https://maker.example"};
    LoopbackHttpServer server;
    // The secrets are made in the order of the patterns when the page is attached.
    const std::string localKey = "5ec7e75ec7e75ec7e75ec7e75ec7e700";
    const std::string webKey = "5ec7e75ec7e75ec7e75ec7e75ec7e701";
    server.SetRoute("/frame", HttpReply::Ok(std::string("<html><body><script>") + kForge +
                                            "var own; try { own = window.external.getUser(); }"
                                            " catch (e) { own = 'threw'; }"
                                            "parent.postMessage('frame=' + forge('" +
                                            webKey +
                                            "') + ';frameown=' + own, '*');"
                                            "</script></body></html>"));
    std::ofstream(root_ / "index.html")
        << "<html><head><title>loading</title></head><body><script>" << kForge
        << "var own; try { own = window.external.getUser(); } catch (e) { own = 'threw'; }"
           "var forged = forge('"
        << localKey
        << "');"
           "addEventListener('message', function (e) {"
           " document.title = 'own=' + own + ';forged=' + forged + ';' + e.data; });"
           "var frame = document.createElement('iframe');"
           "frame.setAttribute('sandbox', 'allow-scripts');"
           "frame.src = '"
        << server.Url("/frame")
        << "'; document.body.appendChild(frame);"
           "</script></body></html>";
    ASSERT_TRUE(Open(folder + "index.html"));
    ASSERT_TRUE(PumpUntil([&] { return Title().rfind("own=", 0) == 0; })) << Title();
    ASSERT_EQ(secrets_, (std::vector<std::string>{localKey, webKey}));
    EXPECT_EQ(Title(), "own=" + folder + ";forged=" + folder + ";frame=refused;frameown=threw");
    for (const auto& caller : site_.asked)
        EXPECT_EQ(caller, vt::Utf8ToWideString(folder)) << vt::WideToUtf8String(caller);
}

// A bridge page that searches everything its script can read after calls that answered, failed,
// were refused or were blocked by the page's own security policy: its timeline (performance
// entries, an observer), its and its frame's documents, addresses and globals, the errors and
// policy reports it got and the messages it was sent. It reports what it read, and no secret
// is in it.
TEST_F(WebKitBridgeTest, NoScriptOfThePageFindsTheSecret) {
    LoopbackHttpServer server;
    std::string origin = server.Url("/");
    origin.pop_back();
    site_.patterns = {L"http://127.0.0.1/*"};
    site_.trusted = {vt::Utf8ToWideString(origin)};
    // What a page's script reads of a window, one "label=text" line each.
    const std::string collect =
        "var found = [];"
        "function note(label, value) {"
        " try { found.push(label + '=' + String(value)); } catch (e) { found.push(label + '!'); } }"
        "function attempt(label, run) {"
        " try { note(label, run()); } catch (e) {"
        "  note(label + ' error', e); note(label + ' message', e && e.message);"
        "  note(label + ' stack', e && e.stack); } }"
        "function read(win, label) {"
        " var p = win.performance;"
        " note(label + ' entries', JSON.stringify(p.getEntries()));"
        " note(label + ' resources', JSON.stringify(p.getEntriesByType('resource')));"
        " note(label + ' navigation', JSON.stringify(p.getEntriesByType('navigation')));"
        " note(label + ' document', win.document.documentElement.outerHTML);"
        " note(label + ' referrer', win.document.referrer);"
        " note(label + ' location', win.location.href);"
        " note(label + ' cookie', win.document.cookie);"
        " Object.getOwnPropertyNames(win).forEach(function (name) {"
        "  attempt(label + ' global ' + name, function () {"
        "   var v = win[name];"
        "   if (typeof v === 'function') return Function.prototype.toString.call(v);"
        "   if (v && typeof v === 'object') { try { return JSON.stringify(v); }"
        "    catch (e) { return String(v); } }"
        "   return v; }); }); }"
        "addEventListener('securitypolicyviolation', function (e) {"
        " note('policy', e.blockedURI + ' ' + e.sample + ' ' + e.sourceFile); });"
        "addEventListener('error', function (e) { note('error', e.message + ' ' + e.filename); },"
        " true);";
    server.SetRoute(
        "/frame",
        HttpReply::Ok("<html><head><meta http-equiv=\"Content-Security-Policy\" "
                      "content=\"connect-src 'none'\"></head><body><script>" +
                      collect +
                      "attempt('blocked', function () { return window.external.getUser(); });"
                      "window.frameFound = found;"
                      "parent.postMessage('frame done', '*');"
                      "</script></body></html>"));
    server.SetRoute("/report", HttpReply::Ok(""));
    server.SetDefault(HttpReply::Ok(
        "<html><head><title>loading</title></head><body><script>" + collect +
        "var observed = [];"
        "new PerformanceObserver(function (list) {"
        " observed = observed.concat(list.getEntries()); })"
        ".observe({ type: 'resource', buffered: true });"
        "attempt('user', function () { return window.external.getUser(); });"
        "attempt('unknown', function () { return window.external.nothing(); });"
        "attempt('stack inside', function () { return window.external.getUser({ toJSON:"
        " function () { note('stack in call', new Error().stack); return 1; } }); });"
        "attempt('external', function () { return String(window.external); });"
        "attempt('method source', function () {"
        " return Function.prototype.toString.call(window.external.getUser); });"
        "attempt('onerror source', function () { return String(window.onerror); });"
        "var object = document.createElement('object');"
        "object.setAttribute('classid', 'clsid:00000000-0000-0000-0000-00000000abcd');"
        "document.body.appendChild(object);"
        "attempt('control source', function () {"
        " return Function.prototype.toString.call(object.Anything); });"
        "attempt('control', function () { return object.Anything(1); });"
        "attempt('own request', function () { var x = new XMLHttpRequest();"
        " x.open('POST', 'vt-external://call/getUser', false); x.send('a=%5B%5D');"
        " return x.status + ' ' + x.responseText + ' ' + x.getAllResponseHeaders(); });"
        "var messages = [];"
        "addEventListener('message', function (e) {"
        " messages.push(e.data);"
        " read(window, 'page'); read(frames[0], 'frame');"
        " note('observed', JSON.stringify(observed)); note('messages', messages.join('|'));"
        " var x = new XMLHttpRequest(); x.open('POST', '/report', false);"
        " x.send(found.join('\\n')); document.title = 'reported'; });"
        "var frame = document.createElement('iframe'); frame.src = '/frame';"
        "document.body.appendChild(frame);"
        "</script></body></html>"));
    ASSERT_TRUE(Open(server.Url("/")));
    ASSERT_TRUE(PumpUntil([&] { return Title() == "reported"; })) << Title();
    std::string report;
    for (const auto& request : server.Requests()) {
        if (request.target == "/report")
            report = request.body;
    }
    // The page did call the bridge, and what it searched lists those calls.
    EXPECT_NE(report.find("user=" + origin + "\n"), std::string::npos);
    EXPECT_NE(report.find("\"name\":\"vt-external://call/getUser"), std::string::npos);
    EXPECT_NE(report.find("policy=vt-external://call/getUser"), std::string::npos);
    ASSERT_FALSE(secrets_.empty());
    std::vector<std::string> leaks;  // what the page read with a secret in it
    std::size_t start = 0;
    while (start < report.size()) {
        std::size_t end = std::min(report.find('\n', start), report.size());
        const std::string line = report.substr(start, end - start);
        for (const auto& secret : secrets_) {
            if (line.find(secret) != std::string::npos)
                leaks.push_back(line.substr(0, 300));
        }
        start = end + 1;
    }
    EXPECT_EQ(leaks, std::vector<std::string>{});
}

}  // namespace
