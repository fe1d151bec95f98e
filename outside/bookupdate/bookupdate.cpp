// The stand-in update program the hub client starts with "show" ("update" beside it): it holds
// the update mutex while it runs (a second copy ends at once), shows its window of class
// "UpdateBookling" in the 335 x 250 box the hub places it by, notes its run in the file named by
// VT_HUB_STANDIN_RECORD (one line "update <command line>") once the window is there, and ends
// when the window is closed.
#include "outside/standin/standin_window.h"
#include "platform/core/handle.h"
#include "platform/core/last_error.h"
#include "platform/core/module.h"
#include "platform/proc/sync.h"

namespace {

constexpr wchar_t kMutex[] = L"Global\\__UPDATE{037C0212-10EB-4b56-A16C-E47F42149BAA}";

}  // namespace

int main() {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutex);
    if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        if (mutex != nullptr)
            CloseHandle(mutex);
        return 0;
    }
    standin::StandInWindow window;
    window.windowClass = L"UpdateBookling";
    window.title = L"Bookling更新";
    window.heading = L"检查更新";
    window.text = L"这里是Bookling更新程序的位置。本机装的是它的替身：它不连接更新服务器，"
                  L"也不改动任何文件。";
    window.width = 335;
    window.height = 250;
    const int result = standin::RunStandInWindow(
        window, vt::ProgramDirectory() + L"/skin/standin/", [] { standin::NoteRun("update"); });
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return result;
}
