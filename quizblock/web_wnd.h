// CWebWnd: the contest frame's pop-up web window: a tool window without caption laid over the
// host window, built from the host skin's "xml\webwnd.xml". The library-wide web form shows
// the contest page in it.
//
// Thread safety: the host window's thread. Ownership: the contest frame keeps the object; the
// window is a child of the host window and is destroyed with it.
#pragma once

#include "platform/duilib/UIlib.h"

namespace Vantor {

class CWebWnd : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    // Creates the window (WS_POPUP, WS_EX_TOOLWINDOW), makes it a child of `parent` and shows it
    // at `rect` (client coordinates of the parent).
    HWND CreateOver(HWND parent, const RECT& rect);

    LPCTSTR GetWindowClassName() const override { return L"UIWebWnd"; }
    UINT GetClassStyle() const override { return 0x80B; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void Notify(DuiLib::TNotifyUI&) override {}

    DuiLib::CPaintManagerUI& PaintManager() { return paintManager_; }

private:
    LRESULT OnNcHitTest(LPARAM lParam);

    DuiLib::CPaintManagerUI paintManager_;
};

}  // namespace Vantor
