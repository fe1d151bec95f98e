// Pages and tiles of the app view's shelves, the own-app pages filled from the
// user's list, the edit page's slot bookkeeping and the page strips of the
// three shelves.
#include <algorithm>

#include "guarddesk/applist/tile_specs.h"
#include "guarddesk/view/app_view.h"
#include "guarddesk/view/page_strip.h"
#include "guarddesk/view/tile_parts.h"
#include "platform/user/screen.h"

using namespace DuiLib;
using guarddesk::Shelf;
using guarddesk::ShelfId;

namespace {

// Makes the page float at the container's origin with a fixed size.
void PlacePage(CPage* page, int width, int height) {
    page->SetFixedXY(SIZE{0, 0});
    page->SetFixedWidth(width);
    page->SetFixedHeight(height);
    page->SetFloat(true);
}

}  // namespace

// Returns the existing page, or appends a new one only when pageIndex is exactly the next index.
// With 2 pages, index 1 returns the existing page, index 2 makes a page and index 3 gives nullptr.
// `made` reports whether a page was created.
CPage* CAppViewUI::ShelfPage(Shelf& shelf, unsigned int pageIndex, LPCTSTR nameFormat, bool* made) {
    *made = false;
    if (pageIndex > shelf.pages.size())
        return nullptr;
    if (pageIndex < shelf.pages.size())
        return shelf.pages[pageIndex];
    auto* page = new CPage(manager_, &fixedAppIds_);
    CDuiString name;
    name.Format(nameFormat, static_cast<int>(pageIndex));
    page->SetName(name);
    // A page out of view keeps its tiles unbuilt until it is shown.
    if (pageIndex != shelf.current)
        page->Hide();
    shelf.pages.push_back(page);
    // Without a container, the new page is kept in orphans_ instead.
    if (shelf.container)
        shelf.container->Add(page);
    else
        orphans_.emplace_back(page);
    *made = true;
    return page;
}

bool CAppViewUI::AddMyAppTile(LPCTSTR iconPath, LPCTSTR text, unsigned int pageIndex,
                              LPCTSTR tileName, LPCTSTR tagText) {
    Shelf& shelf = GetShelf(ShelfId::kMyApps);
    bool made = false;
    CPage* page = ShelfPage(shelf, pageIndex, L"CPage%d", &made);
    if (!page)
        return false;
    // Only a new page sets the container's height from the tile grid and places the page; the
    // pager is rebuilt at once unless a list load is under way, since that load rebuilds it once
    // at the end.
    if (made) {
        if (shelf.container) {
            shelf.container->SetFixedHeight(
                static_cast<int>(guarddesk::CurrentTileGrid().TileAreaHeight));
            PlaceMyAppPage(page, shelf.container->GetFixedHeight());
        }
        if (!loadingMyApps_)
            UpdateAppPager();
    }
    page->AddTile(iconPath, text, tileName, tagText);
    // A tile added to any page out of view leaves that page hidden, including pages made earlier.
    if (pageIndex != shelf.current)
        page->Hide();
    return true;
}

bool CAppViewUI::AddCommonAppTile(LPCTSTR iconPath, LPCTSTR text, unsigned int pageIndex,
                                  LPCTSTR tileName, LPCTSTR tagText) {
    Shelf& shelf = GetShelf(ShelfId::kCommon);
    bool made = false;
    CPage* page = ShelfPage(shelf, pageIndex, L"CComomnPage%d", &made);
    if (!page)
        return false;
    if (made && shelf.container)
        PlaceFullPage(page);
    page->AddCommonTile(iconPath, text, tileName, tagText);
    if (pageIndex != shelf.current)
        page->Hide();
    return true;
}

