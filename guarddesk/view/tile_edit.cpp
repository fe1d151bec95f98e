// Tile editing on the own-app shelf: the long press that starts edit mode,
// dragging a tile to another slot of its page, the fly-back that drops it,
// deleting a tile and closing the gap it leaves.
#include <algorithm>
#include <cstdlib>

#include "guarddesk/applist/app_list_files.h"
#include "guarddesk/applist/tile_specs.h"
#include "guarddesk/view/app_view.h"
#include "guarddesk/view/tile_icon.h"
#include "guarddesk/view/tile_parts.h"
#include "platform/proc/clock.h"
#include "platform/user/screen.h"

using namespace DuiLib;
using guarddesk::Approach;
using guarddesk::ItemOf;
using guarddesk::ShelfId;

namespace {

// True only when the first occurrence of prefix is at index 0; a text that holds the prefix only
// later, or not at all, gives false.
bool StartsWith(const CDuiString& text, LPCTSTR prefix) {
    return text.Find(prefix) == 0;
}

// Only own-app tiles are pressed, lifted and dragged: not the add tile, the common and school
// tiles, the delete buttons or the drag proxy's "TEMPTOP".
bool IsOwnAppTile(CControlUI* option) {
    return option && StartsWith(option->GetName(), L"TOPOPT");
}

// The parent of control through its Container interface; null for a null control, a control
// without a parent, or a parent that is not a container.
CContainerUI* ContainerOf(CControlUI* control) {
    CControlUI* parent = control ? control->GetParent() : nullptr;
    return parent ? static_cast<CContainerUI*>(parent->GetInterface(L"Container")) : nullptr;
}

bool operator==(POINT a, POINT b) {
    return a.x == b.x && a.y == b.y;
}

POINT PointOf(SIZE xy) {
    return POINT{xy.cx, xy.cy};
}

}  // namespace

// Records the own-app tile under (x, y) as pressedTile_. In edit mode, or once a drag has moved a
// tile, the press starts a drag at once. Otherwise it stores the point and tick and arms the 500
// ms long-press timer that OnLongPressTimer checks.
void CAppViewUI::OnTileDown(int x, int y) {
    // Ignored while a tile flies or a gap closes, so a press cannot grab a tile in motion.
    if (tileAnimation_ || !manager_)
        return;
    CContainerUI* body = GetShelf(ShelfId::kMyApps).container;
    if (!body)
        return;
    pressedTile_ = manager_->FindSubControlByPoint(body, POINT{x, y});
    if (!pressedTile_)
        return;
    // Anything else under the point is dropped, so later drag steps see no pressed tile.
    if (!IsOwnAppTile(pressedTile_)) {
        pressedTile_ = nullptr;
        return;
    }
    if (guarddesk::EditMode || moved_) {
        BeginTileDrag();
        return;
    }
    longPressPoint_ = POINT{x, y};
    longPressTick_ = GetTickCount();
    manager_->SetTimer(this, guarddesk::kTimerLongPress, 500);
}

// Fires every 500 ms after a press. The cursor must be at exactly longPressPoint_, or the long
// press is given up and its timer killed.
void CAppViewUI::OnLongPressTimer() {
    DWORD now = GetTickCount();
    POINT cursor{};
    GetCursorPos(&cursor);
    if (!(cursor == longPressPoint_)) {
        manager_->KillTimer(this, guarddesk::kTimerLongPress);
        return;
    }
    // Unsigned subtraction keeps the elapsed time right across a tick-count wrap. The first fire,
    // at about 500 ms, returns here; the second, at about 1000 ms, passes, so edit mode begins
    // after roughly one second held.
    if (now - longPressTick_ <= 900)
        return;
    // Ended here, not only by a lift that may refuse: a held press must not
    // lift again every half second.
    manager_->KillTimer(this, guarddesk::kTimerLongPress);
    // Set before SetEditMode, which returns without touching anything while tileAnimation_ is set.
    guarddesk::EditMode = true;
    SetEditMode(true);
    BeginTileDrag();
}

