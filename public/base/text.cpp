/*
 * Converts text between UTF-8, wide and the ANSI code page, and builds messages with a
 * printf-style formatter (`FormatWide` wraps `FormatWideV`) and an indexed one
 * (`FormatIndexedList`, reached through the `FormatIndexed` template). It also lowers ASCII
 * letters, finds the end of a command line's first word, reads a leading number, and
 * percent-encodes text through `WideToUtf8`. The functions share no state; each builds and returns
 * a new string.
 */
#include "public/base/text.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/core/printf.h"
#include "platform/core/text.h"

namespace Vantor {

std::wstring Utf8ToWide(const std::string& utf8) {
    // Measuring with strlen stops at the first NUL byte, so "ab\0cd" converts only "ab".
    std::string_view bytes(utf8.c_str(), std::strlen(utf8.c_str()));
    if (bytes.empty())
        return std::wstring();
    std::wstring wide = vt::Utf8ToWideString(bytes);
    // Cuts the result at its first NUL character, so a NUL the converter produced ends the text
    // too.
    wide.resize(std::wcslen(wide.c_str()));
    return wide;
}

std::string WideToUtf8(const std::wstring& text) {
    std::wstring_view chars(text.c_str(), std::wcslen(text.c_str()));
    if (chars.empty())
        return std::string();
    return vt::WideToUtf8String(chars);
}

std::string WideToAnsi(const std::wstring& text) {
    if (text.empty())
        return std::string();
    // The working buffer holds 4 bytes a character plus 10, enough for any code page we use.
    size_t capacity = text.size() * 4 + 10;
    std::string buffer(capacity, '\0');
    int written = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                      buffer.data(), static_cast<int>(capacity), nullptr, nullptr);
    if (written <= 0)
        return std::string();
    buffer.resize(static_cast<size_t>(written));
    return buffer;
}

std::wstring FormatWideV(const wchar_t* format, va_list args) {
    if (format == nullptr)
        return std::wstring();
    std::vector<wchar_t> buffer(1024);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        // Formats into a copy of the argument list, because one list cannot be read twice and each
        // retry reads it again.
        int n = _vsnwprintf(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (n < 0) {
            // A negative result gives no size, so the buffer doubles: 1024, 2048, 4096, 8192 for a
            // 5002-character result.
            buffer.resize(buffer.size() * 2);
        } else if (static_cast<size_t>(n) >= buffer.size()) {
            // A count at or above the size is the length needed; one more slot holds the
            // terminator, e.g. 5002 becomes 5003.
            buffer.resize(static_cast<size_t>(n) + 1);
        } else {
            return std::wstring(buffer.data(), static_cast<size_t>(n));
        }
    }
}

std::wstring LowerAscii(std::wstring_view text) {
    std::wstring out(text);
    for (auto& c : out) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return out;
}

int ReadLeadingInt(std::wstring_view text) {
    std::size_t i = 0;
    // Skips space and tab through carriage return (tab, LF, VT, FF, CR), compared directly so the
    // locale has no say.
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    // Kept at most one past INT_MAX, which is INT_MIN's magnitude.
    constexpr long long kLimit = 2147483648LL;
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
        value = std::min(value * 10 + (text[i] - L'0'), kLimit);
    if (negative)
        return static_cast<int>(-value);
    // A positive result is capped one lower, at INT_MAX.
    return static_cast<int>(std::min(value, kLimit - 1));
}

std::size_t EndOfProgramWord(std::wstring_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t'))
        ++i;
    if (i < line.size() && line[i] == L'"') {
        std::size_t close = line.find(L'"', i + 1);
        // The closing quote is included: "\"C:\\a b\\prog.exe\" -x" gives 17.
        return close == std::wstring_view::npos ? line.size() : close + 1;
    }
    while (i < line.size() && line[i] != L' ' && line[i] != L'\t')
        ++i;
    return i;
}

std::wstring FormatWide(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring text = FormatWideV(format, args);
    va_end(args);
    return text;
}

std::wstring FormatIndexedList(const wchar_t* format, const wchar_t* const* args, size_t count) {
    std::wstring result;
    if (format == nullptr)
        return result;
    for (const wchar_t* p = format; *p != L'\0'; ++p) {
        // The && chain stops at a NUL in p[1] or p[2], so the scan never steps past the
        // terminator; "{10}" fails at p[2] and is copied one character at a time.
        if (p[0] == L'{' && p[1] >= L'0' && p[1] <= L'9' && p[2] == L'}') {
            size_t index = static_cast<size_t>(p[1] - L'0');
            if (index < count && args[index] != nullptr)
                result += args[index];
            // Skips the digit and the brace; the loop's increment steps past the opening brace, so
            // "{1}-{0}" with "a", "b" gives "b-a".
            p += 2;
            continue;
        }
        result += *p;
    }
    return result;
}

std::wstring PercentEncode(const std::wstring& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::wstring out;
    // Works on UTF-8 bytes, so "中" gives "%E4%B8%AD" and "a b" gives "a%20b".
    for (unsigned char c : WideToUtf8(text)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<wchar_t>(c);
        } else {
            out += L'%';
            out += static_cast<wchar_t>(kHex[c >> 4]);
            out += static_cast<wchar_t>(kHex[c & 15]);
        }
    }
    return out;
}

}  // namespace Vantor
