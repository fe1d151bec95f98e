/*
 * Keeps a container's ordered child list and lays the children out. Add, AddAt, Remove and
 * SetItemIndex only edit m_items and call NeedUpdate; the children are placed when SetPos runs.
 * The base container gives each visible child the whole inner rectangle, while the stacking
 * layouts go through StackItems. The vertical layout passes StackItems' result to
 * UpdateScrollRange and restacks when the bar appears or disappears. Removed children are deleted
 * through DestroyChild. The tab layout shifts m_iCurSel on every insert and removal so that it
 * keeps naming the shown child.
 */
#include "platform/duilib/container.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

#include "platform/duilib/controls.h"
#include "platform/duilib/paint_manager.h"

namespace DuiLib {

CContainerUI::CContainerUI() = default;

// Swapping empties m_items before any delete runs, so code that reaches back into this container
// during a child's destruction finds no children. These deletes happen at once, whatever
// m_bDelayedDestroy says. The scroll bar is deleted even when auto-destroy is off.
CContainerUI::~CContainerUI() {
    // Children go first, while this container is still whole for their reaping.
    std::vector<CControlUI*> items;
    items.swap(m_items);
    if (m_bAutoDestroy) {
        for (CControlUI* item : items)
            delete item;
    }
    delete m_pVerticalScrollBar;
}

// "IContainer" returns the IContainerUI base, whose address can differ from this under multiple
// inheritance. Callers must cast the result to IContainerUI*, not to CContainerUI*.
LPVOID CContainerUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName && wcscmp(pstrName, L"Container") == 0)
        return this;
    if (pstrName && wcscmp(pstrName, L"IContainer") == 0)
        return static_cast<IContainerUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

// Returns null for any index outside 0..count-1, including -1.
CControlUI* CContainerUI::GetItemAt(int iIndex) const {
    if (iIndex < 0 || iIndex >= GetCount())
        return nullptr;
    return m_items[iIndex];
}

int CContainerUI::GetItemIndex(CControlUI* pControl) const {
    for (int i = 0; i < GetCount(); ++i) {
        if (m_items[i] == pControl)
            return i;
    }
    return -1;
}

// The target must be an existing index. The erase happens before the insert: moving A to 2 in
// [A,B,C] erases it, giving [B,C], then inserts it at 2, giving [B,C,A]. The insert stays in
// bounds because the list is one shorter after the erase.
bool CContainerUI::SetItemIndex(CControlUI* pControl, int iIndex) {
    int from = GetItemIndex(pControl);
    if (from < 0 || iIndex < 0 || iIndex >= GetCount())
        return false;
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + iIndex, pControl);
    NeedUpdate();
    return true;
}

bool CContainerUI::Add(CControlUI* pControl) {
    return AddAt(pControl, GetCount());
}

// iIndex may equal the count, which appends. The child takes this container's visibility through
// SetInternVisible, so a child added to a hidden container starts hidden.
bool CContainerUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!pControl || iIndex < 0 || iIndex > GetCount())
        return false;
    // With a manager, the manager's InitControls sets the child up. Without one, only the parent
    // link is set, and Init is skipped because bInit is false.
    if (m_pManager)
        m_pManager->InitControls(pControl, this);
    else
        pControl->SetManager(nullptr, this, false);
    pControl->SetInternVisible(IsVisible());
    m_items.insert(m_items.begin() + iIndex, pControl);
    NeedUpdate();
    return true;
}

// With auto-destroy off, nothing is freed and the caller keeps ownership. Deletion is postponed to
// the manager only when delayed destroy is on and the manager has a paint window; otherwise the
// child is deleted immediately.
void CContainerUI::DestroyChild(CControlUI* pControl) {
    if (!m_bAutoDestroy)
        return;
    if (m_bDelayedDestroy && m_pManager && m_pManager->GetPaintWindow())
        m_pManager->AddDelayedCleanup(pControl);
    else
        delete pControl;
}

bool CContainerUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    int index = GetItemIndex(pControl);
    if (index < 0)
        return false;
    return RemoveAt(index, bDoNotDestroy);
}

