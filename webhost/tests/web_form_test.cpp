/*
 * Tests CWebForm's per-kind behaviour on the headless engine and the saved-cookie helpers it
 * calls: parsing cookie.dat text, matching a cookie to a URL, silencing and the error script after
 * navigation, host flags and context menus, which frames receive window.external, and which
 * cookies are set before navigation. A global environment points APPDATA at a per-process
 * temporary folder and fixes the maker hosts to vantor.cn. The cookie file and the trusted origins
 * are therefore the test's own.
 */
#include "webhost/web_form.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/browser/headless_engine.h"
#include "platform/core/text.h"
#include "webhost/client_call.h"
#include "webhost/saved_cookies.h"

namespace {

using vt::browser::HeadlessEngine;

// The application-data folder is asked once per process: it is set before any test runs.
class AppDataEnvironment : public ::testing::Environment {
public:
    // The pid in the folder name keeps concurrent test processes apart. VT_WEB_COOKIE_DOMAINS is
    // unset so the caller's environment cannot supply it.
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("webhost-appdata-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "vantor" / "cookie");
        setenv("APPDATA", folder.c_str(), 1);
        setenv("VT_WEB_MAKER_HOSTS", "vantor.cn", 1);
        unsetenv("VT_WEB_COOKIE_DOMAINS");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    static inline std::filesystem::path folder;
};
// Registering from a namespace-scope initialiser runs before main, so SetUp precedes every test;
// gtest takes ownership of the environment and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AppDataEnvironment);

std::filesystem::path CookieFile() {
    return AppDataEnvironment::folder / "vantor" / "cookie" / "cookie.dat";
}

void WriteCookieFile(const std::wstring& text) {
    // cookie.dat is UTF-16LE text; the binary stream writes the converted bytes, including any
    // \r\n separators, unchanged.
    std::ofstream(CookieFile(), std::ios::binary) << vt::WideToUtf16LeBytes(text);
}

class WebFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        vt::browser::SetBrowserEngineFactory([] { return std::make_unique<HeadlessEngine>(); });
        // The file is removed first because CWebForm reads it in its constructor. A test that
        // wants a cookie file must write it before it makes the form.
        std::filesystem::remove(CookieFile());
    }
    void TearDown() override { vt::browser::SetBrowserEngineFactory(nullptr); }

    static HeadlessEngine* EngineOf(CWebForm& form) {
        return static_cast<HeadlessEngine*>(form.Engine());
    }
};

