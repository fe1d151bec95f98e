// The app view's list loaders: the common shelf, the type strip and the school shelf from
// their lists, the download tiles and the refresh of an app's tiles. The rest of the view makes
// the controls; these members place the tiles the lists give (guarddesk/applist/tile_specs.h).
#include <string>

#include "guarddesk/applist/app_list_files.h"
#include "guarddesk/applist/tile_specs.h"
#include "guarddesk/view/app_view.h"
#include "guarddesk/view/tile_icon.h"
#include "guarddesk/view/tile_parts.h"

using namespace DuiLib;
using guarddesk::AnimationOf;
using guarddesk::ItemOf;
using guarddesk::kLabelItem;
using guarddesk::kOptionItem;
using guarddesk::ListFolders;
using guarddesk::Shelf;
using guarddesk::ShelfId;

namespace {

// Returns null both for a null control and for a control that does not answer to "Container".
CContainerUI* AsContainer(CControlUI* control) {
    return control ? static_cast<CContainerUI*>(control->GetInterface(L"Container")) : nullptr;
}

}  // namespace

void CAppViewUI::LoadCommonPage() {
    // Clears the common pages first, so a reload does not add its tiles a second time. Each tile
    // goes to the page the list assigns, for the current full-page capacity.
    ClearCommonPages();
    for (const auto& tile :
         guarddesk::CommonPageTiles(ListFolders::Current(), guarddesk::FullPageCapacity())) {
        AddCommonAppTile(tile.picture.c_str(), tile.text.c_str(),
                         static_cast<unsigned int>(tile.page), tile.tileName.c_str(),
                         tile.tagText.c_str());
    }
}

void CAppViewUI::LoadTypePage() {
    ClearTypePage();
    // The strip's items depend on schoolEdition_ and role_, so SetSchoolEdition must run before
    // this to get the school's list.
    for (const auto& tile :
         guarddesk::TypeStripTiles(ListFolders::Current(), schoolEdition_, role_)) {
        AddTypeItem(tile.picture.c_str(), tile.tagText.c_str(), tile.tileName.c_str(),
                    tile.text.c_str());
    }
}

void CAppViewUI::SetSchoolEdition(const std::wstring& role) {
    // Only records the edition and role; they take effect at the next LoadTypePage.
    schoolEdition_ = true;
    role_ = role;
}

void CAppViewUI::ClearTypePage() {
    CControlUI* strip = typeShelf_;
    // Falls back to looking up "horshelf" when this runs before InitView has stored typeShelf_.
    // The count and the option list are reset even when no strip is found.
    if (strip == nullptr && manager_ != nullptr)
        strip = manager_->FindControl(L"horshelf");
    if (CContainerUI* container = AsContainer(strip))
        container->RemoveAll();
    typeCount_ = 0;
    typeOptions_.clear();
}

void CAppViewUI::LoadSchoolPages(const std::wstring& userId) {
    Shelf& shelf = GetShelf(ShelfId::kSchool);
    if (shelf.container)
        shelf.container->RemoveAll();
    // The shelf is emptied and reset to page 0 before the list is read. When the list yields
    // nothing, the shelf stays empty and no pager is built.
    shelf.pages.clear();
    shelf.current = 0;
    shelf.target = 0;
    auto tiles =
        guarddesk::SchoolPageTiles(ListFolders::Current(), userId, guarddesk::FullPageCapacity());
    if (!tiles)
        return;
    for (const auto& tile : *tiles) {
        AddSchoolAppTile(tile.picture.c_str(), tile.text.c_str(),
                         static_cast<unsigned int>(tile.page), tile.tileName.c_str(),
                         tile.tagText.c_str());
    }
    // The pager is built once, after every tile has its page.
    BuildSchoolPager(static_cast<unsigned int>(shelf.pages.size()));
}

bool CAppViewUI::AddSchoolAppTile(LPCTSTR iconPath, LPCTSTR text, unsigned int pageIndex,
                                  LPCTSTR tileName, LPCTSTR tagText) {
    Shelf& shelf = GetShelf(ShelfId::kSchool);
    // Pages are made only in order. With 2 pages, index 2 makes "CSchoolPage2" and index 3 is
    // refused with false.
    if (pageIndex > shelf.pages.size())
        return false;
    CPage* page;
    if (pageIndex == shelf.pages.size()) {
        page = new CPage(manager_);
        CDuiString name;
        name.Format(L"CSchoolPage%d", static_cast<int>(pageIndex));
        page->SetName(name);
        if (pageIndex != shelf.current)
            page->Hide();
        shelf.pages.push_back(page);
        // Without a layout container the page is kept in orphans_, so the view still frees it.
        if (shelf.container) {
            PlaceFullPage(page);
            shelf.container->Add(page);
        } else {
            orphans_.emplace_back(page);
        }
    } else {
        page = shelf.pages[pageIndex];
    }
    page->AddSchoolTile(tileName, iconPath, text, tagText);
    if (pageIndex != shelf.current)
        page->Hide();
    return true;
}

void CAppViewUI::ShowDownloadingTile(int appId) {
    // An id the list does not know changes nothing.
    auto tile = guarddesk::DownloadingTile(ListFolders::Current(), appId);
    if (!tile)
        return;
    ConvertPlusToPendingTile(tile->tileName.c_str(), tile->picture.c_str(), tile->text.c_str(),
                             tile->tagText.c_str());
}

