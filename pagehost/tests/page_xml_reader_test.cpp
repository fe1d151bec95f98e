/*
 * Tests the page XML reader. It checks how raw file bytes become text, which encoding is reported,
 * how charset names map to code pages, and how HTML entities are decoded. It also loads a file
 * through XmlDocument with the page options and reads empty and missing files with the
 * encoding-detecting reader.
 */
#include "pagehost/page_xml_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/text.h"

namespace {

using Vantor::pagehost::DecodeFileBytes;

// Little-endian bytes from the helper are swapped pair by pair for big-endian, then prefixed with
// the matching byte-order mark. For example, L"<" becomes "\xFF\xFE<\0" or "\xFE\xFF\0<".
std::string Utf16(const std::wstring& text, bool bigEndian) {
    std::string le = vt::WideToUtf16LeBytes(text);
    if (bigEndian) {
        // The `i + 1 < size` test stops before a lone trailing byte, so an odd length never swaps
        // past the end.
        for (std::size_t i = 0; i + 1 < le.size(); i += 2)
            std::swap(le[i], le[i + 1]);
        return "\xFE\xFF" + le;
    }
    return "\xFF\xFE" + le;
}

// Each case gives the input bytes, the text expected back and the encoding name DecodeFileBytes
// reports. The name comes back as written in the file ("gb2312", "big5"), as a fixed name for BOMs
// and UTF-8, or empty for the ANSI fallback and for empty input.
TEST(PageXmlReader, DetectsTheEncodingTable) {
    const std::wstring text = L"<a t=\"中文\"/>";
    // Code page 936 is GBK and 950 is Big5.
    const std::string gbk = vt::WideToCodePage(936, text);
    const std::string big5 = vt::WideToCodePage(950, L"中文");
    // UTF-8 bytes of "é" read as GBK are other characters: the declaration wins.
    const std::string declaredGb = "<?xml version=\"1.0\" encoding=\"GB2312\"?><a>\xC3\xA9</a>";
    // GBK bytes without a declaration: markup (first byte '<') is UTF-8 whatever the bytes,
    // other text falls back to the ANSI code page.
    const std::string gbkText = vt::WideToCodePage(936, L"中文 <a/>");
    // A meta element after </head> declares nothing.
    const std::string metaAfterHead =
        "<html><head><title>x</title></head><meta http-equiv=\"Content-Type\" "
        "content=\"text/html; charset=big5\"><body>" +
        vt::WideToUtf8String(L"中文") + "</body></html>";
    // The upper-case META tag inside head still declares Big5, so the whole file, markup included,
    // is decoded with code page 950.
    const std::string metaBig5 =
        "<html><head><title>x</title><META HTTP-EQUIV=\"Content-Type\" "
        "content=\"text/html; charset=big5\"></head><body>" +
        big5 + "</body></html>";
    // `expected` and `encoding` are wide strings so that non-ASCII expectations compare exactly.
    struct Case {
        const char* name;
        std::string bytes;
        std::wstring expected;
        std::wstring encoding;
    } cases[] = {
        {"utf-16le", Utf16(text, false), text, L"UTF-16LE"},
        {"utf-16be", Utf16(text, true), text, L"UTF-16BE"},
        {"utf-8 bom", "\xEF\xBB\xBF" + vt::WideToUtf8String(text), text, L"UTF-8"},
        {"utf-8 plain", vt::WideToUtf8String(text), text, L"UTF-8"},
        {"gbk plain", gbkText, L"中文 <a/>", L""},
        {"gbk markup", gbk, vt::Utf8ToWideString(gbk), L"UTF-8"},
        {"meta after head", metaAfterHead, vt::Utf8ToWideString(metaAfterHead), L"UTF-8"},
        {"declared gb2312", declaredGb, vt::CodePageToWide(936, declaredGb), L"gb2312"},
        {"meta big5", metaBig5, vt::CodePageToWide(950, metaBig5), L"big5"},
        {"zero bytes dropped", std::string("<a>x\0y</a>", 10), L"<a>xy</a>", L"UTF-8"},
        {"empty", "", L"", L""},
    };
    for (const auto& c : cases) {
        std::wstring encoding;
        EXPECT_EQ(DecodeFileBytes(c.bytes, &encoding), c.expected) << c.name;
        // Both encodings are converted to UTF-8 so that a failure prints readable text.
        EXPECT_EQ(vt::WideToUtf8String(encoding), vt::WideToUtf8String(c.encoding)) << c.name;
    }
    // Charset aliases resolve to code pages, and 1201 is UTF-16 big-endian. An unknown name and a
    // 100-character name both give 0.
    EXPECT_EQ(Vantor::pagehost::CodePageOfCharset(L"CN-GB"), 936u);
    EXPECT_EQ(Vantor::pagehost::CodePageOfCharset(L"x-x-big5"), 950u);
    EXPECT_EQ(Vantor::pagehost::CodePageOfCharset(L"unicodeFFFE"), 1201u);
    EXPECT_EQ(Vantor::pagehost::CodePageOfCharset(L"no-such-charset"), 0u);
    EXPECT_EQ(Vantor::pagehost::CodePageOfCharset(std::wstring(100, L'a')), 0u);
}

// Named entities, hex and decimal references, and a code point above U+FFFF are decoded. Anything
// unknown, zero, a lone surrogate, above U+10FFFF, too long, non-ASCII or lacking ';' is copied
// through unchanged.
TEST(PageXmlReader, DecodesHtmlEntities) {
    Vantor::pagehost::HtmlEntityDecoder decoder;
    struct Case {
        const wchar_t* written;
        const wchar_t* expected;
    } cases[] = {
        {L"caf&eacute; &Eacute;", L"café É"},
        {L"&#x4E2D;&#25991;&apos;&amp;", L"中文'&"},
        {L"&#x1F600;", L"\U0001F600"},
        {L"&nosuch; &#0; &#xD800; &#x110000;", L"&nosuch; &#0; &#xD800; &#x110000;"},
        {L"&thetasymx; &中;", L"&thetasymx; &中;"},  // too long a name; non-ASCII before ';'
        {L"a & b", L"a & b"},
    };
    for (const auto& c : cases) {
        std::wstring in = c.written;
        // Decode takes a pointer and a length in wchar_t units, not a null-terminated string.
        EXPECT_EQ(decoder.Decode(in.c_str(), static_cast<int>(in.size())), c.expected)
            << vt::WideToUtf8String(in);
    }
}

// A big-endian UTF-16 file with an entity in an attribute checks that the document applies both
// the encoding detection and the entity decoding.
TEST(PageXmlReader, ReadsAFileThroughTheDocument) {
    std::string path = ::testing::TempDir() + "/page_reader.xml";
    std::ofstream(path, std::ios::binary)
        << Utf16(L"<Window><VerticalLayout bkimage=\"caf&eacute;.png\"/></Window>", true);
    Vantor::XmlDocument document(Vantor::pagehost::PageXmlOptions());
    ASSERT_TRUE(document.LoadFile(vt::Utf8ToWideString(path).c_str()));
    ASSERT_TRUE(document.FindElement());
    ASSERT_TRUE(document.FindChildElement(L"VerticalLayout"));
    EXPECT_EQ(document.GetChildAttribute(L"bkimage"), L"café.png");

    // The same path is truncated to zero bytes. The reader then succeeds and replaces the earlier
    // "old" with empty text, while LoadFile fails with an "Empty document" error. A missing path
    // makes Read return false.
    std::ofstream(path, std::ios::binary | std::ios::trunc);
    Vantor::pagehost::EncodingDetectingReader reader;
    std::wstring text = L"old";
    std::wstring note;
    EXPECT_TRUE(reader.Read(vt::Utf8ToWideString(path).c_str(), text, &note, nullptr));
    EXPECT_TRUE(text.empty());
    Vantor::XmlDocument empty(Vantor::pagehost::PageXmlOptions());
    EXPECT_FALSE(empty.LoadFile(vt::Utf8ToWideString(path).c_str()));
    EXPECT_NE(empty.GetError().find(L"Empty document"), std::wstring::npos);
    EXPECT_FALSE(reader.Read(L"/no/such/file.xml", text, &note, nullptr));
}

}  // namespace
