// The lenient tokenizer and the name rules of XmlDocument.
#include <cwchar>
#include <string>
#include <string_view>

#include "public/xml/xml_chars.h"
#include "public/xml/xml_document.h"

namespace Vantor {
namespace {

using xml_detail::FoldCase;
using xml_detail::IsBlank;

// A start tag begins with a letter, '_', ':' or any character above '`' (non-ASCII included).
bool StartsElementName(wchar_t c) {
    // c > '`' accepts every lowercase letter and also '{', '|', '}', '~' and everything above
    // ASCII. Digits, '-', '.', '!' and '?' do not start an element here.
    return (c >= L'A' && c <= L'Z') || c == L'_' || c == L':' || c > L'`';
}

// Offset of `what` at or after `from`, or -1.
int FindFrom(std::wstring_view text, int from, std::wstring_view what) {
    size_t at = text.find(what, static_cast<size_t>(from));
    return at == std::wstring_view::npos ? -1 : static_cast<int>(at);
}

// Offset of the first '>' at or after `from` that is outside single or double quotes, or -1.
int FindTagEnd(std::wstring_view text, int from) {
    // A '>' inside quotes does not end the tag, so in <a b="x>y"> the end is the final '>'. An
    // unclosed quote runs to the end of the text and yields -1.
    wchar_t quote = 0;
    const int n = static_cast<int>(text.size());
    for (int i = from; i < n; ++i) {
        wchar_t c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == L'>') {
            return i;
        } else if (c == L'"' || c == L'\'') {
            quote = c;
        }
    }
    return -1;
}

// The closing '>' of a document type declaration, skipping quoted literals and the internal
// subset with its declarations, comments and processing instructions; -1 when it is missing.
int FindDocTypeEnd(std::wstring_view text, int from) {
    // Quotes are tracked only outside the internal subset. Inside '[' and ']', each '<' construct
    // is skipped to its own end, so a ']' or '>' inside a comment, processing instruction or
    // quoted declaration does not end the subset. The outer loop then continues after ']' to find
    // the final '>'.
    const int n = static_cast<int>(text.size());
    wchar_t quote = 0;
    for (int i = from; i < n; ++i) {
        wchar_t c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == L'"' || c == L'\'') {
            quote = c;
        } else if (c == L'>') {
            return i;
        } else if (c == L'[') {
            for (++i; i < n && text[i] != L']'; ++i) {
                if (text[i] != L'<')
                    continue;
                int end;
                if (text.substr(i, 4) == L"<!--") {
                    // Adding 2 leaves end on the '>' of "-->", and the loop's ++i then resumes
                    // after it. The "?>" case adds 1 for the same reason.
                    end = FindFrom(text, i + 4, L"-->");
                    if (end >= 0)
                        end += 2;
                } else if (text.substr(i, 2) == L"<?") {
                    end = FindFrom(text, i + 2, L"?>");
                    if (end >= 0)
                        end += 1;
                } else {
                    end = FindTagEnd(text, i + 1);
                }
                if (end < 0)
                    return -1;
                i = end;
            }
            // The subset was never closed by ']', so there is no end to report.
            if (i >= n)
                return -1;
        }
    }
    return -1;
}

}  // namespace

// Leading blanks are skipped by advancing offset itself, so the caller learns where the name
// starts. The returned end equals offset when no name character follows.
int XmlDocument::ScanName(int& offset) const {
    const int n = static_cast<int>(text_.size());
    while (offset < n && IsBlank(text_[offset]))
        ++offset;
    int end = offset;
    while (end < n && IsNameChar(text_[end]))
        ++end;
    return end;
}

// The length characters at start must equal the first length characters of name, folded when
// kXmlIgnoreCase is set. name must then end, or continue with ' ', '=', '/', '[' or ']'. So name
// "item attr" matches token "item", while name "items" or "ite" does not.
bool XmlDocument::TokenMatchesName(int start, int length, const wchar_t* name) const {
    if (!name)
        return false;
    const wchar_t* token = text_.data() + start;
    const bool fold = (flags_ & kXmlIgnoreCase) != 0;
    for (int k = 0; k < length; ++k) {
        wchar_t want = name[k];
        if (want == 0)
            return false;
        if (fold ? FoldCase(want) != FoldCase(token[k]) : want != token[k])
            return false;
    }
    wchar_t after = name[length];
    return after == 0 || after == L' ' || after == L'=' || after == L'/' || after == L'[' ||
           after == L']';
}

// a and b are offsets into text_. Different lengths never match. Otherwise the comparison is
// wmemcmp, or FoldCase per character when kXmlIgnoreCase is set.
bool XmlDocument::NamesEqual(int a, int aLength, int b, int bLength) const {
    if (aLength != bLength)
        return false;
    const wchar_t* s = text_.data();
    if (!(flags_ & kXmlIgnoreCase))
        return wmemcmp(s + a, s + b, aLength) == 0;
    for (int k = 0; k < aLength; ++k) {
        if (FoldCase(s[a + k]) != FoldCase(s[b + k]))
            return false;
    }
    return true;
}

