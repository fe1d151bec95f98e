// The Windows printf dialect on top of the C library.
//
// Formats written for Windows differ from C99: in a WIDE format `%s` and `%ws`
// take a wide string, `%S` and `%hs` a narrow one, `%c`/`%wc` a wide character
// and `%C`/`%hc` a narrow one; in a NARROW format `%s`/`%hs` are narrow and
// `%S`/`%ws`/`%ls` wide. `%I64d`, `%I32d` and `%Id` give the integer size.
// The Translate functions rewrite a Windows format into the glibc form of the
// same conversions (flags, width and precision unchanged); the formatting
// functions below walk the format themselves and convert string arguments
// between UTF-8 and wide text, so no result depends on the C locale.
// `%n` is refused (its argument is consumed and nothing is written), as the
// Windows C runtime does by default. Never pass outside text as a format.
//
// Thread-safe, no shared state.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/win_types.h"

namespace vt {

std::wstring TranslateWideFormat(std::wstring_view windows_format);
std::string TranslateNarrowFormat(std::string_view windows_format);

std::wstring FormatW(const wchar_t* format, ...);
std::wstring VFormatW(const wchar_t* format, va_list args);
std::string FormatA(const char* format, ...);
std::string VFormatA(const char* format, va_list args);

}  // namespace vt

// Windows semantics: writes at most `count` characters; returns the length
// when it fits (NUL added when there is room), else -1 with the buffer holding
// the first `count` characters and no NUL.
int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args);
int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...);
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
int _snprintf(char* buffer, size_t count, const char* format, ...);
// wsprintfW writes into a buffer of 1024 characters at most, always
// NUL-terminated; returns the characters written without the NUL.
int wsprintfW(wchar_t* buffer, const wchar_t* format, ...);
int wvsprintfW(wchar_t* buffer, const wchar_t* format, va_list args);
// swprintf_s-style: writes the whole text with NUL into `count` characters or
// writes an empty string and returns -1.
int swprintf_s(wchar_t* buffer, size_t count, const wchar_t* format, ...);
