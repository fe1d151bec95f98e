// The refill after a delete: the first tile of the next own-app page flies
// into the freed last place of the page the tile left, every later tile takes
// over its successor's app, and the last page loses its last tile.
#include <algorithm>
#include <cstdlib>

#include "guarddesk/applist/tile_specs.h"
#include "guarddesk/view/app_view.h"
#include "guarddesk/view/tile_icon.h"
#include "guarddesk/view/tile_parts.h"
#include "platform/user/screen.h"

using namespace DuiLib;
using guarddesk::AnimationOf;
using guarddesk::Approach;
using guarddesk::ItemOf;
using guarddesk::PlaceFloating;
using guarddesk::ShelfId;

namespace {

// At least one pixel a tick, so a flight over a short distance still ends.
LONG StepOf(LONG distance) {
    // A fifth of the distance, made positive; a distance under 5 px either way gives 1. For
    // example, -1590 gives 318 and 3 gives 1.
    LONG step = distance / 5;
    return step == 0 ? 1 : std::labs(step);
}

// The option `option` of container `to` becomes the add tile, as `source` is.
void BecomePlusTile(CContainerUI* to, CControlUI* option, CControlUI* source) {
    // The label reads kPlusText and the delete button is hidden, whatever the mode.
    guarddesk::ShapePlusOption(option, guarddesk::kPlusPicture, source->GetToolTip());
    if (CControlUI* label = to->GetItemAt(guarddesk::kLabelItem))
        label->SetText(guarddesk::kPlusText);
    if (CControlUI* del = to->GetItemAt(guarddesk::kDeleteItem))
        del->SetVisible(false);
}

// The option `option` of container `to` takes over the app of `source`, the option of `from`.
void TakeOverApp(CContainerUI* to, CControlUI* option, CContainerUI* from, CControlUI* source,
                 const std::vector<std::wstring>& fixedAppIds) {
    // Name, picture, tooltip, id and tag are copied one by one; the container itself stays where
    // it is.
    option->SetName(source->GetName());
    option->SetBkImage(source->GetBkImage());
    option->SetToolTip(source->GetToolTip());
    option->SetUserData(source->GetUserData());
    option->SetTag(source->GetTag());
    CControlUI* label = to->GetItemAt(guarddesk::kLabelItem);
    CControlUI* sourceLabel = from->GetItemAt(guarddesk::kLabelItem);
    if (label && sourceLabel)
        label->SetText(sourceLabel->GetText());
    // The app that lands here decides, not the one that was here: a
    // fixed app must not inherit a delete button.
    if (CControlUI* del = to->GetItemAt(guarddesk::kDeleteItem))
        del->SetVisible(guarddesk::EditMode && guarddesk::IsTileRemovable(option, &fixedAppIds));
}

// A download in progress stays with its app: `to`'s animation runs and shows as `from`'s does.
void TakeOverDownload(CContainerUI* to, CContainerUI* from) {
    CAnimationUI* mine = AnimationOf(to);
    CAnimationUI* theirs = AnimationOf(from);
    if (!mine || !theirs)
        return;
    // Starts or stops only when the two states differ, so a running animation is not restarted.
    bool running = theirs->IsAnimating();
    if (running && !mine->IsAnimating())
        mine->StartAnim();
    else if (!running && mine->IsAnimating())
        mine->StopAnim();
    mine->SetVisible(theirs->IsVisible());
}

}  // namespace

// Keeps what AddMyAppTile needs to rebuild the flown tile on landing. The add tile's background is
// kept whole; any other is cut down to its picture path.
void CAppViewUI::RememberMovedTile(const CDuiString& name, const CDuiString& text,
                                   const CDuiString& background) {
    movedName_ = name;
    movedText_ = text;
    movedPicture_ =
        name == guarddesk::kPlusTileName ? background : guarddesk::IconPathOfBackground(background);
}

