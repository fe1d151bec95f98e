/*
 * Turns page files into wide text and decodes HTML character references for the XML document
 * layer. DecodeFileBytes chooses the encoding in this order: a byte-order mark, an XML declaration
 * or HTML meta charset in the first 1024 bytes, a leading '<' (taken as UTF-8), and a UTF-8
 * validity test. Failing all of these, it uses the ANSI code page. BytesToWide then converts the
 * bytes through the vt helpers or iconv. EncodingDetectingReader reads a whole file and passes its
 * bytes to DecodeFileBytes, HtmlEntityDecoder replaces numeric and named references, and
 * PageXmlOptions hands out one shared instance of each.
 */
#include "pagehost/page_xml_reader.h"

#include <iconv.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/core/paths.h"
#include "platform/core/text.h"
#include "public/base/text.h"

namespace Vantor::pagehost {
namespace {

// Only these four ASCII blanks count as space; any other whitespace is treated as text.
bool IsSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r';
}

// Names iconv knows for the code pages that are not simply "CP<n>".
const char* IconvNameOf(unsigned codePage) {
    // Code pages with an entry here are given by name; BytesToWide tries every other value as
    // "CP<n>".
    switch (codePage) {
        case 65001:
            return "UTF-8";
        case 1200:
            return "UTF-16LE";
        case 1201:
            return "UTF-16BE";
        case 65000:
            return "UTF-7";
        case 51936:
            return "EUC-CN";
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        case 20127:
            return "ASCII";
        case 51932:
            return "EUC-JP";
        case 51949:
            return "EUC-KR";
        case 54936:
            return "GB18030";
        case 50220:
        case 50221:
        case 50222:
            return "ISO-2022-JP";
        case 50225:
            return "ISO-2022-KR";
        case 10000:
            return "MACINTOSH";
        default:
            // 28591 to 28605 map by offset: 28591 gives ISO-8859-1 and 28605 gives ISO-8859-15.
            if (codePage >= 28591 && codePage <= 28605) {
                // The name lives in a thread-local string, so the returned pointer stays valid
                // until the next call on the same thread.
                static thread_local std::string name;
                name = "ISO-8859-" + std::to_string(codePage - 28590);
                return name.c_str();
            }
            return nullptr;
    }
}

// Converts with iconv; false when iconv has no converter for the code page.
bool ConvertWithIconv(const char* from, std::string_view bytes, std::wstring& out) {
    // Converts into the platform's wchar_t encoding. If iconv cannot open the converter, the name
    // is unknown to it and the caller falls back.
    iconv_t cd = iconv_open("WCHAR_T", from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.clear();
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    wchar_t buffer[1024];
    // The fixed buffer is emptied into out on every pass. E2BIG only means the buffer filled up,
    // so the loop appends what it has and continues.
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(buffer);
        size_t outLeft = sizeof buffer;
        size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, (sizeof buffer - outLeft) / sizeof(wchar_t));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // An invalid or cut-off sequence: the replacement character, then go on.
            out += L'\uFFFD';
            // Skipping one byte guarantees progress, so a run of bad bytes gives one U+FFFD per
            // byte.
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return true;
}

std::wstring BytesToWide(unsigned codePage, std::string_view bytes) {
    // Code page 0 means no known encoding, and the ANSI code page is used.
    if (codePage == 0)
        return vt::AnsiToWideString(bytes);
    if (codePage == 65001)
        return vt::Utf8ToWideString(bytes);
    std::wstring out;
    // A named code page that iconv cannot open goes straight to ANSI without a "CP<n>" attempt.
    if (const char* name = IconvNameOf(codePage)) {
        if (ConvertWithIconv(name, bytes, out))
            return out;
    } else if (ConvertWithIconv(("CP" + std::to_string(codePage)).c_str(), bytes, out)) {
        return out;
    }
    // A code page this machine cannot convert (HZ-GB-2312 among them) reads as the ANSI one.
    return vt::AnsiToWideString(bytes);
}

// The UTF-8 test of the reader: lead bytes give the length, a cut-off sequence fails; the test
// stops at a zero byte.
bool LooksLikeUtf8(std::string_view bytes) {
    // A zero byte ends the scan with success, so nothing after it is checked.
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\0';) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 1;
        // The lead byte gives the sequence length: 0xE4 (1110 0100) gives 3. Bytes with the top
        // five bits set, 0xF8 and above, fail.
        if (c & 0x80) {
            if (!(c & 0x20))
                length = 2;
            else if (!(c & 0x10))
                length = 3;
            else if (!(c & 0x08))
                length = 4;
            else
                return false;
            // A sequence running past the end fails, so text cut inside a character is not taken
            // for UTF-8.
            if (i + length > bytes.size())
                return false;
            // Continuation bytes are 10xxxxxx: a test of the top bit alone would take most
            // GBK text for UTF-8 and turn it into replacement characters.
            for (std::size_t k = 1; k < length; ++k) {
                if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                    return false;
            }
        }
        i += length;
    }
    return true;
}

