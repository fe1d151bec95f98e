// The app record object and the app event handler: interfaces, filling, the event's message
// to the main window, and the calls carried to the "AppManager" object (found lazily).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "guarddesk/applist/app_detail.h"
#include "guarddesk/applist/app_event.h"
#include "guarddesk/applist/tests/fake_hubroster.h"
#include "guarddesk/applist/tests/list_fixture.h"
#include "guarddesk/frame/main_window_messages.h"
#include "outside/hubroster/app_lists.h"
#include "outside/hubroster/app_services.h"
#include "outside/hubroster/event_manager.h"
#include "platform/duilib/paint_manager.h"
#include "testing/hostwindow/host_window.h"

namespace guarddesk {
namespace {

using testing::FakeHubroster;
using testing::ListFixture;
using testing::RecordingAppManager;

// The host window's copier for WM_SD_APPLIST_UPDATED: lparam points to the app name as a
// std::wstring, read while the message is handled. A null lparam records "<null>" so a missing
// pointer stays visible.
std::wstring NameAtLParam(WPARAM, LPARAM lparam) {
    return lparam ? *reinterpret_cast<const std::wstring*>(lparam) : L"<null>";
}

TEST(AppDetail, AnswersItsTwoInterfacesAndFillsFromTheSchoolEditionList) {
    ListFixture f;
    // One full entry and one whose refnum is empty; attributes are read under the names as they
    // are spelled in the file.
    f.Write("bin/local/ncapplist.xml",
            "<r><category name=\"c\">"
            "<a id=\"40\" name=\"forty\" icon=\"i.png\" type=\"web\" uri=\"u\" exe=\"e.exe\" "
            "version=\"2\" description=\"d\" height=\"600\" width=\"800\" maxbutton=\"1\" "
            "minbutton=\"0\" sizeable=\"1\" hash=\"h\" categordid=\"9\" categordname=\"Nine\" "
            "refnum=\"12\" needlogin=\"true\" allowunintall=\"0\"/>"
            "<a id=\"41\" refnum=\"\"/></category></r>");
    auto entries =
        ReadAppList(AppListKind::SchoolEdition, ListPath(AppListKind::SchoolEdition, f.folders()));
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 2u);

    auto* detail = new Vantor::ComObject<Vantor::AppDetail>();
    detail->Fill((*entries)[0]);
    // refnum is turned into an integer, here 12; the second entry's empty refnum gives 0 at the
    // end of the test.
    EXPECT_EQ(detail->refnum, 12);
    Vantor::IAppArgs* args = detail;
    EXPECT_EQ(args->GetId(), L"40");
    EXPECT_EQ(args->GetName(), L"forty");
    // Category id and name come from the entry's own categordid and categordname, not from the
    // enclosing category named "c".
    EXPECT_EQ(args->GetCategoryId(), L"9");
    EXPECT_EQ(args->GetCategoryName(), L"Nine");
    EXPECT_EQ(args->GetAllowUninstall(), L"0");
    // The login value is kept as written, not reduced to NeedLoginTag's "1".
    EXPECT_EQ(args->GetNeedLogin(), L"true");
    EXPECT_EQ(args->GetMaxButton(), L"1");
    // The entry has no updatetime attribute, so the record answers "".
    EXPECT_EQ(args->GetUpdateTime(), L"");

    // out starts non-null so the test can see that a refused interface sets it to null.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(detail->QueryInterface(IID_IEventHandler, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(detail->QueryInterface(IID_IAppArgs, &out), S_OK);
    EXPECT_EQ(out, static_cast<Vantor::IAppArgs*>(detail));
    // A successful QueryInterface adds a reference, taking the count from 1 to 2; the next line
    // gives it back.
    EXPECT_EQ(detail->RefCount(), 2);
    detail->Release();
    ASSERT_EQ(detail->QueryInterface(IID_IVantorUnknown, &out), S_OK);
    detail->Release();

    auto* bare = new Vantor::ComObject<Vantor::AppDetail>();
    bare->Fill((*entries)[1]);
    EXPECT_EQ(bare->refnum, 0);
    bare->Release();
    // This drops the reference taken by new, the last one left.
    detail->Release();
}

class AppEventTest : public ::testing::Test {
protected:
    // The window's copier and reply are set before the handler exists. Reply 1 makes OnEvent
    // report true until a test changes it.
    void SetUp() override {
        window_.SetTextCopier(WM_SD_APPLIST_UPDATED, NameAtLParam);
        window_.SetReply(WM_SD_APPLIST_UPDATED, 1);
        paint_.Init(window_.hwnd());
        event_ = new Vantor::ComObject<Vantor::AppEvent>(&hubroster_, &paint_);
    }
    void TearDown() override {
        // Skipped after DropEvent, which has already released the handler and cleared the pointer.
        if (event_ != nullptr)
            event_->Release();
    }
    void DropEvent() {
        event_->Release();
        event_ = nullptr;
    }

