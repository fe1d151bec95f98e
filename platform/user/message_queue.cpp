// Per-thread queues, sending and posting, the message loop and timers.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/core/last_error.h"
#include "platform/core/sysinfo.h"
#include "platform/user/internal.h"
#include "platform/user/message.h"
#include "platform/user/screen.h"
#include "platform/user/window.h"

namespace vt::user {
namespace {

// Ends a thread's queue when the thread ends: waiting senders get 0 and the
// thread's windows are gone without further messages, as when a Windows thread
// exits with windows still open.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (!queue)
            return;
        std::vector<std::shared_ptr<Window>> orphans;
        {
            vt::MutexLock lock(Reg().mu);
            for (auto& [key, w] : Reg().windows) {
                if (w->queue == queue)
                    orphans.push_back(w);
            }
            for (auto& w : orphans) {
                Reg().windows.erase(reinterpret_cast<uintptr_t>(w->hwnd));
                Reg().windows_generation.fetch_add(1, std::memory_order_release);
                auto& top = Reg().top_level;
                top.erase(std::remove(top.begin(), top.end(), w->hwnd), top.end());
            }
            Reg().queues.erase(queue->thread_id);
        }
        for (auto& w : orphans)
            ReleaseWindowState(w);
        std::deque<SentItem> pending;
        std::vector<TimerRecord> timers;
        {
            vt::MutexLock lock(queue->mu);
            queue->alive = false;
            pending.swap(queue->sent);
            timers.swap(queue->timers);
            queue->posted.clear();
        }
        queue->taken.clear();
        queue->taken_next = 0;
        for (auto& t : timers) {
            if (t.clock)
                t.clock->Cancel(t.clock_timer);
        }
        for (auto& item : pending)
            Complete(item, 0);
    }
};

thread_local QueueHolder t_holder;
thread_local DWORD t_message_time = 0;

bool Matches(HWND filter, UINT min, UINT max, HWND hwnd, UINT msg) {
    if (filter && filter != hwnd)
        return false;
    if (min == 0 && max == 0)
        return true;
    return msg >= min && msg <= max;
}

// A message's time stamp. On the real clock it is read from the kernel's coarse copy of the
// monotonic clock (a few milliseconds of resolution, as Windows' tick count has), which costs
// a memory read where the precise clock can cost a trip to the hypervisor on every post.
DWORD MessageTime() {
    vt::Clock& clock = vt::CurrentClock();
    timespec ts;
    if (clock.IsVirtual() || clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0)
        return static_cast<DWORD>(clock.NowMillis());
    return static_cast<DWORD>(static_cast<uint64_t>(ts.tv_sec) * 1000 +
                              static_cast<uint64_t>(ts.tv_nsec) / 1'000'000);
}

MSG MakeMsg(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wparam;
    m.lParam = lparam;
    m.time = MessageTime();
    return m;
}

void DispatchSent(const std::shared_ptr<ThreadQueue>& queue, const SentItem& item) {
    LRESULT result = 0;
    if (FindLocal(item.hwnd)) {
        {
            vt::MutexLock lock(queue->mu);
            ++queue->in_send;
        }
        result = CallProc(item.hwnd, item.msg, item.wparam, item.lparam);
        {
            vt::MutexLock lock(queue->mu);
            --queue->in_send;
        }
    }
    Complete(item, result);
}

// Sleeps on the queue's condition until an arrival (NoteArrival) or a
// completion wakes it; callers look again at what they wait for.
void Sleep(const std::shared_ptr<ThreadQueue>& queue, vt::MutexLock& lock) VT_REQUIRES(queue->mu) {
    queue->sleeping = true;
    queue->cv.wait(lock.native());
    queue->sleeping = false;
}

// Runs the thread's other loop until `ready()` (called with the queue's lock
// held), woken by arrivals meanwhile: the first arrival after each look wakes it.
void RunLoopUntil(const std::shared_ptr<ThreadQueue>& queue, vt::ThreadLoop& loop,
                  const std::function<bool()>& ready) {
    {
        vt::MutexLock lock(queue->mu);
        ++queue->loop_waits;
    }
    loop.RunUntil([&] {
        vt::MutexLock lock(queue->mu);
        if (ready())
            return true;
        queue->loop_woken = false;  // the loop blocks next: the next arrival wakes it
        return false;
    });
    vt::MutexLock lock(queue->mu);
    --queue->loop_waits;
}

