// The advertisement block: its argument checks as one table, created through
// the component manager's block manager inside a host window, its picture,
// clicks through the UI test driver (a stand-in opener on PATH records what the
// shell was asked to open), a view destroyed under the block, hostile product
// addresses refused.
#include "modules/picbanner/picbanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/core/tests/temp_dir.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "public/base/component_library.h"
#include "public/base/exception.h"
#include "public/base/hubroster.h"
#include "testing/uidriver/layout_host.h"
#include "testing/uidriver/ui_driver.h"

using namespace DuiLib;

namespace {

using vt::testing::ScopedEnv;
using vt::testing::TempDir;

struct Raised {
    std::wstring type, message, file;
    int line = 0;
};

// Runs the call and returns what its Vantor::Exception carried, or the type "nothing" when the
// call returns normally. Other exception types pass through.
Raised Catch(const std::function<void()>& call) {
    try {
        call();
    } catch (Vantor::Exception& e) {
        return {e.GetTypeName(), e.GetMessageText(), e.GetFile(), e.GetLine()};
    }
    return {L"nothing", L"", L"", 0};
}

// A library loaded here brings its own copy of the renderer and installs it in
// the process; it must be dropped while that library is still loaded, or the
// process ends by calling into code that is gone.
struct RendererDropped {
    ~RendererDropped() { CPaintManagerUI::SetRenderer(nullptr); }
};

// Answers every custom control name with null, for tests that need a callback but no custom
// controls.
class NullCallback : public IDialogBuilderCallback {
public:
    CControlUI* CreateControl(LPCTSTR) override { return nullptr; }
};

// The table shows check order. The block tests paintManager before callback, while the view tests
// pCallBack before pPM, so each both-missing case names a different argument.
TEST(PicbannerChecks, MissingArgumentsAndViewsRaiseWithTheirSourceAndLine) {
    Vantor::ComObject<Vantor::Picbanner> block;
    CPaintManagerUI pm;
    NullCallback callback;
    const std::wstring arg = L"Vantor::ArgumentNullException";
    struct Case {
        const char* what;
        std::function<void()> call;
        Raised expected;
    } cases[] = {
        {"Initialize",
         [&] { block.Initialize(nullptr, nullptr); },
         {arg, L"manager", L".\\Picbanner", 13}},
        {"Uninitialize",
         [&] { block.Uninitialize(nullptr); },
         {arg, L"manager", L".\\Picbanner", 25}},
        {"CreateControl, both missing",
         [&] { block.CreateControl(L"PanelView", nullptr, nullptr); },
         {arg, L"paintManager", L".\\Picbanner", 39}},
        {"CreateControl, no callback",
         [&] { block.CreateControl(L"PanelView", &pm, nullptr); },
         {arg, L"callback", L".\\Picbanner", 46}},
        {"Refresh before any view",
         [&] { block.Refresh(); },
         {L"Vantor::NullException", L"_capAppView", L".\\Picbanner", 61}},
        {"view, both missing",
         [&] { Vantor::CInfoAppViewUI view(nullptr, nullptr); },
         {arg, L"pCallBack", L".\\AppViewUI", 13}},
        {"view, no paint manager",
         [&] { Vantor::CInfoAppViewUI view(nullptr, &callback); },
         {arg, L"pPM", L".\\AppViewUI", 21}},
    };
    // SCOPED_TRACE labels any failure with the case's name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Raised got = Catch(c.call);
        EXPECT_EQ(got.type, c.expected.type);
        EXPECT_EQ(got.message, c.expected.message);
        EXPECT_EQ(got.file, c.expected.file);
        EXPECT_EQ(got.line, c.expected.line);
    }
}

