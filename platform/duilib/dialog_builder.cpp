/*
 * Turns a parsed layout into a control tree. The first Create loads markup from text or a resource
 * file into m_xml. The second Create applies the root's fonts and defaults, and a window's
 * attributes, to the paint manager, then hands the root to Parse. Parse walks the elements
 * recursively: it makes each control through CreateKnownControl or the stored callback, builds the
 * control's children, adds it to its parent and then sets its attributes. An <Include> runs a
 * fresh builder one level deeper that shares the callback, manager and parent, so the included
 * controls land where the include stands.
 */
#include "platform/duilib/dialog_builder.h"

#include <cwchar>
#include <utility>

#include "platform/duilib/controls.h"
#include "platform/duilib/paint_manager.h"

namespace DuiLib {

namespace {

// An include that includes itself must end somewhere.
constexpr int kMaxIncludeDepth = 16;

// Compares without regard to case, so "window", "WINDOW" and "Window" all match L"Window".
bool SameName(const std::wstring& a, const wchar_t* b) {
    return wcscasecmp(a.c_str(), b) == 0;
}

// Elements that describe resources or texts rather than controls: read where
// they belong, never built and never handed to the builder callback.
bool IsResourceElement(const std::wstring& name) {
    // Only these five names are passed over by Parse; any other element name is offered as a
    // control class.
    for (const wchar_t* known : {L"Image", L"Font", L"Default", L"Style", L"MultiLanguage"}) {
        if (SameName(name, known))
            return true;
    }
    return false;
}

}  // namespace

// Scans a fixed table linearly and calls the matching factory, so each call returns a new control
// owned by the caller.
CControlUI* CDialogBuilder::CreateKnownControl(LPCTSTR pstrClass) {
    // Class names match without regard to case, as layouts written for
    // Windows expect ("button" is a Button).
    using Factory = CControlUI* (*)();
    // Built once on first use; each entry pairs a class name with a captureless lambda that
    // allocates that control.
    static const std::pair<const wchar_t*, Factory> kKnown[] = {
        {L"Control", []() -> CControlUI* { return new CControlUI; }},
        {L"Container", []() -> CControlUI* { return new CContainerUI; }},
        {L"VerticalLayout", []() -> CControlUI* { return new CVerticalLayoutUI; }},
        {L"HorizontalLayout", []() -> CControlUI* { return new CHorizontalLayoutUI; }},
        {L"TabLayout", []() -> CControlUI* { return new CTabLayoutUI; }},
        {L"Label", []() -> CControlUI* { return new CLabelUI; }},
        {L"Text", []() -> CControlUI* { return new CTextUI; }},
        {L"Button", []() -> CControlUI* { return new CButtonUI; }},
        {L"Option", []() -> CControlUI* { return new COptionUI; }},
        {L"CheckBox", []() -> CControlUI* { return new CCheckBoxUI; }},
        {L"Edit", []() -> CControlUI* { return new CEditUI; }},
        {L"RichEdit", []() -> CControlUI* { return new CRichEditUI; }},
        {L"Combo", []() -> CControlUI* { return new CComboUI; }},
        {L"ListLabelElement", []() -> CControlUI* { return new CListLabelElementUI; }},
        {L"ScrollBar", []() -> CControlUI* { return new CScrollBarUI; }},
        {L"Progress", []() -> CControlUI* { return new CProgressUI; }},
        {L"Slider", []() -> CControlUI* { return new CSliderUI; }},
        {L"Animation", []() -> CControlUI* { return new CAnimationUI; }},
    };
    // A null class is read as an empty name, which matches no entry and yields null.
    std::wstring name(pstrClass ? pstrClass : L"");
    for (const auto& [known, make] : kKnown) {
        if (SameName(name, known))
            return make();
    }
    return nullptr;
}

// The second STRINGorID is not read. State is reset first, so after any failure m_loaded stays
// false and the parameterless Create returns null instead of rebuilding an older layout.
CControlUI* CDialogBuilder::Create(STRINGorID xml, STRINGorID, IDialogBuilderCallback* pCallback,
                                   CPaintManagerUI* pManager, CControlUI* pParent) {
    m_loaded = false;
    m_error.clear();
    // A null string pointer is how a resource id arrives; only text and names are accepted, and
    // the reason is kept for GetLastErrorMessage.
    if (!xml.m_lpstr) {
        m_error = L"layouts in program resources are not supported";
        return nullptr;
    }
    // Text beginning with '<' is the layout itself, e.g. L"<Window size=\"400,300\"/>". Anything
    // else is a name read through the paint manager: from the skin archive when one is set, else
    // from the resource path.
    if (xml.m_lpstr[0] == L'<') {
        m_loaded = m_xml.Load(xml.m_lpstr);
    } else {
        std::string bytes;
        if (!CPaintManagerUI::LoadResourceFile(xml.m_lpstr, bytes)) {
            m_error = std::wstring(L"cannot read ") + xml.m_lpstr;
            return nullptr;
        }
        m_loaded = m_xml.LoadFromBytes(bytes);
    }
    if (!m_loaded) {
        m_error = m_xml.Error();
        return nullptr;
    }
    return Create(pCallback, pManager, pParent);
}

// Returns null unless the last load succeeded. The callback is stored because Parse, and every
// include it starts, asks it for classes the table lacks.
CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager,
                                   CControlUI* pParent) {
    if (!m_loaded)
        return nullptr;
    m_pCallback = pCallback;
    const MarkupNode& root = m_xml.Root();
    // Fonts and defaults are read from the root of every layout, an included
    // fragment's too; a window's own attributes only from the window's layout.
    if (pManager)
        ApplyResources(root, pManager);
    // A <Window> root is not itself a control: only its children are parsed, so the first of them
    // becomes the returned control. Only the outermost builder (depth 0) applies window
    // attributes.
    if (SameName(root.name, L"Window")) {
        if (pManager && m_includeDepth == 0)
            ApplyWindowAttributes(root, pManager);
        return Parse(root, pParent, pManager);
    }
    // A layout whose root is a control: parse it as the only child of a frame.
    MarkupNode frame;
    // The root is copied into a local frame that is discarded after Parse, so the root element
    // itself is created, attached to pParent and returned. For example, a file whose root is
    // <VerticalLayout> yields that layout.
    frame.children.push_back(root);
    return Parse(frame, pParent, pManager);
}