// Lifts the pressed tile, but only when its container's name starts with "parent". It records the
// container's position as homePos_, the slot the tile returns to. It enlarges the option to 94 x
// 94 at the container's origin with the larger picture, hides the delete button and moves the
// label to y 86 so it clears the bigger picture.
void CAppViewUI::BeginTileDrag() {
    CContainerUI* container = ContainerOf(pressedTile_);
    if (!container || !StartsWith(container->GetName(), L"parent"))
        return;
    // A silent removal elsewhere may have left another page as the edit page;
    // the drag reorders the page under the pointer.
    const auto& pages = GetMyAppPages();
    unsigned int current = GetShelf(ShelfId::kMyApps).current;
    // Slots are reloaded only when the page in view is not the edit page; an out-of-range current
    // leaves the edit page as it is.
    if (current < pages.size() && pages[current] != editPage_)
        LoadPageSlots(current);
    homePos_ = PointOf(container->GetFixedXY());
    dragging_ = true;
    pressedTile_->SetFixedXY(SIZE{0, 0});
    pressedTile_->SetFixedWidth(94);
    pressedTile_->SetFixedHeight(94);
    pressedTile_->SetBkImage(guarddesk::LiftedTileBackground(
        guarddesk::IconPathOfBackground(pressedTile_->GetBkImage())));
    if (CControlUI* del = container->GetItemAt(guarddesk::kDeleteItem))
        del->SetVisible(false);
    if (CControlUI* label = container->GetItemAt(guarddesk::kLabelItem))
        label->SetFixedXY(SIZE{0, 86});
    container->NeedParentUpdate();
    // Also reached straight from OnTileDown, so the long-press timer is killed here whichever way
    // the drag began.
    if (manager_)
        manager_->KillTimer(this, guarddesk::kTimerLongPress);
}

// Runs on the first move of a drag. It builds a floating copy of the container with the same
// place, size, tag, name and user data, holding one "TEMPTOP" button with the lifted picture, and
// adds it to the shelf body. The real container is hidden and reset to its home slot and normal
// tile size, and the option to 78 x 78. The proxy is what the user sees until StepTileFlyBack
// removes it.
void CAppViewUI::CreateDragProxy() {
    CContainerUI* container = ContainerOf(pressedTile_);
    CContainerUI* body = GetShelf(ShelfId::kMyApps).container;
    if (!container || !body)
        return;
    auto* proxy = new CVerticalLayoutUI;
    proxy->SetFloat(true);
    proxy->SetFixedXY(container->GetFixedXY());
    proxy->SetFixedWidth(container->GetFixedWidth());
    proxy->SetFixedHeight(container->GetFixedHeight());
    proxy->SetTag(container->GetTag());
    proxy->SetName(pressedTile_->GetName());
    proxy->SetUserData(pressedTile_->GetUserData());
    auto* top = new CButtonUI;
    top->SetName(L"TEMPTOP");
    top->SetFloat(true);
    top->SetBkImage(pressedTile_->GetBkImage());
    top->SetFixedXY(pressedTile_->GetFixedXY());
    top->SetFixedWidth(pressedTile_->GetFixedWidth());
    top->SetFixedHeight(pressedTile_->GetFixedHeight());
    proxy->Add(top);
    body->Add(proxy);
    dragProxy_ = proxy;
    // From here on proxyPos_ follows the proxy; DragTileTo and StepTileFlyBack move it.
    proxyPos_ = PointOf(proxy->GetFixedXY());

    container->SetVisible(false);
    container->SetFixedXY(SIZE{homePos_.x, homePos_.y});
    container->SetFixedWidth(guarddesk::kTileWidth);
    container->SetFixedHeight(guarddesk::kTileHeight);
    pressedTile_->SetFixedWidth(78);
    pressedTile_->SetFixedHeight(78);
}

