// The app view control: construction, window initialisation, notifications,
// mouse events and the timer dispatch.
#include "guarddesk/view/app_view.h"

#include <algorithm>
#include <cwchar>

#include "guarddesk/lock/lock_state.h"
#include "platform/user/screen.h"

using namespace DuiLib;
using guarddesk::Shelf;
using guarddesk::ShelfId;

// Finishes the view's animations when its window goes, so that nothing is left
// half moved and no flag stays set for a view that outlives its window.
class AppViewWindowWatch final : public IMessageFilterUI {
public:
    explicit AppViewWindowWatch(CAppViewUI* view) : view_(view) {}
    ~AppViewWindowWatch() = default;
    LRESULT MessageHandler(UINT uMsg, WPARAM, LPARAM, bool& bHandled) override {
        if (uMsg == WM_DESTROY)
            view_->FinishAnimations();
        bHandled = false;
        return 0;
    }

private:
    CAppViewUI* view_;
};

namespace {

bool StartsWith(const CDuiString& text, LPCTSTR prefix) {
    return text.Find(prefix) == 0;
}

int NumberAfter(const CDuiString& text, int prefixLength) {
    return static_cast<int>(wcstol(text.GetData() + prefixLength, nullptr, 10));
}

template <class T>
T* As(CControlUI* control, LPCTSTR interfaceName) {
    return control ? static_cast<T*>(control->GetInterface(interfaceName)) : nullptr;
}

}  // namespace

// The shelf ids are set by array position because GetShelf indexes shelves_ by the ShelfId integer
// value (kMyApps 0, kCommon 1, kSchool 2), so this order and the enum must agree.
CAppViewUI::CAppViewUI(CPaintManagerUI* manager, IDialogBuilderCallback* callback,
                       IDozedurodarFrameWnd* frame)
    : manager_(manager), frame_(frame), lock_(std::make_unique<LockState>()) {
    shelves_[0].id = ShelfId::kMyApps;
    shelves_[1].id = ShelfId::kCommon;
    shelves_[2].id = ShelfId::kSchool;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(L"PanelView.xml", STRINGorID(0u), callback, manager, nullptr);
    // When the layout cannot be built, the view is emptied and returns before it registers as
    // notifier or message filter, so it never hears "windowinit" and stays inert.
    if (!root) {
        RemoveAll();
        return;
    }
    Add(root);
    // The watch filter exists only when there is a manager, so windowWatch_ stays null otherwise;
    // the destructor checks for that before removing it.
    if (manager_) {
        manager_->AddNotifier(this);
        windowWatch_ = new AppViewWindowWatch(this);
        manager_->AddMessageFilter(windowWatch_);
    }
}

// Undoes the constructor's registrations and kills every timer the manager holds for this control,
// so no timer message reaches the view after it is gone. Deleting a null windowWatch_ does
// nothing.
CAppViewUI::~CAppViewUI() {
    if (manager_) {
        manager_->RemoveNotifier(this);
        if (windowWatch_)
            manager_->RemoveMessageFilter(windowWatch_);
        manager_->KillTimer(this);
    }
    delete windowWatch_;
}

// Answers "AppView" with itself so code holding only a CControlUI can reach the view through
// GetInterface; every other name goes to the container's own lookup.
LPVOID CAppViewUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName && wcscmp(pstrName, L"AppView") == 0)
        return this;
    return CContainerUI::GetInterface(pstrName);
}

