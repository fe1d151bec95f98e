// The smaller user-library calls a DuiLib-style UI library makes: character
// walking and case mapping, system colours, icons and cursors by LoadImageW,
// and layered-window attributes (recorded; a headless window has no pixels).
//
// Thread safety: any thread.
#pragma once

#include "platform/user/user_types.h"

using COLORREF = DWORD;

LPWSTR CharNextW(LPCWSTR text);
LPWSTR CharPrevW(LPCWSTR start, LPCWSTR current);
// A string is changed in place and returned; a single character in the low word
// of the pointer comes back changed in the same form, as on Windows.
LPWSTR CharUpperW(LPWSTR text_or_char);
LPWSTR CharLowerW(LPWSTR text_or_char);
BOOL IsCharAlphaW(WCHAR ch);
BOOL IsCharAlphaNumericW(WCHAR ch);

constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_GRAYTEXT = 17;
DWORD GetSysColor(int index);

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_LOADFROMFILE = 0x0010;
constexpr UINT LR_DEFAULTSIZE = 0x0040;
constexpr UINT LR_SHARED = 0x8000;
// Icons and cursors by resource id become icon records (see LoadIconW);
// bitmaps and files are the UI library's renderer's business: null here.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);

constexpr DWORD LWA_COLORKEY = 0x00000001;
constexpr DWORD LWA_ALPHA = 0x00000002;
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);
