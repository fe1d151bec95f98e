// The two list syncs against a loopback app service: what is asked, what each answer changes
// (messages to the main window, additions through the "AppManager"), the answers that must
// change nothing, and quitting while a sync runs.
#include "guarddesk/sync/app_list_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "guarddesk/applist/tests/fake_hubroster.h"
#include "guarddesk/applist/tests/list_fixture.h"
#include "guarddesk/frame/main_window_messages.h"
#include "guarddesk/frame/testing_hooks.h"
#include "guarddesk/sync/sync_requests.h"
#include "platform/core/text.h"
#include "platform/proc/clock.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "testing/hostwindow/host_window.h"
#include "testing/httpserver/loopback_server.h"

namespace guarddesk {
namespace {

using testing::FakeHubroster;
using testing::ListFixture;
using testing::RecordingAppManager;
using vt::testing::HttpReply;

// The paths the two URL builders produce, without their query.
constexpr char kUserPath[] = "/appsystem/client/getNewAddApps";
constexpr char kSchoolPath[] = "/appsystem/client/getSchoolRecommendApp";
constexpr wchar_t kSecret[] = L"0123456789abcde";
// A private message (WM_USER + 999) posted after a sync, to know that every earlier post has
// reached the window.
constexpr UINT kMarker = 0x0400 + 999;

// The app service: scripted answers per request path, every request kept, check values
// verified against the shared secret.
class LoopbackAppService {
public:
    // Both routes start as an empty list, so a test that sets no user route gets every local app
    // reported removed.
    LoopbackAppService() {
        server.SetRoute(kUserPath, Apps({}));
        server.SetRoute(kSchoolPath, Apps({}));
    }
    std::wstring Base() const { return vt::Utf8ToWideString(server.Url("/")); }

    // E.g. Apps({"10","11"}) gives {"code":0,"data":[{"appId":"10"},{"appId":"11"}]}.
    static HttpReply Apps(const std::vector<std::string>& ids) {
        std::string body = "{\"code\":0,\"data\":[";
        for (size_t i = 0; i < ids.size(); ++i)
            body += (i ? ",{\"appId\":\"" : "{\"appId\":\"") + ids[i] + "\"}";
        return HttpReply::Ok(body + "]}").Header("Content-Type", "application/json");
    }

    std::vector<vt::testing::RecordedRequest> Requests(const std::string& path) const {
        std::vector<vt::testing::RecordedRequest> found;
        for (const auto& r : server.Requests()) {
            // A prefix test: the target must start with the path followed by "?".
            if (r.target.rfind(path + "?", 0) == 0)
                found.push_back(r);
        }
        return found;
    }
    // The query's values in order, as sent.
    static std::vector<std::pair<std::string, std::string>> Query(const std::string& target) {
        // Splits from "?" at each "&": "/p?a=1&b=2" gives (a,1),(b,2); the last pair's length
        // wraps past the end, and substr cuts it to the rest of the string. Values stay
        // percent-encoded.
        std::vector<std::pair<std::string, std::string>> query;
        size_t at = target.find('?');
        while (at != std::string::npos) {
            const size_t next = target.find('&', at + 1);
            const std::string pair = target.substr(at + 1, next - at - 1);
            const size_t eq = pair.find('=');
            query.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
            at = next;
        }
        return query;
    }
    static std::string Value(const std::string& target, const std::string& key) {
        for (const auto& [k, v] : Query(target)) {
            if (k == key)
                return v;
        }
        // A marker that matches no real value, so a missing key fails a comparison.
        return "<none>";
    }

