// CWindowWnd: a window object over the platform's window layer. Create
// registers the class the object names and makes the window with the object
// as its creation parameter; from WM_NCCREATE on, every message goes to the
// object's HandleMessage, and after WM_NCDESTROY the object hears
// OnFinalMessage (where objects that own themselves delete themselves).
// ShowModal runs a nested message loop until the window is closed and returns
// the code given to Close.
//
// WindowImplBase: a window laid out from a skin file (GetSkinFolder under the
// instance path, GetSkinFile, optionally a zip). Its WM_CREATE builds and
// attaches the layout, registers the window as notifier and pre-message
// filter and calls InitWindow. Escape closes it, the caption rectangle and
// size box of the layout answer WM_NCHITTEST, and "closebtn", "minbtn",
// "maxbtn" and "restorebtn" clicks do what their names say.
//
// Thread safety: a window object is used on the thread that created its
// window. Ownership: the object outlives its window unless OnFinalMessage
// deletes it.
#pragma once

#include <initializer_list>

#include "platform/duilib/dialog_builder.h"
#include "platform/duilib/paint_manager.h"

namespace DuiLib {

class CWindowWnd {
public:
    CWindowWnd() = default;
    virtual ~CWindowWnd() = default;
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;

    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    bool RegisterWindowClass();
    bool RegisterSuperclass();
    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc,
                HMENU hMenu = nullptr);
    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle,
                int x = CW_USEDEFAULT, int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT,
                int cy = CW_USEDEFAULT, HMENU hMenu = nullptr);
    HWND CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle = 0,
                         DWORD dwExStyle = 0);

    void ShowWindow(bool bShow = true, bool bTakeFocus = true);
    // Shows the window, disables its owner and handles messages until the
    // window is gone; returns the code of Close (0 when it ended otherwise). A
    // WM_QUIT ends the loop and is posted again for the loop outside.
    UINT ShowModal();
    // Asks the window to close (posted WM_CLOSE carrying `nRet`).
    void Close(UINT nRet = IDOK);
    // Centres on the owner, or on the work area when there is none.
    void CenterWindow();
    void SetIcon(UINT nRes);
    void ResizeClient(int cx = -1, int cy = -1);

    LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

    virtual LPCTSTR GetWindowClassName() const = 0;
    virtual LPCTSTR GetSuperClassName() const { return nullptr; }
    virtual UINT GetClassStyle() const { return 0; }
    // The default handling: the superclass's procedure, else DefWindowProcW.
    virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual void OnFinalMessage(HWND hWnd) {}

protected:
    static LRESULT __WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    // The code of the last WM_CLOSE a window received, whichever loop took the
    // message (a nested loop may), and forgets it.
    static UINT TakeCloseCode(HWND hWnd);

    HWND m_hWnd = nullptr;
    WNDPROC m_OldWndProc = DefWindowProcW;
};

// After a window's maximised state changed: "maxbtn" shows for a restored
// window and "restorebtn" for a maximised one.
void ShowMaxRestoreButtons(CPaintManagerUI& manager, bool maximized);

// WM_NCHITTEST for a frameless window dragged by its skin's caption: the point
// (screen coordinates, as the message gives it) lies in the caption rectangle
// (inset from the client's left and right edges by the caption's left and right,
// between its top and bottom) over a control whose class is none of `clickable`:
// HTCAPTION; anywhere else HTCLIENT.
LRESULT CaptionHitTest(HWND window, CPaintManagerUI& manager, LPARAM screenPoint,
                       std::initializer_list<const wchar_t*> clickable);

enum UILIB_RESOURCETYPE {
    UILIB_FILE = 1,
    UILIB_ZIP,
    UILIB_RESOURCE,
    UILIB_ZIPRESOURCE,
};

class WindowImplBase : public CWindowWnd,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback {
public:
    WindowImplBase() = default;
    ~WindowImplBase() override = default;

    virtual void InitWindow() {}
    void OnFinalMessage(HWND hWnd) override;
    void Notify(TNotifyUI& msg) override;
    CControlUI* CreateControl(LPCTSTR pstrClass) override { return nullptr; }
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    UINT GetClassStyle() const override { return CS_DBLCLKS; }

    virtual CDuiString GetSkinFolder() = 0;
    virtual CDuiString GetSkinFile() = 0;
    virtual UILIB_RESOURCETYPE GetResourceType() const { return UILIB_FILE; }
    virtual CDuiString GetZIPFileName() const { return CDuiString(); }
    virtual LPCTSTR GetResourceID() const { return _T(""); }
    virtual LONG GetStyle();

    virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled);
    virtual LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled);
    virtual LRESULT OnNcActivate(UINT, WPARAM wParam, LPARAM, BOOL& bHandled);
    virtual LRESULT OnNcCalcSize(UINT, WPARAM, LPARAM, BOOL& bHandled);
    virtual LRESULT OnNcPaint(UINT, WPARAM, LPARAM, BOOL& bHandled);
    virtual LRESULT OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled);
    virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled);
    virtual LRESULT HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled);
    // Enter does nothing; Escape closes the window.
    virtual bool ResponseDefaultKeyEvent(WPARAM wParam);

    CPaintManagerUI& GetPaintManager() { return m_PaintManager; }

protected:
    CPaintManagerUI m_PaintManager;
};

}  // namespace DuiLib
