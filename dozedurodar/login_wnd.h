// The modal sign-in window: account and password (a password edit whose text
// is never shown or logged), the auto-login check box; it hands the input to
// its observers (the sign-in record first), turns the result into a message,
// and closes after a sign-in or on cancel.
//
// Its background: the one chosen in this run wins, then "bookling.ini" under
// "<application data>\vantorlisten" ([bkimage] imagename), then login.xml's.
//
// Thread safety: the window thread only. Ownership: deletes itself with its
// window; the observers are lent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dozedurodar/login.h"
#include "platform/duilib/UIlib.h"

namespace Vantor::Hub {

class CLoginFrameWnd : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    // Observers: the record, then `second` (the statistics hook).
    CLoginFrameWnd(CLogin& record, ILoginWndEvent* second);

    LPCTSTR GetWindowClassName() const override { return _T("UILoginFrame"); }
    UINT GetClassStyle() const override { return 0x80B; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override { delete this; }
    void Notify(DuiLib::TNotifyUI& msg) override;

    void AddObserver(ILoginWndEvent* observer);
    // -1 when a field is empty, 1 when signed in, else 0.
    int DoLogin();
    int32_t Result() const { return result_; }
    const std::wstring& BackgroundName() const { return backgroundName_; }
    DuiLib::CPaintManagerUI& PaintManager() { return pm_; }

    static std::wstring ReadIniString(const std::wstring& file, const wchar_t* section,
                                      const wchar_t* key, const wchar_t* defaultValue);

private:
    LRESULT OnCreate();
    void InitControls();
    void InitWindow();
    void LoadLoginBackground();

    DuiLib::CPaintManagerUI pm_;
    std::wstring backgroundName_;
    DuiLib::CControlUI* account_ = nullptr;
    DuiLib::CControlUI* password_ = nullptr;
    DuiLib::COptionUI* autoLogin_ = nullptr;
    int32_t result_ = 0;
    std::vector<ILoginWndEvent*> observers_;
    CLogin& record_;
};

}  // namespace Vantor::Hub