// Handles every message other threads have sent to this thread so far.
void DrainSent(const std::shared_ptr<ThreadQueue>& queue) {
    for (;;) {
        SentItem item;
        {
            vt::MutexLock lock(queue->mu);
            if (queue->sent.empty())
                return;
            item = std::move(queue->sent.front());
            queue->sent.pop_front();
        }
        DispatchSent(queue, item);
    }
}

// A window of this thread that waits for WM_PAINT. When none of the thread's
// windows is invalid at all, drops the queue's paint hint: it is cleared under
// the registry lock, so an InvalidateRect after the scan sets it again.
HWND FindInvalid(const std::shared_ptr<ThreadQueue>& queue, HWND filter) {
    vt::MutexLock lock(Reg().mu);
    bool any_invalid = false;
    for (auto& [key, w] : Reg().windows) {
        if (w->queue != queue || !w->invalid)
            continue;
        any_invalid = true;
        if ((w->style & WS_VISIBLE) && (!filter || filter == w->hwnd))
            return w->hwnd;
    }
    if (!any_invalid) {
        vt::MutexLock queue_lock(queue->mu);
        queue->paint_hint = false;
    }
    return nullptr;
}

// The oldest of the owner's taken messages that the filter lets through (WM_QUIT
// passes every filter); owner thread only.
bool TakePosted(ThreadQueue& queue, LPMSG out, HWND filter, UINT min, UINT max, bool remove) {
    auto& taken = queue.taken;
    for (auto it = queue.FirstHeld(); it != taken.end(); ++it) {
        if (Matches(filter, min, max, it->hwnd, it->message) || it->message == WM_QUIT) {
            *out = *it;
            if (remove) {
                if (it == queue.FirstHeld())
                    ++queue.taken_next;
                else
                    taken.erase(it);
                queue.CountHeld();
            }
            return true;
        }
    }
    return false;
}

// What a queue keeps of the room a burst of posts took, once it is taken.
constexpr size_t kKeptPostedRoom = 1024;

// Moves what was posted since the owner last looked behind its taken messages.
void MoveToTaken(ThreadQueue& queue) VT_REQUIRES(queue.mu) {
    auto& taken = queue.taken;
    if (queue.taken_next == taken.size()) {
        taken.clear();
        queue.taken_next = 0;
        taken.swap(queue.posted);
        if (queue.posted.capacity() > kKeptPostedRoom)
            std::vector<MSG>().swap(queue.posted);
    } else {
        taken.erase(taken.begin(), queue.FirstHeld());
        queue.taken_next = 0;
        taken.insert(taken.end(), queue.posted.begin(), queue.posted.end());
        queue.posted.clear();
    }
    queue.taken_at_move = taken.size();
    queue.CountHeld();
}

// One pass over the queue in Windows' order: sent, posted, quit, paint, timer.
// `seen` (if given) gets the arrivals counted before the pass.
bool TakeMessage(const std::shared_ptr<ThreadQueue>& queue, LPMSG out, HWND filter, UINT min,
                 UINT max, bool remove, uint64_t* seen = nullptr) {
    // While nothing was sent, a posted message the owner already holds goes
    // first without the lock: it is older than anything posted since.
    if (!queue->sent_waiting.load(std::memory_order_acquire) &&
        TakePosted(*queue, out, filter, min, max, remove))
        return true;
    vt::MutexLock lock(queue->mu);
    queue->looked = queue->arrivals;
    if (seen)
        *seen = queue->looked;
    while (!queue->sent.empty()) {
        SentItem item = std::move(queue->sent.front());
        queue->sent.pop_front();
        lock.unlock();
        DispatchSent(queue, item);
        lock.lock();
    }
    queue->sent_waiting.store(false, std::memory_order_relaxed);
    MoveToTaken(*queue);
    if (TakePosted(*queue, out, filter, min, max, remove))
        return true;
    if (queue->quit_posted) {
        *out = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(queue->quit_code), 0);
        if (remove)
            queue->quit_posted = false;
        return true;
    }
    // The registry is scanned only while a window of this thread may be invalid.
    if (queue->paint_hint && Matches(nullptr, min, max, nullptr, WM_PAINT)) {
        lock.unlock();
        if (HWND invalid = FindInvalid(queue, filter)) {
            *out = MakeMsg(invalid, WM_PAINT, 0, 0);
            return true;
        }
        lock.lock();
    }
    for (auto& t : queue->timers) {
        if (t.due && Matches(filter, min, max, t.hwnd, WM_TIMER)) {
            *out = MakeMsg(t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc));
            if (remove)
                t.due = false;
            return true;
        }
    }
    return false;
}

