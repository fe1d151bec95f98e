/*
 * Runs one user's two list syncs on background threads. On the UI thread, the constructor gathers
 * the app manager, settings and profile values into a shared SyncState. It then starts one thread
 * per sync, and each thread holds its own share of that state. Each sync reads its local list,
 * asks the service once, and acts only while `cancelled` is false: the user sync sends removals to
 * the main window, and both have the app manager add the missing ids. The destructor sets
 * `cancelled` and waits a bounded time, dispatching what the threads send meanwhile.
 */
#include "guarddesk/sync/app_list_sync.h"

#include <atomic>

#include "guarddesk/applist/app_list_files.h"
#include "guarddesk/frame/main_window_messages.h"
#include "guarddesk/sync/sync_requests.h"
#include "platform/proc/clock.h"
#include "platform/proc/sync.h"
#include "platform/proc/thread.h"
#include "platform/user/message.h"
#include "public/Helper/Helper.h"
#include "public/base/text.h"
#include "public/http/win_http_client.h"

namespace guarddesk {

// What the two threads read: a copy made on the UI thread, shared until the last thread ends.
struct SyncState {
    // First member: the owner the threads hand to the "AppManager" object.
    HWND mainWindow = nullptr;
    // Its own reference, taken by AddRef in the constructor and released when the last share of
    // the state ends, which can be after AppListSync is gone.
    Vantor::IAppManager* appManager = nullptr;  // one reference, or null
    ListFolders folders;
    std::wstring base;
    std::wstring secret;
    std::wstring clientIp;
    DWORD timeout = 30000;
    std::wstring userId;
    SchoolRequest school;
    // Set only by the AppListSync destructor; both threads check it between steps, so a sync stops
    // before its next message or addition.
    std::atomic<bool> cancelled{false};

