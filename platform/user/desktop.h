// Desktops: named records in the user's runtime folder, the input desktop that
// SwitchDesktop selects (readable by tests and by other processes), and the
// desktop each thread is set to.
//
// "Default" and "Winlogon" always exist; CreateDesktopW adds a name. The input
// desktop starts as "Default". A desktop handle is a kernel handle (close it
// with CloseDesktop or CloseHandle); GetThreadDesktop hands out the thread's own
// handle, which stays valid for repeated calls even after a caller closes it.
// Thread safety: all functions may be called from any thread.
#pragma once

#include <string>

#include "platform/user/user_types.h"

HDESK CreateDesktopW(LPCWSTR name, LPCWSTR device, void* devmode, DWORD flags, DWORD access,
                     void* security);
HDESK OpenDesktopW(LPCWSTR name, DWORD flags, BOOL inherit, DWORD access);
HDESK OpenInputDesktop(DWORD flags, BOOL inherit, DWORD access);
BOOL SwitchDesktop(HDESK desktop);
BOOL SetThreadDesktop(HDESK desktop);
HDESK GetThreadDesktop(DWORD thread_id);
BOOL CloseDesktop(HDESK desktop);
BOOL GetUserObjectInformationW(HANDLE object, int index, void* info, DWORD length,
                               DWORD* length_needed);

namespace vt {

// The name of the input desktop, as the last SwitchDesktop of any process of
// this user set it.
std::wstring InputDesktopName();
// The desktop a new process starts on: the setting VT_DESKTOP, else "Default".
std::wstring StartupDesktopName();

// A switch of the input desktop resolved in advance, so a crash filter can
// make it with async-signal-safe calls only (open, write, rename).
class PreparedDesktopSwitch {
public:
    // False when the desktop does not exist or there is no runtime folder.
    bool Prepare(const std::wstring& name);
    bool ready() const { return !path_.empty(); }
    // Async-signal-safe; what SwitchDesktop to the prepared desktop does.
    bool Run() const;

private:
    std::string path_;
    std::string temp_;
    std::string name_;
};

}  // namespace vt
