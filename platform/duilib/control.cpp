/*
 * Holds the state every control shares: geometry, fixed, minimum and maximum sizes, visibility,
 * enablement, focus and the attributes it was given. Setters either repaint the control's own
 * rectangle through Invalidate, or ask for relayout of the parent through NeedParentUpdate when
 * the change can move siblings. SetAttribute maps attribute names to those setters and records
 * each pair, and ApplyAttributeList parses a list of name/value pairs into SetAttribute calls.
 * DoEvent handles a few event types itself and passes the rest up the parent chain.
 */
#include "platform/duilib/control.h"

#include <cwchar>
#include <string_view>

#include "platform/duilib/live_managers.h"
#include "platform/duilib/paint_manager.h"

namespace DuiLib {

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
    // Every live manager forgets this control: a control outside the tree (a
    // window that is also a control) may hold timers of a manager it never
    // joined, and that manager may already be gone.
    ForEachLiveManager([this](CPaintManagerUI& manager) { manager.ReapObjects(this); });
}

LPVOID CControlUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName && wcscmp(pstrName, L"Control") == 0)
        return this;
    return nullptr;
}

bool CControlUI::Activate() {
    return IsVisible() && IsEnabled();
}

// Init runs only when bInit is set and a manager is present; detaching with a null manager never
// runs it.
void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    m_pManager = pManager;
    m_pParent = pParent;
    if (bInit && m_pManager)
        Init();
}

void CControlUI::SetText(LPCTSTR pstrText) {
    // Setting the same text again does not repaint.
    if (m_sText == pstrText)
        return;
    m_sText = pstrText;
    Invalidate();
}

void CControlUI::SetBkColor(DWORD dwBackColor) {
    m_dwBackColor = dwBackColor;
    Invalidate();
}

void CControlUI::SetBkImage(LPCTSTR pStrImage) {
    m_sBkImage = pStrImage;
    Invalidate();
}

void CControlUI::SetBorderColor(DWORD dwBorderColor) {
    m_dwBorderColor = dwBorderColor;
    Invalidate();
}

void CControlUI::SetBorderSize(int nSize) {
    m_nBorderSize = nSize;
    Invalidate();
}

void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
    // An inverted rectangle collapses to zero size: {10,10,5,20} becomes {10,10,10,20}.
    if (rc.right < rc.left)
        rc.right = rc.left;
    if (rc.bottom < rc.top)
        rc.bottom = rc.top;
    m_rcItem = rc;
    // Clearing the flag means a UIFIND_UPDATETEST search skips this control until NeedUpdate sets
    // it again.
    m_bUpdateNeeded = false;
    if (bNeedInvalidate)
        Invalidate();
}

void CControlUI::SetPadding(RECT rcPadding) {
    m_rcPadding = rcPadding;
    NeedParentUpdate();
}

void CControlUI::SetFixedXY(SIZE szXY) {
    m_cXY = szXY;
    NeedParentUpdate();
}

// Negative values are ignored, but 0 is accepted and makes that axis flexible in the stacking
// layouts.
void CControlUI::SetFixedWidth(int cx) {
    if (cx < 0)
        return;
    m_cxyFixed.cx = cx;
    NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int cy) {
    if (cy < 0)
        return;
    m_cxyFixed.cy = cy;
    NeedParentUpdate();
}

void CControlUI::SetMinWidth(int cx) {
    if (cx < 0)
        return;
    m_cxyMin.cx = cx;
    NeedParentUpdate();
}

void CControlUI::SetMaxWidth(int cx) {
    if (cx < 0)
        return;
    m_cxyMax.cx = cx;
    NeedParentUpdate();
}

void CControlUI::SetMinHeight(int cy) {
    if (cy < 0)
        return;
    m_cxyMin.cy = cy;
    NeedParentUpdate();
}

void CControlUI::SetMaxHeight(int cy) {
    if (cy < 0)
        return;
    m_cxyMax.cy = cy;
    NeedParentUpdate();
}

// Ignores the available size and returns the fixed size. A 0 on an axis tells StackItems the
// control is flexible on it.
SIZE CControlUI::EstimateSize(SIZE) {
    return m_cxyFixed;
}

