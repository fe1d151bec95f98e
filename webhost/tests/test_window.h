// A plain platform window on the test's thread that records the messages it receives.
#pragma once

#include <vector>

#include "platform/user/message.h"
#include "platform/user/window.h"

namespace webhost_test {

struct Received {
    UINT msg;
    WPARAM wparam;
};

inline std::vector<Received>& ReceivedMessages() {
    static std::vector<Received> received;
    return received;
}

inline LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_SYSCOMMAND || msg == WM_PARENTNOTIFY)
        ReceivedMessages().push_back({msg, wparam});
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// A top-level window whose client area is `width` x `height`.
inline HWND MakeHostWindow(int width, int height) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = L"webhost_test_host";
        RegisterClassExW(&wc);
        registered = true;
    }
    return CreateWindowExW(0, L"webhost_test_host", L"host", WS_POPUP, 0, 0, width, height, nullptr,
                           nullptr, nullptr, nullptr);
}

}  // namespace webhost_test