void CAppViewUI::AddTypeItem(LPCTSTR iconPath, LPCTSTR tagText, LPCTSTR tileName, LPCTSTR text) {
    // The check runs before the increment, so items 0 to 10 are added, eleven in all, and later
    // calls do nothing.
    if (typeCount_ > 10)
        return;
    auto* item = new CVerticalLayoutUI;
    CDuiString name;
    name.Format(L"type%d", static_cast<int>(typeCount_));
    item->SetName(name);
    item->SetFloat(true);
    item->SetFixedWidth(80);
    item->SetFixedHeight(100);
    item->SetTag(typeCount_);
    // Items are 90 pixels apart from x 15: item 3 sits at 3 * 90 + 15 = 285.
    item->SetFixedXY(SIZE{static_cast<int>(typeCount_ * 90 + 15), 8});

    auto* option = new COptionUI;
    guarddesk::SetAppIdentity(option, tileName, tagText);
    guarddesk::PlaceFloating(option, 13, 13, 54, 54);
    CDuiString background;
    background.Format(L"file='%s'  dest='5,5,49,49'", iconPath);
    option->SetBkImage(background);
    option->SetToolTip(text);
    option->SetHotImage(L"button\\fd.png");

    item->Add(option);
    item->Add(guarddesk::MakeTileLabel(text, 65, 80, 22, true));
    typeOptions_.push_back(option);
    // Without a type shelf that exposes a container, the item is kept in orphans_.
    auto* strip =
        typeShelf_ ? static_cast<CContainerUI*>(typeShelf_->GetInterface(L"Container")) : nullptr;
    if (strip)
        strip->Add(item);
    else
        orphans_.emplace_back(item);
    ++typeCount_;
}

// Builds the tiles of every page first, so callers see built tiles even on pages never shown.
const std::vector<CPage*>& CAppViewUI::GetMyAppPages() {
    for (CPage* page : shelves_[0].pages)
        page->BuildTiles();
    return shelves_[0].pages;
}

// Leaves loadingMyApps_ set so that AddMyAppTile skips its pager rebuilds; LoadMyApps and
// EndMyAppsWithPlus clear the flag and rebuild once, so FillMyApps must be followed by one of
// them.
void CAppViewUI::FillMyApps(const std::wstring& userListPath) {
    ClearMyApps();
    userListPath_ = userListPath;
    auto tiles = guarddesk::OwnAppTiles(guarddesk::ListFolders::Current(), userListPath,
                                        static_cast<int>(guarddesk::MyAppPageCapacity()));
    loadingMyApps_ = true;
    for (const guarddesk::TileSpec& tile : tiles) {
        AddMyAppTile(tile.picture.c_str(), tile.text.c_str(), static_cast<unsigned int>(tile.page),
                     tile.tileName.c_str(), tile.tagText.c_str());
    }
}

void CAppViewUI::LoadMyApps(const std::wstring& userListPath) {
    FillMyApps(userListPath);
    loadingMyApps_ = false;
    // With no pages, no pager is rebuilt.
    if (!GetShelf(ShelfId::kMyApps).pages.empty())
        UpdateAppPager();
}

void CAppViewUI::LoadMyAppsWithPlus(const std::wstring& userListPath) {
    FillMyApps(userListPath);
    // The plus tile's page is worked out after the fill, from the pages the list produced.
    EndMyAppsWithPlus(guarddesk::kPlusPicture, PlusPageIndex());
}

void CAppViewUI::EndMyAppsWithPlus(LPCTSTR picture, unsigned int page) {
    AddMyAppTile(picture, guarddesk::kPlusText, page, guarddesk::kPlusTileName, L"");
    loadingMyApps_ = false;
    UpdateAppPager();
}

