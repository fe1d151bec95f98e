// Editing XmlDocument: element layouts byte for byte, attribute placement and escaping, and the
// index after edits checked against a fresh parse of the edited text.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "public/xml/xml_document.h"

namespace Vantor {
namespace {

// Every element in document order with what the index says of it.
using Shape = std::vector<std::tuple<uint32_t, uint32_t, int, int, int, std::wstring>>;

// Walks the element tree in document order with an explicit stack. Top-level positions are pushed
// in reverse so the first is popped first, and each element's children are pushed reversed after
// it. Position 0 stands for the document, and 0 in firstChild or next ends a list. Along the way
// it checks each child's parent link, that the first child's prev points at the last child, and
// that the first child carries kPosFirstChild.
Shape ShapeOf(const XmlDocument& doc) {
    Shape shape;
    std::vector<uint32_t> pending;
    for (uint32_t c = doc.GetPosition(0)->firstChild; c != 0; c = doc.GetPosition(c)->next) {
        pending.push_back(c);
    }
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const uint32_t i = pending.back();
        pending.pop_back();
        const ElementPosition* e = doc.GetPosition(i);
        shape.emplace_back(e->start, e->length, doc.GetStartTagLength(i), doc.GetEndTagLength(i),
                           doc.GetLevel(i), doc.GetTagNameAt(i));
        std::vector<uint32_t> children;
        for (uint32_t c = e->firstChild; c != 0; c = doc.GetPosition(c)->next) {
            EXPECT_EQ(doc.GetPosition(c)->parent, i);
            children.push_back(c);
        }
        if (!children.empty()) {
            EXPECT_EQ(doc.GetPosition(children.front())->prev, children.back());
            EXPECT_TRUE(doc.GetPosition(children.front())->flagsLevel & kPosFirstChild);
        }
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return shape;
}

// The index of an edited document must be the one a fresh parse of its text builds.
void ExpectIndexMatchesFreshParse(const XmlDocument& doc) {
    XmlDocument fresh;
    fresh.SetText(doc.GetText().c_str());
    EXPECT_EQ(ShapeOf(doc), ShapeOf(fresh))
        << std::string(doc.GetText().begin(), doc.GetText().end());
    // Position 0 spans the whole text, so its length must track every insertion.
    EXPECT_EQ(doc.GetPosition(0)->length, doc.GetText().size());
}

const wchar_t kDeclaration[] = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

TEST(XmlAddNode, DeclarationApplistAndAppLayout) {
    XmlDocument doc;
    doc.SetText(kDeclaration);
    // With no current element, flags 0 adds a top-level element after the declaration, and
    // kAddChild then adds inside it. The checks below show the cursor stays on applist with the
    // new app selected as its child.
    ASSERT_TRUE(doc.AddNode(L"applist", 0, nullptr));
    ASSERT_TRUE(doc.AddNode(L"app", kAddChild, nullptr));
    EXPECT_EQ(doc.GetText(), std::wstring(kDeclaration) + L"<applist>\r\n<app/>\r\n</applist>\r\n");
    EXPECT_EQ(doc.GetTagNameAt(doc.GetCurrentPosition()), L"applist");
    EXPECT_EQ(doc.GetChildTagName(), L"app");
    ExpectIndexMatchesFreshParse(doc);

    ASSERT_TRUE(doc.AddNode(L"app", kAddChild, nullptr));
    ASSERT_TRUE(doc.SetChildAttribute(L"id", L"2"));
    EXPECT_EQ(doc.GetText(), std::wstring(kDeclaration) +
                                 L"<applist>\r\n<app/>\r\n<app id=\"2\"/>\r\n</applist>\r\n");
    ExpectIndexMatchesFreshParse(doc);
    // The edited text must also parse on its own.
    doc.SetText(doc.GetText().c_str());
    EXPECT_TRUE(doc.Parse());
}

struct LayoutCase {
    const char* what;
    const wchar_t* before;
    std::function<bool(XmlDocument&)> edit;  // after the cursor is set up
    const wchar_t* after;                    // null: the edit is refused, text unchanged
};

class AddNodeLayouts : public ::testing::TestWithParam<LayoutCase> {};

// The cursor stands on the root element with no child selected.
TEST_P(AddNodeLayouts, WritesExactText) {
    const LayoutCase& c = GetParam();
    XmlDocument doc;
    doc.SetText(c.before);
    ASSERT_TRUE(doc.FindElement(nullptr)) << c.what;
    // The edit's result must say whether it was refused, and a refused edit must leave the text
    // exactly as it was.
    EXPECT_EQ(c.edit(doc), c.after != nullptr) << c.what;
    EXPECT_EQ(doc.GetText(), c.after ? c.after : c.before) << c.what;
    ExpectIndexMatchesFreshParse(doc);
}

// kAddChild is always added, so these cases add inside the root.
auto Child(const wchar_t* name, int flags = 0, const wchar_t* text = nullptr) {
    return [=](XmlDocument& doc) { return doc.AddNode(name, flags | kAddChild, text); };
}
// Selects the root's first child, then adds with the given flags.
auto AtFirstChild(const wchar_t* name, int flags, const wchar_t* text = nullptr) {
    return [=](XmlDocument& doc) {
        return doc.FindChildElement(nullptr) && doc.AddNode(name, flags, text);
    };
}
// Enters the root, selects its first child as current element, then adds a sibling.
auto SiblingOfFirstChild(const wchar_t* name, int flags, const wchar_t* text = nullptr) {
    return [=](XmlDocument& doc) {
        return doc.EnterElement() && doc.FindElement(nullptr) && doc.AddNode(name, flags, text);
    };
}

// The expected texts show the rules. An empty-element tag is opened into a start tag and an end
// tag, keeping any blank before the slash. New lines are CRLF unless kAddNoLineBreak is set. In
// content, only <, > and & are escaped unless kEscapeQuotes is set, and kEscapeKeepEntities leaves
// existing entities such as &amp; alone. CDATA text containing ]]> is split into two sections,
// here x]] and >y<. An element without an end tag ends at its start tag, so a sibling of <a> lands
// right before <b/>.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddNodeLayouts,
    ::testing::Values(
        LayoutCase{"opens an empty-element parent", L"<p/>", Child(L"c"), L"<p>\r\n<c/>\r\n</p>"},
        LayoutCase{"opens a parent with blanks", L"<p />", Child(L"c"), L"<p >\r\n<c/>\r\n</p>"},
        LayoutCase{"opens without line break", L"<p/>", Child(L"c", kAddNoLineBreak),
                   L"<p><c/></p>"},
        LayoutCase{"empty content", L"<p></p>", Child(L"c"), L"<p>\r\n<c/>\r\n</p>"},
        LayoutCase{"last child", L"<p>\r\n<a/>\r\n</p>", Child(L"c"),
                   L"<p>\r\n<a/>\r\n<c/>\r\n</p>"},
        LayoutCase{"escaped text", L"<p/>", Child(L"c", 0, L"a<b>&'\""),
                   L"<p>\r\n<c>a&lt;b&gt;&amp;'\"</c>\r\n</p>"},
        LayoutCase{"escaped quotes and kept entities", L"<p/>",
                   Child(L"c", kEscapeQuotes | kEscapeKeepEntities, L"&amp; & &#20013; '\""),
                   L"<p>\r\n<c>&amp; &amp; &#20013; &apos;&quot;</c>\r\n</p>"},
        LayoutCase{"CDATA text", L"<p/>", Child(L"c", kAddCdata, L"x]]>y<"),
                   L"<p>\r\n<c><![CDATA[x]]]]><![CDATA[>y<]]></c>\r\n</p>"},
        LayoutCase{"no end tag", L"<p/>", Child(L"c", kAddNoEndTag), L"<p>\r\n<c>\r\n</p>"},
        LayoutCase{"no end tag refuses text", L"<p/>", Child(L"c", kAddNoEndTag, L"t"), nullptr},
        LayoutCase{"space before slash", L"<p/>", Child(L"c", kAddSpaceBeforeSlash),
                   L"<p>\r\n<c />\r\n</p>"},
        LayoutCase{"after the current child", L"<p>\r\n<a/>\r\n<b/>\r\n</p>",
                   AtFirstChild(L"c", kAddChild), L"<p>\r\n<a/>\r\n<c/>\r\n<b/>\r\n</p>"},
        LayoutCase{"before the current child", L"<p>\r\n<a/>\r\n<b/>\r\n</p>",
                   AtFirstChild(L"c", kAddChild | kAddBefore),
                   L"<p>\r\n<c/>\r\n<a/>\r\n<b/>\r\n</p>"},
        LayoutCase{"first child without a current child", L"<p>\r\n<a/>\r\n</p>",
                   Child(L"c", kAddBefore), L"<p>\r\n<c/>\r\n<a/>\r\n</p>"},
        LayoutCase{"replace the content", L"<p>\r\n<a><b/></a>\r\ntext</p>",
                   Child(L"c", kAddReplaceContent, L"t"), L"<p><c>t</c>\r\n</p>"},
        LayoutCase{"sibling after the current element", L"<p><a/>\r\n<b/></p>",
                   SiblingOfFirstChild(L"c", 0), L"<p><a/>\r\n<c/>\r\n<b/></p>"},
        LayoutCase{"sibling with text after it keeps its blanks", L"<p><a/> t</p>",
                   SiblingOfFirstChild(L"c", 0), L"<p><a/><c/>\r\n t</p>"},
        LayoutCase{"sibling before the current element", L"<p><a/><b/></p>",
                   SiblingOfFirstChild(L"c", kAddBefore | kAddNoLineBreak), L"<p><c/><a/><b/></p>"},
        LayoutCase{"sibling of an element left without end tag", L"<p><a><b/></p>",
                   SiblingOfFirstChild(L"x", 0), L"<p><a><x/>\r\n<b/></p>"},
        LayoutCase{"opens an unended element whose tag ends in a slash value", L"<p><a v=x/></p>",
                   [](XmlDocument& doc) {
                       // In <a v=x/> the slash belongs to the unquoted value, so a is a start tag
                       // with no end tag. The expected text shows the child written after it,
                       // followed by a new </a>.
                       return doc.EnterElement() && doc.FindElement(nullptr) &&
                              doc.AddNode(L"c", kAddChild | kAddNoLineBreak, nullptr);
                   },
                   L"<p><a v=x/><c/></a></p>"}));

// Before FindElement the cursor is on no element, so a child has no parent. A null or empty name
// is refused in any position, and no refusal changes the text.
TEST(XmlAddNode, NeedsACurrentElementForAChild) {
    XmlDocument doc;
    doc.SetText(L"<r/>");
    EXPECT_FALSE(doc.AddNode(L"c", kAddChild, nullptr));
    EXPECT_FALSE(doc.AddNode(nullptr, 0, nullptr));
    EXPECT_FALSE(doc.AddNode(L"", 0, nullptr));
    EXPECT_EQ(doc.GetText(), L"<r/>");
}

TEST(XmlAddNode, BuildsAWholeListAtTheEnd) {
    XmlDocument doc;
    doc.SetText(kDeclaration);
    ASSERT_TRUE(doc.AddNode(L"applist", 0, nullptr));
    // 200 appends at the end check that the index stays exact as the list grows. The name value
    // mixes non-ASCII text with characters that must be escaped.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(doc.AddNode(L"app", kAddChild, nullptr));
        ASSERT_TRUE(doc.SetChildAttribute(L"id", std::to_wstring(i).c_str()));
        ASSERT_TRUE(doc.SetChildAttribute(L"name", L"\u5E94\u7528 & <x>"));
    }
    ExpectIndexMatchesFreshParse(doc);
    doc.ResetPos();
    int i = 0;
    // Each call moves to the next app child; reaching 200 in order shows that every element was
    // added after the previous one.
    while (doc.FindChildElement(L"app")) {
        EXPECT_EQ(doc.GetChildAttribute(L"id"), std::to_wstring(i++));
        EXPECT_EQ(doc.GetChildAttribute(L"name"), L"\u5E94\u7528 & <x>");
    }
    EXPECT_EQ(i, 200);
}

