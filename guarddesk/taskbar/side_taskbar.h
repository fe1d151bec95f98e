// The side taskbar: the panel at the right edge of the safe desktop with one
// button per running app (its picture, its title and a close button shown
// while the app button is hovered), five pages of ten buttons with a page-dot
// strip, and a fold button. The panel normally shows only its 7-pixel handle;
// the mouse on the handle slides it in, half (one column, fewer than six apps)
// or whole (two columns and the strip), and it slides back to half when the
// mouse leaves it.
//
// Item i is named "TaskBarBtn_i" / "TaskBarDel_i" and carries its app's
// process id as tag. Removing an item moves the contents of the later items
// up one place and deletes the last item, so names always follow positions
// and controls are never re-made. At most 50 buttons exist; later apps get
// none.
//
// The page-dot strip "TaskBarOption_" is drawn by the app view's page-strip
// routines (`BuildTaskBarPager`, `SelectTaskBarPager`), unless `PagerHooks`
// given before `BuildTaskbar` stand in for them.
//
// Thread safety: the UI thread only. Ownership: the panel belongs to the
// layout ("VerBK") it was added to; this object only points into it and must
// not outlive the paint manager's tree.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/duilib/UIlib.h"

class SideTaskbar {
public:
    static constexpr int kPanelWidth = 200;
    static constexpr int kPanelHeight = 565;
    static constexpr int kHandleWidth = 7;
    static constexpr int kPageCount = 5;
    static constexpr int kButtonsPerPage = 10;
    static constexpr int kMaxButtons = kPageCount * kButtonsPerPage;

    struct PagerHooks {
        // Rebuilds the strip with `count` dots, dot `selected` selected.
        std::function<void(int count, int selected)> build;
        // Selects dot `index`.
        std::function<void(int index)> select;
    };

    explicit SideTaskbar(PagerHooks hooks = {});

    void SetPagerHooks(PagerHooks hooks) { hooks_ = std::move(hooks); }

    // Builds the panel inside "VerBK" (screen size from GetSystemMetrics).
    void BuildTaskbar(DuiLib::CPaintManagerUI& manager);
    void AddTaskbarButton(const std::wstring& icon, const std::wstring& title, int processId);
    // `name` is item i's close-button name "TaskBarDel_i"; an index that names
    // no item changes nothing.
    void RemoveTaskbarButtonByName(const std::wstring& name);
    // Removes every item of the process (an app listed twice has two).
    void RemoveTaskbarButtonsOfProcess(UINT_PTR processId);
    void HoverTaskbar(int x, int y);
    void SetTaskbarOpen(bool open);
    void FoldTaskbar();
    void HalfOpenTaskbar();
    // The slide rules for a mouse move to client point (x, y).
    void OnMouseMove(int x, int y);
    // A dot of the strip was clicked: page `page` becomes current and shown.
    void SelectPage(int page);

    // The close-button name of the first item of the process, "" when none.
    std::wstring CloseButtonNameOf(UINT_PTR processId) const;
    bool HasProcess(UINT_PTR processId) const { return !CloseButtonNameOf(processId).empty(); }

    bool IsBuilt() const { return built_; }
    bool IsOpen() const { return open_; }
    int ButtonCount() const { return static_cast<int>(items_.size()); }
    int CurrentPage() const { return currentPage_; }
    int PagesInUse() const { return pagesInUse_; }
    int Threshold() const { return threshold_; }
    DuiLib::CControlUI* Panel() const { return panel_; }
    DuiLib::CTabLayoutUI* PageLayout() const { return pages_; }
    DuiLib::CControlUI* FoldButton() const { return foldButton_; }
    DuiLib::CControlUI* Strip() const { return strip_; }
    DuiLib::CContainerUI* Item(int index) const;
    RECT FoldedRect() const { return PanelRect(screenWidth_ - kHandleWidth); }
    RECT HalfRect() const { return PanelRect(screenWidth_ - 100); }
    RECT OpenRect() const { return PanelRect(screenWidth_ - kPanelWidth); }

private:
    RECT PanelRect(int left) const;
    void MovePanel(const RECT& rect);
    bool PanelAt(const RECT& rect) const;
    void ShowStrip(bool show);

    PagerHooks hooks_;
    DuiLib::CPaintManagerUI* manager_ = nullptr;
    DuiLib::CHorizontalLayoutUI* panel_ = nullptr;
    DuiLib::CButtonUI* foldButton_ = nullptr;
    DuiLib::CTabLayoutUI* pages_ = nullptr;
    DuiLib::CHorizontalLayoutUI* strip_ = nullptr;
    std::vector<DuiLib::CContainerUI*> items_;
    int screenWidth_ = 0;
    int top_ = 0;
    int threshold_ = 0;
    int currentPage_ = 0;
    int pagesInUse_ = 0;
    bool open_ = false;
    bool built_ = false;
};
