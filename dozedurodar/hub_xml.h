// The hub client's XML document: the suite's XmlDocument with the node-level
// reading and the two-argument AddNode that the user and configuration files
// are read and written with.
//
// Thread safety and ownership as XmlDocument: one thread at a time.
#pragma once

#include <string>

#include "public/xml/xml_document.h"

namespace Vantor::Hub {

class HubXmlDocument : public Vantor::XmlDocument {
public:
    // The next element at the current level (after EnterElement: the parent's
    // first child element) becomes current; text, comments, CDATA sections,
    // processing instructions and document types between are skipped. 1 when
    // one was found, 0 at the parent's end (the position stays).
    int FindNode();
    // The current element's tag name; for a current node that is not an
    // element: "#text", "#cdata-section", "#comment", the target of a
    // processing instruction, the name of a lone end tag, the declared name of
    // a document type.
    std::wstring GetTagName() const;
    // An element without child elements: its content decoded, or, when it holds
    // markup, its text nodes decoded and its CDATA contents, in order. An
    // element with child elements or an empty element: "". A node position
    // (the current node when `position` is 0 and the cursor is on a node): the
    // node's content without its markers.
    std::wstring GetElementData(int position) const;
    std::wstring GetData() const;
    // AddNode without flags: <name>escaped text</name>, or <name/> for an empty
    // or null text, after the current element; it becomes current.
    bool AddNode(const wchar_t* name, const wchar_t* text);
    using XmlDocument::AddNode;

private:
    std::wstring NodeContent(int type, int start, int length) const;
};

}  // namespace Vantor::Hub
