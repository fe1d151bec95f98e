// CAppViewUI: guarddesk's app view, the control made for the layout class
// "PanelView". It builds "PanelView.xml" into itself and shows the child's
// apps as tiles on three shelves of pages (own apps, common, school) plus a
// strip of app-type items; it slides, swipes and snaps between pages on
// control timers, hosts tile editing (long press, drag and drop, delete, the
// refill of pages after a delete) and calls the main window back only through
// `IDozedurodarFrameWnd` (RemoveApp after a delete, SaveAppOrder after a drop).
//
// Life: made by the main window's builder callback, owned by the layout. Inert
// until "windowinit" (the view registers as notifier in its constructor, so
// it hears "windowinit" before the main window). When the window is destroyed
// every running animation is finished at once, so no flag stays set.
//
// Where the members are defined: all in this folder (guarddesk/view): the
// view, pages, tiles, strips, slides, editing and refill, and the list
// loaders in app_view_loading.cpp, which take which tiles go where from the
// lists (guarddesk/applist). The lock operations forward to the view's
// `LockState` (guarddesk/lock), attached at "windowinit"; timer 29 runs its
// countdown.
//
// Add tile (PLUS) placement: the last own-app page (page 0 when there is none),
// or a new page when the last one already holds TileColumns x TileRows tiles;
// `PlusPageIndex` gives it. The view's own reload at "windowinit"
// (`LoadUserPagesWithPlus`) has a rule of its own: a new page once the last one
// holds two rows' worth (2 x TileColumns), with the picture "bookling\add1.png".
//
// Thread safety: UI thread only; no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "guarddesk/frame/frame_interface.h"
#include "guarddesk/view/page.h"
#include "guarddesk/view/tile_edit_mode.h"
#include "guarddesk/view/tile_grid.h"
#include "platform/duilib/UIlib.h"

// The view's page selection as the main window and the strips see it.
class IAppView {
public:
    virtual ~IAppView() = default;
    virtual void SelectPage(unsigned int index) = 0;
    virtual void SelectCommonPage(unsigned int index) = 0;
};

namespace guarddesk {

// Timer ids of the view (all on the view control).
enum AppViewTimer : UINT {
    kTimerMySelect = 20,
    kTimerMySnap = 21,
    kTimerFlyBack = 22,
    kTimerGapClose = 23,
    kTimerLongPress = 24,
    kTimerCommonSelect = 26,
    kTimerCommonSnap = 27,
    kTimerRefill = 28,
    kTimerLockCountdown = 29,
    kTimerSchoolSelect = 31,
    kTimerSchoolSnap = 32,
};

enum class ShelfId { kMyApps = 0, kCommon = 1, kSchool = 2 };

// One shelf of pages and its slide, swipe and snap state.
struct Shelf {
    ShelfId id = ShelfId::kMyApps;
    std::vector<CPage*> pages;  // owned by `container`
    unsigned int current = 0;
    unsigned int target = 0;
    unsigned int stepCounter = 0;  // not 0 while a slide runs
    unsigned int stepCount = 5;
    int snapX = 0;        // where the page edge being snapped is now
    int snapTargetX = 0;  // where it comes to rest
    int snapOffset = 0;   // current page's left minus snapX while snapping
    RECT home{};          // a page's rectangle at rest, saved at the first swipe
    DuiLib::CContainerUI* container = nullptr;
    DuiLib::COptionUI* option = nullptr;
};

// The main window's shelf options "myappopt", "sugappopt" and "schoolopt": a "selectchanged"
// from one of them shows page 0, 1 or 2 of the tab layout "switchTab". Other messages, other
// senders and a layout without the tabs change nothing.
void SelectShelfTab(DuiLib::CPaintManagerUI& manager, const DuiLib::TNotifyUI& msg);

}  // namespace guarddesk

class AppViewWindowWatch;
class LockState;

class CAppViewUI : public DuiLib::CContainerUI, public IAppView, public DuiLib::INotifyUI {
public:
    CAppViewUI(DuiLib::CPaintManagerUI* manager, DuiLib::IDialogBuilderCallback* callback,
               IDozedurodarFrameWnd* frame);
    ~CAppViewUI() override;

    LPCTSTR GetClass() const override { return L"AppViewUI"; }
    LPVOID GetInterface(LPCTSTR pstrName) override;

    // ---- view (app view control) ---------------------------------------------------------
    void SelectPage(unsigned int index) override;
    void SelectCommonPage(unsigned int index) override;
    void ShowSchoolPage(unsigned int index);
    // One page forward (down the wheel) or back on the visible shelf.
    void TurnPage(bool forward);
    void Notify(DuiLib::TNotifyUI& msg) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void InitView();
    // Ends every running slide, snap and tile animation at its end point.
    void FinishAnimations();