bool CContainerUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    CControlUI* pControl = GetItemAt(iIndex);
    if (!pControl)
        return false;
    // The child leaves the list before it may be destroyed, so m_items never holds a dead pointer.
    m_items.erase(m_items.begin() + iIndex);
    NeedUpdate();
    if (!bDoNotDestroy)
        DestroyChild(pControl);
    return true;
}

// After the swap, m_items is already empty while each child is destroyed, so a child's teardown
// that queries this container sees no siblings.
void CContainerUI::RemoveAll() {
    std::vector<CControlUI*> items;
    items.swap(m_items);
    for (CControlUI* item : items)
        DestroyChild(item);
    NeedUpdate();
}

void CContainerUI::SetInset(RECT rcInset) {
    m_rcInset = rcInset;
    NeedUpdate();
}

void CContainerUI::SetChildPadding(int iPadding) {
    m_iChildPadding = iPadding;
    NeedUpdate();
}

// Only cy is ever filled; cx stays 0. Both stay 0 when the bar is missing or hidden.
SIZE CContainerUI::GetScrollPos() const {
    SIZE sz{};
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        sz.cy = m_pVerticalScrollBar->GetScrollPos();
    return sz;
}

SIZE CContainerUI::GetScrollRange() const {
    SIZE sz{};
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        sz.cy = m_pVerticalScrollBar->GetScrollRange();
    return sz;
}

void CContainerUI::SetScrollPos(SIZE szPos) {
    if (!m_pVerticalScrollBar || !m_pVerticalScrollBar->IsVisible())
        return;
    // The position is read back after setting it. When it has not moved, the relayout and the
    // scroll notification are skipped.
    int old = m_pVerticalScrollBar->GetScrollPos();
    m_pVerticalScrollBar->SetScrollPos(szPos.cy);
    if (m_pVerticalScrollBar->GetScrollPos() == old)
        return;
    // Relaying out with the same rectangle makes StackItems apply the new scroll offset to every
    // child.
    SetPos(m_rcItem);
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_SCROLL);
}

void CContainerUI::LineUp() {
    SIZE pos = GetScrollPos();
    // One step is m_nScrollStepSize pixels, 8 unless "scrollstepsize" changes it; from position 20
    // a line up asks for 12.
    pos.cy -= m_nScrollStepSize;
    SetScrollPos(pos);
}

void CContainerUI::LineDown() {
    SIZE pos = GetScrollPos();
    pos.cy += m_nScrollStepSize;
    SetScrollPos(pos);
}

// The horizontal flag is ignored. A new bar starts hidden until UpdateScrollRange finds overflow.
// Dropping the bar clears m_bScrollBarStyled so that a later bar gets the skin defaults again.
void CContainerUI::EnableScrollBar(bool bEnableVertical, bool) {
    if (bEnableVertical && !m_pVerticalScrollBar) {
        m_pVerticalScrollBar = new CScrollBarUI;
        m_pVerticalScrollBar->SetOwner(this);
        m_pVerticalScrollBar->SetManager(m_pManager, nullptr, false);
        m_pVerticalScrollBar->SetVisible(false);
        ApplyScrollBarDefaults();
    } else if (!bEnableVertical && m_pVerticalScrollBar) {
        delete m_pVerticalScrollBar;
        m_pVerticalScrollBar = nullptr;
        m_bScrollBarStyled = false;
    }
    NeedUpdate();
}

void CContainerUI::SetVisible(bool bVisible) {
    // Children receive IsVisible(), not bVisible, so showing a container that is itself inside a
    // hidden parent keeps its children hidden.
    CControlUI::SetVisible(bVisible);
    for (CControlUI* item : m_items)
        item->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible) {
    CControlUI::SetInternVisible(bVisible);
    for (CControlUI* item : m_items)
        item->SetInternVisible(IsVisible());
}

void CContainerUI::SetEnabled(bool bEnable) {
    // Only this control's flag changes; the children's enabled flags are left alone.
    CControlUI::SetEnabled(bEnable);
}

void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    // Children and the bar get the manager first. ApplyScrollBarDefaults runs last because it
    // needs m_pManager, which only the base call sets.
    for (CControlUI* item : m_items)
        item->SetManager(pManager, this, bInit);
    if (m_pVerticalScrollBar)
        m_pVerticalScrollBar->SetManager(pManager, nullptr, false);
    CControlUI::SetManager(pManager, pParent, bInit);
    ApplyScrollBarDefaults();
}

