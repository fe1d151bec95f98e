// A window class for tests whose procedure records every message and runs a
// per-window handler, plus a thread that owns windows and runs a message loop.
#pragma once

#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/user/message.h"
#include "platform/user/window.h"

namespace vt::testing_support {

// One message as Proc received it, logged before any handler runs.
struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
};

using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

// A single instance shared by every TestClass window on any thread, such as WindowThread's. All
// state is guarded by mu_.
class Recorder {
public:
    static Recorder& Get() {
        static Recorder r;
        return r;
    }
    // Clear also drops the per-window handlers, while ClearSeen keeps them.
    void Clear() {
        std::lock_guard<std::mutex> lock(mu_);
        seen_.clear();
        handlers_.clear();
    }
    void ClearSeen() {
        std::lock_guard<std::mutex> lock(mu_);
        seen_.clear();
    }
    void SetHandler(HWND hwnd, Handler h) {
        std::lock_guard<std::mutex> lock(mu_);
        handlers_[hwnd] = std::move(h);
    }
    // The next window whose WM_NCCREATE reaches Proc claims this handler, so it must be set just
    // before that window is created.
    void SetNextHandler(Handler h) {
        std::lock_guard<std::mutex> lock(mu_);
        next_ = std::move(h);
    }
    // Returns a copy made under the lock, so callers can iterate while messages keep arriving.
    std::vector<Seen> Seen_() {
        std::lock_guard<std::mutex> lock(mu_);
        return seen_;
    }
    // Messages of the given numbers, in order, as (hwnd, msg) pairs.
    std::vector<std::pair<HWND, UINT>> Filter(std::initializer_list<UINT> msgs) {
        std::vector<std::pair<HWND, UINT>> out;
        // A number listed twice in msgs yields each matching message twice.
        for (auto& s : Seen_()) {
            for (UINT m : msgs) {
                if (s.msg == m)
                    out.emplace_back(s.hwnd, s.msg);
            }
        }
        return out;
    }

    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        auto& self = Get();
        Handler h;
        {
            std::lock_guard<std::mutex> lock(self.mu_);
            // Every message is logged, including those a handler answers itself.
            self.seen_.push_back({hwnd, msg, wparam, lparam});
            // WM_NCCREATE binds next_ to this hwnd, so the handler already sees the messages that
            // follow during creation.
            if (msg == WM_NCCREATE && self.next_) {
                self.handlers_[hwnd] = std::move(self.next_);
                self.next_ = nullptr;
            }
            auto it = self.handlers_.find(hwnd);
            if (it != self.handlers_.end())
                h = it->second;
        }
        // The handler is a copy called outside the lock, so it may create windows or call back
        // into Recorder. A nullopt result falls through to DefWindowProcW.
        if (h) {
            if (auto r = h(hwnd, msg, wparam, lparam))
                return *r;
        }
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }

private:
    std::mutex mu_;
    std::vector<Seen> seen_;
    std::map<HWND, Handler> handlers_;
    Handler next_;
};

// The class is registered once, on first call, by the static initializer. A failed
// RegisterClassExW is not checked.
inline const wchar_t* TestClass() {
    static const wchar_t* name = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Recorder::Proc;
        wc.cbWndExtra = 16;
        wc.lpszClassName = L"VtTestWindow";
        RegisterClassExW(&wc);
        return L"VtTestWindow";
    }();
    return name;
}

inline HWND MakeWindow(const wchar_t* title = L"test", Handler h = nullptr, HWND parent = nullptr,
                       DWORD style = WS_POPUP) {
    if (h)
        Recorder::Get().SetNextHandler(std::move(h));
    return CreateWindowExW(0, TestClass(), title, style, 0, 0, 100, 80, parent, nullptr, nullptr,
                           nullptr);
}

// A thread that creates a window and pumps its messages until WM_QUIT.
class WindowThread {
public:
    // The constructor blocks on the future until the worker has created its window and stored its
    // ids, so hwnd() and thread_id() are valid once it returns.
    explicit WindowThread(Handler h = nullptr, const wchar_t* title = L"worker") {
        std::promise<HWND> ready;
        auto fut = ready.get_future();
        thread_ = std::thread([this, h, title, &ready] {
            HWND hwnd = MakeWindow(title, h);
            thread_id_ = 0;
            GetWindowThreadProcessId(hwnd, &pid_);
            // Stop needs the worker's thread id to post WM_QUIT to its queue.
            thread_id_ = GetWindowThreadProcessId(hwnd, nullptr);
            ready.set_value(hwnd);
            MSG msg;
            // GetMessageW returns 0 for WM_QUIT and -1 on error, and either one ends the loop.
            while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                DispatchMessageW(&msg);
        });
        hwnd_ = fut.get();
    }
    ~WindowThread() { Stop(); }
    // joinable() turns a second Stop, for example from the destructor, into a no-op.
    void Stop() {
        if (thread_.joinable()) {
            PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
            thread_.join();
        }
    }
    HWND hwnd() const { return hwnd_; }
    DWORD thread_id() const { return thread_id_; }

private:
    std::thread thread_;
    HWND hwnd_ = nullptr;
    DWORD thread_id_ = 0;
    DWORD pid_ = 0;
};

}  // namespace vt::testing_support
