/*
 * Runs a window on its own thread and records each message its procedure hands to Handle, letting
 * a test script replies, after-hooks and text copying per message. Handle copies the hooks under
 * mu_, calls them unlocked, then appends the record and wakes WaitFor.
 */
#include "testing/hostwindow/host_window.h"

#include <cstdio>
#include <future>

#include "platform/core/sysinfo.h"
#include "platform/proc/clock.h"

namespace vt::testing {
namespace {

// A private message in the WM_APP range whose lParam points at a std::function on the caller's
// stack.
constexpr UINT kRunOnThread = WM_APP + 0x3FF0;

void RegisterHostClass(const std::wstring& name, WNDPROC proc) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name.c_str();
    RegisterClassExW(&wc);  // a second host of the same class finds it registered
}

}  // namespace

std::wstring WideTextAtWParam(WPARAM wparam, LPARAM) {
    auto* text = reinterpret_cast<const wchar_t*>(wparam);
    return text ? std::wstring(text) : std::wstring();
}

std::wstring WideTextAtLParam(WPARAM, LPARAM lparam) {
    auto* text = reinterpret_cast<const wchar_t*>(lparam);
    return text ? std::wstring(text) : std::wstring();
}

HostWindow::HostWindow() : HostWindow(Options{}) {}

HostWindow::HostWindow(Options options) : options_(std::move(options)) {
    // WM_SETTEXT text is captured by default because its lParam is the string; other messages need
    // SetTextCopier.
    copiers_[WM_SETTEXT] = WideTextAtLParam;
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] {
        RegisterHostClass(options_.class_name, &HostWindow::CALLBACK_Proc);
        hwnd_ = CreateWindowExW(0, options_.class_name.c_str(), options_.title.c_str(), WS_POPUP, 0,
                                0, 0, 0, options_.message_only ? HWND_MESSAGE : nullptr, nullptr,
                                nullptr, this);
        thread_id_ = GetCurrentThreadId();
        // Its parameter is a pointer into this process.
        ChangeWindowMessageFilterEx(hwnd_, kRunOnThread, MSGFLT_DISALLOW, nullptr);
        ready.set_value();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
        // The loop ends on WM_QUIT from the destructor, and the window is destroyed here because
        // only its own thread may destroy it.
        if (IsWindow(hwnd_))
            DestroyWindow(hwnd_);
    });
    started.wait();
}

HostWindow::~HostWindow() {
    // Posted to the thread, not the window, so GetMessageW returns 0 and the loop exits.
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
}

LRESULT HostWindow::CALLBACK_Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages before WM_NCCREATE, WM_NCCREATE itself and WM_NCDESTROY are neither recorded nor
    // scripted.
    if (!self || msg == WM_NCCREATE || msg == WM_NCDESTROY)
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    if (msg == kRunOnThread) {
        (*reinterpret_cast<std::function<void()>*>(lparam))();
        return 0;
    }
    return self->Handle(msg, wparam, lparam);
}

LRESULT HostWindow::Handle(UINT msg, WPARAM wparam, LPARAM lparam) {
    HostRecord record;
    record.msg = msg;
    record.wparam = wparam;
    record.lparam = lparam;
    record.tick = vt::CurrentClock().NowMillis();
    // True when another thread sent the message; false when it was posted or sent from this
    // thread.
    record.sent = InSendMessage() != FALSE;
    std::function<LRESULT(const HostRecord&)> reply;
    std::function<void(const HostRecord&)> after;
    TextCopier copier;
    {
        // Hooks are copied out and run after the lock is dropped, so a hook may call SetReply or
        // Records without deadlocking.
        std::lock_guard<std::mutex> lock(mu_);
        if (auto it = replies_.find(msg); it != replies_.end())
            reply = it->second;
        if (auto it = afters_.find(msg); it != afters_.end())
            after = it->second;
        if (auto it = copiers_.find(msg); it != copiers_.end())
            copier = it->second;
    }
    if (msg == WM_COPYDATA) {
        // The sender's data is only valid during the send, so the bytes are copied into the record
        // now.
        if (auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam)) {
            record.dw_data = cds->dwData;
            if (cds->lpData)
                record.bytes.assign(static_cast<const char*>(cds->lpData), cds->cbData);
        }
    }
    if (copier)
        record.text = copier(wparam, lparam);
    record.result = reply ? reply(record) : DefWindowProcW(hwnd_, msg, wparam, lparam);
    if (after)
        after(record);
    {
        std::lock_guard<std::mutex> lock(mu_);
        // The record is appended only after the reply and after-hook have run, so WaitFor never
        // sees a message still being handled.
        records_.push_back(record);
    }
    cv_.notify_all();
    return record.result;
}

void HostWindow::SetReply(UINT msg, LRESULT value) {
    SetReply(msg, [value](const HostRecord&) { return value; });
}

void HostWindow::SetReply(UINT msg, std::function<LRESULT(const HostRecord&)> reply) {
    std::lock_guard<std::mutex> lock(mu_);
    replies_[msg] = std::move(reply);
}

void HostWindow::SetAfter(UINT msg, std::function<void(const HostRecord&)> after) {
    std::lock_guard<std::mutex> lock(mu_);
    afters_[msg] = std::move(after);
}

void HostWindow::SetTextCopier(UINT msg, TextCopier copier) {
    std::lock_guard<std::mutex> lock(mu_);
    copiers_[msg] = std::move(copier);
}

std::vector<HostRecord> HostWindow::Records() const {
    std::lock_guard<std::mutex> lock(mu_);
    return records_;
}

std::vector<HostRecord> HostWindow::Records(UINT msg) const {
    std::vector<HostRecord> out;
    for (auto& r : Records()) {
        if (r.msg == msg)
            out.push_back(r);
    }
    return out;
}

void HostWindow::Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    records_.clear();
}

std::optional<HostRecord> HostWindow::WaitFor(UINT msg, std::function<bool(const HostRecord&)> pred,
                                              std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mu_);
    std::optional<HostRecord> found;
    // pred runs under mu_, so it must not call back into this HostWindow. Records are searched
    // oldest first, and a match already present returns at once.
    cv_.wait_for(lock, timeout, [&] {
        for (auto& r : records_) {
            if (r.msg == msg && (!pred || pred(r))) {
                found = r;
                return true;
            }
        }
        return false;
    });
    // Short timeouts check that a message stays away, so only waits of a second or more report.
    if (!found && timeout >= std::chrono::seconds(1))  // a guard, not a poll
        std::fprintf(stderr, "HostWindow: message %u (0x%X) did not arrive within %lld ms\n",
                     msg, msg, static_cast<long long>(timeout.count()));
    return found;
}

void HostWindow::RunOnThread(std::function<void()> fn) {
    // fn stays alive because SendMessageW returns only after the window thread has run it.
    SendMessageW(hwnd_, kRunOnThread, 0, reinterpret_cast<LPARAM>(&fn));
}

}  // namespace vt::testing