    // ---- pages and tiles -----------------------------------------------------------------
    bool AddMyAppTile(LPCTSTR iconPath, LPCTSTR text, unsigned int pageIndex, LPCTSTR tileName,
                      LPCTSTR tagText);
    bool AddCommonAppTile(LPCTSTR iconPath, LPCTSTR text, unsigned int pageIndex, LPCTSTR tileName,
                          LPCTSTR tagText);
    void AddTypeItem(LPCTSTR iconPath, LPCTSTR tagText, LPCTSTR tileName, LPCTSTR text);
    void LoadMyApps(const std::wstring& userListPath);
    // The list's tiles and then the add tile on its page, with the pager built once
    // for both.
    void LoadMyAppsWithPlus(const std::wstring& userListPath);
    void ClearMyApps();
    void ClearCommonPages();
    void LoadPageSlots(unsigned int pageIndex);
    void UpdateAppPager();
    void RenumberPageTiles();
    void PlaceMyAppPage(CPage* page, int height);
    void PlaceFullPage(CPage* page);
    unsigned int PlusPageIndex() const;

    // ---- page strips ---------------------------------------------------------------------
    void BuildAppPager(unsigned int count, unsigned int selected);
    void BuildCommonPager(unsigned int count);
    void BuildSchoolPager(unsigned int count);
    void SelectAppPager(unsigned int index);
    void SelectCommonPager(unsigned int index);
    void SelectSchoolPager(unsigned int index);

    // ---- tile editing --------------------------------------------------------------------
    void OnTileDown(int x, int y);
    void EndTileDrag();
    void DragTileTo(int x, int y);
    void SetEditMode(bool on);
    void DeleteTile(DuiLib::CControlUI* deleteButton, bool silent);
    void RemoveTileByAppId(int appId);
    bool IsTileAnimating() const { return tileAnimation_; }
    // The school edition's fixed apps: ids whose tiles never offer a delete (IsTileRemovable).
    std::vector<std::wstring>& FixedAppIds() { return fixedAppIds_; }

    // ---- refill after a delete and school slides -----------------------------------------
    void CompactPagesAfterRemoval();
    void OnTileSlideTimer();
    void OnSchoolPageSlideTimer();
    void OnSchoolPageDrag(int dx);
    void DragSchoolPages(int d);
    bool EndSchoolPageSwipe(POINT up, POINT down);

    // ---- loading lists into tiles (app_view_loading.cpp) ----------------------------------
    void LoadCommonPage();
    void LoadTypePage();
    void SetSchoolEdition(const std::wstring& role);
    void LoadSchoolPages(const std::wstring& userId);
    bool AddSchoolAppTile(LPCTSTR iconPath, LPCTSTR text, unsigned int pageIndex, LPCTSTR tileName,
                          LPCTSTR tagText);
    void ClearTypePage();
    void ShowDownloadingTile(int appId);
    void ConvertPlusToPendingTile(LPCTSTR tileName, LPCTSTR picture, LPCTSTR text, LPCTSTR tagText);
    void ShowDownloadedTile(int appId);
    void RefreshAppTiles(int appId);
    // The remembered user list again, with the add tile by the view's own rule (above).
    void LoadUserPagesWithPlus();

    // ---- lock: forwarded to the view's LockState (guarddesk/lock) -------------------------
    void RestoreLockState();
    void StartLockCountdown();
    bool Unlock(bool unlocked);
    void SetLocked(bool locked);
    LockState* GetLockState() const { return lock_.get(); }

    // ---- state the main window and the other areas read ----------------------------------
    guarddesk::Shelf& GetShelf(guarddesk::ShelfId id) { return shelves_[static_cast<int>(id)]; }
    // The own-app pages with every tile built: pages not shown yet build theirs here, for
    // callers that walk the tiles of every page (the shelf's `pages` hold them as they are).
    const std::vector<CPage*>& GetMyAppPages();
    const std::vector<CPage*>& GetCommonPages() const { return shelves_[1].pages; }
    const std::vector<CPage*>& GetSchoolPages() const { return shelves_[2].pages; }
    bool IsMyAppSlideRunning() const { return shelves_[0].stepCounter != 0; }
    bool IsAnimating() const { return animating_; }
    const std::vector<DuiLib::CButtonUI*>& GetDeleteButtons() const { return deleteButtons_; }
    const std::vector<POINT>& GetSlotPositions() const { return slotPositions_; }
    const std::wstring& GetUserListPath() const { return userListPath_; }
    DuiLib::CPaintManagerUI* GetViewManager() const { return manager_; }

private:
    friend class AppViewWindowWatch;

