// The parser, the index and navigation of XmlDocument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "public/xml/xml_document.h"

namespace Vantor {
namespace {

struct ParseCase {
    const wchar_t* text;
    bool result;
    const wchar_t* error;
};

class ParseErrors : public ::testing::TestWithParam<ParseCase> {};

// Each case is checked twice: for the result of Parse and for the error text of the first parse.
TEST_P(ParseErrors, ResultAndFirstErrorText) {
    const ParseCase& c = GetParam();
    XmlDocument doc;
    doc.SetText(c.text);
    // error_ still holds the message from SetText's own parse, so this Parse reports it as a note
    // before its own. Only the boolean result is compared here.
    EXPECT_EQ(doc.Parse(), c.result) << c.text;
    doc.SetText(c.text);  // SetText clears the note, so the text is the parse's own
    EXPECT_EQ(doc.GetError(), c.error) << c.text;
}

// For end tags the offsets in the messages point one past the '<' (in "<a></b></a>" the '<' of
// "</b>" is at 3, reported as 4). For start tags they point at the '<' itself ('b' at 3 in
// "<a><b></a>"). Quoted text and comments inside a DOCTYPE subset do not end it.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseErrors,
    ::testing::Values(
        ParseCase{L"", false, L"Empty document"},
        ParseCase{L"  \r\n\t ", false, L"No root element"},
        ParseCase{L"<?xml version=\"1.0\"?>\r\n<!-- c -->", false, L"No root element"},
        ParseCase{L"<a/><b/>", false, L"Root element has sibling"},
        ParseCase{L"<a><b/><c x='1'>t</c></a>", true, L""},
        ParseCase{L"<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"x>\"><!-- ] > -->]>"
                  L"<a><![CDATA[<b>]]></a>",
                  true, L""},
        ParseCase{L"<a><b></a>", false,
                  L"End tag 'a' at offset 7 does not match start tag 'b' at offset 3"},
        ParseCase{L"<a></b></a>", false, L"No start tag for end tag 'b' at offset 4"},
        ParseCase{L"<a>", false, L"Element 'a' at offset 0 not ended"},
        // Without one root, the root texts replace what the elements reported.
        ParseCase{L"<a><b>", false, L"Root element has sibling"},
        ParseCase{L"<a>< b/></a>", false, L"Incorrect tag name character at offset 3"},
        ParseCase{L"<a><!x></a>", false, L"Incorrect ! tag at offset 3"},
        ParseCase{L"<a><!-x--></a>", false, L"Incorrect comment tag at offset 3"},
        ParseCase{L"<a><![X[y]]></a>", false, L"Incorrect tag at offset 3"},
        ParseCase{L"<a><b c='>", false, L"Element tag at offset 3 unterminated"},
        ParseCase{L"<a></a", false, L"Element end tag at offset 3 unterminated"},
        ParseCase{L"<a><![CDATA[x</a>", false, L"CDATA Section at offset 3 unterminated"},
        ParseCase{L"<a/><?xml <b/>", false, L"Processing instruction at offset 4 unterminated"},
        ParseCase{L"<a/><!-- x", false, L"Comment at offset 4 unterminated"},
        ParseCase{L"<a/><!DOCTYPE a [<!ELEMENT a ANY>", false, L"Doctype at offset 4 unterminated"},
        ParseCase{L"<a/><!DOCTYPE a [<!-- x ]>", false, L"Doctype at offset 4 unterminated"},
        ParseCase{L"<a/><", false, L"tag at offset 4 unterminated"}));

TEST(XmlParse, MismatchedEndTagKeepsTheInnerElementReachable) {
    XmlDocument doc;
    doc.SetText(L"<a><b></a>");
    ASSERT_TRUE(doc.FindElement(L"a"));
    ASSERT_TRUE(doc.FindChildElement(L"b"));
    const ElementPosition* b = doc.GetPosition(doc.GetChildPosition());
    // b keeps only its start tag: it starts at 3 and is 3 characters long.
    EXPECT_EQ(b->start, 3u);
    EXPECT_EQ(b->length, 3u);  // its start tag alone
    EXPECT_TRUE(b->flagsLevel & kPosNoEndTag);
    // b stays a child of a, at level 1, because the end tag matched a.
    EXPECT_EQ(doc.GetLevel(doc.GetChildPosition()), 1);
    const ElementPosition* a = doc.GetPosition(doc.GetCurrentPosition());
    // a spans from 0 through its end tag "</a>", 10 characters in all.
    EXPECT_EQ(a->length, 10u);
    EXPECT_EQ(doc.GetEndTagLength(doc.GetCurrentPosition()), 4);
    EXPECT_TRUE(doc.GetPosition(0)->flagsLevel & kPosDocIllFormed);
}

// A text from the network may open many elements and then close none of
// them: matching must stay linear, with the tree and the first error as for
// any ill-formed text.
TEST(XmlParse, StrayEndTagsOverADeepStackCostLinearWork) {
    // depth "<a>" tags followed by depth "</b>" tags, so no end tag matches anything.
    auto hostile = [](int depth) {
        std::wstring text;
        for (int i = 0; i < depth; ++i)
            text += L"<a>";
        for (int i = 0; i < depth; ++i)
            text += L"</b>";
        return text;
    };
    constexpr int kDepth = 70000;
    XmlDocument doc;
    doc.SetText(hostile(kDepth).c_str());
    // Each stray "</b>" costs one comparison with the top plus one failed index look-up. So 70000
    // of them stay near 70000 steps, under the 210000 bound. Scanning the stack for each end tag
    // would take billions of steps.
    EXPECT_LE(doc.GetMatchSteps(), 3u * kDepth);
    XmlDocument small;
    small.SetText(hostile(3).c_str());
    EXPECT_FALSE(small.GetError().empty());
    // Both texts end with all elements at the top, so "Root element has sibling" replaces the
    // stray-end-tag message. That earlier message would carry different offsets in the two texts.
    EXPECT_EQ(doc.GetError(), small.GetError());
    // Every <a> lost its end tag: all are siblings at the top.
    ASSERT_TRUE(doc.FindElement(L"a"));
    // The count starts at 1 for the element found just above.
    int count = 1;
    while (doc.FindElement(L"a"))
        ++count;
    EXPECT_EQ(count, kDepth);

    // Case-insensitive documents match through the index too.
    XmlDocument folded;
    // The flag is set before SetText because the parse reads it when hashing names.
    folded.SetFlags(kXmlIgnoreCase);
    // "</x>" fails against b and builds the index. "</a>" then finds A through the folded hash and
    // closes b without its end tag, so c becomes a child of R after A.
    folded.SetText(L"<R><A><b></x></a><c/></r>");
    EXPECT_FALSE(folded.Parse());
    ASSERT_TRUE(folded.FindElement(L"r"));
    ASSERT_TRUE(folded.FindChildElement(L"a"));
    EXPECT_TRUE(folded.FindChildElement(L"c")) << "c follows the closed a at r's level";
}

TEST(XmlParse, UnendedElementsHandTheirChildrenToTheirParent) {
    XmlDocument doc;
    doc.SetText(L"<r><a><x/><y/><b><z/></r>");
    EXPECT_FALSE(doc.Parse());
    // a and b lost their end tags: x, y, b and z are now children of r, in document order.
    ASSERT_TRUE(doc.FindElement(L"r"));
    std::vector<std::wstring> names;
    // Each call continues after the previous child, so the whole list is walked in document order.
    while (doc.FindChildElement(nullptr)) {
        names.push_back(doc.GetChildTagName());
        EXPECT_EQ(doc.GetLevel(doc.GetChildPosition()), 1);
        // Every child's parent link now points to r, which is the current element.
        EXPECT_EQ(doc.GetPosition(doc.GetChildPosition())->parent,
                  static_cast<uint32_t>(doc.GetCurrentPosition()));
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a", L"x", L"y", L"b", L"z"}));
}

TEST(XmlParse, EndOfTextClosesOpenElementsAtTheDocumentLevel) {
    XmlDocument doc;
    // Neither a nor b is ever ended.
    doc.SetText(L"<a><b><c/>");
    std::vector<std::wstring> top;
    while (doc.FindElement(nullptr))
        top.push_back(doc.GetTagNameAt(doc.GetCurrentPosition()));
    EXPECT_EQ(top, (std::vector<std::wstring>{L"a", L"b", L"c"}));
    // The last top-level element, c, also sits at level 0.
    EXPECT_EQ(doc.GetLevel(doc.GetCurrentPosition()), 0);
}

TEST(XmlParse, ErrorInsideAnElementFlagsItsContent) {
    XmlDocument doc;
    // "< " fails as a tag inside a. The flag lands on a, the innermost open element, and not on r.
    doc.SetText(L"<r><a>< </a></r>");
    ASSERT_TRUE(doc.FindElement(L"r"));
    ASSERT_TRUE(doc.FindChildElement(L"a"));
    EXPECT_TRUE(doc.GetPosition(doc.GetChildPosition())->flagsLevel & kPosIllFormedContent);
    EXPECT_FALSE(doc.GetPosition(doc.GetCurrentPosition())->flagsLevel & kPosIllFormedContent);
}

// "/>" closes an empty element where the '/' stands where an attribute name would start; in an
// unquoted value it is part of the value.
TEST(XmlParse, EmptyElementTagNeedsTheSlashWhereANameWouldStart) {
    struct Case {
        const wchar_t* tag;
        bool empty;
    };
    // In "<a b=c/>" and "<a b= c/>" the '/' belongs to the unquoted value. In "<a / b/>" a name
    // follows the '/'. In "<a b='/>'>" the quoted run hides the "/>".
    for (const Case& c :
         {Case{L"<a/>", true}, Case{L"<a />", true}, Case{L"<a b='c'/>", true},
          Case{L"<a b=\"c\" />", true}, Case{L"<a b/>", true}, Case{L"<a b=c />", true},
          Case{L"<a b=c/>", false}, Case{L"<a b= c/>", false}, Case{L"<a b=x'y'z/>", false},
          Case{L"<a / b/>", false}, Case{L"<a b='/>'>", false}}) {
        XmlDocument doc;
        doc.SetText(c.tag);
        ASSERT_TRUE(doc.FindElement(nullptr)) << c.tag;
        // Whether empty or not, each start tag reaches the final '>' of its text.
        const int tagEnd = doc.GetStartTagLength(doc.GetCurrentPosition());
        EXPECT_EQ(tagEnd, static_cast<int>(std::wstring(c.tag).size())) << c.tag;
        // Only an empty-element tag makes a well-formed document on its own.
        doc.SetText(c.tag);
        // A non-empty start tag leaves its element unended, so that parse fails.
        EXPECT_EQ(doc.Parse(), c.empty) << c.tag;
    }
}

TEST(XmlParse, TokenizerYieldsEveryNodeKind) {
    XmlDocument doc;
    doc.SetText(
        L"<?xml version='1.0'?>\r\n<!DOCTYPE r><r>t<![CDATA[c]]><!--m--></r><!ENTITY e 'v'>");
    std::vector<int> types;
    XmlNode node;
    for (int offset = 0;; offset = node.start + node.length) {
        doc.ParseNextNode(offset, node);
        types.push_back(node.type);
        if (node.type == kXmlNodeEnd)
            break;
    }
    // One kind per node, in text order, ending with the end kind. This includes the CR LF text
    // between the declaration and the DOCTYPE.
    EXPECT_EQ(types, (std::vector<int>{16, 4, 64, 1, 2, 8, 32, 0, 64, -2}));
}

TEST(XmlNavigate, FindChildElementWalksAllMatchesThenFails) {
    XmlDocument doc;
    doc.SetText(
        L"<list><app id='1'/><App id='x'/><other/><app id='2'>"
        L"<app id='inner'/></app><app id='3'></app></list>");
    // "App" is skipped because case differs, "other" because the name differs, and the inner app
    // because it is a grandchild.
    std::vector<std::wstring> ids;
    while (doc.FindChildElement(L"app"))
        ids.push_back(doc.GetChildAttribute(L"id"));
    EXPECT_EQ(ids, (std::vector<std::wstring>{L"1", L"2", L"3"}));
    // After the last match further calls keep failing, and the cursor stays on list.
    EXPECT_FALSE(doc.FindChildElement(L"app"));
    EXPECT_EQ(doc.GetTagNameAt(doc.GetCurrentPosition()), L"list");
}

TEST(XmlNavigate, NameMatchingRules) {
    XmlDocument doc;
    doc.SetText(L"<r><App/><app/></r>");
    // r is record 1, App record 2 and app record 3.
    ASSERT_TRUE(doc.FindElement(nullptr));
    // Case-sensitive by default; the requested name may carry a suffix after ' ', '=', '/',
    // '[' or ']'.
    EXPECT_TRUE(doc.FindChildElement(L"app[2]"));
    EXPECT_EQ(doc.GetChildPosition(), 3);
    // The child search goes on after record 3, where nothing follows.
    EXPECT_FALSE(doc.FindChildElement(L"app"));
    // A prefix is not a match, and neither is a longer name.
    EXPECT_EQ(doc.FindElementAt(1, 0, L"ap"), 0);
    EXPECT_EQ(doc.FindElementAt(1, 0, L"apps"), 0);
    EXPECT_EQ(doc.FindElementAt(1, 0, L"App/x"), 2);
    // An empty name matches any element; the search after record 2 gives record 3.
    EXPECT_EQ(doc.FindElementAt(1, 2, L""), 3);

    XmlDocumentOptions options;
    options.flags = kXmlIgnoreCase;
    XmlDocument folded(options);
    folded.SetText(L"<r><App ID='7'/></r>");
    // Both tag and attribute names compare without regard to ASCII case here.
    EXPECT_TRUE(folded.FindChildElement(L"app"));
    EXPECT_EQ(folded.GetChildAttribute(L"id"), L"7");
}

TEST(XmlNavigate, EnterAndLeaveMoveOneLevel) {
    XmlDocument doc;
    doc.SetText(L"<r><a><b/></a><c/></r>");
    EXPECT_FALSE(doc.EnterElement());  // nothing current yet
    EXPECT_FALSE(doc.LeaveElement());
    ASSERT_TRUE(doc.FindChildElement(L"a"));
    ASSERT_TRUE(doc.EnterElement());
    EXPECT_EQ(doc.GetTagNameAt(doc.GetCurrentPosition()), L"a");
    EXPECT_EQ(doc.GetTagNameAt(doc.GetParentPosition()), L"r");
    EXPECT_TRUE(doc.FindChildElement(L"b"));
    // FindElement searches among the siblings of the current element a, under r.
    EXPECT_TRUE(doc.FindElement(L"c"));  // next sibling of a
    ASSERT_TRUE(doc.LeaveElement());
    EXPECT_EQ(doc.GetTagNameAt(doc.GetCurrentPosition()), L"r");
    // Leaving a makes the element last reached, c, the child.
    EXPECT_EQ(doc.GetChildTagName(), L"c");
    EXPECT_EQ(doc.GetParentPosition(), 0);
    // r is at the top, so there is no parent to leave to.
    EXPECT_FALSE(doc.LeaveElement());
    doc.ResetPos();
    EXPECT_TRUE(doc.FindElement(nullptr));
    // After ResetPos, FindElement lands on record 1, the root.
    EXPECT_EQ(doc.GetCurrentPosition(), 1);
}

TEST(XmlNavigate, NothingIsFoundInAnEmptyOrMissingDocument) {
    XmlDocument doc;
    // A default document holds only record 0, so every search and read gives nothing.
    EXPECT_FALSE(doc.FindElement(nullptr));
    EXPECT_FALSE(doc.FindChildElement(nullptr));
    EXPECT_EQ(doc.GetAttribute(L"a"), L"");
    EXPECT_EQ(doc.GetAttributeAt(5, L"a"), L"");
    EXPECT_EQ(doc.GetTagNameAt(-1), L"");
    EXPECT_EQ(doc.FindElementAt(99, 0, nullptr), 0);
}

TEST(XmlAttributes, ReadingAndDecoding) {
    XmlDocument doc;
    doc.SetText(
        L"<a  one=\"1\" two = '2' three=3/ four five=\"&amp;lt;\" six='&#20013;&#x4E2D;'"
        L" seven=\"&#x1F600;&#55357;&#0;&bogus;&#12345678;\" eight=\"x'y\" nine='x\"y'/>");
    ASSERT_TRUE(doc.FindElement(nullptr));
    struct Case {
        const wchar_t* name;
        std::wstring value;
    };
    // "three" keeps the '/' of its unquoted value, and "four" reads back its own name. "five" is
    // decoded once. "seven" keeps whatever the standard decoder rejects. A quote of the other kind
    // stays inside a value. "a" is the tag name, not an attribute, and "fiv" is only a prefix.
    for (const Case& c :
         {Case{L"one", L"1"}, Case{L"two", L"2"}, Case{L"three", L"3/"}, Case{L"four", L"four"},
          Case{L"five", L"&lt;"}, Case{L"six", L"\u4E2D\u4E2D"},
          Case{L"seven", L"\U0001F600&#55357;&#0;&bogus;&#12345678;"}, Case{L"eight", L"x'y"},
          Case{L"nine", L"x\"y"}, Case{L"ten", L""}, Case{L"a", L""}, Case{L"fiv", L""}}) {
        EXPECT_EQ(doc.GetAttribute(c.name), c.value) << c.name;
    }
}

TEST(XmlAttributes, NeedTheCursorOnAnElement) {
    XmlDocument doc;
    doc.SetText(L"<a x='1'/>");
    EXPECT_EQ(doc.GetAttributeAt(1, L"x"), L"");  // node type 0 after a parse
    ASSERT_TRUE(doc.FindElement(nullptr));
    EXPECT_EQ(doc.GetAttributeAt(1, L"x"), L"1");
}

TEST(XmlIndex, MoreThanOneSegmentOfRecords) {
    // 70002 records (the document, list and 70000 apps) do not fit in one 65536-record segment, so
    // the index crosses a segment boundary.
    constexpr int kApps = 70000;
    std::wstring text = L"<list>";
    for (int i = 0; i < kApps; ++i)
        text += L"<app id='" + std::to_wstring(i) + L"'/>";
    text += L"</list>";
    XmlDocument doc;
    doc.SetText(text.c_str());
    ASSERT_TRUE(doc.Parse());
    EXPECT_EQ(doc.GetElementCount(), kApps + 2);
    int seen = 0;
    while (doc.FindChildElement(L"app")) {
        ASSERT_EQ(doc.GetChildAttribute(L"id"), std::to_wstring(seen));
        ++seen;
    }
    EXPECT_EQ(seen, kApps);
    const ElementPosition* last = doc.GetPosition(kApps + 1);
    ASSERT_NE(last, nullptr);
    // The last app is record kApps + 1, and its parent is list, record 1.
    EXPECT_EQ(last->parent, 1u);
    // The first child's prev points to the last child, across the segment boundary.
    EXPECT_EQ(doc.GetPosition(doc.GetPosition(1)->firstChild)->prev,
              static_cast<uint32_t>(kApps + 1));
}

TEST(XmlIndex, VeryLongTagsKeepTheirLengths) {
    const std::wstring name(3000, L'n');
    // 5 << 20 is 5242880 characters.
    const std::wstring value(5 << 20, L'v');
    const std::wstring text = L"<" + name + L" a='" + value + L"'><b/></" + name + L"><c/>";
    XmlDocument doc;
    doc.SetText((L"<r>" + text + L"</r>").c_str());
    ASSERT_TRUE(doc.FindChildElement(nullptr));
    const int big = doc.GetChildPosition();
    // The end tag takes 3003 characters, above the 1023 that its packed field holds.
    EXPECT_EQ(doc.GetEndTagLength(big), static_cast<int>(name.size()) + 3);
    // The start tag takes 3000 + 5242880 + 7 characters, above the 4194303 that its packed field
    // holds, so both lengths come from the side maps.
    EXPECT_EQ(doc.GetStartTagLength(big), static_cast<int>(name.size() + value.size()) + 7);
    EXPECT_EQ(doc.GetChildAttribute(L"a").size(), value.size());
    ASSERT_TRUE(doc.FindChildElement(nullptr));
    // The next sibling is found past the long element's end tag.
    EXPECT_EQ(doc.GetChildTagName(), L"c");
}

}  // namespace
}  // namespace Vantor