TEST(PicbannerChecks, OnlyPlainWebAddressesAreOpened) {
    struct Case {
        const wchar_t* url;
        bool openable;
    } cases[] = {
        {L"http://www.vantor.cn/#bg_3", true},
        {L"HTTPS://shop.example:8443/a?b=c#bg_3", true},
        {L"file:///etc/passwd", false},
        {L"javascript:alert(1)", false},
        {L"http:///#bg_3", false},
        {L"http://a b/", false},
        {L"http://a\"--new-window/", false},
        {L"-http://a/", false},
        {L"http://a/\x01", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vantor::IsOpenableUrl(c.url), c.openable) << c.url;

    // The setting's trailing slash is dropped before the fragment is added. An ftp setting yields
    // an empty page.
    ScopedEnv host("VT_PICBANNER_PRODUCT_HOST", "http://127.0.0.1:8080/");
    EXPECT_EQ(Vantor::ProductPageUrl(), L"http://127.0.0.1:8080/#bg_3");
    ScopedEnv bad("VT_PICBANNER_PRODUCT_HOST", "ftp://127.0.0.1");
    EXPECT_EQ(Vantor::ProductPageUrl(), L"");
}

class PicbannerHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        CPaintManagerUI::SetResourceZip(L"");
        CPaintManagerUI::SetResourcePath(PICBANNER_TEST_SKIN);
        // The desktop's opener, as the shell finds it on PATH: it notes its arguments.
        const std::string opener = dir.Native("xdg-open");
        // The script appends each argument it receives, one per line, to the file "opened", which
        // Opened reads back.
        dir.Write("xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " +
                                  dir.Native("opened") + "\n");
        chmod(opener.c_str(), 0755);
        // The temporary directory goes first on PATH, so its script is found ahead of any other of
        // the same name.
        path = std::make_unique<ScopedEnv>(
            "PATH", (dir.path() + ":" + std::string(std::getenv("PATH"))).c_str());

        ASSERT_TRUE(library.Load(vt::Utf8ToWideString(HUBROSTER_PATH).c_str()));
        void* out = nullptr;
        ASSERT_EQ(library.CreateObject(IID_IHubroster, &out), S_OK);
        manager = static_cast<Vantor::IHubroster*>(out);
        // The configuration points the IHubroster manager at the picbanner library and names
        // PanelView as its block.
        dir.Write("config.xml", std::string("<hubroster><component library=\"") + PICBANNER_PATH +
                                    "\" blocks=\"PanelView\"/></hubroster>");
        manager->LoadConfig(vt::Utf8ToWideString(dir.Native("config.xml")));
        auto* unknown = static_cast<Vantor::IUnknown*>(manager->FindObject(L"UIBlockManager"));
        ASSERT_NE(unknown, nullptr);
        void* found = nullptr;
        // An HRESULT of zero or above is success.
        ASSERT_GE(unknown->QueryInterface(IID_IUIBlock, &found), 0);
        blocks = static_cast<Vantor::IUIBlock*>(found);

        // A host in guarddesk's manner: its layout's "PanelView" comes from the
        // component manager's "UIBlockManager".
        host = std::make_unique<vt::LayoutHost>(L"VtPicbannerHost", L"host.xml",
                                                vt::PanelViewFrom(blocks));
        ASSERT_NE(host->Create(nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 0, 600, 200),
                  nullptr);
        // Pending messages are handled before the driver is made over the host's paint manager.
        vt::UiDriver::Pump();
        driver = std::make_unique<vt::UiDriver>(host->pm);
    }
    // Teardown runs in reverse. The window and host go first, then the renderer is dropped while
    // the libraries are still loaded, and only then is the block manager released and the manager
    // shut down.
    void TearDown() override {
        if (host && IsWindow(host->GetHWND()))
            DestroyWindow(host->GetHWND());
        vt::UiDriver::Pump();
        host.reset();
        CPaintManagerUI::SetRenderer(nullptr);
        if (blocks != nullptr)
            blocks->Release();
        if (manager != nullptr) {
            manager->Shutdown();
            manager->Release();
        }
    }
    std::string Opened() {
        // Waits for child processes so the script's lines are written before the file is read.
        vt::WaitForChildren();
        return dir.Read("opened");
    }
    // The block as it registered itself (lent).
    Vantor::IUIBlock* Block() {
        return static_cast<Vantor::IUIBlock*>(manager->FindObject(L"Picbanner"));
    }

    TempDir dir;
    std::unique_ptr<ScopedEnv> path;
    // Every test starts with a valid product host setting, so a click has a known page to open.
    std::unique_ptr<ScopedEnv> productHost =
        std::make_unique<ScopedEnv>("VT_PICBANNER_PRODUCT_HOST", "http://127.0.0.1:9");
    Vantor::ComponentLibrary library;
    Vantor::IHubroster* manager = nullptr;
    Vantor::IUIBlock* blocks = nullptr;
    std::unique_ptr<vt::LayoutHost> host;
    std::unique_ptr<vt::UiDriver> driver;
};

