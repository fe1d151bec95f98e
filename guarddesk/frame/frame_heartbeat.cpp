// The statistics heartbeat, the desktop background and the school edition's
// start of the teacher's app.
#include "guarddesk/frame/desktop_wallpaper.h"
#include "guarddesk/frame/main_frame.h"
#include "public/base/hubroster_services.h"
#include "platform/core/ini.h"
#include "platform/core/last_error.h"
#include "platform/core/text.h"
#include "platform/proc/thread.h"
#include "platform/proc/timer_queue.h"
#include "public/base/component.h"
#include "public/base/hubroster.h"
#include "public/base/logger.h"

namespace {

// Delay before the first heartbeat; later heartbeats follow the period read from update.ini.
constexpr DWORD kFirstHeartbeatMillis = 10000;

// Thread body for StartRoleTwoLaunch; it uses the frame pointer without waiting or holding a
// reference, so the frame must still exist when the thread runs.
DWORD RoleTwoLaunch(LPVOID parameter) {
    static_cast<CMainFrame*>(parameter)->LaunchApp(L"1392", 3, 0);
    return 0;
}

}  // namespace

// Runs on a timer-queue thread. It finds the event manager in the hubroster and raises "sm_stat"
// with new arguments. With no hubroster, object or interface, nothing is raised, and the arguments
// are released in every case.
void SendStatHeartbeat(void* parameter, BOOLEAN) {
    auto* frame = static_cast<CMainFrame*>(parameter);
    auto* args = new Vantor::ComObject<Vantor::StatMgrArgs>();
    args->SetProductCode(L"BKL");
    args->SetModuleName(L"vezuzozezuv");
    Vantor::IHubroster* hubroster = frame->GetHubroster();
    auto* object = hubroster != nullptr
                       ? static_cast<Vantor::IUnknown*>(hubroster->FindObject(L"EventManager"))
                       : nullptr;
    void* found = nullptr;
    if (object != nullptr && object->QueryInterface(IID_IEventManager, &found) >= 0 && found) {
        auto* events = static_cast<Vantor::IEventManager*>(found);
        events->RaiseEvent(L"sm_stat", nullptr, static_cast<Vantor::IStatMgrArgs*>(args));
        events->Release();
    }
    args->Release();
}

void CMainFrame::StartStatTimer() {
    // The period is in seconds and is 30 when the key is missing. A value of 30 gives a 30000 ms
    // period, and 0 makes a timer that fires once after the first delay.
    const UINT seconds = GetPrivateProfileIntW(L"update", L"StatTime", 30,
                                               (paths_.exeDir + L"\\..\\app\\update.ini").c_str());
    timerQueue_ = CreateTimerQueue();
    // A failed queue is only logged. The timer is then made with a null queue, which puts it on
    // the system default queue; StopStatTimer's second branch handles that case.
    if (timerQueue_ == nullptr)
        Vantor::LogError(L"CreateTimerQueue failed!(%d)\t%s(%d)", GetLastError(), L"MainFrame",
                         752);
    CreateTimerQueueTimer(&statTimer_, timerQueue_, SendStatHeartbeat, this, kFirstHeartbeatMillis,
                          seconds * 1000, WT_EXECUTEDEFAULT);
}

void CMainFrame::StopStatTimer() {
    // The heartbeat reads the frame: it ends (and a running one returns) before the frame goes.
    if (timerQueue_ != nullptr) {
        DeleteTimerQueueEx(timerQueue_, INVALID_HANDLE_VALUE);
        timerQueue_ = nullptr;
    } else if (statTimer_ != nullptr) {
        DeleteTimerQueueTimer(nullptr, statTimer_, INVALID_HANDLE_VALUE);
    }
    statTimer_ = nullptr;
}

void CMainFrame::SetDesktopBackground() {
    DuiLib::CControlUI* background = paintManager_.FindControl(L"VerBK");
    if (background == nullptr)
        return;
    // The school edition always shows its fixed picture, whatever the session wallpaper is.
    if (config_.schoolEdition) {
        background->SetBkImage(L"background\\ncedu.jpg");
        return;
    }
    // The session's wallpaper as it is; without one the shell's own picture beside the
    // skin archive, drawn with round corners.
    const std::wstring wallpaper = vt::Utf8ToWideString(guarddesk::DesktopWallpaper());
    if (!wallpaper.empty()) {
        background->SetBkImage(wallpaper.c_str());
        return;
    }
    const std::wstring picture = paths_.instancePath + L"skin\\background\\bgless.png";
    DuiLib::CDuiString text;
    text.Format(L"file='%s' corner='20,20,20,20'", picture.c_str());
    background->SetBkImage(text);
}

void CMainFrame::StartRoleTwoLaunch() {
    // The handle is closed at once; the thread runs on its own and nothing waits for it.
    HANDLE thread = CreateThread(nullptr, 0, RoleTwoLaunch, this, 0, nullptr);
    if (thread != nullptr)
        CloseHandle(thread);
}
