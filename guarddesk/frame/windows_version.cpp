/*
 * Asks GetVersionExW for the running version and turns its major and minor numbers into the small
 * codes the main window compares. A failed call or a non-NT platform gives 0.
 */
#include "guarddesk/frame/windows_version.h"

#include "platform/core/sysinfo.h"

namespace guarddesk {

int GetWindowsVersionNumber() {
    OSVERSIONINFOW info{};
    // The size field must be filled in before the call, or GetVersionExW does not fill the
    // structure.
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExW(&info) || info.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return 0;
    if (info.dwMajorVersion == 5) {
        if (info.dwMinorVersion == 1)
            return 2;
        if (info.dwMinorVersion == 2)
            return 3;
        // 5.0 and any 5.x other than 5.1 and 5.2 give 0.
        return 0;
    }
    if (info.dwMajorVersion == 6) {
        switch (info.dwMinorVersion) {
            case 0:
                return 4;
            case 1:
                return 5;
            case 2:
                return 8;
            default:
                return 0;
        }
    }
    return 0;
}

}  // namespace guarddesk
