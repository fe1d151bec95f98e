// A window that holds the app view the way the main window does: a top bar
// with the lock buttons over a "PanelView" control, the view made by the
// builder callback, the shelf options switching the tab layout, a virtual
// clock and a screen size per test. The view's own layout is a small
// "PanelView.xml" written into a temporary resource folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "guarddesk/applist/tile_specs.h"
#include "guarddesk/view/app_view.h"
#include "platform/proc/clock.h"
#include "platform/user/screen.h"
#include "public/base/tests/test_support.h"
#include "testing/uidriver/ui_driver.h"

namespace guarddesk::testing {

// Records what the view asks of the main window; SaveAppOrder reads the order
// from the view's pages as the main window does.
class FakeFrame : public IDozedurodarFrameWnd {
public:
    void RemoveApp(std::wstring appId) override { removed.push_back(appId); }
    void SaveAppOrder() override;
    void DropPendingTile() override {}
    void StartLockCountdown() override {}
    bool Unlock(bool) override { return true; }
    void SetLocked(bool) override {}
    HWND GetHWND() override { return nullptr; }

    CAppViewUI* view = nullptr;
    std::vector<std::wstring> removed;
    std::vector<std::vector<std::wstring>> savedOrders;
};

class HostWindow : public DuiLib::CWindowWnd,
                   public DuiLib::INotifyUI,
                   public DuiLib::IDialogBuilderCallback {
public:
    explicit HostWindow(FakeFrame* frame) : frame_(frame) {}
    LPCTSTR GetWindowClassName() const override { return L"VtAppViewHost"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

    DuiLib::CPaintManagerUI& Manager() { return manager_; }
    CAppViewUI* view = nullptr;
    bool destroyed = false;

private:
    FakeFrame* frame_;
    DuiLib::CPaintManagerUI manager_;
};

class ViewTest : public ::testing::Test {
protected:
    // Opens the host window on a screen of `width` x `height`.
    void Open(int width = 1366, int height = 768);
    void TearDown() override;

    DuiLib::CPaintManagerUI& Manager() { return host_->Manager(); }
    vt::UiDriver& Driver() { return *driver_; }
    CAppViewUI& View() { return *host_->view; }
    guarddesk::Shelf& Mine() { return View().GetShelf(guarddesk::ShelfId::kMyApps); }

    // Fills the own-app shelf as the user's list and the add tile would:
    // apps "1".."count" (names "App<n>"), then PLUS on its page.
    void FillMyApps(int count, bool plus = true);
    // The add tile after the own apps, on its page, as the main window adds it.
    void AddPlusTile();
    // Fills the common and school shelves with `pages` pages of one tile each.
    void FillCommon(int pages);
    void FillSchool(int pages);
    // The app ids of the own-app shelf, page by page, in delete-button order.
    std::vector<std::wstring> Order();
    // The client point of the centre of slot `slot`'s picture on the own shelf.
    POINT TileCentre(unsigned int slot);
    // A point of the own shelf's body clear of every tile.
    POINT EmptyPoint();
    // Steps the clock one timer period (10 ms) at a time until `done` or `limit` ticks.
    int TickUntil(const std::function<bool()>& done, int limit = 400);
    void Tick(int ticks = 1) { vt::UiDriver::AdvanceClock(ticks * vt::UiDriver::kMinTimerPeriod); }
    // A left-button swipe on the body from `from` by `dx` (a press, moves, a release).
    void Swipe(POINT from, int dx);

    RECT PageRect(guarddesk::Shelf& shelf, unsigned int index) {
        return shelf.pages[index]->GetPos();
    }

    vt::ScopedVirtualClock clock_;
    FakeFrame frame_;
    std::unique_ptr<HostWindow> host_;
    std::unique_ptr<vt::UiDriver> driver_;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace guarddesk::testing