struct AttributeCase {
    const wchar_t* before;
    const wchar_t* name;
    const wchar_t* after;
};

TEST(XmlSetAttribute, ReplacesInPlaceOrAppendsBeforeTheClose) {
    // The expected texts show the rules. An existing value is replaced in place and always
    // rewritten in double quotes, and a valueless attribute gains a value. A new attribute goes
    // after the last attribute, or after the tag name, with one space before it, and whatever
    // followed is kept. An unquoted value takes a trailing slash as its own, so <a b=c/> is not an
    // empty-element tag and replacing b drops the slash. Quotes inside an unquoted value keep a >
    // from ending the tag.
    for (const AttributeCase& c : {
             AttributeCase{L"<a x=\"1\" y='2'/>", L"x", L"<a x=\"v\" y='2'/>"},
             AttributeCase{L"<a x=\"1\" y='2'/>", L"y", L"<a x=\"1\" y=\"v\"/>"},
             AttributeCase{L"<a x=\"1\" y='2'/>", L"z", L"<a x=\"1\" y='2' z=\"v\"/>"},
             AttributeCase{L"<a />", L"z", L"<a z=\"v\" />"},
             AttributeCase{L"<a\r\n>t</a>", L"z", L"<a z=\"v\"\r\n>t</a>"},
             AttributeCase{L"<a x = 1 >t</a>", L"x", L"<a x = \"v\" >t</a>"},
             AttributeCase{L"<a b c='1'/>", L"b", L"<a b=\"v\" c='1'/>"},
             AttributeCase{L"<a b c='1'/>", L"d", L"<a b c='1' d=\"v\"/>"},
             AttributeCase{L"<a b=c/>", L"b", L"<a b=\"v\">"},
             AttributeCase{L"<a b=c/>", L"d", L"<a b=c/ d=\"v\">"},
             AttributeCase{L"<a b/>", L"d", L"<a b d=\"v\"/>"},
             AttributeCase{L"<a b=x'y>'z/>", L"d", L"<a b=x'y>'z/ d=\"v\">"},
             AttributeCase{L"<a b=\"1\" / c>", L"d", L"<a b=\"1\" d=\"v\" / c>"},
         }) {
        XmlDocument doc;
        doc.SetText(c.before);
        ASSERT_TRUE(doc.FindElement(nullptr)) << c.before;
        EXPECT_TRUE(doc.SetAttribute(c.name, L"v")) << c.before;
        EXPECT_EQ(doc.GetText(), c.after) << c.before;
        // Every case must read back the value it set.
        EXPECT_EQ(doc.GetAttribute(c.name), L"v") << c.before;
        ExpectIndexMatchesFreshParse(doc);
    }
}

