/*
 * Converts text between UTF-8, 32-bit wide text, UTF-16 and numbered code pages, and builds the
 * Windows-style MultiByteToWideChar, WideCharToMultiByte and GetACP on top of that. UTF-8 is
 * encoded and decoded by hand, using NextUtf8 for one sequence at a time. Every other code page
 * goes through iconv descriptors, which each thread caches by code page and direction. CP_ACP,
 * CP_THREAD_ACP and CP_OEMCP resolve through GetACP. GetACP prefers the atomic override from
 * SetAnsiCodePage, then the VT_ANSI_CODE_PAGE setting read once, then the default. The Windows
 * entry points check their arguments, convert the whole input into a temporary string, and only
 * then apply the caller's buffer rules.
 */
#include "platform/core/text.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/core/last_error.h"
#include "platform/core/test_settings.h"

namespace vt {
namespace {

// Used when the setting is absent, unparsable or names a code page iconv cannot open.
constexpr UINT kDefaultAnsiCodePage = 936;
constexpr wchar_t kReplacement = 0xFFFD;

// Zero means no override; it is atomic so a store from one thread is seen by GetACP on any other.
std::atomic<UINT> g_ansi_override{0};

// Rejects the surrogate range and anything past U+10FFFF, so 0xD800 and 0x110000 both give false.
bool IsScalarValue(uint32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// The code point of the UTF-8 sequence at `p` (of `n` > 0 bytes, the first not ASCII) and its
// length; for an ill-formed sequence kIllFormed and the length of its maximal subpart.
constexpr uint32_t kIllFormed = 0xFFFFFFFF;
// An ASCII byte also works and yields itself with length 1. Example: E2 82 AC gives need=2 and
// c=0x2, then 0x82, then 0x20AC, and returns 3.
size_t NextUtf8(const unsigned char* p, size_t n, uint32_t& c) {
    const unsigned char b = p[0];
    int need;
    // Bounds for the first continuation byte: E0 and F0 raise the lower one to reject overlong
    // forms, ED lowers the upper one to reject surrogates, and F4 lowers it to stop past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
        c = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        c = b & 0x0F;
        if (b == 0xE0)
            lo = 0xA0;
        if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        c = b & 0x07;
        if (b == 0xF0)
            lo = 0x90;
        if (b == 0xF4)
            hi = 0x8F;
    } else {
        // C0, C1, F5 to FF and a stray continuation byte are each a one-byte ill-formed subpart.
        c = kIllFormed;
        return 1;
    }
    size_t j = 1;
    for (int k = 0; k < need; ++k, ++j) {
        const unsigned char tlo = k == 0 ? lo : 0x80;
        const unsigned char thi = k == 0 ? hi : 0xBF;
        // Returns the bytes consumed so far as the subpart length: E2 82 41 fails at j=2, so two
        // bytes become one U+FFFD and 0x41 is read next.
        if (j >= n || p[j] < tlo || p[j] > thi) {
            c = kIllFormed;
            return j;
        }
        c = (c << 6) | (p[j] & 0x3F);
    }
    return j;
}

// Decodes UTF-8, replacing each maximal ill-formed subpart by U+FFFD (the
// practice Unicode recommends and the Windows decoder follows). Returns false
// on the first ill-formed sequence when `strict` is set.
bool DecodeUtf8(std::string_view in, std::wstring& out, bool strict) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            // Markup and most text is ASCII: find the whole run eight bytes at a time and
            // widen it in one go instead of a character at a time.
            size_t end = i + 1;
            // memcpy reads eight bytes without alignment demands, and the mask is nonzero if any
            // of them has its top bit set; the byte loop below then finishes the run.
            while (end + 8 <= n) {
                uint64_t word;
                std::memcpy(&word, p + end, 8);
                if (word & 0x8080808080808080ull)
                    break;
                end += 8;
            }
            while (end < n && p[end] < 0x80)
                ++end;
            const size_t at = out.size();
            // Grows the string once for the whole run and writes into it directly.
            out.resize(at + (end - i));
            wchar_t* to = out.data() + at;
            for (size_t k = i; k < end; ++k)
                *to++ = static_cast<wchar_t>(p[k]);
            i = end;
            continue;
        }
        uint32_t c = 0;
        // n - i is at least 1 here because i < n.
        const size_t length = NextUtf8(p + i, n - i, c);
        if (c == kIllFormed) {
            if (strict)
                return false;
            out.push_back(kReplacement);
            i += length;  // the valid prefix is one maximal subpart
            continue;
        }
        out.push_back(static_cast<wchar_t>(c));
        i += length;
    }
    return true;
}

