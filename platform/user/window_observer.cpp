/*
 * Keeps one observer shared behind g_mu and reports changes to top-level windows to it.
 * ObserveWindow copies the shared pointer under g_mu, checks the window under the registry lock,
 * and then calls the observer with neither lock held. This way the observer can be replaced, or
 * can call back into the layer, while a report is in progress.
 */
#include "platform/user/window_observer.h"

#include <memory>
#include <mutex>

#include "platform/user/internal.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

namespace vt {
namespace {

std::mutex g_mu;
// A shared_ptr, so a call already in progress keeps the old observer alive after SetWindowObserver
// replaces it.
std::shared_ptr<WindowObserver> g_observer;

}  // namespace

void SetWindowObserver(WindowObserver observer) {
    std::lock_guard<std::mutex> lock(g_mu);
    // An empty function is stored as null, which makes ObserveWindow return before looking up the
    // window.
    g_observer = observer ? std::make_shared<WindowObserver>(std::move(observer)) : nullptr;
}

HWND StackedAfter(HWND hwnd) {
    vt::MutexLock lock(user::Reg().mu);
    auto w = user::FindLocalLocked(hwnd);
    return w ? w->stacked_after : nullptr;
}

bool KeepsItsPlace(HWND hwnd) {
    RECT rect{};
    if (!GetWindowRect(hwnd, &rect))
        return false;
    WINDOWPOS pos{hwnd,        HWND_TOP, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE};
    // The window's procedure may add SWP_NOZORDER to pos.flags. Only that flag is read back, and
    // the window is not moved.
    SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    return (pos.flags & SWP_NOZORDER) != 0;
}

namespace user {

void ObserveWindow(HWND hwnd, WindowChange change) {
    std::shared_ptr<WindowObserver> observer;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        observer = g_observer;
    }
    if (!observer)
        return;
    {
        vt::MutexLock lock(Reg().mu);
        auto w = FindLocalLocked(hwnd);
        if (!w || (w->style & WS_CHILD) || w->message_only)
            return;
    }
    (*observer)(hwnd, change);
}

}  // namespace user
}  // namespace vt
