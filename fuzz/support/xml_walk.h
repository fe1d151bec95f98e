// What the XML fuzz targets share: every element of a parsed document walked with
// the navigation calls, and the attributes of each start tag read back.
#pragma once

#include <cstdlib>
#include <string>

#include "public/xml/xml_document.h"

namespace vt_fuzz {

inline void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Every run of letters and '-' in the element's start tag is tried as an attribute name.
inline void ReadAttributes(Vantor::XmlDocument& doc, int position) {
    const std::wstring& text = doc.GetText();
    const Vantor::ElementPosition* e = doc.GetPosition(position);
    Check(e != nullptr && e->start + e->length <= text.size());
    Check(doc.GetStartTagLength(position) <= static_cast<int>(e->length));
    const std::wstring tag = text.substr(e->start, doc.GetStartTagLength(position));
    std::wstring name;
    for (wchar_t c : tag + L" ") {
        if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'-') {
            name += c;
        } else if (!name.empty()) {
            doc.GetAttributeAt(position, name.c_str());
            name.clear();
        }
    }
}

// Each child of the current level, its attributes and name, then its own children.
inline void Walk(Vantor::XmlDocument& doc, int depth = 0) {
    while (doc.FindChildElement(nullptr)) {
        const int child = doc.GetChildPosition();
        Check(doc.GetPosition(child)->parent == static_cast<uint32_t>(doc.GetCurrentPosition()));
        ReadAttributes(doc, child);
        doc.GetChildTagName();
        if (depth < 64 && doc.EnterElement()) {
            if (doc.GetCurrentPosition() != 0)
                Walk(doc, depth + 1);
            doc.LeaveElement();
        }
    }
}

}  // namespace vt_fuzz
