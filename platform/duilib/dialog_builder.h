// CDialogBuilder: builds a control tree from a layout (a file of the current
// skin archive or resource folder, or XML text starting with '<'). The root
// element of any layout, an included one too, may carry <Font> and <Default>
// entries; a <Window> root also carries the window's attributes (size,
// caption, sizebox, roundcorner, ...), applied only for the window's own
// layout. <Include source="..." count="n"/> builds another layout in place.
// Each other element names a control class, matched without regard to case
// ("Button" makes a CButtonUI); classes the library does not know are asked of
// the callback, and an element it answers null for is skipped with everything
// inside it. Resource and text elements (<Image>, <Font>, <Default>, <Style>,
// <MultiLanguage>) are never taken for controls. A control's children are built
// and added first, then the <Default> attributes of its class and its own
// attributes are applied in the order written.
//
// Thread safety: a builder is used by one thread. Ownership: the returned
// tree belongs to the caller (or to `pParent` when one was given).
#pragma once

#include "platform/duilib/markup.h"
#include "platform/duilib/ui_base.h"

namespace DuiLib {

class CDialogBuilder {
public:
    // Null when the layout cannot be read or parsed, or makes no control.
    CControlUI* Create(STRINGorID xml, STRINGorID type = STRINGorID(0u),
                       IDialogBuilderCallback* pCallback = nullptr,
                       CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);
    // Builds again from the layout loaded by the last Create.
    CControlUI* Create(IDialogBuilderCallback* pCallback = nullptr,
                       CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);

    const CMarkup* GetMarkup() const { return &m_xml; }
    const std::wstring& GetLastErrorMessage() const { return m_error; }

    // The control a class name stands for ("Button" -> CButtonUI), or null.
    static CControlUI* CreateKnownControl(LPCTSTR pstrClass);

private:
    CControlUI* Parse(const MarkupNode& parent, CControlUI* pParent, CPaintManagerUI* pManager);
    void ApplyResources(const MarkupNode& root, CPaintManagerUI* pManager);
    void ApplyWindowAttributes(const MarkupNode& window, CPaintManagerUI* pManager);

    CMarkup m_xml;
    bool m_loaded = false;
    std::wstring m_error;
    IDialogBuilderCallback* m_pCallback = nullptr;
    int m_includeDepth = 0;
};

}  // namespace DuiLib
