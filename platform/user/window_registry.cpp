// The process-wide window registry, window classes and the procedure call.
#include <unistd.h>

#include <algorithm>
#include <cwctype>

#include "platform/core/last_error.h"
#include "platform/user/internal.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

namespace vt::user {
namespace {

constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;

// Class names are matched case-insensitively: the classes map is keyed by the lowered name, so
// "Button" and "BUTTON" share one key.
std::wstring Lower(std::wstring_view s) {
    std::wstring out(s);
    for (auto& c : out)
        c = static_cast<wchar_t>(std::towlower(c));
    return out;
}

// The built-in classes use DefWindowProcW and CS_GLOBALCLASS. That flag lets RegisterClassExW
// replace them by name. Their atoms are taken from next_atom in list order.
void RegisterBuiltInClasses(Registry& reg) VT_REQUIRES(reg.mu) {
    // The control classes a DuiLib-style library subclasses by name.
    for (const wchar_t* name :
         {L"Edit", L"Static", L"Button", L"ComboBox", L"ListBox", L"#32770"}) {
        auto cls = std::make_shared<WindowClass>();
        cls->name = name;
        cls->atom = reg.next_atom++;
        cls->proc = DefWindowProcW;
        cls->style = CS_GLOBALCLASS;
        reg.classes[Lower(name)] = cls;
    }
}

}  // namespace

// The registry is built on the first call, and function-local static initialisation runs only
// once. Its built-in classes are in place before any caller gets the reference.
Registry& Reg() {
    // Never destroyed: threads may still use it while the process exits.
    static Registry* reg = [] {
        auto* r = new Registry();
        vt::MutexLock lock(r->mu);
        RegisterBuiltInClasses(*r);
        return r;
    }();
    return *reg;
}

// The caller must hold Reg().mu. The handle value is the map key, and the result is null when it
// is absent.
std::shared_ptr<Window> FindLocalLocked(HWND hwnd) {
    auto& windows = Reg().windows;
    auto it = windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == windows.end() ? nullptr : it->second;
}

// A null handle returns null without taking the lock.
std::shared_ptr<Window> FindLocal(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    vt::MutexLock lock(Reg().mu);
    return FindLocalLocked(hwnd);
}

void SetLastErrorInvalidWindow() {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
}

bool IsLocalHandle(HWND hwnd) {
    // A handle of this process carries the process id above bit 24. For example, with pid 1234,
    // every handle whose value shifted right by 24 equals 1234 is local.
    return (reinterpret_cast<uintptr_t>(hwnd) >> 24) == static_cast<uintptr_t>(getpid());
}

std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name) {
    if (!name)
        return nullptr;
    // An atom is matched by a linear scan over every class. A string name is lowered and looked up
    // as a key. The caller holds Reg().mu.
    if (IS_INTRESOURCE(name)) {
        ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        for (auto& [key, cls] : Reg().classes) {
            if (cls->atom == atom)
                return cls;
        }
        return nullptr;
    }
    auto it = Reg().classes.find(Lower(name));
    return it == Reg().classes.end() ? nullptr : it->second;
}

bool SameText(std::wstring_view a, std::wstring_view b) {
    return Lower(a) == Lower(b);
}

// The layer's own messages (kShowFromOutside, kForegroundFromOutside), carried
// out here; false for every other message.
static bool CallOwnMessage(HWND hwnd, UINT msg, WPARAM wparam, LRESULT* result) {
    // These requests are carried out here, so the window's procedure never receives them.
    if (msg == kShowFromOutside)
        *result = ShowWindow(hwnd, static_cast<int>(wparam));
    else if (msg == kForegroundFromOutside)
        *result = SetForegroundWindow(hwnd);
    else
        return false;
    return true;
}

bool CallLocalProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    // The procedure of the window this thread called last, while no window came, went or was
    // subclassed since: a stream of messages to one window takes the registry's lock once.
    struct LastProc {
        HWND hwnd = nullptr;
        WNDPROC proc = nullptr;
        uint64_t generation = ~uint64_t{0};
    };
    thread_local LastProc last;
    WNDPROC proc;
    // The fast path reads no lock. A different hwnd or a changed generation falls back to the
    // locked lookup, which refreshes the cache.
    if (last.hwnd == hwnd &&
        last.generation == Reg().windows_generation.load(std::memory_order_acquire)) {
        proc = last.proc;
    } else {
        vt::MutexLock lock(Reg().mu);
        auto it = Reg().windows.find(reinterpret_cast<uintptr_t>(hwnd));
        // The result is left untouched for a handle that is not in this process's registry.
        if (it == Reg().windows.end())
            return false;
        proc = it->second->proc;
        // A relaxed load is enough here, because the registry lock is held.
        last = LastProc{hwnd, proc, Reg().windows_generation.load(std::memory_order_relaxed)};
    }
    if (!CallOwnMessage(hwnd, msg, wparam, result))
        *result =
            proc ? proc(hwnd, msg, wparam, lparam) : DefWindowProcW(hwnd, msg, wparam, lparam);
    return true;
}

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    LRESULT result = 0;
    // The result stays 0 when the window is not in the registry, because CallLocalProc then
    // returns false without writing it.
    if (!CallOwnMessage(hwnd, msg, wparam, &result))
        CallLocalProc(hwnd, msg, wparam, lparam, &result);
    return result;
}

