// CPaintManagerUI: the bridge between one window and its control tree. It
// holds the process-wide resource settings (instance, resource folder, current
// zip archive), turns window messages into control events and notifications,
// captures the mouse for the control pressed, runs control timers on the
// window's timers, keeps focus, fonts, default attribute lists and option
// groups, and lays the tree out before painting through the renderer.
//
// Mouse routing: a button-down goes to the visible control under the point and
// captures it (whether it is enabled is the control's business: a disabled
// button takes the press and does not click); moves and the button-up go to
// the captured control until the release; the wheel goes to the control under
// the point. Events a control does not handle go on to its parent.
//
// Where the mouse point comes from: every mouse message records its point
// before it is dispatched to a control, so a notification sent by a control for
// that message carries it. A window that sends its own notification before it
// hands a button-down to the manager sees the point of the previous mouse
// message; the test driver therefore moves the mouse to a point before
// pressing there, as a real mouse does.
//
// Thread safety: a manager belongs to its window's thread. The static resource
// settings are process-wide and meant to be set by the UI thread.
// Ownership: the manager owns the root it was given with AttachDialog and
// deletes it when it is destroyed; notifiers and filters are lent.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "platform/duilib/container.h"

namespace DuiLib {

class COptionUI;

// Draws a control tree. The default renderer draws nothing; a real one paints
// into the window's device. Nothing else may depend on which one runs.
class IRenderUI {
public:
    virtual ~IRenderUI() = default;
    virtual void Paint(CPaintManagerUI& manager, HDC hdc, const RECT& rcPaint) = 0;
};

struct TFontInfo {
    CDuiString sFontName;
    int iSize = 0;
    bool bBold = false;
    bool bUnderline = false;
    bool bItalic = false;
};

class CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    // ---- process-wide resources ----------------------------------------------------
    static HINSTANCE GetInstance();
    static void SetInstance(HINSTANCE hInst);
    // The folder of the instance's module, ending with a backslash.
    static CDuiString GetInstancePath();
    static CDuiString GetCurrentPath();
    static CDuiString GetResourcePath();
    static void SetResourcePath(LPCTSTR pStrPath);
    static const CDuiString& GetResourceZip();
    static bool IsCachedResourceZip();
    static void SetResourceZip(LPCTSTR pstrZip, bool bCachedResourceZip = false);
    // Reads a resource file from the current zip archive (when one is set) or the
    // resource folder. Backslashes and letter case of the name do not matter in
    // an archive.
    static bool LoadResourceFile(LPCTSTR pstrName, std::string& bytes);
    // The one renderer of the process (null restores the one that draws nothing).
    static void SetRenderer(std::shared_ptr<IRenderUI> renderer);
    // The manager whose paint window is `hWnd`, or null.
    static CPaintManagerUI* FromWindow(HWND hWnd);
    // Runs the thread's message loop until WM_QUIT, with the pre-message filters.
    static void MessageLoop();
    static bool TranslateMessage(const LPMSG pMsg);
    // Called after any manager sent "windowinit" (the test driver answers modal
    // windows through it). Returns an id for RemoveWindowInitObserver.
    static int AddWindowInitObserver(std::function<void(CPaintManagerUI&)> observer);
    static void RemoveWindowInitObserver(int id);

