// Character classes shared by the XmlDocument sources (internal).
#pragma once

namespace Vantor::xml_detail {

// The white space of the XML text: space, tab, CR, LF.
inline bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Names compare without regard to ASCII case when the document asks for it.
inline wchar_t FoldCase(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
}

}  // namespace Vantor::xml_detail