TEST(XmlSetAttribute, EscapesTheValueAndReadsItBack) {
    XmlDocument doc;
    doc.SetText(L"<r><a/><b k='1'/></r>");
    ASSERT_TRUE(doc.FindChildElement(L"a"));
    // Both quote kinds, <, > and & must be escaped in an attribute value; the non-ASCII character
    // is written as is.
    const wchar_t* value = L"x<&\"'>\u4E2D";
    ASSERT_TRUE(doc.SetChildAttribute(L"name", value));
    EXPECT_EQ(doc.GetText(), L"<r><a name=\"x&lt;&amp;&quot;&apos;&gt;\u4E2D\"/><b k='1'/></r>");
    EXPECT_EQ(doc.GetChildAttribute(L"name"), value);
    // An attacker-looking value cannot make a new attribute or element.
    ASSERT_TRUE(doc.SetChildAttribute(L"name", L"\" evil=\"1\"/><x"));
    // The whole string stays inside the value of name, so no attribute named evil appears and the
    // sibling b keeps its k.
    EXPECT_EQ(doc.GetChildAttribute(L"evil"), L"");
    ASSERT_TRUE(doc.FindChildElement(L"b"));
    EXPECT_EQ(doc.GetChildAttribute(L"k"), L"1");
    ExpectIndexMatchesFreshParse(doc);
}

