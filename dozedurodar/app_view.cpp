/*
 * Builds and turns the pages of the hub's app panel. CAppViewUI loads PanelView.xml and creates
 * CPage containers in the body on demand. It fills them with option items that CPage::PlaceItem
 * arranges into named rows, while CPageNavigator puts page dots in the head and sends dot clicks
 * to SelectPage. Pages turn in two ways that share currentPage_ and targetPage_. A drag moves the
 * strip through FollowDrag, FinishDrag picks where it settles and DragStep animates it on
 * kDragTimer, while SelectPage starts SlideStep on kDotTimer. While a dot slide runs, tickCount_
 * is nonzero, and drags and further selections are ignored.
 */
#include "dozedurodar/app_view.h"

#include <cwchar>

#include "platform/user/screen.h"
#include "public/base/text.h"

namespace Vantor::Hub {

using namespace DuiLib;

namespace {

constexpr wchar_t kBody[] = L"PanelViewVerBody";
constexpr wchar_t kHead[] = L"PanelViewContainerElementUIHead";
constexpr wchar_t kDotPrefix[] = L"AppPageOption_";
constexpr size_t kDotPrefixLength = 14;

bool LeftButtonDown() {
    return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
}

}  // namespace

// ---- CPage ------------------------------------------------------------------------------------

void CPage::ComputeGrid(int itemHeight, CPage* page, int itemWidth, int& rows, int& columns) {
    // A row takes the item height plus a 10-pixel gap and a column takes the width plus 1. The
    // count drops by one whenever the remainder is smaller than an item. For a 350 x 300 page with
    // 77 x 80 items: 300 / 90 = 3 with remainder 30, so 2 rows; 350 / 78 = 4 with remainder 38, so
    // 3 columns.
    rows = columns = 0;
    const int width = page->GetFixedWidth();
    const int height = page->GetFixedHeight();
    if (itemHeight > 0) {
        rows = height / (itemHeight + 10);
        if (height % (itemHeight + 10) < itemHeight)
            --rows;
    }
    if (itemWidth > 0) {
        columns = width / (itemWidth + 1);
        if (width % (itemWidth + 1) < itemWidth)
            --columns;
    }
}

int CPage::PlaceItem(CControlUI* item, CPage* page) {
    const int w = item->GetFixedWidth();
    const int h = item->GetFixedHeight();
    int rows = 0, columns = 0;
    ComputeGrid(h, page, w, rows, columns);
    // With no fixed page width, or an item wider than the page, there are no columns, and the item
    // is neither placed nor counted.
    if (columns <= 0)
        return 0;
    // Slots fill row by row from itemCount, so with 3 columns the fourth item (count 3) goes to
    // row 1, column 0.
    const int row = static_cast<int>(page->itemCount) / columns;
    const int column = static_cast<int>(page->itemCount) % columns;
    // Float position within its row: the left edge is column * (w + 1) + 1 and the right edge is
    // left + w, so for w = 77, column 2 spans 157 to 234.
    item->SetAttribute(
        L"pos",
        FormatWide(L"%d,0,%d,%d", column * (w + 1) + 1, w * (column + 1) + column + 1, h).c_str());
    const std::wstring pageName = page->GetName().str();
    const std::wstring rowName =
        FormatWide(L"%s_%s%d", pageName.c_str(), L"VerticalLayoutUIOpt_", row);
    // A row is found by the name of the first child inside each of the page's containers, for
    // example CPage0_VerticalLayoutUIOpt_1.
    for (int i = 0; i < page->GetCount(); ++i) {
        auto* outer = static_cast<CContainerUI*>(page->GetItemAt(i)->GetInterface(L"Container"));
        CControlUI* inner = outer && outer->GetCount() > 0 ? outer->GetItemAt(0) : nullptr;
        if (inner && inner->GetName().str() == rowName) {
            static_cast<CContainerUI*>(inner)->Add(item);
            ++page->itemCount;
            return 0;
        }
    }
    // When the row doesn't exist yet, a new inner row of item height and page width is wrapped in
    // an outer container 10 pixels taller, matching the gap ComputeGrid allows for.
    auto* outer = new CVerticalLayoutUI;
    outer->SetName(
        FormatWide(L"%s_%s%d", pageName.c_str(), L"PanelViewVerticalLayoutUI_", row).c_str());
    outer->SetFixedHeight(h + 10);
    page->Add(outer);
    auto* inner = new CVerticalLayoutUI;
    inner->SetName(rowName.c_str());
    inner->SetFixedWidth(page->GetFixedWidth());
    inner->SetFixedHeight(h);
    outer->Add(inner);
    inner->Add(item);
    ++page->itemCount;
    return 1;
}

void CPage::SetPageGeometry() {
    // PlaceItem's grid reads these fixed sizes, so this must run before a page receives its first
    // item.
    SetAttribute(L"pos", FormatWide(L"%d,%d,%d,%d", 0, 10, 350, 300).c_str());
    SetAttribute(L"width", L"350");
    SetAttribute(L"height", L"300");
    SetAttribute(L"float", L"true");
}

// ---- CPageNavigator ---------------------------------------------------------------------------

void CPageNavigator::BuildPageOptions(int count) {
    if (manager_ == nullptr)
        return;
    auto* head = static_cast<CContainerUI*>(manager_->FindControl(kHead));
    if (head == nullptr || head->GetInterface(L"Container") == nullptr)
        return;
    auto* title = new CLabelUI;
    title->SetFloat(true);
    title->SetAttribute(L"pos", L"10,20,80,40");
    title->SetText(L"学习应用");
    title->SetFont(0);
    head->Add(title);
    // The dots are centred within the head's parent; without a parent, both edges stay 0.
    int left = 0, right = 0;
    if (CControlUI* parent = head->GetParent()) {
        left = parent->GetPos().left;
        right = parent->GetPos().right;
    }
    for (int i = 0; i < count; ++i) {
        const std::wstring name = kDotPrefix + std::to_wstring(i);
        auto* dot = static_cast<COptionUI*>(manager_->FindSubControlByName(head, name.c_str()));
        // A dot of this name already in the head is reused and only repositioned.
        if (dot == nullptr) {
            dot = new COptionUI;
            head->Add(dot);
        }
        dot->SetName(name.c_str());
        dot->SetFloat(true);
        // Dots sit 20 pixels apart. For a parent spanning 0 to 350 and 3 pages: (350 - 90 + 10) /
        // 2 = 135, so the dots are at x = 145, 165 and 185.
        const int x = (right - left - 30 * count + 10) / 2 + 20 * i + 10;
        dot->SetAttribute(L"pos", FormatWide(L"%d,240,0,0", x).c_str());
        dot->SetAttribute(L"width", L"10");
        dot->SetAttribute(L"height", L"10");
        dot->SetAttribute(L"normalimage", L"opt.png");
        dot->SetAttribute(L"selectedimage", L"optsel.png");
        dot->SetAttribute(L"group", L"AppOptionSel");
        if (i == 0)
            dot->Selected(true);
    }
}

void CPageNavigator::SelectOption(uint32_t index) {
    if (manager_ == nullptr)
        return;
    CControlUI* head = manager_->FindControl(kHead);
    if (head == nullptr)
        return;
    const std::wstring name = kDotPrefix + std::to_wstring(index);
    if (auto* dot = static_cast<COptionUI*>(manager_->FindSubControlByName(head, name.c_str()));
        dot != nullptr && dot->GetInterface(L"Option") != nullptr)
        dot->Selected(true);
}

void CPageNavigator::OnOptionClick(TNotifyUI& msg) {
    if (msg.pSender == nullptr || view_ == nullptr)
        return;
    const std::wstring name = msg.pSender->GetName().str();
    // Names without the prefix, or with nothing after it, are ignored. A non-numeric suffix parses
    // as 0, and a negative one wraps to a huge index that SelectPage rejects.
    if (name.compare(0, kDotPrefixLength, kDotPrefix) != 0 || name.size() <= kDotPrefixLength)
        return;
    const long index = std::wcstol(name.c_str() + kDotPrefixLength, nullptr, 10);
    view_->SelectPage(static_cast<uint32_t>(index));
}

// ---- CAppViewUI -------------------------------------------------------------------------------

CAppViewUI::CAppViewUI(CPaintManagerUI* manager, IDialogBuilderCallback* callback)
    : manager_(manager) {
    CDialogBuilder builder;
    // If the layout fails to build, the navigator never gets a manager, so its methods return
    // early.
    CControlUI* root = builder.Create(L"PanelView.xml", STRINGorID(0u), callback, manager);
    if (root != nullptr) {
        Add(root);
        navigator_.Init(manager, this);
    } else {
        RemoveAll();
    }
}

CAppViewUI::~CAppViewUI() {
    if (manager_ != nullptr)
        manager_->KillTimer(this);
}

int CAppViewUI::AddPanelItem(LPCTSTR icon, LPCTSTR label, void*, uint32_t pageIndex, LPCTSTR name) {
    const uint32_t count = static_cast<uint32_t>(pages_.size());
    // An item may go to an existing page or open the next one. With two pages, index 2 creates
    // CPage2 and index 3 returns 0.
    if (pageIndex > count)
        return 0;
    CPage* page = nullptr;
    if (pageIndex == count) {
        page = new CPage();
        page->SetName(FormatWide(L"CPage%d", static_cast<int>(count)).c_str());
        pages_.push_back(page);
        // The body is positioned each time a page is created. The page stays in pages_ even if no
        // body is found.
        if (auto* body = static_cast<CContainerUI*>(
                manager_ ? manager_->FindSubControlByName(this, kBody) : nullptr);
            body != nullptr && body->GetInterface(L"Container") != nullptr) {
            body->SetFloat(true);
            body->SetAttribute(L"pos", L"0,40,350,220");
            body->Add(page);
        }
        page->SetPageGeometry();
    } else {
        page = pages_[pageIndex];
    }
    AddPageItem(icon, label, page, name);
    if (pageIndex != currentPage_)
        page->SetVisible(false);
    return 1;
}

void CAppViewUI::AddPageItem(LPCTSTR icon, LPCTSTR label, CPage* page, LPCTSTR name) {
    auto* item = new COptionUI;
    page->items.push_back(item);
    item->SetName(name);
    item->SetFloat(true);
    item->SetFixedWidth(77);
    item->SetFixedHeight(80);
    item->SetAttribute(L"font", L"18");
    item->SetTextPadding(RECT{0, 0, 0, 2});
    item->SetTextColor(0xFF386382);
    item->SetDisabledTextColor(0xFFA7A6AA);
    item->SetFont(2);
    item->SetAttribute(L"align", L"center");
    item->SetAttribute(L"hotimage", L"btn02r.png");
    item->SetAttribute(L"group", L"PanelViewItem");
    item->SetAttribute(L"text", label);
    item->SetAttribute(L"textpadding", L"0,44,0,");
    item->SetAttribute(L"bkimage", FormatWide(L"file='%s' dest='16,5,60,49'", icon).c_str());
    CPage::PlaceItem(item, page);
}

void CAppViewUI::SelectPage(uint32_t index) {
    // Ignored while a dot slide runs, for an index past the last page, for the page already
    // targeted, or when there is no manager.
    if (tickCount_ != 0 || index >= pages_.size() || index == targetPage_ || manager_ == nullptr)
        return;
    manager_->SetTimer(this, kDotTimer, 1);
    tickCount_ = 0;
    targetPage_ = index;
}

// A floating page keeps where it was moved: its fixed position follows, so a
// later layout pass of the body puts it back there.
void CAppViewUI::MovePage(CControlUI* page, const RECT& rc) {
    page->SetPos(rc);
    if (CControlUI* body = page->GetParent()) {
        const RECT origin = body->GetPos();
        page->SetFixedXY(SIZE{rc.left - origin.left, rc.top - origin.top});
    }
}

void CAppViewUI::Place(CControlUI* control, int left, const RECT& like) {
    // Places the control at the new left edge with like's width and vertical extent, and shows it
    // first if it was hidden.
    const int width = like.right - like.left;
    if (!control->IsVisible())
        control->SetVisible(true);
    MovePage(control, RECT{left, like.top, left + width, like.bottom});
}

// Moves the current page by d and keeps its neighbours touching it. With width 350, a page at 0
// moved by -50 spans -50 to 300, the previous page -400 to -50, and the next 300 to 650.
void CAppViewUI::MovePages(int d) {
    CPage* page = pages_[currentPage_];
    RECT rc = page->GetPos();
    rc.left += d;
    rc.right += d;
    MovePage(page, rc);
    const int width = rc.right - rc.left;
    if (currentPage_ > 0)
        Place(pages_[currentPage_ - 1], rc.left - width, rc);
    if (currentPage_ + 1 < pages_.size())
        Place(pages_[currentPage_ + 1], rc.right, rc);
}

void CAppViewUI::FollowDrag(int d) {
    if (pages_.empty() || tickCount_ != 0)
        return;
    const RECT current = pages_[currentPage_]->GetPos();
    // home_ is empty only before the first drag, so it permanently records the current page's
    // resting place.
    if (home_.left == home_.right)
        home_ = current;
    // d is measured from the button-down point, so the shift is taken relative to home_. With home
    // at 0, the page at -30 and d = -50, the page moves by -20 to -50.
    MovePages(home_.left - current.left + d);
}

void CAppViewUI::FinishDrag() {
    if (pages_.empty() || tickCount_ != 0 || dragEnd_.x == dragStart_.x)
        return;
    const RECT p = pages_[currentPage_]->GetPos();
    slidePos_ = p.left;
    slideTarget_ = home_.left;
    // One fifth of the page width, which is 70 for 350.
    const int threshold = (p.right - p.left) / 5;
    // A drag to the right goes back a page and a drag to the left goes forward. Below the
    // threshold, or at either end, the page slides back to home_.left.
    if (dragEnd_.x - dragStart_.x >= threshold) {
        if (currentPage_ > 0) {
            --currentPage_;
            // slidePos_ keeps following the old page's left edge while MovePages moves the new
            // current page. Ending at home_.right therefore lands the previous page, one width to
            // the left, on home_.left.
            slideTarget_ = home_.right;
        }
    } else if (dragStart_.x - dragEnd_.x >= threshold) {
        if (currentPage_ + 1 < pages_.size()) {
            ++currentPage_;
            // One width left of home: the old page leaves, and the next page, one width to its
            // right, lands on home_.left.
            slideTarget_ = 2 * home_.left - home_.right;
        }
    }
    // Keeping targetPage_ equal to the page shown lets a later dot selection compare against it.
    targetPage_ = currentPage_;
    manager_->SetTimer(this, kDragTimer, 1);
}

// Moves 100 pixels per tick, and the last step is exactly what remains. From pos 100 to target 350
// the steps are +100, +100 and +50; the timer then stops and the new page's dot is selected.
void CAppViewUI::DragStep() {
    const int pos = slidePos_;
    const int target = slideTarget_;
    if (pos > target) {
        if (pos - 100 <= target) {
            MovePages(target - pos);
            manager_->KillTimer(this, kDragTimer);
            slidePos_ = target;
            navigator_.SelectOption(currentPage_);
        } else {
            MovePages(-100);
            slidePos_ -= 100;
        }
    } else if (pos < target) {
        if (pos + 100 >= target) {
            MovePages(target - pos);
            manager_->KillTimer(this, kDragTimer);
            slidePos_ = target;
            navigator_.SelectOption(currentPage_);
        } else {
            MovePages(100);
            slidePos_ += 100;
        }
    } else {
        manager_->KillTimer(this, kDragTimer);
    }
}

void CAppViewUI::SlideStep() {
    // Each tick moves the current page away from the target side and places the target page
    // against it. With 10 steps, ten 35-pixel moves add up to 350, so the target ends where the
    // current page started.
    ++tickCount_;
    if (tickCount_ > steps_) {
        manager_->KillTimer(this);
        return;
    }
    const int step = kPageWidth / static_cast<int>(steps_);
    CPage* page = pages_[currentPage_];
    CPage* target = pages_[targetPage_];
    RECT rc = page->GetPos();
    if (currentPage_ < targetPage_) {
        rc.left -= step;
        rc.right -= step;
        MovePage(page, rc);
        Place(target, rc.right, rc);
    } else if (currentPage_ > targetPage_) {
        rc.left += step;
        rc.right += step;
        MovePage(page, rc);
        Place(target, rc.left - (rc.right - rc.left), rc);
    }
}

void CAppViewUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
            dragStart_ = event.ptMouse;
            break;
        case UIEVENT_MOUSEMOVE:
            // With the button held, the strip follows the pointer; a move without the button snaps
            // it back home.
            if (LeftButtonDown()) {
                const int d = event.ptMouse.x - dragStart_.x;
                if (d != 0)
                    FollowDrag(d);
            } else {
                FollowDrag(0);
            }
            break;
        case UIEVENT_BUTTONUP:
            dragEnd_ = event.ptMouse;
            FinishDrag();
            break;
        case UIEVENT_TIMER:
            // After steps_ slide ticks, the next tick stops the timer, clears tickCount_ and makes
            // the target page current.
            if (event.wParam == kDotTimer) {
                if (tickCount_ < steps_) {
                    SlideStep();
                } else {
                    manager_->KillTimer(this, kDotTimer);
                    tickCount_ = 0;
                    currentPage_ = targetPage_;
                }
            } else if (event.wParam == kDragTimer) {
                DragStep();
            }
            break;
        default:
            break;  // not passed on: the panel is the end of its events
    }
}

}  // namespace Vantor::Hub
