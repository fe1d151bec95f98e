// Shared state of the windows-and-messages layer, private to platform/user.
//
// One process-wide registry (windows, classes, focus) behind one mutex, and one
// message queue per thread. Lock order: registry mutex before a queue mutex;
// neither is ever held while a window procedure or a clock call runs.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/thread_annotations.h"
#include "platform/proc/clock.h"
#include "platform/proc/sync.h"
#include "platform/user/thread_loop.h"
#include "platform/user/user_types.h"
#include "platform/user/window_observer.h"

namespace vt::user {

struct ThreadQueue;
struct Window;

// The answer a blocked sender waits for; guarded by the sender queue's mutex.
struct Completion {
    bool done = false;
    LRESULT result = 0;
};

struct SentItem {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    std::shared_ptr<ThreadQueue> sender;  // null: nobody waits (SendNotifyMessage)
    std::shared_ptr<Completion> completion;
};

struct TimerRecord {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    TIMERPROC proc = nullptr;
    bool due = false;
    uint64_t generation = 0;
    vt::TimerId clock_timer = 0;
    std::shared_ptr<vt::Clock> clock;
};

struct ThreadQueue {
    vt::Mutex mu;
    std::condition_variable cv;
    DWORD thread_id = 0;
    bool alive VT_GUARDED_BY(mu) = true;
    std::vector<MSG> posted VT_GUARDED_BY(mu);
    // The size of `taken` when the owner last moved `posted` into it: never less
    // than its size now, so a post within the quota by this count needs no look
    // at `taken_count`.
    size_t taken_at_move VT_GUARDED_BY(mu) = 0;
    std::deque<SentItem> sent VT_GUARDED_BY(mu);
    bool quit_posted VT_GUARDED_BY(mu) = false;
    int quit_code VT_GUARDED_BY(mu) = 0;
    std::vector<TimerRecord> timers VT_GUARDED_BY(mu);
    uint64_t timer_generation VT_GUARDED_BY(mu) = 0;
    UINT_PTR next_thread_timer_id VT_GUARDED_BY(mu) = 0x7FF0;
    int in_send VT_GUARDED_BY(mu) = 0;  // depth of sent messages being handled (InSendMessage)
    // A window of this thread may be invalid: set by InvalidateRect, cleared by
    // a scan of the registry that finds none.
    bool paint_hint VT_GUARDED_BY(mu) = false;
    // Bumped by everything that may end a wait in GetMessageW, so that a
    // filtered wait sleeps until something new arrives.
    uint64_t arrivals VT_GUARDED_BY(mu) = 0;
    uint64_t looked VT_GUARDED_BY(mu) = 0;  // `arrivals` when the thread last looked at its queue
    // Set by an arrival while a MsgWaitForMultipleObjects waits on it (`wake_armed`).
    std::shared_ptr<vt::EventObject> wake = std::make_shared<vt::EventObject>(true, false);
    std::shared_ptr<vt::ThreadLoop> loop;  // another loop the thread runs while it waits
    // Which waits of the owning thread an arrival must end (NoteArrival): only
    // the owner waits on its queue, so each is one wait or none.
    bool sleeping VT_GUARDED_BY(mu) = false;    // on `cv`
    bool wake_armed VT_GUARDED_BY(mu) = false;  // `wake` was reset for a wait
    int loop_waits VT_GUARDED_BY(mu) = 0;       // nested RunUntil calls of `loop`
    bool loop_woken VT_GUARDED_BY(mu) = false;  // `loop` was woken since the thread looked

    // What the owning thread reads and writes for every message it takes, on
    // cache lines of its own, so that a stream of posts and its handling do not
    // make the two threads pass lines back and forth for every message.
    //
    // Posted messages the owner has moved out of `posted` in one go, not yet
    // taken from `taken_next` on, all older than those in `posted`. Only the
    // owning thread touches them, without the lock: the owner takes the lock once
    // per batch, not per message. The two vectors trade places, so a steady
    // stream of posts allocates nothing.
    alignas(64) std::vector<MSG> taken;
    size_t taken_next = 0;
    std::atomic<size_t> taken_count{0};  // messages left in `taken`, for the posters' quota
    // Set while `sent` may not be empty (cleared under the lock when it is seen
    // empty): the owner takes from `taken` without the lock only while it is
    // clear, as sent messages go first.
    std::atomic<bool> sent_waiting{false};