TEST(XmlSetAttribute, RefusedWithoutAnElement) {
    XmlDocument doc;
    doc.SetText(L"<r/>");
    // Position 1 is refused while the cursor is on no element. After FindElement, 0 (the document
    // node) and 7 (beyond the single element) are still refused, as is a child attribute when no
    // child is selected.
    EXPECT_FALSE(doc.SetAttributeAt(L"a", L"1", 1));  // cursor not on an element yet
    ASSERT_TRUE(doc.FindElement(nullptr));
    EXPECT_FALSE(doc.SetAttributeAt(L"a", L"1", 0));
    EXPECT_FALSE(doc.SetAttributeAt(L"a", L"1", 7));
    EXPECT_FALSE(doc.SetChildAttribute(L"a", L"1"));
    // The overload that takes the position first writes to position 1, the root.
    EXPECT_TRUE(doc.SetAttributeAt(1, L"a", L"1"));
    EXPECT_EQ(doc.GetText(), L"<r a=\"1\"/>");
}

TEST(XmlEdit, ReplacedContentCannotBeEditedThroughOldPositions) {
    XmlDocument doc;
    doc.SetText(L"<r><a><b/></a></r>");
    ASSERT_TRUE(doc.FindChildElement(L"a"));
    // Keeps a's position so it can be checked after the replacement removes a.
    const int a = doc.GetChildPosition();
    ASSERT_TRUE(doc.AddNode(L"c", kAddChild | kAddReplaceContent, nullptr));
    // A position whose element was removed refuses edits and reports an empty tag name.
    EXPECT_FALSE(doc.SetAttributeAt(L"x", L"1", a));
    EXPECT_EQ(doc.GetTagNameAt(a), L"");
    EXPECT_EQ(doc.GetText(), L"<r><c/>\r\n</r>");
    ExpectIndexMatchesFreshParse(doc);
}

