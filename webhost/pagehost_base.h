// CPagehostBase: the browser host that every web window embeds. It owns one browser engine
// (platform/browser) in its host window, receives the engine's navigation events as the control's
// event sink (IDispatch::Invoke with DISPIDs 250 BeforeNavigate2, 252 NavigateComplete2, 259
// DocumentComplete, 273 NewWindow3; any other DISPID gives E_NOTIMPL) and answers the
// document-host questions (context menu, host flags, `window.external`).
//
// Contract:
// - The engine is made at construction; none (no engine could be made) leaves `Open` false.
// - `Open` activates the engine in `GetHostWindow()`, filling the client area when no rectangle
//   was set; a second `Open` does nothing and returns true. `Resize` stores the rectangle and,
//   once open, moves the engine there.
// - Event arguments arrive as the control's DISPPARAMS (last argument first); the virtuals get
//   them as the control passes them: the URL of the first three events as a VARIANT holding the
//   text, cancel as a VARIANT_BOOL pointer. Setting cancel stops the navigation or the new window.
// - A page closing itself (`window.close`) posts WM_PARENTNOTIFY with WM_DESTROY in the low word
//   to the host window, as the control's child window would.
// - `Release` only counts: the owner keeps the object for the life of its window.
//
// Thread safety: the host window's thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/browser/browser_engine.h"
#include "platform/user/user_types.h"
#include "webhost/host_dispatch.h"

namespace Vantor::web {

constexpr DISPID DISPID_BEFORENAVIGATE2 = 250;
constexpr DISPID DISPID_NAVIGATECOMPLETE2 = 252;
constexpr DISPID DISPID_DOCUMENTCOMPLETE = 259;
constexpr DISPID DISPID_NEWWINDOW3 = 273;

// The answer of the document host's ShowContextMenu for a context-menu mode: S_OK (no menu) or
// S_FALSE (the control shows its own).
HRESULT ContextMenuAnswer(int mode, DWORD menuId);

}  // namespace Vantor::web

class CPagehostBase : public HostDispatch, protected vt::browser::BrowserSite {
public:
    CPagehostBase();
    virtual ~CPagehostBase();
    CPagehostBase(const CPagehostBase&) = delete;
    CPagehostBase& operator=(const CPagehostBase&) = delete;

    HRESULT GetIDsOfNames(const GUID& iid, LPOLESTR* names, UINT count, LCID locale,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID id, const GUID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    virtual HWND GetHostWindow();
    virtual void OnDocumentComplete(IDispatch* dispatch, VARIANT* url);
    virtual void OnNavigateComplete2(IDispatch* dispatch, VARIANT* url);
    virtual void OnBeforeNavigate2(IDispatch* dispatch, VARIANT* url, VARIANT* flags,
                                   VARIANT* targetFrameName, VARIANT* postData, VARIANT* headers,
                                   VARIANT_BOOL* cancel);
    virtual void OnNewWindow3(IDispatch** dispatch, VARIANT_BOOL* cancel, DWORD flags,
                              BSTR urlContext, BSTR url);
    virtual void SetUserId(const std::wstring& userId) { userId_ = userId; }
    virtual void SetBrowserType(const std::wstring& browserType) { browserType_ = browserType; }

    bool Open();
    bool Resize(const RECT& rect);
    // The browser interface's Navigate: the URL as the program has it (file:// with
    // backslashes and bare paths are accepted). False when the engine is missing or not open.
    bool Navigate(const std::wstring& url);

    // Document-host answers.
    virtual HRESULT ShowContextMenu(DWORD menuId);
    virtual HRESULT GetHostInfo(DWORD* flags);
    virtual HRESULT GetExternal(IDispatch** out);
    HRESULT GetDropTarget() { return S_FALSE; }

    // The top document and its script.
    std::wstring DocumentTitle() const;
    std::wstring DocumentUrl() const;
    bool ExecScript(const std::wstring& code);
    // Calls a global function of the page; `done` (optional) hears the outcome.
    void CallPageFunction(const std::wstring& name, const std::vector<vt::browser::Variant>& args,
                          vt::browser::CallDone done);
    bool SetCookie(const std::wstring& url, const std::wstring& cookieText);

    vt::browser::BrowserEngine* Engine() const { return engine_.get(); }
    const RECT& ControlRect() const { return rect_; }
    bool IsOpen() const { return open_; }
    const std::wstring& UserId() const { return userId_; }
    const std::wstring& BrowserType() const { return browserType_; }

protected:
    // Whether Invoke serves this event (the contest block leaves new windows to the control).
    virtual bool HandlesEvent(DISPID id) const { return true; }

    // BrowserSite: the engine's events become Invoke calls with the control's arguments.
    void BeforeNavigate(const std::wstring& url, const std::wstring& frameName, bool topLevel,
                        bool& cancel) override;
    void NavigateComplete(const std::wstring& url, bool topLevel) override;
    void DocumentComplete(const std::wstring& url, bool topLevel) override;
    void NewWindow(const std::wstring& url, const std::wstring& referrer, bool& cancel) override;
    void WindowClosing() override;
    bool AllowContextMenu(DWORD kind) override;
    // The external object goes only to frames that `FrameTrusted` names.
    IDispatch* External(const std::wstring& caller) override;
    std::vector<std::wstring> BridgeFrames() override { return {}; }
    virtual bool FrameTrusted(const std::wstring& caller) const { return false; }

    int contextMenuMode_ = 0;

private:
    // NavigateComplete2 and DocumentComplete: (dispatch, URL by reference).
    void UrlEvent(DISPID id, const std::wstring& url);

    std::unique_ptr<vt::browser::BrowserEngine> engine_;
    RECT rect_{};
    bool open_ = false;
    std::wstring userId_;
    std::wstring browserType_;
};