// Moves the proxy with the pointer. When the proxy's slot differs from the tile's home slot on the
// edit page, it reorders the page's containers by their fixed positions and tags, then renumbers.
void CAppViewUI::DragTileTo(int x, int y) {
    if (!dragging_ || !guarddesk::EditMode || tileAnimation_ || !IsOwnAppTile(pressedTile_))
        return;
    moved_ = true;
    if (firstMove_) {
        firstMove_ = false;
        CreateDragProxy();
    }
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    // The proxy's top-left sits 39 px left of and 100 px above the pointer. It is clamped to a 5
    // px margin at the top-left and to width-100 and height-380 at the bottom-right. For example,
    // pointer (20, 60) gives (-19, -40), which is clamped to (5, 5).
    int px = x - 39;
    int py = y - 100;
    if (px < 5)
        px = 5;
    if (py < 5)
        py = 5;
    if (px > width - 100)
        px = width - 100;
    if (py > height - 380)
        py = height - 380;
    proxyPos_ = POINT{px, py};
    if (dragProxy_) {
        dragProxy_->SetFixedXY(SIZE{px, py});
        dragProxy_->NeedParentUpdate();
    }

    // SlotOfPoint works in unsigned arithmetic, so a point above or left of the grid yields a huge
    // slot, which the bounds checks below reject.
    unsigned int from = guarddesk::SlotOfPoint(homePos_.x, homePos_.y);
    unsigned int to = guarddesk::SlotOfPoint(px, py);
    size_t slots = editPage_ ? editPage_->slotPositions.size() : 0;
    // The move is skipped when the target is the tile's own slot, or lies past the edit page's
    // slots or the page capacity, or when either index has no entry in deleteButtons_.
    if (to >= slots || to == from || to > guarddesk::MyAppPageCapacity() - 1 ||
        from >= deleteButtons_.size() || to >= deleteButtons_.size())
        return;
    // The parent of deleteButtons_[k] is taken as the container in slot k, so this relies on
    // deleteButtons_ being in slot order.
    auto containerAt = [&](unsigned int k) { return deleteButtons_[k]->GetParent(); };
    CControlUI* dragged = containerAt(from);
    if (!dragged)
        return;
    // Within one row the two tiles swap places and tags. Across rows each tile between the two
    // slots moves one slot toward the dragged tile's old place. For example, from 2 to 9, the
    // tiles in slots 3..9 each take the position and tag of the slot before, and the dragged tile
    // takes slot 9's.
    if (guarddesk::RowOfPoint(homePos_.y) == guarddesk::RowOfPoint(py)) {
        CControlUI* other = containerAt(to);
        SIZE otherPos = other->GetFixedXY();
        other->SetFixedXY(SIZE{homePos_.x, homePos_.y});
        other->SetTag(from);
        dragged->SetFixedXY(otherPos);
        dragged->SetTag(to);
    } else {
        SIZE keptPos = containerAt(to)->GetFixedXY();
        UINT_PTR keptTag = containerAt(to)->GetTag();
        if (from < to) {
            // Runs downward, so each container copies from a neighbour that has not changed yet.
            for (unsigned int k = to; k > from; --k) {
                containerAt(k)->SetFixedXY(containerAt(k - 1)->GetFixedXY());
                containerAt(k)->SetTag(containerAt(k - 1)->GetTag());
            }
        } else {
            // Runs upward, for the same reason.
            for (unsigned int k = to; k < from; ++k) {
                containerAt(k)->SetFixedXY(containerAt(k + 1)->GetFixedXY());
                containerAt(k)->SetTag(containerAt(k + 1)->GetTag());
            }
        }
        dragged->SetFixedXY(keptPos);
        dragged->SetTag(keptTag);
    }
    dragged->NeedParentUpdate();
    // The tile's new place becomes its home, so the next move measures from it and the fly-back
    // ends there.
    homePos_ = PointOf(dragged->GetFixedXY());
    RenumberPageTiles();
}

