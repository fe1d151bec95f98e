// XmlDocument: the index, the parse and navigation, attribute reading.
#include "public/xml/xml_document.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <unordered_map>

#include "public/xml/xml_chars.h"

namespace Vantor {
namespace {

// Records live in segments of this many, so growing the index reallocates only the last, partly
// filled segment.
constexpr uint32_t kSegmentSize = 65536;
// tagLengths keeps the start tag's length in its low 22 bits and the end tag's length in the high
// 10 bits.
constexpr uint32_t kStartTagBits = 22;
// These are the all-ones values of the two fields, 4194303 and 1023. Any length at or above one of
// them is kept in longStartTags_ or longEndTags_, and the field holds the marker.
constexpr uint32_t kStartTagMax = (1u << kStartTagBits) - 1;
constexpr uint32_t kEndTagMax = (1u << (32 - kStartTagBits)) - 1;

using xml_detail::IsBlank;

std::shared_ptr<const XmlTextReader> DefaultReader() {
    // One reader is built on first use and shared by every document constructed without one. A
    // local static is initialized once, even with concurrent callers.
    static const auto reader = std::make_shared<const Utf8TextReader>();
    return reader;
}

std::shared_ptr<const XmlEntityDecoder> DefaultDecoder() {
    static const auto decoder = std::make_shared<const XmlStandardEntityDecoder>();
    return decoder;
}

}  // namespace

XmlDocument::XmlDocument() : XmlDocument(XmlDocumentOptions{}) {}

XmlDocument::XmlDocument(const XmlDocumentOptions& options)
    : flags_(options.flags),
      reader_(options.reader ? options.reader : DefaultReader()),
      decoder_(options.decoder ? options.decoder : DefaultDecoder()) {
    // Name ends for tags and for attributes differ: '<', '\\' and '!' end only tag names.
    for (wchar_t c : std::wstring_view(L" \t\r\n<>=\\/?!"))
        nameEnd_[c] = true;
    for (wchar_t c : std::wstring_view(L" \t\r\n=>/?"))
        attrNameEnd_[c] = true;
    // Only characters 1 to 127 are taken, matching the c < 128 test used when the tables are read;
    // others are ignored.
    for (wchar_t c : options.extraNameTerminators) {
        if (c > 0 && c < 128)
            nameEnd_[c] = attrNameEnd_[c] = true;
    }
    // Parsing here gives even a document with no text its record 0 and an error note.
    Parse();
}

// ---- the index --------------------------------------------------------------------------

// Grows the capacity towards `count`, adding at most one segment per call so that every
// segment but the last stays full.
bool XmlDocument::ReservePositions(uint32_t count) {
    // Example: at 65536 records in one full segment, a target of 98304 adds a segment of 32768.
    // The next target, 147456, first widens that segment to 65536 (capacity 131072) and then adds
    // one of 16384. A reference into the last segment does not survive that widening, because the
    // segment is replaced by a copy.
    if (count <= capacity_)
        return true;
    if (!segments_.empty()) {
        const uint32_t lastBase = static_cast<uint32_t>(segments_.size() - 1) * kSegmentSize;
        const uint32_t lastSize = capacity_ - lastBase;
        if (lastSize < kSegmentSize) {
            const uint32_t size = std::min(kSegmentSize, count - lastBase);
            std::unique_ptr<ElementPosition[]> grown(new ElementPosition[size]);
            std::copy(segments_.back().get(), segments_.back().get() + lastSize, grown.get());
            segments_.back() = std::move(grown);
            capacity_ = lastBase + size;
            if (count <= capacity_)
                return true;
        }
    }
    const uint32_t size = std::min(kSegmentSize, count - capacity_);
    segments_.emplace_back(new ElementPosition[size]);
    capacity_ += size;
    return count <= capacity_;
}

uint32_t XmlDocument::NewPosition() {
    // Growth by half of used_, and by at least one, keeps appends cheap. The capacity may stop
    // short of the target, but it always gains a record.
    if (used_ == capacity_)
        ReservePositions(std::max(used_ + used_ / 2, used_ + 1));
    // A reused slot may hold an earlier parse's links, so it is cleared. Zero links mean none,
    // because record 0 is the document and never a child or sibling.
    Pos(used_) = ElementPosition{};
    return used_++;
}

const ElementPosition* XmlDocument::GetPosition(int position) const {
    if (position < 0 || static_cast<uint32_t>(position) >= used_)
        return nullptr;
    return &Pos(position);
}

int XmlDocument::GetStartTagLength(int position) const {
    if (position < 0 || static_cast<uint32_t>(position) >= used_)
        return 0;
    const uint32_t bits = Pos(position).tagLengths & kStartTagMax;
    // The marker value means the real length is in the side map.
    if (bits == kStartTagMax)
        return static_cast<int>(longStartTags_.at(position));
    return static_cast<int>(bits);
}

int XmlDocument::GetEndTagLength(int position) const {
    if (position < 0 || static_cast<uint32_t>(position) >= used_)
        return 0;
    const uint32_t bits = Pos(position).tagLengths >> kStartTagBits;
    if (bits == kEndTagMax)
        return static_cast<int>(longEndTags_.at(position));
    return static_cast<int>(bits);
}

int XmlDocument::GetLevel(int position) const {
    // The document, record 0, reports level 0, as a position out of range does.
    if (position <= 0 || static_cast<uint32_t>(position) >= used_)
        return 0;
    return static_cast<int>(Pos(position).flagsLevel & kPosLevelMask);
}

void XmlDocument::SetTagLengths(uint32_t i, uint32_t startTag, uint32_t endTag) {
    uint32_t startBits = startTag, endBits = endTag;
    // The test uses >= so that the marker always means "look in the map"; a length equal to the
    // marker also goes to the map.
    if (startTag >= kStartTagMax) {
        longStartTags_[i] = startTag;
        startBits = kStartTagMax;
    } else {
        // Erasing keeps a long length from outliving a rewrite with a shorter one, as when
        // CloseWithoutEndTag sets the end tag to 0.
        longStartTags_.erase(i);
    }
    if (endTag >= kEndTagMax) {
        longEndTags_[i] = endTag;
        endBits = kEndTagMax;
    } else {
        longEndTags_.erase(i);
    }
    Pos(i).tagLengths = startBits | (endBits << kStartTagBits);
}

void XmlDocument::SetError(std::wstring message) {
    // Only the first message is kept, so later errors cannot hide the one that caused them.
    if (error_.empty())
        error_ = std::move(message);
}

// ---- parse ----------------------------------------------------------------------------------

void XmlDocument::SetText(const wchar_t* text) {
    // A null text counts as empty. error_ is cleared before Parse, because Parse treats whatever
    // error_ holds as a read note and puts it first.
    text_ = text ? text : L"";
    error_.clear();
    Parse();
}

bool XmlDocument::Parse() {
    // The note held on entry is set aside and joined back as "note, parse error". It comes from a
    // file read, or from an earlier parse when Parse is called again without SetText.
    std::wstring readNote = std::move(error_);
    error_.clear();
    ResetPos();
    used_ = 1;
    longStartTags_.clear();
    longEndTags_.clear();
    // The first guess is one record per 64 characters plus 8; for example, 6400 characters reserve
    // 108. NewPosition grows the index as elements are found.
    ReservePositions(static_cast<uint32_t>(std::min<size_t>(text_.size() / 64 + 8, UINT_MAX)));
    Pos(0) = ElementPosition{};

    if (text_.empty()) {
        error_ = L"Empty document";
    } else if (text_.size() >= static_cast<size_t>(INT_MAX)) {
        // Offsets are 32-bit; such a text is not indexed at all.
        Pos(0).flagsLevel |= kPosDocIllFormed;
        error_ = L"Document too long";
    } else {
        ParseElements();
        Pos(0).length = static_cast<uint32_t>(text_.size());
        // The root texts are assigned directly, not through SetError, so they replace any element
        // error. "<a><b>" reports "Root element has sibling" because both elements end up at the
        // top.
        const uint32_t root = Pos(0).firstChild;
        if (root == 0) {
            error_ = L"No root element";
        } else if (Pos(root).next != 0) {
            error_ = L"Root element has sibling";
        }
    }

    // The cursor goes back to the document, so the first FindElement starts at the first top-level
    // element.
    ResetPos();
    if (!readNote.empty())
        error_ = error_.empty() ? readNote : readNote + L", " + error_;
    const uint32_t root = Pos(0).firstChild;
    // Well-formed means no ill-formed flag and exactly one top-level element.
    return !(Pos(0).flagsLevel & kPosDocIllFormed) && root != 0 && Pos(root).next == 0;
}

uint64_t XmlDocument::NameHash(int start, int length) const {
    // With kXmlIgnoreCase, ASCII case is folded before hashing, so "A" and "a" share a bucket and
    // a folded end tag can still reach its start tag through the index.
    const bool fold = (flags_ & kXmlIgnoreCase) != 0;
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (int k = 0; k < length; ++k) {
        wchar_t c = text_[start + k];
        hash =
            (hash ^ static_cast<uint64_t>(fold ? xml_detail::FoldCase(c) : c)) * 1099511628211ull;
    }
    return hash;
}

void XmlDocument::ParseElements() {
    error_.clear();
    matchSteps_ = 0;
    // Each OpenElement holds its record, where its name lies in text_, and the name's hash once
    // the index exists.
    std::vector<OpenElement> open;
    open.reserve(6);
    // An end tag usually closes the innermost open element. The first one that
    // does not switches to an index of the open elements by name, so that
    // stray end tags over a deep stack cost a look-up each, not a scan each.
    std::unordered_map<uint64_t, std::vector<size_t>> openByName;
    bool indexed = false;
    // Before indexing, no hashes are computed, so a text whose end tags all match pays nothing for
    // the index.
    auto pushOpen = [&](const OpenElement& element) {
        open.push_back(element);
        if (indexed) {
            open.back().nameHash = NameHash(element.nameStart, element.nameLength);
            openByName[open.back().nameHash].push_back(open.size() - 1);
        }
    };
    auto popOpenTo = [&](size_t size) {
        // From the top down, each element is the latest of its name.
        while (open.size() > size) {
            if (indexed)
                openByName[open.back().nameHash].pop_back();
            open.pop_back();
        }
    };
    // The stack depth of the innermost open element named as the end tag, or 0.
    auto matchOpen = [&](int nameStart, int nameLength) -> size_t {
        // The depth k counts from 1, so open[k - 1] is the match. The top is tried first; the
        // first miss builds the index over the whole stack once. After that only slots with the
        // same hash are compared, newest first, and a hash collision costs only a step.
        if (open.empty())
            return 0;
        ++matchSteps_;
        if (NamesEqual(open.back().nameStart, open.back().nameLength, nameStart, nameLength))
            return open.size();
        if (!indexed) {
            indexed = true;
            for (size_t j = 0; j < open.size(); ++j) {
                open[j].nameHash = NameHash(open[j].nameStart, open[j].nameLength);
                openByName[open[j].nameHash].push_back(j);
            }
        }
        auto found = openByName.find(NameHash(nameStart, nameLength));
        if (found == openByName.end())
            return 0;
        const std::vector<size_t>& candidates = found->second;
        for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
            ++matchSteps_;
            if (NamesEqual(open[*it].nameStart, open[*it].nameLength, nameStart, nameLength))
                return *it + 1;
        }
        return 0;
    };
    // Set when any record lost its end tag, so parent links and levels need FixLinksAfterMoves at
    // the end.
    bool moved = false;
    XmlNode node;
    auto nameOf = [this](int start, int length) { return text_.substr(start, length); };

