// Message boxes and the fatal application exit. Every call is logged. A test
// hook answers the box; without one the test setting VT_MESSAGEBOX_ANSWER (test_settings.h) (a button
// id) answers; else, on a display, the presenter that the window layer on the
// display installs shows the box as a modal window and returns the button
// pressed; else (headless) the box's default button answers (MB_DEFBUTTONn
// picks the n-th button of its MB_ type).
// FatalAppExitW logs its text and ends the process with exit status 21 (the
// low byte of the Windows fatal-exit status) unless a test hook is installed,
// in which case the hook runs and the call returns (so it is not declared
// noreturn). It shows no box even on a display: it is called from crash
// filters, where running the window layer could hang the crashed process.
//
// Thread safety: all functions may be called from any thread; hooks run on the
// calling thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/user/user_types.h"

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
void FatalAppExitW(UINT action, LPCWSTR text);

namespace vt {

struct MessageBoxCall {
    HWND owner = nullptr;
    std::wstring text;
    std::wstring caption;
    UINT type = 0;
};

using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
// Installs the answering hook (empty: the default answer); returns the previous one.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
// The answer of a box of this type when nobody is there to press a button.
int DefaultMessageBoxAnswer(UINT type);

// Shows a box to the user and returns the button pressed; nothing when it
// cannot be shown (then the default answer holds).
using MessageBoxPresenter = std::function<std::optional<int>(const MessageBoxCall&)>;
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

using FatalAppExitHook = std::function<void(const std::wstring& text)>;
FatalAppExitHook SetFatalAppExitHook(FatalAppExitHook hook);

constexpr int kFatalAppExitStatus = 21;

}  // namespace vt
