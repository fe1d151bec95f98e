// Text conversion between UTF-8, wide text (32-bit wchar_t, one code point per
// character), UTF-16 and the ANSI code page.
//
// `MultiByteToWideChar`/`WideCharToMultiByte` keep the Windows buffer rules: a
// length of -1 means NUL-terminated and the NUL is converted and counted; an
// output size of 0 asks for the needed size; a too small buffer fails with 0
// and ERROR_INSUFFICIENT_BUFFER. Ill-formed UTF-8 becomes U+FFFD per maximal
// ill-formed subsequence (as the Windows decoder does) unless
// MB_ERR_INVALID_CHARS is given (then 0 and ERROR_NO_UNICODE_TRANSLATION).
// Lone surrogates in wide text become U+FFFD in UTF-8.
//
// The ANSI code page (CP_ACP) is a setting: `VT_ANSI_CODE_PAGE` in the
// environment (a number such as 936, 950, 1252, or 65001), default 936, or
// `vt::SetAnsiCodePage` in tests. Conversion goes through iconv; a character
// the code page cannot hold becomes the default character ('?').
//
// Thread-safe. The environment is read once, at the first conversion; the
// setter takes effect at the next call.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/win_types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_bytes, LPWSTR dest,
                        int dest_chars);
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_chars, LPSTR dest,
                        int dest_bytes, LPCSTR default_char, BOOL* used_default_char);
// The ANSI code page in force.
UINT GetACP();
UINT GetOEMCP();

namespace vt {

// The value of a hexadecimal digit, either case; -1 for any other character.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Whole-length conversions (embedded NULs are kept as characters).
std::wstring Utf8ToWideString(std::string_view utf8);
std::string WideToUtf8String(std::wstring_view wide);
std::u16string WideToUtf16(std::wstring_view wide);
std::wstring Utf16ToWide(std::u16string_view utf16);
// Reads UTF-16LE bytes (no BOM handling); an odd last byte is dropped.
std::wstring Utf16LeBytesToWide(std::string_view bytes);
std::string WideToUtf16LeBytes(std::wstring_view wide);

// Through the ANSI code page; unmappable characters become '?'.
std::string WideToAnsiString(std::wstring_view wide);
std::wstring AnsiToWideString(std::string_view ansi);
// Through any code page this platform knows (CP_ACP, CP_UTF8, or a number).
std::string WideToCodePage(UINT code_page, std::wstring_view wide);
std::wstring CodePageToWide(UINT code_page, std::string_view bytes);

// Overrides the ANSI code page; 0 returns to the environment/default value.
// Returns false (and keeps the old value) for a code page iconv does not know.
bool SetAnsiCodePage(UINT code_page);

// Case-insensitive comparison as the Windows file system and registry compare
// names (simple case folding of each code point). <0, 0 or >0.
int CompareNoCase(std::wstring_view a, std::wstring_view b);
std::wstring ToLower(std::wstring_view text);
std::wstring ToUpper(std::wstring_view text);

// Outside text (UTF-8) as a log line may hold it: at most `maxBytes` bytes of it, then "...(N
// bytes)" with its whole size; controls, backslashes, bytes that are no UTF-8 and the characters
// that end or reorder a line written as escapes ("\n", "\x1b", "\\", "\u202e"). A value can
// then neither flood a log nor forge or garble its lines.
std::string TextForLog(std::string_view text, size_t maxBytes = 256);
std::wstring TextForLog(std::wstring_view text, size_t maxBytes = 256);

}  // namespace vt