    ~SyncState() {
        if (appManager != nullptr)
            appManager->Release();
    }
};

namespace {

constexpr DWORD kQuitWaitMillis = 5000;
constexpr DWORD kDefaultTimeout = 30000;

// Reads a key of the [update] section. The fallback also applies when there is no setbook or
// GetString fails; for example, a missing SynchroApp gives an empty base, and then nothing is
// asked.
std::wstring Setting(Vantor::ISetbook* settings, const wchar_t* key, const wchar_t* fallback) {
    std::wstring value;
    if (settings == nullptr || !settings->GetString(value, L"update", key, fallback))
        return fallback;
    return value;
}

// The ids of a list's entries (any root, `category`, any entry); nullopt when unreadable.
std::optional<std::vector<std::wstring>> LocalIds(const std::wstring& path) {
    auto entries = ReadAppList(AppListKind::SchoolList, path);
    // An unreadable list gives nullopt, and the caller then asks the service nothing.
    if (!entries)
        return std::nullopt;
    std::vector<std::wstring> ids;
    for (const ListEntry& entry : *entries)
        ids.push_back(entry.Get(L"id"));
    return ids;
}

// The service's ids, or nullopt when the request failed or the answer is not usable.
std::optional<std::vector<std::wstring>> AskService(const SyncState& state,
                                                    const std::wstring& url) {
    // An empty base address means no service is set, so no request is sent.
    if (state.base.empty())
        return std::nullopt;
    WinHttpClient client(url);
    client.connectTimeout = state.timeout;
    client.sendTimeout = state.timeout;
    client.receiveTimeout = state.timeout;
    // The status is compared as text: any answer but 200, or a transport failure, counts as no
    // answer.
    if (!client.SendHttpRequest(L"GET") || client.statusCode != L"200")
        return std::nullopt;
    return ParseAppIds(client.responseBody);
}

// The owner pointer is the state itself, whose first member is the main window; `list` is 1 for
// the user's list and 2 for the school list.
void AddToList(SyncState& state, const std::wstring& appId, int list) {
    if (state.appManager != nullptr && !state.cancelled)
        state.appManager->AddApp(appId, state.userId, &state, list);
}

void SyncUserApps(SyncState& state) {
    auto local = LocalIds(ListPath(AppListKind::UserList, state.folders, state.userId));
    if (!local)
        return;
    auto served = AskService(state, UserAppsUrl(state.base, state.secret, state.userId));
    if (!served || state.cancelled)
        return;
    // A full page may leave out the rest of the user's apps: none of them is gone for sure.
    const bool wholeList = served->size() < static_cast<size_t>(kUserAppsPageSize);
    bool removed = false;
    if (wholeList) {
        // Example: local 10, 11, x1, 007, 12 against served 12, 30, 10, 31 gives 11, x1 and 007
        // here, and only 11 has a message number, so one WM_SD_APP_REMOVED carrying 11 is sent.
        for (const std::wstring& id : IdsMissingFrom(*local, *served)) {
            if (state.cancelled)
                return;
            const std::optional<int> number = RemovalMessageNumber(id);
            if (!number)
                continue;
            // SendMessageW blocks this thread until the UI thread handles the message, which is
            // why the destructor dispatches sent messages while it waits.
            SendMessageW(state.mainWindow, WM_SD_APP_REMOVED, 0, static_cast<LPARAM>(*number));
            removed = true;
        }
    }
    if (removed && !state.cancelled)
        SendMessageW(state.mainWindow, WM_SD_APPS_CHANGED, 0, 0);
    // Additions run even for a full page: with 30 and 31 served but not local, the app manager
    // gets both with list 1.
    for (const std::wstring& id : IdsMissingFrom(*served, *local))
        AddToList(state, id, 1);
}

void SyncSchoolApps(SyncState& state) {
    auto local = LocalIds(ListPath(AppListKind::SchoolList, state.folders, state.userId));
    if (!local)
        return;
    // Works on a copy, so the shared school fields keep what the constructor set.
    SchoolRequest request = state.school;
    request.clientIp = state.clientIp;
    auto served = AskService(state, SchoolAppsUrl(state.base, state.secret, request));
    if (!served || state.cancelled)
        return;
    // Served ids missing from the local school list, in the service's order; ids that are only
    // local are left alone.
    const auto added = IdsMissingFrom(*served, *local);
    for (const std::wstring& id : added)
        AddToList(state, id, 2);
    // The object's own window: with two shells a class lookup could find the other one.
    if (!added.empty() && !state.cancelled)
        PostMessageW(state.mainWindow, WM_SD_SCHOOL_APPS_SYNCED, 0, 0);
}

struct ThreadStart {
    std::shared_ptr<SyncState> state;
    void (*run)(SyncState&);
};

// Freeing the ThreadStart on return drops this thread's share of the state; the last share to go
// frees SyncState and its app manager reference.
DWORD RunSync(LPVOID parameter) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
    start->run(*start->state);
    return 0;
}

// When CreateThread fails, the start is freed here and null is stored, which Finished and the
// waits treat as an ended thread.
HANDLE StartThread(const std::shared_ptr<SyncState>& state, void (*run)(SyncState&)) {
    auto* start = new ThreadStart{state, run};
    HANDLE thread = CreateThread(nullptr, 0, RunSync, start, 0, nullptr);
    if (thread == nullptr)
        delete start;
    return thread;
}

}  // namespace
}  // namespace guarddesk

using guarddesk::SyncState;