// Runs at most once. initialised_ is set before any lookups, so a second "windowinit" returns at
// once. Without a manager it returns without setting the flag.
void CAppViewUI::InitView() {
    if (initialised_ || !manager_)
        return;
    initialised_ = true;
    CPaintManagerUI& pm = *manager_;
    // A missing control, or one of another type, leaves that shelf's container or option null;
    // with a null option SelectedShelf never picks that shelf.
    shelves_[0].container = As<CContainerUI>(pm.FindControl(L"PanelViewVerBody"), L"Container");
    shelves_[1].container = As<CContainerUI>(pm.FindControl(L"sugVer"), L"Container");
    shelves_[2].container = As<CContainerUI>(pm.FindControl(L"schVer"), L"Container");
    shelves_[0].option = As<COptionUI>(pm.FindControl(L"myappopt"), L"Option");
    shelves_[1].option = As<COptionUI>(pm.FindControl(L"sugappopt"), L"Option");
    shelves_[2].option = As<COptionUI>(pm.FindControl(L"schoolopt"), L"Option");
    typeShelf_ = pm.FindControl(L"horshelf");
    labShelf_ = pm.FindControl(L"labshelf");
    labSeparate_ = pm.FindControl(L"labseparate");
    lockBtn_ = pm.FindControl(L"lockbtn");
    unlockBtn_ = pm.FindControl(L"unlockbtn");

    // The primary screen's size is clamped at 0 before the unsigned cast, so a failed query (0)
    // cannot become a huge grid size.
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    guarddesk::ComputeTileGrid(static_cast<unsigned int>(std::max(width, 0)),
                               static_cast<unsigned int>(std::max(height, 0)));
    if (labSeparate_) {
        labSeparate_->SetFixedWidth(width);
        labSeparate_->NeedParentUpdate();
    }
    // Centres the type strip across the screen, capping its width at the screen width so x is
    // never negative. With width 1920 and fixed width 1200, x is 360; with fixed width 2500, w is
    // 1920 and x is 0. The label sits at the same x, 20 pixels lower.
    if (typeShelf_) {
        int w = std::min(typeShelf_->GetFixedWidth(), width);
        int x = (width - w) / 2;
        typeShelf_->SetFixedXY(SIZE{x, 30});
        if (labShelf_)
            labShelf_->SetFixedXY(SIZE{x, 50});
    }
    commonStrip_ = pm.FindControl(L"ComOption");
    schoolStrip_ = pm.FindControl(L"SchOption");
    // The lock state gets its buttons here, before RestoreLockState at the end of this method uses
    // it.
    lock_->Attach(manager_, this, lockBtn_, unlockBtn_);

    LoadUserPagesWithPlus();
    RestoreLockState();
}

// Returns the first shelf whose option is selected, in the order own apps, common, school. Returns
// null when no option is selected or none was found.
Shelf* CAppViewUI::SelectedShelf() {
    for (Shelf& shelf : shelves_) {
        if (shelf.option && shelf.option->IsSelected())
            return &shelf;
    }
    return nullptr;
}

// Ignored while a tile animation runs or when the visible shelf has no pages. The index is clamped
// at both ends. With 3 pages and current 2, forward gives min(3, 2) = 2. Back from page 0 stays at
// 0.
void CAppViewUI::TurnPage(bool forward) {
    if (tileAnimation_)
        return;
    Shelf* shelf = SelectedShelf();
    if (!shelf || shelf->pages.empty())
        return;
    unsigned int last = static_cast<unsigned int>(shelf->pages.size()) - 1;
    unsigned int index = forward ? std::min(shelf->current + 1, last)
                                 : (shelf->current > 0 ? shelf->current - 1 : 0);
    switch (shelf->id) {
        case ShelfId::kMyApps:
            SelectPage(index);
            break;
        case ShelfId::kCommon:
            SelectCommonPage(index);
            break;
        case ShelfId::kSchool:
            ShowSchoolPage(index);
            break;
    }
}