    vt::testing::HostWindow window_;
    DuiLib::CPaintManagerUI paint_;
    FakeHubroster hubroster_;
    Vantor::ComObject<Vantor::AppEvent>* event_ = nullptr;
};

TEST_F(AppEventTest, OnlyTheExactEventWithAppArgumentsReachesTheWindow) {
    auto* detail = new Vantor::ComObject<Vantor::AppDetail>();
    detail->name = L"Paint 画图";
    auto* stat = new Vantor::ComObject<Vantor::StatMgrArgs>();

    // The event name is compared exactly: different capitals or a trailing blank are refused.
    EXPECT_FALSE(event_->OnEvent(L"Applist_Updated", nullptr, detail));
    EXPECT_FALSE(event_->OnEvent(L"applist_updated ", nullptr, detail));
    // Arguments of another kind, or none, are ignored instead of being misread.
    EXPECT_FALSE(event_->OnEvent(L"applist_updated", nullptr, stat));
    EXPECT_FALSE(event_->OnEvent(L"applist_updated", nullptr, nullptr));
    EXPECT_TRUE(window_.Records(WM_SD_APPLIST_UPDATED).empty());

    EXPECT_TRUE(event_->OnEvent(L"applist_updated", nullptr, detail));
    auto records = window_.Records(WM_SD_APPLIST_UPDATED);
    ASSERT_EQ(records.size(), 1u);
    // The message is sent rather than posted, with wparam 0 and the name reached through lparam.
    EXPECT_TRUE(records[0].sent);
    EXPECT_EQ(records[0].wparam, 0u);
    EXPECT_EQ(records[0].text, L"Paint 画图");

    // The window's answer is the result.
    window_.SetReply(WM_SD_APPLIST_UPDATED, 0);
    EXPECT_FALSE(event_->OnEvent(L"applist_updated", nullptr, detail));
    EXPECT_EQ(detail->RefCount(), 1);  // the interface asked for is given back
    stat->Release();
    detail->Release();

    void* out = nullptr;
    // The handler answers IEventHandler but not IAppArgs; the reference the successful query added
    // is released next.
    EXPECT_EQ(event_->QueryInterface(IID_IAppArgs, &out), E_NOINTERFACE);
    ASSERT_EQ(event_->QueryInterface(IID_IEventHandler, &out), S_OK);
    event_->Release();
}

TEST_F(AppEventTest, CallsWaitForTheAppManagerAndThenReachIt) {
    // Not there yet: the calls do nothing and the next call looks again.
    event_->RemoveApp(L"7", L"1001");
    // With no AppManager registered, LaunchApp reports false and RemoveApp does nothing.
    EXPECT_FALSE(event_->LaunchApp(L"7", L"1001", 2));

    RecordingAppManager manager;
    // Registering after the handler exists is enough, because the handler looks the object up
    // again on its next call.
    hubroster_.RegisterObject(L"AppManager", static_cast<Vantor::IAppManager*>(&manager));
    event_->RemoveApp(L"7", L"1001");
    event_->SaveAppOrder({L"8", L"7"}, L"1001");
    EXPECT_TRUE(event_->LaunchApp(L"9", L"0", 3));
    // Calls arrive in order with their arguments unchanged; SaveAppOrder carries the user first
    // and then the ids in order.
    EXPECT_EQ(manager.Calls(),
              (std::vector<std::wstring>{L"RemoveApp 7 1001", L"SaveAppOrder 1001 8 7",
                                         L"LaunchApp 9 0 3"}));
    // The handler registers itself as a listener only once, though three calls reached the
    // manager.
    ASSERT_EQ(manager.listeners.size(), 1u);
    EXPECT_EQ(manager.listeners[0], static_cast<Vantor::IEventHandler*>(event_));
    EXPECT_EQ(manager.refs, 2);  // one reference kept, dropped with the handler
    DropEvent();
    EXPECT_EQ(manager.refs, 1);
}

TEST_F(AppEventTest, ARemovalThroughTheAppManagerComesBackAsTheEvent) {
    // The component manager's own app manager and event manager, on real list files.
    ListFixture f;
    f.Write(ListFixture::kCatalogue,
            "<applist><category id=\"1\"><app id=\"7\" name=\"seven\"/><app id=\"8\" "
            "name=\"eight\"/></category></applist>");
    f.Write("appdata/vantor/user/1001/applist.xml",
            "<applist><category id=\"1\"><app id=\"7\"/><app id=\"8\"/></category></applist>");
    auto* manager = new Vantor::ComObject<hubroster::AppManager>();
    // The real manager is pointed at the fixture's catalogue and users folder.
    manager->SetCatalogue(f.Wide(ListFixture::kCatalogue));
    manager->SetUsersRoot(f.Wide("appdata/vantor/user"));
    auto* events = new Vantor::ComObject<hubroster::EventManager>();
    hubroster_.RegisterObject(L"AppManager", static_cast<Vantor::IAppManager*>(manager));
    events->Subscribe(event_);

    // Removing id 7 rewrites user 1001's list and returns as the event. The window receives
    // "seven", the name the catalogue gives id 7.
    event_->RemoveApp(L"7", L"1001");
    auto records = window_.Records(WM_SD_APPLIST_UPDATED);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, L"seven");
    auto list = hubroster::ReadAppList(f.Wide("appdata/vantor/user/1001/applist.xml"));
    EXPECT_FALSE(list.Contains(L"7"));
    EXPECT_TRUE(list.Contains(L"8"));

    // The same event raised through the event manager reaches the window too.
    auto* detail = new Vantor::ComObject<Vantor::AppDetail>();
    detail->name = L"eight";
    // True here because the only subscriber's window replies 1.
    EXPECT_TRUE(events->RaiseEvent(L"applist_updated", nullptr, detail));
    records = window_.Records(WM_SD_APPLIST_UPDATED);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].text, L"eight");
    detail->Release();

    // Subscriptions are cleared before the event manager is released; the handler is dropped
    // before the app manager.
    events->Clear();
    events->Release();
    DropEvent();
    manager->Release();
}

}  // namespace
}  // namespace guarddesk
