/*
 * Implements the stock controls on top of CControlUI: label and text, button, option and checkbox,
 * edit, rich edit, combo, scroll bar, progress and slider, and a frame animation. Each class
 * answers GetInterface with its own name and otherwise asks its base, so a lookup by any
 * ancestor's name finds the same object. SetAttribute records the raw pair first, then applies the
 * names it knows through setters that repaint, and passes every other name to its base class.
 * Input reaches DoEvent, which handles the events the control uses and hands the rest on; results
 * reach the application as paint manager notifications such as click, selection change, text
 * change and value change.
 */
#include "platform/duilib/controls.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

#include "platform/duilib/paint_manager.h"
#include "platform/user/menu.h"
#include "platform/user/rect.h"

namespace DuiLib {

namespace {

// Null-safe exact name comparison; a null name matches nothing.
bool Is(LPCTSTR name, LPCTSTR what) {
    return name && wcscmp(name, what) == 0;
}

// The bounds are exclusive markers, so only the event types strictly between them count as mouse
// events.
bool IsMouseEvent(int type) {
    return type > UIEVENT__MOUSEBEGIN && type < UIEVENT__MOUSEEND;
}

}  // namespace

// ---- CLabelUI ---------------------------------------------------------------------------

CLabelUI::CLabelUI() = default;

LPVOID CLabelUI::GetInterface(LPCTSTR pstrName) {
    return Is(pstrName, L"Label") ? this : CControlUI::GetInterface(pstrName);
}

// Each of these setters only stores its value and repaints; the layout is not redone.
void CLabelUI::SetTextStyle(UINT uStyle) {
    m_uTextStyle = uStyle;
    Invalidate();
}

void CLabelUI::SetTextColor(DWORD dwTextColor) {
    m_dwTextColor = dwTextColor;
    Invalidate();
}

void CLabelUI::SetDisabledTextColor(DWORD dwTextColor) {
    m_dwDisabledTextColor = dwTextColor;
    Invalidate();
}

void CLabelUI::SetFont(int index) {
    m_iFont = index;
    Invalidate();
}

void CLabelUI::SetTextPadding(RECT rc) {
    m_rcTextPadding = rc;
    Invalidate();
}

namespace {

// Without a paint manager (a control not yet attached), the height of a default-constructed font
// description is used instead.
int LineHeight(CPaintManagerUI* manager, int font) {
    return manager ? manager->GetFontHeight(font) : CPaintManagerUI::FontHeight(TFontInfo{});
}

}  // namespace

// A label with no fixed height asks for one text line plus 4 pixels. For example, a 16-pixel font
// gives 20. Its fixed width, where 0 means flexible, is passed through unchanged.
SIZE CLabelUI::EstimateSize(SIZE szAvailable) {
    if (m_cxyFixed.cy == 0)
        return SIZE{m_cxyFixed.cx, LineHeight(m_pManager, m_iFont) + 4};
    return CControlUI::EstimateSize(szAvailable);
}

void CLabelUI::DoEvent(TEventUI& event) {
    CControlUI::DoEvent(event);
}

void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    RecordAttribute(pstrName, pstrValue);
    const std::wstring_view name(pstrName ? pstrName : L"");
    // Each alignment word is looked for in turn, and each clears the opposite flags on its axis,
    // so a later check wins. For example, "left right" ends as DT_RIGHT.
    if (name == L"align") {
        const std::wstring_view value(pstrValue ? pstrValue : L"");
        auto has = [&](const wchar_t* word) { return value.find(word) != value.npos; };
        if (has(L"left")) {
            m_uTextStyle &= ~(DT_CENTER | DT_RIGHT);
            m_uTextStyle |= DT_LEFT;
        }
        if (has(L"center")) {
            m_uTextStyle &= ~(DT_LEFT | DT_RIGHT);
            m_uTextStyle |= DT_CENTER;
        }
        if (has(L"right")) {
            m_uTextStyle &= ~(DT_LEFT | DT_CENTER);
            m_uTextStyle |= DT_RIGHT;
        }
        // "top" sets no flag of its own; clearing bottom and vcenter is enough.
        if (has(L"top"))
            m_uTextStyle &= ~(DT_BOTTOM | DT_VCENTER);
        if (has(L"vcenter")) {
            m_uTextStyle &= ~DT_BOTTOM;
            m_uTextStyle |= DT_VCENTER;
        }
        if (has(L"bottom")) {
            m_uTextStyle &= ~DT_VCENTER;
            m_uTextStyle |= DT_BOTTOM;
        }
    } else if (name == L"endellipsis") {
        if (ParseBool(pstrValue))
            m_uTextStyle |= DT_END_ELLIPSIS;
        else
            m_uTextStyle &= ~DT_END_ELLIPSIS;
    } else if (name == L"wordbreak" || name == L"multiline") {
        // Word wrapping and single-line mode exclude each other, so each branch sets one and
        // clears the other.
        if (ParseBool(pstrValue)) {
            m_uTextStyle &= ~DT_SINGLELINE;
            m_uTextStyle |= DT_WORDBREAK;
        } else {
            m_uTextStyle &= ~DT_WORDBREAK;
            m_uTextStyle |= DT_SINGLELINE;
        }
    } else if (name == L"font") {
        SetFont(ParseInt(pstrValue));
    } else if (name == L"textcolor") {
        SetTextColor(ParseColor(pstrValue));
    } else if (name == L"disabledtextcolor") {
        SetDisabledTextColor(ParseColor(pstrValue));
    } else if (name == L"textpadding") {
        SetTextPadding(ParseRect(pstrValue));
    } else if (name == L"showhtml") {
        SetShowHtml(ParseBool(pstrValue));
    } else if (name == L"shadowfont") {
        SetShadowFont(ParseBool(pstrValue));
    } else {
        CControlUI::SetAttribute(pstrName, pstrValue);
    }
}

