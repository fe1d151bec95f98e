// Threads: CreateThread and _beginthreadex over std::thread. The thread handle
// is a waitable kernel object (signalled when the thread has returned) whose
// exit code GetExitCodeThread reads. Threads run detached; closing the handle
// never ends the thread.
//
// Thread safety: all functions may be called from any thread.
// Ownership: the caller closes the handle with CloseHandle.
#pragma once

#include <cstdint>

#include "platform/core/win_types.h"
#include "platform/proc/sync.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD STILL_ACTIVE = 259;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, size_t stack_size, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creation_flags, DWORD* thread_id);
uintptr_t _beginthreadex(void* security, unsigned stack_size, unsigned (*start)(void*),
                         void* parameter, unsigned init_flag, unsigned* thread_id);
// Starts a thread created with CREATE_SUSPENDED (the only use of resuming the
// system makes); returns the previous suspend count.
DWORD ResumeThread(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code);