    for (int offset = 0;;) {
        ParseNextNode(offset, node);
        if (node.type == kXmlNodeEnd)
            break;
        // The offset is advanced before the node is handled, so a continue still moves on.
        offset = node.start + node.length;

        if (node.type == kXmlNodeElement) {
            // A new element hangs under the innermost open element, or under record 0 at the top.
            const uint32_t parent = open.empty() ? 0 : open.back().record;
            const uint32_t i = NewPosition();
            ElementPosition& e = Pos(i);
            e.start = static_cast<uint32_t>(node.start);
            e.length = static_cast<uint32_t>(node.length);
            // The level is the open depth, capped at kPosLevelMask.
            e.flagsLevel = static_cast<uint32_t>(std::min<size_t>(open.size(), kPosLevelMask));
            e.parent = parent;
            ElementPosition& p = Pos(parent);
            // Siblings form a list whose next runs forward and ends at 0. The first child's prev
            // points to the last child, so appending needs no walk; a lone first child is its own
            // prev.
            if (p.firstChild == 0) {
                p.firstChild = i;
                e.prev = i;
                e.flagsLevel |= kPosFirstChild;
            } else {
                ElementPosition& first = Pos(p.firstChild);
                Pos(first.prev).next = i;
                e.prev = first.prev;
                first.prev = i;
            }
            // At this point node.length is the start tag alone. The end tag and the full length
            // are filled in when a matching end tag arrives.
            SetTagLengths(i, static_cast<uint32_t>(node.length), 0);
            if (!node.emptyElement)
                pushOpen({i, node.nameStart, node.nameLength, 0});
        } else if (node.type == kXmlNodeEndTag) {
            const size_t k = matchOpen(node.nameStart, node.nameLength);
            // A stray end tag changes no records. It flags the document and the innermost open
            // element's content, and the scan goes on.
            if (k == 0) {
                Pos(0).flagsLevel |= kPosDocIllFormed;
                if (!open.empty())
                    Pos(open.back().record).flagsLevel |= kPosIllFormedContent;
                if (error_.empty())
                    SetError(L"No start tag for end tag '" +
                             nameOf(node.nameStart, node.nameLength) + L"' at offset " +
                             std::to_wstring(node.start + 1));
                continue;
            }
            // Example "<a><b></a>": k is 1 for a, so b loses its end tag and its children move up
            // under a. a then spans 10 characters, with an end tag of 4.
            const uint32_t matched = open[k - 1].record;
            // Elements opened after the matched one lose their end tag; outermost first, so
            // that each child moves up only once.
            for (size_t j = k; j < open.size(); ++j) {
                if (error_.empty())
                    SetError(L"End tag '" + nameOf(node.nameStart, node.nameLength) +
                             L"' at offset " + std::to_wstring(node.start + 1) +
                             L" does not match start tag '" +
                             nameOf(open[j].nameStart, open[j].nameLength) + L"' at offset " +
                             std::to_wstring(Pos(open[j].record).start));
                CloseWithoutEndTag(open[j].record, matched);
                moved = true;
            }
            popOpenTo(k - 1);
            ElementPosition& e = Pos(matched);
            e.length = static_cast<uint32_t>(node.start + node.length) - e.start;
            // The start tag's length is read back before SetTagLengths rewrites the packed field.
            SetTagLengths(matched, static_cast<uint32_t>(GetStartTagLength(matched)),
                          static_cast<uint32_t>(node.length));
        } else if (node.type == kXmlNodeError) {
            Pos(0).flagsLevel |= kPosDocIllFormed;
            if (!open.empty())
                Pos(open.back().record).flagsLevel |= kPosIllFormedContent;
            SetError(std::move(node.message));
        }
    }
    // Elements still open at the end are closed from the bottom of the stack up, under the
    // document. So in "<a><b><c/>", a, b and c all end up at the top level.
    for (const OpenElement& element : open) {
        if (error_.empty())
            SetError(L"Element '" + nameOf(element.nameStart, element.nameLength) +
                     L"' at offset " + std::to_wstring(Pos(element.record).start) + L" not ended");
        CloseWithoutEndTag(element.record, 0);
        moved = true;
    }
    if (moved)
        FixLinksAfterMoves();
}