// Text starts wrapped.
CTextUI::CTextUI() {
    m_uTextStyle = DT_WORDBREAK;
}

LPVOID CTextUI::GetInterface(LPCTSTR pstrName) {
    return Is(pstrName, L"Text") ? this : CLabelUI::GetInterface(pstrName);
}

// ---- CButtonUI --------------------------------------------------------------------------

CButtonUI::CButtonUI() {
    // Buttons start as one line, centred on both axes.
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
}

LPVOID CButtonUI::GetInterface(LPCTSTR pstrName) {
    return Is(pstrName, L"Button") ? this : CLabelUI::GetInterface(pstrName);
}

// A button is a tab stop only while it takes keyboard input, and it asks for a cursor only while
// it is enabled.
UINT CButtonUI::GetControlFlags() const {
    return (IsKeyboardEnabled() ? UIFLAG_TABSTOP : 0) | (IsEnabled() ? UIFLAG_SETCURSOR : 0);
}

// The base refuses a hidden or disabled button, so no click is sent for one.
bool CButtonUI::Activate() {
    if (!CControlUI::Activate())
        return false;
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
    return true;
}

void CButtonUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
    // Disabling in the middle of a press or hover drops both states, so a later release does not
    // activate the button and it is not drawn as hot.
    if (!IsEnabled()) {
        m_bCaptured = false;
        m_bHot = false;
    }
}

void CButtonUI::DoEvent(TEventUI& event) {
    // With the mouse turned off, mouse events pass to the parent's handler, so a container under
    // the button still gets them.
    if (!IsMouseEnabled() && IsMouseEvent(event.Type)) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CLabelUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
        case UIEVENT_KEYDOWN:
            // Space or Return activates a button that takes keyboard input, whether or not it has
            // the mouse.
            if (IsKeyboardEnabled() && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) {
                Activate();
                return;
            }
            break;
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            // A press counts only inside the placed rectangle. m_bCaptured holds the press until
            // release, even if the pointer leaves.
            if (IsEnabled() && PtInRect(&m_rcItem, event.ptMouse)) {
                m_bCaptured = true;
                m_bPushedInside = true;
                Invalidate();
            }
            return;
        case UIEVENT_MOUSEMOVE:
            if (m_bCaptured) {
                // While held, the pushed look follows whether the pointer is still over the
                // button.
                m_bPushedInside = PtInRect(&m_rcItem, event.ptMouse) != FALSE;
                Invalidate();
            }
            return;
        case UIEVENT_BUTTONUP:
            if (m_bCaptured) {
                // Cleared first: the click handler may hide, disable or remove this button.
                m_bCaptured = false;
                m_bPushedInside = false;
                Invalidate();
                // The release activates only if it is inside; dragging off the button and letting
                // go cancels the click.
                if (PtInRect(&m_rcItem, event.ptMouse))
                    Activate();
            }
            return;
        case UIEVENT_MOUSEENTER:
            if (IsEnabled()) {
                m_bHot = true;
                Invalidate();
            }
            return;
        case UIEVENT_MOUSELEAVE:
            // Hot is cleared even when disabled, so a button disabled while hovered stops drawing
            // as hot.
            m_bHot = false;
            Invalidate();
            return;
        default:
            break;
    }
    CLabelUI::DoEvent(event);
}

void CButtonUI::SetNormalImage(LPCTSTR pStrImage) {
    m_sNormalImage = pStrImage;
    Invalidate();
}

void CButtonUI::SetHotImage(LPCTSTR pStrImage) {
    m_sHotImage = pStrImage;
    Invalidate();
}

void CButtonUI::SetPushedImage(LPCTSTR pStrImage) {
    m_sPushedImage = pStrImage;
    Invalidate();
}

void CButtonUI::SetFocusedImage(LPCTSTR pStrImage) {
    m_sFocusedImage = pStrImage;
    Invalidate();
}

void CButtonUI::SetDisabledImage(LPCTSTR pStrImage) {
    m_sDisabledImage = pStrImage;
    Invalidate();
}

void CButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    RecordAttribute(pstrName, pstrValue);
    const std::wstring_view name(pstrName ? pstrName : L"");
    // Each image name maps to the setter for that state's image; the value is stored as written.
    if (name == L"normalimage") {
        SetNormalImage(pstrValue);
    } else if (name == L"hotimage") {
        SetHotImage(pstrValue);
    } else if (name == L"pushedimage") {
        SetPushedImage(pstrValue);
    } else if (name == L"focusedimage") {
        SetFocusedImage(pstrValue);
    } else if (name == L"disabledimage") {
        SetDisabledImage(pstrValue);
    } else if (name == L"hottextcolor") {
        SetHotTextColor(ParseColor(pstrValue));
    } else {
        CLabelUI::SetAttribute(pstrName, pstrValue);
    }
}

