#include "platform/user/window_observer.h"

#include <memory>
#include <mutex>

#include "platform/user/internal.h"

namespace vt {
namespace {

std::mutex g_mu;
std::shared_ptr<WindowObserver> g_observer;

}  // namespace

void SetWindowObserver(WindowObserver observer) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_observer = observer ? std::make_shared<WindowObserver>(std::move(observer)) : nullptr;
}

namespace user {

void ObserveWindow(HWND hwnd, bool destroyed) {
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
    (*observer)(hwnd, destroyed ? WindowChange::kDestroyed : WindowChange::kChanged);
}

}  // namespace user
}  // namespace vt