// The element keeps only its start tag; its children follow it as siblings under `parent`.
// The element is the last child of `parent` (it was still open), so the move is one splice;
// parent pointers and levels are settled afterwards by FixLinksAfterMoves.
void XmlDocument::CloseWithoutEndTag(uint32_t element, uint32_t parent) {
    // Precondition: element is the last child of parent, which holds while it is on the open
    // stack.
    Pos(0).flagsLevel |= kPosDocIllFormed;
    const uint32_t startTag = static_cast<uint32_t>(GetStartTagLength(element));
    SetTagLengths(element, startTag, 0);
    ElementPosition& e = Pos(element);
    e.length = startTag;
    e.flagsLevel |= kPosNoEndTag;
    // The element now has no content, so its ill-formed-content flag passes to the new parent. At
    // the document level the flag is dropped, since the document is already flagged.
    if (e.flagsLevel & kPosIllFormedContent) {
        e.flagsLevel &= ~kPosIllFormedContent;
        if (parent != 0)
            Pos(parent).flagsLevel |= kPosIllFormedContent;
    }
    if (e.firstChild == 0)
        return;
    // The children's chain is hung after the element. The element's next was 0 because it was
    // last, and the chain's own final 0 stays the end. The first moved child's prev now points to
    // the element, and the parent's first child takes the old last child as the new last.
    const uint32_t first = e.firstChild;
    const uint32_t last = Pos(first).prev;
    e.firstChild = 0;
    e.next = first;
    Pos(first).prev = element;
    Pos(Pos(parent).firstChild).prev = last;
}