    vt::testing::LoopbackHttpServer server;
};

// Only GetHWND matters: the constructor reads the main window from it.
class FakeFrame : public IDozedurodarFrameWnd {
public:
    explicit FakeFrame(HWND hwnd) : hwnd_(hwnd) {}
    void RemoveApp(std::wstring) override {}
    void SaveAppOrder() override {}
    void DropPendingTile() override {}
    void StartLockCountdown() override {}
    bool Unlock(bool) override { return false; }
    void SetLocked(bool) override {}
    HWND GetHWND() override { return hwnd_; }

private:
    HWND hwnd_;
};

// Keeps values under "section/key"; GetString always succeeds, with the fallback for a missing
// key, and Load only records its path.
class FakeSetbook : public Vantor::ISetbook {
public:
    HRESULT QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    bool Load(const std::wstring& path) override {
        loaded.push_back(path);
        return true;
    }
    std::wstring GetPath() override { return {}; }
    int GetInt(const std::wstring&, const std::wstring&, int value) override { return value; }
    bool SetInt(const std::wstring&, const std::wstring&, int) override { return false; }
    bool GetString(std::wstring& out, const std::wstring& section, const std::wstring& key,
                   const std::wstring& fallback) override {
        auto it = values.find(section + L"/" + key);
        out = it == values.end() ? fallback : it->second;
        return true;
    }
    bool HasKey(const std::wstring&, const std::wstring&) override { return false; }
    bool RemoveKey(const std::wstring&, const std::wstring&) override { return false; }
    bool RemoveSection(const std::wstring&) override { return false; }
    bool SetString(const std::wstring& section, const std::wstring& key,
                   const std::wstring& value) override {
        values[section + L"/" + key] = value;
        return true;
    }

    std::map<std::wstring, std::wstring> values;
    std::vector<std::wstring> loaded;
};

class FakeProfile : public Vantor::IUserProfile {
public:
    HRESULT QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    std::wstring GetUserId() override { return userId; }
    // The "&" checks percent-encoding: the query must carry "tok%261".
    std::wstring GetAccessToken() override { return L"tok&1"; }
    std::wstring GetRefreshToken() override { return {}; }
    std::wstring GetAccount() override { return {}; }
    std::wstring GetGender() override { return {}; }
    std::wstring GetOpenId() override { return L"OPEN1"; }
    std::wstring GetDisplayName() override { return {}; }
    std::wstring GetRealName() override { return {}; }
    std::wstring GetRole() override { return L"1"; }
    std::wstring GetGrade() override { return {}; }
    std::wstring GetClassId() override { return {}; }
    std::wstring GetClassName() override { return {}; }
    // With role "1", the school check value covers "771".
    std::wstring GetSchoolId() override { return L"77"; }
    std::wstring GetSchoolName() override { return {}; }
    std::wstring GetHeadPicture() override { return {}; }

    std::wstring userId = L"1001";
};

// A list with one category, e.g. ListXml({"10"}) gives <applist><category id="1"><app
// id="10"/></category></applist>.
std::string ListXml(const std::vector<std::string>& ids) {
    std::string xml = "<applist><category id=\"1\">";
    for (const auto& id : ids)
        xml += "<app id=\"" + id + "\"/>";
    return xml + "</category></applist>";
}

class AppListSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the list folders at the fixture's files before any sync reads them.
        testing_hooks::OverrideListFolders(&files_.folders());
        // Registered under the name the constructor looks up.
        hubroster_.RegisterObject(L"AppManager", static_cast<Vantor::IAppManager*>(&manager_));
        settings_.SetString(L"update", L"SynchroApp", service_.Base());
        settings_.SetString(L"update", L"SynchroKey", kSecret);
        // Longer than a loopback answer takes on a busy machine; no test waits it out.
        settings_.SetString(L"update", L"SynchroTimeout", L"60000");
        // Every test starts with user apps 10, 11, 12 and school app 20 unless it rewrites them.
        UserList({"10", "11", "12"});
        SchoolList({"20"});
    }
    void TearDown() override { testing_hooks::OverrideListFolders(nullptr); }

    void UserList(const std::vector<std::string>& ids) {
        files_.Write("appdata/vantor/user/1001/applist.xml", ListXml(ids));
    }
    void SchoolList(const std::vector<std::string>& ids) {
        files_.Write("appdata/vantor/user/1001/schoolapp.xml", ListXml(ids));
    }

