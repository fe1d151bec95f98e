// CWebForm: the browser host of a web window: its host window, the page's `window.external`, the
// context-menu rule (only edit fields and selected text get a menu), script errors swallowed on
// every completed navigation, and the saved login cookies of `cookie.dat` applied before each
// navigation (the app store and advertisement windows).
//
// The four web windows differ in a few points, chosen by `WebFormKind`:
//
// | kind      | host flags | new-window event | cookie file                         |
// |-----------|------------|------------------|-------------------------------------|
// | Pagehost  | 0x200000   | handled          | not read                            |
// | Quizblock | 0x200004   | not handled      | not read                            |
// | Shopfront | 0x200004   | handled          | read; missing: the three emptied    |
// | Adwindow  | 0x200004   | handled          | read; missing: nothing              |
//
// Saved cookies go only to hosts they belong to (saved_cookies.h): a session cookie is never
// handed to a third-party page. The cookie text is never logged.
//
// The page bridge (`window.external`) is given frame by frame: only a frame of a maker origin
// (web_settings.h) or one of the window's own local pages (`SetLocalPageFolders`) gets it, and the
// engine judges each call by the frame that makes it, so a foreign frame inside a maker page gets
// nothing.
//
// Thread safety: the host window's thread. Ownership: the owner keeps the form for the life of its
// window; the external object and the owner are lent.
#pragma once

#include <string>
#include <vector>

#include "webhost/imain.h"
#include "webhost/pagehost_base.h"

enum class WebFormKind { Pagehost, Quizblock, Shopfront, Adwindow };

class CWebForm : public CPagehostBase {
public:
    static constexpr const wchar_t* kOnErrorScript =
        L"function fnOnError(msg,url,lineno){return true;}window.onerror=fnOnError;";
    static constexpr DWORD kNo3DBorder = 0x4;
    static constexpr DWORD kNo3DOuterBorder = 0x200000;

    CWebForm(WebFormKind kind, IDispatch* external, HWND hostWindow, IMain* owner);

    HWND GetHostWindow() override { return hostWindow_; }
    // The contest block stores its pop-up window here before `Open`.
    void SetHostWindow(HWND hostWindow) { hostWindow_ = hostWindow; }
    void SetExternal(IDispatch* external) { external_ = external; }
    // Native folders whose file: pages are the window's own and get the bridge.
    void SetLocalPageFolders(std::vector<std::string> folders) {
        localFolders_ = std::move(folders);
    }
    const std::vector<std::string>& LocalPageFolders() const { return localFolders_; }

    void OnNavigateComplete2(IDispatch* dispatch, VARIANT* url) override;
    void OnBeforeNavigate2(IDispatch* dispatch, VARIANT* url, VARIANT* flags,
                           VARIANT* targetFrameName, VARIANT* postData, VARIANT* headers,
                           VARIANT_BOOL* cancel) override;
    HRESULT ShowContextMenu(DWORD menuId) override;
    HRESULT GetHostInfo(DWORD* flags) override;
    HRESULT GetExternal(IDispatch** out) override;

    virtual void ApplyCookies(const std::wstring& url);

    WebFormKind Kind() const { return kind_; }
    IMain* Owner() const { return owner_; }
    bool CookieFileFound() const { return cookieFileFound_; }

    bool FrameTrusted(const std::wstring& caller) const override;
    std::vector<std::wstring> BridgeFrames() override;

protected:
    bool HandlesEvent(DISPID id) const override;

private:
    void LoadCookieFile();

    WebFormKind kind_;
    HWND hostWindow_;
    IMain* owner_;
    IDispatch* external_;
    bool cookieFileFound_ = false;
    std::wstring cookieText_;
    std::vector<std::string> localFolders_;
};
