// Messages: one queue per thread, posting, sending, the message loop, timers and
// the message filter for senders in other processes.
//
// SendMessageW on the window's own thread calls its procedure directly. From
// another thread it queues the message for the owner and blocks until the
// owner's loop (GetMessageW, PeekMessageW, or the owner's own SendMessageW wait)
// has handled it; meanwhile the blocked sender handles messages that other
// threads send to its own windows, so two threads sending to each other do not
// deadlock. It returns 0 when the window is destroyed or its thread ends while
// the sender waits. PostMessageW queues and returns at once. Modal loops nest:
// any GetMessageW loop inside a handler serves the same queue.
//
// Windows of other processes (found with FindWindowW or EnumWindows) are reached
// over Unix-domain sockets in the user's runtime folder: WM_COPYDATA carries its
// bytes (the receiver sees a COPYDATASTRUCT valid during the call), WM_CLOSE,
// WM_QUIT, WM_SYSCOMMAND, input and WM_USER-based messages pass as integers.
// Messages whose parameters point into the sender's memory are refused by the
// receiver and logged: system messages other than those, and any message the
// receiving program has removed with ChangeWindowMessageFilter(Ex). The suite's
// own pointer-carrying application messages (2033, 1235, 0x2B11, 0x2B12, 0xFBA,
// 0xFBB) start removed; MSGFLT_ADD or MSGFLT_ALLOW lets one in again. Only
// processes of the same user are accepted.
//
// Timers run on the platform clock (platform/proc/clock.h): under a virtual clock
// WM_TIMER comes when the test advances time. As on Windows, a due timer is
// reported once however many periods passed, and only when no other message is
// waiting.
//
// Thread safety: all functions may be called from any thread; GetMessageW,
// PeekMessageW and the timers of a window act on the calling thread's queue.
#pragma once

#include "platform/user/user_types.h"

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max);
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
BOOL WaitMessage();

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL PostThreadMessageW(DWORD thread_id, UINT msg, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exit_code);
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Like SendMessageW, but gives up after `timeout` milliseconds of the platform
// clock (returns 0, last error ERROR_TIMEOUT); the late answer is dropped.
LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT flags,
                            UINT timeout, DWORD_PTR* result);
// Queues the message for another thread without waiting (direct call on the own thread).
BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL InSendMessage();
UINT RegisterWindowMessageW(LPCWSTR name);

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

BOOL ChangeWindowMessageFilter(UINT message, DWORD action);
BOOL ChangeWindowMessageFilterEx(HWND hwnd, UINT message, DWORD action, void* filter_status);

// Waits for any of the objects or for a message the thread has not looked at
// yet (WAIT_OBJECT_0 + count), on the platform clock. With wait-all the queue
// is not waited for: the call waits for all objects only.
constexpr DWORD QS_ALLINPUT = 0x04FF;
constexpr DWORD MWMO_WAITALL = 0x0001;
constexpr DWORD MWMO_INPUTAVAILABLE = 0x0004;
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                                DWORD milliseconds, DWORD wake_mask);
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds,
                                  DWORD wake_mask, DWORD flags);

DWORD GetMessageTime();
DWORD GetQueueStatus(UINT flags);

namespace vt {

// Whether a message from another process reaches `hwnd` (the receiving side's
// rule, as described above).
bool AcceptsFromOtherProcess(HWND hwnd, UINT msg, bool posted);

}  // namespace vt