    // Runs both syncs to their end, then lets the window take everything posted before.
    void RunSync() {
        // The sync is deleted when this function returns, after its threads have ended.
        auto sync = std::make_unique<AppListSync>(&hubroster_, &frame_, &settings_, &profile_);
        ASSERT_TRUE(sync->WaitUntilFinished(60000)) << "the syncs did not end";
        // Posted messages arrive in order, so seeing the marker means the school message, if any,
        // has arrived too.
        PostMessageW(window_.hwnd(), kMarker, 0, 0);
        ASSERT_TRUE(window_.WaitFor(kMarker).has_value());
    }
    std::vector<std::wstring> Messages() const {
        std::vector<std::wstring> out;
        for (const auto& r : window_.Records()) {
            // School messages are told apart by whether they were sent or posted.
            if (r.msg == WM_SD_APP_REMOVED)
                out.push_back(L"removed " + std::to_wstring(r.lparam));
            else if (r.msg == WM_SD_APPS_CHANGED)
                out.push_back(L"changed");
            else if (r.msg == WM_SD_SCHOOL_APPS_SYNCED)
                out.push_back(r.sent ? L"school synced (sent)" : L"school synced");
        }
        return out;
    }
    std::vector<std::wstring> Calls() { return manager_.Calls(); }

    ListFixture files_;
    LoopbackAppService service_;
    vt::testing::HostWindow window_;
    FakeFrame frame_{window_.hwnd()};
    FakeHubroster hubroster_;
    RecordingAppManager manager_;
    FakeSetbook settings_;
    FakeProfile profile_;
};

TEST_F(AppListSyncTest, EqualListsChangeNothing) {
    // The answers equal the local lists, so neither sync removes or adds anything.
    service_.server.SetRoute(kUserPath, LoopbackAppService::Apps({"10", "11", "12"}));
    service_.server.SetRoute(kSchoolPath, LoopbackAppService::Apps({"20"}));
    RunSync();
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(Calls().empty());

    // What was asked, and the configuration files loaded on the way.
    auto user = service_.Requests(kUserPath);
    ASSERT_EQ(user.size(), 1u);
    // The whole user target, including a check value computed from the same secret and id.
    EXPECT_EQ(user[0].target, "/appsystem/client/getNewAddApps?userId=1001&size=300&auth=" +
                                  vt::WideToUtf8String(CheckValue(kSecret, L"1001")));
    EXPECT_EQ(user[0].Header("User-Agent"), "WinHttpClient");
    auto school = service_.Requests(kSchoolPath);
    ASSERT_EQ(school.size(), 1u);
    std::vector<std::string> keys;
    for (const auto& [k, v] : LoopbackAppService::Query(school[0].target))
        keys.push_back(k);
    // Every school key, in the order the URL builder writes them.
    EXPECT_EQ(keys, (std::vector<std::string>{"client_id", "access_token", "openid",
                                              "oauth_version", "scope", "clientip", "token_uid",
                                              "platform", "gradeId", "classId", "schoolId", "role",
                                              "currentPage", "pageSize", "auth"}));
    EXPECT_EQ(LoopbackAppService::Value(school[0].target, "access_token"), "tok%261");
    EXPECT_EQ(LoopbackAppService::Value(school[0].target, "clientip"), "127.0.0.1");
    EXPECT_EQ(LoopbackAppService::Value(school[0].target, "auth"),
              vt::WideToUtf8String(CheckValue(kSecret, L"771")));
    // Each configuration file is loaded once per sync.
    ASSERT_EQ(hubroster_.configs.size(), 1u);
    EXPECT_NE(hubroster_.configs[0].find(L"\\config\\hrupdate.xml"), std::wstring::npos);
    ASSERT_EQ(settings_.loaded.size(), 1u);
    EXPECT_NE(settings_.loaded[0].find(L"\\..\\app\\update.ini"), std::wstring::npos);
}

