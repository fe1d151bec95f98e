/*
 * Implements character walking, case mapping and character classes through the C wide-character
 * functions, and a fixed table of system colours. LoadImageW hands icons and cursors named by
 * resource id on to LoadIconW. Layered-window attributes go into a map guarded by a mutex, so a
 * later Get on the same handle returns what Set stored.
 */
#include "platform/user/user_misc.h"

#include <cwctype>
#include <map>
#include <mutex>

#include "platform/user/window.h"

LPWSTR CharNextW(LPCWSTR text) {
    return const_cast<LPWSTR>(text && *text ? text + 1 : text);
}

LPWSTR CharPrevW(LPCWSTR start, LPCWSTR current) {
    return const_cast<LPWSTR>(current && start && current > start ? current - 1 : start);
}

namespace {

// An argument whose value fits in 16 bits is one character packed into the pointer. For example,
// MAKEINTRESOURCEW('a') through towupper comes back as a pointer whose value is 'A'. Any other
// argument is walked to its NUL and mapped in place.
LPWSTR MapCase(LPWSTR text_or_char, wint_t (*map)(wint_t)) {
    if (IS_INTRESOURCE(text_or_char)) {
        auto ch = static_cast<wint_t>(reinterpret_cast<ULONG_PTR>(text_or_char));
        return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(map(ch)));
    }
    for (wchar_t* p = text_or_char; *p; ++p)
        *p = static_cast<wchar_t>(map(static_cast<wint_t>(*p)));
    return text_or_char;
}

struct Layered {
    COLORREF key;
    BYTE alpha;
    DWORD flags;
};

std::mutex g_layered_mu;
std::map<HWND, Layered> g_layered;

}  // namespace

LPWSTR CharUpperW(LPWSTR text_or_char) {
    return MapCase(text_or_char, std::towupper);
}
LPWSTR CharLowerW(LPWSTR text_or_char) {
    return MapCase(text_or_char, std::towlower);
}
BOOL IsCharAlphaW(WCHAR ch) {
    return std::iswalpha(static_cast<wint_t>(ch)) ? TRUE : FALSE;
}
BOOL IsCharAlphaNumericW(WCHAR ch) {
    return std::iswalnum(static_cast<wint_t>(ch)) ? TRUE : FALSE;
}

DWORD GetSysColor(int index) {
    // The classic Windows scheme (0x00BBGGRR).
    switch (index) {
        case COLOR_WINDOW:
        case COLOR_HIGHLIGHTTEXT:
            return 0x00FFFFFF;
        case COLOR_WINDOWTEXT:
            return 0x00000000;
        case COLOR_HIGHLIGHT:
            return 0x00D77800;
        case COLOR_BTNFACE:
            return 0x00F0F0F0;
        case COLOR_GRAYTEXT:
            return 0x006D6D6D;
        default:
            return 0x00C0C0C0;
    }
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int, int, UINT flags) {
    if ((type != IMAGE_ICON && type != IMAGE_CURSOR) || (flags & LR_LOADFROMFILE) ||
        !IS_INTRESOURCE(name)) {
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(LoadIconW(instance, name));
}

// Only a live window that has WS_EX_LAYERED gets a record, and each call replaces the previous
// record for that handle.
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
    if (!IsWindow(hwnd) || !(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED))
        return FALSE;
    std::lock_guard<std::mutex> lock(g_layered_mu);
    g_layered[hwnd] = Layered{key, alpha, flags};
    return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
    std::lock_guard<std::mutex> lock(g_layered_mu);
    auto it = g_layered.find(hwnd);
    // Nothing in this file erases entries, so the IsWindow check keeps a destroyed window's record
    // from answering.
    if (it == g_layered.end() || !IsWindow(hwnd))
        return FALSE;
    if (key)
        *key = it->second.key;
    if (alpha)
        *alpha = it->second.alpha;
    if (flags)
        *flags = it->second.flags;
    return TRUE;
}