// The skin's <Default name="VScrollBar"> styles every container's bar; it is
// applied once, as soon as the bar and a manager that knows it meet.
void CContainerUI::ApplyScrollBarDefaults() {
    // The flag is set even when the manager has no VScrollBar defaults, so each bar is looked up
    // at most once. The bar's visibility is saved and restored because the layout, not the skin,
    // decides whether the bar shows.
    if (!m_pVerticalScrollBar || !m_pManager || m_bScrollBarStyled)
        return;
    m_bScrollBarStyled = true;
    if (LPCTSTR defaults = m_pManager->GetDefaultAttributeList(L"VScrollBar")) {
        bool visible = m_pVerticalScrollBar->IsVisible();
        m_pVerticalScrollBar->ApplyAttributeList(defaults);
        m_pVerticalScrollBar->SetVisible(visible);
    }
}

// No clamping happens here. With item {0,0,100,50} and inset {5,5,5,5} the result is {5,5,95,45}.
// An inset wider than the item yields right < left, which the child's CControlUI::SetPos collapses
// to zero width.
RECT CContainerUI::InnerRect() const {
    RECT rc = m_rcItem;
    rc.left += m_rcInset.left;
    rc.top += m_rcInset.top;
    rc.right -= m_rcInset.right;
    rc.bottom -= m_rcInset.bottom;
    return rc;
}

// A negative fixed position counts from the far edge. In container {100,100,300,200}, a child at
// (-10, 20) of size 50x30 gets right 290 and left 240, then top 120 and bottom 150.
void CContainerUI::SetFloatPos(int iIndex) {
    CControlUI* item = GetItemAt(iIndex);
    if (!item || !item->IsVisible() || !item->IsFloat())
        return;
    SIZE xy = item->GetFixedXY();
    SIZE sz{item->GetFixedWidth(), item->GetFixedHeight()};
    RECT rc{};
    if (xy.cx >= 0) {
        rc.left = m_rcItem.left + xy.cx;
        rc.right = rc.left + sz.cx;
    } else {
        rc.right = m_rcItem.right + xy.cx;
        rc.left = rc.right - sz.cx;
    }
    if (xy.cy >= 0) {
        rc.top = m_rcItem.top + xy.cy;
        rc.bottom = rc.top + sz.cy;
    } else {
        rc.bottom = m_rcItem.bottom + xy.cy;
        rc.top = rc.bottom - sz.cy;
    }
    item->SetPos(rc);
}

void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT inner = InnerRect();
    // Every visible non-floating child gets the same inner rectangle, so in the base container the
    // children overlap rather than stack.
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* item = m_items[i];
        if (!item->IsVisible())
            continue;
        if (item->IsFloat())
            SetFloatPos(i);
        else
            item->SetPos(inner);
    }
}

namespace {

// Reads and writes rectangles and sizes along a main axis and a cross axis, so
// one stacking routine serves both directions.
struct Axis {
    // When true, the main axis is y (top/bottom, height) and the cross axis is x; when false, they
    // swap.
    bool vertical;
    LONG Main(SIZE s) const { return vertical ? s.cy : s.cx; }
    LONG Cross(SIZE s) const { return vertical ? s.cx : s.cy; }
    LONG MainStart(const RECT& r) const { return vertical ? r.top : r.left; }
    LONG MainEnd(const RECT& r) const { return vertical ? r.bottom : r.right; }
    LONG CrossStart(const RECT& r) const { return vertical ? r.left : r.top; }
    LONG CrossEnd(const RECT& r) const { return vertical ? r.right : r.bottom; }
    // Arguments are given as start and length along each axis and turned into a RECT, so callers
    // never write the direction-specific corners themselves.
    RECT Make(LONG mainStart, LONG mainLen, LONG crossStart, LONG crossLen) const {
        return vertical ? RECT{crossStart, mainStart, crossStart + crossLen, mainStart + mainLen}
                        : RECT{mainStart, crossStart, mainStart + mainLen, crossStart + crossLen};
    }
    LONG MinMain(CControlUI* c) const { return vertical ? c->GetMinHeight() : c->GetMinWidth(); }
    LONG MaxMain(CControlUI* c) const { return vertical ? c->GetMaxHeight() : c->GetMaxWidth(); }
    LONG MinCross(CControlUI* c) const { return vertical ? c->GetMinWidth() : c->GetMinHeight(); }
    LONG MaxCross(CControlUI* c) const { return vertical ? c->GetMaxWidth() : c->GetMaxHeight(); }
};

}  // namespace