// Reads only direct children of the root. A <Font> is appended to the manager's font list, so its
// index is its position among the fonts added so far.
void CDialogBuilder::ApplyResources(const MarkupNode& root, CPaintManagerUI* pManager) {
    for (const MarkupNode& node : root.children) {
        if (SameName(node.name, L"Font")) {
            const std::wstring* name = node.Attribute(L"name");
            const std::wstring* size = node.Attribute(L"size");
            // A flag is true only for the exact text "true"; "True" or "1" read as false.
            auto flag = [&](const wchar_t* attr) {
                const std::wstring* v = node.Attribute(attr);
                return v && *v == L"true";
            };
            CDuiString fontName(name ? name->c_str() : L"");
            // A missing size gives 12; the name may be empty when the attribute is absent.
            int fontSize = size ? ParseInt(size->c_str()) : 12;
            pManager->AddFont(fontName, fontSize, flag(L"bold"), flag(L"underline"),
                              flag(L"italic"));
            // default="true" adds the font to the list and also makes it the manager's default
            // font.
            if (flag(L"default"))
                pManager->SetDefaultFont(fontName, fontSize, flag(L"bold"), flag(L"underline"),
                                         flag(L"italic"));
        } else if (SameName(node.name, L"Default")) {
            const std::wstring* name = node.Attribute(L"name");
            const std::wstring* value = node.Attribute(L"value");
            // A <Default> needs both name and value, else it is dropped. A later entry for the
            // same name replaces the earlier one in the manager's map.
            if (name && value)
                pManager->AddDefaultAttributeList(name->c_str(), value->c_str());
        }
    }
}