// The value of attribute `name` inside a tag's text (between '<' and '>'), quoted or bare.
std::wstring AttributeOf(const std::wstring& tag, const std::wstring& name) {
    std::size_t at = 0;
    while ((at = tag.find(name, at)) != std::wstring::npos) {
        // A match counts only when a blank comes before it. This keeps "encoding" from matching
        // inside "xencoding"; a match at index 0 is never accepted.
        bool startOk = at > 0 && IsSpace(tag[at - 1]);
        std::size_t i = at + name.size();
        while (i < tag.size() && IsSpace(tag[i]))
            ++i;
        // On a false match, the search resumes past it.
        if (!startOk || i >= tag.size() || tag[i] != L'=') {
            at += name.size();
            continue;
        }
        ++i;
        while (i < tag.size() && IsSpace(tag[i]))
            ++i;
        if (i < tag.size() && (tag[i] == L'"' || tag[i] == L'\'')) {
            // A value missing its closing quote runs to the end of the tag text.
            std::size_t close = tag.find(tag[i], i + 1);
            return tag.substr(i + 1,
                              close == std::wstring::npos ? std::wstring::npos : close - i - 1);
        }
        // A bare value stops at a blank, '>' or '/'.
        std::size_t end = i;
        while (end < tag.size() && !IsSpace(tag[end]) && tag[end] != L'>' && tag[end] != L'/')
            ++end;
        return tag.substr(i, end - i);
    }
    return {};
}

