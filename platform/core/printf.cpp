/*
 * Formats Windows-style printf strings with glibc's snprintf doing the number work. ParseSpec
 * splits each conversion into flags, width, precision, size prefix and letter. KindOf decides what
 * argument it reads, where in a wide format %s and %c mean wide text. ForEachConversion walks the
 * format, copying literal text and unknown conversions unchanged. Translate only rewrites the
 * format into glibc spelling, while Format also takes each argument in order from one va_list,
 * printing numbers through snprintf and building text, characters and pointers itself. The
 * exported _snprintf family, wsprintfW and swprintf_s then copy the result out under their own
 * truncation rules.
 */
#include "platform/core/printf.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/core/text.h"

namespace vt {
namespace {

// Argument sizes as the Windows C runtime reads them. `l` on an integer is 32
// bits there (long is 32-bit on Windows), so it is read as int here too.
enum class Size { kNone, kChar, kShort, kLong, kLongLong, kSizeT, kLongDouble, kWide, kNarrow };

// One parsed conversion. Width and precision are capped at 1<<20 while their digits are read, so
// an overlong number such as "%99999999999d" cannot overflow int.
struct Spec {
    std::string flags;
    bool width_star = false;
    int width = -1;
    bool precision_star = false;
    int precision = -1;  // -1: none given
    Size size = Size::kNone;
    char conversion = 0;  // 0: the format ended inside the conversion
};

template <class CharT>
bool IsDigit(CharT c) {
    return c >= '0' && c <= '9';
}

// Parses one conversion after its '%'; `i` ends past the conversion letter.
template <class CharT>
Spec ParseSpec(std::basic_string_view<CharT> f, size_t& i) {
    Spec s;
    // A character is taken as a flag only when it is ASCII, so a wide character whose low byte
    // equals a flag's code is not mistaken for it.
    while (i < f.size() && std::strchr("-+ #0'", static_cast<char>(f[i])) != nullptr &&
           f[i] < 0x80) {
        s.flags.push_back(static_cast<char>(f[i++]));
    }
    if (i < f.size() && f[i] == '*') {
        s.width_star = true;
        ++i;
    } else {
        while (i < f.size() && IsDigit(f[i])) {
            // E.g. "%08.3f" gives flags "0", width 8 and precision 3, because a leading '0' is
            // read as a flag before the width digits.
            s.width = std::min((s.width < 0 ? 0 : s.width) * 10 + static_cast<int>(f[i++] - '0'),
                               1 << 20);
        }
    }
    if (i < f.size() && f[i] == '.') {
        ++i;
        // A '.' with no digits sets precision 0, as in "%.f".
        s.precision = 0;
        if (i < f.size() && f[i] == '*') {
            s.precision_star = true;
            ++i;
        } else {
            while (i < f.size() && IsDigit(f[i])) {
                s.precision = std::min(s.precision * 10 + static_cast<int>(f[i++] - '0'), 1 << 20);
            }
        }
    }
    // Size prefixes, the longer first where one begins another.
    static constexpr struct {
        const char* text;
        Size size;
    } kSizes[] = {{"I64", Size::kLongLong}, {"I32", Size::kNone},     {"hh", Size::kChar},
                  {"ll", Size::kLongLong},  {"I", Size::kSizeT},      {"z", Size::kSizeT},
                  {"t", Size::kSizeT},      {"j", Size::kSizeT},      {"h", Size::kShort},
                  {"l", Size::kLong},       {"L", Size::kLongDouble}, {"w", Size::kWide}};
    auto starts = [&](const char* text) {
        size_t n = std::strlen(text);
        if (i + n > f.size())
            return false;
        for (size_t k = 0; k < n; ++k) {
            if (f[i + k] != static_cast<CharT>(text[k]))
                return false;
        }
        return true;
    };
    for (const auto& prefix : kSizes) {
        if (starts(prefix.text)) {
            s.size = prefix.size;
            i += std::strlen(prefix.text);
            break;
        }
    }
    // A missing or non-ASCII letter leaves conversion 0, which KindOf reports as unknown, so the
    // text is copied as written.
    if (i < f.size() && f[i] < 0x80) {
        s.conversion = static_cast<char>(f[i++]);
    }
    return s;
}

enum class Kind {
    kInt,
    kUnsigned,
    kFloat,
    kPointer,
    kWideString,
    kNarrowString,
    kWideChar,
    kNarrowChar,
    kCount,
    kPercent,
    kUnknown
};

// A text conversion's width: `h` and `l` name it; otherwise it is the width the
// letter stands for in this format (`s` the format's own, `S` the other).
Kind ByWidth(bool h, bool l, bool wide_by_default, Kind narrow, Kind wide) {
    if (h)
        return narrow;
    if (l)
        return wide;
    return wide_by_default ? wide : narrow;
}

// What a conversion reads, given whether the format is wide.
Kind KindOf(const Spec& s, bool wide_format) {
    bool h = s.size == Size::kShort;
    // `w` counts like `l`: both make s, S, c and C wide.
    bool l = s.size == Size::kLong || s.size == Size::kWide;
    switch (s.conversion) {
        case 'd':
        case 'i':
            return Kind::kInt;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            return Kind::kUnsigned;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            return Kind::kFloat;
        case 'p':
            return Kind::kPointer;
        case 'n':
            return Kind::kCount;
        case '%':
            return Kind::kPercent;
        case 's':
            return ByWidth(h, l, wide_format, Kind::kNarrowString, Kind::kWideString);
        case 'S':
            // The capital letters take the opposite of the format's own width: in a wide format
            // "%S" reads a char*, in a narrow one a wchar_t*.
            return ByWidth(h, l, !wide_format, Kind::kNarrowString, Kind::kWideString);
        case 'c':
            return ByWidth(h, l, wide_format, Kind::kNarrowChar, Kind::kWideChar);
        case 'C':
            return ByWidth(h, l, !wide_format, Kind::kNarrowChar, Kind::kWideChar);
        default:
            return Kind::kUnknown;
    }
}

// The glibc spelling of one conversion (flags, width and precision as given).
std::string GlibcSpec(const Spec& s, Kind kind) {
    std::string out = "%" + s.flags;
    if (s.width_star) {
        out += '*';
    } else if (s.width >= 0) {
        out += std::to_string(s.width);
    }
    if (s.precision_star) {
        out += ".*";
    } else if (s.precision >= 0) {
        out += "." + std::to_string(s.precision);
    }
    // Integer sizes are respelled for glibc: I64 and ll become ll; I, z, t and j become z. `l`
    // adds nothing, so "%ld" prints an int, matching the 32-bit long of Windows.
    switch (kind) {
        case Kind::kInt:
        case Kind::kUnsigned:
            switch (s.size) {
                case Size::kChar:
                    out += "hh";
                    break;
                case Size::kShort:
                    out += "h";
                    break;
                case Size::kLongLong:
                    out += "ll";
                    break;
                case Size::kSizeT:
                    out += "z";
                    break;
                default:
                    break;
            }
            out += s.conversion;
            break;
        case Kind::kFloat:
            if (s.size == Size::kLongDouble)
                out += 'L';
            out += s.conversion;
            break;
        // Text kinds always name their width (ls, lc) whatever letter was written, so glibc reads
        // the argument type KindOf chose.
        case Kind::kWideString:
            out += "ls";
            break;
        case Kind::kNarrowString:
            out += "s";
            break;
        case Kind::kWideChar:
            out += "lc";
            break;
        case Kind::kNarrowChar:
            out += "c";
            break;
        // Pointer and count kinds keep their letter without any size prefix.
        default:
            out += s.conversion;
            break;
    }
    return out;
}

// Copies the literal text of `f` and each conversion it does not know as they
// stand; hands every other conversion ("%%" included) to `convert`.
template <class CharT, class Convert>
std::basic_string<CharT> ForEachConversion(std::basic_string_view<CharT> f, bool wide_format,
                                           Convert convert) {
    std::basic_string<CharT> out;
    size_t i = 0;
    while (i < f.size()) {
        if (f[i] != '%') {
            out.push_back(f[i++]);
            continue;
        }
        size_t start = i++;
        // `i` ends past the whole conversion. An unknown conversion is copied verbatim from its
        // '%', e.g. "%y" stays "%y", and so does a lone trailing '%'.
        Spec s = ParseSpec(f, i);
        Kind kind = KindOf(s, wide_format);
        if (kind == Kind::kUnknown) {
            out.append(f.substr(start, i - start));
        } else {
            convert(out, s, kind);
        }
    }
    return out;
}

template <class CharT>
std::basic_string<CharT> Translate(std::basic_string_view<CharT> f, bool wide_format) {
    // The output is itself a format, so "%%" must stay doubled. Every other character comes from
    // the ASCII glibc spelling, widened one by one.
    auto convert = [](std::basic_string<CharT>& out, const Spec& s, Kind kind) {
        if (kind == Kind::kPercent) {
            out.append({CharT('%'), CharT('%')});
            return;
        }
        for (char c : GlibcSpec(s, kind))
            out.push_back(static_cast<CharT>(c));
    };
    return ForEachConversion(f, wide_format, convert);
}

// Wraps the va_list so the conversion lambda can hold it by reference and every conversion takes
// its arguments from the same running position.
struct Args {
    va_list ap;
};

template <class CharT>
void Append(std::basic_string<CharT>& out, std::wstring_view wide);

template <>
void Append<wchar_t>(std::wstring& out, std::wstring_view wide) {
    out.append(wide);
}

template <>
void Append<char>(std::string& out, std::wstring_view wide) {
    out += WideToUtf8String(wide);
}

// Each byte becomes one wide character, with no decoding.
void AppendAscii(std::wstring& out, const char* text, size_t n) {
    for (size_t k = 0; k < n; ++k)
        out.push_back(static_cast<unsigned char>(text[k]));
}

void AppendAscii(std::string& out, const char* text, size_t n) {
    out.append(text, n);
}

// Pads `body` to the width the way the Windows runtime does for text ('0'
// pads with zeros there, unlike glibc).
template <class CharT>
void AppendPadded(std::basic_string<CharT>& out, const std::basic_string<CharT>& body,
                  size_t body_width, const Spec& s, int width) {
    // With '-' the padding goes after the body and is always spaces. `body_width` counts
    // characters rather than output units, so UTF-8 text pads by its characters: "é" at width 3
    // gets two spaces.
    bool left = s.flags.find('-') != std::string::npos;
    bool zero = s.flags.find('0') != std::string::npos;
    size_t pad = width > 0 && static_cast<size_t>(width) > body_width ? width - body_width : 0;
    if (!left)
        out.append(pad, CharT(zero ? '0' : ' '));
    out += body;
    if (left)
        out.append(pad, CharT(' '));
}

template <class CharT>
std::basic_string<CharT> Format(std::basic_string_view<CharT> f, Args& args) {
    constexpr bool kWide = sizeof(CharT) == sizeof(wchar_t);
    return ForEachConversion(f, kWide, [&](std::basic_string<CharT>& out, Spec s, Kind kind) {
        if (kind == Kind::kPercent) {
            out.push_back('%');
            return;
        }
        int width = s.width;
        // A '*' width is read from the arguments before the value. A negative one means
        // left-justify with its magnitude, and INT32_MIN, whose negation would overflow, becomes
        // INT32_MAX before the cap.
        if (s.width_star) {
            width = va_arg(args.ap, int);
            if (width < 0) {
                s.flags += '-';
                width = width == INT32_MIN ? INT32_MAX : -width;
            }
        }
        int precision = s.precision;
        if (s.precision_star) {
            precision = va_arg(args.ap, int);
            // A negative '*' precision counts as no precision.
            if (precision < 0)
                precision = -1;
        }
        width = std::min(width, 1 << 20);
        precision = std::min(precision, 1 << 20);
        Spec resolved = s;
        resolved.width_star = resolved.precision_star = false;
        resolved.width = width;
        resolved.precision = precision;
        resolved.flags.erase(std::remove(resolved.flags.begin(), resolved.flags.end(), '\''),
                             resolved.flags.end());
        // The "'" grouping flag was removed just above, so it never reaches snprintf.
        std::string c_format = GlibcSpec(resolved, kind);
        char small[128];
        std::string big;
        // Prints into a 128-byte stack buffer. Only when snprintf reports a longer result, e.g.
        // "%300d", does it print again into a heap string of n+1. A negative result appends
        // nothing.
        auto print = [&](auto value) {
            int n = std::snprintf(small, sizeof(small), c_format.c_str(), value);
            if (n < 0)
                return;
            if (static_cast<size_t>(n) < sizeof(small)) {
                AppendAscii(out, small, n);
            } else {
                big.resize(n + 1);
                std::snprintf(big.data(), big.size(), c_format.c_str(), value);
                AppendAscii(out, big.data(), n);
            }
        };
        switch (kind) {
            case Kind::kInt:
                // ll, I64 and the size_t-style prefixes read a long long. Every other integer
                // size, `l` included, reads an int: hh and h values arrive promoted to int, and
                // glibc narrows them.
                if (s.size == Size::kLongLong || s.size == Size::kSizeT) {
                    print(va_arg(args.ap, long long));
                } else {
                    print(va_arg(args.ap, int));
                }
                break;
            case Kind::kUnsigned:
                if (s.size == Size::kLongLong || s.size == Size::kSizeT) {
                    print(va_arg(args.ap, unsigned long long));
                } else {
                    print(va_arg(args.ap, unsigned int));
                }
                break;
            case Kind::kFloat:
                if (s.size == Size::kLongDouble) {
                    print(va_arg(args.ap, long double));
                } else {
                    print(va_arg(args.ap, double));
                }
                break;
            case Kind::kPointer: {
                // Windows prints pointers as zero-padded upper-case hex.
                auto value = reinterpret_cast<uintptr_t>(va_arg(args.ap, void*));
                // Always 16 upper-case hex digits, with any precision ignored: 0x1a2b prints as
                // 0000000000001A2B. Only the width is applied, through AppendPadded.
                int n = std::snprintf(small, sizeof(small), "%016llX",
                                      static_cast<unsigned long long>(value));
                std::basic_string<CharT> body;
                for (int k = 0; k < n; ++k)
                    body.push_back(static_cast<CharT>(small[k]));
                AppendPadded(out, body, body.size(), s, width);
                break;
            }
            case Kind::kCount:
                // Refused as the Windows runtime does by default: nothing is written.
                (void)va_arg(args.ap, void*);
                break;
            case Kind::kWideString:
            case Kind::kNarrowString: {
                std::wstring text;
                if (kind == Kind::kWideString) {
                    const wchar_t* arg = va_arg(args.ap, const wchar_t*);
                    if (arg == nullptr) {
                        // Null prints "(null)", which the precision still cuts: "%.3s" gives
                        // "(nu".
                        text = L"(null)";
                    } else {
                        // Precision bounds the scan, so no characters past `precision` are read.
                        size_t n = precision >= 0 ? wcsnlen(arg, precision) : std::wcslen(arg);
                        text.assign(arg, n);
                    }
                } else {
                    const char* arg = va_arg(args.ap, const char*);
                    if (arg == nullptr) {
                        text = L"(null)";
                    } else {
                        // In a narrow format the precision counts bytes before decoding. In a wide
                        // one the whole string is decoded and then cut to `precision` characters
                        // below.
                        size_t n =
                            precision >= 0 && !kWide ? strnlen(arg, precision) : std::strlen(arg);
                        text = Utf8ToWideString(std::string_view(arg, n));
                    }
                }
                if (precision >= 0 && text.size() > static_cast<size_t>(precision))
                    text.resize(precision);
                std::basic_string<CharT> body;
                Append(body, text);
                AppendPadded(out, body, text.size(), s, width);
                break;
            }
            case Kind::kWideChar:
            case Kind::kNarrowChar: {
                // Characters arrive promoted to int. In a wide format a narrow byte of 0x80 or
                // more is decoded through the ANSI code page, while lower bytes map straight
                // across.
                int value = va_arg(args.ap, int);
                std::basic_string<CharT> body;
                if (kind == Kind::kNarrowChar) {
                    if constexpr (kWide) {
                        char byte = static_cast<char>(value);
                        std::wstring decoded =
                            static_cast<unsigned char>(byte) < 0x80
                                ? std::wstring(1, static_cast<wchar_t>(byte))
                                : CodePageToWide(CP_ACP, std::string_view(&byte, 1));
                        body = decoded;
                    } else {
                        body.push_back(static_cast<char>(value));
                    }
                } else {
                    Append(body, std::wstring(1, static_cast<wchar_t>(value)));
                }
                // The width counts the body as one character even when decoding produced another
                // number of units.
                AppendPadded(out, body, 1, s, width);
                break;
            }
            default:
                break;
        }
    });
}

// Copies `text` and its terminating zero; the buffer has room for both.
template <class CharT>
int CopyTerminated(const std::basic_string<CharT>& text, CharT* buffer) {
    // The caller guarantees room for text.size() + 1 units.
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<int>(text.size());
}

template <class CharT>
int CopyOut(const std::basic_string<CharT>& text, CharT* buffer, size_t count) {
    // Text shorter than `count` is copied with its NUL and its length is returned. Text of exactly
    // `count` fills the buffer with no NUL and returns count. Longer text fills it, unterminated,
    // and returns -1: "hello" with count 3 leaves "hel". With no buffer the result is -1 unless
    // the text is empty.
    if (buffer == nullptr || count == 0)
        return text.empty() ? 0 : -1;
    if (text.size() < count)
        return CopyTerminated(text, buffer);
    std::copy(text.begin(), text.begin() + count, buffer);
    return text.size() == count ? static_cast<int>(count) : -1;
}

}  // namespace

std::wstring TranslateWideFormat(std::wstring_view windows_format) {
    return Translate(windows_format, true);
}

std::string TranslateNarrowFormat(std::string_view windows_format) {
    return Translate(windows_format, false);
}

namespace {

template <class CharT>
std::basic_string<CharT> VFormat(const CharT* format, va_list args) {
    // A null format gives an empty string and reads no arguments.
    if (format == nullptr)
        return {};
    Args copy;
    // Works on a copy, so the caller's va_list keeps its position and stays the caller's to end.
    va_copy(copy.ap, args);
    std::basic_string<CharT> out = Format(std::basic_string_view<CharT>(format), copy);
    va_end(copy.ap);
    return out;
}

// Ends a variadic function's argument list when it returns.
struct VaEnd {
    // Holds a reference and runs va_end when the function returns, after the return value has been
    // built.
    va_list& args;
    ~VaEnd() { va_end(args); }
};

}  // namespace

std::wstring VFormatW(const wchar_t* format, va_list args) {
    return VFormat(format, args);
}

std::string VFormatA(const char* format, va_list args) {
    return VFormat(format, args);
}

std::wstring FormatW(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    VaEnd end{args};
    return VFormatW(format, args);
}

std::string FormatA(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VaEnd end{args};
    return VFormatA(format, args);
}

}  // namespace vt