void CAppViewUI::ClearMyApps() {
    Shelf& shelf = GetShelf(ShelfId::kMyApps);
    // Whatever moved on these pages goes with them.
    if (manager_) {
        // The my-app timers are killed before their pages go, so no timer runs against removed
        // pages.
        for (UINT id :
             {guarddesk::kTimerMySelect, guarddesk::kTimerMySnap, guarddesk::kTimerFlyBack,
              guarddesk::kTimerGapClose, guarddesk::kTimerLongPress, guarddesk::kTimerRefill})
            manager_->KillTimer(this, id);
    }
    if (shelf.container)
        shelf.container->RemoveAll();
    shelf.pages.clear();
    slotPositions_.clear();
    deleteButtons_.clear();
    // Every pointer into the cleared pages is reset, and edit mode is switched off.
    editPage_ = nullptr;
    pressedTile_ = nullptr;
    dragProxy_ = nullptr;
    floatingTile_ = nullptr;
    refillPage_ = nullptr;
    dragging_ = false;
    tileAnimation_ = false;
    moved_ = false;
    firstMove_ = true;
    animating_ = false;
    shelf.current = 0;
    shelf.target = 0;
    shelf.stepCounter = 0;
    guarddesk::EditMode = false;
}

void CAppViewUI::ClearCommonPages() {
    Shelf& shelf = GetShelf(ShelfId::kCommon);
    if (manager_) {
        manager_->KillTimer(this, guarddesk::kTimerCommonSelect);
        // animating_ is reset only when the common snap timer had not already been killed, so a
        // flag set by another animation is left alone.
        if (!manager_->TimerKilled(this, guarddesk::kTimerCommonSnap)) {
            manager_->KillTimer(this, guarddesk::kTimerCommonSnap);
            animating_ = false;
        }
    }
    if (shelf.container)
        shelf.container->RemoveAll();
    shelf.pages.clear();
    shelf.current = 0;
    shelf.target = 0;
    shelf.stepCounter = 0;
}

void CAppViewUI::LoadPageSlots(unsigned int pageIndex) {
    slotPositions_.clear();
    deleteButtons_.clear();
    const auto& pages = GetShelf(ShelfId::kMyApps).pages;
    // An out-of-range index leaves both lists empty and does not change editPage_.
    if (pages.empty() || pageIndex >= pages.size())
        return;
    editPage_ = pages[pageIndex];
    // The page's tiles are built before their slot positions and delete buttons are copied.
    editPage_->BuildTiles();
    slotPositions_ = editPage_->slotPositions;
    deleteButtons_ = editPage_->deleteButtons;
}

void CAppViewUI::UpdateAppPager() {
    // The strip is rebuilt with dot 0 selected whatever the current page is; the edit slots then
    // come from the current page.
    BuildAppPager(static_cast<unsigned int>(GetShelf(ShelfId::kMyApps).pages.size()), 0);
    LoadPageSlots(GetShelf(ShelfId::kMyApps).current);
}

void CAppViewUI::RenumberPageTiles() {
    // Reorders the edit page's delete buttons by the slot their tile container stands in; each
    // button's new index becomes its container's tag and its "Del%d" name. With no edit page,
    // deleteButtons_ is left empty.
    std::vector<CButtonUI*> buttons = deleteButtons_;
    deleteButtons_.clear();
    if (!editPage_)
        return;
    editPage_->deleteButtons.clear();
    // Walks the page's slots once; a slot no tile stands in stays empty, and
    // tiles standing in no slot keep their order after the others.
    std::vector<bool> placed(buttons.size(), false);
    unsigned int capacity = guarddesk::MyAppPageCapacity();
    auto take = [&](size_t j) {
        placed[j] = true;
        CButtonUI* button = buttons[j];
        auto index = static_cast<unsigned int>(deleteButtons_.size());
        if (CControlUI* container = button->GetParent())
            container->SetTag(index);
        CDuiString name;
        name.Format(L"Del%d", static_cast<int>(index));
        button->SetName(name);
        deleteButtons_.push_back(button);
        editPage_->deleteButtons.push_back(button);
    };
    // Example: A in slot 2, B in slot 0, C with no parent gives B Del0, A Del1, C Del2. Two tiles
    // in one slot: the second goes to the trailing group.
    for (unsigned int slot = 0; slot < capacity; ++slot) {
        for (size_t j = 0; j < buttons.size(); ++j) {
            CControlUI* container = buttons[j]->GetParent();
            if (placed[j] || !container)
                continue;
            SIZE xy = container->GetFixedXY();
            if (guarddesk::SlotOfPoint(xy.cx, xy.cy) == slot) {
                take(j);
                break;
            }
        }
    }
    for (size_t j = 0; j < buttons.size(); ++j) {
        if (!placed[j])
            take(j);
    }
    // Only buttons whose parent exposes a container enter tileContainers, so C in the example is
    // left out.
    editPage_->tileContainers.clear();
    for (CButtonUI* button : editPage_->deleteButtons) {
        if (auto* container = static_cast<CContainerUI*>(
                button->GetParent() ? button->GetParent()->GetInterface(L"Container") : nullptr))
            editPage_->tileContainers.push_back(container);
    }
}

