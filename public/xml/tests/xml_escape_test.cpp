// Entities in both directions and CDATA sections.
#include <gtest/gtest.h>

#include <string>

#include "public/xml/xml_document.h"

namespace Vantor {
namespace {

// With no flags only '<', '>' and '&' are replaced and quotes stay as written. kEscapeQuotes also
// replaces both quotes. kEscapeKeepEntities leaves every complete reference as written and still
// escapes an '&' that opens none: a bare '&', an empty name, no ';', a blank inside the name, or a
// name starting with '-'.
TEST(XmlEscape, EscapeText) {
    struct Case {
        const wchar_t* text;
        int flags;
        const wchar_t* escaped;
    };
    for (const Case& c : {
             Case{L"a<b>c&d'e\"f", 0, L"a&lt;b&gt;c&amp;d'e\"f"},
             Case{L"'\"", kEscapeQuotes, L"&apos;&quot;"},
             Case{L"&amp; &#20013; &#x4e2d; &_a:b-c.d; &\u4E2D;", kEscapeKeepEntities,
                  L"&amp; &#20013; &#x4e2d; &_a:b-c.d; &\u4E2D;"},
             Case{L"& &; &a &a b; &-a; &a", kEscapeKeepEntities,
                  L"&amp; &amp;; &amp;a &amp;a b; &amp;-a; &amp;a"},
             Case{L"&amp;", 0, L"&amp;amp;"},
             Case{L"", 0, L""},
         }) {
        EXPECT_EQ(XmlDocument::EscapeText(c.text, c.flags), c.escaped) << c.text;
    }
    // A null text gives an empty string, as an empty one does.
    EXPECT_EQ(XmlDocument::EscapeText(nullptr, 0), L"");
}

TEST(XmlEscape, UnescapeText) {
    struct Case {
        const wchar_t* text;
        std::wstring plain;
    };
    // Each reference is decoded once, so "&amp;lt;" yields the literal "&lt;" and not "<".
    for (const Case& c : {
             Case{L"&lt;&amp;&gt;&apos;&quot;", L"<&>'\""},
             Case{L"&amp;lt;", L"&lt;"},
             Case{L"&#20013;&#x4E2D;&#x4e2d;", L"\u4E2D\u4E2D\u4E2D"},
             // The whole code point, also beyond the 16-bit range.
             Case{L"&#128512;&#x1F600;&#x10FFFF;", L"\U0001F600\U0001F600\U0010FFFF"},
             // Left as written: 0, surrogates, beyond U+10FFFF, more than 7 digits, no digits,
             // upper-case X, unknown names, no ';'.
             Case{L"&#0;&#xD800;&#57343;&#x110000;&#00000065;&#x;&#;&#X41;&nbsp;&lt",
                  L"&#0;&#xD800;&#57343;&#x110000;&#00000065;&#x;&#;&#X41;&nbsp;&lt"},
             Case{L"&#0000065;&#x0000041;", L"AA"},
             Case{L"a&", L"a&"},
         }) {
        EXPECT_EQ(XmlDocument::UnescapeText(c.text), c.plain) << c.text;
    }
    // The length counts wide characters. 4 covers exactly "&lt;"; 3 cuts off the ';', so that
    // reference is left as written.
    EXPECT_EQ(XmlDocument::UnescapeText(L"&lt;&gt;", 4), L"<");
    EXPECT_EQ(XmlDocument::UnescapeText(L"&lt;&gt;", 3), L"&lt");
    EXPECT_EQ(XmlDocument::UnescapeText(nullptr), L"");
}

TEST(XmlEscape, EscapedTextReadsBackUnchanged) {
    // Escaping with kEscapeQuotes covers every special character, so unescaping restores the
    // input. "&#1;" survives because its '&' is escaped on the way out.
    for (const wchar_t* text : {L"<&>'\"", L"&amp;", L"\u4E2D\U0001F600 &#1;", L"]]>"}) {
        const std::wstring escaped = XmlDocument::EscapeText(text, kEscapeQuotes);
        EXPECT_EQ(XmlDocument::UnescapeText(escaped.c_str()), text);
    }
}

// The contents of the CDATA sections of a text, joined.
std::wstring CdataContent(const std::wstring& text) {
    XmlDocument doc;
    doc.SetText(text.c_str());
    std::wstring content;
    XmlNode node;
    // Each node starts where the previous one ended, from offset 0 until the end node.
    for (int offset = 0;; offset = node.start + node.length) {
        doc.ParseNextNode(offset, node);
        if (node.type == kXmlNodeEnd)
            break;
        // A CDATA node spans "<![CDATA[" (9 characters) plus "]]>" (3), so its content starts 9 in
        // and is 12 shorter. Any error node fails the test.
        EXPECT_NE(node.type, kXmlNodeError) << std::string(text.begin(), text.end());
        if (node.type == kXmlNodeCdata)
            content += text.substr(node.start + 9, node.length - 12);
    }
    return content;
}

TEST(XmlEscape, EncodeCdataNeverEndsEarly) {
    // A "]]>" inside the content is split over two sections: the first ends after "]]" and the
    // second starts with ">", so no section closes early.
    EXPECT_EQ(XmlDocument::EncodeCdata(L"a]]>b"), L"<![CDATA[a]]]]><![CDATA[>b]]>");
    // A null text still gives a complete, empty section.
    EXPECT_EQ(XmlDocument::EncodeCdata(nullptr), L"<![CDATA[]]>");
    for (const wchar_t* text : {L"a]]>b", L"]]>]]>", L"]]]>>", L"<x>&amp;", L""}) {
        EXPECT_EQ(CdataContent(XmlDocument::EncodeCdata(text)), text) << text;
    }
}

}  // namespace
}  // namespace Vantor