void CControlUI::SetVisible(bool bVisible) {
    if (m_bVisible == bVisible)
        return;
    bool wasVisible = IsVisible();
    m_bVisible = bVisible;
    // The focus flag is dropped when the control is hidden; the manager's focus is only changed by
    // SetInternVisible.
    if (m_bFocused && !bVisible)
        m_bFocused = false;
    // Relayout is requested only when the effective visibility from IsVisible() changes, not on
    // every flag change.
    if (IsVisible() != wasVisible)
        NeedParentUpdate();
}

void CControlUI::SetInternVisible(bool bVisible) {
    // The parent container sets this flag. Losing it takes the manager's focus away if this
    // control holds it.
    m_bInternVisible = bVisible;
    if (!bVisible && m_pManager && m_pManager->GetFocus() == this)
        m_pManager->SetFocus(nullptr);
}

void CControlUI::SetEnabled(bool bEnable) {
    if (m_bEnabled == bEnable)
        return;
    m_bEnabled = bEnable;
    Invalidate();
}

void CControlUI::SetFocus() {
    if (m_pManager)
        m_pManager->SetFocus(this);
}

void CControlUI::SetFloat(bool bFloat) {
    if (m_bFloat == bFloat)
        return;
    m_bFloat = bFloat;
    NeedParentUpdate();
}

CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
    if ((uFlags & UIFIND_VISIBLE) && !IsVisible())
        return nullptr;
    if ((uFlags & UIFIND_ENABLED) && !IsEnabled())
        return nullptr;
    // A control with the mouse disabled is skipped in hit tests even when the point is inside it.
    if ((uFlags & UIFIND_HITTEST) &&
        (!m_bMouseEnabled || !PtInRect(&m_rcItem, *static_cast<POINT*>(pData))))
        return nullptr;
    if ((uFlags & UIFIND_UPDATETEST) && !m_bUpdateNeeded)
        return nullptr;
    // The filters only remove candidates; Proc makes the final choice, and its non-null result
    // ends the search.
    return Proc(this, pData);
}

void CControlUI::Invalidate() {
    if (m_pManager)
        m_pManager->Invalidate(m_rcItem);
}

// The manager invalidates the whole window, not just this control's rectangle, because relayout
// can move anything.
void CControlUI::NeedUpdate() {
    m_bUpdateNeeded = true;
    if (m_pManager) {
        m_pManager->NeedUpdate();
        m_pManager->Invalidate();
    }
}

// Size and position changes move siblings, so the parent relays out. A control with no parent
// relays out itself.
void CControlUI::NeedParentUpdate() {
    if (m_pParent)
        m_pParent->NeedUpdate();
    else
        NeedUpdate();
    if (m_pManager)
        m_pManager->NeedUpdate();
}

void CControlUI::Init() {
    DoInit();
}

void CControlUI::Event(TEventUI& event) {
    DoEvent(event);
}

void CControlUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        // Cursor requests are swallowed here and never reach the parent.
        case UIEVENT_SETCURSOR:
            return;
        case UIEVENT_SETFOCUS:
            m_bFocused = true;
            Invalidate();
            return;
        case UIEVENT_KILLFOCUS:
            m_bFocused = false;
            Invalidate();
            return;
        case UIEVENT_TIMER:
            if (m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
            return;
        case UIEVENT_CONTEXTMENU:
            // Without the "menu" attribute set, a context menu event falls through and bubbles to
            // the parent.
            if (IsContextMenuUsed() && m_pManager) {
                m_pManager->SendNotify(this, _T("menu"), event.wParam, event.lParam);
                return;
            }
            break;
        default:
            break;
    }
    // Every event not handled above goes to the parent's DoEvent, so containers see their
    // children's unhandled input.
    if (m_pParent)
        m_pParent->DoEvent(event);
}

void CControlUI::RecordAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    // Each name has at most one entry; setting it again replaces the value in place and keeps the
    // first-set order.
    for (auto& [name, value] : m_attributes) {
        if (name == pstrName) {
            value = pstrValue;
            return;
        }
    }
    if (m_attributes.empty())
        m_attributes.reserve(4);  // controls made in code mostly set a few: one allocation
    m_attributes.emplace_back(CDuiString(pstrName), CDuiString(pstrValue));
}

// A missing name and one set to an empty value both return an empty string; HasAttribute tells
// them apart.
CDuiString CControlUI::GetAttribute(LPCTSTR pstrName) const {
    for (const auto& [name, value] : m_attributes) {
        if (name == pstrName)
            return value;
    }
    return CDuiString();
}

bool CControlUI::HasAttribute(LPCTSTR pstrName) const {
    for (const auto& entry : m_attributes) {
        if (entry.first == pstrName)
            return true;
    }
    return false;
}

void CControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    RecordAttribute(pstrName, pstrValue);
    const std::wstring_view name(pstrName ? pstrName : L"");
    // Example: left 10, top 20, right 110, bottom 70 gives position (10,20) and size 100x50. With
    // left -110 and right -10, the negative left selects right, so the position is x = -10 with
    // width 100: the right edge sits 10 from the container's right.
    if (name == L"pos") {
        RECT rc = ParseRect(pstrValue);
        SIZE xy{rc.left >= 0 ? rc.left : rc.right, rc.top >= 0 ? rc.top : rc.bottom};
        SetFixedXY(xy);
        SetFixedWidth(rc.right - rc.left);
        SetFixedHeight(rc.bottom - rc.top);
    } else if (name == L"padding") {
        SetPadding(ParseRect(pstrValue));
    } else if (name == L"bkcolor" || name == L"bkcolor1") {
        SetBkColor(ParseColor(pstrValue));
    } else if (name == L"bordercolor") {
        SetBorderColor(ParseColor(pstrValue));
    } else if (name == L"bordersize") {
        SetBorderSize(ParseInt(pstrValue));
    } else if (name == L"bkimage") {
        SetBkImage(pstrValue);
    } else if (name == L"width") {
        SetFixedWidth(ParseInt(pstrValue));
    } else if (name == L"height") {
        SetFixedHeight(ParseInt(pstrValue));
    } else if (name == L"minwidth") {
        SetMinWidth(ParseInt(pstrValue));
    } else if (name == L"minheight") {
        SetMinHeight(ParseInt(pstrValue));
    } else if (name == L"maxwidth") {
        SetMaxWidth(ParseInt(pstrValue));
    } else if (name == L"maxheight") {
        SetMaxHeight(ParseInt(pstrValue));
    } else if (name == L"name") {
        SetName(pstrValue);
    } else if (name == L"text") {
        SetText(pstrValue);
    } else if (name == L"tooltip") {
        SetToolTip(pstrValue);
    } else if (name == L"userdata") {
        SetUserData(pstrValue);
    } else if (name == L"tag") {
        // Read as base 10; text that is not a number gives 0.
        SetTag(static_cast<UINT_PTR>(wcstoull(pstrValue, nullptr, 10)));
    } else if (name == L"enabled") {
        SetEnabled(ParseBool(pstrValue));
    } else if (name == L"mouse") {
        SetMouseEnabled(ParseBool(pstrValue));
    } else if (name == L"keyboard") {
        SetKeyboardEnabled(ParseBool(pstrValue));
    } else if (name == L"visible") {
        SetVisible(ParseBool(pstrValue));
    } else if (name == L"float") {
        SetFloat(ParseBool(pstrValue));
    } else if (name == L"shortcut") {
        // Only the first character is kept.
        SetShortcut(pstrValue[0]);
    } else if (name == L"menu") {
        SetContextMenuUsed(ParseBool(pstrValue));
    }
}

// Both quote kinds open a value, which ends at the next quote of the same kind, and there are no
// escapes. text="it's" width='80' gives text it's and width 80. Parsing stops at the first
// malformed entry, and the pairs before it stay applied. Entries with an empty name are skipped.
CControlUI* CControlUI::ApplyAttributeList(LPCTSTR pstrList) {
    // name="value" pairs; values are double-quoted and may hold single quotes.
    std::wstring list(pstrList ? pstrList : L"");
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && iswspace(list[i]))
            ++i;
        size_t nameStart = i;
        while (i < list.size() && list[i] != L'=' && !iswspace(list[i]))
            ++i;
        std::wstring name = list.substr(nameStart, i - nameStart);
        while (i < list.size() && iswspace(list[i]))
            ++i;
        if (i >= list.size() || list[i] != L'=')
            break;
        ++i;
        while (i < list.size() && iswspace(list[i]))
            ++i;
        if (i >= list.size() || (list[i] != L'"' && list[i] != L'\''))
            break;
        wchar_t quote = list[i++];
        size_t valueEnd = list.find(quote, i);
        if (valueEnd == std::wstring::npos)
            break;
        std::wstring value = list.substr(i, valueEnd - i);
        i = valueEnd + 1;
        if (!name.empty())
            SetAttribute(name.c_str(), value.c_str());
    }
    return this;
}

}  // namespace DuiLib
