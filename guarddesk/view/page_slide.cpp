// Moving between the pages of a shelf: slides to a chosen page (five steps of
// a fifth of the screen width), swipes that follow the pointer, and the snap
// (200 pixels a tick) that settles a swipe on a page.
//
// Pages are placed from where a page rests, not step by step from where they
// stand: a relayout of the shelf's container between two ticks puts every
// visible page back at rest, and a relative step would then go astray. When a
// movement ends only the current page stays visible, exactly at rest.
#include <algorithm>

#include "guarddesk/view/app_view.h"
#include "platform/user/screen.h"

using namespace DuiLib;
using guarddesk::Shelf;
using guarddesk::ShelfId;

namespace {

int Width(const RECT& rc) {
    return rc.right - rc.left;
}

RECT Moved(const RECT& rc, int left) {
    return RECT{left, rc.top, left + Width(rc), rc.bottom};
}

// Shows `page` and, when that changed anything, lets its container lay out
// at once, so that the layout pass the change asked for cannot later undo the
// positions the caller is about to set.
void ShowPage(Shelf& shelf, CPage* page) {
    if (page->IsVisible())
        return;
    page->SetVisible(true);
    if (shelf.container)
        shelf.container->SetPos(shelf.container->GetPos(), false);
}

}  // namespace

void CAppViewUI::SelectPage(unsigned int index) {
    StartSlide(GetShelf(ShelfId::kMyApps), index, guarddesk::kTimerMySelect);
}

void CAppViewUI::SelectCommonPage(unsigned int index) {
    StartSlide(GetShelf(ShelfId::kCommon), index, guarddesk::kTimerCommonSelect);
}

void CAppViewUI::ShowSchoolPage(unsigned int index) {
    StartSlide(GetShelf(ShelfId::kSchool), index, guarddesk::kTimerSchoolSelect);
}

void CAppViewUI::StartSlide(Shelf& shelf, unsigned int index, UINT timer) {
    if (shelf.stepCounter != 0 || index >= shelf.pages.size() || index == shelf.target || !manager_)
        return;
    shelf.target = index;
    shelf.stepCounter = 0;
    manager_->SetTimer(this, timer, 1);
}

void CAppViewUI::StepSlide(Shelf& shelf) {
    ++shelf.stepCounter;
    auto step = static_cast<unsigned int>(GetSystemMetrics(SM_CXSCREEN)) / 5;
    if (shelf.current == shelf.target)
        return;
    CPage* current = shelf.pages[shelf.current];
    CPage* target = shelf.pages[shelf.target];
    ShowPage(shelf, target);
    ShowPage(shelf, current);
    RECT rest = current->GetPos();
    if (shelf.container) {
        const RECT& box = shelf.container->GetPos();
        rest = RECT{box.left + current->GetFixedXY().cx, box.top + current->GetFixedXY().cy, 0, 0};
        rest.right = rest.left + current->GetFixedWidth();
        rest.bottom = rest.top + current->GetFixedHeight();
    }
    int moved = static_cast<int>(step * shelf.stepCounter);
    int width = Width(rest);
    if (shelf.current < shelf.target) {
        RECT now = Moved(rest, rest.left - moved);
        current->SetPos(now);
        target->SetPos(Moved(now, now.left + width));
    } else {
        RECT now = Moved(rest, rest.left + moved);
        current->SetPos(now);
        target->SetPos(Moved(now, now.left - width));
    }
}

void CAppViewUI::EndSlide(Shelf& shelf, UINT timer) {
    if (manager_)
        manager_->KillTimer(this, timer);
    if (shelf.target < shelf.pages.size())
        shelf.current = shelf.target;
    shelf.stepCounter = 0;
    RestPages(shelf);
    SelectShelfDot(shelf);
    if (shelf.id == ShelfId::kMyApps) {
        animating_ = false;
        LoadPageSlots(shelf.current);
    }
}

void CAppViewUI::RestPages(Shelf& shelf) {
    for (size_t i = 0; i < shelf.pages.size(); ++i)
        shelf.pages[i]->SetVisible(i == shelf.current);
    if (shelf.container)
        shelf.container->SetPos(shelf.container->GetPos(), false);
}

void CAppViewUI::SelectShelfDot(Shelf& shelf) {
    switch (shelf.id) {
        case ShelfId::kMyApps:
            SelectAppPager(shelf.current);
            break;
        case ShelfId::kCommon:
            SelectCommonPager(shelf.current);
            break;
        case ShelfId::kSchool:
            SelectSchoolPager(shelf.current);
            break;
    }
}

void CAppViewUI::FollowSwipe(Shelf& shelf, int dx) {
    if (shelf.pages.empty() || shelf.stepCounter != 0 || shelf.current >= shelf.pages.size())
        return;
    CPage* current = shelf.pages[shelf.current];
    if (shelf.home.left == shelf.home.right)
        shelf.home = current->GetPos();
    ShiftPages(shelf, shelf.home.left + dx - current->GetPos().left);
}

