// Tray icon records in <runtime>/user/tray.
#include "platform/user/shell_tray.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>

#include "platform/core/last_error.h"
#include "platform/core/text.h"
#include "platform/user/internal.h"
#include "platform/user/locked_hook.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

namespace vt::user {
namespace {

// Serialises the read, change and write of one record between threads of this process; other
// processes are not locked out.
std::mutex g_tray_mu;  // one writer at a time inside this process

// Made on first use: the display layer installs its presenter while the
// program's statics are being made.
LockedHook<vt::TrayPresenter>& ThePresenter() {
    static auto* presenter = new LockedHook<vt::TrayPresenter>;  // asked until the process ends
    return *presenter;
}

std::string TrayFolder() {
    return UserRuntimeSubFolder("tray");
}

// One file per owner window and id: hwnd 0x2a with id 3 becomes "/000000000000002a_3". Empty when
// there is no tray folder.
std::string IconFile(HWND hwnd, UINT id) {
    std::string folder = TrayFolder();
    if (folder.empty())
        return folder;
    char name[64];
    std::snprintf(name, sizeof name, "/%016llx_%u",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)), id);
    return folder + name;
}

// Text fields are stored as hex of their UTF-8, so a newline or '=' in a tip cannot break the
// key=value lines.
std::string Field(const std::wstring& text) {
    return HexEncode(vt::WideToUtf8String(text));
}

// Numeric fields in decimal, then the three text fields in hex, one key per line, in the form
// Parse reads back.
std::string Serialize(const vt::TrayIcon& icon) {
    char head[256];
    std::snprintf(head, sizeof head,
                  "pid=%u\nhwnd=%llu\nid=%u\nflags=%u\ncallback=%u\nicon=%u\ninfo_flags=%"
                  "u\ntimeout=%u\nballoons=%u\n",
                  icon.pid, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(icon.hwnd)),
                  icon.id, icon.flags, icon.callback_message, icon.icon_resource, icon.info_flags,
                  icon.timeout, icon.balloons);
    return head + ("tip=" + Field(icon.tip) + "\ninfo=" + Field(icon.info) +
                   "\ninfo_title=" + Field(icon.info_title) + "\n");
}

// Needs pid and hwnd. Any other missing key is read through kv[key], which inserts an empty value,
// so it becomes 0 or an empty string.
std::optional<vt::TrayIcon> Parse(const std::string& text) {
    auto kv = ParseKeyValues(text);
    if (!kv.count("pid") || !kv.count("hwnd"))
        return std::nullopt;
    auto num = [&](const char* key) {
        return static_cast<UINT>(std::strtoull(kv[key].c_str(), nullptr, 10));
    };
    auto str = [&](const char* key) { return vt::Utf8ToWideString(HexDecode(kv[key])); };
    vt::TrayIcon icon;
    icon.pid = num("pid");
    icon.hwnd = reinterpret_cast<HWND>(
        static_cast<uintptr_t>(std::strtoull(kv["hwnd"].c_str(), nullptr, 10)));
    icon.id = num("id");
    icon.flags = num("flags");
    icon.callback_message = num("callback");
    icon.icon_resource = num("icon");
    icon.info_flags = num("info_flags");
    icon.timeout = num("timeout");
    icon.balloons = num("balloons");
    icon.tip = str("tip");
    icon.info = str("info");
    icon.info_title = str("info_title");
    return icon;
}

// A record whose process has ended is deleted and reported as absent. A record that does not parse
// is returned as absent but left in place.
std::optional<vt::TrayIcon> ReadIcon(const std::string& path) {
    std::string text;
    if (path.empty() || !ReadFileToString(path, text))
        return std::nullopt;
    auto icon = Parse(text);
    if (icon && !ProcessAlive(icon->pid)) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return icon;
}

// Stops at the first NUL or at `capacity`, so a buffer filled to the end without a terminator is
// still read safely.
std::wstring Bounded(const WCHAR* text, size_t capacity) {
    return std::wstring(text, wcsnlen(text, capacity));
}

// Flags accumulate over calls, and only fields whose flag is in this call change. The balloon
// count grows only for a non-empty text.
void Apply(vt::TrayIcon& icon, const NOTIFYICONDATAW& data) {
    icon.flags |= data.uFlags;
    if (data.uFlags & NIF_MESSAGE)
        icon.callback_message = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON)
        icon.icon_resource = vt::IconResourceId(data.hIcon);
    if (data.uFlags & NIF_TIP)
        icon.tip = Bounded(data.szTip, 128);
    if (data.uFlags & NIF_INFO) {
        icon.info = Bounded(data.szInfo, 256);
        icon.info_title = Bounded(data.szInfoTitle, 64);
        icon.info_flags = data.dwInfoFlags;
        icon.timeout = data.uTimeout;
        if (!icon.info.empty())
            ++icon.balloons;
    }
}

}  // namespace
}  // namespace vt::user

