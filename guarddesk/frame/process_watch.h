// The process watch: a job object that guarddesk itself joins, so every
// program it starts afterwards (and what those start) belongs to it, and a
// thread that turns the job's exit reports into WM_SD_PROCESS_EXITED messages
// to the main window (main_window_messages.h).
//
// Contract: StartProcessWatch runs once (from "windowinit"); each failing step
// is logged and the next still runs. The job, the port and the thread live
// until the process ends. Programs started before the watch report nothing.
// The watch thread touches the window only through SendMessageW, so the
// handler runs on the UI thread while the pointed-to process id stays valid.
#pragma once

#include "platform/core/win_types.h"

struct ProcessWatchContext {
    HWND window = nullptr;
    HANDLE port = nullptr;
    HANDLE job = nullptr;
};

void StartProcessWatch(ProcessWatchContext* context);
DWORD ProcessWatchThread(LPVOID parameter);
