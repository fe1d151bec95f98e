// Timer queues: CreateTimerQueue and CreateTimerQueueTimer on the platform
// clock (clock.h). Under the real clock each queue runs its callbacks on its
// own worker thread, one at a time, so a slow callback delays only its own
// queue; under a virtual clock they run on the thread that advances the clock,
// so a test sees every due callback done when Advance returns.
//
// Thread safety: all functions may be called from any thread, and a callback
// may delete its own timer (it is then not waited for).
// Ownership: timers end with DeleteTimerQueueTimer, queues with
// DeleteTimerQueueEx (which deletes their timers); neither is closed with
// CloseHandle.
#pragma once

#include "platform/core/win_types.h"

using BOOLEAN = BYTE;
using WAITORTIMERCALLBACK = void (*)(void* parameter, BOOLEAN timer_or_wait_fired);

constexpr ULONG WT_EXECUTEDEFAULT = 0x00000000;
constexpr ULONG WT_EXECUTEINTIMERTHREAD = 0x00000020;
constexpr ULONG WT_EXECUTEONLYONCE = 0x00000008;
constexpr ULONG WT_EXECUTELONGFUNCTION = 0x00000010;

HANDLE CreateTimerQueue();
// `queue` null is the process's default queue. `due_time` and `period` are in
// milliseconds; a period of 0 (or WT_EXECUTEONLYONCE) fires once.
BOOL CreateTimerQueueTimer(HANDLE* timer, HANDLE queue, WAITORTIMERCALLBACK callback,
                           void* parameter, DWORD due_time, DWORD period, ULONG flags);
BOOL ChangeTimerQueueTimer(HANDLE queue, HANDLE timer, ULONG due_time, ULONG period);
// `completion_event`: INVALID_HANDLE_VALUE waits for a running callback to
// return; null does not wait; an event handle is set once it has returned.
BOOL DeleteTimerQueueTimer(HANDLE queue, HANDLE timer, HANDLE completion_event);
BOOL DeleteTimerQueueEx(HANDLE queue, HANDLE completion_event);
BOOL DeleteTimerQueue(HANDLE queue);
