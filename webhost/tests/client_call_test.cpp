/*
 * Tests ClientCall, the page bridge: exact-name lookup of its methods, which calling frames get
 * the token and the get fetch, and how get reads bodies and gives up. It also covers the fankui
 * launch, the setFullScreen message, and whether the bridge reaches page script through CWebForm.
 * SetUp fixes the maker hosts through the environment, a fake command line and two local page
 * folders. Call runs a method by name with caller_ as the calling frame.
 */
#include "webhost/client_call.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/browser/headless_engine.h"
#include "platform/core/text.h"
#include "testing/httpserver/loopback_server.h"
#include "webhost/tests/test_window.h"
#include "webhost/web_form.h"

namespace {

using vt::browser::Variant;
using vt::testing::HttpReply;
using vt::testing::LoopbackHttpServer;

// Widens byte by byte, which is enough for the ASCII URLs of the loopback server.
std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

class ClientCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One maker is given as a bare host and one as a full http URL with a port; the frame
        // cases below rely on both forms.
        setenv("VT_WEB_MAKER_HOSTS", "127.0.0.1,http://127.0.0.1:8080", 1);
        unsetenv("VT_WEB_GET_TIMEOUT_MS");
        call_.SetCommandLineSource(
            [] { return std::wstring(L"/opt/PageHost.exe /param=A|B|Tok"); });
        call_.SetLocalPageFolders({"/opt/app/jingsai", "/opt/app/fankui"});
    }
    // The variable is set to a fixed host rather than unset.
    void TearDown() override { setenv("VT_WEB_MAKER_HOSTS", "vantor.cn", 1); }

    // Each call expects S_OK even when the method refuses, so a refusal shows up as an empty text
    // result.
    std::wstring Call(const std::wstring& name, std::vector<Variant> args = {}) {
        Variant result;
        vt::browser::CallingFrameScope scope(caller_);
        EXPECT_EQ(vt::browser::InvokeByName(&call_, name, args, result.get()), S_OK);
        return vt::browser::VariantText(result.get());
    }

    ClientCall call_;
    std::wstring caller_ = L"file:///opt/app/jingsai/01.html";
};

