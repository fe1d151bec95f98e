/*
 * Implements the driver. Each input method posts one message to the paint window and pumps the
 * queue before returning, so a test's next line sees the effects. Find and DumpTree lay out first
 * so positions are current. ModalAnswer keeps a window-init observer for its lifetime and gives
 * the matching window's manager to its action through a temporary driver.
 */
#include "testing/uidriver/ui_driver.h"

#include <memory>

#include "platform/core/printf.h"
#include "platform/proc/clock.h"

namespace vt {

using namespace DuiLib;

namespace {

// A window that invalidates itself on every paint would keep a pump busy for
// ever; a pump handles at most this many messages.
constexpr int kMaxPumpMessages = 100000;

// The left button flag of mouse messages.
constexpr WPARAM kLeftButton = 0x0001;

// Uses integer halves: the rectangle (10,20,110,61) gives (60,40).
POINT Center(const RECT& rc) {
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

// Writes one line per control, indented two spaces per depth, then recurses into the children of
// any control that answers the "Container" interface.
void DumpInto(CControlUI* control, int depth, std::wstring& out) {
    if (!control)
        return;
    const RECT& rc = control->GetPos();
    out += std::wstring(depth * 2, L' ');
    out +=
        vt::FormatW(L"%s [%s] (%d,%d,%d,%d)%s", control->GetName().GetData(), control->GetClass(),
                    static_cast<int>(rc.left), static_cast<int>(rc.top), static_cast<int>(rc.right),
                    static_cast<int>(rc.bottom), control->IsVisible() ? L"" : L" hidden");
    if (!control->GetText().IsEmpty())
        out += L" \"" + control->GetText().str() + L"\"";
    out += L"\n";
    if (auto* container = static_cast<CContainerUI*>(control->GetInterface(L"Container"))) {
        for (int i = 0; i < container->GetCount(); ++i)
            DumpInto(container->GetItemAt(i), depth + 1, out);
    }
}

}  // namespace

CControlUI* UiDriver::Find(LPCTSTR name) const {
    // Pending layout is applied first, so the returned control carries the positions Click will
    // aim at.
    manager_.UpdateLayout();
    return manager_.FindControl(name);
}

bool UiDriver::Pump() {
    MSG msg{};
    // Returns true when the queue is empty or the cap is reached. A WM_QUIT is taken off the
    // queue, stored in the statics, and ends the pump with false.
    for (int handled = 0; handled < kMaxPumpMessages; ++handled) {
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            return true;
        if (msg.message == WM_QUIT) {
            quit_seen_ = true;
            quit_code_ = static_cast<int>(msg.wParam);
            return false;
        }
        // The paint manager's translation runs its pre-message filters first; only messages it
        // does not consume get the standard translation and dispatch.
        if (!CPaintManagerUI::TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

void UiDriver::AdvanceClock(uint64_t millis) {
    std::shared_ptr<Clock> clock = CurrentClockShared();
    auto* virtualClock = dynamic_cast<VirtualClock*>(clock.get());
    // This pump runs even when the installed clock is not virtual, and in that case the loop never
    // runs. With a virtual clock, AdvanceClock(25) makes 25 one-millisecond steps, each followed
    // by a pump.
    Pump();
    for (uint64_t i = 0; i < millis && virtualClock; ++i) {
        virtualClock->Advance(1);
        Pump();
    }
}

void UiDriver::Post(UINT msg, WPARAM wParam, LPARAM lParam) {
    PostMessageW(Window(), msg, wParam, lParam);
    Pump();
}

bool UiDriver::Click(LPCTSTR name) {
    CControlUI* control = Find(name);
    if (!control || !control->IsVisible())
        return false;
    ClickAt(Center(control->GetPos()));
    return true;
}

void UiDriver::ClickAt(POINT pt) {
    MoveTo(pt);
    Press(pt);
    Release(pt);
}

void UiDriver::MoveTo(POINT pt) {
    Post(WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
}

void UiDriver::Press(POINT pt) {
    Post(WM_LBUTTONDOWN, kLeftButton, MAKELPARAM(pt.x, pt.y));
}

void UiDriver::Release(POINT pt) {
    Post(WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
}

void UiDriver::RightClickAt(POINT pt) {
    MoveTo(pt);
    Post(WM_RBUTTONDOWN, 0, MAKELPARAM(pt.x, pt.y));
    Post(WM_RBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
}

void UiDriver::Wheel(POINT pt, int delta) {
    POINT screen = pt;
    // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages here, and the
    // delta goes in the high word of wParam.
    ClientToScreen(Window(), &screen);
    Post(WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(screen.x, screen.y));
}

bool UiDriver::Type(LPCTSTR name, LPCTSTR text) {
    if (!Click(name))
        return false;
    // A null or empty text types nothing and still returns true after the click. lParam 1 is a
    // repeat count of one.
    for (const wchar_t* p = text; p && *p; ++p)
        Post(WM_CHAR, static_cast<WPARAM>(*p), 1);
    return true;
}

void UiDriver::Key(int virtualKey) {
    Post(WM_KEYDOWN, static_cast<WPARAM>(virtualKey), 1);
    // Only these three keys get a WM_CHAR between the down and up messages.
    if (virtualKey == VK_RETURN || virtualKey == VK_ESCAPE || virtualKey == VK_BACK)
        Post(WM_CHAR, static_cast<WPARAM>(virtualKey), 1);
    Post(WM_KEYUP, static_cast<WPARAM>(virtualKey), 1);
}

bool UiDriver::PickComboItem(LPCTSTR name, int index) {
    CControlUI* control = Find(name);
    auto* combo = control ? static_cast<CComboUI*>(control->GetInterface(L"Combo")) : nullptr;
    // An index outside 0..count-1 fails without touching the combo.
    if (!combo || index < 0 || index >= combo->GetCount())
        return false;
    bool selected = combo->SelectItem(index, true);
    // Pumping here lets the notifications raised by the selection be handled before the method
    // returns.
    Pump();
    return selected;
}

std::wstring UiDriver::DumpTree() const {
    manager_.UpdateLayout();
    return DumpTree(manager_.GetRoot());
}

std::wstring UiDriver::DumpTree(CControlUI* root) {
    std::wstring out;
    DumpInto(root, 0, out);
    return out;
}

ModalAnswer::ModalAnswer(std::wstring windowClass, std::function<void(UiDriver&)> action)
    : windowClass_(std::move(windowClass)), action_(std::move(action)) {
    // The observer captures this, so the destructor must remove it. Each matching window
    // increments answered_ before the action runs.
    observer_ = CPaintManagerUI::AddWindowInitObserver([this](CPaintManagerUI& manager) {
        wchar_t name[256] = {};
        GetClassNameW(manager.GetPaintWindow(), name, 256);
        if (windowClass_ != name)
            return;
        ++answered_;
        UiDriver driver(manager);
        action_(driver);
    });
}

ModalAnswer::~ModalAnswer() {
    CPaintManagerUI::RemoveWindowInitObserver(observer_);
}

}  // namespace vt