// ---- COptionUI --------------------------------------------------------------------------

COptionUI::~COptionUI() = default;

LPVOID COptionUI::GetInterface(LPCTSTR pstrName) {
    return Is(pstrName, L"Option") ? this : CButtonUI::GetInterface(pstrName);
}

LPVOID CCheckBoxUI::GetInterface(LPCTSTR pstrName) {
    return Is(pstrName, L"CheckBox") ? this : COptionUI::GetInterface(pstrName);
}

// A move to a different manager first leaves the old manager's group, then joins the same group
// name in the new one. An unchanged manager is skipped by the first check and re-added by the
// second.
void COptionUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    if (m_pManager && m_pManager != pManager && !m_sGroupName.IsEmpty())
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
    CButtonUI::SetManager(pManager, pParent, bInit);
    if (m_pManager && !m_sGroupName.IsEmpty())
        m_pManager->AddOptionGroup(m_sGroupName, this);
}

// In a group the option acts as a radio button: a click always selects it. Without a group it
// toggles like a check box.
bool COptionUI::Activate() {
    if (!CButtonUI::Activate())
        return false;
    if (!m_sGroupName.IsEmpty())
        Selected(true);
    else
        Selected(!m_bSelected);
    return true;
}

void COptionUI::SetEnabled(bool bEnable) {
    CButtonUI::SetEnabled(bEnable);
}

// An unchanged name returns early, so the manager's group lists are not churned. A null name means
// no group.
void COptionUI::SetGroup(LPCTSTR pStrGroupName) {
    CDuiString group(pStrGroupName ? pStrGroupName : L"");
    if (group == m_sGroupName)
        return;
    if (m_pManager && !m_sGroupName.IsEmpty())
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
    m_sGroupName = group;
    if (m_pManager && !m_sGroupName.IsEmpty())
        m_pManager->AddOptionGroup(m_sGroupName, this);
}

void COptionUI::Selected(bool bSelected) {
    // Setting the current state again does nothing and sends no notification.
    if (m_bSelected == bSelected)
        return;
    m_bSelected = bSelected;
    Invalidate();
    if (!m_pManager)
        return;
    // Selecting an option bound to a tab layout switches that layout to the bound page. The bound
    // control is used only if it answers to "TabLayout".
    if (m_bSelected && m_iBindTabIndex >= 0 && !m_sBindTabLayoutName.IsEmpty()) {
        CControlUI* bound = m_pManager->FindControl(m_sBindTabLayoutName);
        if (auto* tabs = bound ? static_cast<CTabLayoutUI*>(bound->GetInterface(L"TabLayout"))
                               : nullptr)
            tabs->SelectItem(m_iBindTabIndex);
    }
    // An ungrouped option notifies on every change, both on and off.
    if (m_sGroupName.IsEmpty()) {
        m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
        return;
    }
    // In a group only selecting does the work: a member switched off by the loop below returns
    // here and sends nothing, so the group yields one notification, from the newly selected
    // member.
    if (!m_bSelected)
        return;
    if (CStdPtrArray* group = m_pManager->GetOptionGroup(m_sGroupName)) {
        // A copy: a member's notification handler may change the group, and a
        // member it removed may be gone. A member still at its place in the
        // group is still in it; only one that moved is looked for.
        CStdPtrArray members = *group;
        for (int i = 0; i < members.GetSize(); ++i) {
            auto* other = static_cast<COptionUI*>(members.GetAt(i));
            if (other == this)
                continue;
            // The group list is fetched again on each pass, because an earlier member's handler
            // may have changed or removed it.
            CStdPtrArray* now = m_pManager->GetOptionGroup(m_sGroupName);
            if (now != nullptr &&
                ((i < now->GetSize() && now->GetAt(i) == other) || now->Find(other) >= 0))
                other->Selected(false);
        }
    }
    // Sent after the other members are cleared, so a handler sees the group with a single
    // selection.
    m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
}

void COptionUI::SetSelectedImage(LPCTSTR pStrImage) {
    m_sSelectedImage = pStrImage;
    Invalidate();
}

void COptionUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    RecordAttribute(pstrName, pstrValue);
    const std::wstring_view name(pstrName ? pstrName : L"");
    if (name == L"group") {
        SetGroup(pstrValue);
    } else if (name == L"selected") {
        Selected(ParseBool(pstrValue));
    } else if (name == L"selectedimage") {
        SetSelectedImage(pstrValue);
    } else if (name == L"selectedtextcolor") {
        SetSelectedTextColor(ParseColor(pstrValue));
    } else if (name == L"bindtablayoutname") {
        // The bound layout is found by name only when the option is selected, so it need not exist
        // yet when this attribute is read.
        m_sBindTabLayoutName = pstrValue ? pstrValue : L"";
    } else if (name == L"bindtabindex") {
        // Text that is not a number gives 0, which is a valid page index.
        m_iBindTabIndex = static_cast<int>(std::wcstol(pstrValue ? pstrValue : L"", nullptr, 10));
    } else {
        CButtonUI::SetAttribute(pstrName, pstrValue);
    }
}

// ---- CEditUI ----------------------------------------------------------------------------

