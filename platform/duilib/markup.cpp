/*
 * Reads layout XML into a MarkupNode tree. LoadFromBytes picks the encoding and hands wide text to
 * Load. Load keeps the whole text in text_ and moves a single cursor, pos_, through it. SkipMisc
 * passes prologue items and comments, ParseElement recurses through elements, and ParseName and
 * ParseAttributeValue read tokens, with DecodeEntity expanding references. Every failure goes
 * through Fail, which records the reason and offset in error_ and returns false, so each step
 * returns early as soon as a callee returns false.
 */
#include "platform/duilib/markup.h"

#include <cwchar>
#include <cwctype>

#include "platform/core/printf.h"
#include "platform/core/text.h"

namespace DuiLib {

namespace {

// Layout trees are shallow; a deeper one is hostile or broken, and recursion
// must not run the stack out.
constexpr int kMaxDepth = 256;

// Letters, digits, '_', '-', '.', ':' and any character above 0x7F are accepted anywhere in a
// name, including its first character.
bool IsNameChar(wchar_t c) {
    return iswalnum(c) || c == L'_' || c == L'-' || c == L'.' || c == L':' || c > 0x7F;
}

}  // namespace

// Linear, case-sensitive search; with a repeated attribute the first one written is returned.
const std::wstring* MarkupNode::Attribute(const wchar_t* attr) const {
    for (const auto& [name, value] : attributes) {
        if (name == attr)
            return &value;
    }
    return nullptr;
}

bool CMarkup::LoadFromBytes(const std::string& bytes) {
    // Leading bytes FF FE mark UTF-16LE, decoded without the mark. All other input is read as
    // UTF-8, with its three-byte mark dropped when present.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        return Load(vt::Utf16LeBytesToWide(std::string_view(bytes).substr(2)));
    std::string_view utf8(bytes);
    if (utf8.size() >= 3 && utf8.substr(0, 3) == "\xEF\xBB\xBF")
        utf8.remove_prefix(3);
    return Load(vt::Utf8ToWideString(utf8));
}

// All parser state is reset first, so one CMarkup can be loaded again. On failure, root_ keeps
// whatever was built before the error. One root element may stand between an optional prologue and
// trailing comments.
bool CMarkup::Load(const std::wstring& text) {
    text_ = text;
    pos_ = 0;
    root_ = MarkupNode();
    error_.clear();
    if (!SkipMisc())
        return false;
    if (pos_ >= text_.size() || text_[pos_] != L'<')
        return Fail(L"no root element", pos_);
    if (!ParseElement(root_, 0))
        return false;
    if (!SkipMisc())
        return false;
    if (pos_ < text_.size())
        return Fail(L"content after the root element", pos_);
    return true;
}

// Example: Fail(L"name expected", 7) stores "name expected at offset 7"; the offset counts wide
// characters of the decoded text.
bool CMarkup::Fail(const wchar_t* what, size_t at) {
    error_ = vt::FormatW(L"%s at offset %u", what, static_cast<unsigned>(at));
    return false;
}

void CMarkup::SkipSpace() {
    while (pos_ < text_.size() && iswspace(text_[pos_]))
        ++pos_;
}

// Skips white space, comments, processing instructions and DOCTYPE.
bool CMarkup::SkipMisc() {
    // Loops because misc items can follow one another; it stops at the first thing that is none of
    // them and leaves pos_ there.
    for (;;) {
        SkipSpace();
        // At the end of the text compare sees an empty tail, matches none of the branches and
        // returns true.
        if (text_.compare(pos_, 4, L"<!--") == 0) {
            size_t end = text_.find(L"-->", pos_ + 4);
            if (end == std::wstring::npos)
                return Fail(L"unterminated comment", pos_);
            pos_ = end + 3;
        } else if (text_.compare(pos_, 2, L"<?") == 0) {
            size_t end = text_.find(L"?>", pos_ + 2);
            if (end == std::wstring::npos)
                return Fail(L"unterminated processing instruction", pos_);
            pos_ = end + 2;
        } else if (text_.compare(pos_, 9, L"<!DOCTYPE") == 0) {
            // A DOCTYPE ends at its first '>'.
            size_t end = text_.find(L'>', pos_);
            if (end == std::wstring::npos)
                return Fail(L"unterminated DOCTYPE", pos_);
            pos_ = end + 1;
        } else {
            return true;
        }
    }
}

bool CMarkup::ParseName(std::wstring& name) {
    size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_]))
        ++pos_;
    if (pos_ == start)
        return Fail(L"name expected", start);
    name = text_.substr(start, pos_ - start);
    return true;
}

// Looks ahead at most 12 characters after '&' for an optional '#', then at least one letter or
// digit, then ';'. "&amp;" and "&#65;" qualify; "& b" and "&x y;" do not and stay plain text.
bool CMarkup::LooksLikeReference() const {
    size_t i = pos_ + 1;
    if (i < text_.size() && text_[i] == L'#')
        ++i;
    size_t start = i;
    while (i < text_.size() && i - pos_ <= 12 && iswalnum(text_[i]))
        ++i;
    return i > start && i < text_.size() && text_[i] == L';';
}

