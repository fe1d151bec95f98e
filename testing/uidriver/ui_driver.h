// The UI test driver: drives a window of the UI library the way a user and
// time would, on the test's own thread (which must be the window's thread).
//
// Input is posted to the paint window and the thread's queue is then pumped,
// so pre-message filters (Escape), the window's own HandleMessage and the paint
// manager all see it in the order a real window would. A click moves the mouse
// to the point first, then presses and releases there: notifications a window
// sends before the manager sees the press carry the right point.
//
// Time: AdvanceClock moves the installed virtual clock one millisecond at a
// time and pumps after each step, so every due control timer fires, tick by
// tick. Control timers run on the window's timers, which (as on Windows) never
// run more often than every kMinTimerPeriod milliseconds: a timer set to 1 ms
// ticks once per 10 ms of the clock.
//
// Modal windows: a ModalAnswer runs its action when a window of the given
// class sends "windowinit" (inside that window's ShowModal loop); the action
// usually clicks a button that closes the window.
//
// Thread safety: one thread, the windows' thread. Ownership: the driver lends
// the paint manager it was given.
#pragma once

#include <functional>
#include <string>

#include "platform/duilib/UIlib.h"

namespace vt {

class UiDriver {
public:
    static constexpr uint64_t kMinTimerPeriod = 10;

    explicit UiDriver(DuiLib::CPaintManagerUI& manager) : manager_(manager) {}

    DuiLib::CPaintManagerUI& Manager() const { return manager_; }
    HWND Window() const { return manager_.GetPaintWindow(); }
    // FindControl by current name after any pending layout.
    DuiLib::CControlUI* Find(LPCTSTR name) const;

    // Handles every message the thread has waiting (posted input, paints, due
    // timers) without waiting for more. Returns false when a WM_QUIT was taken
    // (it is remembered in QuitPosted, not posted again).
    static bool Pump();
    static bool QuitPosted() { return quit_seen_; }
    static int QuitCode() { return quit_code_; }
    static void ResetQuit() { quit_seen_ = false; }
    // Moves the installed virtual clock `millis` forward, pumping after each millisecond.
    static void AdvanceClock(uint64_t millis);

    // Clicks the centre of the named control; false when it is missing or hidden.
    bool Click(LPCTSTR name);
    void ClickAt(POINT pt);
    void MoveTo(POINT pt);
    void Press(POINT pt);
    void Release(POINT pt);
    void RightClickAt(POINT pt);
    // One wheel notch (delta 120 up, -120 down) at a client point.
    void Wheel(POINT pt, int delta);
    // Clicks the named control to focus it and types `text` into it.
    bool Type(LPCTSTR name, LPCTSTR text);
    // A key press and release (WM_KEYDOWN, WM_CHAR for Enter/Escape/Backspace, WM_KEYUP).
    void Key(int virtualKey);
    // Selects an item of the named combo as the drop-down list would.
    bool PickComboItem(LPCTSTR name, int index);

    // The tree as indented lines: name, class, position, visibility and text.
    std::wstring DumpTree() const;
    static std::wstring DumpTree(DuiLib::CControlUI* root);

private:
    void Post(UINT msg, WPARAM wParam, LPARAM lParam);

    DuiLib::CPaintManagerUI& manager_;
    static inline bool quit_seen_ = false;
    static inline int quit_code_ = 0;
};

// Answers windows of one class when they reach "windowinit"; ends with the object.
class ModalAnswer {
public:
    ModalAnswer(std::wstring windowClass, std::function<void(UiDriver&)> action);
    ~ModalAnswer();
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;
    int Answered() const { return answered_; }

private:
    std::wstring windowClass_;
    std::function<void(UiDriver&)> action_;
    int observer_ = 0;
    int answered_ = 0;
};

}  // namespace vt