// Random edits at random places of a nested document; after each one the index must equal a
// fresh parse, and every attribute set so far must read back.
TEST(XmlEdit, RandomEditsKeepTheIndexExact) {
    // A fixed seed makes every run perform the same 400 edits, so a failing step can be replayed.
    std::mt19937 random(20240611);
    XmlDocument doc;
    doc.SetText(
        L"<?xml version=\"1.0\"?>\r\n<catalog>\r\n <category id='1'>\r\n  <app id='a'/>\r\n"
        L"  <app id='b'>t</app>\r\n </category>\r\n <category id='2'/>\r\n"
        L" <!-- note --><category id='3'><![CDATA[<x>]]><app/></category>\r\n</catalog>\r\n");
    // Maps each (position, attribute name) pair to the last value set there; an entry is recorded
    // only when the set is accepted.
    std::map<std::pair<int, std::wstring>, std::wstring> set;
    const int flagChoices[] = {0,
                               kAddChild,
                               kAddBefore,
                               kAddChild | kAddBefore,
                               kAddSpaceBeforeSlash,
                               kAddNoLineBreak,
                               kAddChild | kAddNoEndTag,
                               kAddChild | kAddCdata,
                               kAddChild | kAddReplaceContent};
    for (int step = 0; step < 400; ++step) {
        // Walk down from the root to a random place.
        doc.ResetPos();
        ASSERT_TRUE(doc.FindElement(nullptr));
        // Descends 0 to 3 levels, skipping 0 to 2 children at each level, and stops early either
        // at random or when there is nothing to enter.
        for (int depth = random() % 4; depth > 0; --depth) {
            int skip = random() % 3;
            bool found = doc.FindChildElement(nullptr);
            while (found && skip-- > 0)
                found = doc.FindChildElement(nullptr);
            if (!found || random() % 2 == 0 || !doc.EnterElement())
                break;
            // An enter that leaves no current element is undone, so the edit below still has a
            // target.
            if (doc.GetCurrentPosition() == 0) {
                doc.LeaveElement();
                break;
            }
        }
        // On every fifth step the value carries characters that need escaping.
        const std::wstring value = L"v" + std::to_wstring(step) + (step % 5 ? L"" : L"&<\"'>");
        // One step in three sets an attribute on the current element or on the selected child; the
        // other two add a node.
        switch (random() % 3) {
            case 0: {
                const int at = random() % 2 ? doc.GetCurrentPosition() : doc.GetChildPosition();
                const std::wstring name = L"k" + std::to_wstring(random() % 3);
                if (doc.SetAttributeAt(name.c_str(), value.c_str(), at))
                    set[{at, name}] = value;
                break;
            }
            default: {
                const int flags = flagChoices[random() % std::size(flagChoices)];
                const bool withText = !(flags & kAddNoEndTag) && random() % 2;
                // Elements without end tag get names of their own: "<x><x></x>" would give
                // the end tag to the inner one on a fresh parse.
                const std::wstring name =
                    (flags & kAddNoEndTag) ? L"solo" + std::to_wstring(step) : L"item";
                // The result is ignored because refused edits are allowed, but the text and the
                // index must still agree below.
                doc.AddNode(name.c_str(), flags, withText ? value.c_str() : nullptr);
                break;
            }
        }
        ExpectIndexMatchesFreshParse(doc);
        // Stops at the first step that broke the index and names it, rather than piling up
        // failures.
        if (HasFailure())
            FAIL() << "step " << step;
    }
    doc.FindElement(nullptr);  // put the cursor on an element so that attributes can be read
    int checked = 0;
    // Positions saved earlier must still name their element after all later edits, so values set
    // at them read back.
    for (const auto& [key, value] : set) {
        if (doc.GetTagNameAt(key.first).empty())
            continue;  // its content was replaced
        EXPECT_EQ(doc.GetAttributeAt(key.first, key.second.c_str()), value);
        ++checked;
    }
    // These bounds show the random walk really set attributes and grew the tree, rather than being
    // refused every time.
    EXPECT_GT(checked, 20);
    EXPECT_GT(doc.GetElementCount(), 150);
}

}  // namespace
}  // namespace Vantor