using namespace vt::user;

namespace {

// Reads the record under the lock and applies the message. `shown` is set only for add and modify,
// which the caller then presents. Add fails when a live record exists; modify, delete, focus and
// version fail when none does.
BOOL UpdateRecord(DWORD message, const NOTIFYICONDATAW& data, std::optional<vt::TrayIcon>& shown) {
    std::lock_guard<std::mutex> lock(g_tray_mu);
    std::string path = IconFile(data.hWnd, data.uID);
    if (path.empty())
        return FALSE;
    auto existing = ReadIcon(path);
    switch (message) {
        case NIM_ADD: {
            if (existing)
                return FALSE;
            vt::TrayIcon icon;
            icon.pid = static_cast<DWORD>(getpid());
            icon.hwnd = data.hWnd;
            icon.id = data.uID;
            Apply(icon, data);
            shown = icon;
            return WriteFileReplacing(path, Serialize(icon)) ? TRUE : FALSE;
        }
        case NIM_MODIFY:
            if (!existing)
                return FALSE;
            Apply(*existing, data);
            shown = existing;
            return WriteFileReplacing(path, Serialize(*existing)) ? TRUE : FALSE;
        case NIM_DELETE:
            if (!existing)
                return FALSE;
            return ::unlink(path.c_str()) == 0 ? TRUE : FALSE;
        case NIM_SETFOCUS:
        case NIM_SETVERSION:
            return existing ? TRUE : FALSE;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
}

}  // namespace

// The presenter is copied out and called after UpdateRecord has released the records' lock, so a
// presenter that reads the tray does not block on it.
BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
    if (!data || !IsWindow(data->hWnd)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::optional<vt::TrayIcon> shown;
    const BOOL ok = UpdateRecord(message, *data, shown);
    // The desktop's tray hears of it outside the records' lock.
    if (ok) {
        vt::TrayPresenter presenter = ThePresenter().Get();
        if (shown && presenter.show)
            presenter.show(*shown);
        if (shown && (data->uFlags & NIF_INFO) && data->szInfo[0] && presenter.balloon)
            presenter.balloon(*shown);
        if (message == NIM_DELETE && presenter.remove)
            presenter.remove(data->hWnd, data->uID);
    }
    return ok;
}

namespace vt {

// Skips dot entries and the temporary files of WriteFileReplacing. Records of ended processes are
// removed as they are read. The result is sorted by owner handle value, then id.
std::vector<TrayIcon> TrayIcons() {
    std::vector<TrayIcon> out;
    std::string folder = user::TrayFolder();
    if (folder.empty())
        return out;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.' || std::strstr(entry->d_name, ".tmp"))
                continue;
            if (auto icon = user::ReadIcon(folder + "/" + entry->d_name))
                out.push_back(*icon);
        }
        ::closedir(dir);
    }
    std::sort(out.begin(), out.end(), [](const TrayIcon& a, const TrayIcon& b) {
        return a.hwnd != b.hwnd
                   ? reinterpret_cast<uintptr_t>(a.hwnd) < reinterpret_cast<uintptr_t>(b.hwnd)
                   : a.id < b.id;
    });
    return out;
}

std::optional<TrayIcon> FindTrayIcon(HWND hwnd, UINT id) {
    return user::ReadIcon(user::IconFile(hwnd, id));
}

void SetTrayPresenter(TrayPresenter presenter) {
    user::ThePresenter().Exchange(std::move(presenter));
}

// With no presenter, or one without `available`, the records themselves are the tray, so the
// answer is true.
bool TrayAvailable() {
    TrayPresenter presenter = user::ThePresenter().Get();
    return !presenter.available || presenter.available();
}

// Needs NIF_MESSAGE and a non-zero message. The id goes in wParam and the mouse message in lParam;
// the result is PostMessageW's.
bool DeliverTrayCallback(const TrayIcon& icon, UINT mouse_message) {
    if (!(icon.flags & NIF_MESSAGE) || icon.callback_message == 0)
        return false;
    return PostMessageW(icon.hwnd, icon.callback_message, icon.id,
                        static_cast<LPARAM>(mouse_message)) != FALSE;
}

}  // namespace vt