// The encoding declared in the first bytes: a leading XML declaration, or the charset of a meta
// Content-Type element in the head of an HTML document.
std::wstring DeclaredEncoding(std::string_view head) {
    // The head is read as UTF-8 and lower-cased, so every comparison below is made in lower case.
    std::wstring text = LowerAscii(vt::Utf8ToWideString(head));
    std::size_t i = 0;
    bool inHtml = false;
    // Walks the elements in order and gives up, with an empty result, at the first element that
    // rules out a declaration coming later.
    while (i < text.size()) {
        while (i < text.size() && IsSpace(text[i]))
            ++i;
        if (i >= text.size())
            break;
        if (text[i] != L'<') {  // text between elements of the head
            i = text.find(L'<', i);
            if (i == std::wstring::npos)
                break;
            continue;
        }
        if (text.compare(i, 4, L"<!--") == 0) {
            std::size_t end = text.find(L"-->", i + 4);
            if (end == std::wstring::npos)
                break;
            i = end + 3;
            continue;
        }
        std::size_t close = text.find(L'>', i);
        if (close == std::wstring::npos)
            break;
        std::wstring tag = text.substr(i, close - i);
        // The declaration counts only when it is the first non-blank text and no html element came
        // before it.
        if (tag.compare(0, 5, L"<?xml") == 0 && (tag.size() == 5 || IsSpace(tag[5]))) {
            if (inHtml || i != text.find_first_not_of(L" \t\r\n"))
                return {};
            return AttributeOf(tag, L"encoding");
        }
        // Doctypes and other "<!" or "<?" items are skipped.
        if (tag.compare(0, 2, L"<!") == 0 || tag.compare(0, 2, L"<?") == 0) {
            i = close + 1;
            continue;
        }
        // The name of an end tag keeps its "/": "</head>" gives "/head".
        std::size_t nameEnd = tag.size() > 1 && tag[1] == L'/' ? 2 : 1;
        while (nameEnd < tag.size() && !IsSpace(tag[nameEnd]) && tag[nameEnd] != L'/')
            ++nameEnd;
        std::wstring name = tag.substr(1, nameEnd - 1);
        // The first real element must be html; any other element gives no declared encoding.
        if (!inHtml) {
            if (name != L"html")
                return {};
            inHtml = true;
        } else if (name == L"/head") {
            return {};
        } else if (name == L"meta" && AttributeOf(tag, L"http-equiv") == L"content-type") {
            std::wstring content = AttributeOf(tag, L"content");
            std::size_t cs = content.find(L"charset");
            if (cs != std::wstring::npos) {
                // The value runs from after '=' to a blank or ';', so "text/html; charset=gb2312"
                // gives "gb2312".
                std::size_t eq = content.find(L'=', cs + 7);
                if (eq != std::wstring::npos) {
                    std::size_t start = eq + 1;
                    while (start < content.size() && IsSpace(content[start]))
                        ++start;
                    std::size_t end = start;
                    while (end < content.size() && !IsSpace(content[end]) && content[end] != L';')
                        ++end;
                    if (end > start)
                        return content.substr(start, end - start);
                }
            }
        }
        i = close + 1;
    }
    return {};
}

}  // namespace

std::wstring DecodeFileBytes(std::string_view bytes, std::wstring* encodingOut) {
    std::wstring encoding;
    int width = 1;
    bool bigEndian = false;
    // A byte-order mark settles the encoding and is removed before decoding.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        encoding = L"UTF-8";
        bytes.remove_prefix(3);
    } else if (bytes.substr(0, 2) == "\xFF\xFE") {
        encoding = L"UTF-16LE";
        width = 2;
        bytes.remove_prefix(2);
    } else if (bytes.substr(0, 2) == "\xFE\xFF") {
        encoding = L"UTF-16BE";
        width = 2;
        bigEndian = true;
        bytes.remove_prefix(2);
    } else {
        // Only the first 1024 bytes are searched for a declaration.
        encoding = DeclaredEncoding(bytes.substr(0, 1024));
        // Undeclared markup is UTF-8.
        if (encoding.empty() && !bytes.empty() && bytes[0] == '<')
            encoding = L"UTF-8";
    }
    std::wstring text;
    // An empty file, or one holding only a BOM, gives empty text while still reporting the
    // encoding.
    if (bytes.empty()) {
        if (encodingOut)
            *encodingOut = encoding;
        return text;
    }
    if (width == 2) {
        // UTF-16 units are assembled by hand. An odd last byte is dropped and zero units are
        // skipped; Utf16ToWide then combines surrogate pairs.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            unsigned char a = static_cast<unsigned char>(bytes[i]);
            unsigned char b = static_cast<unsigned char>(bytes[i + 1]);
            char16_t unit = bigEndian ? static_cast<char16_t>((a << 8) | b)
                                      : static_cast<char16_t>((b << 8) | a);
            if (unit != 0)
                text += static_cast<wchar_t>(unit);
        }
        text = vt::Utf16ToWide(std::u16string(text.begin(), text.end()));
    } else {
        std::string kept;
        kept.reserve(bytes.size());
        // Zero bytes are removed before detection and conversion.
        for (char c : bytes) {
            if (c != '\0')
                kept += c;
        }
        // Without a declaration or a leading '<', bytes that pass the UTF-8 test are UTF-8; the
        // rest uses the ANSI code page.
        if (encoding.empty() && LooksLikeUtf8(kept))
            encoding = L"UTF-8";
        // A declared charset name becomes a code page through CodePageOfCharset; with no encoding,
        // code page 0 (ANSI) is used.
        text = BytesToWide(encoding.empty() ? 0 : CodePageOfCharset(encoding), kept);
    }
    if (encodingOut)
        *encodingOut = encoding;
    return text;
}

