// The layout reader: a small XML parser that keeps each element's attributes
// in the order they are written, because a layout's attributes are applied in
// that order ("pos" then "width" is not "width" then "pos"). The suite's
// XmlDocument reads attributes by name only, so it does not serve here.
//
// Reads UTF-8 (with or without a byte-order mark) and UTF-16LE with a mark.
// Elements, attributes, comments, processing instructions, DOCTYPE and CDATA
// are understood; text content is ignored (layouts carry none). Entity
// references are decoded in attribute values.
//
// Thread safety: a parsed tree is a plain value.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace DuiLib {

struct MarkupNode {
    std::wstring name;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    std::vector<MarkupNode> children;

    // The value of an attribute, or null when it is missing.
    const std::wstring* Attribute(const wchar_t* attr) const;
};

class CMarkup {
public:
    // Parses bytes of a layout file; false (with an error text) when the text
    // is not well-formed XML with one root element.
    bool LoadFromBytes(const std::string& bytes);
    bool Load(const std::wstring& text);
    const MarkupNode& Root() const { return root_; }
    const std::wstring& Error() const { return error_; }

private:
    bool Fail(const wchar_t* what, size_t at);
    void SkipSpace();
    bool SkipMisc();
    bool ParseElement(MarkupNode& node, int depth);
    bool ParseName(std::wstring& name);
    bool ParseAttributeValue(std::wstring& value);
    bool DecodeEntity(std::wstring& out);
    // Whether the '&' at the read position starts "&name;" or "&#digits;".
    bool LooksLikeReference() const;

    std::wstring text_;
    size_t pos_ = 0;
    MarkupNode root_;
    std::wstring error_;
};

}  // namespace DuiLib
