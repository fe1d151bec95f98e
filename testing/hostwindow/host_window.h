// A scriptable host window for tests: it lives on its own thread with its own
// message loop, records every message it receives (number, parameters, the
// platform clock's tick at arrival, whether it was sent), copies the texts and
// bytes that a message carries while the call lasts, answers by a reply policy,
// and lets a test wait for a message that matches a predicate.
//
// Thread safety: every member may be called from any thread. Reply policies and
// after-handlers run on the window's thread, inside the message's handling, so
// they may call back into the code under test as a real host would.
// Ownership: the window and its thread end with the object.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/user/message.h"
#include "platform/user/window.h"

namespace vt::testing {

struct HostRecord {
    UINT msg = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    uint64_t tick = 0;      // vt::CurrentClock().NowMillis() at arrival
    bool sent = false;      // arrived by SendMessage (InSendMessage) rather than the queue
    std::wstring text;      // what the message's text copier found
    std::string bytes;      // WM_COPYDATA: the bytes, copied during the call
    ULONG_PTR dw_data = 0;  // WM_COPYDATA: dwData
    LRESULT result = 0;     // what the window answered
};

// Reads the text a message points to; runs during the call, when the pointer is valid.
using TextCopier = std::function<std::wstring(WPARAM, LPARAM)>;
// wParam (or lParam) as a NUL-terminated wide string.
std::wstring WideTextAtWParam(WPARAM wparam, LPARAM lparam);
std::wstring WideTextAtLParam(WPARAM wparam, LPARAM lparam);

class HostWindow {
public:
    struct Options {
        std::wstring class_name = L"VtHostWindow";
        std::wstring title = L"host";
        // Top-level windows are announced to other processes; message-only ones are not.
        bool message_only = false;
    };

    HostWindow();
    explicit HostWindow(Options options);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    DWORD thread_id() const { return thread_id_; }

    // Answers `msg` with a fixed value or a function of the record (default: DefWindowProcW).
    void SetReply(UINT msg, LRESULT value);
    void SetReply(UINT msg, std::function<LRESULT(const HostRecord&)> reply);
    // Runs after the reply, still inside the handling (e.g. the pop calls of a real host).
    void SetAfter(UINT msg, std::function<void(const HostRecord&)> after);
    void SetTextCopier(UINT msg, TextCopier copier);

    std::vector<HostRecord> Records() const;
    std::vector<HostRecord> Records(UINT msg) const;
    void Clear();

    // Waits until a record of `msg` that `pred` accepts exists (also one that came
    // before the call) and returns it; nullopt after `timeout` of real time (with a line
    // on stderr naming the message that did not arrive), a
    // guard against a hung test, not a measure of the code under test.
    std::optional<HostRecord> WaitFor(UINT msg,
                                      std::function<bool(const HostRecord&)> pred = nullptr,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Runs `fn` on the window's thread and waits for it.
    void RunOnThread(std::function<void()> fn);

private:
    static LRESULT CALLBACK_Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    LRESULT Handle(UINT msg, WPARAM wparam, LPARAM lparam);

    Options options_;
    HWND hwnd_ = nullptr;
    DWORD thread_id_ = 0;
    std::thread thread_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<HostRecord> records_;
    std::map<UINT, std::function<LRESULT(const HostRecord&)>> replies_;
    std::map<UINT, std::function<void(const HostRecord&)>> afters_;
    std::map<UINT, TextCopier> copiers_;
};

}  // namespace vt::testing