// Windows' quota of posted messages per queue: a thread that stops reading its
// queue cannot make its posters fill the memory.
constexpr size_t kPostedQuota = 10000;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;

// Queues a posted message; with its lock held (and the registry's, when the
// caller looked up a window), so the caller delivers `wakeup` after both.
bool PostLocked(const std::shared_ptr<ThreadQueue>& queue, const MSG& msg, Wakeup& wakeup)
    VT_REQUIRES(queue->mu) {
    if (!queue->alive) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    const size_t waiting = queue->posted.size();
    if (waiting + queue->taken_at_move >= kPostedQuota &&
        waiting + queue->taken_count.load(std::memory_order_relaxed) >= kPostedQuota) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    queue->posted.push_back(msg);
    wakeup = NoteArrival(queue);
    return true;
}

bool PostTo(const std::shared_ptr<ThreadQueue>& queue, const MSG& msg) {
    Wakeup wakeup;
    {
        vt::MutexLock lock(queue->mu);
        if (!PostLocked(queue, msg, wakeup))
            return false;
    }
    wakeup.Deliver();
    return true;
}

enum class PostResult { Posted, Failed, NotLocal };

// Posts to a window of this process. The registry is looked at only when the
// window differs from this thread's last one or windows came, went or were
// subclassed since (Registry::windows_generation): the window's thread takes the
// registry's lock for the messages it handles, and a poster that takes it too for
// every post makes the two threads hand the lock back and forth.
PostResult PostToWindow(const MSG& msg) {
    struct LastTarget {
        HWND hwnd = nullptr;
        std::shared_ptr<ThreadQueue> queue;
        uint64_t generation = ~uint64_t{0};
    };
    thread_local LastTarget last;
    if (last.hwnd != msg.hwnd ||
        last.generation != Reg().windows_generation.load(std::memory_order_acquire)) {
        vt::MutexLock registry(Reg().mu);
        auto it = Reg().windows.find(reinterpret_cast<uintptr_t>(msg.hwnd));
        if (it == Reg().windows.end()) {
            last = LastTarget{};
            return PostResult::NotLocal;
        }
        last = LastTarget{msg.hwnd, it->second->queue,
                          Reg().windows_generation.load(std::memory_order_relaxed)};
    }
    return PostTo(last.queue, msg) ? PostResult::Posted : PostResult::Failed;
}

std::shared_ptr<ThreadQueue> QueueOfThread(DWORD thread_id) {
    vt::MutexLock lock(Reg().mu);
    auto it = Reg().queues.find(thread_id);
    return it == Reg().queues.end() ? nullptr : it->second.lock();
}

// Queues a sent item on the owner's queue; false when the owner is gone.
bool QueueSent(const std::shared_ptr<ThreadQueue>& target, SentItem item) {
    Wakeup wakeup;
    {
        vt::MutexLock lock(target->mu);
        if (!target->alive)
            return false;
        target->sent.push_back(std::move(item));
        target->sent_waiting.store(true, std::memory_order_release);
        wakeup = NoteArrival(target);
    }
    wakeup.Deliver();
    return true;
}

}  // namespace

DWORD CurrentThreadId() {
    return GetCurrentThreadId();
}

const std::shared_ptr<ThreadQueue>& CurrentQueue() {
    if (!t_holder.queue) {
        auto queue = std::make_shared<ThreadQueue>();
        queue->thread_id = CurrentThreadId();
        {
            vt::MutexLock lock(Reg().mu);
            Reg().queues[queue->thread_id] = queue;
        }
        t_holder.queue = queue;
    }
    return t_holder.queue;
}

Wakeup NoteArrival(const std::shared_ptr<ThreadQueue>& queue) {
    ++queue->arrivals;
    Wakeup wakeup;
    if (queue->sleeping) {
        queue->sleeping = false;  // one notification ends the one wait
        wakeup.cv = true;
    }
    if (queue->wake_armed) {
        queue->wake_armed = false;
        wakeup.event = true;
    }
    if (queue->loop_waits > 0 && !queue->loop_woken) {
        queue->loop_woken = true;  // until the thread looks again
        wakeup.loop = queue->loop;
    }
    if (wakeup.cv || wakeup.event || wakeup.loop)
        wakeup.queue = queue;
    return wakeup;
}