TEST_F(PicbannerHostTest, TheBlockShowsItsPictureAndItsButtonsOpenTheProductPage) {
    CControlUI* view = driver->Find(L"HorAD");
    ASSERT_NE(view, nullptr) << driver->DumpTree();
    ASSERT_NE(Block(), nullptr);
    // The button has no background until Refresh puts the block's picture on it.
    EXPECT_EQ(std::wstring(driver->Find(L"advbtn_1")->GetBkImage()), L"");
    blocks->Refresh();
    EXPECT_EQ(std::wstring(driver->Find(L"advbtn_1")->GetBkImage()), L"leftbtn\\adv.jpg");

    // xadvbtn_1 contains advbtn_ but does not start with it, so Notify ignores the click and
    // nothing is opened.
    ASSERT_TRUE(driver->Click(L"xadvbtn_1"));
    EXPECT_EQ(Opened(), "");
    ASSERT_TRUE(driver->Click(L"advbtn_2"));
    EXPECT_EQ(Opened(), "http://127.0.0.1:9/#bg_3\n");

    // A product address that is not a plain web address never reaches the shell.
    productHost.reset();
    productHost = std::make_unique<ScopedEnv>("VT_PICBANNER_PRODUCT_HOST",
                                              "http://127.0.0.1:9/\" --new-window \"file:///etc");
    ASSERT_TRUE(driver->Click(L"advbtn_1"));
    EXPECT_EQ(Opened(), "http://127.0.0.1:9/#bg_3\n");

    // The view places and empties the advertisement row of its layout.
    auto* info = static_cast<Vantor::CInfoAppViewUI*>(view->GetParent());
    info->SetAdPos(10, 20, 400, 60);
    EXPECT_TRUE(view->IsFloat());
    EXPECT_EQ(view->GetAttribute(L"pos"), L"10,20,400,60");
    // ClearAds empties HorAD, so advbtn_1 can no longer be found.
    info->ClearAds();
    vt::UiDriver::Pump();
    EXPECT_EQ(static_cast<CContainerUI*>(view)->GetCount(), 0);
    EXPECT_EQ(driver->Find(L"advbtn_1"), nullptr);
}

TEST_F(PicbannerHostTest, AViewDestroyedUnderTheBlockIsNoLongerReached) {
    // hostroot holds two children, and the panel is the second.
    auto* panelHolder = static_cast<CContainerUI*>(driver->Find(L"hostroot"));
    ASSERT_NE(panelHolder, nullptr);
    ASSERT_EQ(panelHolder->GetCount(), 2);
    // The host drops the panel; the click that follows reaches no freed view.
    panelHolder->RemoveAt(1);
    vt::UiDriver::Pump();
    EXPECT_EQ(driver->Find(L"advbtn_2"), nullptr);
    // The stray button is in no tree. SendNotify still delivers its click to the paint manager's
    // notifiers, which no longer include the destroyed view.
    CButtonUI stray;
    stray.SetName(L"advbtn_9");
    host->pm.SendNotify(&stray, L"click");
    // The destroyed view emptied its link, so Refresh raises NullException instead of reaching
    // freed memory.
    Raised got = Catch([&] { Block()->Refresh(); });
    EXPECT_EQ(got.type, L"Vantor::NullException");
    EXPECT_EQ(got.message, L"_capAppView");
    EXPECT_EQ(Opened(), "");
}

TEST(PicbannerLibrary, CreateObjectServesTheComponentAndTheObjectTheBlock) {
    Vantor::ComponentLibrary library;
    // Declared after the library, so it is destroyed first and drops the renderer while the
    // library is still loaded.
    RendererDropped dropped;
    ASSERT_TRUE(library.Load(vt::Utf8ToWideString(PICBANNER_PATH).c_str()));
    // out starts non-null so the test can see that a refused identifier leaves it untouched.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(library.CreateObject(IID_IUIBlock, &out), E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
    ASSERT_EQ(library.CreateObject(IID_IComponent, &out), S_OK);
    auto* component = static_cast<Vantor::IComponent*>(out);
    void* block = nullptr;
    ASSERT_EQ(component->QueryInterface(IID_IUIBlock, &block), S_OK);
    // The component and block interfaces share one pointer.
    EXPECT_EQ(block, out);
    static_cast<Vantor::IUIBlock*>(block)->Release();
    // Releasing the block first leaves the component holding the last reference, so its Release
    // returns 0.
    EXPECT_EQ(component->Release(), 0u);
}

}  // namespace
