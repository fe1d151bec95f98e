// XmlDocument: the XML file engine of the suite (app lists, catalogue, app-use day files, user and
// configuration files).
//
// The document is one wide string plus an index of ElementPosition records (offsets into the
// string and the tree links); attribute names and values are read from the string on demand.
// Edits replace a range of the string and shift the offsets, so the index stays valid without a
// new parse. The parser is lenient: it always builds an index, keeps the first problem as text
// (GetError) and says whether the document was well formed with one root element.
//
// A cursor of three positions (parent, current element, current child) walks the tree. Positions
// are record indexes: stable for the life of the index, 0 meaning "none" (record 0 is the
// document itself).
//
// Thread safety: none; a document belongs to one thread at a time. The static text helpers are
// safe from any thread. Ownership: the document owns its text and index; readers and decoders
// given in XmlDocumentOptions are shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "public/xml/xml_strategies.h"

namespace Vantor {

// One element of the index: eight 32-bit words.
struct ElementPosition {
    uint32_t start;       // offset of the element's '<'
    uint32_t length;      // from '<' to the end of the end tag (or of the start tag without one)
    uint32_t tagLengths;  // start-tag length in the low 22 bits, end-tag length in the high 10
    uint32_t flagsLevel;  // level in the low 16 bits, kPos* flags above
    uint32_t parent;      // 0 = document level
    uint32_t firstChild;  // 0 = none
    uint32_t next;        // next sibling, 0 for the last child
    uint32_t prev;        // previous sibling; the first child's points to the last child
};

// ElementPosition::flagsLevel bits.
constexpr uint32_t kPosLevelMask = 0xFFFF;
constexpr uint32_t kPosFirstChild = 0x80000;
constexpr uint32_t kPosNoEndTag = 0x100000;
constexpr uint32_t kPosIllFormedContent = 0x200000;
constexpr uint32_t kPosDocIllFormed = 0x800000;  // record 0 only
constexpr uint32_t kPosRemoved = 0x400000;       // content replaced by AddNode; unreachable

// Document flags.
constexpr int kXmlIgnoreCase = 8;

// Node types of the tokenizer (ParseNextNode).
enum XmlNodeType : int {
    kXmlNodeEndTag = 0,
    kXmlNodeElement = 1,
    kXmlNodeText = 2,
    kXmlNodeWhiteSpace = 4,
    kXmlNodeCdata = 8,
    kXmlNodeProcessingInstruction = 16,
    kXmlNodeComment = 32,
    kXmlNodeDocType = 64,
    kXmlNodeError = -1,
    kXmlNodeEnd = -2,
};

// One token: its kind, where it is and, for tags, where its name is.
struct XmlNode {
    int type = kXmlNodeEnd;
    int start = 0;
    int length = 0;
    int nameStart = 0;  // start and end tags only
    int nameLength = 0;
    bool emptyElement = false;  // start tag closed by "/>"
    std::wstring message;       // error tokens only
};

// AddNode flags.
constexpr int kAddChild = 0x4000;           // as a child of the current element
constexpr int kAddBefore = 0x2000;          // before the reference element
constexpr int kAddReplaceContent = 0x1000;  // replace the whole content of the parent
constexpr int kAddNoEndTag = 0x10;          // start tag alone; refused with text
constexpr int kAddSpaceBeforeSlash = 0x4;   // "<name />"
constexpr int kAddNoLineBreak = 0x2;        // no CR LF after the element
constexpr int kAddCdata = 0x1;              // text as a CDATA section
// EscapeText flags (also taken by AddNode for its text).
constexpr int kEscapeQuotes = 0x100;      // also ' and "
constexpr int kEscapeKeepEntities = 0x8;  // an '&' that starts an entity reference stays

class XmlDocument {
public:
    XmlDocument();
    explicit XmlDocument(const XmlDocumentOptions& options);

    // ---- text and parse -------------------------------------------------------------------
    void SetText(const wchar_t* text);
    bool Parse();
    const std::wstring& GetText() const { return text_; }
    // The note of the last file operation and the first parse error.
    const std::wstring& GetError() const { return error_; }
    // How many name comparisons the last parse made to match end tags to
    // start tags: the measure of its work that does not depend on the machine.
    uint64_t GetMatchSteps() const { return matchSteps_; }
    int GetFlags() const { return flags_; }
    void SetFlags(int flags) { flags_ = flags; }

    // ---- navigation -----------------------------------------------------------------------
    bool FindElement(const wchar_t* name = nullptr);
    bool FindChildElement(const wchar_t* name = nullptr);
    bool EnterElement();
    bool LeaveElement();
    void ResetPos();  // back to the document level, nothing selected
    int FindElementAt(int parent, int after, const wchar_t* name) const;

    int GetParentPosition() const { return parentPos_; }
    int GetCurrentPosition() const { return currentPos_; }
    int GetChildPosition() const { return childPos_; }
    int GetNodeType() const { return nodeType_; }
    int GetElementCount() const { return static_cast<int>(used_); }
    // The record at a position, or null when the position is not in the index.
    const ElementPosition* GetPosition(int position) const;
    int GetStartTagLength(int position) const;
    int GetEndTagLength(int position) const;
    int GetLevel(int position) const;

    // ---- attributes and names ------------------------------------------------------------
    std::wstring GetAttribute(const wchar_t* name) const;
    std::wstring GetChildAttribute(const wchar_t* name) const;
    std::wstring GetAttributeAt(int position, const wchar_t* name) const;
    std::wstring GetChildTagName() const;
    std::wstring GetTagNameAt(int position) const;