void CAppViewUI::Notify(TNotifyUI& msg) {
    const CDuiString& type = msg.sType;
    // A message without a sender gets an empty name, so none of the prefix tests below match it.
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    Shelf& mine = GetShelf(ShelfId::kMyApps);
    if (type == DUI_MSGTYPE_WINDOWINIT) {
        InitView();
    } else if (type == DUI_MSGTYPE_CLICK) {
        // Delete clicks are dropped while a tile animation runs; false asks for a delete that is
        // not silent.
        if (StartsWith(name, L"Del")) {
            if (!tileAnimation_)
                DeleteTile(msg.pSender, false);
        } else if (StartsWith(name, L"ComOption_")) {
            // A page dot is named "ComOption_<n>". Requiring a length above 10 guarantees
            // characters after the 10-letter prefix, so "ComOption_2" selects page 2. The dot is
            // ignored while the common shelf slides or a tile animates.
            if (GetShelf(ShelfId::kCommon).stepCounter == 0 && !tileAnimation_ &&
                name.GetLength() > 10)
                SelectCommonPage(static_cast<unsigned int>(NumberAfter(name, 10)));
        } else if (StartsWith(name, L"SchOption_")) {
            if (GetShelf(ShelfId::kSchool).stepCounter == 0 && !tileAnimation_ &&
                name.GetLength() > 10)
                ShowSchoolPage(static_cast<unsigned int>(NumberAfter(name, 10)));
        } else if (name == L"ssBtn") {
            down_ = POINT{0, 0};
        }
    } else if (type == DUI_MSGTYPE_SELECTCHANGED) {
        // The prefix "AppPageOption_" is 14 characters long. Selection changes are ignored while
        // the own-app slide is running, and when n is already the target.
        if (StartsWith(name, L"AppPageOption_") && mine.stepCounter == 0) {
            auto n = static_cast<unsigned int>(NumberAfter(name, 14));
            if (n != mine.target) {
                SelectPage(n);
                // Only a slide that really started may hold the flag: a refused
                // selection must not leave every later swipe ignored.
                if (mine.target == n && !manager_->TimerKilled(this, guarddesk::kTimerMySelect))
                    animating_ = true;
            }
        }
    } else if (type == L"DOWN") {
        // A tile press is handled only when no own-app slide is running.
        if (mine.stepCounter == 0)
            OnTileDown(msg.ptMouse.x, msg.ptMouse.y);
    } else if (type == L"UP") {
        // On release the drag is ended, unless a tile animation is running. The long-press timer
        // is killed so it does not fire after the button is up.
        if (mine.stepCounter == 0) {
            if (!tileAnimation_)
                EndTileDrag();
            if (manager_)
                manager_->KillTimer(this, guarddesk::kTimerLongPress);
        }
    }
}

void CAppViewUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_MOUSEMOVE: {
            // A move is followed only while the button is held, no page slide is animating, the
            // own-app slide is idle and a press point was recorded. A zero coordinate in down_
            // means no press, so a press at exactly x 0 or y 0 never swipes.
            if (animating_ || !buttonHeld_ || GetShelf(ShelfId::kMyApps).stepCounter != 0 ||
                down_.x == 0 || down_.y == 0)
                return;
            // dx is measured from the press point, not from the last move, so each move gives the
            // whole distance so far.
            int dx = event.ptMouse.x - down_.x;
            Shelf* shelf = SelectedShelf();
            if (dx == 0 || !shelf || shelf->pages.empty())
                return;
            if (shelf->id == ShelfId::kSchool)
                OnSchoolPageDrag(dx);
            else
                FollowSwipe(*shelf, dx);
            return;
        }
        case UIEVENT_BUTTONDOWN:
            buttonHeld_ = true;
            // A press during any animation records {0, 0}, so the moves and the release of that
            // gesture are all ignored.
            down_ = (animating_ || tileAnimation_) ? POINT{0, 0} : event.ptMouse;
            return;
        case UIEVENT_BUTTONUP: {
            buttonHeld_ = false;
            if (animating_ || down_.x == 0 || down_.y == 0)
                return;
            up_ = event.ptMouse;
            // A release at the press's x counts as a tap even if y changed. It leaves edit mode
            // when that is on, and it never swipes.
            if (up_.x == down_.x) {
                if (guarddesk::EditMode)
                    SetEditMode(false);
                return;
            }
            Shelf* shelf = SelectedShelf();
            if (!shelf || shelf->pages.empty())
                return;
            if (shelf->id == ShelfId::kSchool)
                EndSchoolPageSwipe(up_, down_);
            else
                EndSwipe(*shelf, up_, down_);
            return;
        }
        case UIEVENT_TIMER:
            // Control timers arrive as UIEVENT_TIMER with their id in wParam.
            OnTimer(static_cast<UINT>(event.wParam));
            return;
        default:
            return;
    }
}

