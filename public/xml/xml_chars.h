// Character classes shared by the XmlDocument sources (internal).
#pragma once

namespace Vantor::xml_detail {

// The white space of the XML text: space, tab, CR, LF.
inline bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

}  // namespace Vantor::xml_detail
