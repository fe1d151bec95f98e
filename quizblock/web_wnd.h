// CWebWnd: the contest frame's pop-up web window: a tool window without caption laid over the
// host window, built from the host skin's "xml\webwnd.xml". The library-wide web form shows
// the contest page in it. Its frame: no sizing borders, a plain rectangular region.
//
// Thread safety: the host window's thread. Ownership: the contest frame keeps the object; the
// window is a child of the host window and is destroyed with it.
#pragma once

#include "platform/duilib/UIlib.h"
#include "webhost/frame_window.h"

namespace Vantor {

class CWebWnd : public web::CWebFrameBase {
public:
    CWebWnd() : CWebFrameBase(web::FrameShape{}) {}

    // Creates the window (WS_POPUP, WS_EX_TOOLWINDOW), makes it a child of `parent` and shows it
    // at `rect` (client coordinates of the parent).
    HWND CreateOver(HWND parent, const RECT& rect);

    LPCTSTR GetWindowClassName() const override { return L"UIWebWnd"; }
    UINT GetClassStyle() const override { return 0x80B; }
    void Notify(DuiLib::TNotifyUI&) override {}

    DuiLib::CPaintManagerUI& PaintManager() { return manager_; }

protected:
    LRESULT OnCreate() override;
};

}  // namespace Vantor