void CAppViewUI::OnTimer(UINT id) {
    switch (id) {
        case guarddesk::kTimerMySelect:
        case guarddesk::kTimerCommonSelect:
        case guarddesk::kTimerSchoolSelect: {
            // The three select timers share one path, and the timer id picks the shelf.
            Shelf& shelf = GetShelf(id == guarddesk::kTimerMySelect       ? ShelfId::kMyApps
                                    : id == guarddesk::kTimerCommonSelect ? ShelfId::kCommon
                                                                          : ShelfId::kSchool);
            // The slide steps only while it has steps left and both indices still lie inside
            // pages. Otherwise, including when pages shrank under a running slide, it ends.
            if (shelf.stepCounter < shelf.stepCount && shelf.target < shelf.pages.size() &&
                shelf.current < shelf.pages.size())
                StepSlide(shelf);
            else
                EndSlide(shelf, id);
            return;
        }
        case guarddesk::kTimerMySnap:
            StepSnap(GetShelf(ShelfId::kMyApps), id);
            return;
        case guarddesk::kTimerCommonSnap:
            StepSnap(GetShelf(ShelfId::kCommon), id);
            return;
        case guarddesk::kTimerSchoolSnap:
            StepSnap(GetShelf(ShelfId::kSchool), id);
            return;
        case guarddesk::kTimerFlyBack:
            // While a tile is being dragged, the fly-back timer ticks without moving anything.
            if (!dragging_)
                StepTileFlyBack();
            return;
        case guarddesk::kTimerGapClose:
            StepGapClose();
            return;
        case guarddesk::kTimerLongPress:
            OnLongPressTimer();
            return;
        case guarddesk::kTimerRefill:
            OnTileSlideTimer();
            return;
        case guarddesk::kTimerLockCountdown:
            lock_->OnCountdownTimer();
            return;
        default:
            return;
    }
}

void CAppViewUI::RunTimerToEnd(UINT id) {
    // Each step function ends its own timer when it arrives; the bound only
    // guards against a step that could not (a screen wider than any real one).
    constexpr int kMaxSteps = 100000;
    // Ticks the timer synchronously until the manager reports it killed, or until the bound is
    // reached.
    for (int i = 0; i < kMaxSteps && !manager_->TimerKilled(this, id); ++i)
        OnTimer(id);
    // Kills the timer even when the bound stopped the loop, so it cannot tick again later.
    manager_->KillTimer(this, id);
}

void CAppViewUI::FinishTileAnimations() {
    if (!manager_)
        return;
    // Cleared first because the fly-back step does nothing while dragging_ is set. Without this,
    // running kFlyBack to its end would spin up to the bound without landing the tile.
    dragging_ = false;
    for (UINT id : {guarddesk::kTimerGapClose, guarddesk::kTimerRefill, guarddesk::kTimerFlyBack})
        RunTimerToEnd(id);
    tileAnimation_ = false;
}

void CAppViewUI::FinishAnimations() {
    if (!manager_)
        return;
    // Page slides and snaps are run to their end points first, and the tile animations after them.
    for (UINT id :
         {guarddesk::kTimerMySelect, guarddesk::kTimerCommonSelect, guarddesk::kTimerSchoolSelect,
          guarddesk::kTimerMySnap, guarddesk::kTimerCommonSnap, guarddesk::kTimerSchoolSnap})
        RunTimerToEnd(id);
    FinishTileAnimations();
    manager_->KillTimer(this, guarddesk::kTimerLongPress);
    // Zeroing each stepCounter and animating_ reopens the guards in Notify and DoEvent, which test
    // these before accepting input.
    for (Shelf& shelf : shelves_)
        shelf.stepCounter = 0;
    animating_ = false;
}

// ---- lock: the view carries the lock state's buttons and timer ---------------------------

void CAppViewUI::RestoreLockState() {
    lock_->RestoreLockState();
}

void CAppViewUI::StartLockCountdown() {
    lock_->StartLockCountdown();
}

bool CAppViewUI::Unlock(bool unlocked) {
    // Returns the lock state's answer unchanged.
    return lock_->Unlock(unlocked);
}

void CAppViewUI::SetLocked(bool locked) {
    lock_->SetLocked(locked);
}

void guarddesk::SelectShelfTab(CPaintManagerUI& manager, const TNotifyUI& msg) {
    // Only a "selectchanged" with a sender is handled; everything else returns at once.
    if (msg.sType != DUI_MSGTYPE_SELECTCHANGED || msg.pSender == nullptr)
        return;
    CControlUI* found = manager.FindControl(L"switchTab");
    // The tab layout is looked up on every call, so a layout without "switchTab", or with a
    // control of another type under that name, changes nothing.
    auto* tabs =
        found != nullptr ? static_cast<CTabLayoutUI*>(found->GetInterface(L"TabLayout")) : nullptr;
    if (tabs == nullptr)
        return;
    const CDuiString name = msg.pSender->GetName();
    if (name == L"myappopt")
        tabs->SelectItem(0);
    else if (name == L"sugappopt")
        tabs->SelectItem(1);
    else if (name == L"schoolopt")
        tabs->SelectItem(2);
}