TEST_F(AppListSyncTest, TheServiceListDecidesRemovalsAndAdditions) {
    // Of the local ids absent from the answer, only "11" turns back into its own text, so only it
    // is reported.
    UserList({"10", "11", "x1", "4294967399", "007", "12"});
    service_.server.SetRoute(kUserPath, LoopbackAppService::Apps({"12", "30", "10", "31"}));
    SchoolList({"20", "21"});
    // Served minus local gives 40, 41, 42, in the service's order.
    service_.server.SetRoute(kSchoolPath, LoopbackAppService::Apps({"21", "40", "41", "20", "42"}));
    RunSync();
    // Ids whose number is another text are never reported: "x1" would read as app 0,
    // "4294967399" as app 2147483647 and "007" as app 7.
    auto messages = Messages();
    const std::vector<std::wstring> userPart = {L"removed 11", L"changed"};
    std::vector<std::wstring> userSeen;
    // The two threads run side by side, so school messages are filtered out before the user sync's
    // order is compared.
    for (const auto& m : messages) {
        if (m != L"school synced")
            userSeen.push_back(m);
    }
    EXPECT_EQ(userSeen, userPart);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), L"school synced"), 1);

    auto calls = Calls();
    std::vector<std::wstring> own, school;
    for (const auto& c : calls)
        (c.back() == L'1' ? own : school).push_back(c);
    EXPECT_EQ(own, (std::vector<std::wstring>{L"AddApp 30 1001 1", L"AddApp 31 1001 1"}));
    EXPECT_EQ(school, (std::vector<std::wstring>{L"AddApp 40 1001 2", L"AddApp 41 1001 2",
                                                 L"AddApp 42 1001 2"}));
    for (HWND owner : manager_.ownerWindows)
        EXPECT_EQ(owner, window_.hwnd());  // the owner's first member is the main window
    // The school message comes after the last addition.
    auto records = window_.Records(WM_SD_SCHOOL_APPS_SYNCED);
    ASSERT_EQ(records.size(), 1u);
    // The school message is posted, not sent.
    EXPECT_FALSE(records[0].sent);
}

TEST_F(AppListSyncTest, AnEmptyListRemovesEveryLocalAppThenSaysSoOnce) {
    // Zero ids is fewer than a page, so the list counts as whole: 10, 11 and 12 are reported in
    // local order, then one change. Nothing is served, so nothing is added.
    service_.server.SetRoute(kUserPath, LoopbackAppService::Apps({}));
    RunSync();
    EXPECT_EQ(Messages(),
              (std::vector<std::wstring>{L"removed 10", L"removed 11", L"removed 12", L"changed"}));
    EXPECT_TRUE(Calls().empty());
}

TEST_F(AppListSyncTest, UnusableAnswersChangeNothing) {
    struct Case {
        const char* what;
        HttpReply reply;
    };
    std::vector<Case> cases = {
        {"404 page", HttpReply::Status(404, "<html>not found</html>")},
        {"500 with a JSON body", HttpReply::Status(500, "{\"data\":[]}")},
        {"malformed JSON", HttpReply::Ok("{\"data\":[{\"appId\":\"10\"}")},
        {"no data array", HttpReply::Ok("{\"code\":1,\"data\":null}")},
        {"empty body", HttpReply::Ok("")},
        {"cut-off body", HttpReply::Ok("{\"data\":[]}")},
        {"no answer", HttpReply::Close()},
    };
    // The announced length exceeds the body, so the answer is cut off.
    cases[5].reply.announcedLength = 400;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Records from the previous case are cleared before each run.
        window_.Clear();
        manager_.calls.clear();
        service_.server.SetRoute(kUserPath, c.reply);
        service_.server.SetRoute(kSchoolPath, c.reply);
        RunSync();
        EXPECT_TRUE(Messages().empty());
        EXPECT_TRUE(Calls().empty());
    }
}