// Parents always come before their children in the index, so one pass in index order can hand
// each record's level down to its children.
void XmlDocument::FixLinksAfterMoves() {
    // Each record is visited once as a child, so the pass is linear. kPosFirstChild is recomputed
    // because moved children are no longer first. Example: in "<r><a><x/>...</r>", x was recorded
    // at level 2 and gets r's level 0 plus 1.
    for (uint32_t i = 0; i < used_; ++i) {
        const uint32_t childLevel =
            i == 0 ? 0 : std::min((Pos(i).flagsLevel & kPosLevelMask) + 1, kPosLevelMask);
        const uint32_t first = Pos(i).firstChild;
        for (uint32_t c = first; c != 0; c = Pos(c).next) {
            ElementPosition& child = Pos(c);
            child.parent = i;
            child.flagsLevel = (child.flagsLevel & ~(kPosLevelMask | kPosFirstChild)) | childLevel |
                               (c == first ? kPosFirstChild : 0);
        }
    }
}

// ---- navigation -------------------------------------------------------------------------

void XmlDocument::ResetPos() {
    // 0 in each slot means none. Record 0 is never returned by a search, so it can serve as that
    // marker.
    parentPos_ = currentPos_ = childPos_ = 0;
    nodeType_ = 0;
    nodeOffset_ = nodeLength_ = 0;
}