void CAppViewUI::MakeFloatingTile(CControlUI* option) {
    CControlUI* container = option->GetParent();
    bool plus = guarddesk::IsPlusTile(option);
    auto* tile = new CVerticalLayoutUI;
    PlaceFloating(tile, floatPos_.x, floatPos_.y, container->GetFixedWidth(),
                  container->GetFixedHeight());
    tile->SetTag(container->GetTag());
    tile->SetName(option->GetName());
    tile->SetUserData(option->GetUserData());

    auto* picture = new CButtonUI;
    if (plus)
        PlaceFloating(picture, 5, 5, 70, 70);
    else
        PlaceFloating(picture, 1, 1, 78, 78);
    picture->SetBkImage(option->GetBkImage());
    CControlUI* oldLabel = ItemOf(container, guarddesk::kLabelItem);
    CLabelUI* label =
        guarddesk::MakeTileLabel(oldLabel ? oldLabel->GetText().GetData() : L"", 80, 80, 38, false);
    auto* del = new CButtonUI;
    PlaceFloating(del, 55, 0, 23, 23);
    del->SetNormalImage(L"delete\\delete_nor.png");
    del->SetVisible(!plus);
    tile->Add(picture);
    tile->Add(label);
    tile->Add(del);
    refillPage_->Add(tile);
    floatingTile_ = tile;
    RememberMovedTile(option->GetName(), label->GetText(), option->GetBkImage());
}

// Refills the edit page from the page after it. Nothing happens when the edit page is not found,
// is the last page, or a refill is already flying. The order matters: the next page's first tile
// is copied into the floating tile before ShiftTilesBackFrom overwrites it, and only then is the
// last tile dropped.
void CAppViewUI::CompactPagesAfterRemoval() {
    const auto& pages = GetMyAppPages();
    // The page the tile left (the edit page), which need not be the one in view.
    auto at = std::find(pages.begin(), pages.end(), editPage_);
    if (at == pages.end() || at + 1 == pages.end() || floatingTile_)
        return;
    const auto editIndex = static_cast<size_t>(at - pages.begin());
    if (!FlyInFirstTileOf(pages[editIndex + 1]))
        return;
    ShiftTilesBackFrom(editIndex + 1);
    DropLastOwnAppTile(static_cast<unsigned int>(editIndex));
}

// Starts the flight at the right screen edge, at the first row's height, and aims it at a page's
// last slot. For example, on a 1920 px screen with 9 columns and 5 rows, the target is slot 44 at
// (1715, 639). The flight starts at (1920, 35) with steps of 41 and 120 px a tick.
bool CAppViewUI::FlyInFirstTileOf(CPage* next) {
    if (next->tileContainers.empty())
        return false;
    CContainerUI* first = next->tileContainers.front();
    refillPage_ = editPage_;
    int width = GetSystemMetrics(SM_CXSCREEN);
    floatPos_ = POINT{width, static_cast<LONG>(guarddesk::CurrentTileGrid().TileGapY)};
    floatTarget_ = guarddesk::SlotPoint(guarddesk::MyAppPageCapacity() - 1);
    floatStep_ = POINT{StepOf(floatTarget_.x - floatPos_.x), StepOf(floatTarget_.y - floatPos_.y)};

    CControlUI* lifted = ItemOf(first, guarddesk::kOptionItem);
    if (!lifted)
        return false;
    // Kept as decimal text for AddMyAppTile when the tile lands.
    movedTag_.Format(L"%d", static_cast<int>(lifted->GetTag()));
    CAnimationUI* liftedAnimation = AnimationOf(first);
    // Whether the source tile was downloading; the landed tile restarts its animation from this.
    movedDownloading_ = liftedAnimation && liftedAnimation->IsAnimating();
    MakeFloatingTile(lifted);
    // The wheel and the strips must not turn pages while the tile flies.
    tileAnimation_ = true;
    if (manager_)
        manager_->SetTimer(this, guarddesk::kTimerRefill, 1);
    return true;
}

// Joins the containers of all pages from firstPage on, and lets each take over the app, label,
// delete visibility and download state of the one after it. For example, with pages [A B][C +], A
// takes B, B takes C, C becomes the add tile, and the last container is left for
// DropLastOwnAppTile.
void CAppViewUI::ShiftTilesBackFrom(size_t firstPage) {
    const auto& pages = GetShelf(ShelfId::kMyApps).pages;
    std::vector<CContainerUI*> later;
    for (size_t i = firstPage; i < pages.size(); ++i)
        later.insert(later.end(), pages[i]->tileContainers.begin(), pages[i]->tileContainers.end());
    for (size_t i = 0; i + 1 < later.size(); ++i) {
        CContainerUI* to = later[i];
        CContainerUI* from = later[i + 1];
        CControlUI* option = to->GetItemAt(guarddesk::kOptionItem);
        CControlUI* source = from->GetItemAt(guarddesk::kOptionItem);
        if (!option || !source)
            continue;
        if (guarddesk::IsPlusTile(source))
            BecomePlusTile(to, option, source);
        else
            TakeOverApp(to, option, from, source, fixedAppIds_);
        TakeOverDownload(to, from);
    }
}

