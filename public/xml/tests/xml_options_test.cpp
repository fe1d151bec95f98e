// The parts of XmlDocument that other builds choose at construction: the file reader, the
// entity decoder and the extra name terminators.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "public/xml/xml_document.h"

namespace Vantor {
namespace {

class FixedReader final : public XmlTextReader {
public:
    // Only the path "layout.xml" succeeds, and it gets a fixed text. Every other path clears the
    // text and fails with the note "cannot open".
    bool Read(const wchar_t* path, std::wstring& text, std::wstring* note,
              int* flags) const override {
        if (std::wstring(path) != L"layout.xml") {
            *note = L"cannot open";
            text.clear();
            return false;
        }
        text = L"<Window><VerticalLayout bkimage=\"bg&eacute;.png\"/></Window>";
        *note = L"read as UTF-16LE";
        return true;
    }
};

// Knows one more entity than the XML five, as the web frame program's HTML decoder does.
class EacuteDecoder final : public XmlEntityDecoder {
public:
    std::wstring Decode(const wchar_t* text, int length) const override {
        std::wstring out = XmlDocument::UnescapeText(text, length);
        // Standard decoding runs first and leaves "&eacute;" as written. Each remaining
        // occurrence, 8 characters long, is then replaced until find returns npos.
        for (size_t at; (at = out.find(L"&eacute;")) != std::wstring::npos;) {
            out.replace(at, 8, L"\u00E9");
        }
        return out;
    }
};

TEST(XmlOptions, ReaderAndDecoderServeLoadAndAttributes) {
    XmlDocumentOptions options;
    options.reader = std::make_shared<FixedReader>();
    options.decoder = std::make_shared<EacuteDecoder>();
    XmlDocument doc(options);
    ASSERT_TRUE(doc.LoadFile(L"layout.xml"));
    // The reader's note becomes the document's error text on a successful load too.
    EXPECT_EQ(doc.GetError(), L"read as UTF-16LE");
    ASSERT_TRUE(doc.FindChildElement(L"VerticalLayout"));
    // The attribute value goes through the custom decoder, so the extra entity is decoded.
    EXPECT_EQ(doc.GetChildAttribute(L"bkimage"), L"bg\u00E9.png");

    EXPECT_FALSE(doc.LoadFile(L"other.xml"));
    EXPECT_EQ(doc.GetError(), L"cannot open");

    XmlDocument plain;
    plain.SetText(L"<a b=\"&eacute;\"/>");
    ASSERT_TRUE(plain.FindElement(nullptr));
    // The default decoder leaves the unknown entity as written.
    EXPECT_EQ(plain.GetAttribute(L"b"), L"&eacute;");
}

TEST(XmlOptions, ExtraNameTerminatorsEndTagAndAttributeNames) {
    const wchar_t* text = L"<a;b x;y=\"1\" z=\"2\"/>";
    XmlDocument plain;
    plain.SetText(text);
    ASSERT_TRUE(plain.FindElement(nullptr));
    // By default ';' is an ordinary name character, so the tag name is "a;b" and the attribute
    // name is "x;y".
    EXPECT_EQ(plain.GetTagNameAt(1), L"a;b");
    EXPECT_EQ(plain.GetAttribute(L"y"), L"");
    EXPECT_EQ(plain.GetAttribute(L"x;y"), L"1");

    XmlDocumentOptions options;
    options.extraNameTerminators = L"\"';";
    XmlDocument html(options);
    html.SetText(text);
    ASSERT_TRUE(html.FindElement(L"a"));
    // With ';' as a terminator the tag name is "a". The attribute scan steps over each lone ';',
    // so x (with no value) and y become separate attributes.
    EXPECT_EQ(html.GetTagNameAt(1), L"a");
    EXPECT_EQ(html.GetAttribute(L"y"), L"1");
    // An attribute with no '=' reads back as its own name.
    EXPECT_EQ(html.GetAttribute(L"x"), L"x");  // a name without value
    EXPECT_EQ(html.GetAttribute(L"z"), L"2");
}

}  // namespace
}  // namespace Vantor