void CAppViewUI::ShiftPages(Shelf& shelf, int d) {
    if (shelf.current >= shelf.pages.size())
        return;
    PlaceAround(shelf, shelf.pages[shelf.current]->GetPos().left + d);
}

void CAppViewUI::PlaceAround(Shelf& shelf, int left) {
    CPage* current = shelf.pages[shelf.current];
    CPage* previous = shelf.current > 0 ? shelf.pages[shelf.current - 1] : nullptr;
    CPage* next = shelf.current + 1 < shelf.pages.size() ? shelf.pages[shelf.current + 1] : nullptr;
    RECT before = current->GetPos();
    ShowPage(shelf, current);
    if (previous)
        ShowPage(shelf, previous);
    if (next)
        ShowPage(shelf, next);
    RECT now = Moved(before, left);
    current->SetPos(now);
    if (previous)
        previous->SetPos(Moved(now, now.left - Width(now)));
    if (next)
        next->SetPos(Moved(now, now.right));
}

bool CAppViewUI::EndSwipe(Shelf& shelf, POINT up, POINT down) {
    if (shelf.pages.empty() || shelf.stepCounter != 0 || up.x == down.x ||
        shelf.current >= shelf.pages.size() || !manager_)
        return false;
    CPage* page = shelf.pages[shelf.current];
    // A release that was never followed by a move still needs the rest place.
    if (shelf.home.left == shelf.home.right)
        shelf.home = page->GetPos();
    shelf.snapX = page->GetPos().left;
    shelf.snapTargetX = shelf.home.left;
    int w = Width(page->GetPos());
    int t = shelf.id == ShelfId::kMyApps ? w / 3 : w / 5;
    int homeWidth = Width(shelf.home);
    shelf.snapOffset = 0;
    if (up.x - down.x >= t && shelf.current > 0) {
        --shelf.current;
        shelf.snapTargetX = shelf.home.right;
        shelf.snapOffset = -homeWidth;
    } else if (down.x - up.x >= t && shelf.current + 1 < shelf.pages.size()) {
        ++shelf.current;
        shelf.snapTargetX = 2 * shelf.home.left - shelf.home.right;
        shelf.snapOffset = homeWidth;
    }
    shelf.target = shelf.current;
    animating_ = true;
    manager_->SetTimer(this, SnapTimerOf(shelf), 1);
    return true;
}

UINT CAppViewUI::SnapTimerOf(const Shelf& shelf) const {
    switch (shelf.id) {
        case ShelfId::kMyApps:
            return guarddesk::kTimerMySnap;
        case ShelfId::kCommon:
            return guarddesk::kTimerCommonSnap;
        case ShelfId::kSchool:
            break;
    }
    return guarddesk::kTimerSchoolSnap;
}

void CAppViewUI::StepSnap(Shelf& shelf, UINT timer) {
    constexpr int kSnapStep = 200;
    if (shelf.current >= shelf.pages.size()) {
        // The pages went while the snap ran (a reload): nothing left to settle.
        if (manager_)
            manager_->KillTimer(this, timer);
        animating_ = false;
        return;
    }
    int x = shelf.snapX;
    int target = shelf.snapTargetX;
    if (x == target) {
        if (manager_)
            manager_->KillTimer(this, timer);
        animating_ = false;
        RestPages(shelf);
        return;
    }
    bool finishing = x > target ? x - kSnapStep <= target : x + kSnapStep >= target;
    if (finishing) {
        FinishSnap(shelf, timer);
        return;
    }
    shelf.snapX = x > target ? x - kSnapStep : x + kSnapStep;
    PlaceAround(shelf, shelf.snapX + shelf.snapOffset);
}

void CAppViewUI::FinishSnap(Shelf& shelf, UINT timer) {
    if (manager_)
        manager_->KillTimer(this, timer);
    animating_ = false;
    shelf.snapX = shelf.snapTargetX;
    PlaceAround(shelf, shelf.snapX + shelf.snapOffset);
    RestPages(shelf);
    SelectShelfDot(shelf);
    if (shelf.id == ShelfId::kMyApps)
        LoadPageSlots(shelf.current);
}

// ---- the school shelf's own names for the same movements ----------------------------------

void CAppViewUI::OnSchoolPageSlideTimer() {
    Shelf& shelf = GetShelf(ShelfId::kSchool);
    if (shelf.target < shelf.pages.size() && shelf.current < shelf.pages.size())
        StepSlide(shelf);
}

void CAppViewUI::OnSchoolPageDrag(int dx) {
    FollowSwipe(GetShelf(ShelfId::kSchool), dx);
}

void CAppViewUI::DragSchoolPages(int d) {
    ShiftPages(GetShelf(ShelfId::kSchool), d);
}

bool CAppViewUI::EndSchoolPageSwipe(POINT up, POINT down) {
    return EndSwipe(GetShelf(ShelfId::kSchool), up, down);
}