int XmlDocument::FindElementAt(int parent, int after, const wchar_t* name) const {
    if (parent < 0 || static_cast<uint32_t>(parent) >= used_)
        return 0;
    if (after < 0 || static_cast<uint32_t>(after) >= used_)
        return 0;
    // A nonzero after resumes with the sibling that follows it, so repeated calls with the last
    // result walk all matches.
    uint32_t i = after ? Pos(after).next : Pos(parent).firstChild;
    const bool any = !name || !*name;
    for (; i != 0; i = Pos(i).next) {
        if (any)
            return static_cast<int>(i);
        // The name is read back from the text, just after '<'.
        int nameStart = static_cast<int>(Pos(i).start) + 1;
        const int nameEnd = ScanName(nameStart);
        if (TokenMatchesName(nameStart, nameEnd - nameStart, name))
            return static_cast<int>(i);
    }
    // 0 means no match. In "<r><App/><app/></r>", FindElementAt(1, 2, L"") gives 3, the sibling
    // after record 2.
    return 0;
}

bool XmlDocument::FindElement(const wchar_t* name) {
    if (used_ == 0)
        return false;
    // The search covers the siblings after the current element under the current parent; from the
    // reset state, with both 0, that is the first top-level element.
    const int found = FindElementAt(parentPos_, currentPos_, name);
    if (found == 0)
        return false;
    currentPos_ = found;
    parentPos_ = Pos(found).parent;
    // childPos_ is cleared so that a following FindChildElement starts at the new element's first
    // child.
    childPos_ = 0;
    nodeType_ = 1;
    return true;
}