    // ---- the window -------------------------------------------------------------------
    void Init(HWND hWnd);
    HWND GetPaintWindow() const { return m_hWndPaint; }
    HDC GetPaintDC() const { return nullptr; }
    POINT GetMousePos() const { return m_ptLastMousePos; }
    SIZE GetClientSize() const;
    SIZE GetInitSize() const { return m_szInitWindowSize; }
    void SetInitSize(int cx, int cy);
    RECT& GetSizeBox() { return m_rcSizeBox; }
    void SetSizeBox(RECT& rcSizeBox) { m_rcSizeBox = rcSizeBox; }
    RECT& GetCaptionRect() { return m_rcCaption; }
    void SetCaptionRect(RECT& rcCaption) { m_rcCaption = rcCaption; }
    SIZE GetRoundCorner() const { return m_szRoundCorner; }
    void SetRoundCorner(int cx, int cy) { m_szRoundCorner = SIZE{cx, cy}; }
    SIZE GetMinInfo() const { return m_szMinWindow; }
    void SetMinInfo(int cx, int cy) { m_szMinWindow = SIZE{cx, cy}; }
    SIZE GetMaxInfo() const { return m_szMaxWindow; }
    void SetMaxInfo(int cx, int cy) { m_szMaxWindow = SIZE{cx, cy}; }
    int GetTransparent() const { return m_nOpacity; }
    void SetTransparent(int nOpacity);
    void SetBackgroundTransparent(bool bTrans) { m_bAlphaBackground = bTrans; }
    bool IsBackgroundTransparent() const { return m_bAlphaBackground; }
    bool IsShowUpdateRect() const { return m_bShowUpdateRect; }
    void SetShowUpdateRect(bool bShow) { m_bShowUpdateRect = bShow; }

    // ---- the tree ---------------------------------------------------------------------
    // Takes `pControl` as the root (owned), initialises it and asks for the first
    // layout; "windowinit" follows once that layout has run.
    bool AttachDialog(CControlUI* pControl);
    bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
    void ReapObjects(CControlUI* pControl);
    CControlUI* GetRoot() const { return m_pRoot; }
    // Lays out whatever asked for it (NeedUpdate), then sends "windowinit"
    // once and lays out again what its handlers built.
    void UpdateLayout();
    void NeedUpdate() { m_bUpdateNeeded = true; }
    void Invalidate();
    void Invalidate(const RECT& rcItem);
    // Deletes `pControl` once the current message is done (a control may remove
    // itself while it handles its own event).
    void AddDelayedCleanup(CControlUI* pControl);

    // Searches the live tree: by current name in tree order (parents before
    // children, earlier siblings first), or the deepest visible control under a
    // point, the last-added sibling first. FindControl compares names exactly,
    // FindSubControlByName without regard to letter case.
    CControlUI* FindControl(LPCTSTR pstrName) const;
    CControlUI* FindControl(POINT pt) const;
    CControlUI* FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const;
    CControlUI* FindSubControlByPoint(CControlUI* pParent, POINT pt) const;
    CControlUI* FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex = 0);

    // ---- focus ------------------------------------------------------------------------
    CControlUI* GetFocus() const { return m_pFocus; }
    void SetFocus(CControlUI* pControl);
    void SetFocusNeeded(CControlUI* pControl);

    // ---- timers -----------------------------------------------------------------------
    // A timer of a control, delivered as UIEVENT_TIMER (wParam = id) to the
    // control's Event, whether or not it is in the tree. Setting a timer that
    // runs does nothing (false); a timer dies with its control. The window's
    // timers carry them, so a period under 10 ms runs every 10 ms, as on Windows.
    bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse);
    bool KillTimer(CControlUI* pControl, UINT nTimerID);
    void KillTimer(CControlUI* pControl);
    void RemoveAllTimers();
    // True when the control has no running timer with this id.
    bool TimerKilled(CControlUI* pControl, UINT nTimerID) const;
    // True when no control has a running timer with this id.
    bool TimerKilled(UINT nTimerID) const;

    // ---- notifications and filters ----------------------------------------------------
    bool AddNotifier(INotifyUI* pControl);
    bool RemoveNotifier(INotifyUI* pControl);
    // Delivers to every notifier in registration order, at once, or (bAsync)
    // from the window's queue.
    void SendNotify(TNotifyUI& Msg, bool bAsync = false);
    void SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam = 0, LPARAM lParam = 0,
                    bool bAsync = false);
    bool AddPreMessageFilter(IMessageFilterUI* pFilter);
    bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
    bool AddMessageFilter(IMessageFilterUI* pFilter);
    bool RemoveMessageFilter(IMessageFilterUI* pFilter);
    bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    // Turns a window message into control events; true when the message is
    // fully handled (the window then skips its default handling), and also when
    // a handler destroyed this manager: the caller must then return at once.
    bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

    // ---- option groups ----------------------------------------------------------------
    bool AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
    // The members of a group, in the order they joined; the array is the
    // manager's, changed through Add/RemoveOptionGroup only.
    CStdPtrArray* GetOptionGroup(LPCTSTR pStrGroupName);
    void RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
    void RemoveAllOptionGroups();

    // ---- fonts and default attributes -------------------------------------------------
    // Fonts are kept as described; index = order of addition.
    int AddFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
    int GetFontCount() const { return static_cast<int>(m_fonts.size()); }
    const TFontInfo* GetFontInfo(int index) const;
    void SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
    const TFontInfo& GetDefaultFontInfo() const { return m_defaultFont; }
    void RemoveAllFonts();
    // The height of a line of text in font `index` (the default font for an
    // unknown index, and for no manager at all in the static form): what a
    // control without a fixed height estimates its size from. A renderer with
    // real font metrics installs its measure; without one the height is
    // estimated from the font's size alone, so that layout does not depend on
    // whether anything is drawn.
    using FontHeightMeasure = int (*)(const TFontInfo& font);
    static void SetFontHeightMeasure(FontHeightMeasure measure);
    int GetFontHeight(int index) const;
    static int FontHeight(const TFontInfo& font);
    void AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList);
    LPCTSTR GetDefaultAttributeList(LPCTSTR pStrControlName) const;
    bool RemoveDefaultAttributeList(LPCTSTR pStrControlName);
    void RemoveAllDefaultAttributeList();
    // Window-level attributes kept as written ("size", "caption", ... of <Window>).
    void SetWindowAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
    CDuiString GetWindowAttribute(LPCTSTR pstrName) const;

