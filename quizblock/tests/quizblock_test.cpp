// The contest block: its argument checks and exception, its library export, and the block
// created by the component manager's "UIBlockManager" for a host window's layout.
#include "quizblock/quizblock.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/browser/automation.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/core/text.h"
#include "public/base/component_library.h"
#include "public/base/exception.h"
#include "quizblock/dozedurodar_frame.h"
#include "quizblock/tests/test_host.h"
#include "testing/uidriver/ui_driver.h"

using namespace DuiLib;

namespace {

// Builder callback that makes no custom controls, so any layout built with it holds only the
// library's standard controls.
class NullCallback : public IDialogBuilderCallback {
public:
    CControlUI* CreateControl(LPCTSTR) override { return nullptr; }
};

// A library loaded here brings its own copy of the renderer; it is dropped while the library
// is still loaded.
struct RendererDropped {
    ~RendererDropped() { CPaintManagerUI::SetRenderer(nullptr); }
};

// Each case checks the message, the recorded file and line, and the interfaces of the exception
// that the block's argument checks raise.
TEST(QuizblockChecks, NullArgumentsRaiseTheBlocksOwnException) {
    Vantor::ComObject<Vantor::Quizblock> block;
    CPaintManagerUI pm;
    NullCallback callback;
    // One call to make, the message it must raise, and the source line the exception must record.
    struct Case {
        const char* what;
        std::function<void()> call;
        const wchar_t* message;
        int line;
    } cases[] = {
        {"Initialize", [&] { block.Initialize(nullptr, nullptr); }, L"Quizblock", 18},
        {"CreateControl, both missing: the paint manager is named",
         [&] { block.CreateControl(L"PanelView", nullptr, nullptr); }, L"QuizblockpaintManager",
         45},
        {"CreateControl, no callback", [&] { block.CreateControl(L"PanelView", &pm, nullptr); },
         L"Quizblockcallback", 52},
    };
    // SCOPED_TRACE tags any failure inside one pass with that case's description, so a failing
    // case can be told apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            // Reached only when the call returned normally, because the block did not check that
            // argument.
            ADD_FAILURE() << "nothing raised";
        } catch (Vantor::Exception& e) {
            EXPECT_EQ(e.GetTypeName(), L"Vantor::Exception");
            EXPECT_EQ(e.GetMessageText(), c.message);
            EXPECT_EQ(e.GetFile(), L".\\Quizblock");
            EXPECT_EQ(e.GetLine(), c.line);
            EXPECT_EQ(e.GetErrorCode(), 0);
            void* out = nullptr;
            // The exception answers its base interface but not the argument-exception one, so
            // callers that catch by IID_ArgumentException would miss it.
            EXPECT_EQ(e.QueryInterface(IID_Exception, &out), S_OK);
            EXPECT_EQ(e.QueryInterface(IID_ArgumentException, &out), E_NOINTERFACE);
        }
    }
}

// The block keeps one frame and gives it to every caller, whatever the control name or paint
// manager, and Refresh does not replace it.
TEST(QuizblockChecks, CreateControlMakesOneFrameForEveryCaller) {
    CPaintManagerUI::SetResourceZip(L"");
    CPaintManagerUI::SetResourcePath(QUIZBLOCK_TEST_SKIN);
    Vantor::ComObject<Vantor::Quizblock> block;
    CPaintManagerUI first, second;
    NullCallback callback;
    CControlUI* frame = block.CreateControl(L"PanelView", &first, &callback);
    ASSERT_NE(frame, nullptr);
    // A second paint manager and a different name still give the first frame back.
    EXPECT_EQ(block.CreateControl(L"other", &second, &callback), frame);
    EXPECT_NE(static_cast<CContainerUI*>(frame)->GetCount(), 0) << "layout built";
    block.Refresh();
    EXPECT_EQ(block.CreateControl(L"PanelView", &second, &callback), frame);
    // The test deletes the frame itself, through the concrete type the block built.
    delete static_cast<Vantor::DozedurodarFrame*>(frame);
}

