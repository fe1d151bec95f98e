// dayline: the app-use viewer. guarddesk starts it with "id=" and the user id;
// one viewer runs at a time (a second start brings the first to the front).
// It always ends with exit code 0; a crash leaves a dump in the user's
// "vantor\dump" folder.
#include <string>

#include "dayline/crash_filter.h"
#include "dayline/track_frame.h"
#include "platform/core/module.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"
#include "public/base/exception.h"
#include "public/base/logger.h"
int wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    const std::wstring appData = dayline::GetAppDataFolder();
    dayline::InstallCrashFilter(appData);
    HANDLE mutex = nullptr;
    try {
        DuiLib::CPaintManagerUI::SetInstance(instance);
        DuiLib::CPaintManagerUI::SetResourcePath(
            (DuiLib::CPaintManagerUI::GetInstancePath() + L"skin\\").GetData());

        mutex = CreateMutexW(nullptr, FALSE, L"studywnd_mutex");
        if (GetLastError() != 0) {
            HWND running = FindWindowW(L"VT_BKLAPP_TrackFrame", nullptr);
            if (IsWindow(running)) {
                BringWindowToTop(running);
                SetForegroundWindow(running);
            }
        } else {
            // The frame lives until the process ends, as its window's object.
            static CTrackFrame* frame = new CTrackFrame(
                {appData, DuiLib::CPaintManagerUI::GetInstancePath().str(), GetCommandLineW()});
            if (frame->Create(nullptr, L"学习轨迹", 0x80, 0, 0, 0, 0, 0) != nullptr) {
                frame->CenterWindow();
                frame->ShowWindow(true, true);
                DuiLib::CPaintManagerUI::MessageLoop();
            }
        }
        if (mutex != nullptr) {
            ReleaseMutex(mutex);
            CloseHandle(mutex);
        }
    } catch (Vantor::Exception& e) {
        Vantor::LogError(L"%s(%d)\t%s(%d)", e.GetMessageText().c_str(), e.GetErrorCode(),
                         e.GetFile().c_str(), e.GetLine());
    }
    return 0;
}

int main() {
    return wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), 0);
}
