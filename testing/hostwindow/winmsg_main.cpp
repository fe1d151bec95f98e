// vt_winmsg: reaches windows of other processes from the command line, for
// tests and by hand.
//
//   vt_winmsg find  (--class NAME | --title TEXT)...
//   vt_winmsg send  (--class NAME | --title TEXT)... --msg N [--wparam N] [--lparam N]
//                   [--copydata HEX] [--dwdata N]
//   vt_winmsg post  (--class NAME | --title TEXT)... --msg N [--wparam N] [--lparam N]
//   vt_winmsg host  --class NAME [--title TEXT] [--reply N] [--call-back CLASS]
//   vt_winmsg desktop
//   vt_winmsg tray
//
// find prints "hwnd=<hex> pid=<n> tid=<n>"; send prints "result=<n>"; host
// creates a window, prints "ready hwnd=<hex>", then one line per message it
// gets ("msg=<n> wparam=<n> lparam=<n> [data=<hex> dwdata=<n>]") and ends on
// WM_CLOSE or WM_QUIT (with --call-back it first sends WM_USER+77, wParam the
// message, to the window of CLASS and adds that answer to its reply); desktop prints the input
// desktop; tray prints one line per tray icon. Exit status: 0 done, 1 no such window, 2 refused or
// failed, 3 bad arguments. Numbers may be decimal or 0x-hex; texts are UTF-8.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/text.h"
#include "platform/user/user.h"

namespace {

struct Args {
    std::string command;
    std::wstring cls, title;
    bool has_cls = false, has_title = false;
    UINT msg = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    std::string copydata;
    bool has_copydata = false;
    ULONG_PTR dwdata = 0;
    LRESULT reply = 0;
    std::wstring call_back;
};

unsigned long long Number(const char* text) {
    return std::strtoull(text, nullptr, 0);
}

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const void* data, size_t size) {
    std::string out;
    char b[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(b, sizeof b, "%02x", static_cast<const unsigned char*>(data)[i]);
        out += b;
    }
    return out;
}

bool Parse(int argc, char** argv, Args& a) {
    if (argc < 2)
        return false;
    a.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string k = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* v = argv[++i];
        if (k == "--class") {
            a.cls = vt::Utf8ToWideString(v);
            a.has_cls = true;
        } else if (k == "--title") {
            a.title = vt::Utf8ToWideString(v);
            a.has_title = true;
        } else if (k == "--msg") {
            a.msg = static_cast<UINT>(Number(v));
        } else if (k == "--wparam") {
            a.wparam = static_cast<WPARAM>(Number(v));
        } else if (k == "--lparam") {
            a.lparam = static_cast<LPARAM>(std::strtoll(v, nullptr, 0));
        } else if (k == "--copydata") {
            a.copydata = FromHex(v);
            a.has_copydata = true;
        } else if (k == "--dwdata") {
            a.dwdata = static_cast<ULONG_PTR>(Number(v));
        } else if (k == "--call-back") {
            a.call_back = vt::Utf8ToWideString(v);
        } else if (k == "--reply") {
            a.reply = static_cast<LRESULT>(std::strtoll(v, nullptr, 0));
        } else {
            return false;
        }
    }
    return true;
}

HWND Find(const Args& a) {
    return FindWindowW(a.has_cls ? a.cls.c_str() : nullptr,
                       a.has_title ? a.title.c_str() : nullptr);
}

LRESULT g_reply = 0;
std::wstring g_call_back;
constexpr UINT kCallBack = WM_USER + 77;

LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_COPYDATA || msg == WM_CLOSE || msg == WM_SYSCOMMAND || msg == WM_SHOWWINDOW ||
        msg >= WM_USER) {
        std::string line = "msg=" + std::to_string(msg) + " wparam=" + std::to_string(wparam) +
                           " lparam=" + std::to_string(msg == WM_COPYDATA ? 0 : lparam);
        if (msg == WM_COPYDATA) {
            auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            line += " data=" + ToHex(cds->lpData, cds->cbData) +
                    " dwdata=" + std::to_string(cds->dwData);
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    if (msg == WM_DESTROY)
        PostQuitMessage(0);
    if (msg == WM_COPYDATA || msg >= WM_USER) {
        LRESULT back = 0;
        if (!g_call_back.empty()) {
            back = SendMessageW(FindWindowW(g_call_back.c_str(), nullptr), kCallBack, msg, 0);
        }
        return g_reply + back;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

int Host(const Args& a) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = a.cls.c_str();
    RegisterClassExW(&wc);
    g_reply = a.reply;
    g_call_back = a.call_back;
    HWND hwnd = CreateWindowExW(0, a.cls.c_str(), a.title.c_str(), WS_POPUP, 0, 0, 10, 10, nullptr,
                                nullptr, nullptr, nullptr);
    if (!hwnd)
        return 2;
    std::printf("ready hwnd=%llx\n",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
    std::fflush(stdout);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    std::printf("quit\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    if (!Parse(argc, argv, a)) {
        std::fprintf(stderr, "usage: vt_winmsg find|send|post|host|desktop|tray [options]\n");
        return 3;
    }
    if (a.command == "desktop") {
        std::printf("%s\n", vt::WideToUtf8String(vt::InputDesktopName()).c_str());
        return 0;
    }
    if (a.command == "tray") {
        for (auto& icon : vt::TrayIcons()) {
            std::printf("hwnd=%llx id=%u callback=%u icon=%u tip=%s info=%s balloons=%u\n",
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(icon.hwnd)),
                        icon.id, icon.callback_message, icon.icon_resource,
                        vt::WideToUtf8String(icon.tip).c_str(),
                        vt::WideToUtf8String(icon.info).c_str(), icon.balloons);
        }
        return 0;
    }
    if (a.command == "host")
        return a.has_cls ? Host(a) : 3;
    if (!a.has_cls && !a.has_title)
        return 3;
    HWND hwnd = Find(a);
    if (!hwnd)
        return 1;
    if (a.command == "find") {
        DWORD pid = 0;
        DWORD tid = GetWindowThreadProcessId(hwnd, &pid);
        std::printf("hwnd=%llx pid=%u tid=%u\n",
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)), pid, tid);
        return 0;
    }
    if (a.command == "post")
        return PostMessageW(hwnd, a.msg, a.wparam, a.lparam) ? 0 : 2;
    if (a.command == "send") {
        COPYDATASTRUCT cds{a.dwdata, static_cast<DWORD>(a.copydata.size()), a.copydata.data()};
        LPARAM lparam = a.has_copydata ? reinterpret_cast<LPARAM>(&cds) : a.lparam;
        SetLastError(0);
        LRESULT result = SendMessageW(hwnd, a.msg, a.wparam, lparam);
        if (result == 0 && GetLastError() != 0) {
            std::printf("error=%u\n", GetLastError());
            return 2;
        }
        std::printf("result=%lld\n", static_cast<long long>(result));
        return 0;
    }
    return 3;
}