int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
    return vt::CopyOut(vt::VFormatW(format, args), buffer, count);
}

int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    vt::VaEnd end{args};
    return _vsnwprintf(buffer, count, format, args);
}

int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
    return vt::CopyOut(vt::VFormatA(format, args), buffer, count);
}

int _snprintf(char* buffer, size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vt::VaEnd end{args};
    return _vsnprintf(buffer, count, format, args);
}

int wvsprintfW(wchar_t* buffer, const wchar_t* format, va_list args) {
    // The output is cut to 1023 characters plus NUL, so the caller's buffer needs room for up to
    // 1024 units.
    constexpr size_t kLimit = 1024;
    std::wstring text = vt::VFormatW(format, args);
    if (text.size() >= kLimit)
        text.resize(kLimit - 1);
    return vt::CopyTerminated(text, buffer);
}

int wsprintfW(wchar_t* buffer, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    vt::VaEnd end{args};
    return wvsprintfW(buffer, format, args);
}

int swprintf_s(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
    // A null buffer or zero count returns -1 before any argument is read.
    if (buffer == nullptr || count == 0)
        return -1;
    va_list args;
    va_start(args, format);
    std::wstring text = vt::VFormatW(format, args);
    va_end(args);
    // Unlike _snwprintf, text that does not fit leaves an empty string and returns -1, never a cut
    // copy.
    if (text.size() >= count) {
        buffer[0] = 0;
        return -1;
    }
    return vt::CopyTerminated(text, buffer);
}
