// AppListSync: keeps one logged-in user's app lists in step with the maker's app service.
// Made once per user id by the main window at login; it starts two background threads that
// each ask the service once: the user-app sync (reports apps the service no longer lists with
// WM_SD_APP_REMOVED, then one WM_SD_APPS_CHANGED, and has the "AppManager" object add the new
// ones to the user's list) and the school-app sync (has new school recommendations added to the
// school list, then posts WM_SD_SCHOOL_APPS_SYNCED). The message numbers are those of
// frame/main_window_messages.h.
//
// Settings ([update] of "<module dir>\..\app\update.ini", loaded into the lent Setbook):
//   SynchroApp       the service's base address, ending in "/" (https recommended: the access
//                    token and the check value travel in the query); empty: nothing is asked
//   SynchroKey       the check-value secret shared with the service (never logged)
//   SynchroClientIp  the client address sent with the school request
//   SynchroTimeout   connect, send and receive time-out of a request in milliseconds
//
// Contract:
// - The first member is the main window's handle: the "AppManager" object reads it through
//   the owner pointer that `AddApp` passes. Keep it first.
// - The service's answer is untrusted: it is acted on only with status 200 and a JSON object
//   whose "data" is an array; anything else changes nothing. Removals are skipped when the
//   answer holds a full page (the rest of the list was not asked), and an id is reported
//   removed only when its number turns back into the same text (see RemovalMessageNumber). Query values are percent-encoded. No URL, token or
//   secret is logged.
// - Threads: the constructor and destructor and `AddApp` run on the UI thread. The threads
//   read a private copy of the members and stop acting once the object is being deleted.
//   The destructor waits for them (up to a bound) while serving the messages they send, so it
//   cannot deadlock; a thread still inside a request after that ends on its own later.
#pragma once

#include <memory>
#include <string>

#include "guarddesk/frame/frame_interface.h"
#include "public/base/hubroster_services.h"
#include "public/base/setbook.h"
#include "platform/core/win_types.h"
#include "public/base/hubroster.h"

namespace guarddesk {
struct SyncState;
}

class AppListSync {
public:
    AppListSync(Vantor::IHubroster* hubroster, IDozedurodarFrameWnd* frame,
                Vantor::ISetbook* settings, Vantor::IUserProfile* profile);
    ~AppListSync();
    AppListSync(const AppListSync&) = delete;
    AppListSync& operator=(const AppListSync&) = delete;

    // `IAppManager::AddApp(appId, userId, this, 1)` when the app manager exists.
    void AddApp(const std::wstring& appId, const std::wstring& userId);

    const std::wstring& userId() const { return userId_; }
    // Whether both threads have ended.
    bool Finished() const;
    // Waits for both threads without serving messages: never on the main window's thread.
    bool WaitUntilFinished(DWORD milliseconds) const;

private:
    HWND mainWindow_ = nullptr;                  // first member: read by the "AppManager" object
    Vantor::IAppManager* appManager_ = nullptr;  // one reference, or null
    Vantor::ISetbook* settings_ = nullptr;       // lent
    IDozedurodarFrameWnd* frame_ = nullptr;      // lent
    std::wstring schoolId_;
    std::wstring gradeId_;  // nothing fills it
    std::wstring role_;
    std::wstring userId_;
    std::wstring openId_;
    std::wstring accessToken_;
    std::shared_ptr<guarddesk::SyncState> state_;
    HANDLE threads_[2] = {nullptr, nullptr};
};
