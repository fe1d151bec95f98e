// XmlDocument editing: attributes, new elements, and keeping the index in step with the text.
#include <algorithm>
#include <vector>

#include "public/xml/xml_chars.h"
#include "public/xml/xml_document.h"

namespace Vantor {
namespace {

using xml_detail::IsBlank;

// Appended after each new element unless kAddNoLineBreak is given, and also put before the first
// child when an empty parent is opened.
constexpr wchar_t kLineBreak[] = L"\r\n";

}  // namespace

bool XmlDocument::ReplaceDocumentText(int offset, int length, const wchar_t* newText) {
    const int size = static_cast<int>(text_.size());
    // Comparing `length` with `size - offset` keeps out of range any span that runs past the end
    // without computing offset + length, which could overflow. A null `newText` is taken as empty,
    // so the call only deletes.
    if (offset < 0 || length < 0 || offset > size || length > size - offset)
        return false;
    const std::wstring_view insert(newText ? newText : L"");
    const size_t newSize = text_.size() - length + insert.size();
    // Growing by half again plus 128 spares a reallocation on each of many small edits. For
    // example, 1000 characters at full capacity plus a 10-character insert reserve 1010 + 505 +
    // 128 = 1643.
    if (newSize > text_.capacity())
        text_.reserve(newSize + newSize / 2 + 128);
    text_.replace(offset, length, insert);
    return true;
}

// Pre-order walk with no stack: it goes down through firstChild, then climbs through parent links
// to the nearest ancestor that has a next sibling. Only starts move, because the subtree's text
// moves as one block and its lengths are unchanged.
void XmlDocument::ShiftSubtree(uint32_t root, int change, bool includeRoot) {
    if (includeRoot)
        Pos(root).start += change;
    uint32_t i = Pos(root).firstChild;
    while (i != 0) {
        Pos(i).start += change;
        if (Pos(i).firstChild != 0) {
            i = Pos(i).firstChild;
            continue;
        }
        // Stopping the climb at `root` keeps the walk off the root's own siblings, which
        // AdjustOffsets shifts separately.
        while (i != root && Pos(i).next == 0)
            i = Pos(i).parent;
        if (i == root)
            break;
        i = Pos(i).next;
    }
}

// Walks only what follows the element in document order, so appending at the end of a list
// costs the depth of the tree rather than its size.
void XmlDocument::AdjustOffsets(int position, int change) {
    // For each ancestor, starting at `position` itself, the siblings that follow it are shifted
    // whole and its parent grows. For an edit in 5 under 3 under 1: the siblings after 5 move and
    // 3 grows, then the siblings after 3 move and 1 grows, then the document-level siblings after
    // 1 move.
    if (ValidPosition(position) && change != 0) {
        ShiftSubtree(position, change, false);
        for (uint32_t a = position; a != 0; a = Pos(a).parent) {
            for (uint32_t s = Pos(a).next; s != 0; s = Pos(s).next)
                ShiftSubtree(s, change, true);
            const uint32_t parent = Pos(a).parent;
            if (parent != 0)
                Pos(parent).length += change;
        }
    }
    // The loop stops before record 0, so the document's length is set from the text instead. This
    // runs even when nothing was shifted.
    if (used_ > 0)
        Pos(0).length = static_cast<uint32_t>(text_.size());
}

// Links `element` under `parent` right after the sibling `after` (0: as the first child).
void XmlDocument::LinkElement(uint32_t element, uint32_t parent, uint32_t after) {
    ElementPosition& e = Pos(element);
    ElementPosition& p = Pos(parent);
    e.parent = parent;
    e.flagsLevel &= ~kPosFirstChild;
    // The first child's prev points to the last child. A lone child therefore points to itself,
    // and the old first child hands its prev (the last child) to the new one and loses its
    // first-child flag.
    if (after == 0) {
        const uint32_t oldFirst = p.firstChild;
        if (oldFirst != 0) {
            e.next = oldFirst;
            e.prev = Pos(oldFirst).prev;
            Pos(oldFirst).prev = element;
            Pos(oldFirst).flagsLevel &= ~kPosFirstChild;
        } else {
            e.next = 0;
            e.prev = element;
        }
        p.firstChild = element;
        e.flagsLevel |= kPosFirstChild;
        return;
    }
    // Appending after the last child moves the "last" pointer held in the first child's prev.
    e.next = Pos(after).next;
    e.prev = after;
    if (e.next != 0) {
        Pos(e.next).prev = element;
    } else {
        Pos(p.firstChild).prev = element;
    }
    Pos(after).next = element;
}

// ---- attributes ---------------------------------------------------------------------------

bool XmlDocument::SetAttributeOf(uint32_t position, const wchar_t* name, const wchar_t* value) {
    // Refused unless the cursor's node is an element (type 1) and the name is not empty. The value
    // is always written escaped, quotes included, between double quotes.
    if (!ValidPosition(static_cast<int>(position)) || nodeType_ != 1 || !name || !*name) {
        return false;
    }
    const std::wstring valueText = L"\"" + EscapeText(value, kEscapeQuotes) + L"\"";
    AttributeSpot spot;
    int offset, replaced = 0;
    std::wstring insert;
    if (!FindAttribute(static_cast<int>(position), name, spot)) {
        offset = spot.appendAt;
        insert = L" " + std::wstring(name) + L"=" + valueText;
    } else if (!spot.hasValue) {
        // Written as a bare name: the value goes after it, with its '='.
        offset = spot.nameStart + spot.nameLength;
        insert = L"=" + valueText;
    } else {
        // A written value is replaced from its opening quote through writtenEnd. For example,
        // x='1' set to 22 replaces 3 characters with "22" (4 characters), a change of +1.
        offset = spot.quoted ? spot.valueStart - 1 : spot.valueStart;
        replaced = spot.writtenEnd - offset;
        insert = valueText;
    }
    ReplaceDocumentText(offset, replaced, insert.c_str());
    const int change = static_cast<int>(insert.size()) - replaced;
    // The edit lies inside the start tag, so only the start tag and the length grow. AdjustOffsets
    // then moves the children and everything after, and grows the ancestors.
    SetTagLengths(position, static_cast<uint32_t>(GetStartTagLength(position) + change),
                  static_cast<uint32_t>(GetEndTagLength(position)));
    Pos(position).length += change;
    AdjustOffsets(static_cast<int>(position), change);
    return true;
}

bool XmlDocument::SetAttributeAt(const wchar_t* name, const wchar_t* value, int position) {
    // Record 0 is the document and has no tag; it is refused here together with negative
    // positions.
    if (position <= 0)
        return false;
    return SetAttributeOf(static_cast<uint32_t>(position), name, value);
}

bool XmlDocument::SetAttribute(const wchar_t* name, const wchar_t* value) {
    // With no element selected the position is 0 and the call fails.
    return SetAttributeAt(name, value, static_cast<int>(currentPos_));
}

bool XmlDocument::SetChildAttribute(const wchar_t* name, const wchar_t* value) {
    return SetAttributeAt(name, value, static_cast<int>(childPos_));
}

// ---- new elements -------------------------------------------------------------------------

// Records of a replaced content stay in the index but can no longer be reached or edited.
void XmlDocument::RemoveSubtree(uint32_t root) {
    // An explicit stack keeps deep trees off the call stack. The children are queued before a
    // record is cleared, since clearing wipes the links. The records are not freed, so the other
    // positions stay stable.
    std::vector<uint32_t> pending{root};
    while (!pending.empty()) {
        const uint32_t i = pending.back();
        pending.pop_back();
        for (uint32_t c = Pos(i).firstChild; c != 0; c = Pos(c).next)
            pending.push_back(c);
        Pos(i) = ElementPosition{};
        Pos(i).flagsLevel = kPosRemoved;
        // The overflow entries are erased so that a cleared record keeps no stale tag length.
        longStartTags_.erase(i);
        longEndTags_.erase(i);
    }
}

// Inserts the text of a new element (its line break included) under `parent`, after or before
// `ref` or, without one, as the last child (the first with 0x1000 or 0x2000); an empty parent is
// opened, and with 0x1000 the parent's content is replaced. The parent's tags are corrected
// here; its length and everything around are left to AdjustOffsets on the new element.
XmlDocument::InsertedNode XmlDocument::InsertNodeText(uint32_t parent, uint32_t ref, int flags,
                                                      const std::wstring& element) {
    const bool lineBreak = !(flags & kAddNoLineBreak);
    const bool replaceContent = (flags & kAddReplaceContent) != 0;
    const int parentStartTag = GetStartTagLength(parent);
    const int parentEndTag = GetEndTagLength(parent);
    const ElementPosition p = Pos(parent);
    const int size = static_cast<int>(text_.size());
    // The pointer stays usable because the text changes only at the end, in ReplaceDocumentText.
    const wchar_t* s = text_.data();
    // When appending with a line break, the element goes where the next tag begins, so the blanks
    // before it stay in place. For example, in "<a/>\r\n<b/>" after a, point 4 moves to 6. Blanks
    // followed by text are left unsplit.
    auto skipBlanks = [&](int point) {
        if (replaceContent || !lineBreak)
            return point;
        int j = point;
        while (j < size && IsBlank(s[j]))
            ++j;
        return (j == size || s[j] == L'<') ? j : point;
    };

    InsertedNode inserted;
    int offset = 0, replaced = 0;
    std::wstring insert = element;
    std::wstring parentName;
    if (ref != 0 && !replaceContent) {
        const ElementPosition& r = Pos(ref);
        if (flags & kAddBefore) {
            offset = static_cast<int>(r.start);
            // A first child's prev is the last child, so inserting before it needs the flag check
            // and means "as first child" (0).
            inserted.after = (r.flagsLevel & kPosFirstChild) ? 0 : r.prev;
        } else {
            offset = skipBlanks(static_cast<int>(r.start + r.length));
            inserted.after = ref;
        }
        inserted.start = offset;
    } else if (parent != 0 && parentEndTag == 0) {
        // A parent without end tag is opened: "<p/>" becomes "<p>" CR LF child "</p>".
        const int tagEnd = static_cast<int>(p.start) + parentStartTag;
        parentName = GetTagNameAt(static_cast<int>(parent));
        const std::wstring lead = lineBreak ? kLineBreak : L"";
        // An empty-element tag loses its '/'; a start tag left without end tag (where a '/'
        // before the '>' may belong to a value) only gains the end tag.
        if (!(p.flagsLevel & kPosNoEndTag) && s[tagEnd - 2] == L'/') {
            offset = tagEnd - 2;
            replaced = 1;
            insert = L">" + lead + element + L"</" + parentName;
            inserted.start = offset + 1 + static_cast<int>(lead.size());
        } else {
            offset = tagEnd;
            insert = lead + element + L"</" + parentName + L">";
            inserted.start = offset + static_cast<int>(lead.size());
        }
        SetTagLengths(parent, static_cast<uint32_t>(parentStartTag - replaced),
                      static_cast<uint32_t>(parentName.size()) + 3);
        Pos(parent).flagsLevel &= ~kPosNoEndTag;
    } else {
        // Parent 0 is the document level, whose content is the whole text.
        const int contentStart = parent ? static_cast<int>(p.start) + parentStartTag : 0;
        const int contentEnd = parent ? static_cast<int>(p.start + p.length) - parentEndTag : size;
        // The whole content range, text included, is replaced and every child subtree is removed,
        // so the new element is linked as the only child.
        if (replaceContent) {
            offset = contentStart;
            replaced = contentEnd - contentStart;
            for (uint32_t c = p.firstChild; c != 0;) {
                const uint32_t next = Pos(c).next;
                RemoveSubtree(c);
                c = next;
            }
            Pos(parent).firstChild = 0;
        } else if (flags & kAddBefore) {
            offset = skipBlanks(contentStart);
        } else if (parent != 0 && contentStart == contentEnd) {
            // "<p></p>": the child goes on a line of its own.
            offset = contentStart;
            if (lineBreak)
                insert = kLineBreak + element;
        } else {
            offset = skipBlanks(contentEnd);
            // The last child is read through the first child's prev; with no children the element
            // becomes the first child.
            inserted.after = p.firstChild ? Pos(p.firstChild).prev : 0;
        }
        // Only the opened-parent and empty-parent cases put characters before the element, so
        // elsewhere this is just `offset`.
        inserted.start = offset + static_cast<int>(insert.size() - element.size());
    }
    ReplaceDocumentText(offset, replaced, insert.c_str());
    inserted.change = static_cast<int>(insert.size()) - replaced;
    return inserted;
}

bool XmlDocument::AddNode(const wchar_t* name, int flags, const wchar_t* text) {
    // With no index (used_ 0) there is nothing to link into.
    if (!name || !*name || used_ == 0)
        return false;
    uint32_t parent, ref;
    // With kAddChild the element goes among the current element's children, relative to the
    // current child. Otherwise it becomes a sibling of the current element at the parent level.
    if (flags & kAddChild) {
        if (currentPos_ == 0)
            return false;
        parent = currentPos_;
        ref = childPos_;
    } else {
        parent = parentPos_;
        ref = currentPos_;
    }
    const bool hasText = text && *text;
    if ((flags & kAddNoEndTag) && hasText)
        return false;

    const std::wstring tagName(name);
    const uint32_t nameLength = static_cast<uint32_t>(tagName.size());
    std::wstring element = L"<" + tagName;
    uint32_t startTag, endTag = 0, recordFlags = 0;
    // "<name>text</name>" has tags of name + 2 and name + 3 characters. Without text the whole
    // element is the start tag, and the end-tag length stays 0.
    if (hasText) {
        element += L">";
        element += (flags & kAddCdata) ? EncodeCdata(text) : EscapeText(text, flags);
        element += L"</" + tagName + L">";
        startTag = nameLength + 2;
        endTag = nameLength + 3;
    } else {
        if (flags & kAddNoEndTag) {
            element += L">";
            recordFlags = kPosNoEndTag;
        } else {
            element += (flags & kAddSpaceBeforeSlash) ? L" />" : L"/>";
        }
        startTag = static_cast<uint32_t>(element.size());
    }
    // The trailing line break belongs to no element and is counted only in the text change.
    const uint32_t elementLength = static_cast<uint32_t>(element.size());
    if (!(flags & kAddNoLineBreak))
        element += kLineBreak;

    const uint32_t record = NewPosition();
    const InsertedNode inserted = InsertNodeText(parent, ref, flags, element);
    ElementPosition& e = Pos(record);
    e.start = static_cast<uint32_t>(inserted.start);
    e.length = elementLength;
    // The level is one below the parent's, capped at the 16-bit field; document-level elements are
    // level 0.
    const uint32_t level =
        parent == 0 ? 0 : std::min((Pos(parent).flagsLevel & kPosLevelMask) + 1, kPosLevelMask);
    e.flagsLevel = level | recordFlags;
    SetTagLengths(record, startTag, endTag);
    // The element must be linked before AdjustOffsets, which follows its next and parent links.
    // Its own start is already final. In the "<p/>" example the change is 12 - 1 = 11, so p grows
    // from 4 to 15.
    LinkElement(record, parent, inserted.after);
    AdjustOffsets(static_cast<int>(record), inserted.change);

    // The cursor lands on the new element as an element node, which later SetAttribute calls
    // require.
    nodeOffset_ = nodeLength_ = 0;
    nodeType_ = 1;
    if (flags & kAddChild) {
        childPos_ = record;
    } else {
        currentPos_ = record;
        childPos_ = 0;
    }
    return true;
}

}  // namespace Vantor
