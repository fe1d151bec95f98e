// CMessageBoxUI and ShowMessageBox: the suite's own modal message box for the
// safe desktop, laid out by "messagebox.xml" of the skin archive
// "messagebox.zip". The low four bits of the flags choose the buttons as the
// Win32 message box does (0 OK, 1 OK/Cancel, 3 Yes/No/Cancel, 4 Yes/No, 5
// Retry/Cancel; anything else none), 0x40 and 0x10 the information and stop
// pictures; the result is the Win32 id of the button pressed (1, 2, 4, 6, 7)
// or 0 when the box was closed otherwise. Enter presses the first button shown,
// Escape the Cancel button (or OK when it is the only one). The background picture follows the
// user's "bookling.ini" [bkimage] "imagename" (names not starting with "bg_"
// become "bg_aqzs.png").
//
// The skin archive is process-wide: the box selects "messagebox.zip" while it
// is shown and "skin.zip" when the object is destroyed, so a caller with its
// own archive selects it again afterwards.
//
// Thread safety: the UI thread only. Ownership: the caller owns the box (one
// object per showing, usually on the stack).
#pragma once

#include <string>

#include "platform/duilib/UIlib.h"

class CMessageBoxUI : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    // `settingsIni` is the user's bookling.ini; empty means
    // "<application data>\vantor\user\bookling.ini".
    explicit CMessageBoxUI(std::wstring settingsIni = std::wstring());
    ~CMessageBoxUI() override;

    LPCTSTR GetWindowClassName() const override { return _T("MessageBoxUI"); }
    UINT GetClassStyle() const override { return CS_DBLCLKS; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

    int GetResult() const { return result_; }
    // The picture name chosen at "windowinit" (inside "background\").
    const std::wstring& GetBackgroundName() const { return backgroundName_; }
    DuiLib::CPaintManagerUI& GetPaintManager() { return manager_; }

private:
    friend int ShowMessageBox(HWND parent, CMessageBoxUI& box, const std::wstring& text,
                              unsigned flags);
    void SetMessageBoxBackground();
    void ShowButton(DuiLib::CControlUI* button, const wchar_t* text, UINT_PTR tag);
    // Ends the box with the button's id.
    void Press(DuiLib::CControlUI* button);
    // What Enter and Escape press: the first shown button; the Cancel button, or OK alone
    // (null: the key does nothing).
    DuiLib::CControlUI* DefaultButton() const;
    DuiLib::CControlUI* CancelButton() const;

    DuiLib::CPaintManagerUI manager_;
    DuiLib::CControlUI* icon_ = nullptr;
    DuiLib::CControlUI* title_ = nullptr;
    DuiLib::CControlUI* content_ = nullptr;
    DuiLib::CControlUI* first_ = nullptr;
    DuiLib::CControlUI* second_ = nullptr;
    DuiLib::CControlUI* third_ = nullptr;
    std::wstring backgroundName_;
    std::wstring settingsIni_;
    int result_ = 0;
};

// Shows `text` in `box` over `parent` and returns the pressed button's id.
int ShowMessageBox(HWND parent, CMessageBoxUI& box, const std::wstring& text, unsigned flags);
