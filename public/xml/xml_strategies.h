// The three parts of XmlDocument that differ between the builds of the suite, chosen once when a
// document is made:
//   - the file reader (UTF-8 files by default; the web frame program detects the encoding),
//   - the entity decoder of attribute values (the five XML entities and numeric references by
//     default; the web frame program knows the HTML character entities),
//   - extra characters that end element and attribute names (none by default; the web frame
//     program adds '"', '\'' and ';').
// Thread safety: readers and decoders are immutable after construction and are shared between
// documents through shared_ptr, so their operations must be safe to call from several threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace Vantor {

// Reads a whole file into wide text. On success `text` holds the file's text and `note` (when
// given) a short result note; on failure `note` holds the reason and `text` is unchanged unless
// the reader documents otherwise. `flags` are the document's flags, handed in and back.
class XmlTextReader {
public:
    virtual ~XmlTextReader() = default;
    virtual bool Read(const wchar_t* path, std::wstring& text, std::wstring* note,
                      int* flags) const = 0;
};

// Turns the written form of an attribute value (or of element text) into its characters.
class XmlEntityDecoder {
public:
    virtual ~XmlEntityDecoder() = default;
    virtual std::wstring Decode(const wchar_t* text, int length) const = 0;
};

// The UTF-8 reader of every build but the web frame program's: `XmlDocument::ReadTextFile`.
class Utf8TextReader final : public XmlTextReader {
public:
    bool Read(const wchar_t* path, std::wstring& text, std::wstring* note,
              int* flags) const override;
};

// The XML decoder: `XmlDocument::UnescapeText`.
class XmlStandardEntityDecoder final : public XmlEntityDecoder {
public:
    std::wstring Decode(const wchar_t* text, int length) const override;
};

struct XmlDocumentOptions {
    std::shared_ptr<const XmlTextReader> reader;      // null: Utf8TextReader
    std::shared_ptr<const XmlEntityDecoder> decoder;  // null: XmlStandardEntityDecoder
    // ASCII characters that also end element and attribute names; others are ignored.
    std::wstring_view extraNameTerminators;
    int flags = 0;  // document flags (8: names compare ignoring case)
};

}  // namespace Vantor
