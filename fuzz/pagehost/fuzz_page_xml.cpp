// Arbitrary bytes as the web frame program's layout file: its reader detects the
// encoding (byte-order mark, declared charset, UTF-8 or the ANSI code page) and
// decodes the text, which the program's document then parses; every element is
// walked and its attributes read with the HTML entity decoding, and the
// background picture is looked up as the program does it. The same units behind a
// UTF-16LE and a UTF-16BE mark must read as the same text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/support/xml_walk.h"
#include "pagehost/page_xml_reader.h"

namespace {

using Vantor::XmlDocument;
namespace page = Vantor::pagehost;

using vt_fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::wstring encoding;
    const std::wstring text = page::DecodeFileBytes(bytes, &encoding);
    Check(text.find(L'\0') == std::wstring::npos);

    XmlDocument doc(page::PageXmlOptions());
    doc.SetText(text.c_str());
    doc.Parse();
    vt_fuzz::Walk(doc);
    doc.ResetPos();
    if (doc.FindElement() && doc.FindChildElement(L"VerticalLayout"))
        doc.GetChildAttribute(L"bkimage");

    // The same 16-bit units in either byte order (the first 512 bytes are enough to tell).
    const size_t even = std::min<size_t>(size, 512) & ~static_cast<size_t>(1);
    std::string little = "\xFF\xFE" + bytes.substr(0, even);
    std::string big = "\xFE\xFF";
    for (size_t i = 0; i < even; i += 2) {
        big += bytes[i + 1];
        big += bytes[i];
    }
    Check(page::DecodeFileBytes(little) == page::DecodeFileBytes(big));

    // The lookups the reader rests on take any name.
    page::CodePageOfCharset(text.substr(0, 120));
    page::HtmlEntityValue(text.substr(0, 12));
    return 0;
}