bool XmlDocument::FindChildElement(const wchar_t* name) {
    // With no current element, the first top-level element becomes current, so a fresh document
    // can be searched for the root's children directly.
    if (currentPos_ == 0 && !FindElement(nullptr))
        return false;
    const int found = FindElementAt(currentPos_, childPos_, name);
    // On failure childPos_ stays where it was, so further calls keep failing until the cursor
    // moves.
    if (found == 0)
        return false;
    childPos_ = found;
    parentPos_ = Pos(currentPos_).parent;
    nodeType_ = 1;
    return true;
}

bool XmlDocument::EnterElement() {
    // nodeType_ is 1 only after a search has landed on an element since the last reset.
    if (currentPos_ == 0 || nodeType_ != 1)
        return false;
    parentPos_ = currentPos_;
    // If no child was chosen, current becomes 0 and nodeType_ 0. A FindElement then starts at the
    // first child of the entered element.
    currentPos_ = childPos_;
    childPos_ = 0;
    nodeType_ = currentPos_ ? 1 : 0;
    return true;
}

bool XmlDocument::LeaveElement() {
    if (parentPos_ == 0)
        return false;
    // The element just left becomes the child, so FindChildElement continues after it.
    childPos_ = currentPos_;
    currentPos_ = parentPos_;
    parentPos_ = Pos(currentPos_).parent;
    nodeType_ = currentPos_ ? 1 : 0;
    return true;
}

// ---- attributes and names -------------------------------------------------------------

// The attributes of a start tag, from after its name to `end` (its closing '>'): names end at
// '=', white space, '>', '/', '?' (and the extra terminators); a quote anywhere opens a run up
// to the same quote, as it does for the tokenizer, so both agree on where the tag ends. A '/',
// '>' or '?' where a name would start ends the attributes; its offset is returned. With a name,
// the scan stops at the first attribute that matches it.
int XmlDocument::ScanAttributes(int from, int end, const wchar_t* name, AttributeSpot& spot) const {
    const wchar_t* s = text_.data();
    auto blank = [&](int i) {
        while (i < end && IsBlank(s[i]))
            ++i;
        return i;
    };
    auto isQuote = [](wchar_t c) { return c == L'"' || c == L'\''; };
    // The matching quote of the one at `open`, or `end` when the run is not closed.
    auto closeOf = [&](int open) {
        // The count end - open - 1 keeps the search inside the tag. A quote at the last place
        // before end searches nothing and counts as unclosed.
        const wchar_t* close = wmemchr(s + open + 1, s[open], end - open - 1);
        return close ? static_cast<int>(close - s) : end;
    };
    auto skipQuoted = [&](int open) { return std::min(closeOf(open) + 1, end); };
    auto attrNameEnds = [&](wchar_t c) { return c < 128 && attrNameEnd_[c]; };

    // appendAt starts just after the tag name and moves to the end of each attribute read, so a
    // scan that finds nothing leaves it after the last attribute.
    spot.appendAt = from;
    int i = from;
    for (;;) {
        i = blank(i);
        if (i >= end || s[i] == L'/' || s[i] == L'>' || s[i] == L'?')
            return i;
        const int nameStart = i;
        while (i < end) {
            // A quote at the start of a name always opens a run. Later in the name, it ends the
            // name only if it was set as an extra terminator; otherwise it opens a run inside the
            // name.
            if (isQuote(s[i]) && !(i > nameStart && attrNameEnds(s[i]))) {
                i = skipQuoted(i);
            } else if (attrNameEnds(s[i])) {
                break;
            } else {
                ++i;
            }
        }
        const int nameLength = i - nameStart;
        int j = blank(i);
        AttributeSpot token;
        if (j < end && s[j] == L'=') {
            token.hasValue = true;
            j = blank(j + 1);
            if (j < end && isQuote(s[j])) {
                token.quoted = true;
                token.valueStart = j + 1;
                token.valueLength = closeOf(j) - (j + 1);
                i = skipQuoted(j);
            } else {
                token.valueStart = j;
                i = j;
                while (i < end && !IsBlank(s[i]) && s[i] != L'>')
                    i = isQuote(s[i]) ? skipQuoted(i) : i + 1;
                token.valueLength = i - j;
            }
            token.writtenEnd = i;
        } else if (nameLength == 0) {
            // This is reached for a terminator that is not blank, not '=' and does not end the
            // attributes, such as an extra ';'. Without the step the loop would never advance.
            ++i;  // a character that ends names but starts nothing: step over it
            continue;
        } else {
            // A name without a value ends where its name ends.
            token.writtenEnd = nameStart + nameLength;
        }
        spot.appendAt = token.writtenEnd;
        // The scan stops at the first matching attribute, so a later duplicate is never read.
        if (name && TokenMatchesName(nameStart, nameLength, name)) {
            token.found = true;
            token.nameStart = nameStart;
            token.nameLength = nameLength;
            token.appendAt = spot.appendAt;
            spot = token;
            return i;
        }
    }
}

