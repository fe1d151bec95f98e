/*
 * Tests CPagehostBase on the headless engine: how opening and sizing follow the host window, the
 * order in which engine navigation and new-window events reach the overridable handlers, which
 * dispatch ids Invoke routes, and the context-menu answer table. Each fixture test first installs
 * an engine factory, because the host gets its engine from that factory. Afterwards the fixture
 * removes the factory and the defined pages, so no test sees another test's engine or pages.
 */
#include "webhost/pagehost_base.h"

#include <gtest/gtest.h>

#include "platform/browser/headless_engine.h"
#include "webhost/tests/test_window.h"
#include "webhost/web_form.h"

namespace {

using vt::browser::HeadlessEngine;
using vt::browser::Variant;

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        vt::browser::SetBrowserEngineFactory([] { return std::make_unique<HeadlessEngine>(); });
    }
    // The factory and the page table are process-wide static state; resetting both here keeps one
    // test's engine and pages out of the next test, even when a test defined no pages.
    void TearDown() override {
        vt::browser::SetBrowserEngineFactory(nullptr);
        HeadlessEngine::ClearPages();
    }
};

// A host that records each event virtual with its arguments.
class RecordingHost : public CPagehostBase {
public:
    explicit RecordingHost(HWND host) : host_(host) {}
    HWND GetHostWindow() override { return host_; }
    void OnBeforeNavigate2(IDispatch*, VARIANT* url, VARIANT*, VARIANT* frame, VARIANT* post,
                           VARIANT*, VARIANT_BOOL* cancel) override {
        // A top-level load has an empty frame name, which leaves the trailing space seen in the
        // expected logs. The leading number is the event's dispatch id, which the Invoke test
        // confirms by routing id 259 to this log format.
        log.push_back(L"250 " + vt::browser::VariantText(url) + L" " +
                      vt::browser::VariantText(frame) + (post ? L" post" : L""));
        // Cancelling here stops the navigation at its first event, so a blocked URL logs only this
        // entry.
        if (vt::browser::VariantText(url) == L"http://h/blocked")
            *cancel = VARIANT_TRUE;
    }
    void OnNavigateComplete2(IDispatch*, VARIANT* url) override {
        log.push_back(L"252 " + vt::browser::VariantText(url));
    }
    void OnDocumentComplete(IDispatch*, VARIANT* url) override {
        log.push_back(L"259 " + vt::browser::VariantText(url));
    }
    // Every new window is cancelled, so a test can check that the engine opened none.
    void OnNewWindow3(IDispatch**, VARIANT_BOOL* cancel, DWORD, BSTR context, BSTR url) override {
        log.push_back(L"273 " + std::wstring(url) + L" from " + std::wstring(context));
        *cancel = VARIANT_TRUE;
    }
    std::vector<std::wstring> log;

private:
    HWND host_;
};

TEST_F(HeadlessTest, OpenAndResizeFollowTheHostWindow) {
    HWND window = webhost_test::MakeHostWindow(320, 200);
    {
        RecordingHost host(window);  // Open before any Resize: the whole client area
        ASSERT_TRUE(host.Open());
        // Engine() returns whatever the installed factory made, so this cast holds only while the
        // fixture's HeadlessEngine factory is set.
        auto* engine = static_cast<HeadlessEngine*>(host.Engine());
        EXPECT_EQ(engine->Host(), window);
        EXPECT_EQ(engine->Bounds().right, 320);
        EXPECT_EQ(engine->Bounds().bottom, 200);
        EXPECT_TRUE(host.Open());  // a second Open activates nothing again
        // An inner rectangle, such as a window with a frame or toolbar would pass; the engine
        // takes it exactly as given.
        RECT inner{2, 35, 318, 195};
        EXPECT_TRUE(host.Resize(inner));
        EXPECT_EQ(engine->Bounds().top, 35);
    }
    {
        RecordingHost host(window);  // Resize before Open: only stored, then used by Open
        RECT inner{5, 38, 100, 90};
        EXPECT_TRUE(host.Resize(inner));
        // Here the engine exists before Open but is not yet attached to the window, so Resize only
        // records the rectangle for Open to use.
        EXPECT_FALSE(static_cast<HeadlessEngine*>(host.Engine())->Attached());
        ASSERT_TRUE(host.Open());
        EXPECT_EQ(static_cast<HeadlessEngine*>(host.Engine())->Bounds().left, 5);
    }
    {
        // A factory that yields no engine; TearDown puts the null factory back for later tests.
        vt::browser::SetBrowserEngineFactory([] { return nullptr; });
        RecordingHost host(window);  // no engine: Open fails, nothing navigates
        EXPECT_FALSE(host.Open());
        EXPECT_FALSE(host.Navigate(L"http://h/"));
    }
    DestroyWindow(window);
}

