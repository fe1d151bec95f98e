// The stand-in update program the hub client starts with "show": it holds the
// update mutex while it runs (a second copy ends at once), shows its window of
// class "UpdateBookling" with its 335 x 250 box, then notes its run in the
// file named by VT_HUB_STANDIN_RECORD (one line "update <command line>"), and
// ends when the window is closed.
#include <cstdio>
#include <cstdlib>

#include "platform/core/handle.h"
#include "platform/core/last_error.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

namespace {

constexpr wchar_t kMutex[] = L"Global\\__UPDATE{037C0212-10EB-4b56-A16C-E47F42149BAA}";

LRESULT UpdateProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int main() {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutex);
    if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        if (mutex != nullptr)
            CloseHandle(mutex);
        return 0;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = UpdateProc;
    wc.lpszClassName = L"UpdateBookling";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, L"UpdateBookling", L"Bookling更新", WS_POPUP, 0, 0, 335, 250,
                                  nullptr, nullptr, nullptr, nullptr);
    if (window != nullptr) {
        ShowWindow(window, SW_SHOW);
        // Noted once the mutex and the window are there, so a reader of the
        // record knows the program is running.
        if (const char* record = std::getenv("VT_HUB_STANDIN_RECORD")) {
            if (FILE* file = std::fopen(record, "ab")) {
                std::fprintf(file, "update %s\n", vt::WideToUtf8String(GetCommandLineW()).c_str());
                std::fclose(file);
            }
        }
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
    }
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
}