bool XmlDocument::FindAttribute(int position, const wchar_t* name, AttributeSpot& spot) const {
    spot = AttributeSpot{};
    if (!ValidPosition(position))
        return false;
    const int start = static_cast<int>(Pos(position).start);
    // The start tag's closing '>' is its last character; nothing is read beyond it.
    const int end =
        std::min(start + GetStartTagLength(position) - 1, static_cast<int>(text_.size()));
    int nameStart = start + 1;
    // The name's end is clamped to end, so the attribute scan never starts past the tag.
    const int nameEnd = std::min(ScanName(nameStart), end);
    ScanAttributes(nameEnd, end, name, spot);
    return spot.found;
}

std::wstring XmlDocument::GetAttributeAt(int position, const wchar_t* name) const {
    // Reads succeed only after a search has put the cursor on an element; right after a parse
    // nodeType_ is 0 and every read is empty.
    if (nodeType_ != 1 || !name)
        return std::wstring();
    AttributeSpot spot;
    if (!FindAttribute(position, name, spot))
        return std::wstring();
    const wchar_t* s = text_.data();
    if (!spot.hasValue)
        return decoder_->Decode(s + spot.nameStart, spot.nameLength);
    // Values go through decoder_, so a decoder given in the options changes every attribute read.
    return decoder_->Decode(s + spot.valueStart, spot.valueLength);
}

std::wstring XmlDocument::GetAttribute(const wchar_t* name) const {
    return GetAttributeAt(static_cast<int>(currentPos_), name);
}

std::wstring XmlDocument::GetChildAttribute(const wchar_t* name) const {
    return GetAttributeAt(static_cast<int>(childPos_), name);
}

std::wstring XmlDocument::GetTagNameAt(int position) const {
    if (!ValidPosition(position))
        return std::wstring();
    int nameStart = static_cast<int>(Pos(position).start) + 1;
    const int nameEnd = ScanName(nameStart);
    // The name runs from after '<' to where ScanName stops, and it is not decoded.
    return text_.substr(nameStart, nameEnd - nameStart);
}

std::wstring XmlDocument::GetChildTagName() const {
    return GetTagNameAt(static_cast<int>(childPos_));
}

}  // namespace Vantor