TEST_F(AppListSyncTest, AServiceThatIsDownChangesNothing) {
    vt::testing::LoopbackHttpServer gone;
    settings_.SetString(L"update", L"SynchroApp", vt::Utf8ToWideString(gone.Url("/")));
    // The address is taken before the server stops, so the request has nowhere to go.
    gone.Stop();
    RunSync();
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(Calls().empty());
}

TEST_F(AppListSyncTest, AFullPageReportsNoRemovals) {
    std::vector<std::string> page;
    // 300 ids, 1000 through 1299: as many as the page size, so the answer is not less than a page.
    for (int i = 0; i < kUserAppsPageSize; ++i)
        page.push_back(std::to_string(1000 + i));
    service_.server.SetRoute(kUserPath, LoopbackAppService::Apps(page));
    UserList({"1000", "10"});
    RunSync();
    EXPECT_TRUE(Messages().empty());
    auto calls = Calls();
    // No removal, even though "10" is absent; every served id but the local "1000" is added, 299
    // in all, starting with 1001.
    EXPECT_EQ(calls.size(), static_cast<size_t>(kUserAppsPageSize - 1));
    EXPECT_EQ(calls.front(), L"AddApp 1001 1001 1");
}

TEST_F(AppListSyncTest, WithoutItsListASyncAsksNothing) {
    // Both lists are unreadable, so neither sync sends a request.
    files_.Write("appdata/vantor/user/1001/applist.xml", "not xml");
    files_.Write("appdata/vantor/user/1001/schoolapp.xml", "<applist><category>");
    service_.server.SetRoute(kUserPath, LoopbackAppService::Apps({"30"}));
    service_.server.SetRoute(kSchoolPath, LoopbackAppService::Apps({"40"}));
    RunSync();
    EXPECT_TRUE(service_.server.Requests().empty());
    EXPECT_TRUE(Calls().empty());

    // A user id that is not decimal names no list at all.
    profile_.userId = L"../1001";
    RunSync();
    EXPECT_TRUE(service_.server.Requests().empty());
}

TEST_F(AppListSyncTest, TwoUsersEachHaveTheirOwnSync) {
    // User 1002 has only 10 locally, against 10, 11, 12 served, so 11 and 12 are added for 1002;
    // user 1001 already has all three.
    files_.Write("appdata/vantor/user/1002/applist.xml", ListXml({"10"}));
    files_.Write("appdata/vantor/user/1002/schoolapp.xml", ListXml({}));
    service_.server.SetRoute(kUserPath, LoopbackAppService::Apps({"10", "11", "12"}));
    FakeProfile second;
    second.userId = L"1002";
    auto first = std::make_unique<AppListSync>(&hubroster_, &frame_, &settings_, &profile_);
    auto other = std::make_unique<AppListSync>(&hubroster_, &frame_, &settings_, &second);
    ASSERT_TRUE(first->WaitUntilFinished(60000));
    ASSERT_TRUE(other->WaitUntilFinished(60000));
    std::vector<std::string> users;
    for (const auto& r : service_.Requests(kUserPath))
        users.push_back(LoopbackAppService::Value(r.target, "userId"));
    // Four threads answer in any order, so the values are sorted before comparison.
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{"1001", "1002"}));
    auto calls = Calls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"AddApp 11 1002 1", L"AddApp 12 1002 1"}));
}

TEST_F(AppListSyncTest, AddAppFromTheWindowGoesToTheOwnList) {
    AppListSync sync(&hubroster_, &frame_, &settings_, &profile_);
    // Called on this thread while the sync threads may still run; the call goes out with list 1.
    sync.AddApp(L"55", L"1001");
    ASSERT_TRUE(sync.WaitUntilFinished(60000));
    auto calls = Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), L"AddApp 55 1001 1"), calls.end());
    // Here the owner is the AppListSync itself, whose first member is also the main window.
    EXPECT_EQ(manager_.ownerWindows.back(), window_.hwnd());
}