void CAppViewUI::ConvertPlusToPendingTile(LPCTSTR tileName, LPCTSTR picture, LPCTSTR text,
                                          LPCTSTR tagText) {
    Shelf& shelf = GetShelf(ShelfId::kMyApps);
    if (shelf.pages.empty() || manager_ == nullptr)
        return;
    // The last page's tiles are built first, because the PLUS tile is searched for among its built
    // children.
    shelf.pages.back()->BuildTiles();
    CControlUI* plus = manager_->FindSubControlByName(shelf.pages.back(), guarddesk::kPlusTileName);
    CContainerUI* container = plus ? AsContainer(plus->GetParent()) : nullptr;
    if (container == nullptr)
        return;
    // The PLUS tile becomes the pending tile. Nothing holds on to it: the finished download
    // finds it by its running animation, and the main window drops it by its app id.
    if (CControlUI* option = ItemOf(container, kOptionItem)) {
        guarddesk::ShapeAppOption(option, tileName, tagText, guarddesk::TileBackground(picture),
                                  text);
        option->SetEnabled(true);
    }
    if (CControlUI* label = ItemOf(container, kLabelItem))
        label->SetText(text);
    if (CAnimationUI* animation = AnimationOf(container)) {
        animation->SetVisible(true);
        animation->StartAnim();
    }

    if (CControlUI* roll = manager_->FindControl(L"rollHor")) {
        if (auto* body = AsContainer(manager_->FindControl(L"PanelViewVerBody")))
            body->Remove(roll);
    }

    // A fresh PLUS tile goes where PlusPageIndex says, which is a new page when the last page is
    // full. The view moves there when that is not the current page.
    const unsigned int page = PlusPageIndex();
    AddMyAppTile(guarddesk::kPlusPicture, guarddesk::kPlusText, page, guarddesk::kPlusTileName,
                 L"");
    if (page != shelf.current) {
        SelectPage(page);
        SelectAppPager(page);
    }
    NeedParentUpdate();
}

void CAppViewUI::ShowDownloadedTile(int appId) {
    auto picture = guarddesk::DownloadedPicture(ListFolders::Current(), appId);
    if (!picture)
        return;
    CContainerUI* finishing = nullptr;
    // GetMyAppPages builds the tiles of pages not shown yet. When several tiles are animating, the
    // last one found is finished. When none is animating, nothing changes.
    for (CPage* page : GetMyAppPages()) {
        for (CContainerUI* container : page->tileContainers) {
            CAnimationUI* animation = AnimationOf(container);
            if (animation && animation->IsAnimating())
                finishing = container;
        }
    }
    if (finishing == nullptr)
        return;
    // The one-blank background form, so the picture path reads back whole (refill, drag).
    if (CControlUI* option = ItemOf(finishing, kOptionItem))
        option->SetBkImage(guarddesk::TileBackground(picture->c_str()));
    if (CAnimationUI* animation = AnimationOf(finishing)) {
        animation->StopAnim();
        animation->SetVisible(false);
    }
}

void CAppViewUI::RefreshAppTiles(int appId) {
    // Every own-app tile whose user data matches appId as a number takes the refreshed tooltip,
    // name, picture, id and label; PLUS tiles are skipped.
    for (const auto& tile : guarddesk::RefreshedTiles(ListFolders::Current(), appId)) {
        for (CPage* page : GetMyAppPages()) {
            for (CContainerUI* container : page->tileContainers) {
                CControlUI* option = ItemOf(container, kOptionItem);
                if (option == nullptr || guarddesk::IsPlusTile(option) ||
                    !guarddesk::NumericIdMatches(option->GetUserData().GetData(), appId))
                    continue;
                option->SetToolTip(tile.text.c_str());
                // The tile keeps the own-app prefix, so it still launches and drags.
                option->SetName(tile.tileName.c_str());
                option->SetBkImage(guarddesk::TileBackground(tile.picture.c_str()));
                option->SetUserData(tile.appId.c_str());
                if (CControlUI* label = ItemOf(container, kLabelItem))
                    label->SetText(tile.text.c_str());
            }
        }
    }
}

void CAppViewUI::LoadUserPagesWithPlus() {
    // Without a remembered user list nothing is loaded, so the pages and the add tile stay as they
    // were.
    if (userListPath_.empty())
        return;
    const std::wstring userList = userListPath_;
    FillMyApps(userList);
    // Here a new page starts once the last one holds two rows' worth of tiles.
    const auto& pages = GetShelf(ShelfId::kMyApps).pages;
    // An empty list gives 0 pages and 0 tiles, so the add tile goes to page 0. With TileColumns 6
    // the threshold is 12: three pages with 12 tiles on the last put it on a new page 3, and with
    // 11 it stays on page 2.
    const int lastPageTiles = pages.empty() ? 0 : static_cast<int>(pages.back()->myAppCount);
    const int page = guarddesk::PlusTilePage(static_cast<int>(pages.size()), lastPageTiles,
                                             static_cast<int>(2 * guarddesk::CurrentTileGrid().TileColumns));
    EndMyAppsWithPlus(L"bookling\\add1.png", static_cast<unsigned int>(page));
}
