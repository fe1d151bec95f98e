// Message boxes answered by a hook, shown by a presenter, or answered by their
// default button.
#include "platform/user/message_box.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "platform/core/test_settings.h"
#include "platform/user/internal.h"
#include "platform/user/locked_hook.h"

namespace {

// Made on first use: the display layer installs its presenter while the
// program's statics are being made.
struct Hooks {
    vt::user::LockedHook<vt::MessageBoxHook> box;
    vt::user::LockedHook<vt::FatalAppExitHook> fatal;
    vt::user::LockedHook<vt::MessageBoxPresenter> presenter;
};

Hooks& TheHooks() {
    static auto* hooks = new Hooks;  // asked until the process ends
    return *hooks;
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    vt::MessageBoxCall call{owner, text ? text : L"", caption ? caption : L"Error", type};
    vt::user::Log(L"MessageBoxW [" + call.caption + L"] " + call.text);
    if (vt::MessageBoxHook hook = TheHooks().box.Get())
        return hook(call);
    // A program run by a test in its own process is answered by the setting.
    if (const char* answer = vt::TestSetting("VT_MESSAGEBOX_ANSWER"); answer && *answer)
        return std::atoi(answer);
    if (vt::MessageBoxPresenter presenter = TheHooks().presenter.Get()) {
        if (std::optional<int> pressed = presenter(call))
            return *pressed;
    }
    return vt::DefaultMessageBoxAnswer(type);
}

void FatalAppExitW(UINT, LPCWSTR text) {
    std::wstring message = text ? text : L"";
    vt::user::Log(L"FatalAppExitW " + message);
    if (vt::FatalAppExitHook hook = TheHooks().fatal.Get()) {
        hook(message);
        return;
    }
    _exit(vt::kFatalAppExitStatus);
}

namespace vt {

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    return TheHooks().box.Exchange(std::move(hook));
}

int DefaultMessageBoxAnswer(UINT type) {
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},             // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},     // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},   // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},        // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},            // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},  // MB_RETRYCANCEL
    };
    UINT kind = type & MB_TYPEMASK;
    UINT button = (type & MB_DEFMASK) >> 8;
    if (kind > 5)
        kind = 0;
    if (button > 2)
        button = 0;
    return kButtons[kind][button];
}

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    return TheHooks().presenter.Exchange(std::move(presenter));
}

FatalAppExitHook SetFatalAppExitHook(FatalAppExitHook hook) {
    return TheHooks().fatal.Exchange(std::move(hook));
}

}  // namespace vt