// Sent items for this window are first taken out of its queue under the queue lock. Posted
// messages and messages held from FirstHeld() onward are dropped. After the lock is released, the
// orphaned senders are completed with 0, the window's timers are dropped and, if the window was
// announced, it is unannounced.
void ReleaseWindowState(const std::shared_ptr<Window>& window) {
    HWND hwnd = window->hwnd;
    std::deque<SentItem> orphaned;
    {
        vt::MutexLock lock(window->queue->mu);
        auto& sent = window->queue->sent;
        for (auto it = sent.begin(); it != sent.end();) {
            if (it->hwnd == hwnd) {
                orphaned.push_back(std::move(*it));
                it = sent.erase(it);
            } else {
                ++it;
            }
        }
        auto of_window = [hwnd](const MSG& m) { return m.hwnd == hwnd; };
        auto& posted = window->queue->posted;
        posted.erase(std::remove_if(posted.begin(), posted.end(), of_window), posted.end());
        // Windows are destroyed on their own thread, which owns `taken`.
        auto& queue = *window->queue;
        queue.taken.erase(std::remove_if(queue.FirstHeld(), queue.taken.end(), of_window),
                          queue.taken.end());
        queue.CountHeld();
    }
    // Completed outside the queue lock, so the waiting senders get their answer (0) without
    // holding it up.
    for (auto& item : orphaned)
        Complete(item, 0);
    DropTimers(window->queue, hwnd, true, 0);
    bool announced = false;
    {
        vt::MutexLock lock(Reg().mu);
        announced = window->announced;
    }
    if (announced)
        Unannounce(hwnd);
}

}  // namespace vt::user

using namespace vt::user;

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    // Null input, an atom or an empty class name fails with ERROR_INVALID_PARAMETER.
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    vt::MutexLock lock(Reg().mu);
    auto key = Lower(wc->lpszClassName);
    auto existing = Reg().classes.find(key);
    // An existing name can be replaced only if its class has CS_GLOBALCLASS. For example,
    // registering "button" replaces the built-in Button, while registering a program class twice
    // fails with ERROR_CLASS_ALREADY_EXISTS.
    if (existing != Reg().classes.end() && !(existing->second->style & CS_GLOBALCLASS)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    cls->name = wc->lpszClassName;
    // Every registration takes a new atom, even a replacement, so the replaced class's atom is no
    // longer found.
    cls->atom = Reg().next_atom++;
    cls->style = wc->style;
    cls->proc = wc->lpfnWndProc;
    cls->cls_extra = wc->cbClsExtra;
    cls->wnd_extra = wc->cbWndExtra;
    cls->instance = wc->hInstance;
    cls->icon = wc->hIcon;
    cls->icon_small = wc->hIconSm;
    cls->cursor = wc->hCursor;
    cls->background = wc->hbrBackground;
    // Only a string menu name is kept. A resource-id menu name is dropped.
    if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName))
        cls->menu_name = wc->lpszMenuName;
    Reg().classes[key] = cls;
    return cls->atom;
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW ex{};
    // hIconSm stays null from the zero initialisation of ex.
    ex.cbSize = sizeof(ex);
    ex.style = wc->style;
    ex.lpfnWndProc = wc->lpfnWndProc;
    ex.cbClsExtra = wc->cbClsExtra;
    ex.cbWndExtra = wc->cbWndExtra;
    ex.hInstance = wc->hInstance;
    ex.hIcon = wc->hIcon;
    ex.hCursor = wc->hCursor;
    ex.hbrBackground = wc->hbrBackground;
    ex.lpszMenuName = wc->lpszMenuName;
    ex.lpszClassName = wc->lpszClassName;
    return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE) {
    vt::MutexLock lock(Reg().mu);
    auto cls = FindClassLocked(class_name);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // The call fails while any registered window still holds this very class record.
    for (auto& [key, w] : Reg().windows) {
        if (w->cls == cls) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    }
    // Erases by the lowered stored name, so this works when the class was found by atom.
    Reg().classes.erase(Lower(cls->name));
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR class_name, LPWNDCLASSEXW wc) {
    vt::MutexLock lock(Reg().mu);
    auto cls = FindClassLocked(class_name);
    // A null output pointer is also reported as ERROR_CLASS_DOES_NOT_EXIST.
    if (!cls || !wc) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    wc->style = cls->style;
    wc->lpfnWndProc = cls->proc;
    wc->cbClsExtra = cls->cls_extra;
    wc->cbWndExtra = cls->wnd_extra;
    wc->hInstance = cls->instance;
    wc->hIcon = cls->icon;
    wc->hCursor = cls->cursor;
    wc->hbrBackground = cls->background;
    // The menu name is not returned. The class name points at the string held in the class record.
    wc->lpszMenuName = nullptr;
    wc->lpszClassName = cls->name.c_str();
    wc->hIconSm = cls->icon_small;
    return static_cast<BOOL>(cls->atom);
}

DWORD GetClassLongW(HWND hwnd, int index) {
    // Only these two indexes are answered. Any other index fails with ERROR_INVALID_PARAMETER and
    // 0.
    constexpr int GCL_STYLE = -26;
    constexpr int GCW_ATOM = -32;
    vt::MutexLock lock(Reg().mu);
    auto window = FindLocalLocked(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (index == GCL_STYLE)
        return window->cls->style;
    if (index == GCW_ATOM)
        return window->cls->atom;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // A null procedure returns 0 and does not fall back to DefWindowProcW.
    return proc ? proc(hwnd, msg, wparam, lparam) : 0;
}