// Deletes `sync` under a clock that stands still: the destructor's own bound on its wait never
// passes, so it returns once both threads have ended, however slowly they are scheduled.
// Should they not end within a minute, the clock is moved past that bound so that the test
// ends; false then.
bool DeleteOnceThreadsEnd(std::unique_ptr<AppListSync>& sync) {
    // With the clock held still, the destructor's deadline never comes.
    vt::ScopedVirtualClock clock;
    std::mutex mutex;
    std::condition_variable deleted;
    bool done = false;
    bool forced = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits up to a minute; only then does the guard move the clock a day ahead, so the
        // destructor's loop passes its deadline.
        if (!deleted.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
            forced = true;
            lock.unlock();
            clock->Advance(24 * 60 * 60 * 1000);
        }
    });
    sync.reset();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    deleted.notify_all();
    guard.join();
    // `forced` is read after join, so the guard has finished writing it.
    return !forced;
}

// Waits (a minute at most) until another thread is blocked sending a message to this one.
bool WaitForSentMessage() {
    constexpr DWORD kSentMessage = 0x0040;  // QS_SENDMESSAGE
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls the queue for a message sent from another thread, waking at least once a second.
    while ((GetQueueStatus(kSentMessage) & kSentMessage) == 0) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
    }
    return true;
}

// The main window on this thread: deleting the sync here must serve the message its thread
// is sending, and no further message is sent after that.
LRESULT CountingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_SD_APP_REMOVED || msg == WM_SD_APPS_CHANGED) {
        // The counter lives in the window's user data, set by the test below.
        auto* count = reinterpret_cast<int*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        ++*count;
        return 1;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

TEST_F(AppListSyncTest, QuittingWhileAThreadSendsDoesNotDeadlock) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = L"GuarddeskSyncQuitTest";
    RegisterClassW(&wc);
    // A message-only window on this thread, so the user sync's SendMessageW blocks until this
    // thread dispatches.
    HWND own = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    int handled = 0;
    SetWindowLongPtrW(own, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&handled));
    FakeFrame frame(own);
    // An empty answer against 10, 11, 12 makes three removals due, sent one at a time.
    service_.server.SetRoute(kUserPath, LoopbackAppService::Apps({}));  // three removals due
    auto sync = std::make_unique<AppListSync>(&hubroster_, &frame, &settings_, &profile_);
    // The first removal is now pending, and its thread is blocked in SendMessageW.
    ASSERT_TRUE(WaitForSentMessage()) << "the user sync sent no removal";
    EXPECT_TRUE(DeleteOnceThreadsEnd(sync))
        << "the destructor did not serve the removal its sync thread was sending";
    // The destructor dispatched that one removal; the thread then sees `cancelled` before the
    // next, so no further removal and no change message follow.
    EXPECT_EQ(handled, 1);
    DestroyWindow(own);
}

TEST_F(AppListSyncTest, QuittingDuringASilentRequestEndsPromptly) {
    // A 100 ms time-out, so a request with no answer ends well before a minute.
    settings_.SetString(L"update", L"SynchroTimeout", L"100");
    service_.server.SetRoute(kUserPath, HttpReply::Silent());
    service_.server.SetRoute(kSchoolPath, HttpReply::Silent());
    auto sync = std::make_unique<AppListSync>(&hubroster_, &frame_, &settings_, &profile_);
    // Both requests have reached the server before the deletion starts.
    ASSERT_TRUE(service_.server.WaitForRequests(2, std::chrono::seconds(60)));
    EXPECT_TRUE(DeleteOnceThreadsEnd(sync))
        << "the sync threads did not end on their requests' time-out";
    // Neither thread got an answer, so neither acted.
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(Calls().empty());
}

}  // namespace
}  // namespace guarddesk
