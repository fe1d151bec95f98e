// The web frame program's build of XmlDocument: read-only, with a file reader that detects the
// file's encoding, entity decoding that knows the HTML 4.01 character entities, and names that
// also end at '"', '\'' and ';'.
//
// Encoding detection: a byte-order mark (EF BB BF, FF FE, FE FF) decides; otherwise the first
// 1024 bytes are scanned for a declared encoding (the "encoding" of a leading XML declaration, or
// the charset of an HTML meta http-equiv="Content-Type" element before </head>); otherwise a file
// whose first byte is '<', and bytes that are valid UTF-8, are UTF-8 and the rest is read with
// the ANSI code page. Declared names are
// looked up in the charset table (254 names); one that the table lacks uses the ANSI code page.
// Zero units are dropped; UTF-16BE is byte-swapped.
//
// Entities: "&" followed within ten characters, and before any non-ASCII character, by ";" is a
// reference: "#" and decimal digits, "#x" and hex digits, or a name of at most nine characters
// among the HTML 4.01 entities and "apos". An unknown reference, a value of 0, a surrogate or a
// value above 0x10FFFF keeps the "&" as written.
//
// Thread safety: the readers and decoders are immutable and shared.
#pragma once

#include <string>
#include <string_view>

#include "public/xml/xml_document.h"

namespace Vantor::pagehost {

class EncodingDetectingReader final : public XmlTextReader {
public:
    bool Read(const wchar_t* path, std::wstring& text, std::wstring* note,
              int* flags) const override;
};

class HtmlEntityDecoder final : public XmlEntityDecoder {
public:
    std::wstring Decode(const wchar_t* text, int length) const override;
};

// The options of the program's documents.
XmlDocumentOptions PageXmlOptions();

// The decoding of a whole file's bytes (what Read does after opening the file); `encoding` gets
// the name the reader settled on ("" for the ANSI code page).
std::wstring DecodeFileBytes(std::string_view bytes, std::wstring* encoding = nullptr);

// The code page of a charset name (lower-cased A-Z before the lookup), 0 when the table lacks it.
unsigned CodePageOfCharset(std::wstring_view name);
// The code point of an HTML 4.01 entity name (or "apos"), 0 when there is none.
unsigned HtmlEntityValue(std::wstring_view name);

}  // namespace Vantor::pagehost