bool EncodingDetectingReader::Read(const wchar_t* path, std::wstring& text, std::wstring* note,
                                   int*) const {
    text.clear();
    // A null path is replaced by an empty name when the stream is opened, and the check below
    // reports it as a file that cannot be opened.
    std::ifstream in(vt::NativePath(std::wstring_view(path ? path : L"")), std::ios::binary);
    if (!path || !in) {
        if (note)
            *note = L"Unable to open file";
        return false;
    }
    std::ostringstream bytes;
    // The whole file is read into memory at once.
    bytes << in.rdbuf();
    if (in.bad()) {
        if (note)
            *note = L"Unable to read file";
        return false;
    }
    std::wstring encoding;
    text = DecodeFileBytes(bytes.str(), &encoding);
    // note receives the detected encoding name, or "ANSI" when none was found.
    if (note)
        *note = encoding.empty() ? L"ANSI" : encoding;
    return true;
}

std::wstring HtmlEntityDecoder::Decode(const wchar_t* text, int length) const {
    std::wstring out;
    // Null text or a non-positive length gives an empty string.
    if (!text || length <= 0)
        return out;
    std::wstring_view in(text, static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != L'&') {
            out += in[i];
            continue;
        }
        std::size_t semi = std::wstring_view::npos;
        // The ';' must come within ten characters after '&' and before any non-ASCII character;
        // otherwise the '&' is kept as written.
        for (std::size_t k = i + 1; k < in.size() && k <= i + 10; ++k) {
            if (in[k] > 0x7F)
                break;
            if (in[k] == L';') {
                semi = k;
                break;
            }
        }
        unsigned long value = 0;
        if (semi != std::wstring_view::npos) {
            std::wstring_view ref = in.substr(i + 1, semi - i - 1);
            if (ref.size() > 1 && ref[0] == L'#') {
                // Hex form: "&#x41;" gives 65 ('A'), the same as the decimal "&#65;".
                bool hex = ref[1] == L'x' || ref[1] == L'X';
                std::wstring_view digits = ref.substr(hex ? 2 : 1);
                bool ok = !digits.empty();
                for (wchar_t c : digits) {
                    int d = c >= L'0' && c <= L'9'          ? c - L'0'
                            : hex && c >= L'a' && c <= L'f' ? c - L'a' + 10
                            : hex && c >= L'A' && c <= L'F' ? c - L'A' + 10
                                                            : -1;
                    if (d < 0) {
                        ok = false;
                        break;
                    }
                    value = value * (hex ? 16 : 10) + static_cast<unsigned long>(d);
                }
                // A bad digit voids the value, so the reference stays as written.
                if (!ok)
                    value = 0;
            } else if (!ref.empty() && ref.size() <= 9) {
                // Names of up to nine characters are looked up, and a result of 0 is treated as
                // unknown.
                value = HtmlEntityValue(ref);
            }
        }
        // Surrogates and values past Unicode cannot be characters: the reference stays as written.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            // Only the '&' is emitted here; the rest of the reference is copied as ordinary
            // characters on later passes.
            out += L'&';
            continue;
        }
        out += static_cast<wchar_t>(value);
        // Jumps to the ';' so that the loop's increment resumes just after the reference.
        i = semi;
    }
    return out;
}

XmlDocumentOptions PageXmlOptions() {
    // The reader and the decoder are created once and shared by every options object returned.
    static const auto reader = std::make_shared<const EncodingDetectingReader>();
    static const auto decoder = std::make_shared<const HtmlEntityDecoder>();
    XmlDocumentOptions options;
    options.reader = reader;
    options.decoder = decoder;
    options.extraNameTerminators = L"\"';";
    return options;
}

}  // namespace Vantor::pagehost