// Every attribute is first stored verbatim on the manager, then the names listed below are parsed
// and applied, in the order written. Names compare case-sensitively here, so "Size" is stored but
// not applied.
void CDialogBuilder::ApplyWindowAttributes(const MarkupNode& window, CPaintManagerUI* pManager) {
    for (const auto& [name, value] : window.attributes) {
        pManager->SetWindowAttribute(name.c_str(), value.c_str());
        if (name == L"size") {
            SIZE sz = ParseSize(value.c_str());
            pManager->SetInitSize(sz.cx, sz.cy);
        } else if (name == L"sizebox") {
            RECT rc = ParseRect(value.c_str());
            pManager->SetSizeBox(rc);
        } else if (name == L"caption") {
            RECT rc = ParseRect(value.c_str());
            pManager->SetCaptionRect(rc);
        } else if (name == L"roundcorner") {
            SIZE sz = ParseSize(value.c_str());
            pManager->SetRoundCorner(sz.cx, sz.cy);
        } else if (name == L"mininfo") {
            SIZE sz = ParseSize(value.c_str());
            pManager->SetMinInfo(sz.cx, sz.cy);
        } else if (name == L"maxinfo") {
            SIZE sz = ParseSize(value.c_str());
            pManager->SetMaxInfo(sz.cx, sz.cy);
        } else if (name == L"showdirty") {
            pManager->SetShowUpdateRect(value == L"true");
        } else if (name == L"alpha") {
            pManager->SetTransparent(ParseInt(value.c_str()));
        } else if (name == L"bktrans") {
            pManager->SetBackgroundTransparent(value == L"true");
        }
    }
}

// Builds every child element of `parent` and returns the first control made, or the first one an
// include made, or null when none. pParent's IContainer interface is fetched once; without it,
// each child is built and then deleted because it cannot be added.
CControlUI* CDialogBuilder::Parse(const MarkupNode& parent, CControlUI* pParent,
                                  CPaintManagerUI* pManager) {
    auto* container =
        pParent ? static_cast<IContainerUI*>(pParent->GetInterface(L"IContainer")) : nullptr;
    CControlUI* first = nullptr;
    for (const MarkupNode& node : parent.children) {
        if (IsResourceElement(node.name))
            continue;
        if (SameName(node.name, L"Include")) {
            const std::wstring* source = node.Attribute(L"source");
            const std::wstring* countText = node.Attribute(L"count");
            // An include without a source is dropped. At depth 16 further includes are ignored,
            // which ends a layout that includes itself after 16 nested builders.
            if (!source || m_includeDepth >= kMaxIncludeDepth)
                continue;
            // count="3" builds the source three times in a row under the same parent, reloading
            // and reparsing it each time; a count of zero or below builds nothing.
            int count = countText ? ParseInt(countText->c_str()) : 1;
            for (int i = 0; i < count; ++i) {
                CDialogBuilder inner;
                inner.m_includeDepth = m_includeDepth + 1;
                CControlUI* made =
                    inner.Create(source->c_str(), STRINGorID(0u), m_pCallback, pManager, pParent);
                if (!first)
                    first = made;
            }
            continue;
        }
        // Without a parent only the first control can be handed back.
        if (!pParent && first)
            continue;
        // Built-in classes win; the callback is asked only for names the table lacks, and a null
        // answer skips the element with its subtree.
        CControlUI* control = CreateKnownControl(node.name.c_str());
        if (!control && m_pCallback)
            control = m_pCallback->CreateControl(node.name.c_str());
        if (!control)
            continue;
        // Children are built into the control before it joins its parent, so a whole subtree is
        // attached at once.
        if (!node.children.empty())
            Parse(node, control, pManager);
        if (pParent) {
            // When the parent is not a container or refuses the control, the control is deleted
            // before any attribute is applied, and the next sibling is tried.
            if (!container || !container->Add(control)) {
                delete control;
                continue;
            }
        }
        // Class defaults are looked up by the element name as written and applied before the
        // element's own attributes.
        if (pManager) {
            if (LPCTSTR defaults = pManager->GetDefaultAttributeList(node.name.c_str()))
                control->ApplyAttributeList(defaults);
        }
        for (const auto& [name, value] : node.attributes)
            control->SetAttribute(name.c_str(), value.c_str());
        // With no parent this is the only control returned; with a parent it is the first child
        // added, which Create hands back.
        if (!first)
            first = control;
    }
    return first;
}

}  // namespace DuiLib
