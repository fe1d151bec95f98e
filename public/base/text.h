// Text conversions and the two message formatters.
//
// Contract: every function is thread-safe and returns a new string.
// - `Utf8ToWide` reads up to the first NUL byte and stops at the first NUL character;
//   ill-formed UTF-8 becomes U+FFFD. `WideToUtf8` encodes up to the first NUL character.
// - `WideToAnsi` converts the whole length (NULs included) to the active ANSI code page;
//   unmappable characters become the code page's default character; failure gives "".
// - `FormatWide` takes the Windows wide printf dialect (%s/%ws wide, %S/%hs narrow, %I64d...);
//   the format must be a program literal, never outside text.
// - `FormatIndexed` replaces {0}..{9} with the argument of that index; a null or missing
//   argument drops its placeholder; "{x}" and "{10}" are copied unchanged.
// - `LowerAscii` lowers A-Z only; every other character (other letters included) stays.
// - `EndOfProgramWord` reads a Windows command line: blanks (space, tab) before the first word
//   are skipped; a word that starts with a quote runs to the next quote (included) or to the end;
//   any other runs to the next blank. The index is just past the word, so what follows starts
//   with the blank that ended it (if any).
// - `ReadLeadingInt` reads a number as `_wtoi` does: leading blanks (space, tab, CR, LF, VT,
//   FF: the same in every locale), an optional sign, then the digits up to the first other
//   character; 0 when there are none; beyond the int range it gives INT_MAX or INT_MIN.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace Vantor {

std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& text);
std::string WideToAnsi(const std::wstring& text);
// The text's UTF-8 bytes for a URL's query: letters, digits and "-._~" stay, every other byte
// becomes "%XX" (upper-case hex).
std::wstring PercentEncode(const std::wstring& text);

std::wstring LowerAscii(std::wstring_view text);
std::size_t EndOfProgramWord(std::wstring_view commandLine);
int ReadLeadingInt(std::wstring_view text);

std::wstring FormatWide(const wchar_t* format, ...);
std::wstring FormatWideV(const wchar_t* format, va_list args);

// `args[i]` is the text of placeholder {i}; placeholders beyond `count` count as null.
std::wstring FormatIndexedList(const wchar_t* format, const wchar_t* const* args, size_t count);

namespace text_detail {
inline const wchar_t* AsText(const wchar_t* s) {
    return s;
}
inline const wchar_t* AsText(const std::wstring& s) {
    return s.c_str();
}
inline const wchar_t* AsText(std::nullptr_t) {
    return nullptr;
}
}  // namespace text_detail

// Each argument is a `const wchar_t*` (null allowed), a `std::wstring` or nullptr.
template <class... Args>
std::wstring FormatIndexed(const wchar_t* format, const Args&... args) {
    const wchar_t* texts[sizeof...(Args) + 1] = {text_detail::AsText(args)..., nullptr};
    return FormatIndexedList(format, texts, sizeof...(Args));
}

}  // namespace Vantor