// The rows show the search order: AuthID first, then uin, then skey. Each cookie runs from its
// name to the end of the next GMT, and an entry with no later GMT is dropped. A missing AuthID
// yields nothing at all.
TEST(SavedCookies, ParseTable) {
    const std::wstring authId = L"AuthID=a1; expires=Fri, 01 Jan 2027 00:00:00 GMT";
    const std::wstring uin = L"uin=o123; expires=Fri, 01 Jan 2027 00:00:00 GMT";
    const std::wstring skey = L"skey=@k; expires=Fri, 01 Jan 2027 00:00:00 GMT";
    struct Case {
        std::wstring text;
        std::vector<std::wstring> expected;
    } cases[] = {
        {authId + L"\r\n" + uin + L"\r\n" + skey, {authId, uin, skey}},
        {uin + skey, {}},                         // no AuthID: nothing
        {authId + L";uin=o1; path=/", {authId}},  // uin without a later GMT
        {authId + L";uin=o1;" + skey,
         {authId, L"uin=o1;" + skey, skey}},  // runs through skey's GMT
        {authId + L";" + skey, {authId}},     // no uin: the search ends
        {L"AuthID=x", {}},
        {L"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vantor::web::ParseSavedCookies(c.text), c.expected)
            << vt::WideToUtf8String(c.text);
}

TEST(SavedCookies, AppliedOnlyToTheirOwnHosts) {
    struct Case {
        const wchar_t* cookie;
        const wchar_t* url;
        bool expected;
    } cases[] = {
        {L"AuthID=1; expires=x GMT", L"https://www.vantor.cn/a", true},
        {L"AuthID=1; expires=x GMT", L"http://vantor.cn/", true},
        {L"AuthID=1; expires=x GMT", L"http://evilvantor.cn/", false},
        {L"AuthID=1; expires=x GMT", L"http://ads.example.com/", false},
        {L"AuthID=1; expires=x GMT", L"file:///tmp/x.html", false},
        {L"AuthID=1; domain=.school.edu; expires=x GMT", L"http://a.school.edu/", true},
        {L"AuthID=1; Domain=school.edu; expires=x GMT", L"http://www.vantor.cn/", false},
        {L"AuthID=domain=x.org; expires=x GMT", L"http://x.org/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vantor::web::CookieAppliesTo(c.cookie, c.url), c.expected)
            << vt::WideToUtf8String(c.cookie) << " -> " << vt::WideToUtf8String(c.url);
}

// One navigation must leave the engine silent and run the error-swallowing script exactly once.
TEST_F(WebFormTest, NavigationSwallowsScriptErrorsAndSilencesTheControl) {
    CWebForm form(WebFormKind::Pagehost, nullptr, nullptr, nullptr);
    ASSERT_TRUE(form.Open());
    form.Navigate(L"http://www.vantor.cn/x");
    EXPECT_TRUE(EngineOf(form)->Silent());
    EXPECT_EQ(EngineOf(form)->Scripts(),
              std::vector<std::wstring>{L"function fnOnError(msg,url,lineno){return true;}"
                                        L"window.onerror=fnOnError;"});
    // Pagehost reads no cookie file, whatever exists.
    EXPECT_TRUE(EngineOf(form)->Cookies().empty());

    // GetHostInfo ORs its bits into the caller's flags, so the 0x10 passed in survives. Pagehost
    // adds only 0x200000; other kinds add 0x4 as well, so 0 becomes 0x200004.
    DWORD flags = 0x10;
    form.GetHostInfo(&flags);
    EXPECT_EQ(flags, 0x200010u);
    CWebForm other(WebFormKind::Adwindow, nullptr, nullptr, nullptr);
    flags = 0;
    other.GetHostInfo(&flags);
    EXPECT_EQ(flags, 0x200004u);
    // Only edit fields and selected text get the control's menu.
    EXPECT_TRUE(EngineOf(form)->RightClick(vt::browser::kMenuControl));
    EXPECT_TRUE(EngineOf(form)->RightClick(vt::browser::kMenuTextSelection));
    EXPECT_FALSE(EngineOf(form)->RightClick(vt::browser::kMenuImage));
    EXPECT_FALSE(EngineOf(form)->RightClick(vt::browser::kMenuAnchor));
}

TEST_F(WebFormTest, EveryWindowGivesItsScriptObjectOnlyToTrustedFrames) {
    // Any automation object will do as the window's script object.
    ClientCall external;
    const std::wstring foreign = L"https://evil.example/f";
    const std::wstring plain = L"http://www.vantor.cn/f";  // a bare maker host means https
    const std::wstring otherPort = L"https://www.vantor.cn:8443/f";
    const std::wstring local = L"file:///opt/app/local/x.html";
    HeadlessEngine::DefinePage(L"https://www.vantor.cn/p",
                               {L"p", {foreign, plain, otherPort, local}, {}, nullptr});
    // Every kind must give the same answers, so trust does not depend on WebFormKind.
    for (auto kind : {WebFormKind::Pagehost, WebFormKind::Quizblock, WebFormKind::Shopfront,
                      WebFormKind::Adwindow}) {
        CWebForm form(kind, &external, nullptr, nullptr);
        form.SetLocalPageFolders({"/opt/app/local"});
        // The patterns cover the bare maker host and its subdomains over https, plus one file:
        // pattern for each local folder.
        EXPECT_EQ(form.BridgeFrames(),
                  (std::vector<std::wstring>{L"https://vantor.cn/*", L"https://*.vantor.cn/*",
                                             L"file:///opt/app/local/*"}));
        ASSERT_TRUE(form.Open());
        form.Navigate(L"https://www.vantor.cn/p");
        vt::browser::Variant result;
        // With no frame given, the call is judged by the top maker page and succeeds. The three
        // untrusted frames get E_POINTER, meaning no script object, even though a maker page
        // embeds them.
        EXPECT_EQ(EngineOf(form)->CallExternal(L"setFullScreen", {}, result), S_OK);
        EXPECT_EQ(EngineOf(form)->CallExternal(L"setFullScreen", {}, result, local), S_OK);
        for (const auto& frame : {foreign, plain, otherPort})
            EXPECT_EQ(EngineOf(form)->CallExternal(L"setFullScreen", {}, result, frame), E_POINTER)
                << vt::WideToUtf8String(frame);
    }
    // WebFormTest's TearDown leaves defined pages in place, so this test clears its own.
    HeadlessEngine::ClearPages();
}

TEST_F(WebFormTest, WithoutCookieFileShopfrontEmptiesTheSessionAndAdwindowDoesNothing) {
    CWebForm shop(WebFormKind::Shopfront, nullptr, nullptr, nullptr);
    ASSERT_TRUE(shop.Open());
    shop.Navigate(L"http://apps.example/a");
    using Cookies = std::vector<std::pair<std::wstring, std::wstring>>;
    // Without a file, Shopfront sets the three login cookies to empty values before the
    // navigation, each paired with the navigated URL.
    EXPECT_EQ(EngineOf(shop)->Cookies(), (Cookies{{L"http://apps.example/a", L"AuthID="},
                                                  {L"http://apps.example/a", L"uin="},
                                                  {L"http://apps.example/a", L"skey="}}));
    CWebForm ad(WebFormKind::Adwindow, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ad.Open());
    ad.Navigate(L"http://apps.example/a");
    EXPECT_TRUE(EngineOf(ad)->Cookies().empty());
}

TEST_F(WebFormTest, SavedCookiesReachOnlyMatchingHostsBeforeEachNavigation) {
    const std::wstring authId = L"AuthID=a1; expires=Fri, 01 Jan 2027 00:00:00 GMT";
    const std::wstring uin = L"uin=o1; expires=Fri, 01 Jan 2027 00:00:00 GMT";
    // The file is written before the forms are made, since each form reads it only in its
    // constructor.
    WriteCookieFile(authId + L"\r\n" + uin);
    CWebForm ad(WebFormKind::Adwindow, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ad.CookieFileFound());
    ASSERT_TRUE(ad.Open());
    ad.Navigate(L"http://ads.example.com/banner");
    EXPECT_TRUE(EngineOf(ad)->Cookies().empty());
    ad.Navigate(L"https://www.vantor.cn/ad");
    using Cookies = std::vector<std::pair<std::wstring, std::wstring>>;
    // Only the maker URL gets the saved cookies. The file holds no skey, and the missing third
    // cookie does not stop the two found.
    EXPECT_EQ(EngineOf(ad)->Cookies(),
              (Cookies{{L"https://www.vantor.cn/ad", authId}, {L"https://www.vantor.cn/ad", uin}}));

    // A file that holds no text sets nothing (and logs).
    WriteCookieFile(L"");
    CWebForm empty(WebFormKind::Shopfront, nullptr, nullptr, nullptr);
    ASSERT_TRUE(empty.CookieFileFound());
    ASSERT_TRUE(empty.Open());
    empty.Navigate(L"https://www.vantor.cn/ad");
    // A file that exists but is empty sets nothing, not even the three empty values that a missing
    // file gives Shopfront.
    EXPECT_TRUE(EngineOf(empty)->Cookies().empty());
}

}  // namespace