// Undoes the lift done by BeginTileDrag. The option goes back to 78 x 78 at (8, 8) with the normal
// picture, the delete button shows only for a removable tile, and the label returns to y 80.
void CAppViewUI::RestoreTileLook(CControlUI* option) {
    CContainerUI* container = ContainerOf(option);
    guarddesk::PlaceAppOption(option);
    option->SetBkImage(
        guarddesk::TileBackground(guarddesk::IconPathOfBackground(option->GetBkImage())));
    if (!container)
        return;
    if (CControlUI* del = container->GetItemAt(guarddesk::kDeleteItem))
        del->SetVisible(guarddesk::IsTileRemovable(option, &fixedAppIds_));
    if (CControlUI* label = container->GetItemAt(guarddesk::kLabelItem))
        label->SetFixedXY(SIZE{0, 80});
    container->NeedParentUpdate();
}

// Runs on release in edit mode. It reloads the slots of the page in view, restores the tile's look
// and sets the fly-back step per axis to a fifth of the distance, at least 1 px. For example, a
// proxy 230 px right of home moves 46 px a tick and lands on the fifth tick.
void CAppViewUI::EndTileDrag() {
    if (!guarddesk::EditMode || !pressedTile_)
        return;
    LoadPageSlots(GetShelf(ShelfId::kMyApps).current);
    if (!IsOwnAppTile(pressedTile_))
        return;
    dragging_ = false;
    firstMove_ = true;
    RestoreTileLook(pressedTile_);
    flyStep_.x = std::max<LONG>(1, std::labs(proxyPos_.x - homePos_.x) / 5);
    flyStep_.y = std::max<LONG>(1, std::labs(proxyPos_.y - homePos_.y) / 5);
    if (moved_) {
        if (!(proxyPos_ == homePos_))
            tileAnimation_ = true;
        // Armed even when the proxy already sits at home, so StepTileFlyBack still removes it and
        // saves the order.
        if (manager_)
            manager_->SetTimer(this, guarddesk::kTimerFlyBack, 1);
    }
}

// One tick of the fly-back, moving the proxy toward homePos_ by flyStep_ on each axis. On arrival
// it clears the drag state, removes the proxy and shows the real container with its delete button.
// It then keeps the add tile last on the last page, renumbers and has the frame save the order.
void CAppViewUI::StepTileFlyBack() {
    proxyPos_.x = Approach(proxyPos_.x, homePos_.x, flyStep_.x);
    proxyPos_.y = Approach(proxyPos_.y, homePos_.y, flyStep_.y);
    // Kept set on every tick, so presses and page turns stay blocked mid-flight.
    tileAnimation_ = true;
    if (dragProxy_) {
        dragProxy_->SetFixedXY(SIZE{proxyPos_.x, proxyPos_.y});
        dragProxy_->NeedParentUpdate();
    }
    if (!(proxyPos_ == homePos_))
        return;

    dragging_ = false;
    moved_ = false;
    tileAnimation_ = false;
    if (manager_)
        manager_->KillTimer(this, guarddesk::kTimerFlyBack);
    CContainerUI* body = GetShelf(ShelfId::kMyApps).container;
    if (dragProxy_ && body)
        body->Remove(dragProxy_);
    dragProxy_ = nullptr;
    proxyPos_ = POINT{0, 0};
    if (CContainerUI* container = ContainerOf(pressedTile_)) {
        container->SetVisible(true);
        if (CControlUI* del = container->GetItemAt(guarddesk::kDeleteItem))
            del->SetVisible(guarddesk::IsTileRemovable(pressedTile_, &fixedAppIds_));
    }
    const auto& pages = GetMyAppPages();
    // Only on the last page. If the add tile ended up in any container other than the last one in
    // deleteButtons_, it swaps positions with that last container.
    if (!pages.empty() && GetShelf(ShelfId::kMyApps).current + 1 == pages.size() &&
        !deleteButtons_.empty()) {
        CControlUI* last = deleteButtons_.back()->GetParent();
        for (CButtonUI* button : deleteButtons_) {
            CControlUI* container = button->GetParent();
            if (guarddesk::IsPlusTile(ItemOf(container, guarddesk::kOptionItem)) &&
                container != last) {
                SIZE plusPos = container->GetFixedXY();
                container->SetFixedXY(last->GetFixedXY());
                last->SetFixedXY(plusPos);
                break;
            }
        }
    }
    RenumberPageTiles();
    if (frame_)
        frame_->SaveAppOrder();
}