// Encodes wide text as UTF-8; an invalid code point becomes U+FFFD, or the
// call fails when `strict` is set.
bool EncodeUtf8(std::wstring_view in, std::string& out, bool strict) {
    for (wchar_t wc : in) {
        auto c = static_cast<uint32_t>(wc);
        // Each wchar_t is taken as one code point, so a surrogate value or one above U+10FFFF is
        // invalid here.
        if (!IsScalarValue(c)) {
            if (strict)
                return false;
            c = kReplacement;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // Here c <= 0x10FFFF, so c >> 18 is at most 4 and the lead byte stays within F0 to F4.
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

// Any other number becomes "CP<n>", for example 1252 gives "CP1252"; whether iconv knows that name
// shows up only when ConverterFor opens it.
std::string IconvName(UINT code_page) {
    switch (code_page) {
        case 20127:
            return "ASCII";
        case 28591:
            return "ISO-8859-1";
        case 20936:
            return "GB2312";
        case 54936:
            return "GB18030";
        default:
            return "CP" + std::to_string(code_page);
    }
}

// iconv descriptors are not thread-safe; each thread keeps its own, one per
// code page and direction.
class Converter {
public:
    // iconv_open reports failure as (iconv_t)-1, which valid() tests and the destructor uses to
    // skip closing.
    Converter(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (valid())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() {
        // Resets the shift state on every hand-out so state left by an earlier conversion cannot
        // leak into the next one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return cd_;
    }

private:
    iconv_t cd_;
};

Converter* ConverterFor(UINT code_page, bool to_wide) {
    // thread_local, so descriptors are never shared and need no lock; the pointers returned stay
    // valid for the thread's life.
    thread_local std::map<std::pair<UINT, bool>, std::unique_ptr<Converter>> cache;
    auto& slot = cache[{code_page, to_wide}];
    // A failed open is cached as well, so an unknown code page is tried once per thread and then
    // yields nullptr each time.
    if (!slot) {
        std::string name = IconvName(code_page);
        slot = to_wide ? std::make_unique<Converter>("WCHAR_T", name)
                       : std::make_unique<Converter>(name, "WCHAR_T");
    }
    return slot->valid() ? slot.get() : nullptr;
}

UINT EnvironmentAnsiCodePage() {
    // The lambda runs once per process, so later changes to the setting are not seen.
    static const UINT value = [] {
        const char* text = vt::TestSetting("VT_ANSI_CODE_PAGE");
        if (text == nullptr || *text == '\0')
            return kDefaultAnsiCodePage;
        char* end = nullptr;
        unsigned long cp = std::strtoul(text, &end, 10);
        // Trailing characters, zero or values above 65535 fall back to the default; "1252x" is
        // rejected.
        if (*end != '\0' || cp == 0 || cp > 65535)
            return kDefaultAnsiCodePage;
        // UTF-8 is decoded by hand and needs no iconv; any other value must open a to-wide
        // descriptor.
        if (cp != CP_UTF8 && ConverterFor(static_cast<UINT>(cp), true) == nullptr)
            return kDefaultAnsiCodePage;
        return static_cast<UINT>(cp);
    }();
    return value;
}

UINT ResolveCodePage(UINT code_page) {
    // All three pseudo code pages mean the ANSI code page here, OEM included.
    if (code_page == CP_ACP || code_page == CP_THREAD_ACP || code_page == CP_OEMCP)
        return GetACP();
    return code_page;
}

// Converts through iconv; each character the target cannot hold becomes
// `replacement` and sets `replaced`. False when the code page is unknown.
bool IconvFromWide(UINT code_page, std::wstring_view in, std::string_view replacement,
                   std::string& out, bool& replaced) {
    Converter* converter = ConverterFor(code_page, false);
    if (converter == nullptr)
        return false;
    iconv_t cd = converter->get();
    // iconv takes a non-const pointer; it only reads and advances the input.
    char* src = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    size_t src_left = in.size() * sizeof(wchar_t);
    char buffer[256];
    while (src_left > 0) {
        char* dst = buffer;
        size_t dst_left = sizeof(buffer);
        size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
        // Keeps whatever iconv produced before stopping, even when it stopped on an error.
        out.append(buffer, dst - buffer);
        if (rc == static_cast<size_t>(-1)) {
            // E2BIG only means the buffer filled; src has already advanced, so the loop goes on
            // with an empty buffer.
            if (errno == E2BIG)
                continue;
            // EILSEQ (no mapping) or EINVAL: replace one character and go on.
            out.append(replacement);
            replaced = true;
            src += sizeof(wchar_t);
            // Skips exactly one wide character; the min keeps src_left from wrapping below zero.
            src_left -= std::min(src_left, sizeof(wchar_t));
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* dst = buffer;
    size_t dst_left = sizeof(buffer);
    // A call with no input writes any closing shift sequence a stateful encoding needs.
    iconv(cd, nullptr, nullptr, &dst, &dst_left);
    out.append(buffer, dst - buffer);
    return true;
}

bool IconvToWide(UINT code_page, std::string_view in, std::wstring& out, bool strict) {
    Converter* converter = ConverterFor(code_page, true);
    if (converter == nullptr)
        return false;
    iconv_t cd = converter->get();
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    wchar_t buffer[128];
    while (src_left > 0) {
        char* dst = reinterpret_cast<char*>(buffer);
        size_t dst_left = sizeof(buffer);
        size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
        // iconv counts in bytes, so the bytes produced are divided by sizeof(wchar_t) to get
        // characters.
        out.append(buffer, (dst - reinterpret_cast<char*>(buffer)) / sizeof(wchar_t));
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            if (strict)
                return false;
            out.push_back(kReplacement);
            // With EINVAL the rest of the input is an incomplete sequence, so one U+FFFD stands
            // for all of it.
            if (errno == EINVAL)
                break;  // a cut multi-byte character at the end
            // For EILSEQ one byte is skipped per U+FFFD, unlike the UTF-8 path, which skips a
            // whole maximal subpart.
            ++src;
            --src_left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return true;
}

bool ToWide(UINT code_page, std::string_view in, std::wstring& out, bool strict) {
    // Appends to out without clearing it; callers pass an empty string.
    code_page = ResolveCodePage(code_page);
    if (code_page == CP_UTF8)
        return DecodeUtf8(in, out, strict);
    return IconvToWide(code_page, in, out, strict);
}

locale_t Utf8Locale() {
    // Opened once; if C.UTF-8 is not available it is null and non-ASCII characters keep their
    // case.
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

wchar_t FoldUpper(wchar_t c) {
    // ASCII is folded inline so the common case never touches the locale.
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? static_cast<wchar_t>(c - 32) : c;
    locale_t locale = Utf8Locale();
    return locale != nullptr ? static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), locale)) : c;
}

wchar_t FoldLower(wchar_t c) {
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? static_cast<wchar_t>(c + 32) : c;
    locale_t locale = Utf8Locale();
    return locale != nullptr ? static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), locale)) : c;
}

}  // namespace

// Each piece is one whole sequence or escape and is checked against the limit before it is added,
// so the cut never splits one. Example: "a\nb" with maxBytes 3 gives "a\\n...(3 bytes)".
std::string TextForLog(std::string_view text, size_t maxBytes) {
    static const char kHex[] = "0123456789abcdef";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        uint32_t c = 0;
        const size_t length = NextUtf8(p + i, text.size() - i, c);
        std::string piece;
        // Controls, the C1 range, line and paragraph separators and the direction controls:
        // whatever could break, forge or reorder a line is written as an escape.
        if (c == '\\') {
            piece = "\\\\";
        } else if (c == '\n') {
            piece = "\\n";
        } else if (c == '\r') {
            piece = "\\r";
        } else if (c == '\t') {
            piece = "\\t";
        } else if (c == kIllFormed || c < 0x20 || c == 0x7F) {
            for (size_t k = 0; k < length; ++k)
                piece += {'\\', 'x', kHex[p[i + k] >> 4], kHex[p[i + k] & 15]};
        } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
                   (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
                   c == 0x200F || c == 0x061C) {
            piece = "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                piece += kHex[(c >> shift) & 15];
        } else {
            piece.assign(text.substr(i, length));
        }
        if (out.size() + piece.size() > maxBytes) {
            // The count is the size of the whole input in bytes, and the suffix may push the
            // result past maxBytes.
            out += "...(" + std::to_string(text.size()) + " bytes)";
            return out;
        }
        out += piece;
        i += length;
    }
    return out;
}

