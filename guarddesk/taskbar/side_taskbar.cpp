/*
 * Builds the right-edge taskbar panel inside "VerBK" and keeps it in step with the running apps
 * and the mouse. BuildTaskbar must run first: it records the paint manager, fills in any missing
 * pager hooks and creates the panel. Every later method returns early or does nothing while
 * `panel_` or `pages_` is null. `items_` holds one container per app button, in screen order. Each
 * container's tag is its process id, and its children are the app button, the close button and the
 * label, in that order. The panel rests at one of three rects, folded, half or open. `threshold_`
 * and `open_` decide which one a mouse move leads to.
 */
#include "guarddesk/taskbar/side_taskbar.h"

#include <algorithm>

#include "guarddesk/lock/lock_store.h"
#include "guarddesk/view/page_strip.h"

using namespace DuiLib;

namespace {

// HoverTaskbar matches the app-button prefix at the start of a hit control's name, and
// RemoveTaskbarButtonByName reads the index after the close prefix's length.
constexpr wchar_t kButtonPrefix[] = L"TaskBarBtn_";
constexpr wchar_t kClosePrefix[] = L"TaskBarDel_";
constexpr wchar_t kCloseHot[] = L"button\\cebianguanbi.png";
constexpr wchar_t kClosePushed[] = L"button\\cebianguanbi1.png";

// Marks the control floating with a fixed place and size, and returns the same pointer so creation
// and placement fit in one expression.
template <class T>
T* Placed(T* control, int x, int y, int width, int height, bool floating) {
    control->SetFloat(floating);
    control->SetFixedXY(SIZE{x, y});
    control->SetFixedWidth(width);
    control->SetFixedHeight(height);
    return control;
}

std::wstring Indexed(const wchar_t* prefix, int index) {
    return prefix + std::to_wstring(index);
}

// Index 0 is the app button, 1 the close button and 2 the label, in the order AddTaskbarButton
// adds them.
CControlUI* ChildAt(CContainerUI* item, int index) {
    return item ? item->GetItemAt(index) : nullptr;
}

// PanelAt needs an exact match to tell which of the three rests the panel is at.
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

SideTaskbar::SideTaskbar(PagerHooks hooks) : hooks_(std::move(hooks)) {}

// For a 1920x1080 screen, top_ is 257, so the rect runs from y 257 to 822; left is 1913 when
// folded, 1820 at half and 1720 when open.
RECT SideTaskbar::PanelRect(int left) const {
    return RECT{left, top_, left + kPanelWidth, top_ + kPanelHeight};
}

CContainerUI* SideTaskbar::Item(int index) const {
    if (index < 0 || index >= ButtonCount())
        return nullptr;
    return items_[static_cast<size_t>(index)];
}

void SideTaskbar::BuildTaskbar(CPaintManagerUI& manager) {
    manager_ = &manager;
    if (!hooks_.build)
        hooks_.build = [this](int count, int selected) {
            guarddesk::BuildTaskBarPager(manager_, count, selected);
        };
    if (!hooks_.select)
        hooks_.select = [this](int index) { guarddesk::SelectTaskBarPager(manager_, index); };
    auto* background = dynamic_cast<CContainerUI*>(manager.FindControl(L"VerBK"));
    // Without "VerBK" the taskbar still counts as built, but `panel_` stays null and the other
    // methods do nothing.
    if (!background) {
        built_ = true;
        return;
    }
    screenWidth_ = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // While folded, the mouse counts as over the panel only past the 7-pixel handle's left edge.
    threshold_ = screenWidth_ - kHandleWidth;
    top_ = (screenHeight - kPanelHeight) / 2;

    // The panel starts at the folded place, the same left as FoldedRect.
    panel_ = Placed(new CHorizontalLayoutUI, screenWidth_ - kHandleWidth, top_, kPanelWidth,
                    kPanelHeight, true);
    panel_->SetName(L"taskbar");
    panel_->SetBkImage(L"file='other\\bebianbg.png' corner='39,49,0,0'");
    background->Add(panel_);

    auto* handle = new CVerticalLayoutUI;
    handle->SetFixedWidth(kHandleWidth);
    handle->SetFixedHeight(kPanelHeight);
    handle->SetBkImage(L"other\\cebian.png");
    panel_->Add(handle);

    auto* body = new CVerticalLayoutUI;
    body->SetFixedWidth(kPanelWidth);
    body->SetFixedHeight(kPanelHeight);
    panel_->Add(body);
    auto* header = new CHorizontalLayoutUI;
    header->SetFixedWidth(kPanelWidth);
    header->SetFixedHeight(40);
    body->Add(header);

    foldButton_ = Placed(new CButtonUI, 30, 10, 27, 19, true);
    foldButton_->SetName(L"ssBtn");
    foldButton_->SetNormalImage(L"button\\shouqi.png");
    foldButton_->SetHotImage(L"button\\shouqi_hit.png");
    header->Add(foldButton_);

    pages_ = Placed(new CTabLayoutUI, 0, 40, kPanelWidth, 525, true);
    body->Add(pages_);
    for (int i = 0; i < kPageCount; ++i) {
        auto* page = new CVerticalLayoutUI;
        page->SetFixedWidth(kPanelWidth);
        page->SetFixedHeight(kPanelHeight);
        pages_->Add(page);
    }

    strip_ = Placed(new CHorizontalLayoutUI, 8, 515, 190, 40, true);
    strip_->SetName(L"TaskBarOption_");
    panel_->Add(strip_);
    built_ = true;
}

// Button n goes on page n/10, slot n%10; slot/5 picks the column and slot%5 the row. For n=17 that
// is page 1, slot 7, column 1, row 2, so the item sits at x 105, y 185.
void SideTaskbar::AddTaskbarButton(const std::wstring& icon, const std::wstring& title,
                                   int processId) {
    if (!pages_)
        return;
    const int n = ButtonCount();
    const int page = n / kButtonsPerPage;
    auto* pageLayout = dynamic_cast<CContainerUI*>(pages_->GetItemAt(page));
    // From button 50 on, the page index passes the last page and nothing is added.
    if (page >= kPageCount || !pageLayout)
        return;
    const int slot = n % kButtonsPerPage;
    auto* item =
        Placed(new CVerticalLayoutUI, 5 + 100 * (slot / 5), 5 + 90 * (slot % 5), 90, 90, true);
    // The tag is what CloseButtonNameOf compares against a process id.
    item->SetTag(static_cast<UINT_PTR>(static_cast<unsigned>(processId)));

    auto* button = Placed(new CButtonUI, 15, 10, 58, 56, true);
    button->SetBkImage((L"file='" + icon + L"' dest='9,8,49,48'").c_str());
    button->SetHotImage(L"button\\cebianxuanzhong.png");
    button->SetToolTip(title.c_str());
    button->SetName(Indexed(kButtonPrefix, n).c_str());

    auto* close = Placed(new CButtonUI, 60, 3, 20, 20, true);
    close->SetHotImage(kCloseHot);
    close->SetPushedImage(kClosePushed);
    close->SetName(Indexed(kClosePrefix, n).c_str());

    auto* label = Placed(new CLabelUI, 0, 70, 90, 15, true);
    label->SetText(title.c_str());
    label->SetTextColor(0xFFFFFF);
    label->SetToolTip(title.c_str());
    label->SetAttribute(L"align", L"center");
    label->SetAttribute(L"endellipsis", L"true");

    item->Add(button);
    item->Add(close);
    item->Add(label);
    pageLayout->Add(item);
    items_.push_back(item);

    // The strip is rebuilt with one dot per page in use and dot 0 selected.
    if (hooks_.build)
        hooks_.build(page + 1, 0);
    pagesInUse_ = page + 1;
}

void SideTaskbar::RemoveTaskbarButtonByName(const std::wstring& name) {
    const size_t prefix = std::char_traits<wchar_t>::length(kClosePrefix);
    if (name.size() <= prefix || items_.empty())
        return;
    // Only the text after the prefix length is read as the index.
    const int index = WtoiLikeWindows(name.substr(prefix));
    if (index < 0 || index >= ButtonCount())
        return;
    const int last = ButtonCount() - 1;
    // Contents shift up one place instead of controls being deleted. Removing index 1 of 4 gives
    // item 1 item 2's tag, picture, tooltips and label, gives item 2 item 3's, and drops item 3,
    // so names still match positions. Close buttons are alike except for their positional name, so
    // they are not copied.
    for (int k = index; k < last; ++k) {
        CContainerUI* to = items_[static_cast<size_t>(k)];
        CContainerUI* from = items_[static_cast<size_t>(k + 1)];
        to->SetTag(from->GetTag());
        CControlUI* toButton = ChildAt(to, 0);
        CControlUI* fromButton = ChildAt(from, 0);
        if (toButton && fromButton) {
            toButton->SetBkImage(fromButton->GetBkImage());
            toButton->SetToolTip(fromButton->GetToolTip());
        }
        CControlUI* toLabel = ChildAt(to, 2);
        CControlUI* fromLabel = ChildAt(from, 2);
        if (toLabel && fromLabel) {
            toLabel->SetText(fromLabel->GetText());
            toLabel->SetToolTip(fromLabel->GetToolTip());
        }
    }
    CContainerUI* gone = items_.back();
    items_.pop_back();
    if (auto* page = dynamic_cast<CContainerUI*>(gone->GetParent()))
        page->Remove(gone);

    const int left = ButtonCount();
    // This is the number of pages the remaining buttons need: 0 buttons need 0 pages, 10 need 1
    // and 11 need 2.
    const int needed = left == 0 ? 0 : (left - 1) / kButtonsPerPage + 1;
    // One removal can free at most one page. If the current page was the last one in use, the view
    // steps back a page before the strip is rebuilt.
    if (needed < pagesInUse_) {
        if (currentPage_ == pagesInUse_ - 1) {
            currentPage_ = std::max(currentPage_ - 1, 0);
            pages_->SelectItem(currentPage_);
        }
        --pagesInUse_;
        if (hooks_.build)
            hooks_.build(needed, currentPage_);
    }
    // Five buttons fill one column, so with fewer than six an open panel falls back to half.
    // Hovering (0,0) then resets every close button's look.
    if (left < 6) {
        if (open_) {
            threshold_ = screenWidth_ - 100;
            MovePanel(HalfRect());
            ShowStrip(false);
        }
        HoverTaskbar(0, 0);
    }
}

void SideTaskbar::RemoveTaskbarButtonsOfProcess(UINT_PTR processId) {
    // The lookup is repeated after each removal because the shift renames later items, so a name
    // found earlier would be stale.
    for (std::wstring name = CloseButtonNameOf(processId); !name.empty();
         name = CloseButtonNameOf(processId))
        RemoveTaskbarButtonByName(name);
}

std::wstring SideTaskbar::CloseButtonNameOf(UINT_PTR processId) const {
    for (CContainerUI* item : items_) {
        if (item->GetTag() == processId) {
            CControlUI* close = ChildAt(item, 1);
            return close ? close->GetName().str() : std::wstring();
        }
    }
    return std::wstring();
}

// Only the item whose app button is under the point shows its close button. Every other close
// button gets an empty normal image and stays unseen until hot.
void SideTaskbar::HoverTaskbar(int x, int y) {
    if (!panel_ || !manager_)
        return;
    CControlUI* hit = manager_->FindSubControlByPoint(panel_, POINT{x, y});
    CControlUI* hoveredItem = nullptr;
    if (hit && hit->GetName().str().rfind(kButtonPrefix, 0) == 0)
        hoveredItem = hit->GetParent();
    for (CContainerUI* item : items_) {
        auto* close = dynamic_cast<CButtonUI*>(ChildAt(item, 1));
        if (!close)
            continue;
        if (item == hoveredItem) {
            close->SetNormalImage(kCloseHot);
            close->SetHotImage(kClosePushed);
        } else {
            close->SetNormalImage(L"");
            close->SetHotImage(kClosePushed);
            close->SetPushedImage(kClosePushed);
        }
    }
}

void SideTaskbar::MovePanel(const RECT& rect) {
    if (!panel_)
        return;
    // The fixed place is moved too, so that the next layout of "VerBK" keeps it.
    RECT parent = panel_->GetParent() ? panel_->GetParent()->GetPos() : RECT{};
    // The fixed place is relative to the parent's position, while SetPos takes the screen rect.
    panel_->SetFixedXY(SIZE{rect.left - parent.left, rect.top - parent.top});
    panel_->SetPos(rect);
}

bool SideTaskbar::PanelAt(const RECT& rect) const {
    return panel_ && SameRect(panel_->GetPos(), rect);
}

void SideTaskbar::ShowStrip(bool show) {
    if (strip_)
        strip_->SetVisible(show);
}

// Opening shows the full panel, the strip and the current page. Closing slides to half and widens
// the trigger zone to 100 pixels. Neither changes `open_`.
void SideTaskbar::SetTaskbarOpen(bool open) {
    if (open) {
        MovePanel(OpenRect());
        ShowStrip(true);
        if (hooks_.select)
            hooks_.select(currentPage_);
        if (pages_)
            pages_->SelectItem(currentPage_);
        return;
    }
    threshold_ = screenWidth_ - 100;
    MovePanel(HalfRect());
    ShowStrip(false);
}

// `threshold_` is left as it is, so the next approach uses whatever zone was last set.
void SideTaskbar::FoldTaskbar() {
    open_ = false;
    MovePanel(FoldedRect());
    ShowStrip(false);
}

void SideTaskbar::HalfOpenTaskbar() {
    threshold_ = screenWidth_ - 100;
    open_ = true;
    MovePanel(HalfRect());
    ShowStrip(false);
}

void SideTaskbar::SelectPage(int page) {
    // The page is checked against the fixed page count, not against the pages in use.
    if (!pages_ || page < 0 || page >= kPageCount)
        return;
    currentPage_ = page;
    pages_->SelectItem(page);
}

void SideTaskbar::OnMouseMove(int x, int y) {
    if (!panel_)
        return;
    // The mouse is over the panel when it is right of `threshold_` and strictly inside the panel's
    // vertical span.
    const bool over = x > threshold_ && y > top_ && y < top_ + kPanelHeight;
    if (over) {
        HoverTaskbar(x, y);
        // With six or more buttons: once opened, the trigger zone widens to the full panel width.
        // While not open, only reaching the handle of a folded panel opens it fully and sets
        // `open_`.
        if (ButtonCount() >= 6) {
            if (open_) {
                threshold_ = screenWidth_ - kPanelWidth;
                if (!PanelAt(OpenRect()))
                    SetTaskbarOpen(true);
            } else {
                threshold_ = screenWidth_ - 100;
                if (x > screenWidth_ - kHandleWidth && PanelAt(FoldedRect())) {
                    SetTaskbarOpen(true);
                    open_ = true;
                }
            }
        } else if (x > screenWidth_ - kHandleWidth) {
            threshold_ = screenWidth_ - 100;
            if (PanelAt(FoldedRect()))
                HalfOpenTaskbar();
        }
        return;
    }
    // Leaving the panel after it was opened slides it back to half, not to folded. For example, at
    // x 1800 with threshold 1820 the panel goes to HalfRect.
    if (built_ && open_ && !items_.empty()) {
        HoverTaskbar(x, y);
        SetTaskbarOpen(false);
    }
}