// Does nothing while a tile animates. Otherwise it sets the flag and disables the named add tile
// in edit mode. On every own-app page it then enables or disables the add tile's option, and shows
// each other tile's delete button only in edit mode and only when the tile is removable.
void CAppViewUI::SetEditMode(bool on) {
    if (tileAnimation_)
        return;
    guarddesk::EditMode = on;
    if (CControlUI* plus = manager_ ? manager_->FindControl(guarddesk::kPlusTileName) : nullptr)
        plus->SetEnabled(!on);
    for (CPage* page : GetMyAppPages()) {
        for (CButtonUI* del : page->deleteButtons) {
            CControlUI* option = ItemOf(del->GetParent(), guarddesk::kOptionItem);
            if (guarddesk::IsPlusTile(option))
                option->SetEnabled(!on);
            else
                del->SetVisible(on && guarddesk::IsTileRemovable(option, &fixedAppIds_));
        }
    }
}

// Removes the tile of deleteButton from its page. A silent call skips the removable check and the
// call to frame_->RemoveApp. The tile's page becomes the edit page, the slot it left is kept as
// deletedIndex_, and the last slot position is dropped. Then the gap close is armed and the refill
// from the next page starts.
void CAppViewUI::DeleteTile(CControlUI* deleteButton, bool silent) {
    CContainerUI* container = ContainerOf(deleteButton);
    CControlUI* option = ItemOf(container, guarddesk::kOptionItem);
    auto* page = container ? dynamic_cast<CPage*>(container->GetParent()) : nullptr;
    if (!option || !page)
        return;
    // The delete button shows only for removable tiles, but a click is not the
    // only road here: the school edition's fixed apps stay whatever asks.
    if (!silent && !guarddesk::IsTileRemovable(option, &fixedAppIds_))
        return;
    // Copied before the container is removed below.
    std::wstring appId = option->GetUserData().str();

    // The page the tile goes from is the page to edit and to refill, whichever
    // page is in view.
    const auto& pages = GetMyAppPages();
    auto pageIndex =
        static_cast<unsigned int>(std::find(pages.begin(), pages.end(), page) - pages.begin());
    if (page != editPage_)
        LoadPageSlots(pageIndex);

    auto* button = static_cast<CButtonUI*>(deleteButton);
    auto found = std::find(deleteButtons_.begin(), deleteButtons_.end(), button);
    if (found != deleteButtons_.end()) {
        // The tile's index is the first slot the gap close moves. After the erase, and with the
        // last position popped, entry j of deleteButtons_ pairs with slot j of slotPositions_.
        deletedIndex_ = static_cast<unsigned int>(found - deleteButtons_.begin());
        deleteButtons_.erase(found);
        if (!slotPositions_.empty())
            slotPositions_.pop_back();
    }
    auto onPage = std::find(page->deleteButtons.begin(), page->deleteButtons.end(), button);
    if (onPage != page->deleteButtons.end()) {
        // Cleared so a later drag or release does not act on the removed container's option.
        if (pressedTile_ && pressedTile_->GetParent() == container)
            pressedTile_ = nullptr;
        page->deleteButtons.erase(onPage);
        page->tileContainers.erase(
            std::remove(page->tileContainers.begin(), page->tileContainers.end(), container),
            page->tileContainers.end());
        if (!page->slotPositions.empty())
            page->slotPositions.pop_back();
        if (page->myAppCount > 0)
            --page->myAppCount;
        page->Remove(container);
    }
    // No gap close when the deleted tile held the page's last slot, since nothing follows it.
    if (deletedIndex_ < guarddesk::MyAppPageCapacity() - 1 && manager_)
        manager_->SetTimer(this, guarddesk::kTimerGapClose, 1);
    // Runs right after the gap close is armed, so the gap close and the refill flight can run at
    // once. Each one's end checks the other's timer.
    CompactPagesAfterRemoval();
    if (!silent) {
        SetRemoveSourceIsTile(true);
        if (frame_)
            frame_->RemoveApp(appId);
    }
}