    // ---- editing ----------------------------------------------------------------------------
    bool SetAttributeAt(const wchar_t* name, const wchar_t* value, int position);
    bool SetAttributeAt(int position, const wchar_t* name, const wchar_t* value) {
        return SetAttributeAt(name, value, position);
    }
    bool SetAttribute(const wchar_t* name, const wchar_t* value);
    bool SetChildAttribute(const wchar_t* name, const wchar_t* value);
    bool AddNode(const wchar_t* name, int flags, const wchar_t* text);
    // Replaces a range of the text; the index is the caller's to correct (AdjustOffsets).
    bool ReplaceDocumentText(int offset, int length, const wchar_t* newText);
    // Shifts every element after `position` in document order by `change` and grows each
    // ancestor of `position` by it; `position` itself is the caller's to correct.
    void AdjustOffsets(int position, int change);

    // ---- files ------------------------------------------------------------------------------
    // Reads the file with the document's reader into the text and, when that succeeds, parses.
    // The reader's note goes into the error text either way.
    bool LoadFile(const wchar_t* path);
    bool SaveFile(const wchar_t* path);
    static bool ReadTextFile(const wchar_t* path, std::wstring& text, std::wstring* note,
                             int* flags);
    static bool WriteTextFile(const wchar_t* path, const std::wstring& text, std::wstring* note,
                              int* flags);

    // ---- text helpers -----------------------------------------------------------------------
    static std::wstring EscapeText(const wchar_t* text, int flags);
    static std::wstring UnescapeText(const wchar_t* text, int length = -1);
    static std::wstring EncodeCdata(const wchar_t* text);

    // ---- tokenizer, for node-level readers ---------------------------------------------
    // Reads the node that starts at `offset`; the next node starts at node.start + node.length.
    void ParseNextNode(int offset, XmlNode& node) const;
    // True when the name token (start, length) is `name` up to one of ' ', '=', '/', '[', ']'.
    bool TokenMatchesName(int start, int length, const wchar_t* name) const;
    // End (exclusive) of the name that starts at `offset` (white space before it skipped into
    // `offset`).
    int ScanName(int& offset) const;
    const XmlEntityDecoder& Decoder() const { return *decoder_; }

protected:
    // Where the start-tag of an element has its attributes: FindAttribute's answer.
    struct AttributeSpot {
        bool found = false;
        int valueStart = 0;  // the value's characters, quotes excluded
        int valueLength = 0;
        int writtenEnd = 0;  // after the value and its closing quote, when there is one
        bool quoted = false;
        bool hasValue = false;  // written with '='
        int nameStart = 0;
        int nameLength = 0;
        int appendAt = 0;  // end of the last attribute (or of the tag name)
    };
    bool FindAttribute(int position, const wchar_t* name, AttributeSpot& spot) const;
    int ScanAttributes(int from, int end, const wchar_t* name, AttributeSpot& spot) const;

    ElementPosition& Pos(uint32_t i) { return segments_[i >> 16][i & 0xFFFF]; }
    const ElementPosition& Pos(uint32_t i) const { return segments_[i >> 16][i & 0xFFFF]; }
    // Where InsertNodeText put a new element: the offset of its '<', the change in text length,
    // and the sibling it follows (0: it is the parent's first child).
    struct InsertedNode {
        int start = 0;
        int change = 0;
        uint32_t after = 0;
    };
    InsertedNode InsertNodeText(uint32_t parent, uint32_t ref, int flags,
                                const std::wstring& element);
    // Links `element` under `parent` right after the sibling `after` (0: as the first child).
    void LinkElement(uint32_t element, uint32_t parent, uint32_t after);
    uint32_t NewPosition();  // a cleared record at the end of the index
    void SetTagLengths(uint32_t i, uint32_t startTag, uint32_t endTag);

    bool ValidPosition(int position) const {
        return position > 0 && static_cast<uint32_t>(position) < used_ &&
               !(Pos(position).flagsLevel & kPosRemoved);
    }

    // Node fields for node-level navigation: the cursor's node when it is not an element.
    int nodeType_ = 0;
    int nodeOffset_ = 0;
    int nodeLength_ = 0;

private:
    struct OpenElement {
        uint32_t record;
        int nameStart;
        int nameLength;
        uint64_t nameHash;  // set once the open elements are indexed by name
    };

    bool ReservePositions(uint32_t count);
    void ParseElements();
    void CloseWithoutEndTag(uint32_t element, uint32_t parent);
    void FixLinksAfterMoves();
    void SetError(std::wstring message);
    bool NameEndsAt(wchar_t c) const { return c < 128 ? nameEnd_[c] : false; }
    bool IsNameChar(wchar_t c) const { return !NameEndsAt(c); }
    bool NamesEqual(int a, int aLength, int b, int bLength) const;
    void ShiftSubtree(uint32_t root, int change, bool includeRoot);
    void RemoveSubtree(uint32_t root);
    bool SetAttributeOf(uint32_t position, const wchar_t* name, const wchar_t* value);

    uint64_t NameHash(int start, int length) const;

    std::wstring text_;
    std::wstring error_;
    uint64_t matchSteps_ = 0;
    uint32_t parentPos_ = 0;
    uint32_t currentPos_ = 0;
    uint32_t childPos_ = 0;
    uint32_t used_ = 0;
    int flags_ = 0;
    std::vector<std::unique_ptr<ElementPosition[]>> segments_;
    uint32_t capacity_ = 0;
    // Tag lengths too long for their bit field (start tags of 4M characters, end tags of 1K)
    // are kept here; the field then holds its largest value.
    std::unordered_map<uint32_t, uint32_t> longStartTags_;
    std::unordered_map<uint32_t, uint32_t> longEndTags_;
    bool nameEnd_[128] = {};
    bool attrNameEnd_[128] = {};
    std::shared_ptr<const XmlTextReader> reader_;
    std::shared_ptr<const XmlEntityDecoder> decoder_;
};

}  // namespace Vantor
