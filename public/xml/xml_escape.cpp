// The text escaping of XmlDocument: entities in both directions and CDATA sections.
#include <cwchar>
#include <string>
#include <string_view>

#include "public/xml/xml_document.h"

namespace Vantor {
namespace {

bool IsAsciiLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}
bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// The characters after an '&' form an entity reference: a name start, name characters, ';'.
bool StartsEntityReference(const wchar_t* p) {
    // p points just past the '&'. The text is a reference only when a ';' follows a run of name
    // characters before the terminating null, so "amp;" and "#x41;" pass, while "amp", "a b;" and
    // ";" fail. A '#' counts as a name start, so numeric forms pass too, and so do names outside
    // the table, such as "foo;".
    const wchar_t first = *p;
    if (!(IsAsciiLetter(first) || first == L'#' || first == L'_' || first == L':' ||
          first >= 128)) {
        return false;
    }
    for (++p; *p; ++p) {
        const wchar_t c = *p;
        if (c == L';')
            return true;
        if (!(IsAsciiLetter(c) || IsDigit(c) || c == L'-' || c == L'.' || c == L':' || c == L'_' ||
              c >= 128)) {
            return false;
        }
    }
    // Reaching the terminating null without a ';' means no reference, so an '&' near the end of
    // the text is escaped.
    return false;
}

// The -1 marks a character that is not a hex digit, which stops the digit loop in DecodeReference.
int HexValue(wchar_t c) {
    if (IsDigit(c))
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

struct NamedEntity {
    std::wstring_view name;  // between '&' and ';'
    wchar_t character;
};
// These are the five predefined XML entities. Names compare case-sensitively, so "&LT;" is not
// decoded.
constexpr NamedEntity kNamedEntities[] = {
    {L"lt", L'<'}, {L"amp", L'&'}, {L"gt", L'>'}, {L"apos", L'\''}, {L"quot", L'"'},
};

// Decodes the reference that starts with the '&' at text[0]; returns the characters it used
// (0 when it is not a reference this decoder knows) and the character in `out`.
size_t DecodeReference(std::wstring_view text, wchar_t& out) {
    // A '#' at text[1] selects a numeric reference. It is hex only for a lowercase 'x'. "&#X41;"
    // finds no decimal digit at 'X', so digits is 0 and 0 is returned.
    if (text.size() >= 3 && text[1] == L'#') {
        const bool hex = text[2] == L'x';
        const size_t digitsStart = hex ? 3 : 2;
        size_t i = digitsStart;
        uint32_t value = 0;
        // At most 7 digits: the value stays far below 2^32.
        while (i < text.size() && i - digitsStart < 8) {
            const int digit = hex ? HexValue(text[i]) : (IsDigit(text[i]) ? text[i] - L'0' : -1);
            if (digit < 0)
                break;
            value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
            ++i;
        }
        const size_t digits = i - digitsStart;
        // digits == 0 rejects "&#;" and "&#x;". i reaching the end rejects a reference with no
        // ';'. Example "&#x41;": the digits are "41", value is 0x41, i is 5, text[5] is ';', and
        // the call returns 6.
        if (digits == 0 || digits > 7 || i >= text.size() || text[i] != L';')
            return 0;
        // Code points that cannot stand in a text stay as written.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return 0;
        out = static_cast<wchar_t>(value);
        return i + 1;
    }
    // A named reference must match exactly. For "amp", size is 3 + 2 = 5, and text[4] must be ';'.
    for (const NamedEntity& entity : kNamedEntities) {
        const size_t size = entity.name.size() + 2;
        if (text.size() >= size && text.substr(1, entity.name.size()) == entity.name &&
            text[size - 1] == L';') {
            out = entity.character;
            return size;
        }
    }
    return 0;
}

}  // namespace

// Null text yields an empty string. '<' and '>' are always escaped, and quotes only with
// kEscapeQuotes. With kEscapeKeepEntities, an '&' that already starts a reference is copied
// unchanged, so "a&amp;b" stays as it is instead of becoming "a&amp;amp;b".
std::wstring XmlDocument::EscapeText(const wchar_t* text, int flags) {
    std::wstring out;
    if (!text)
        return out;
    const bool quotes = (flags & kEscapeQuotes) != 0;
    const bool keepEntities = (flags & kEscapeKeepEntities) != 0;
    for (const wchar_t* p = text; *p; ++p) {
        switch (*p) {
            case L'<':
                out += L"&lt;";
                break;
            case L'>':
                out += L"&gt;";
                break;
            case L'&':
                // Only the shape is checked, so "&foo;" is kept as well, even though UnescapeText
                // does not decode it.
                if (keepEntities && StartsEntityReference(p + 1)) {
                    out += L'&';
                } else {
                    out += L"&amp;";
                }
                break;
            case L'\'':
                quotes ? out += L"&apos;" : out += *p;
                break;
            case L'"':
                quotes ? out += L"&quot;" : out += *p;
                break;
            default:
                out += *p;
        }
    }
    return out;
}

// A negative length means the text ends at its null and wcslen measures it. Otherwise exactly
// length characters are used.
std::wstring XmlDocument::UnescapeText(const wchar_t* text, int length) {
    if (!text)
        return std::wstring();
    const std::wstring_view in(text, length < 0 ? wcslen(text) : static_cast<size_t>(length));
    std::wstring out;
    // The output never exceeds the input: each decoded reference shrinks to one character and
    // everything else is copied one for one.
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        // Runs between '&'s are appended in bulk. An '&' that DecodeReference rejects is copied
        // alone and scanning resumes right after it, so "&bogus; &lt;" becomes "&bogus; <".
        const size_t amp = in.find(L'&', i);
        if (amp == std::wstring_view::npos) {
            out.append(in.substr(i));
            break;
        }
        out.append(in.substr(i, amp - i));
        wchar_t c;
        const size_t used = DecodeReference(in.substr(amp), c);
        if (used) {
            out += c;
            i = amp + used;
        } else {
            out += L'&';
            i = amp + 1;
        }
    }
    return out;
}

// Null text gives the empty section "<![CDATA[]]>". Each "]]>" is split across two sections so it
// cannot close the section early: "a]]>b" becomes "<![CDATA[a]]]]><![CDATA[>b]]>".
std::wstring XmlDocument::EncodeCdata(const wchar_t* text) {
    std::wstring out = L"<![CDATA[";
    const std::wstring_view in(text ? text : L"");
    size_t i = 0;
    for (size_t end; (end = in.find(L"]]>", i)) != std::wstring_view::npos; i = end + 3) {
        out.append(in.substr(i, end - i));
        out += L"]]]]><![CDATA[>";
    }
    out.append(in.substr(i));
    out += L"]]>";
    return out;
}

// This takes the same null and negative-length rules as UnescapeText.
std::wstring XmlStandardEntityDecoder::Decode(const wchar_t* text, int length) const {
    return XmlDocument::UnescapeText(text, length);
}

}  // namespace Vantor