std::wstring TextForLog(std::wstring_view text, size_t maxBytes) {
    // maxBytes counts UTF-8 bytes; lone surrogates have already become U+FFFD before the escaping
    // runs.
    return Utf8ToWideString(TextForLog(WideToUtf8String(text), maxBytes));
}

std::wstring Utf8ToWideString(std::string_view utf8) {
    std::wstring out;
    // A decoded string never has more characters than the input has bytes.
    out.reserve(utf8.size());
    DecodeUtf8(utf8, out, false);
    return out;
}

std::string WideToUtf8String(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    EncodeUtf8(wide, out, false);
    return out;
}

std::u16string WideToUtf16(std::wstring_view wide) {
    std::u16string out;
    out.reserve(wide.size());
    for (wchar_t wc : wide) {
        auto c = static_cast<uint32_t>(wc);
        // Only values past U+10FFFF are replaced; 0x1F600 gives c=0xF600, then D83D and DE00.
        if (c > 0x10FFFF)
            c = kReplacement;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
        } else {
            // Lone surrogates pass through unchanged, as UTF-16 APIs keep them.
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::wstring Utf16ToWide(std::u16string_view utf16) {
    std::wstring out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char16_t u = utf16[i];
        // Only a high surrogate followed by a low one is joined; D83D DE00 gives
        // 0x10000+0xF400+0x200 = 0x1F600, and any other unit is copied as it is.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            out.push_back(
                static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00)));
            ++i;
        } else {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    return out;
}

