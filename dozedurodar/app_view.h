// The hub's app panel (layout class "PanelView"): service items on pages of
// 350 x 300 pixels, three to a row, turned by dragging the page strip (a drag
// of a fifth of the page width turns it; timer 21 slides 100 pixels a tick) or
// by the dots below (timer 20, ten ticks of 35 pixels).
//
// Thread safety: the window thread only. Ownership: the pages and items
// belong to the layout tree; the paint manager is lent.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/duilib/UIlib.h"

namespace Vantor::Hub {

class IAppView {
public:
    virtual ~IAppView() = default;
    virtual void SelectPage(uint32_t index) = 0;
};

class CPage : public DuiLib::CVerticalLayoutUI {
public:
    CPage() = default;
    ~CPage() override = default;

    // Rows and columns of items of the size that fit the page's fixed size.
    static void ComputeGrid(int itemHeight, CPage* page, int itemWidth, int& rows, int& columns);
    // 1 when the item opened a new row.
    static int PlaceItem(DuiLib::CControlUI* item, CPage* page);
    void SetPageGeometry();

    std::vector<DuiLib::COptionUI*> items;
    uint32_t itemCount = 0;
};

class CPageNavigator : public DuiLib::CWindowWnd {
public:
    LPCTSTR GetWindowClassName() const override { return _T("UIMainFrame"); }
    void Init(DuiLib::CPaintManagerUI* manager, IAppView* view) {
        manager_ = manager;
        view_ = view;
    }
    void BuildPageOptions(int count);
    void SelectOption(uint32_t index);
    void OnOptionClick(DuiLib::TNotifyUI& msg);

private:
    DuiLib::CPaintManagerUI* manager_ = nullptr;
    IAppView* view_ = nullptr;
};

class CAppViewUI : public DuiLib::CContainerUI, public IAppView {
public:
    static constexpr UINT kDotTimer = 20;
    static constexpr UINT kDragTimer = 21;
    static constexpr int kPageWidth = 350;

    CAppViewUI(DuiLib::CPaintManagerUI* manager, DuiLib::IDialogBuilderCallback* callback);
    ~CAppViewUI() override;

    // 1 when added; 0 when the page index is beyond the next new page.
    int AddPanelItem(LPCTSTR icon, LPCTSTR label, void* panel, uint32_t pageIndex, LPCTSTR name);
    void SelectPage(uint32_t index) override;
    void DoEvent(DuiLib::TEventUI& event) override;

    CPageNavigator& Navigator() { return navigator_; }
    const std::vector<CPage*>& Pages() const { return pages_; }
    uint32_t CurrentPage() const { return currentPage_; }
    uint32_t TickCount() const { return tickCount_; }

private:
    void AddPageItem(LPCTSTR icon, LPCTSTR label, CPage* page, LPCTSTR name);
    void MovePages(int d);
    void FollowDrag(int d);
    void FinishDrag();
    void DragStep();
    void SlideStep();
    static void Place(DuiLib::CControlUI* control, int left, const RECT& like);
    static void MovePage(DuiLib::CControlUI* page, const RECT& rc);

    DuiLib::CPaintManagerUI* manager_;
    uint32_t steps_ = 10;
    uint32_t tickCount_ = 0;
    POINT dragStart_{};
    POINT dragEnd_{};
    int slidePos_ = 0;
    int slideTarget_ = 0;
    RECT home_{};
    std::vector<CPage*> pages_;
    uint32_t currentPage_ = 0;
    uint32_t targetPage_ = 0;
    CPageNavigator navigator_;
};

}  // namespace Vantor::Hub