AppListSync::AppListSync(Vantor::IHubroster* hubroster, IDozedurodarFrameWnd* frame,
                         Vantor::ISetbook* settings, Vantor::IUserProfile* profile)
    : settings_(settings), frame_(frame), state_(std::make_shared<SyncState>()) {
    if (frame_ != nullptr)
        mainWindow_ = frame_->GetHWND();
    if (hubroster != nullptr) {
        // An app manager is kept only when the object exists and QueryInterface succeeds;
        // otherwise every addition is skipped.
        if (auto* object = static_cast<Vantor::IUnknown*>(hubroster->FindObject(L"AppManager"))) {
            Vantor::IAppManager* manager = nullptr;
            if (object->QueryInterface(IID_IAppManager, reinterpret_cast<void**>(&manager)) >= 0)
                appManager_ = manager;
        }
    }
    const std::wstring moduleDir = Vantor::GetModuleDirectory();
    // Configuration is loaded before any setting below is read.
    if (hubroster != nullptr)
        hubroster->LoadConfig(moduleDir + L"\\config\\hrupdate.xml");
    if (settings_ != nullptr)
        settings_->Load(moduleDir + L"\\..\\app\\update.ini");
    if (profile != nullptr) {
        userId_ = profile->GetUserId();
        role_ = profile->GetRole();
        schoolId_ = profile->GetSchoolId();
        accessToken_ = profile->GetAccessToken();
        openId_ = profile->GetOpenId();
    }

    SyncState& s = *state_;
    s.mainWindow = mainWindow_;
    if (appManager_ != nullptr) {
        appManager_->AddRef();
        s.appManager = appManager_;
    }
    s.folders = guarddesk::ListFolders::Current();
    s.base = guarddesk::Setting(settings_, L"SynchroApp", L"");
    s.secret = guarddesk::Setting(settings_, L"SynchroKey", L"0123456789abcde");
    s.clientIp = guarddesk::Setting(settings_, L"SynchroClientIp", L"127.0.0.1");
    const std::wstring timeout = guarddesk::Setting(settings_, L"SynchroTimeout", L"");
    // A value that is not a decimal id keeps kDefaultTimeout; "60000" gives 60000.
    s.timeout = guarddesk::IsDecimalId(timeout)
                    ? static_cast<DWORD>(Vantor::ReadLeadingInt(timeout))
                    : guarddesk::kDefaultTimeout;
    s.userId = userId_;
    s.school = {accessToken_, openId_, L"", gradeId_, schoolId_, role_};

    // The threads start last, once every state field is set.
    threads_[0] = guarddesk::StartThread(state_, guarddesk::SyncUserApps);
    threads_[1] = guarddesk::StartThread(state_, guarddesk::SyncSchoolApps);
}

AppListSync::~AppListSync() {
    // Cancelling first makes each thread stop before its next message or addition.
    state_->cancelled = true;
    // Serve what the threads send this (UI) thread while waiting for them; a thread still in
    // its request after the bound ends by itself, holding its own share of the state.
    const uint64_t deadline = vt::DeadlineAfter(guarddesk::kQuitWaitMillis);
    while (!Finished()) {
        const uint64_t now = vt::CurrentClock().NowMillis();
        if (now >= deadline)
            break;
        HANDLE running[2];
        DWORD count = 0;
        for (HANDLE thread : threads_) {
            if (thread != nullptr && WaitForSingleObject(thread, 0) != WAIT_OBJECT_0)
                running[count++] = thread;
        }
        // Wakes when a running thread ends, when input arrives or when the deadline passes.
        MsgWaitForMultipleObjects(count, running, FALSE, static_cast<DWORD>(deadline - now),
                                  QS_ALLINPUT);
        MSG msg;
        // PeekMessageW dispatches messages sent from other threads before it looks at the queue;
        // PM_NOREMOVE leaves posted messages for the window's own loop.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    // Handles are closed even if a thread still runs; that thread keeps its own share of the
    // state.
    for (HANDLE& thread : threads_) {
        if (thread != nullptr)
            CloseHandle(thread);
        thread = nullptr;
    }
    // Releases only this object's reference; SyncState holds its own.
    if (appManager_ != nullptr)
        appManager_->Release();
}

void AppListSync::AddApp(const std::wstring& appId, const std::wstring& userId) {
    // The owner pointer is this object, whose first member mainWindow_ the app manager reads.
    if (appManager_ != nullptr)
        appManager_->AddApp(appId, userId, this, 1);
}

bool AppListSync::WaitUntilFinished(DWORD milliseconds) const {
    HANDLE running[2];
    DWORD count = 0;
    for (HANDLE thread : threads_) {
        if (thread != nullptr)
            running[count++] = thread;
    }
    // Waits for every started thread at once; with none started, it returns true at once.
    return count == 0 || WaitForMultipleObjects(count, running, TRUE, milliseconds) != WAIT_TIMEOUT;
}

bool AppListSync::Finished() const {
    for (HANDLE thread : threads_) {
        // A null handle, from a thread that never started, counts as ended.
        if (thread != nullptr && WaitForSingleObject(thread, 0) != WAIT_OBJECT_0)
            return false;
    }
    return true;
}
