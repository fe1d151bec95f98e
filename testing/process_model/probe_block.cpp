// A small component library for the process-model test, built twice (probe_block_a.so and
// probe_block_b.so) as two independent libraries a host loads. Each makes a window of the UI
// library over the host's window, filled with its own colour, with a timer that counts its
// ticks and notes the thread they run on; reads the clock; sets the last error.
#include <memory>

#include "platform/core/last_error.h"
#include "platform/core/sysinfo.h"
#include "platform/duilib/UIlib.h"
#include "platform/proc/clock.h"
#include "platform/user/message.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr UINT_PTR kTimerId = 7;

class ProbeWindow : public DuiLib::CWindowWnd {
public:
    explicit ProbeWindow(DWORD colour) : colour_(colour) {}
    LPCTSTR GetWindowClassName() const override { return PROBE_CLASS; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_CREATE) {
            pm_.Init(m_hWnd);
            auto* root = new DuiLib::CControlUI;
            root->SetBkColor(colour_);
            pm_.AttachDialog(root);
            SetTimer(m_hWnd, kTimerId, 100, nullptr);
            return 0;
        }
        if (msg == WM_TIMER && wParam == kTimerId) {
            ++ticks;
            tickThread = GetCurrentThreadId();
            return 0;
        }
        LRESULT handled = 0;
        if (pm_.MessageHandler(msg, wParam, lParam, handled))
            return handled;
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }
    void OnFinalMessage(HWND) override { delete this; }

    int ticks = 0;
    DWORD tickThread = 0;

private:
    DWORD colour_;
    DuiLib::CPaintManagerUI pm_;
};

ProbeWindow* g_window = nullptr;

}  // namespace

// A popup window owned by `owner` at the rectangle, filled with 0xAARRGGBB `colour`.
PROBE_EXPORT HWND ProbeCreateWindow(HWND owner, int left, int top, int width, int height,
                                    DWORD colour) {
    g_window = new ProbeWindow(colour);
    return g_window->Create(owner, PROBE_CLASS, WS_POPUP | WS_VISIBLE, 0, left, top, width,
                            height);
}
PROBE_EXPORT int ProbeTimerTicks() { return g_window ? g_window->ticks : 0; }
PROBE_EXPORT DWORD ProbeTimerThread() { return g_window ? g_window->tickThread : 0; }
PROBE_EXPORT unsigned long long ProbeTickCount() { return GetTickCount64(); }
PROBE_EXPORT void ProbeSetLastError(DWORD error) { SetLastError(error); }
PROBE_EXPORT HWND ProbeFindWindow(const wchar_t* windowClass) {
    return FindWindowW(windowClass, nullptr);
}