SIZE CEditUI::EstimateSize(SIZE szAvailable) {
    // An edit with no fixed height asks for one line of its font plus 6 pixels.
    if (m_cxyFixed.cy == 0)
        return SIZE{m_cxyFixed.cx, LineHeight(m_pManager, m_iFont) + 6};
    return CControlUI::EstimateSize(szAvailable);
}

CEditUI::CEditUI() {
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER;
}

LPVOID CEditUI::GetInterface(LPCTSTR pstrName) {
    return Is(pstrName, L"Edit") ? this : CLabelUI::GetInterface(pstrName);
}

UINT CEditUI::GetControlFlags() const {
    return IsEnabled() ? (UIFLAG_SETCURSOR | UIFLAG_TABSTOP) : 0;
}

// An end below zero or past the text means the end of the text, and the start is kept between 0
// and the end. For text of length 5, SetSel(3, -1) gives 3..5 and SetSel(7, 2) gives 2..2.
void CEditUI::SetSel(long nStartChar, long nEndChar) {
    long length = m_sText.GetLength();
    if (nEndChar < 0 || nEndChar > length)
        nEndChar = length;
    m_selStart = std::clamp(nStartChar, 0L, nEndChar);
    m_selEnd = nEndChar;
}

void CEditUI::SetReplaceSel(LPCTSTR lpszReplace) {
    std::wstring text = m_sText.str();
    // The selection is clamped to the current text before use, because the text may have been set
    // since the selection was made.
    long start = std::min<long>(m_selStart, static_cast<long>(text.size()));
    long end = std::min<long>(std::max(m_selEnd, start), static_cast<long>(text.size()));
    std::wstring with(lpszReplace ? lpszReplace : L"");
    // For "hello" with selection 1..3 and "XY", this gives "hXYlo" with the caret at 3.
    text.replace(start, end - start, with);
    // A result over the character limit is dropped whole: the text, the selection and the
    // notifications stay as they were.
    if (text.size() > m_uMaxChar)
        return;
    m_sText = text;
    m_selStart = m_selEnd = start + static_cast<long>(with.size());
    Invalidate();
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
}

void CEditUI::TypeChar(TCHAR ch) {
    if (m_bReadOnly || !IsEnabled())
        return;
    // Backspace with no selection first widens the selection one character to the left, then
    // deletes it. At position 0 there is nothing to delete.
    if (ch == L'\b') {
        if (m_selStart == m_selEnd && m_selStart > 0)
            --m_selStart;
        if (m_selStart == m_selEnd)
            return;
        SetReplaceSel(L"");
        return;
    }
    // Other control characters are ignored, and so are non-digits in number-only mode.
    if (ch < 0x20)
        return;
    if (m_bNumberOnly && (ch < L'0' || ch > L'9'))
        return;
    wchar_t text[2] = {ch, 0};
    SetReplaceSel(text);
}

void CEditUI::DoEvent(TEventUI& event) {
    // Mouse events pass to the label only while the mouse is turned off; otherwise the mouse cases
    // below consume them.
    if (!IsMouseEnabled() && IsMouseEvent(event.Type)) {
        CLabelUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
        case UIEVENT_CHAR:
            TypeChar(event.chKey);
            return;
        case UIEVENT_KEYDOWN:
            if (event.chKey == VK_RETURN && m_pManager) {
                m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
                return;
            }
            // Every key other than Return is consumed here and never reaches the label.
            return;
        case UIEVENT_SETFOCUS:
            m_bFocused = true;
            // Focusing puts the caret at the end of the text with nothing selected.
            SetSel(m_sText.GetLength(), m_sText.GetLength());
            Invalidate();
            return;
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_BUTTONUP:
        case UIEVENT_DBLCLICK:
        case UIEVENT_MOUSEMOVE:
        case UIEVENT_MOUSEENTER:
        case UIEVENT_MOUSELEAVE:
            return;
        default:
            break;
    }
    CLabelUI::DoEvent(event);
}

void CEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    RecordAttribute(pstrName, pstrValue);
    const std::wstring_view name(pstrName ? pstrName : L"");
    if (name == L"readonly") {
        SetReadOnly(ParseBool(pstrValue));
    } else if (name == L"numberonly") {
        SetNumberOnly(ParseBool(pstrValue));
    } else if (name == L"password") {
        SetPasswordMode(ParseBool(pstrValue));
    } else if (name == L"maxchar") {
        // A negative limit becomes 0.
        SetMaxChar(static_cast<UINT>(std::max(0, ParseInt(pstrValue))));
    } else {
        CLabelUI::SetAttribute(pstrName, pstrValue);
    }
}

// ---- CRichEditUI ------------------------------------------------------------------------

LPVOID CRichEditUI::GetInterface(LPCTSTR pstrName) {
    return Is(pstrName, L"RichEdit") ? this : CContainerUI::GetInterface(pstrName);
}

UINT CRichEditUI::GetControlFlags() const {
    return IsEnabled() ? (UIFLAG_SETCURSOR | UIFLAG_TABSTOP) : 0;
}

// The text is built as a copy and set in one call, so SetText sees the full new string.
void CRichEditUI::AppendText(LPCTSTR pstrText) {
    CDuiString text = m_sText;
    text += pstrText;
    SetText(text);
}

void CRichEditUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_CHAR: {
            // Each typed character builds a new text that is kept only if it passes the limit
            // below.
            if (m_bReadOnly || !IsEnabled())
                return;
            CDuiString text = m_sText;
            if (event.chKey == L'\b') {
                text = text.Left(text.GetLength() - 1);
            } else if (event.chKey == L'\r') {
                // Enter adds a newline only in want-return mode; otherwise the key-down case below
                // sends a return notification instead.
                if (!m_bWantReturn)
                    return;
                text += L'\n';
            } else if (event.chKey >= 0x20) {
                text += event.chKey;
            } else {
                return;
            }
            // A limit of 0 or less means no limit.
            if (m_iLimitText > 0 && text.GetLength() > m_iLimitText)
                return;
            SetText(text);
            if (m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
            return;
        }
        case UIEVENT_KEYDOWN:
            if (event.chKey == VK_RETURN && !m_bWantReturn && m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
            return;
        default:
            break;
    }
    CContainerUI::DoEvent(event);
}

void CRichEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    RecordAttribute(pstrName, pstrValue);
    const std::wstring_view name(pstrName ? pstrName : L"");
    if (name == L"wordwrap") {
        SetWordWrap(ParseBool(pstrValue));
    } else if (name == L"readonly") {
        SetReadOnly(ParseBool(pstrValue));
    } else if (name == L"wantreturn") {
        SetWantReturn(ParseBool(pstrValue));
    } else if (name == L"maxchar") {
        SetLimitText(ParseInt(pstrValue));
    } else if (name == L"textcolor") {
        SetTextColor(ParseColor(pstrValue));
    } else if (name == L"font") {
        SetFont(ParseInt(pstrValue));
    } else {
        CContainerUI::SetAttribute(pstrName, pstrValue);
    }
}

// ---- CComboUI ---------------------------------------------------------------------------

LPVOID CListLabelElementUI::GetInterface(LPCTSTR pstrName) {
    return Is(pstrName, L"ListLabelElement") || Is(pstrName, L"ListItem")
               ? this
               : CLabelUI::GetInterface(pstrName);
}

LPVOID CComboUI::GetInterface(LPCTSTR pstrName) {
    return Is(pstrName, L"Combo") ? this : CContainerUI::GetInterface(pstrName);
}

// The shown text is the selected item's text; with no selection, or a selection that is out of
// range, it is empty.
CDuiString CComboUI::GetText() const {
    CControlUI* item = GetItemAt(m_iCurSel);
    return item ? item->GetText() : CDuiString();
}

bool CComboUI::SelectItem(int iIndex, bool bTakeFocus) {
    // Selecting the current item again returns true without notifying.
    if (iIndex == m_iCurSel)
        return true;
    int old = m_iCurSel;
    if (auto* previous = static_cast<CListLabelElementUI*>(
            GetItemAt(m_iCurSel) ? GetItemAt(m_iCurSel)->GetInterface(L"ListItem") : nullptr))
        previous->Select(false);
    // A negative index, or an empty combo, clears the selection and returns false without a
    // notification. An index past the end selects the last item: with 3 items, SelectItem(7)
    // selects 2.
    if (iIndex < 0 || GetCount() == 0) {
        m_iCurSel = -1;
        return false;
    }
    if (iIndex >= GetCount())
        iIndex = GetCount() - 1;
    m_iCurSel = iIndex;
    if (auto* item =
            static_cast<CListLabelElementUI*>(GetItemAt(iIndex)->GetInterface(L"ListItem")))
        item->Select(true);
    if (bTakeFocus)
        SetFocus();
    Invalidate();
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, m_iCurSel, old);
    return true;
}

bool CComboUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    if (!CContainerUI::RemoveAt(iIndex, bDoNotDestroy))
        return false;
    // The selection follows its item. With the selection at 3, removing 1 moves it to 2; removing
    // the selected item clears it.
    if (iIndex == m_iCurSel)
        m_iCurSel = -1;
    else if (iIndex < m_iCurSel)
        --m_iCurSel;
    return true;
}

void CComboUI::RemoveAll() {
    // Cleared before the items go, so nothing reads an index into an empty list.
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

void CComboUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
}

void CComboUI::DropDown() {
    if (!m_pManager || GetCount() == 0)
        return;
    HWND window = m_pManager->GetPaintWindow();
    HMENU menu = CreatePopupMenu();
    // Command ids are index + 1, because TrackPopupMenu with TPM_RETURNCMD returns 0 when the menu
    // is closed without a choice.
    for (int i = 0; i < GetCount(); ++i) {
        AppendMenuW(menu, MF_STRING | (i == m_iCurSel ? MF_CHECKED : 0),
                    static_cast<UINT_PTR>(i + 1), GetItemAt(i)->GetText().GetData());
    }
    // The list opens below the box, as wide as it.
    RECT box = m_rcItem;
    // The item rectangle is in client coordinates, while the menu takes screen coordinates, so
    // both corners are converted.
    POINT topLeft{box.left, box.top}, bottomRight{box.right, box.bottom};
    ClientToScreen(window, &topLeft);
    ClientToScreen(window, &bottomRight);
    box = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    // This call blocks until the menu closes.
    const auto chosen = static_cast<UINT>(TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_LEFTALIGN, box.left, box.bottom, 0, window, &box));
    DestroyMenu(menu);
    if (chosen != 0)
        SelectItem(static_cast<int>(chosen) - 1, true);
}

void CComboUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_BUTTONUP:
            // A click on the box opens its list (once the press is over, so that the list's
            // own window has the mouse to itself).
            if (IsEnabled() && ::PtInRect(&m_rcItem, event.ptMouse))
                DropDown();
            return;
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_MOUSEMOVE:
        case UIEVENT_MOUSEENTER:
        case UIEVENT_MOUSELEAVE:
            return;
        case UIEVENT_KEYDOWN:
            // The arrow keys move one item at a time and stop at either end without wrapping.
            if (event.chKey == VK_UP && m_iCurSel > 0)
                SelectItem(m_iCurSel - 1);
            else if (event.chKey == VK_DOWN && m_iCurSel + 1 < GetCount())
                SelectItem(m_iCurSel + 1);
            return;
        case UIEVENT_SCROLLWHEEL:
            if (LOWORD(event.wParam) == SB_LINEUP && m_iCurSel > 0)
                SelectItem(m_iCurSel - 1);
            else if (LOWORD(event.wParam) == SB_LINEDOWN && m_iCurSel + 1 < GetCount())
                SelectItem(m_iCurSel + 1);
            return;
        default:
            break;
    }
    CControlUI::DoEvent(event);
}

SIZE CComboUI::EstimateSize(SIZE szAvailable) {
    if (m_cxyFixed.cy == 0)
        return SIZE{m_cxyFixed.cx, LineHeight(m_pManager, -1) + 12};
    return CControlUI::EstimateSize(szAvailable);
}

void CComboUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    RecordAttribute(pstrName, pstrValue);
    const std::wstring_view name(pstrName ? pstrName : L"");
    if (name == L"itemselectedimage") {
        SetItemSelectedImage(pstrValue);
    } else if (name == L"normalimage") {
        SetNormalImage(pstrValue);
    } else if (name == L"hotimage") {
        SetHotImage(pstrValue);
    } else if (name == L"pushedimage") {
        SetPushedImage(pstrValue);
    } else if (name == L"selectedid") {
        SelectItem(ParseInt(pstrValue));
    } else {
        CContainerUI::SetAttribute(pstrName, pstrValue);
    }
}

// Hit tests stop at the combo itself, so clicks on its items reach the combo; other searches still
// look inside the items.
CControlUI* CComboUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
    if (uFlags & UIFIND_HITTEST)
        return CControlUI::FindControl(Proc, pData, uFlags);
    return CContainerUI::FindControl(Proc, pData, uFlags);
}

// ---- CScrollBarUI -----------------------------------------------------------------------

LPVOID CScrollBarUI::GetInterface(LPCTSTR pstrName) {
    return Is(pstrName, L"ScrollBar") ? this : CControlUI::GetInterface(pstrName);
}

void CScrollBarUI::SetScrollRange(int nRange) {
    // A negative range becomes 0, and the position is clamped again to fit the new range.
    m_nRange = std::max(0, nRange);
    SetScrollPos(m_nScrollPos);
}

void CScrollBarUI::SetScrollPos(int nPos) {
    m_nScrollPos = std::clamp(nPos, 0, m_nRange);
    Invalidate();
}

int CScrollBarUI::GetThickness() const {
    int fixed = m_bHorizontal ? m_cxyFixed.cy : m_cxyFixed.cx;
    // With no fixed size across the bar, kDefaultSize is used.
    return fixed > 0 ? fixed : kDefaultSize;
}

SIZE CScrollBarUI::EstimateSize(SIZE szAvailable) {
    // A horizontal bar is flexible in width; a vertical one without a fixed height is flexible in
    // height. In both cases the thickness falls back to kDefaultSize.
    if (m_bHorizontal)
        return SIZE{0, m_cxyFixed.cy > 0 ? m_cxyFixed.cy : kDefaultSize};
    if (m_cxyFixed.cy == 0)
        return SIZE{m_cxyFixed.cx > 0 ? m_cxyFixed.cx : kDefaultSize, 0};
    return CControlUI::EstimateSize(szAvailable);
}

RECT CScrollBarUI::GetThumbRect() const {
    RECT rc = m_rcItem;
    int length = m_bHorizontal ? rc.right - rc.left : rc.bottom - rc.top;
    int thumb = length;
    if (m_nRange > 0 && length > 0) {
        // The thumb is length squared over length plus range, at least twice the thickness and at
        // most the whole track. For a length of 200 and a range of 600 this gives 40000 / 800 =
        // 50.
        thumb = static_cast<int>(static_cast<long long>(length) * length / (length + m_nRange));
        thumb = std::min(length, std::max(thumb, 2 * GetThickness()));
    }
    int travel = length - thumb;
    // The offset is the track left over, scaled by the position. With length 200 and thumb 50,
    // travel is 150, and position 300 of 600 gives an offset of 75.
    int offset = m_nRange > 0
                     ? static_cast<int>(static_cast<long long>(travel) * m_nScrollPos / m_nRange)
                     : 0;
    if (m_bHorizontal) {
        rc.left += offset;
        rc.right = rc.left + thumb;
    } else {
        rc.top += offset;
        rc.bottom = rc.top + thumb;
    }
    return rc;
}

