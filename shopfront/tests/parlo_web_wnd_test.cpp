#include "shopfront/parlo_web_wnd.h"

#include <gtest/gtest.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/browser/headless_engine.h"
#include "platform/core/text.h"
#include "platform/user/screen.h"
#include "public/base/logger.h"
#include "shopfront/crash_dump.h"
#include "testing/httpserver/loopback_server.h"
#include "testing/uidriver/ui_driver.h"

namespace {

using namespace Vantor::shopfront;
using vt::browser::HeadlessEngine;
using vt::browser::Variant;
using vt::testing::HttpReply;
using vt::testing::LoopbackHttpServer;

// Folders are asked once per process: they are set before any test runs.
class Folders : public ::testing::Environment {
public:
    void SetUp() override {
        root =
            std::filesystem::temp_directory_path() / ("shopfront-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(root / "appdata");
        std::filesystem::create_directories(root / "home" / "Documents");
        std::filesystem::create_directories(root / "program" / "skin" / "webwnd");
        std::filesystem::copy_file(
            std::filesystem::path(SHOPFRONT_SOURCE_DIR) / "skin" / "webwnd" / "browser.xml",
            root / "program" / "skin" / "webwnd" / "browser.xml");
        setenv("APPDATA", (root / "appdata").c_str(), 1);
        setenv("USERPROFILE", (root / "home").c_str(), 1);
        unsetenv("FOLKBASE_DATABASE_PASSWORD");
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    static inline std::filesystem::path root;
};
const auto* const kFolders = ::testing::AddGlobalTestEnvironment(new Folders);

// An app object as another component of the process would send it.
class StoreApp final : public IStoreApp {
public:
    HRESULT QueryInterface(const GUID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void Reserved3() override {}
    void Reserved4() override {}
    void Reserved5() override {}
    void Reserved6() override {}
    std::wstring GetAppId() override { return L"app7"; }
    void Reserved8() override {}
    int GetAddedState() override { return 3; }
    std::wstring GetAddedText() override { return L"已添加"; }
};

class ShopfrontTest : public ::testing::Test {
protected:
    void SetUp() override {
        vt::browser::SetBrowserEngineFactory([] { return std::make_unique<HeadlessEngine>(); });
        std::string base = server_.Url("/app/info");
        setenv("VT_NETFETCH_APP_SERVICE", base.c_str(), 1);
        program_ = vt::Utf8ToWideString((Folders::root / "program").string());
        DuiLib::CPaintManagerUI::SetResourcePath((program_ + L"\\skin\\webwnd\\").c_str());
        components_ = DefaultComponents();
        components_.openInBrowser = [this](const std::wstring& url) { browsed_.push_back(url); };
    }
    void TearDown() override {
        window_.reset();
        vt::UiDriver::Pump();
        vt::UiDriver::ResetQuit();
        vt::browser::SetBrowserEngineFactory(nullptr);
        HeadlessEngine::ClearPages();
    }

    bool Setup(const std::wstring& kind, const std::wstring& user, const std::wstring& app) {
        window_ = std::make_unique<CParloWebWnd>(components_, program_);
        bool shown = window_->SetupWindow(kind, user, app);
        vt::UiDriver::Pump();
        return shown;
    }
    HeadlessEngine* Engine() const {
        return static_cast<HeadlessEngine*>(window_->Form()->Engine());
    }
    static std::string AppJson(const std::string& id, const std::string& extra) {
        return R"({"appId":")" + id + R"(","appName":"画板","uri":"http://apps.test/)" + id +
               R"(","icon":"a.png","height":500,"width":700)" + extra + "}";
    }

    LoopbackHttpServer server_;
    std::wstring program_;
    Components components_;
    std::unique_ptr<CParloWebWnd> window_;
    std::vector<std::wstring> browsed_;
};

TEST(ShopfrontArgs, WordsByTheWindowsRules) {
    struct Case {
        const wchar_t* line;
        bool valid;
        const wchar_t* kind;
        const wchar_t* user;
        const wchar_t* app;
    } cases[] = {
        {L"shopfront.exe appstore 1001", true, L"appstore", L"1001", L""},
        {L"shopfront.exe app 1001 a7", true, L"app", L"1001", L"a7"},
        {L"\"C:\\x y\\shopfront.exe\" app \"10 01\" a7", true, L"app", L"10 01", L"a7"},
        {L"shopfront.exe appstore", false, L"", L"", L""},
        {L"shopfront.exe", false, L"", L"", L""},
    };
    for (const auto& c : cases) {
        ShopfrontArgs args = ParseShopfrontArgs(c.line);
        EXPECT_EQ(args.valid, c.valid) << vt::WideToUtf8String(c.line);
        EXPECT_EQ(args.kind, c.kind);
        EXPECT_EQ(args.userId, c.user);
        EXPECT_EQ(args.appId, c.app);
    }
    EXPECT_FALSE(IsPlainFolderName(L"../1001"));
    EXPECT_FALSE(IsPlainFolderName(L".."));
    EXPECT_FALSE(IsPlainFileName(L"..\\a.png"));
    EXPECT_TRUE(IsPlainFileName(L"a.png"));
}

TEST_F(ShopfrontTest, AppStoreWindowIsCentredWithoutMaximizeBox) {
    vt::SetScreenSize(1366, 768);
    ASSERT_TRUE(Setup(L"appstore", L"1001", L""));
    HWND hwnd = window_->GetHWND();
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    EXPECT_STREQ(name, L"APPSNAPORA&1001");
    EXPECT_EQ(window_->Title(), L"添加应用");
    EXPECT_EQ(window_->Width(), 934);
    EXPECT_EQ(window_->Height(), 661);
    EXPECT_EQ(window_->X(), GetSystemMetrics(SM_CXFULLSCREEN) / 2 - 934 / 2);
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & 0x50000, 0);
    EXPECT_FALSE(window_->Manager().FindControl(L"maxbtn")->IsVisible());
    EXPECT_EQ(vt::browser::FilePathOfUrl(Engine()->Navigations().at(0)),
              (Folders::root / "program" / "config" / "appstore" / "index.html").string());
}

TEST_F(ShopfrontTest, AppRecordIsFetchedOnceThenReadFromTheStore) {
    server_.SetDefault(HttpReply::Ok(AppJson("a1", "")));
    ASSERT_TRUE(Setup(L"app", L"1001", L"a1"));
    EXPECT_EQ(server_.Requests().size(), 1u);
    EXPECT_EQ(window_->Title(), L"画板");
    EXPECT_EQ(window_->Width(), 704);
    EXPECT_EQ(window_->Height(), 537);
    EXPECT_EQ(Engine()->Navigations(), std::vector<std::wstring>{L"http://apps.test/a1"});
    EXPECT_EQ(window_->Icon(), vt::Utf8ToWideString((Folders::root / "appdata").string()) +
                                   L"\\vantor\\app\\icon\\a.png");
    // A second window for the same app: folkbase has it now, Netfetch is not asked again.
    ASSERT_TRUE(Setup(L"app", L"1001", L"a1"));
    EXPECT_EQ(server_.Requests().size(), 1u);
    EXPECT_EQ(window_->Title(), L"画板");
    // The store's files are encrypted with the user's own key, not plain SQLite.
    for (const char* file : {"vtsys.db", "1001/vtuser.db"}) {
        std::ifstream in(Folders::root / "home" / "Documents" / "parlo" / file, std::ios::binary);
        std::string head(16, '\0');
        ASSERT_TRUE(in.read(head.data(), 16)) << file;
        EXPECT_NE(head, std::string("SQLite format 3\0", 16)) << file;
    }
}

TEST_F(ShopfrontTest, CaptionButtonsFollowTheRecord) {
    struct Case {
        const char* id;
        const char* extra;
        bool max, min;
        bool moved;
    } cases[] = {
        {"b1", R"(,"maxbutton":"false","minbutton":"true")", false, true, true},
        {"b2", R"(,"maxbutton":"FALSE","minbutton":"false")", true, false, false},
        {"b3", "", true, true, false},
    };
    for (const auto& c : cases) {
        server_.SetRoute("/app/info", HttpReply::Ok(AppJson(c.id, c.extra)));
        ASSERT_TRUE(Setup(L"app", L"1001", vt::Utf8ToWideString(c.id)));
        auto* max = window_->Manager().FindControl(L"maxbtn");
        auto* min = window_->Manager().FindControl(L"minbtn");
        EXPECT_EQ(max->IsVisible(), c.max) << c.id;
        EXPECT_EQ(min->IsVisible(), c.min) << c.id;
        EXPECT_EQ(std::wstring(min->GetAttribute(L"pos").GetData()) == L"35,0,70,21", c.moved)
            << c.id;
    }
}

TEST_F(ShopfrontTest, AFailedFetchShowsAndSavesNothing) {
    server_.SetDefault(HttpReply::Status(500, "down"));
    EXPECT_FALSE(Setup(L"app", L"1001", L"c1"));
    server_.SetDefault(HttpReply::Ok(AppJson("c1", "")));
    ASSERT_TRUE(Setup(L"app", L"1001", L"c1"));  // not in the store: fetched again
    EXPECT_EQ(server_.Requests().size(), 2u);
    // An icon name that leaves the icon folder is not used; a user id that is no folder name
    // shows nothing.
    server_.SetDefault(HttpReply::Ok(
        R"({"appId":"c2","appName":"x","uri":"http://apps.test/c2","icon":"..\\..\\x.png"})"));
    ASSERT_TRUE(Setup(L"app", L"1001", L"c2"));
    EXPECT_EQ(window_->Icon(), L"");
    EXPECT_FALSE(Setup(L"app", L"../1001", L"c2"));
}

TEST_F(ShopfrontTest, PageCallMessagesReachThePageFunctions) {
    std::vector<std::vector<VARTYPE>> types;
    std::vector<std::wstring> texts;
    auto record = [&](const std::vector<Variant>& args, Variant&) {
        std::vector<VARTYPE> t;
        std::wstring line;
        for (const auto& a : args) {
            t.push_back(a.type());
            const VARIANT* v = a.get();
            line += v->vt == VT_BSTR ? vt::browser::VariantText(v)
                    : v->vt == VT_R4 ? std::to_wstring(v->fltVal)
                    : v->vt == VT_I4 ? std::to_wstring(v->lVal)
                                     : std::to_wstring(v->intVal);
            line += L";";
        }
        types.push_back(t);
        texts.push_back(line);
        return S_OK;
    };
    HeadlessEngine::DefinePage(L"http://apps.test/d1",
                               {L"d1", {}, {{L"addedAppDone", record}, {L"buy", record}}, nullptr});
    server_.SetDefault(HttpReply::Ok(AppJson("d1", "")));
    ASSERT_TRUE(Setup(L"app", L"1001", L"d1"));
    HWND hwnd = window_->GetHWND();
    StoreApp app;
    SendMessageW(hwnd, WM_APPSTORE_ADDED, 0,
                 reinterpret_cast<LPARAM>(static_cast<IStoreApp*>(&app)));
    float price = 2.5f;
    int32_t minusOne = -1;
    SendMessageW(hwnd, WM_APPSTORE_BUY, reinterpret_cast<WPARAM>(&price),
                 reinterpret_cast<LPARAM>(&minusOne));
    float amount = 1.0f;
    int32_t bits = 0;
    std::memcpy(&bits, &amount, sizeof bits);
    SendMessageW(hwnd, WM_APPSTORE_BUY, reinterpret_cast<WPARAM>(&price),
                 reinterpret_cast<LPARAM>(&bits));
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0], (std::vector<VARTYPE>{VT_BSTR, VT_I4, VT_BSTR}));
    EXPECT_EQ(texts[0], L"app7;3;已添加;");
    EXPECT_EQ(types[1], (std::vector<VARTYPE>{VT_R4, VT_R4, VT_INT}));
    EXPECT_EQ(texts[1], L"0.000000;0.000000;0;");
    EXPECT_EQ(texts[2], L"2.500000;1.000000;" + std::to_wstring(bits) + L";");

    // A page without the function: nothing happens.
    HeadlessEngine::DefinePage(L"http://apps.test/e1", {L"e1", {}, {}, nullptr});
    window_->Form()->Navigate(L"http://apps.test/e1");
    SendMessageW(hwnd, WM_APPSTORE_ADDED, 0,
                 reinterpret_cast<LPARAM>(static_cast<IStoreApp*>(&app)));
    EXPECT_EQ(types.size(), 3u);
}

TEST_F(ShopfrontTest, PageClosingItselfClosesTheWindowAndNewWindowsGoOutOnlyAsWebAddresses) {
    server_.SetDefault(HttpReply::Ok(AppJson("f1", "")));
    ASSERT_TRUE(Setup(L"app", L"1001", L"f1"));
    EXPECT_FALSE(Engine()->OpenWindow(L"https://help.example.com/a b"));
    EXPECT_FALSE(Engine()->OpenWindow(L"file:///etc/passwd"));
    EXPECT_FALSE(Engine()->OpenWindow(L"javascript:alert(1)"));
    EXPECT_EQ(browsed_, std::vector<std::wstring>{L"https://help.example.com/a b"});

    HWND hwnd = window_->GetHWND();
    Engine()->CloseWindow();
    vt::UiDriver::Pump();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(vt::UiDriver::QuitPosted());
}

// A real fault, hidden from the undefined-behaviour checker.
__attribute__((no_sanitize("undefined"))) void WriteToNull() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

// The crash filter leaves the crash address in the log the configuration names, and the
// process still ends by its signal.
TEST(ShopfrontCrashDeathTest, ACrashLeavesItsAddressInTheLog) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this body again from the start: the folder's name comes to it inherited.
    if (std::getenv("SHOPFRONT_CRASH_DIR") == nullptr) {
        const auto named = std::filesystem::temp_directory_path() /
                           ("shopfront-crash-" + std::to_string(getpid()));
        setenv("SHOPFRONT_CRASH_DIR", named.c_str(), 1);
    }
    const std::filesystem::path dir = std::getenv("SHOPFRONT_CRASH_DIR");
    std::filesystem::create_directories(dir);
    const std::string log = (dir / "shopfront.log").string();
    std::ofstream(dir / "log.conf") << "log4cpp.rootCategory=INFO, file\r\n"
                                    << "log4cpp.appender.file=org.apache.log4cpp.FileAppender\r\n"
                                    << "log4cpp.appender.file.fileName=" << log << "\r\n";
    EXPECT_EXIT(
        {
            Vantor::LogSettings settings;
            settings.configPath = (dir / "log.conf").string();
            Vantor::SetLogSettings(settings);
            InstallCrashDump();
            WriteToNull();
        },
        testing::KilledBySignal(SIGSEGV), "");
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find(" INFO - wow! crash address = 0x"), std::string::npos) << text;
    EXPECT_TRUE(!text.empty() && text.back() == '\n');
    std::filesystem::remove_all(dir);
    unsetenv("SHOPFRONT_CRASH_DIR");
}

}  // namespace