// Called with pos_ on '&'. Known names and character references are consumed through ';'. An
// unknown name such as "&nbsp;" consumes only the '&', so the rest is read as plain text and the
// value keeps "&nbsp;".
bool CMarkup::DecodeEntity(std::wstring& out) {
    size_t end = text_.find(L';', pos_);
    if (end == std::wstring::npos || end - pos_ > 12)
        return Fail(L"bad entity reference", pos_);
    std::wstring entity = text_.substr(pos_ + 1, end - pos_ - 1);
    if (entity == L"lt") {
        out += L'<';
    } else if (entity == L"gt") {
        out += L'>';
    } else if (entity == L"amp") {
        out += L'&';
    } else if (entity == L"quot") {
        out += L'"';
    } else if (entity == L"apos") {
        out += L'\'';
    } else if (entity.size() > 1 && entity[0] == L'#') {
        // "&#65;" and "&#x41;" both give 'A'. Trailing junk, an empty number, zero, surrogate
        // codes and values above 0x10FFFF fail the whole load.
        bool hex = entity[1] == L'x' || entity[1] == L'X';
        const wchar_t* digits = entity.c_str() + (hex ? 2 : 1);
        wchar_t* stop = nullptr;
        unsigned long code = wcstoul(digits, &stop, hex ? 16 : 10);
        if (*digits == 0 || *stop != 0 || code == 0 || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF))
            return Fail(L"bad character reference", pos_);
        out += static_cast<wchar_t>(code);
    } else {
        // An unknown name is text that merely looks like a reference.
        out += L'&';
        ++pos_;
        return true;
    }
    pos_ = end + 1;
    return true;
}

// Skins write their own markup into values ("<b>bold</b>" in a text) and a
// bare '&' in texts; both are read as written. A reference that looks like one
// ("&name;") must still be one we know.
bool CMarkup::ParseAttributeValue(std::wstring& value) {
    // The value may be quoted with ' or "; the other quote character may appear inside it
    // unescaped.
    if (pos_ >= text_.size() || (text_[pos_] != L'"' && text_[pos_] != L'\''))
        return Fail(L"quoted value expected", pos_);
    wchar_t quote = text_[pos_++];
    value.clear();
    while (pos_ < text_.size() && text_[pos_] != quote) {
        wchar_t c = text_[pos_];
        if (c == L'&' && LooksLikeReference()) {
            if (!DecodeEntity(value))
                return false;
            continue;
        }
        value += c;
        ++pos_;
    }
    if (pos_ >= text_.size())
        return Fail(L"unterminated attribute value", pos_);
    ++pos_;
    return true;
}

// Depth counts from 0 at the root, so 257 levels are read before the nesting error. pos_ is on '<'
// on entry and just past the closing '>' on success.
bool CMarkup::ParseElement(MarkupNode& node, int depth) {
    if (depth > kMaxDepth)
        return Fail(L"elements nested too deeply", pos_);
    ++pos_;  // '<'
    if (!ParseName(node.name))
        return false;
    for (;;) {
        SkipSpace();
        if (pos_ >= text_.size())
            return Fail(L"unterminated start tag", pos_);
        // "/>" ends an empty element, so the content loop is never entered.
        if (text_.compare(pos_, 2, L"/>") == 0) {
            pos_ += 2;
            return true;
        }
        if (text_[pos_] == L'>') {
            ++pos_;
            break;
        }
        std::wstring name, value;
        if (!ParseName(name))
            return false;
        SkipSpace();
        if (pos_ >= text_.size() || text_[pos_] != L'=')
            return Fail(L"'=' expected", pos_);
        ++pos_;
        SkipSpace();
        if (!ParseAttributeValue(value))
            return false;
        node.attributes.emplace_back(std::move(name), std::move(value));
    }
    // Content: child elements; text and CDATA are skipped.
    for (;;) {
        // Text between tags is skipped by jumping to the next '<'.
        size_t lt = text_.find(L'<', pos_);
        if (lt == std::wstring::npos)
            return Fail(L"missing end tag", pos_);
        pos_ = lt;
        if (text_.compare(pos_, 2, L"</") == 0) {
            pos_ += 2;
            std::wstring name;
            if (!ParseName(name))
                return false;
            // The end tag must repeat the start name exactly, including case.
            if (name != node.name)
                return Fail(L"mismatched end tag", pos_);
            SkipSpace();
            if (pos_ >= text_.size() || text_[pos_] != L'>')
                return Fail(L"'>' expected", pos_);
            ++pos_;
            return true;
        }
        if (text_.compare(pos_, 9, L"<![CDATA[") == 0) {
            size_t end = text_.find(L"]]>", pos_);
            if (end == std::wstring::npos)
                return Fail(L"unterminated CDATA", pos_);
            pos_ = end + 3;
            continue;
        }
        // Comments and processing instructions inside an element are passed by SkipMisc, which
        // also skips the white space after them.
        if (text_.compare(pos_, 4, L"<!--") == 0 || text_.compare(pos_, 2, L"<?") == 0) {
            if (!SkipMisc())
                return false;
            continue;
        }
        // The child is appended before parsing so it is filled in place within the vector.
        node.children.emplace_back();
        if (!ParseElement(node.children.back(), depth + 1))
            return false;
    }
}

}  // namespace DuiLib