void Wakeup::Deliver() const {
    if (!queue)
        return;
    if (cv)
        queue->cv.notify_one();
    if (event)
        queue->wake->Set();
    if (loop)
        loop->Wake();
}

static std::shared_ptr<vt::ThreadLoop> LoopOf(const std::shared_ptr<ThreadQueue>& queue) {
    vt::MutexLock lock(queue->mu);
    return queue->loop;
}

void Complete(const SentItem& item, LRESULT result) {
    if (!item.sender || !item.completion)
        return;
    {
        vt::MutexLock lock(item.sender->mu);
        item.completion->done = true;
        item.completion->result = result;
    }
    item.sender->cv.notify_all();
}

LRESULT WaitForCompletion(const std::shared_ptr<ThreadQueue>& queue,
                          const std::shared_ptr<Completion>& completion) {
    vt::MutexLock lock(queue->mu);
    while (!completion->done) {
        if (!queue->sent.empty()) {
            SentItem item = std::move(queue->sent.front());
            queue->sent.pop_front();
            lock.unlock();
            DispatchSent(queue, item);
            lock.lock();
            continue;
        }
        Sleep(queue, lock);
    }
    return completion->result;
}

void DropTimers(const std::shared_ptr<ThreadQueue>& queue, HWND hwnd, bool all_ids, UINT_PTR id) {
    std::vector<TimerRecord> dropped;
    {
        vt::MutexLock lock(queue->mu);
        auto& timers = queue->timers;
        for (auto it = timers.begin(); it != timers.end();) {
            if (it->hwnd == hwnd && (all_ids || it->id == id)) {
                dropped.push_back(*it);
                it = timers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& t : dropped) {
        if (t.clock)
            t.clock->Cancel(t.clock_timer);
    }
}

}  // namespace vt::user

using namespace vt::user;

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const auto& queue = CurrentQueue();
    for (;;) {
        uint64_t seen = 0;
        if (TakeMessage(queue, msg, hwnd, filter_min, filter_max, true, &seen)) {
            t_message_time = msg->time;
            return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        std::shared_ptr<vt::ThreadLoop> loop;
        {
            vt::MutexLock lock(queue->mu);
            loop = queue->loop;
            while (!loop && queue->arrivals == seen)
                Sleep(queue, lock);
        }
        if (loop) {
            RunLoopUntil(queue, *loop,
                         [&]() VT_REQUIRES(queue->mu) { return queue->arrivals != seen; });
        }
    }
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
    if (!msg)
        return FALSE;
    const auto& queue = CurrentQueue();
    if (auto loop = LoopOf(queue))
        loop->Poll();
    if (TakeMessage(queue, msg, hwnd, filter_min, filter_max, (remove & PM_REMOVE) != 0)) {
        t_message_time = msg->time;
        return TRUE;
    }
    return FALSE;
}

BOOL WaitMessage() {
    // Returns once something arrived that the thread has not looked at yet.
    auto queue = CurrentQueue();
    DrainSent(queue);
    if (auto loop = LoopOf(queue)) {
        RunLoopUntil(queue, *loop, [&]() VT_REQUIRES(queue->mu) {
            return queue->arrivals != queue->looked || !queue->sent.empty();
        });
        return TRUE;
    }
    vt::MutexLock lock(queue->mu);
    while (queue->arrivals == queue->looked && queue->sent.empty())
        Sleep(queue, lock);
    return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    // A US keyboard without dead keys: the characters of letters, digits and the
    // control keys; every other key makes no character.
    auto vk = static_cast<int>(msg->wParam);
    bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    wchar_t ch = 0;
    if (vk >= 'A' && vk <= 'Z') {
        ch = static_cast<wchar_t>(shift ? vk : vk - 'A' + 'a');
    } else if (vk >= '0' && vk <= '9' && !shift) {
        ch = static_cast<wchar_t>(vk);
    } else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB ||
               vk == VK_ESCAPE) {
        ch = vk == VK_RETURN ? L'\r' : static_cast<wchar_t>(vk);
    }
    if (ch == 0)
        return FALSE;
    UINT char_msg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    return PostMessageW(msg->hwnd, char_msg, static_cast<WPARAM>(ch), msg->lParam);
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    LRESULT result = 0;
    if (!CallLocalProc(msg->hwnd, msg->message, msg->wParam, msg->lParam, &result)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (msg->message == WM_PAINT) {
        // No pixels to keep invalid: a procedure that skipped BeginPaint must not
        // get WM_PAINT for ever.
        ValidateRect(msg->hwnd, nullptr);
    }
    return result;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (!hwnd)
        return PostThreadMessageW(CurrentThreadId(), msg, wparam, lparam);
    if (hwnd == HWND_BROADCAST) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    switch (PostToWindow(MakeMsg(hwnd, msg, wparam, lparam))) {
        case PostResult::Posted:
            return TRUE;
        case PostResult::Failed:
            return FALSE;
        case PostResult::NotLocal:
            break;
    }
    if (IsRemoteHandle(hwnd))
        return RemotePost(hwnd, msg, wparam, lparam) ? TRUE : FALSE;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

BOOL PostThreadMessageW(DWORD thread_id, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto queue = thread_id == CurrentThreadId() ? CurrentQueue() : QueueOfThread(thread_id);
    if (!queue) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return PostTo(queue, MakeMsg(nullptr, msg, wparam, lparam)) ? TRUE : FALSE;
}

void PostQuitMessage(int exit_code) {
    auto queue = CurrentQueue();
    Wakeup wakeup;
    {
        vt::MutexLock lock(queue->mu);
        queue->quit_posted = true;
        queue->quit_code = exit_code;
        wakeup = NoteArrival(queue);
    }
    wakeup.Deliver();
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto window = FindLocal(hwnd);
    if (!window) {
        if (IsRemoteHandle(hwnd))
            return RemoteSend(hwnd, msg, wparam, lparam, nullptr);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto self = CurrentQueue();
    if (window->queue == self)
        return CallProc(hwnd, msg, wparam, lparam);
    auto completion = std::make_shared<Completion>();
    if (!QueueSent(window->queue, SentItem{hwnd, msg, wparam, lparam, self, completion}))
        return 0;
    return WaitForCompletion(self, completion);
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT flags,
                            UINT timeout, DWORD_PTR* result) {
    auto window = FindLocal(hwnd);
    auto self = CurrentQueue();
    if (!window || window->queue == self) {
        bool ok = window || IsRemoteHandle(hwnd);
        LRESULT r = SendMessageW(hwnd, msg, wparam, lparam);
        if (result)
            *result = static_cast<DWORD_PTR>(r);
        return ok ? 1 : 0;
    }
    auto completion = std::make_shared<Completion>();
    if (!QueueSent(window->queue, SentItem{hwnd, msg, wparam, lparam, self, completion}))
        return 0;
    // The deadline is a clock timer that completes the wait in place of the answer.
    auto deadline_hit = std::make_shared<bool>(false);
    std::weak_ptr<ThreadQueue> weak_self = self;
    auto clock = vt::CurrentClockShared();
    auto timer =
        clock->Schedule(clock->NowMillis() + timeout, 0, [weak_self, completion, deadline_hit] {
            auto q = weak_self.lock();
            if (!q)
                return;
            {
                vt::MutexLock lock(q->mu);
                if (completion->done)
                    return;
                completion->done = true;
                completion->result = 0;
                *deadline_hit = true;
            }
            q->cv.notify_all();
        });
    LRESULT r = WaitForCompletion(self, completion);
    clock->Cancel(timer);
    bool timed_out;
    {
        vt::MutexLock lock(self->mu);
        timed_out = *deadline_hit;
    }
    if (timed_out) {
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    if (result)
        *result = static_cast<DWORD_PTR>(r);
    return 1;
}

BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto window = FindLocal(hwnd);
    if (!window) {
        if (IsRemoteHandle(hwnd))
            return RemotePost(hwnd, msg, wparam, lparam) ? TRUE : FALSE;
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (window->queue == CurrentQueue()) {
        CallProc(hwnd, msg, wparam, lparam);
        return TRUE;
    }
    return QueueSent(window->queue, SentItem{hwnd, msg, wparam, lparam, nullptr, nullptr}) ? TRUE
                                                                                           : FALSE;
}

BOOL InSendMessage() {
    auto queue = CurrentQueue();
    vt::MutexLock lock(queue->mu);
    return queue->in_send > 0 ? TRUE : FALSE;
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    // Stable across processes: the same name gives the same number everywhere.
    static_assert(sizeof(wchar_t) == 4);
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    uint32_t h = 2166136261u;
    for (const wchar_t* p = name; *p; ++p) {
        wchar_t c = *p;
        if (c >= L'A' && c <= L'Z')
            c = c - L'A' + L'a';
        h = (h ^ static_cast<uint32_t>(c)) * 16777619u;
    }
    return 0xC000u + (h % 0x3FFFu);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    std::shared_ptr<ThreadQueue> queue;
    if (hwnd) {
        auto window = FindLocal(hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        queue = window->queue;
    } else {
        queue = CurrentQueue();
    }
    if (elapse < 10)
        elapse = 10;  // USER_TIMER_MINIMUM
    UINT_PTR timer_id = id;
    if (!hwnd) {
        vt::MutexLock lock(queue->mu);
        timer_id = ++queue->next_thread_timer_id;
    }
    // Setting an existing timer again restarts it.
    DropTimers(queue, hwnd, false, timer_id);
    auto clock = vt::CurrentClockShared();
    uint64_t generation;
    {
        vt::MutexLock lock(queue->mu);
        generation = ++queue->timer_generation;
    }
    std::weak_ptr<ThreadQueue> weak = queue;
    auto fire = [weak, generation] {
        auto q = weak.lock();
        if (!q)
            return;
        Wakeup wakeup;
        {
            vt::MutexLock lock(q->mu);
            for (auto& t : q->timers) {
                if (t.generation == generation)
                    t.due = true;
            }
            wakeup = NoteArrival(q);
        }
        wakeup.Deliver();
    };
    TimerRecord record;
    record.hwnd = hwnd;
    record.id = timer_id;
    record.proc = proc;
    record.generation = generation;
    record.clock = clock;
    {
        vt::MutexLock lock(queue->mu);
        queue->timers.push_back(record);
    }
    vt::TimerId clock_timer = clock->Schedule(clock->NowMillis() + elapse, elapse, fire);
    {
        vt::MutexLock lock(queue->mu);
        for (auto& t : queue->timers) {
            if (t.generation == generation)
                t.clock_timer = clock_timer;
        }
    }
    return hwnd ? (id ? id : 1) : timer_id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::shared_ptr<ThreadQueue> queue;
    if (hwnd) {
        auto window = FindLocal(hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        queue = window->queue;
    } else {
        queue = CurrentQueue();
    }
    bool found = false;
    {
        vt::MutexLock lock(queue->mu);
        for (auto& t : queue->timers)
            found = found || (t.hwnd == hwnd && t.id == id);
    }
    if (!found)
        return FALSE;
    DropTimers(queue, hwnd, false, id);
    return TRUE;
}

void vt::SetThreadLoop(std::shared_ptr<vt::ThreadLoop> loop) {
    auto queue = CurrentQueue();
    vt::MutexLock lock(queue->mu);
    queue->loop = std::move(loop);
}

std::shared_ptr<vt::ThreadLoop> vt::GetThreadLoop() {
    return LoopOf(CurrentQueue());
}

DWORD GetMessageTime() {
    return t_message_time;
}

DWORD GetQueueStatus(UINT flags) {
    auto queue = CurrentQueue();
    vt::MutexLock lock(queue->mu);
    DWORD status = 0;
    if (!queue->posted.empty() || queue->taken_next < queue->taken.size())
        status |= 0x0008;  // QS_POSTMESSAGE
    if (!queue->sent.empty())
        status |= 0x0040;  // QS_SENDMESSAGE
    for (auto& t : queue->timers) {
        if (t.due)
            status |= 0x0010;  // QS_TIMER
    }
    return (status << 16) | status;
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD,
                                  DWORD flags) {
    std::vector<std::shared_ptr<vt::Waitable>> objects;
    for (DWORD i = 0; i < count; ++i) {
        auto object = vt::HandleObject<vt::Waitable>(handles[i]);
        if (!object)
            return WAIT_FAILED;
        objects.push_back(std::move(object));
    }
    uint64_t deadline = vt::DeadlineAfter(milliseconds);
    if (flags & MWMO_WAITALL)
        return vt::WaitForObjects(objects, true, deadline);
    auto queue = CurrentQueue();
    {
        vt::MutexLock lock(queue->mu);
        if (queue->arrivals != queue->looked || !queue->sent.empty())
            return WAIT_OBJECT_0 + count;
        queue->wake->Reset();
        queue->wake_armed = true;
    }
    objects.push_back(queue->wake);
    return vt::WaitForObjects(objects, false, deadline);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                                DWORD milliseconds, DWORD wake_mask) {
    return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wake_mask,
                                       wait_all ? MWMO_WAITALL : 0);
}