// This classifies the construct at offset and sets its type and length without moving anything;
// the caller advances by node.length. Every result other than kXmlNodeEnd has a length of at least
// 1, so a loop stepping by length always progresses, even over errors.
void XmlDocument::ParseNextNode(int offset, XmlNode& node) const {
    const std::wstring_view text(text_);
    const wchar_t* s = text_.data();
    const int n = static_cast<int>(text_.size());
    node.start = offset;
    // node may be reused between calls, so the fields that only some branches set are cleared
    // first.
    node.nameStart = node.nameLength = 0;
    node.emptyElement = false;
    node.message.clear();

    if (offset >= n) {
        node.type = kXmlNodeEnd;
        node.length = 0;
        return;
    }
    auto finish = [&](int type, int end) {
        node.type = type;
        node.length = end - offset;
    };
    // A construct still open at the end of the text takes the rest of it.
    auto unterminated = [&](const wchar_t* kind) {
        node.type = kXmlNodeError;
        node.length = n - offset;
        node.message =
            std::wstring(kind) + L" at offset " + std::to_wstring(offset) + L" unterminated";
    };
    // A '<' that starts nothing known is one character of error; the rest is read again.
    auto incorrect = [&](const wchar_t* what) {
        node.type = kXmlNodeError;
        node.length = 1;
        node.message =
            std::wstring(L"Incorrect ") + what + L" at offset " + std::to_wstring(offset);
    };

    // Text runs to the next '<' or the end. It is reported as white space when every character is
    // blank.
    if (s[offset] != L'<') {
        const wchar_t* lt = wmemchr(s + offset, L'<', n - offset);
        const int end = lt ? static_cast<int>(lt - s) : n;
        int i = offset;
        while (i < end && IsBlank(s[i]))
            ++i;
        finish(i == end ? kXmlNodeWhiteSpace : kXmlNodeText, end);
        return;
    }

    const int p = offset + 1;
    if (p >= n)
        return unterminated(L"tag");
    const wchar_t c = s[p];
    if (c == L'/') {
        // The '>' of an end tag is found without quote handling, and anything between the name and
        // '>' is ignored: "</a junk>" is an end tag named "a".
        int nameStart = p + 1;
        const int nameEnd = ScanName(nameStart);
        node.nameStart = nameStart;
        node.nameLength = nameEnd - nameStart;
        const wchar_t* gt = nameEnd < n ? wmemchr(s + nameEnd, L'>', n - nameEnd) : nullptr;
        if (!gt)
            return unterminated(L"Element end tag");
        return finish(kXmlNodeEndTag, static_cast<int>(gt - s) + 1);
    }
    if (StartsElementName(c)) {
        int nameStart = p;
        const int nameEnd = ScanName(nameStart);
        node.nameStart = nameStart;
        node.nameLength = nameEnd - nameStart;
        // The search starts after the name, so quoted '>' characters in attribute values do not
        // end the tag.
        const int gt = FindTagEnd(text, nameEnd);
        if (gt < 0)
            return unterminated(L"Element tag");
        // "/>" closes an empty element when the '/' stands where an attribute name would start:
        // right after the tag name, an attribute name, white space or a quoted value. In
        // <a b=c/> it belongs to the unquoted value.
        if (s[gt - 1] == L'/') {
            AttributeSpot spot;
            node.emptyElement = ScanAttributes(nameEnd, gt, nullptr, spot) == gt - 1;
        }
        return finish(kXmlNodeElement, gt + 1);
    }
    if (c == L'?') {
        const int end = FindFrom(text, p + 1, L"?>");
        if (end < 0)
            return unterminated(L"Processing instruction");
        return finish(kXmlNodeProcessingInstruction, end + 2);
    }
    // Any other character after '<', such as a digit or a blank, is an error of one character.
    if (c != L'!')
        return incorrect(L"tag name character");
    if (p + 1 >= n)
        return unterminated(L"tag");
    const wchar_t kind = s[p + 1];
    if (kind == L'-') {
        if (p + 2 >= n)
            return unterminated(L"tag");
        if (s[p + 2] != L'-')
            return incorrect(L"comment tag");
        const int end = FindFrom(text, p + 3, L"-->");
        if (end < 0)
            return unterminated(L"Comment");
        return finish(kXmlNodeComment, end + 3);
    }
    if (kind == L'[') {
        if (p + 2 >= n)
            return unterminated(L"tag");
        // Only the 'C' of the CDATA marker is checked. The section ends at the first "]]>" after
        // it.
        if (s[p + 2] != L'C')
            return incorrect(L"tag");
        const int end = FindFrom(text, p + 3, L"]]>");
        if (end < 0)
            return unterminated(L"CDATA Section");
        return finish(kXmlNodeCdata, end + 3);
    }
    if (kind == L'D') {
        const int end = FindDocTypeEnd(text, p + 2);
        if (end < 0)
            return unterminated(L"Doctype");
        return finish(kXmlNodeDocType, end + 1);
    }
    // Declarations starting with 'E', 'A' or 'N' end at the first '>' with no quote handling, and
    // they share the doctype node type.
    if (kind == L'E' || kind == L'A' || kind == L'N') {
        const wchar_t* gt = wmemchr(s + p + 2, L'>', n - (p + 2));
        if (!gt)
            return unterminated(L"Doctype");
        return finish(kXmlNodeDocType, static_cast<int>(gt - s) + 1);
    }
    return incorrect(L"! tag");
}

}  // namespace Vantor