// One tick of the gap close. Each tile from deletedIndex_ on moves toward its slot; a tile already
// there, or one with no container, counts as arrived. The step is 30 px per axis, or 15 px on the
// shorter axis and 15 times the integer ratio on the longer. For example, dx 300 and dy 100 give a
// ratio of 3, so steps of 45 and 15.
void CAppViewUI::StepGapClose() {
    tileAnimation_ = true;
    size_t arrived = 0;
    for (size_t j = deletedIndex_; j < deleteButtons_.size() && j < slotPositions_.size(); ++j) {
        CControlUI* container = deleteButtons_[j]->GetParent();
        if (!container) {
            ++arrived;
            continue;
        }
        POINT at = PointOf(container->GetFixedXY());
        POINT slot = slotPositions_[j];
        if (at == slot) {
            ++arrived;
            continue;
        }
        LONG dx = std::labs(slot.x - at.x);
        LONG dy = std::labs(slot.y - at.y);
        LONG r = (dx != 0 && dy != 0) ? std::max(dx, dy) / std::min(dx, dy) : 0;
        LONG sx = 30;
        LONG sy = 30;
        if (dx > dy && r > 1) {
            sx = 15 * r;
            sy = 15;
        } else if (dy > dx && r > 1) {
            sx = 15;
            sy = 15 * r;
        }
        container->SetFixedXY(SIZE{Approach(at.x, slot.x, sx), Approach(at.y, slot.y, sy)});
        container->NeedParentUpdate();
    }
    // All tiles are in place once deletedIndex_ plus the arrived count reaches the slot count.
    if (deletedIndex_ + arrived < slotPositions_.size())
        return;
    // A refill still flying keeps the flag until it lands.
    tileAnimation_ = manager_ && !manager_->TimerKilled(this, guarddesk::kTimerRefill);
    if (manager_) {
        manager_->KillTimer(this, guarddesk::kTimerGapClose);
        // Renumbers here only when TimerKilled reports the refill over. Otherwise OnTileSlideTimer
        // renumbers when it lands, so renumbering follows whichever of the two ends last.
        if (manager_->TimerKilled(this, guarddesk::kTimerRefill))
            RenumberPageTiles();
    }
}

// Walks all own-app pages in order to the first tile whose user data matches appId as a number. It
// makes that tile's page the edit page and deletes the tile silently; when nothing matches,
// nothing changes.
void CAppViewUI::RemoveTileByAppId(int appId) {
    // This road is not held back by running tile animations (a download can
    // fail at any time); they end first, so that two deletes never share the
    // gap close and the refill.
    if (tileAnimation_)
        FinishTileAnimations();
    const auto& pages = GetMyAppPages();
    for (size_t p = 0; p < pages.size(); ++p) {
        for (CButtonUI* button : pages[p]->deleteButtons) {
            CControlUI* option = ItemOf(button->GetParent(), guarddesk::kOptionItem);
            // The add tile and a tile without an id never match: an outside
            // "download failed" for app 0 must not take the app store away.
            if (!option || guarddesk::IsPlusTile(option) ||
                !guarddesk::NumericIdMatches(option->GetUserData().str(), appId))
                continue;
            // Makes this page the edit page before DeleteTile runs, since DeleteTile works on the
            // edit page's lists.
            LoadPageSlots(static_cast<unsigned int>(p));
            DeleteTile(button, true);
            return;
        }
    }
}
