#include "guarddesk/frame/program_start.h"

#include <exception>

#include "guarddesk/frame/crash_road.h"
#include "guarddesk/frame/main_frame.h"
#include "guarddesk/frame/quit_signals.h"
#include "guarddesk/frame/testing_hooks.h"
#include "platform/core/text.h"
#include "public/apprecord/left_runs.h"
#include "public/base/exception.h"
#include "public/base/logger.h"

int wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    InstallCrashRoad();
    guarddesk::InstallQuitSignals();
    DuiLib::CPaintManagerUI::SetInstance(instance);
    DuiLib::CPaintManagerUI::SetResourcePath(
        (DuiLib::CPaintManagerUI::GetInstancePath().str() + L"skin\\").c_str());
    DuiLib::CPaintManagerUI::SetResourceZip(L"guarddesk.zip", false);
    guarddesk::testing_hooks::CrashPoint(L"start");
    const guarddesk::DeskRunsKeeper runs;  // closes what a previous desk left open; heartbeat
    try {
        auto* frame = new CMainFrame();
        if (frame->Create(nullptr, L"DeskTop", 0x100, 0x100) == nullptr) {
            delete frame;
            Vantor::LogError(L"CreateWindow failed! errorcode=%d", GetLastError());
            LeaveVezuZozezuvOnCrash();
            return 0;
        }
        frame->CenterWindow();
        frame->ShowWindow(true);
        const HWND window = frame->GetHWND();
        guarddesk::RouteQuitSignals(window);
        // The shell ends once it has left the separate desktop. A WM_QUIT that another
        // process posts ends the loop just as the leave step's own does: it is taken as a
        // quit (the unlock first while locked), and the loop goes on.
        for (;;) {
            DuiLib::CPaintManagerUI::MessageLoop();
            if (!IsWindow(window) || frame->HasLeft())
                break;
            frame->OnQuit();
        }
    } catch (Vantor::Exception& e) {
        Vantor::LogError(L"%s(%d)\t%s(%d)", e.GetMessageText().c_str(), e.GetErrorCode(),
                         e.GetFile().c_str(), e.GetLine());
        LeaveVezuZozezuvOnCrash();
    } catch (const std::exception& e) {
        Vantor::LogError(L"%S", e.what());
        LeaveVezuZozezuvOnCrash();
    }
    return 0;
}
