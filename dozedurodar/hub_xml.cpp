/*
 * Adds text extraction on top of XmlDocument. When the current node is not an element, its type,
 * offset and length (nodeType_, nodeOffset_, nodeLength_) give a pseudo tag name and content cut
 * straight from the document text. For elements, GetElementData uses the stored position records
 * to find the text between start and end tags. Child text, whitespace and CDATA are joined, while
 * comments and processing instructions are skipped.
 */
#include "dozedurodar/hub_xml.h"

namespace Vantor::Hub {

int HubXmlDocument::FindNode() {
    return FindElement(nullptr) ? 1 : 0;
}

std::wstring HubXmlDocument::GetTagName() const {
    // Elements, and nodes with no length, use the tag name at the current position; other node
    // types get the pseudo names below.
    if (nodeType_ == kXmlNodeElement || nodeLength_ <= 0)
        return GetTagNameAt(GetCurrentPosition());
    const std::wstring& text = GetText();
    switch (nodeType_) {
        case kXmlNodeText:
        case kXmlNodeWhiteSpace:
            return L"#text";
        case kXmlNodeCdata:
            return L"#cdata-section";
        case kXmlNodeComment:
            return L"#comment";
        case kXmlNodeProcessingInstruction:
        case kXmlNodeEndTag:
        case kXmlNodeDocType: {
            // "<?target", "</name", "<!DOCTYPE name": the name after the markup.
            int offset = nodeOffset_ + (nodeType_ == kXmlNodeDocType ? 9 : 2);
            // An offset past the end of the text gives an empty name; otherwise the name runs from
            // offset to the index ScanName returns.
            if (offset > static_cast<int>(text.size()))
                return {};
            const int end = ScanName(offset);
            return text.substr(offset, end - offset);
        }
        default:
            return {};
    }
}

// The cuts drop the markup around the content: CDATA drops 9 leading and 3 trailing characters (12
// in all), comments drop 4 and 3 (7), and processing instructions drop 2 and 2 (4). A node shorter
// than its markup gives an empty string.
std::wstring HubXmlDocument::NodeContent(int type, int start, int length) const {
    const std::wstring& text = GetText();
    switch (type) {
        case kXmlNodeText:
        case kXmlNodeWhiteSpace:
            return UnescapeText(text.data() + start, length);
        case kXmlNodeCdata:  // <![CDATA[ ... ]]>
            return length >= 12 ? text.substr(start + 9, length - 12) : std::wstring();
        case kXmlNodeComment:  // <!-- ... -->
            return length >= 7 ? text.substr(start + 4, length - 7) : std::wstring();
        case kXmlNodeProcessingInstruction:  // <? ... ?>
            return length >= 4 ? text.substr(start + 2, length - 4) : std::wstring();
        default:
            return {};
    }
}

// Position 0 with a current non-element node returns that node's own content. Elements with child
// elements, without an end tag, or written as <name/> give an empty string. Text with no '<'
// inside is unescaped in one piece. Otherwise the nodes in between are walked and only text,
// whitespace and CDATA are kept.
std::wstring HubXmlDocument::GetElementData(int position) const {
    if (position == 0 && nodeType_ != kXmlNodeElement && nodeLength_ > 0)
        return NodeContent(nodeType_, nodeOffset_, nodeLength_);
    const ElementPosition* element = GetPosition(position);
    if (element == nullptr || element->firstChild != 0 || (element->flagsLevel & kPosNoEndTag))
        return {};
    const int endTag = GetEndTagLength(position);
    if (endTag == 0)
        return {};  // <name/>
    const int start = static_cast<int>(element->start) + GetStartTagLength(position);
    const int end = static_cast<int>(element->start + element->length) - endTag;
    if (end <= start)
        return {};
    const std::wstring& text = GetText();
    if (text.find(L'<', start) >= static_cast<size_t>(end))
        return UnescapeText(text.data() + start, end - start);
    std::wstring data;
    XmlNode node;
    for (int offset = start; offset < end; offset = node.start + node.length) {
        ParseNextNode(offset, node);
        // A node of zero length would leave offset unchanged, so the walk stops instead of
        // looping.
        if (node.length <= 0)
            break;
        // Clamps the node so that its content never reaches past the element's end tag.
        const int length = std::min(node.length, end - offset);
        if (node.type == kXmlNodeText || node.type == kXmlNodeWhiteSpace ||
            node.type == kXmlNodeCdata)
            data += NodeContent(node.type, node.start, length);
    }
    return data;
}

std::wstring HubXmlDocument::GetData() const {
    return GetElementData(GetCurrentPosition());
}

// Forwards to the base AddNode with 0 as its middle argument.
bool HubXmlDocument::AddNode(const wchar_t* name, const wchar_t* text) {
    return XmlDocument::AddNode(name, 0, text);
}

}  // namespace Vantor::Hub