// The library's export answers only IID_IComponent, and the block interface is reached from that
// component.
TEST(QuizblockLibrary, CreateObjectServesOnlyTheComponent) {
    Vantor::ComponentLibrary library;
    RendererDropped dropped;
    // The library links the browser's toolkit, which cannot be unloaded and loaded again in one
    // process: it stays loaded, as the component manager keeps it.
    library.KeepLoadedUntilExit();
    ASSERT_TRUE(library.Load(vt::Utf8ToWideString(QUIZBLOCK_PATH).c_str()));
    // The 0x1 sentinel shows that a refused CreateObject leaves the out pointer untouched.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(library.CreateObject(IID_IUIBlock, &out), E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
    ASSERT_EQ(library.CreateObject(IID_IComponent, &out), S_OK);
    auto* component = static_cast<Vantor::IComponent*>(out);
    void* found = reinterpret_cast<void*>(0x1);
    // A refused QueryInterface, by contrast, sets its out pointer to null.
    EXPECT_EQ(component->QueryInterface(IID_IDispatch, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
    ASSERT_EQ(component->QueryInterface(IID_IUIBlock, &found), S_OK);
    // The component and its IUIBlock face are the same object pointer.
    EXPECT_EQ(found, out);
    static_cast<Vantor::IUIBlock*>(found)->Release();
    // Once the IUIBlock reference is released, the CreateObject reference is the last one, so
    // Release returns zero.
    EXPECT_EQ(component->Release(), 0u);
}

// The component manager loads the block library from a config file, and a host window builds its
// "PanelView" from the manager's block. The block registers "Quizblock" and removes the
// "WindowWnd" entry, and Shutdown removes "Quizblock" again.
TEST(QuizblockHost, TheManagersBlockGivesTheHostItsFrameAndTakesWindowWndAway) {
    vt::testing::TempDir dir;
    CPaintManagerUI::SetResourceZip(L"");
    CPaintManagerUI::SetResourcePath(QUIZBLOCK_TEST_SKIN);
    RendererDropped dropped;
    Vantor::ComponentLibrary library;
    ASSERT_TRUE(library.Load(vt::Utf8ToWideString(HUBROSTER_PATH).c_str()));
    void* out = nullptr;
    ASSERT_EQ(library.CreateObject(IID_IHubroster, &out), S_OK);
    auto* manager = static_cast<Vantor::IHubroster*>(out);
    // Only the address matters: it is registered as an object so the test can watch it disappear.
    int windowWnd = 0;
    manager->RegisterObject(L"WindowWnd", &windowWnd);
    dir.Write("config.xml", std::string("<hubroster><component library=\"") + QUIZBLOCK_PATH +
                                "\" blocks=\"PanelView\"/></hubroster>");
    manager->LoadConfig(vt::Utf8ToWideString(dir.Native("config.xml")));
    auto* unknown = static_cast<Vantor::IUnknown*>(manager->FindObject(L"UIBlockManager"));
    ASSERT_NE(unknown, nullptr);
    void* found = nullptr;
    // Any success HRESULT is non-negative, so S_FALSE-style successes are accepted too.
    ASSERT_GE(unknown->QueryInterface(IID_IUIBlock, &found), 0);
    auto* blocks = static_cast<Vantor::IUIBlock*>(found);
    {
        // The inner scope destroys the host window before the block interface and the manager are
        // released.
        quizblock_test::HostWindow host(blocks);
        ASSERT_NE(host.Create(nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 0, 900, 600), nullptr);
        vt::UiDriver::Pump();
        vt::UiDriver driver(host.pm);
        EXPECT_NE(driver.Find(L"JS_Entry"), nullptr) << driver.DumpTree();
        EXPECT_NE(driver.Find(L"switch"), nullptr);
        EXPECT_NE(manager->FindObject(L"Quizblock"), nullptr);
        EXPECT_EQ(manager->FindObject(L"WindowWnd"), nullptr);
        // A click before any pop-up exists does nothing.
        EXPECT_TRUE(driver.Click(L"optgame1"));
        vt::UiDriver::Pump();
        DestroyWindow(host.GetHWND());
        vt::UiDriver::Pump();
    }
    blocks->Release();
    // Shutdown unregisters the block's object; the manager's own reference is dropped last.
    manager->Shutdown();
    EXPECT_EQ(manager->FindObject(L"Quizblock"), nullptr);
    manager->Release();
}

}  // namespace