    // The first of the messages the owner holds and has not taken yet.
    std::vector<MSG>::iterator FirstHeld() {
        return taken.begin() + static_cast<ptrdiff_t>(taken_next);
    }
    // Publishes how many messages the owner holds, after `taken` changed.
    void CountHeld() { taken_count.store(taken.size() - taken_next, std::memory_order_relaxed); }
};

// The wake-ups an arrival owes, found under the queue's lock and delivered
// after it; `queue` keeps the queue alive meanwhile (null: nobody to wake).
struct Wakeup {
    std::shared_ptr<ThreadQueue> queue;
    bool cv = false;
    bool event = false;
    std::shared_ptr<vt::ThreadLoop> loop;
    // Call without the queue's lock.
    void Deliver() const;
};
// Records an arrival (anything that may end a wait for messages: a post, a
// send, a due timer, an invalidated window) and says whom it must wake. A
// thread busy with its messages is not woken, so a stream of posts to it costs
// no wake-up calls.
Wakeup NoteArrival(const std::shared_ptr<ThreadQueue>& queue) VT_REQUIRES(queue->mu);

struct WindowClass {
    std::wstring name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int cls_extra = 0;
    int wnd_extra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON icon_small = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::wstring menu_name;
};

// The suite's own messages that carry pointers: the process-exit report (lParam
// points at the process id), the app-list event (lParam points at a string), the
// app store's two messages (pointers to the sender's objects) and the chat
// library's text messages (wParam points at a text).
constexpr std::array<UINT, 6> kPointerMessages{2033, 1235, 0x2B11, 0x2B12, 0xFBA, 0xFBB};

struct Registry {
    vt::Mutex mu;
    std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows VT_GUARDED_BY(mu);
    // Moved on (under `mu`) whenever a window is added or removed or its procedure or user data
    // is set, so a thread may keep what it looked up until then (the procedure it dispatches
    // to, the queue it posts to, the user data it reads). On a cache line of its own: it is
    // read on every dispatch, the lock beside it changes hands.
    alignas(64) std::atomic<uint64_t> windows_generation{0};
    char after_generation[64 - sizeof(std::atomic<uint64_t>)] = {};
    std::vector<HWND> top_level VT_GUARDED_BY(mu);  // z-order, top first
    // key: lower-case name
    std::map<std::wstring, std::shared_ptr<WindowClass>> classes VT_GUARDED_BY(mu);
    std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> queues VT_GUARDED_BY(mu);
    uint32_t next_index VT_GUARDED_BY(mu) = 1;
    ATOM next_atom VT_GUARDED_BY(mu) = 0xC000;
    HWND focus VT_GUARDED_BY(mu) = nullptr;
    HWND active VT_GUARDED_BY(mu) = nullptr;
    HWND foreground VT_GUARDED_BY(mu) = nullptr;
    HWND capture VT_GUARDED_BY(mu) = nullptr;
    std::set<UINT> process_filter_add VT_GUARDED_BY(mu);
    // Application messages whose parameters point into the sender's memory,
    // refused from other processes until a program allows them again.
    std::set<UINT> process_filter_remove VT_GUARDED_BY(mu){kPointerMessages.begin(),
                                                           kPointerMessages.end()};
};

Registry& Reg();

struct Window {
    HWND hwnd = nullptr;
    std::shared_ptr<ThreadQueue> queue;
    DWORD thread_id = 0;
    std::shared_ptr<WindowClass> cls VT_GUARDED_BY(Reg().mu);
    WNDPROC proc VT_GUARDED_BY(Reg().mu) = nullptr;
    std::wstring text VT_GUARDED_BY(Reg().mu);
    DWORD style VT_GUARDED_BY(Reg().mu) = 0;
    DWORD exstyle VT_GUARDED_BY(Reg().mu) = 0;
    RECT rect
        VT_GUARDED_BY(Reg().mu){};  // in the parent's client coordinates (screen for top-level)
    RECT client VT_GUARDED_BY(Reg().mu){};  // client area relative to the window's top-left corner
    RECT normal VT_GUARDED_BY(Reg().mu){};  // rectangle to restore from minimised or maximised
    HWND parent VT_GUARDED_BY(Reg().mu) = nullptr;
    HWND owner VT_GUARDED_BY(Reg().mu) = nullptr;
    bool message_only VT_GUARDED_BY(Reg().mu) = false;
    LONG_PTR id VT_GUARDED_BY(Reg().mu) = 0;
    LONG_PTR user_data VT_GUARDED_BY(Reg().mu) = 0;
    HINSTANCE instance VT_GUARDED_BY(Reg().mu) = nullptr;
    std::vector<uint8_t> extra VT_GUARDED_BY(Reg().mu);
    std::vector<HWND> children VT_GUARDED_BY(Reg().mu);  // z-order, top first
    bool destroying VT_GUARDED_BY(Reg().mu) = false;
    bool invalid VT_GUARDED_BY(Reg().mu) = false;
    // What needs painting while invalid, in client coordinates: the union of the rectangles
    // invalidated since the last paint (the whole client for a null one).
    RECT update VT_GUARDED_BY(Reg().mu){};
    HRGN region VT_GUARDED_BY(Reg().mu) = nullptr;
    bool announced VT_GUARDED_BY(Reg().mu) = false;
    std::map<std::wstring, HANDLE> props VT_GUARDED_BY(Reg().mu);
    HMENU menu VT_GUARDED_BY(Reg().mu) = nullptr;
    HICON icon_big VT_GUARDED_BY(Reg().mu) = nullptr;
    HICON icon_small VT_GUARDED_BY(Reg().mu) = nullptr;
    std::set<UINT> filter_allow VT_GUARDED_BY(Reg().mu);
    std::set<UINT> filter_disallow VT_GUARDED_BY(Reg().mu);
    HWND stacked_after VT_GUARDED_BY(Reg().mu) = nullptr;  // the last z-order move (StackedAfter)
};

// The calling thread's queue, made on first use; it lives as long as the thread.
const std::shared_ptr<ThreadQueue>& CurrentQueue();
DWORD CurrentThreadId();

// Window lookups (take the registry lock themselves).
std::shared_ptr<Window> FindLocal(HWND hwnd);
// Same with the lock already held.
std::shared_ptr<Window> FindLocalLocked(HWND hwnd) VT_REQUIRES(Reg().mu);
bool IsLocalHandle(HWND hwnd);
void SetLastErrorInvalidWindow();

// Runs fn(window) under the registry lock and returns true; false with
// ERROR_INVALID_WINDOW_HANDLE when the window is not one of this process.
template <class Fn>
bool WithWindowLocked(HWND hwnd, Fn&& fn) {
    vt::MutexLock lock(Reg().mu);
    auto window = FindLocalLocked(hwnd);
    if (!window) {
        SetLastErrorInvalidWindow();
        return false;
    }
    fn(window);
    return true;
}
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name) VT_REQUIRES(Reg().mu);
// Case-insensitive comparison, as Windows compares class names and titles.
bool SameText(std::wstring_view a, std::wstring_view b);