std::wstring Utf16LeBytesToWide(std::string_view bytes) {
    // Integer division drops an odd last byte; each unit is its low byte followed by its high
    // byte.
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return Utf16ToWide(units);
}

std::string WideToUtf16LeBytes(std::wstring_view wide) {
    std::u16string units = WideToUtf16(wide);
    std::string out(units.size() * 2, '\0');
    for (size_t i = 0; i < units.size(); ++i) {
        out[2 * i] = static_cast<char>(units[i] & 0xFF);
        out[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    return out;
}

std::string WideToCodePage(UINT code_page, std::wstring_view wide) {
    code_page = ResolveCodePage(code_page);
    if (code_page == CP_UTF8)
        return WideToUtf8String(wide);
    std::string out;
    bool replaced = false;
    // The result of IconvFromWide is ignored, so an unknown code page yields an empty string.
    IconvFromWide(code_page, wide, "?", out, replaced);
    return out;
}

std::wstring CodePageToWide(UINT code_page, std::string_view bytes) {
    std::wstring out;
    // Decodes leniently, and an unknown code page yields an empty string.
    ToWide(code_page, bytes, out, false);
    return out;
}

std::string WideToAnsiString(std::wstring_view wide) {
    return WideToCodePage(CP_ACP, wide);
}

std::wstring AnsiToWideString(std::string_view ansi) {
    return CodePageToWide(CP_ACP, ansi);
}

bool SetAnsiCodePage(UINT code_page) {
    // Zero clears the override; any other value except UTF-8 must open a to-wide descriptor. Only
    // the calling thread's cache is used for that check.
    if (code_page != 0 && code_page != CP_UTF8 && ConverterFor(code_page, true) == nullptr)
        return false;
    g_ansi_override.store(code_page);
    return true;
}

int CompareNoCase(std::wstring_view a, std::wstring_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compares code points after upper-casing both; when one string is a prefix of the other
        // the shorter sorts first, so "ab" against "ABC" gives -1.
        wchar_t x = FoldUpper(a[i]);
        wchar_t y = FoldUpper(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::wstring ToLower(std::wstring_view text) {
    std::wstring out(text);
    for (auto& c : out)
        c = FoldLower(c);
    return out;
}

std::wstring ToUpper(std::wstring_view text) {
    std::wstring out(text);
    for (auto& c : out)
        c = FoldUpper(c);
    return out;
}

}  // namespace vt

UINT GetACP() {
    // A nonzero override wins; otherwise the value read once from the environment is used.
    UINT override_cp = vt::g_ansi_override.load();
    return override_cp != 0 ? override_cp : vt::EnvironmentAnsiCodePage();
}

UINT GetOEMCP() {
    return GetACP();
}

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_bytes, LPWSTR dest,
                        int dest_chars) {
    // Rejects a null source, a zero length, lengths below -1, a negative size, a null dest with
    // nonzero size, and a dest that starts at the source.
    if (source == nullptr || source_bytes == 0 || source_bytes < -1 || dest_chars < 0 ||
        (dest == nullptr && dest_chars != 0) ||
        (dest != nullptr &&
         reinterpret_cast<const void*>(dest) == reinterpret_cast<const void*>(source))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Only MB_ERR_INVALID_CHARS and the 0x1 bit are accepted.
    if ((flags & ~(MB_ERR_INVALID_CHARS | 0x1u /*MB_PRECOMPOSED*/)) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // With -1 the NUL is converted and counted, so "ab" gives 3 characters.
    size_t length =
        source_bytes == -1 ? std::strlen(source) + 1 : static_cast<size_t>(source_bytes);
    std::wstring converted;
    if (!vt::ToWide(code_page, std::string_view(source, length), converted,
                    (flags & MB_ERR_INVALID_CHARS) != 0)) {
        // A code page that cannot open a descriptor counts as a bad parameter; otherwise the input
        // held an ill-formed sequence under the strict flag.
        SetLastError(vt::ConverterFor(vt::ResolveCodePage(code_page), true) == nullptr &&
                             vt::ResolveCodePage(code_page) != CP_UTF8
                         ? ERROR_INVALID_PARAMETER
                         : ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // A size of 0 only reports the number of characters needed.
    if (dest_chars == 0)
        return static_cast<int>(converted.size());
    if (converted.size() > static_cast<size_t>(dest_chars)) {
        // Windows fills the buffer as far as it goes before failing.
        std::memcpy(dest, converted.data(), dest_chars * sizeof(wchar_t));
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The output is NUL-terminated only when the input length included the NUL.
    std::memcpy(dest, converted.data(), converted.size() * sizeof(wchar_t));
    return static_cast<int>(converted.size());
}

int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_chars, LPSTR dest,
                        int dest_bytes, LPCSTR default_char, BOOL* used_default_char) {
    if (source == nullptr || source_chars == 0 || source_chars < -1 || dest_bytes < 0 ||
        (dest == nullptr && dest_bytes != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UINT cp = vt::ResolveCodePage(code_page);
    // For UTF-8 neither a default character nor its out flag is accepted.
    if (cp == CP_UTF8 && (default_char != nullptr || used_default_char != nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // WC_ERR_INVALID_CHARS applies only to UTF-8; other flag bits are not checked.
    if (cp != CP_UTF8 && (flags & WC_ERR_INVALID_CHARS) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    size_t length =
        source_chars == -1 ? std::wcslen(source) + 1 : static_cast<size_t>(source_chars);
    std::wstring_view text(source, length);
    std::string converted;
    if (cp == CP_UTF8) {
        if (!vt::EncodeUtf8(text, converted, (flags & WC_ERR_INVALID_CHARS) != 0)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    } else {
        bool replaced = false;
        std::string_view replacement =
            default_char != nullptr ? std::string_view(default_char, 1) : "?";
        if (!vt::IconvFromWide(cp, text, replacement, converted, replaced)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (used_default_char != nullptr)
            *used_default_char = replaced ? TRUE : FALSE;
    }
    if (dest_bytes == 0)
        return static_cast<int>(converted.size());
    if (converted.size() > static_cast<size_t>(dest_bytes)) {
        // Fills dest as far as it goes before failing, as the multibyte direction does.
        std::memcpy(dest, converted.data(), dest_bytes);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dest, converted.data(), converted.size());
    return static_cast<int>(converted.size());
}
