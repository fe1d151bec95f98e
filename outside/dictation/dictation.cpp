// The stand-in dictation program the hub client starts: it notes its run in
// the file named by VT_HUB_STANDIN_RECORD (one line "dictation <command line>",
// nothing without the setting), shows a window of class "BooklingDictation"
// and ends when that window is closed.
#include <cstdio>
#include <cstdlib>

#include "platform/core/module.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

namespace {

LRESULT DictationProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int main() {
    if (const char* record = std::getenv("VT_HUB_STANDIN_RECORD")) {
        if (FILE* file = std::fopen(record, "ab")) {
            std::fprintf(file, "dictation %s\n", vt::WideToUtf8String(GetCommandLineW()).c_str());
            std::fclose(file);
        }
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = DictationProc;
    wc.lpszClassName = L"BooklingDictation";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, L"BooklingDictation", L"Bookling听写", WS_OVERLAPPEDWINDOW,
                                  100, 100, 480, 360, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr)
        return 1;
    ShowWindow(window, SW_SHOW);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}