// Messages the layer itself carries out on the window's thread for callers in
// other processes (ShowWindow, SetForegroundWindow).
constexpr UINT kShowFromOutside = 0x03F0;
constexpr UINT kForegroundFromOutside = 0x03F1;

// Frees the region a window held (null: nothing); only its window frees a region.
void FreeWindowRegion(HRGN region);

// Tells the window observer (window_observer.h) about a top-level window.
void ObserveWindow(HWND hwnd, WindowChange change);

// Hands a sent item its answer and wakes its sender.
void Complete(const SentItem& item, LRESULT result);

// Calls the window's procedure with the registry lock released.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Same, one lookup: false (nothing called) when `hwnd` is no window of this process.
bool CallLocalProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result);

// Forgets everything of a window that is gone: pending sent items are answered 0,
// its posted messages and timers dropped, its announcement withdrawn.
void ReleaseWindowState(const std::shared_ptr<Window>& window);

// Removes timers of `hwnd` on `queue` (all ids when `all_ids`); cancels their clock timers.
void DropTimers(const std::shared_ptr<ThreadQueue>& queue, HWND hwnd, bool all_ids, UINT_PTR id);

// Geometry shared by the window files (window_geometry.cpp); "Locked" ones
// expect the registry lock held.
RECT FrameMargins(DWORD style, DWORD exstyle);
LONG Width(const RECT& r);
LONG Height(const RECT& r);
POINT ClientOriginLocked(const std::shared_ptr<Window>& w) VT_REQUIRES(Reg().mu);
RECT ScreenRectLocked(const std::shared_ptr<Window>& w) VT_REQUIRES(Reg().mu);
std::vector<HWND>& SiblingsLocked(const std::shared_ptr<Window>& w) VT_REQUIRES(Reg().mu);
void Unlink(std::vector<HWND>& list, HWND hwnd);
// Asks the procedure (WM_NCCALCSIZE) for the client area of `rect`.
RECT ComputeClient(HWND hwnd, const RECT& rect);
// Brings the record other processes read up to date, if the window has one.
void Reannounce(const std::shared_ptr<Window>& w);
void NotifyQueue(const std::shared_ptr<Window>& w);

// Cross-process side (remote.cpp).
void Announce(const std::shared_ptr<Window>& window);
void Unannounce(HWND hwnd);
bool IsRemoteHandle(HWND hwnd);
struct RemoteWindowInfo {
    HWND hwnd = nullptr;
    DWORD pid = 0;
    DWORD tid = 0;
    std::wstring cls;
    std::wstring title;
    bool visible = false;
};
std::optional<RemoteWindowInfo> ReadRemote(HWND hwnd);
std::vector<RemoteWindowInfo> ListRemote();
// Returns false with last error set when the window cannot be reached.
bool RemotePost(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT RemoteSend(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, bool* ok);

// Waits on the calling thread's queue until `completion` is done, handling
// messages that other threads send to this thread's windows meanwhile.
LRESULT WaitForCompletion(const std::shared_ptr<ThreadQueue>& queue,
                          const std::shared_ptr<Completion>& completion);

// The runtime folder of this layer, created with mode 0700; empty when unusable.
std::string UserRuntimeFolder();
// A sub-folder of it (created); empty when the runtime folder is unusable.
std::string UserRuntimeSubFolder(const char* name);
// The key=value lines of a record file.
std::map<std::string, std::string> ParseKeyValues(const std::string& text);
// Writes `bytes` to `path` by a temporary file and a rename.
bool WriteFileReplacing(const std::string& path, const std::string& bytes);
bool ReadFileToString(const std::string& path, std::string& out);
bool ProcessAlive(DWORD pid);
std::string HexEncode(const std::string& bytes);
std::string HexDecode(const std::string& hex);

// Log line of this layer (stderr; tests may capture it).
void Log(const std::wstring& line);

}  // namespace vt::user
