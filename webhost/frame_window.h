// The window chores the web windows' frameless frames share: the browser's rectangle inside the
// client area, the caption and sizing-border hit test from the skin, the window region, and
// `CWebFrameBase`, the frame every web window is, which holds the message handling they share.
//
// Thread safety: the window's thread.
#pragma once

#include <string>

#include "platform/duilib/UIlib.h"

namespace Vantor::web {

// The client rectangle moved in by the four margins.
RECT InsetClientRect(HWND window, int left, int top, int right, int bottom);

// WM_NCHITTEST of a frameless frame: with `sizeBorders` (and not maximized) the skin's size-box
// margins give the eight borders; in the skin's caption rectangle HTCAPTION unless the control
// under the point is a button (or, with `optionsAreButtons`, an option); HTCLIENT elsewhere.
LRESULT FramelessHitTest(DuiLib::CPaintManagerUI& manager, HWND window, LPARAM lParam,
                         bool sizeBorders, bool optionsAreButtons);

// A rounded-rectangle window region over `rect` (right and bottom one pixel further out).
void ApplyRoundRegion(HWND window, const RECT& rect, int cornerWidth, int cornerHeight);

// Opens an address in the desktop's default browser, without waiting.
void OpenInDefaultBrowser(const std::wstring& url);

// What sets one web window's frame apart from the others'.
struct FrameShape {
    // Hit test: the skin's size box gives the sizing borders (FramelessHitTest).
    bool sizeBorders = false;
    // Hit test: an option in the caption is pressed like a button.
    bool optionsAreButtons = false;
    // Region: true takes the skin's round corners over the whole window rectangle (no region when
    // the skin has none); false a rounded rectangle of `corner` over the client area.
    bool skinCorners = false;
    SIZE corner{0, 0};
    // WM_DESTROY ends the thread's message loop (PostQuitMessage(0)).
    bool quitOnDestroy = false;
};

// A frameless DuiLib window that shows a web page. Its window procedure runs, in this order:
// - `OnFrameMessage`, the window's own messages; true ends the message with its result;
// - WM_CREATE: `OnCreate`;
// - WM_DESTROY: PostQuitMessage(0) with `quitOnDestroy`, then on to the paint manager;
// - WM_SIZE, unless minimized: the region of the shape, then `OnResized`, then on;
// - WM_NCCALCSIZE and WM_NCPAINT: 0 (no frame is drawn);
// - WM_NCHITTEST: FramelessHitTest with the shape's choices;
// - WM_NCACTIVATE: 1 for a deactivation, 0 for an activation, unless the window is minimized;
// - then the paint manager, then the library's default handling.
class CWebFrameBase : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    explicit CWebFrameBase(FrameShape shape) : shape_(shape) {}

    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) final;

    DuiLib::CPaintManagerUI& Manager() { return manager_; }

protected:
    virtual LRESULT OnCreate() = 0;
    virtual bool OnFrameMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }
    virtual void OnResized() {}

    // WM_CREATE's common part: with `dropCaption` the caption style goes and the children are
    // clipped; the paint manager takes the window, builds `skinFile` from the resource path,
    // attaches it (when it could be built) and notifies this window.
    void LoadSkin(const wchar_t* skinFile, bool dropCaption = true);
    // "minbtn", "maxbtn" and "restorebtn" become the system commands; false for any other name.
    bool CaptionButtonClicked(const std::wstring& name);

    DuiLib::CPaintManagerUI manager_;

private:
    void ApplyRegion();

    FrameShape shape_;
};

}  // namespace Vantor::web