// With an owner, only this bar's axis of the owner's scroll position is changed, and the owner is
// asked to scroll. A bar without an owner moves itself.
void CScrollBarUI::ScrollOwnerTo(int nPos) {
    nPos = std::clamp(nPos, 0, m_nRange);
    if (m_pOwner) {
        SIZE pos = m_pOwner->GetScrollPos();
        (m_bHorizontal ? pos.cx : pos.cy) = nPos;
        m_pOwner->SetScrollPos(pos);
    } else {
        SetScrollPos(nPos);
    }
}

void CScrollBarUI::DoEvent(TEventUI& event) {
    auto along = [this](POINT pt) { return m_bHorizontal ? pt.x : pt.y; };
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK: {
            if (!IsEnabled())
                return;
            RECT thumb = GetThumbRect();
            if (PtInRect(&thumb, event.ptMouse)) {
                m_bDragging = true;
                m_nDragStartMouse = along(event.ptMouse);
                m_nDragStartPos = m_nScrollPos;
            } else {
                // A click beside the thumb moves one page toward the click; a page is the bar's
                // length, or the line size if that is larger.
                int length = m_bHorizontal ? GetWidth() : GetHeight();
                int page = std::max(m_nLineSize, length);
                bool before = along(event.ptMouse) < (m_bHorizontal ? thumb.left : thumb.top);
                ScrollOwnerTo(m_nScrollPos + (before ? -page : page));
            }
            return;
        }
        case UIEVENT_MOUSEMOVE: {
            if (!m_bDragging)
                return;
            RECT thumb = GetThumbRect();
            int length = m_bHorizontal ? GetWidth() : GetHeight();
            int travel =
                length - (m_bHorizontal ? thumb.right - thumb.left : thumb.bottom - thumb.top);
            if (travel <= 0)
                return;
            long long moved = along(event.ptMouse) - m_nDragStartMouse;
            // Drag distance is scaled from pixels to range. With travel 150 and range 600, a
            // 30-pixel drag moves 120 from where the drag began.
            ScrollOwnerTo(m_nDragStartPos + static_cast<int>(moved * m_nRange / travel));
            return;
        }
        case UIEVENT_BUTTONUP:
            m_bDragging = false;
            return;
        default:
            CControlUI::DoEvent(event);
    }
}

void CScrollBarUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    RecordAttribute(pstrName, pstrValue);
    const std::wstring_view name(pstrName ? pstrName : L"");
    if (name == L"hor") {
        SetHorizontal(ParseBool(pstrValue));
    } else if (name == L"linesize") {
        SetLineSize(ParseInt(pstrValue));
    } else if (name == L"range") {
        SetScrollRange(ParseInt(pstrValue));
    } else if (name == L"value") {
        SetScrollPos(ParseInt(pstrValue));
    } else {
        CControlUI::SetAttribute(pstrName, pstrValue);
    }
}

// ---- CProgressUI and CSliderUI ----------------------------------------------------------

LPVOID CProgressUI::GetInterface(LPCTSTR pstrName) {
    return Is(pstrName, L"Progress") ? this : CLabelUI::GetInterface(pstrName);
}

// Changing either bound clamps the current value again.
void CProgressUI::SetMinValue(int nMin) {
    m_nMin = nMin;
    SetValue(m_nValue);
}

void CProgressUI::SetMaxValue(int nMax) {
    m_nMax = nMax;
    SetValue(m_nValue);
}

void CProgressUI::SetValue(int nValue) {
    // When max is below min, the upper bound becomes min, so the value is pinned at min.
    m_nValue = std::clamp(nValue, m_nMin, std::max(m_nMin, m_nMax));
    Invalidate();
}

void CProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    RecordAttribute(pstrName, pstrValue);
    const std::wstring_view name(pstrName ? pstrName : L"");
    if (name == L"hor") {
        SetHorizontal(ParseBool(pstrValue));
    } else if (name == L"min") {
        SetMinValue(ParseInt(pstrValue));
    } else if (name == L"max") {
        SetMaxValue(ParseInt(pstrValue));
    } else if (name == L"value") {
        SetValue(ParseInt(pstrValue));
    } else {
        CLabelUI::SetAttribute(pstrName, pstrValue);
    }
}

LPVOID CSliderUI::GetInterface(LPCTSTR pstrName) {
    return Is(pstrName, L"Slider") ? this : CProgressUI::GetInterface(pstrName);
}

// Sliders ask for a cursor while enabled but are never tab stops.
UINT CSliderUI::GetControlFlags() const {
    return IsEnabled() ? UIFLAG_SETCURSOR : 0;
}

void CSliderUI::SetEnabled(bool bEnable) {
    CProgressUI::SetEnabled(bEnable);
    if (!IsEnabled())
        m_bCaptured = false;
}

// The value is linear along the track. A vertical slider counts up from the bottom. With min 0,
// max 100 and a width of 200, a point 50 pixels in gives 25. Points past either end give values
// outside the range, which SetValue clamps.
int CSliderUI::ValueAt(POINT pt) const {
    int span = m_nMax - m_nMin;
    if (m_bHorizontal) {
        int width = m_rcItem.right - m_rcItem.left;
        if (width <= 0)
            return m_nValue;
        return m_nMin +
               static_cast<int>(static_cast<long long>(pt.x - m_rcItem.left) * span / width);
    }
    int height = m_rcItem.bottom - m_rcItem.top;
    if (height <= 0)
        return m_nValue;
    return m_nMin +
           static_cast<int>(static_cast<long long>(m_rcItem.bottom - pt.y) * span / height);
}

void CSliderUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            if (IsEnabled()) {
                m_bCaptured = true;
                // A press jumps straight to the clicked value and starts tracking; the
                // notification waits for the release.
                SetValue(ValueAt(event.ptMouse));
            }
            return;
        case UIEVENT_MOUSEMOVE:
            if (m_bCaptured)
                SetValue(ValueAt(event.ptMouse));
            return;
        case UIEVENT_BUTTONUP:
            if (m_bCaptured) {
                m_bCaptured = false;
                SetValue(ValueAt(event.ptMouse));
                if (m_pManager)
                    m_pManager->SendNotify(this, DUI_MSGTYPE_VALUECHANGED);
            }
            return;
        case UIEVENT_SCROLLWHEEL:
            if (!IsEnabled())
                return;
            // Wheel-up adds one step and any other wheel code subtracts one; each turn notifies at
            // once.
            SetValue(m_nValue + (LOWORD(event.wParam) == SB_LINEUP ? m_nStep : -m_nStep));
            if (m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_VALUECHANGED);
            return;
        case UIEVENT_MOUSEENTER:
        case UIEVENT_MOUSELEAVE:
            return;
        default:
            break;
    }
    CProgressUI::DoEvent(event);
}

void CSliderUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    RecordAttribute(pstrName, pstrValue);
    if (std::wstring_view(pstrName ? pstrName : L"") == L"step") {
        SetChangeStep(ParseInt(pstrValue));
        return;
    }
    CProgressUI::SetAttribute(pstrName, pstrValue);
}

// ---- CAnimationUI -----------------------------------------------------------------------

LPVOID CAnimationUI::GetInterface(LPCTSTR pstrName) {
    return Is(pstrName, L"Animation") ? this : CControlUI::GetInterface(pstrName);
}

void CAnimationUI::AddFrame(LPCTSTR pstrImage) {
    // A shared list becomes this control's own list on its first change.
    if (m_sharedFrames) {
        // Copied, and the new frame added, before the shared list goes: `pstrImage` may be
        // one of its frames.
        std::vector<CDuiString> own = *m_sharedFrames;
        own.emplace_back(pstrImage);
        m_frames = std::move(own);
        m_sharedFrames.reset();
        return;
    }
    m_frames.emplace_back(pstrImage);
}

// Own frames are dropped; from here on the shared list is read until AddFrame copies it.
void CAnimationUI::ShareFrames(std::shared_ptr<const std::vector<CDuiString>> frames) {
    m_frames.clear();
    m_sharedFrames = std::move(frames);
}

LPCTSTR CAnimationUI::GetFrame(int index) const {
    // An index out of range gives an empty string rather than failing.
    if (index < 0 || index >= GetFrameCount())
        return L"";
    return Frames()[index];
}

LPCTSTR CAnimationUI::GetCurrentImage() const {
    // While stopped (frame -1), the background image is shown instead of a frame.
    return m_iCurFrame >= 0 && m_iCurFrame < GetFrameCount() ? GetFrame(m_iCurFrame) : GetBkImage();
}

bool CAnimationUI::StartAnim() {
    // Without a paint manager or with a non-positive interval nothing starts, and false is
    // returned.
    if (!m_pManager || m_nInterval <= 0)
        return false;
    m_iCurFrame = 0;
    m_bRunning = true;
    // Killing the timer first means a restart leaves a single timer for this id.
    m_pManager->KillTimer(this, kFrameTimerId);
    m_pManager->SetTimer(this, kFrameTimerId, static_cast<UINT>(m_nInterval));
    Invalidate();
    return true;
}

void CAnimationUI::StopAnim() {
    if (m_pManager)
        m_pManager->KillTimer(this, kFrameTimerId);
    m_bRunning = false;
    m_iCurFrame = -1;
    Invalidate();
}

void CAnimationUI::DoInit() {
    // Auto-start waits for initialisation, so the control has a manager when the timer is set.
    if (m_bAutoStart)
        StartAnim();
}

void CAnimationUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_TIMER && event.wParam == kFrameTimerId) {
        if (m_bRunning && GetFrameCount() > 0) {
            // Frames wrap round: with 4 frames, frame 3 is followed by frame 0.
            m_iCurFrame = (m_iCurFrame + 1) % GetFrameCount();
            Invalidate();
        }
        return;
    }
    CControlUI::DoEvent(event);
}

void CAnimationUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    RecordAttribute(pstrName, pstrValue);
    const std::wstring_view name(pstrName ? pstrName : L"");
    if (name == L"frame") {
        // Each frame attribute appends one more frame, so the order of the attributes is the
        // playing order.
        AddFrame(pstrValue);
    } else if (name == L"interval" || name == L"elapse") {
        SetInterval(ParseInt(pstrValue));
    } else if (name == L"autostart") {
        m_bAutoStart = ParseBool(pstrValue);
    } else {
        CControlUI::SetAttribute(pstrName, pstrValue);
    }
}

}  // namespace DuiLib