// Example: horizontal, width 301, child padding 10, children of fixed width 100 then two flexible.
// Pass one gives fixed = 100 + 2*10 = 120 and expand = (301 - 120) / 2 = 90. Pass two places child
// one at 0..100, child two at 110..200, and child three, the last flexible one, at 210 with 301 -
// 210 - 0 - 0 = 91, absorbing the remainder of the division.
int CContainerUI::StackItems(const RECT& rc, bool vertical) {
    Axis ax{vertical};
    SIZE available{rc.right - rc.left, rc.bottom - rc.top};
    // The upper bound is raised to at least the minimum, because std::clamp needs lo <= hi. With
    // min 20 and max 0, every size clamps to exactly 20.
    auto clampMain = [&ax](CControlUI* item, int main) {
        return std::clamp<int>(main, ax.MinMain(item),
                               std::max(ax.MinMain(item), ax.MaxMain(item)));
    };
    // First pass: what the fixed children take (with their padding and the
    // gaps between children) and how many share the rest.
    int adjustables = 0;
    int fixed = 0;
    int counted = 0;
    for (CControlUI* item : m_items) {
        if (!item->IsVisible() || item->IsFloat())
            continue;
        SIZE sz = item->EstimateSize(available);
        RECT pad = item->GetPadding();
        int main = ax.Main(sz);
        // A zero main size from EstimateSize marks the child flexible. Its share is counted later,
        // so only padding is added for it here.
        if (main == 0)
            ++adjustables;
        else
            main = clampMain(item, main);
        fixed += main + ax.MainStart(pad) + ax.MainEnd(pad);
        ++counted;
    }
    if (counted > 1)
        fixed += (counted - 1) * m_iChildPadding;
    // When the fixed children already overflow, expand is 0 rather than negative.
    int expand = adjustables > 0 ? std::max(0, (ax.Main(available) - fixed) / adjustables) : 0;

    // Second pass: place them. The last flexible child takes whatever the
    // children after it leave, so the row always reaches its end.
    int scroll = vertical ? GetScrollPos().cy : 0;
    int offset = 0;  // along the main axis, before scrolling
    // fixedLeft starts at the total fixed need and drops as children are placed. At the last
    // flexible child it holds what the children after it still need, so that child gets exactly
    // the remaining room.
    int fixedLeft = fixed;
    int adjustableSeen = 0;
    int needed = 0;
    bool first = true;
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* item = m_items[i];
        if (!item->IsVisible())
            continue;
        if (item->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        if (!first) {
            offset += m_iChildPadding;
            fixedLeft -= m_iChildPadding;
        }
        first = false;
        RECT pad = item->GetPadding();
        int pads = ax.MainStart(pad) + ax.MainEnd(pad);
        fixedLeft -= pads;
        int main = ax.Main(item->EstimateSize(available));
        if (main == 0) {
            ++adjustableSeen;
            main = expand;
            if (adjustableSeen == adjustables)
                main = std::max(0, ax.Main(available) - offset - pads - fixedLeft);
        } else {
            fixedLeft -= clampMain(item, main);
        }
        // A flexible child's share is also clamped, so a maximum below its share leaves the row
        // short of its end.
        main = clampMain(item, main);
        // Across the axis a child has its fixed size or the whole room.
        int crossRoom = ax.Cross(available) - ax.CrossStart(pad) - ax.CrossEnd(pad);
        int cross = vertical ? item->GetFixedWidth() : item->GetFixedHeight();
        if (cross == 0)
            cross = crossRoom;
        cross = std::clamp<int>(cross, ax.MinCross(item),
                                std::max(ax.MinCross(item), ax.MaxCross(item)));
        LONG start = ax.MainStart(rc) - scroll + offset + ax.MainStart(pad);
        item->SetPos(ax.Make(start, main, ax.CrossStart(rc) + ax.CrossStart(pad), cross));
        offset += main + pads;
        // The returned extent counts child paddings and gaps, not the scroll offset or floating
        // children. It is 0 when nothing is stacked.
        needed = offset;
    }
    return needed;
}