private:
    void LayoutIfNeeded();
    struct TimerInfo {
        CControlUI* sender;
        UINT localId;
        UINT_PTR winTimer;
    };

    void DispatchMouse(UINT uMsg, WPARAM wParam, LPARAM lParam);
    void DeliverTimer(UINT_PTR winTimer);
    void FlushAsyncNotify();
    void FlushDelayedCleanup();
    void PostInternal();

    // Cleared when the manager dies, so that a loop that called out (a notifier
    // may close the window that owns this manager) knows to stop.
    std::shared_ptr<bool> m_alive;
    HWND m_hWndPaint = nullptr;
    CControlUI* m_pRoot = nullptr;
    CControlUI* m_pFocus = nullptr;
    CControlUI* m_pEventHover = nullptr;
    CControlUI* m_pEventClick = nullptr;
    CControlUI* m_pEventKey = nullptr;
    POINT m_ptLastMousePos{-1, -1};
    SIZE m_szInitWindowSize{};
    SIZE m_szMinWindow{};
    SIZE m_szMaxWindow{};
    SIZE m_szRoundCorner{};
    RECT m_rcSizeBox{};
    RECT m_rcCaption{};
    int m_nOpacity = 255;
    bool m_bAlphaBackground = false;
    bool m_bShowUpdateRect = false;
    bool m_bUpdateNeeded = false;
    bool m_bFirstLayout = true;
    bool m_bInternalPosted = false;
    UINT_PTR m_nextWinTimer = 0;
    std::vector<TimerInfo> m_timers;
    std::vector<INotifyUI*> m_notifiers;
    std::vector<IMessageFilterUI*> m_preMessageFilters;
    std::vector<IMessageFilterUI*> m_messageFilters;
    std::vector<TNotifyUI> m_asyncNotify;
    std::vector<CControlUI*> m_delayedCleanup;
    // An option group: its members in the order they joined, and the same
    // members for a look-up that does not walk the list (a page of a thousand
    // tiles joins, reaps and selects in linear time).
    struct OptionGroup {
        CStdPtrArray members;
        std::unordered_set<const void*> index;
    };
    std::map<CDuiString, std::unique_ptr<OptionGroup>> m_optionGroups;
    std::vector<TFontInfo> m_fonts;
    TFontInfo m_defaultFont;
    std::map<CDuiString, CDuiString> m_defaultAttrs;
    std::vector<std::pair<CDuiString, CDuiString>> m_windowAttrs;
};

}  // namespace DuiLib