void CAppViewUI::PlaceMyAppPage(CPage* page, int height) {
    PlacePage(page, GetSystemMetrics(SM_CXSCREEN), height);
}

void CAppViewUI::PlaceFullPage(CPage* page) {
    // A full page is the screen's height less 130.
    PlacePage(page, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) - 130);
}

unsigned int CAppViewUI::PlusPageIndex() const {
    const auto& pages = shelves_[0].pages;
    // No pages give a last-page count of 0.
    int last = pages.empty() ? 0 : static_cast<int>(pages.back()->myAppCount);
    return static_cast<unsigned int>(guarddesk::PlusTilePage(
        static_cast<int>(pages.size()), last, static_cast<int>(guarddesk::MyAppPageCapacity())));
}

// ---- the three shelves' strips ------------------------------------------------------------

void CAppViewUI::BuildAppPager(unsigned int count, unsigned int selected) {
    if (!manager_)
        return;
    CControlUI* strip = manager_->FindControl(L"AppPageOption");
    if (!strip)
        return;
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    CDuiString pos;
    // The strip is placed from the screen size on each rebuild; 1366x768 gives "0,348,1366,240".
    pos.Format(L"%d,%d,%d,%d", 0, height - 420, width, 240);
    strip->SetAttribute(L"pos", pos);
    int room = 0;
    // Room is the parent's width, or 0 when the strip has no parent.
    if (CControlUI* parent = strip->GetParent())
        room = parent->GetPos().right - parent->GetPos().left;
    guarddesk::BuildPageStrip(strip, guarddesk::kAppStripRow, static_cast<int>(count), room,
                              static_cast<int>(selected), true);
}

void CAppViewUI::BuildCommonPager(unsigned int count) {
    // The common strip is looked up once and cached; unlike the app strip, it uses the screen
    // width as its room and always selects dot 0.
    if (!commonStrip_ && manager_)
        commonStrip_ = manager_->FindControl(L"ComOption");
    guarddesk::BuildPageStrip(commonStrip_, guarddesk::kCommonStripRow, static_cast<int>(count),
                              GetSystemMetrics(SM_CXSCREEN), 0, false);
}

void CAppViewUI::BuildSchoolPager(unsigned int count) {
    // The school strip is cached the same way as the common strip.
    if (!schoolStrip_ && manager_)
        schoolStrip_ = manager_->FindControl(L"SchOption");
    guarddesk::BuildPageStrip(schoolStrip_, guarddesk::kSchoolStripRow, static_cast<int>(count),
                              GetSystemMetrics(SM_CXSCREEN), 0, false);
}

void CAppViewUI::SelectAppPager(unsigned int index) {
    // The app strip is looked up by name on every selection, while the other two strips use their
    // cached controls.
    if (manager_)
        guarddesk::SelectStripDot(manager_, manager_->FindControl(L"AppPageOption"),
                                  guarddesk::kAppStripRow, static_cast<int>(index));
}

void CAppViewUI::SelectCommonPager(unsigned int index) {
    guarddesk::SelectStripDot(manager_, commonStrip_, guarddesk::kCommonStripRow,
                              static_cast<int>(index));
}

void CAppViewUI::SelectSchoolPager(unsigned int index) {
    guarddesk::SelectStripDot(manager_, schoolStrip_, guarddesk::kSchoolStripRow,
                              static_cast<int>(index));
}