void CContainerUI::UpdateScrollRange(int needed, int available) {
    if (!m_pVerticalScrollBar)
        return;
    // With needed 500 and available 300 the range is 200 and the bar is shown. Content that fits
    // gives 0 and hides the bar.
    int range = std::max(0, needed - available);
    m_pVerticalScrollBar->SetScrollRange(range);
    m_pVerticalScrollBar->SetVisible(range > 0);
}

void CContainerUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_SCROLLWHEEL && m_pVerticalScrollBar &&
        m_pVerticalScrollBar->IsVisible() && m_pVerticalScrollBar->IsEnabled()) {
        // Any wheel code other than SB_LINEUP scrolls down. The wheel event is consumed here and
        // not passed to the parent.
        if (LOWORD(event.wParam) == SB_LINEUP)
            LineUp();
        else
            LineDown();
        return;
    }
    CControlUI::DoEvent(event);
}

// The name is recorded before dispatch. Names left for the base class are recorded again there,
// which replaces the same entry rather than adding a second one.
void CContainerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    RecordAttribute(pstrName, pstrValue);
    const std::wstring_view name(pstrName ? pstrName : L"");
    if (name == L"inset") {
        SetInset(ParseRect(pstrValue));
    } else if (name == L"childpadding") {
        SetChildPadding(ParseInt(pstrValue));
    } else if (name == L"mousechild") {
        SetMouseChildEnabled(ParseBool(pstrValue));
    } else if (name == L"vscrollbar") {
        EnableScrollBar(ParseBool(pstrValue));
    } else if (name == L"scrollstepsize") {
        // The step is at least 1, so "0" or a negative value becomes 1.
        m_nScrollStepSize = std::max(1, ParseInt(pstrValue));
    } else {
        CControlUI::SetAttribute(pstrName, pstrValue);
    }
}

// Search order: this container's own filters, then itself when UIFIND_ME_FIRST is set, then the
// scroll bar, then the children, then itself last. With UIFIND_HITTEST, pData must point to a
// POINT.
CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
    if ((uFlags & UIFIND_VISIBLE) && !IsVisible())
        return nullptr;
    if ((uFlags & UIFIND_ENABLED) && !IsEnabled())
        return nullptr;
    if ((uFlags & UIFIND_HITTEST) && !PtInRect(&m_rcItem, *static_cast<POINT*>(pData)))
        return nullptr;
    if ((uFlags & UIFIND_ME_FIRST) && (!(uFlags & UIFIND_HITTEST) || IsMouseEnabled())) {
        if (CControlUI* self = CControlUI::FindControl(Proc, pData, uFlags))
            return self;
    }
    // The bar is searched even when mouse-child is off, so a hit test still reaches it.
    if (m_pVerticalScrollBar) {
        if (CControlUI* bar = m_pVerticalScrollBar->FindControl(Proc, pData, uFlags))
            return bar;
    }
    if (!(uFlags & UIFIND_HITTEST) || m_bMouseChildEnabled) {
        // Copied: a search procedure may not change the tree, but a stale
        // iterator must not crash if one does.
        std::vector<CControlUI*> items = m_items;
        // With UIFIND_TOP_FIRST the children are tried from the last added to the first.
        if (uFlags & UIFIND_TOP_FIRST)
            std::reverse(items.begin(), items.end());
        for (CControlUI* item : items) {
            if (CControlUI* found = item->FindControl(Proc, pData, uFlags))
                return found;
        }
    }
    if (!(uFlags & UIFIND_ME_FIRST) && (!(uFlags & UIFIND_HITTEST) || IsMouseEnabled()))
        return CControlUI::FindControl(Proc, pData, uFlags);
    return nullptr;
}

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName && wcscmp(pstrName, L"VerticalLayout") == 0)
        return this;
    return CContainerUI::GetInterface(pstrName);
}

