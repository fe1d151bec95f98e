#include "platform/duilib/dialog_builder.h"

#include <cwchar>

#include "platform/duilib/controls.h"
#include "platform/duilib/paint_manager.h"

namespace DuiLib {

namespace {

// An include that includes itself must end somewhere.
constexpr int kMaxIncludeDepth = 16;

bool IsResourceElement(const std::wstring& name) {
    return name == L"Image" || name == L"Font" || name == L"Default";
}

}  // namespace

CControlUI* CDialogBuilder::CreateKnownControl(LPCTSTR pstrClass) {
    std::wstring name(pstrClass ? pstrClass : L"");
    if (name == L"Control")
        return new CControlUI;
    if (name == L"Container")
        return new CContainerUI;
    if (name == L"VerticalLayout")
        return new CVerticalLayoutUI;
    if (name == L"HorizontalLayout")
        return new CHorizontalLayoutUI;
    if (name == L"TabLayout")
        return new CTabLayoutUI;
    if (name == L"Label")
        return new CLabelUI;
    if (name == L"Text")
        return new CTextUI;
    if (name == L"Button")
        return new CButtonUI;
    if (name == L"Option")
        return new COptionUI;
    if (name == L"Edit")
        return new CEditUI;
    if (name == L"RichEdit")
        return new CRichEditUI;
    if (name == L"Combo")
        return new CComboUI;
    if (name == L"ListLabelElement")
        return new CListLabelElementUI;
    if (name == L"ScrollBar")
        return new CScrollBarUI;
    if (name == L"Progress")
        return new CProgressUI;
    if (name == L"Slider")
        return new CSliderUI;
    if (name == L"Animation")
        return new CAnimationUI;
    return nullptr;
}

CControlUI* CDialogBuilder::Create(STRINGorID xml, STRINGorID, IDialogBuilderCallback* pCallback,
                                   CPaintManagerUI* pManager, CControlUI* pParent) {
    m_loaded = false;
    m_error.clear();
    if (!xml.m_lpstr) {
        m_error = L"layouts in program resources are not supported";
        return nullptr;
    }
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

CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager,
                                   CControlUI* pParent) {
    if (!m_loaded)
        return nullptr;
    m_pCallback = pCallback;
    const MarkupNode& root = m_xml.Root();
    if (root.name == L"Window") {
        if (pManager)
            ApplyWindowAttributes(root, pManager);
        return Parse(root, pParent, pManager);
    }
    // A layout whose root is a control: parse it as the only child of a frame.
    MarkupNode frame;
    frame.children.push_back(root);
    return Parse(frame, pParent, pManager);
}

void CDialogBuilder::ApplyWindowAttributes(const MarkupNode& window, CPaintManagerUI* pManager) {
    for (const MarkupNode& node : window.children) {
        if (node.name == L"Font") {
            const std::wstring* name = node.Attribute(L"name");
            const std::wstring* size = node.Attribute(L"size");
            auto flag = [&](const wchar_t* attr) {
                const std::wstring* v = node.Attribute(attr);
                return v && *v == L"true";
            };
            CDuiString fontName(name ? name->c_str() : L"");
            int fontSize = size ? ParseInt(size->c_str()) : 12;
            pManager->AddFont(fontName, fontSize, flag(L"bold"), flag(L"underline"),
                              flag(L"italic"));
            if (flag(L"default"))
                pManager->SetDefaultFont(fontName, fontSize, flag(L"bold"), flag(L"underline"),
                                         flag(L"italic"));
        } else if (node.name == L"Default") {
            const std::wstring* name = node.Attribute(L"name");
            const std::wstring* value = node.Attribute(L"value");
            if (name && value)
                pManager->AddDefaultAttributeList(name->c_str(), value->c_str());
        }
    }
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

CControlUI* CDialogBuilder::Parse(const MarkupNode& parent, CControlUI* pParent,
                                  CPaintManagerUI* pManager) {
    auto* container =
        pParent ? static_cast<IContainerUI*>(pParent->GetInterface(L"IContainer")) : nullptr;
    CControlUI* first = nullptr;
    for (const MarkupNode& node : parent.children) {
        if (IsResourceElement(node.name))
            continue;
        if (node.name == L"Include") {
            const std::wstring* source = node.Attribute(L"source");
            const std::wstring* countText = node.Attribute(L"count");
            if (!source || m_includeDepth >= kMaxIncludeDepth)
                continue;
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
        CControlUI* control = CreateKnownControl(node.name.c_str());
        if (!control && m_pCallback)
            control = m_pCallback->CreateControl(node.name.c_str());
        if (!control)
            continue;
        if (!node.children.empty())
            Parse(node, control, pManager);
        if (pParent) {
            if (!container || !container->Add(control)) {
                delete control;
                continue;
            }
        }
        if (pManager) {
            if (LPCTSTR defaults = pManager->GetDefaultAttributeList(node.name.c_str()))
                control->ApplyAttributeList(defaults);
        }
        for (const auto& [name, value] : node.attributes)
            control->SetAttribute(name.c_str(), value.c_str());
        if (!first)
            first = control;
    }
    return first;
}

}  // namespace DuiLib
