// Message boxes and the fatal application exit, without a screen: every call is
// logged, and a test hook answers the box; without one the setting
// VT_MESSAGEBOX_ANSWER (a button id) answers, else the box's default button
// (MB_DEFBUTTONn picks the n-th button of its MB_ type).
// FatalAppExitW logs its text and ends the process with exit status 21 (the low
// byte of the Windows fatal-exit status) unless a test hook is installed, in
// which case the hook runs and the call returns.
//
// Thread safety: all functions may be called from any thread; hooks run on the
// calling thread.
#pragma once

#include <functional>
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

using FatalAppExitHook = std::function<void(const std::wstring& text)>;
FatalAppExitHook SetFatalAppExitHook(FatalAppExitHook hook);

constexpr int kFatalAppExitStatus = 21;

}  // namespace vt