TEST_F(ClientCallTest, NamesAreExactAndOnlyTheFirstIsLookedUp) {
    struct Case {
        const wchar_t* name;
        DISPID id;
        HRESULT hr;
    } cases[] = {{L"getUser", 100, S_OK},
                 {L"get", 101, S_OK},
                 {L"fankui", 102, S_OK},
                 {L"setFullScreen", 103, S_OK},
                 {L"getuser", DISPID_UNKNOWN, DISP_E_UNKNOWNNAME},
                 {L"GET", DISPID_UNKNOWN, DISP_E_UNKNOWNNAME},
                 {L"close", DISPID_UNKNOWN, DISP_E_UNKNOWNNAME}};
    for (const auto& c : cases) {
        std::wstring first = c.name;
        std::wstring second = L"getUser";
        LPOLESTR names[2] = {first.data(), second.data()};
        DISPID ids[2] = {55, 55};
        EXPECT_EQ(call_.GetIDsOfNames(IID_NULL, names, 2, 0, ids), c.hr);
        EXPECT_EQ(ids[0], c.id);
        // Only names[0] is resolved. Lookup is case-sensitive, so "getuser" and "GET" are unknown,
        // and "close" is not a method.
        EXPECT_EQ(ids[1], 55);  // the second name is never looked up
    }
    VARIANT untouched;
    VariantInit(&untouched);
    untouched.vt = VT_I4;
    untouched.lVal = 9;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // DISPID 104 is not returned for any name; invoking it still gives S_OK and leaves the result
    // VARIANT as it was.
    EXPECT_EQ(call_.Invoke(104, IID_NULL, 0, DISPATCH_METHOD, &none, &untouched, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(untouched.lVal, 9);
}

TEST_F(ClientCallTest, TheCallingFrameDecidesWhatGetUserAndGetAnswer) {
    LoopbackHttpServer server;
    server.SetRoute("/data", HttpReply::Ok("body"));
    const std::wstring data = Wide(server.Url("/data"));
    // The makers are https://127.0.0.1 (a bare host) and http://127.0.0.1:8080 (named).
    struct Case {
        const wchar_t* caller;
        bool token;  // getUser gives the start value
        bool get;    // get fetches
    } cases[] = {
        {L"file:///opt/app/jingsai/01.html", true, true},
        {L"file:///opt/app/fankui/index.html", true, true},
        {L"https://127.0.0.1/page", true, true},
        {L"https://127.0.0.1:443/page", true, true},
        {L"http://127.0.0.1:8080/page", false, true},  // plain HTTP: no token
        {L"http://127.0.0.1/page", false, false},      // a bare host means https
        {L"https://127.0.0.1:8443/page", false, false},
        {L"http://ads.example.com/", false, false},
        {L"https://127.0.0.1.example.com/", false, false},
        {L"file:///tmp/x.html", false, false},
        {L"file:///opt/app/jingsai/../x.html", false, false},
        {L"file:///opt/app/jingsaix/1.html", false, false},
        {L"ftp://127.0.0.1/", false, false},
        {L"", false, false},
    };
    // Local pages must lie inside a listed folder after "..", so a folder sharing a prefix is
    // refused. A bare maker host means https on port 443, and port 8443 does not match.
    for (const auto& c : cases) {
        caller_ = c.caller;
        std::size_t before = server.Requests().size();
        EXPECT_EQ(Call(L"getUser"), c.token ? L"a|b|tok" : L"") << vt::WideToUtf8String(c.caller);
        EXPECT_EQ(Call(L"get", {Variant::Text(data)}), c.get ? L"body" : L"")
            << vt::WideToUtf8String(c.caller);
        // The request count shows that get makes no request at all for a refused caller.
        EXPECT_EQ(server.Requests().size(), before + (c.get ? 1 : 0))
            << vt::WideToUtf8String(c.caller);
    }
}

TEST_F(ClientCallTest, GetReadsBodiesAsTextUpToAZeroByte) {
    LoopbackHttpServer server;
    server.SetRoute("/zh", HttpReply::Ok("中文内容"));
    server.SetRoute("/empty", HttpReply::Ok(""));
    // The body stops at the NUL byte, so "ab\0cd" reads as "ab".
    server.SetRoute("/nul", HttpReply::Ok(std::string("ab\0cd", 5)));
    // A 404 still returns its body text.
    server.SetRoute("/missing", HttpReply::Status(404, "not here"));
    struct Case {
        const char* path;
        const wchar_t* expected;
    } cases[] = {{"/zh", L"中文内容"}, {"/empty", L""}, {"/nul", L"ab"}, {"/missing", L"not here"}};
    for (const auto& c : cases)
        EXPECT_EQ(Call(L"get", {Variant::Text(Wide(server.Url(c.path)))}), c.expected) << c.path;

    // A refused port, a missing or non-text argument, a scheme other than http(s): "".
    LoopbackHttpServer closed;
    // Takes the URL of a started server and then stops it, so the port refuses.
    std::string refused = closed.Url("/x");
    closed.Stop();
    EXPECT_EQ(Call(L"get", {Variant::Text(Wide(refused))}), L"");
    EXPECT_EQ(Call(L"get"), L"");
    EXPECT_EQ(Call(L"get", {Variant::Int4(5)}), L"");
    EXPECT_EQ(Call(L"get", {Variant::Text(L"file:///etc/passwd")}), L"");
}

TEST_F(ClientCallTest, GetGivesUpAfterTheReceiveTimeOut) {
    // The server never answers, so get returns empty after the 300 ms receive timeout instead of
    // hanging.
    setenv("VT_WEB_GET_TIMEOUT_MS", "300", 1);
    LoopbackHttpServer server;
    server.SetDefault(HttpReply::Silent());
    EXPECT_EQ(Call(L"get", {Variant::Text(Wide(server.Url("/slow")))}), L"");
    server.Stop();
}

TEST_F(ClientCallTest, FankuiStartsTheRealProgramWithTheLowerCasedArgumentsAndFullScreenMaximizes) {
    std::vector<std::wstring> started;
    call_.SetLauncher([&](const std::wstring& line) { started.push_back(line); });
    Call(L"fankui");
    Call(L"fankui");
    ASSERT_EQ(started.size(), 2u);
    // Two calls give identical command lines; the arguments carry the lowercased parameter with
    // the fankui marker appended.
    EXPECT_EQ(started[0], started[1]);
    EXPECT_NE(started[0].find(L"/param=a|b|tok|#fankui_bookling#"), std::wstring::npos);
    // The launched line does not reuse the host program's path from the fake command line.
    EXPECT_EQ(started[0].find(L"pagehost.exe"), std::wstring::npos);  // the real path instead

    HWND frame = webhost_test::MakeHostWindow(100, 100);
    call_.SetFrameWindow(frame);
    // Recorded messages are cleared, so only the message caused by setFullScreen is counted.
    webhost_test::ReceivedMessages().clear();
    Call(L"setFullScreen");
    ASSERT_EQ(webhost_test::ReceivedMessages().size(), 1u);
    EXPECT_EQ(webhost_test::ReceivedMessages()[0].msg, static_cast<UINT>(WM_SYSCOMMAND));
    EXPECT_EQ(webhost_test::ReceivedMessages()[0].wparam, SC_MAXIMIZE);
    DestroyWindow(frame);
}

TEST_F(ClientCallTest, PageScriptReachesItThroughTheFormOnlyFromTrustedFrames) {
    // CWebForm then gets a HeadlessEngine; the factory is reset at the end so later tests get the
    // default.
    vt::browser::SetBrowserEngineFactory(
        [] { return std::make_unique<vt::browser::HeadlessEngine>(); });
    CWebForm form(WebFormKind::Pagehost, &call_, nullptr, nullptr);
    ASSERT_TRUE(form.Open());
    auto* engine = static_cast<vt::browser::HeadlessEngine*>(form.Engine());
    // The maker page holds a child frame from a foreign origin.
    vt::browser::HeadlessEngine::DefinePage(L"https://127.0.0.1/p",
                                            {L"p", {L"https://evil.example/frame"}, {}, nullptr});
    form.Navigate(L"https://127.0.0.1/p");
    Variant result;
    // The top document is the maker at the bare https host, so getUser answers, and an unknown
    // name gives DISP_E_UNKNOWNNAME.
    EXPECT_EQ(engine->CallExternal(L"getUser", {}, result), S_OK);
    EXPECT_EQ(vt::browser::VariantText(result.get()), L"a|b|tok");
    EXPECT_EQ(engine->CallExternal(L"launchMissiles", {}, result), DISP_E_UNKNOWNNAME);
    // A foreign frame inside the maker page gets no bridge at all, nor does a sandboxed frame
    // of the maker's own address.
    Variant fromFrame;
    // A refused frame gets E_POINTER and an empty result.
    EXPECT_EQ(engine->CallExternal(L"getUser", {}, fromFrame, L"https://evil.example/frame"),
              E_POINTER);
    EXPECT_EQ(vt::browser::VariantText(fromFrame.get()), L"");
    EXPECT_EQ(engine->CallExternal(L"getUser", {}, fromFrame, L"https://127.0.0.1/p", true),
              E_POINTER);
    EXPECT_EQ(vt::browser::VariantText(fromFrame.get()), L"");
    // Nor does a foreign top document.
    vt::browser::HeadlessEngine::DefinePage(L"http://evil.example/", {L"e", {}, {}, nullptr});
    // After navigating to a foreign top document, the same call is refused.
    form.Navigate(L"http://evil.example/");
    Variant fromTop;
    EXPECT_EQ(engine->CallExternal(L"getUser", {}, fromTop), E_POINTER);
    EXPECT_EQ(vt::browser::VariantText(fromTop.get()), L"");
    // Restores the global engine factory and the page table, so other tests start clean.
    vt::browser::SetBrowserEngineFactory(nullptr);
    vt::browser::HeadlessEngine::ClearPages();
}

}  // namespace
