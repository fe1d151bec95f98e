// The notification-area (tray) icons: Shell_NotifyIconW keeps one record per
// icon (owner window and id) in the user's runtime folder, where tests and other
// processes read it. A test delivers the tray callback as the shell would: the
// callback message posted to the owner with the icon id in wParam and the mouse
// message in lParam.
//
// Records of ended processes are ignored (a tray keeps no icon of a dead
// program). On a display, the layer that shows real windows also puts each
// icon on the desktop's tray (TrayPresenter): clicks on it come back as the
// callback message, balloons become desktop notifications. Thread safety: all functions may be called from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/user/user_types.h"

typedef struct _NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    WCHAR szInfo[256];
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    WCHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    BYTE guidItem[16];
    HICON hBalloonIcon;
} NOTIFYICONDATAW, *PNOTIFYICONDATAW;

constexpr DWORD NIM_ADD = 0x00000000;
constexpr DWORD NIM_MODIFY = 0x00000001;
constexpr DWORD NIM_DELETE = 0x00000002;
constexpr DWORD NIM_SETFOCUS = 0x00000003;
constexpr DWORD NIM_SETVERSION = 0x00000004;
constexpr UINT NIF_MESSAGE = 0x00000001;
constexpr UINT NIF_ICON = 0x00000002;
constexpr UINT NIF_TIP = 0x00000004;
constexpr UINT NIF_STATE = 0x00000008;
constexpr UINT NIF_INFO = 0x00000010;
constexpr DWORD NIIF_NONE = 0x00000000;
constexpr DWORD NIIF_INFO = 0x00000001;
constexpr DWORD NIIF_WARNING = 0x00000002;
constexpr DWORD NIIF_ERROR = 0x00000003;

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);

namespace vt {

struct TrayIcon {
    DWORD pid = 0;
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT flags = 0;  // every NIF_ flag any call for this icon has carried
    UINT callback_message = 0;
    UINT icon_resource = 0;  // resource id of the icon (vt::IconResourceId)
    std::wstring tip;
    std::wstring info;  // last balloon text and title
    std::wstring info_title;
    DWORD info_flags = 0;
    UINT timeout = 0;
    unsigned balloons = 0;  // balloons shown so far
};

// Icons of every live process of this user, ordered by owner window and id.
std::vector<TrayIcon> TrayIcons();
std::optional<TrayIcon> FindTrayIcon(HWND hwnd, UINT id);
// Posts the icon's callback message as a click on it would; false when the
// icon has no callback message or its window is gone.
bool DeliverTrayCallback(const TrayIcon& icon, UINT mouse_message);

// The desktop's tray on a display.
struct TrayPresenter {
    std::function<bool()> available;               // the desktop has a tray now
    std::function<void(const TrayIcon&)> show;     // after an add or a change
    std::function<void(const TrayIcon&)> balloon;  // the icon's new balloon
    std::function<void(HWND hwnd, UINT id)> remove;
};
void SetTrayPresenter(TrayPresenter presenter);
// Whether an icon has somewhere to be seen: without a display always (the
// records are the tray); on a display, whether the desktop has a tray. A
// program that would start hidden with only its icon shows its window when not.
bool TrayAvailable();

}  // namespace vt