// Stacks in up to two passes. The first uses the bar's current visibility. If UpdateScrollRange
// then shows or hides the bar, the children are stacked again at the new width. Example: inner
// height 300 and needed 500 give a range of 200, the bar appears, and the children are restacked
// narrower by its thickness.
void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT inner = InnerRect();
    // A shown scroll bar stands at the right edge, and the children share
    // what it leaves.
    auto content = [&] {
        RECT room = inner;
        if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
            room.right = std::max(room.left, room.right - m_pVerticalScrollBar->GetThickness());
        return room;
    };
    bool hadBar = m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible();
    int needed = StackItems(content(), true);
    // The range is measured against the full inner height, since the bar takes width, not height.
    UpdateScrollRange(needed, inner.bottom - inner.top);
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible() != hadBar)
        StackItems(content(), true);
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) {
        RECT room = content();
        // The bar fills the strip between the children's room and the inner right edge.
        m_pVerticalScrollBar->SetPos(RECT{room.right, inner.top, inner.right, inner.bottom});
    }
}

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName && wcscmp(pstrName, L"HorizontalLayout") == 0)
        return this;
    return CContainerUI::GetInterface(pstrName);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    // There is no scroll bar handling here, and StackItems applies no offset along x.
    StackItems(InnerRect(), false);
}

LPVOID CTabLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName && wcscmp(pstrName, L"TabLayout") == 0)
        return this;
    return CContainerUI::GetInterface(pstrName);
}

bool CTabLayoutUI::Add(CControlUI* pControl) {
    return AddAt(pControl, GetCount());
}

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!CContainerUI::AddAt(pControl, iIndex))
        return false;
    // A visible child added while nothing is selected becomes the selection. Every other child
    // added is hidden. An insert at or before the selection moves it up one: with selection 2,
    // inserting at 1 makes it 3.
    if (m_iCurSel == -1 && pControl->IsVisible()) {
        m_iCurSel = GetItemIndex(pControl);
    } else {
        if (m_iCurSel >= iIndex && m_iCurSel != -1)
            ++m_iCurSel;
        pControl->SetVisible(false);
    }
    return true;
}

bool CTabLayoutUI::RemoveAt(int index, bool bDoNotDestroy) {
    if (!CContainerUI::RemoveAt(index, bDoNotDestroy))
        return false;
    // When the removed child was the selection, the child now at the same index is picked, or the
    // last one. With four children and selection 3 removed, child 2 is selected. m_iCurSel is set
    // to -1 first so SelectItem's same-index shortcut cannot skip the showing.
    if (m_iCurSel == index) {
        m_iCurSel = -1;
        if (GetCount() > 0)
            SelectItem(std::min(index, GetCount() - 1), false);
    } else if (m_iCurSel > index) {
        --m_iCurSel;
    }
    return true;
}

void CTabLayoutUI::RemoveAll() {
    // Reset before the base removes the children, so nothing reads a stale index during their
    // destruction.
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

bool CTabLayoutUI::SelectItem(int iIndex, bool bTriggerEvent) {
    if (iIndex < 0 || iIndex >= GetCount())
        return false;
    // Reselecting the current child returns true without touching visibility or notifying.
    if (iIndex == m_iCurSel)
        return true;
    int old = m_iCurSel;
    m_iCurSel = iIndex;
    for (int i = 0; i < GetCount(); ++i)
        m_items[i]->SetVisible(i == iIndex);
    NeedParentUpdate();
    // The notification carries the new and old indexes; the old one is -1 when nothing was
    // selected.
    if (bTriggerEvent && m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_TABSELECT, m_iCurSel, old);
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl) {
    int index = GetItemIndex(pControl);
    // A control that is not a child returns false.
    return index >= 0 && SelectItem(index);
}

void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    // Uses the base layout: each visible child gets the whole inner rectangle, so the one selected
    // child fills it.
    CContainerUI::SetPos(rc, bNeedInvalidate);
}

void CTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    RecordAttribute(pstrName, pstrValue);
    if (std::wstring_view(pstrName ? pstrName : L"") == L"selectedid") {
        // The index only takes effect if that child already exists; before the children are added,
        // SelectItem returns false and nothing is selected.
        SelectItem(ParseInt(pstrValue));
        return;
    }
    CContainerUI::SetAttribute(pstrName, pstrValue);
}

}  // namespace DuiLib