// Removes the last container of the last page along with its slot position, delete button and
// own-app count. If that empties the page, the page is removed too and a current index past the
// end moves onto the new last page. The pager is then rebuilt and the edit page's slots are
// reloaded by index.
void CAppViewUI::DropLastOwnAppTile(unsigned int editIndex) {
    guarddesk::Shelf& shelf = GetShelf(ShelfId::kMyApps);
    CPage* last = shelf.pages.back();
    if (!last->tileContainers.empty()) {
        CContainerUI* gone = last->tileContainers.back();
        // Cleared so the press state never points into the removed container.
        if (pressedTile_ && pressedTile_->GetParent() == gone)
            pressedTile_ = nullptr;
        last->tileContainers.pop_back();
        if (!last->slotPositions.empty())
            last->slotPositions.pop_back();
        if (!last->deleteButtons.empty())
            last->deleteButtons.pop_back();
        if (last->myAppCount > 0)
            --last->myAppCount;
        last->Remove(gone);
    }
    if (!last->tileContainers.empty())
        return;
    shelf.pages.pop_back();
    if (shelf.container)
        shelf.container->Remove(last);
    unsigned int count = static_cast<unsigned int>(shelf.pages.size());
    if (shelf.current >= count) {
        shelf.current = count - 1;
        shelf.target = shelf.current;
        RestPages(shelf);
    }
    BuildAppPager(count, shelf.current);
    LoadPageSlots(editIndex);
}

void CAppViewUI::OnTileSlideTimer() {
    if (!floatingTile_ || !refillPage_) {
        if (manager_)
            manager_->KillTimer(this, guarddesk::kTimerRefill);
        return;
    }
    floatPos_.x = Approach(floatPos_.x, floatTarget_.x, floatStep_.x);
    floatPos_.y = Approach(floatPos_.y, floatTarget_.y, floatStep_.y);
    floatingTile_->SetFixedXY(SIZE{floatPos_.x, floatPos_.y});
    floatingTile_->NeedParentUpdate();
    if (floatPos_.x != floatTarget_.x || floatPos_.y != floatTarget_.y)
        return;

    if (manager_)
        manager_->KillTimer(this, guarddesk::kTimerRefill);
    CPage* page = refillPage_;
    page->Remove(floatingTile_);
    floatingTile_ = nullptr;
    floatPos_ = POINT{0, 0};
    const auto& pages = GetMyAppPages();
    auto index =
        static_cast<unsigned int>(std::find(pages.begin(), pages.end(), page) - pages.begin());
    AddMyAppTile(movedPicture_, movedText_, index, movedName_, movedTag_);
    CContainerUI* landed = page->tileContainers.empty() ? nullptr : page->tileContainers.back();
    if (CAnimationUI* animation = landed && movedDownloading_ ? AnimationOf(landed) : nullptr) {
        animation->SetVisible(true);
        animation->StartAnim();
    }
    movedDownloading_ = false;
    // On the edit page, the new tile's delete button and its target slot are appended to the lists
    // StepGapClose walks, replacing the entry DeleteTile popped.
    if (page == editPage_ && !page->deleteButtons.empty()) {
        deleteButtons_.push_back(page->deleteButtons.back());
        slotPositions_.push_back(floatTarget_);
    }
    // Drag state and the animation flag are cleared, and tiles renumbered, only once the gap close
    // is over too; otherwise StepGapClose's end takes over the renumbering.
    if (!manager_ || manager_->TimerKilled(this, guarddesk::kTimerGapClose)) {
        dragging_ = false;
        moved_ = false;
        tileAnimation_ = false;
        RenumberPageTiles();
    }
}