    guarddesk::Shelf* SelectedShelf();
    // Page `pageIndex` of the shelf, made (named with `nameFormat`) when it is
    // the next one; null beyond that.
    CPage* ShelfPage(guarddesk::Shelf& shelf, unsigned int pageIndex, LPCTSTR nameFormat,
                     bool* made);
    void OnTimer(UINT id);
    void RunTimerToEnd(UINT id);
    // Lands a dragged tile, closes a gap and ends a refill at once.
    void FinishTileAnimations();
    void StartSlide(guarddesk::Shelf& shelf, unsigned int index, UINT timer);
    void StepSlide(guarddesk::Shelf& shelf);
    void EndSlide(guarddesk::Shelf& shelf, UINT timer);
    void FollowSwipe(guarddesk::Shelf& shelf, int dx);
    void ShiftPages(guarddesk::Shelf& shelf, int d);
    void PlaceAround(guarddesk::Shelf& shelf, int left);
    bool EndSwipe(guarddesk::Shelf& shelf, POINT up, POINT down);
    void StepSnap(guarddesk::Shelf& shelf, UINT timer);
    void FinishSnap(guarddesk::Shelf& shelf, UINT timer);
    void RestPages(guarddesk::Shelf& shelf);
    void SelectShelfDot(guarddesk::Shelf& shelf);
    UINT SnapTimerOf(const guarddesk::Shelf& shelf) const;

    // editing
    void BeginTileDrag();
    void CreateDragProxy();
    void StepTileFlyBack();
    void StepGapClose();
    void OnLongPressTimer();
    void RestoreTileLook(DuiLib::CControlUI* option);

    // refill: CompactPagesAfterRemoval's three steps
    // The first tile of `next` (the page after the edit page) starts flying into the edit
    // page's last place; false when it has no tile to lift (then nothing else moves).
    bool FlyInFirstTileOf(CPage* next);
    // Every tile container from page `firstPage` on takes over the tile of the one after it.
    void ShiftTilesBackFrom(size_t firstPage);
    // The last page loses its last tile container, and the page itself when that was its
    // last; the edit page's slots are loaded again then.
    void DropLastOwnAppTile(unsigned int editIndex);
    void MakeFloatingTile(DuiLib::CControlUI* option);
    void RememberMovedTile(const DuiLib::CDuiString& name, const DuiLib::CDuiString& text,
                           const DuiLib::CDuiString& background);

    DuiLib::CPaintManagerUI* manager_;
    IDozedurodarFrameWnd* frame_;
    AppViewWindowWatch* windowWatch_ = nullptr;
    bool initialised_ = false;

    // controls of the layout, found at "windowinit"
    DuiLib::CControlUI* typeShelf_ = nullptr;  // "horshelf"
    DuiLib::CControlUI* labShelf_ = nullptr;
    DuiLib::CControlUI* labSeparate_ = nullptr;
    DuiLib::CControlUI* lockBtn_ = nullptr;
    DuiLib::CControlUI* unlockBtn_ = nullptr;
    DuiLib::CControlUI* commonStrip_ = nullptr;  // "ComOption"
    DuiLib::CControlUI* schoolStrip_ = nullptr;  // "SchOption"

    guarddesk::Shelf shelves_[3];

    // pointer
    POINT down_{};
    POINT up_{};
    bool buttonHeld_ = false;
    bool animating_ = false;

    std::wstring userListPath_;
    // While LoadMyApps fills its pages the pager is built once at the end, not
    // again for every page the list fills.
    bool loadingMyApps_ = false;
    // LoadMyApps without the pager (loadingMyApps_ left set, for what the caller adds).
    void FillMyApps(const std::wstring& userListPath);
    // The add tile after FillMyApps, then the pager built once for all.
    void EndMyAppsWithPlus(LPCTSTR picture, unsigned int page);

    // type strip
    unsigned int typeCount_ = 0;
    std::vector<DuiLib::COptionUI*> typeOptions_;

    // school edition and lock
    bool schoolEdition_ = false;
    std::wstring role_;
    std::unique_ptr<LockState> lock_;

    // tile editing
    DuiLib::CControlUI* pressedTile_ = nullptr;
    POINT longPressPoint_{};
    DWORD longPressTick_ = 0;
    POINT homePos_{};
    DuiLib::CContainerUI* dragProxy_ = nullptr;
    POINT proxyPos_{};
    bool dragging_ = false;
    bool moved_ = false;
    bool firstMove_ = true;
    bool tileAnimation_ = false;
    POINT flyStep_{};
    unsigned int deletedIndex_ = 0;
    CPage* editPage_ = nullptr;
    std::vector<POINT> slotPositions_;
    std::vector<DuiLib::CButtonUI*> deleteButtons_;
    std::vector<std::wstring> fixedAppIds_;

    // Pages and items made while their layout container is missing: listed,
    // not shown, and still freed with the view.
    std::vector<std::unique_ptr<DuiLib::CControlUI>> orphans_;

    // refill
    DuiLib::CContainerUI* floatingTile_ = nullptr;
    CPage* refillPage_ = nullptr;
    POINT floatPos_{};
    POINT floatTarget_{};
    POINT floatStep_{};
    DuiLib::CDuiString movedName_;
    DuiLib::CDuiString movedText_;
    DuiLib::CDuiString movedPicture_;
    DuiLib::CDuiString movedTag_;
    // A download in progress flies with its tile: its loading animation runs on where it lands,
    // where the finished download looks for it.
    bool movedDownloading_ = false;
};
