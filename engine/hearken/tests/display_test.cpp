// The port control as the engine's page meets it in the real browser, under a private Xvfb: the
// page's <object classid="clsid:..."> becomes the registered control and its script calls
// CheckHttpServer (a number, as the control gives it), with the engine's port published (an open
// loopback port the page then reaches) and with no engine (the default port, where nothing
// listens); a page of another origin gets no control. Skipped when Xvfb or the WebKitGTK engine is
// missing. Every wait is bounded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/hearken/port_lookup.h"
#include "platform/browser/browser_engine.h"
#include "platform/core/handle.h"
#include "platform/core/registry.h"
#include "platform/core/text.h"
#include "platform/proc/file_mapping.h"
#include "platform/user/window.h"
#include "testing/display/private_display.h"
#include "testing/httpserver/loopback_server.h"
#include "webhost/tests/webkit_display_test.h"
#include "testing/com/unowned_dispatch.h"

namespace hearken {
namespace {

using vt::testing::HttpReply;
using vt::testing::LoopbackHttpServer;
using vt::testing::PrivateDisplay;

// The page's `window.external`: nothing of its own, only the key to the controls.
class EmptyExternal final : public vt::testing::UnownedDispatch {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetIDsOfNames(const GUID&, LPOLESTR*, UINT, LCID, DISPID* ids) override {
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, const GUID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
};

// A host that trusts one origin, as the web windows trust the maker's.
class Site final : public vt::browser::BrowserSite {
public:
    explicit Site(std::wstring maker) : maker_(std::move(maker)) {}
    void BeforeNavigate(const std::wstring&, const std::wstring&, bool, bool&) override {}
    void NavigateComplete(const std::wstring&, bool) override {}
    void DocumentComplete(const std::wstring&, bool) override {}
    void NewWindow(const std::wstring&, const std::wstring&, bool& cancel) override {
        cancel = true;
    }
    void WindowClosing() override {}
    bool AllowContextMenu(DWORD) override { return false; }
    IDispatch* External(const std::wstring& caller) override {
        return caller == maker_ ? &external_ : nullptr;
    }
    std::vector<std::wstring> BridgeFrames() override { return {L"https://127.0.0.1/*"}; }

private:
    std::wstring maker_;
    EmptyExternal external_;
};

constexpr char kEnginePage[] =
    "<html><head><title>loading</title></head><body>"
    "<object id=\"port\" classid=\"clsid:665A6F9A-B808-4BD5-9A1F-BEE82999F1E9\" width=\"0\""
    " height=\"0\"></object><script>"
    "var p; try { var n = port.CheckHttpServer('127.0.0.1');"
    " p = n + ';' + typeof n + ';' + port.GetVersion(); }"
    " catch (e) { p = 'error'; }"
    "if (p !== 'error') new Image().src = 'http://127.0.0.1:' + p.split(';')[0] + '/ping';"
    "document.title = 'port=' + p;</script></body></html>";

// One display for the suite: GTK keeps the first display it opened for the process.
class PortControlDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!vt::browser::WebKitEngineBuilt())
            return;
        display_ = new PrivateDisplay();
        setenv("VT_BROWSER_ENGINE", "webkit", 1);
        started_ = display_->Started();
    }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
        unsetenv("VT_BROWSER_ENGINE");
    }

    void SetUp() override {
        if (!started_)
            GTEST_SKIP() << "no Xvfb or no WebKitGTK engine in this build";
        library_ = dlopen(HEARKEN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(library_, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        RegDeleteKeyW(HKEY_CURRENT_USER, kEngineKey);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"port_control_test_host";
        RegisterClassExW(&wc);
        host_ = CreateWindowExW(0, L"port_control_test_host", L"engine", WS_POPUP | WS_VISIBLE, 0,
                                0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        engine_.reset();
        if (host_)
            DestroyWindow(host_);
        if (section_)
            CloseHandle(section_);
        if (started_)
            PrivateDisplay::PumpUntil([] { return true; });
    }

    // The page at `url` in a browser that trusts `maker`; its title once the script ran.
    std::wstring Show(const std::string& url, const std::string& maker) {
        site_ = std::make_unique<Site>(vt::Utf8ToWideString(maker));
        engine_ = vt::browser::CreateBrowserEngine();
        EXPECT_TRUE(engine_->Attach(host_, site_.get()));
        engine_->SetBounds(RECT{0, 0, 400, 300});
        engine_->Navigate(vt::Utf8ToWideString(url));
        EXPECT_TRUE(PrivateDisplay::PumpUntil([&] {
            return engine_->Title().rfind(L"port=", 0) == 0;
        })) << vt::WideToUtf8String(engine_->Title());
        return engine_->Title();
    }
    // The engine's section, as the engine publishes it, with `port` at byte 650.
    void Publish(uint16_t port) {
        section_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1024,
                                      kEngineSectionName);
        ASSERT_NE(section_, nullptr);
        auto* view = static_cast<unsigned char*>(MapViewOfFile(section_, FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_NE(view, nullptr);
        view[650] = static_cast<unsigned char>(port & 0xFF);
        view[651] = static_cast<unsigned char>(port >> 8);
        UnmapViewOfFile(view);
    }
    static std::string Origin(const LoopbackHttpServer& server) {
        std::string origin = server.Url("/");
        origin.pop_back();
        return origin;
    }

    static inline PrivateDisplay* display_ = nullptr;
    static inline bool started_ = false;
    void* library_ = nullptr;
    HWND host_ = nullptr;
    HANDLE section_ = nullptr;
    std::unique_ptr<Site> site_;
    std::unique_ptr<vt::browser::BrowserEngine> engine_;
};

TEST_F(PortControlDisplay, TheEnginePageFindsTheOpenPortTheEnginePublished) {
    LoopbackHttpServer engine;  // the learning engine's HTTP port
    engine.SetDefault(HttpReply::Ok(""));
    Publish(engine.Port());
    LoopbackHttpServer pages(vt::web_testing::TrustedHttps());
    pages.SetDefault(HttpReply::Ok(kEnginePage));
    EXPECT_EQ(Show(pages.Url("/engine"), Origin(pages)),
              L"port=" + std::to_wstring(engine.Port()) + L";number;1.0.1.3");
    ASSERT_TRUE(PrivateDisplay::PumpUntil([&] { return !engine.Requests().empty(); }))
        << "the page did not reach the engine's port";
    EXPECT_EQ(engine.Requests()[0].target, "/ping");
}

TEST_F(PortControlDisplay, WithoutAnEngineThePageGetsTheDefaultClosedPort) {
    LoopbackHttpServer pages(vt::web_testing::TrustedHttps());
    pages.SetDefault(HttpReply::Ok(kEnginePage));
    EXPECT_EQ(Show(pages.Url("/engine"), Origin(pages)),
              L"port=" + std::to_wstring(kDefaultPort) + L";number;1.0.1.3");
}

TEST_F(PortControlDisplay, APageOfAnotherOriginGetsNoControl) {
    Publish(8080);
    LoopbackHttpServer pages(vt::web_testing::TrustedHttps());
    pages.SetDefault(HttpReply::Ok(kEnginePage));
    EXPECT_EQ(Show(pages.Url("/engine"), "https://maker.example"), L"port=error");
}

}  // namespace
}  // namespace hearken