TEST_F(HeadlessTest, EngineEventsReachTheVirtualsAsControlEvents) {
    // The top page holds one child frame. The child's before, complete and document events
    // therefore nest inside the top page's, and the top document finishes last.
    HeadlessEngine::DefinePage(L"http://h/top", {L"T", {L"http://h/frame"}, {}, nullptr});
    RecordingHost host(nullptr);
    ASSERT_TRUE(host.Open());
    host.Navigate(L"http://h/top");
    host.Navigate(L"http://h/blocked");
    // The new-window event names the current top page as its source. The handler cancels it, which
    // is why OpenedWindows stays empty below.
    static_cast<HeadlessEngine*>(host.Engine())->OpenWindow(L"http://x/pop");
    EXPECT_EQ(host.log, (std::vector<std::wstring>{
                            L"250 http://h/top ", L"252 http://h/top", L"250 http://h/frame frame",
                            L"252 http://h/frame", L"259 http://h/frame", L"259 http://h/top",
                            L"250 http://h/blocked ", L"273 http://x/pop from http://h/top"}));
    EXPECT_TRUE(static_cast<HeadlessEngine*>(host.Engine())->OpenedWindows().empty());
}

TEST_F(HeadlessTest, InvokeServesOnlyTheFourEvents) {
    RecordingHost host(nullptr);
    Variant url = Variant::Text(L"http://h/x");
    // DISPPARAMS lists arguments last-first: args[1] is the first argument (the dispatch) and
    // args[0] the URL, passed by reference as the engine passes it.
    VARIANT args[2];
    VariantInit(&args[1]);
    args[1].vt = VT_DISPATCH;
    args[1].pdispVal = &host;
    VariantInit(&args[0]);
    args[0].vt = VT_BYREF | VT_VARIANT;
    args[0].pvarVal = url.get();
    DISPPARAMS params{args, nullptr, 2, 0};
    // Ids next to the four served ones, plus 0 and -1, must all return E_NOTIMPL without reaching
    // any handler; the empty log then proves that.
    for (DISPID other : {0, 251, 253, 271, 274, -1})
        EXPECT_EQ(
            host.Invoke(other, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            E_NOTIMPL)
            << other;
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(host.Invoke(259, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(host.log, std::vector<std::wstring>{L"259 http://h/x"});

    // The contest block's form leaves new windows to the control.
    CWebForm quiz(WebFormKind::Quizblock, nullptr, nullptr, nullptr);
    // Quizblock declines the new-window event, so no handler cancels it and the engine's
    // OpenWindow succeeds.
    ASSERT_TRUE(quiz.Open());
    EXPECT_TRUE(static_cast<HeadlessEngine*>(quiz.Engine())->OpenWindow(L"http://x/pop"));
}

// Mode 2, the mode CWebForm sets, answers S_FALSE for menu ids 2 and 4 and S_OK for 0, 1, 3 and 5.
// Mode 0 answers S_OK for both ids tried, and modes 1 and 3 answer S_FALSE. The streamed mode/menu
// pair names any failing row.
TEST(ContextMenu, AnswerTable) {
    struct Case {
        int mode;
        DWORD menu;
        HRESULT expected;
    } cases[] = {
        {0, 2, S_OK}, {0, 4, S_OK},    {2, 0, S_OK}, {2, 1, S_OK},    {2, 2, S_FALSE},
        {2, 3, S_OK}, {2, 4, S_FALSE}, {2, 5, S_OK}, {1, 0, S_FALSE}, {3, 5, S_FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vantor::web::ContextMenuAnswer(c.mode, c.menu), c.expected)
            << c.mode << "/" << c.menu;
}

}  // namespace
