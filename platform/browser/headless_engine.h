// The headless browser engine: pages without a screen, for tests and for machines without a
// display. Deterministic: every event is raised synchronously inside the call that causes it.
//
// Navigate(url) raises, in this order: BeforeNavigate (top; a cancel ends here), NavigateComplete
// (top), then for each frame of the page BeforeNavigate, NavigateComplete and DocumentComplete
// (frame), then DocumentComplete (top), then the page's load action.
//
// Pages: a test defines scripted pages by URL (title, frames, functions, load action) with
// `DefinePage`. Other file: pages are read from disk and http(s) pages fetched with the
// platform's WinINet; their title is the text of their <title> element. An unreachable page
// still completes, with an empty title (a real control shows its error page).
//
// Page-side actions (`CallExternal`, `OpenWindow`, `CloseWindow`, `RightClick`) do what a page
// script or the user would, through the same site callbacks as a real engine.
//
// Thread safety: the host window's thread; the page table is guarded for definition from any
// thread. Ownership: engines register themselves while alive (`Live`, `Last`).
#pragma once

#include <map>
#include <utility>

#include "platform/browser/browser_engine.h"

namespace vt::browser {

class HeadlessEngine final : public BrowserEngine {
public:
    using PageFunction = std::function<HRESULT(const std::vector<Variant>& args, Variant& result)>;
    struct Page {
        std::wstring title;
        std::vector<std::wstring> frames;  // frame URLs, loaded after the top document
        std::map<std::wstring, PageFunction> functions;
        std::function<void(HeadlessEngine&)> onLoad;
    };

    static void DefinePage(const std::wstring& url, Page page);
    static void ClearPages();
    // Engines alive now, oldest first; the newest one.
    static std::vector<HeadlessEngine*> Live();
    static HeadlessEngine* Last();

    HeadlessEngine();
    ~HeadlessEngine() override;

    bool Attach(HWND host, BrowserSite* site) override;
    void SetBounds(const RECT& bounds) override { bounds_ = bounds; }
    bool Navigate(const std::wstring& url) override;
    std::wstring LocationUrl() const override { return location_; }
    std::wstring Title() const override { return title_; }
    void SetSilent(bool silent) override { silent_ = silent; }
    bool ExecScript(const std::wstring& code) override;
    void CallFunction(const std::wstring& name, const std::vector<Variant>& args,
                      CallDone done) override;
    bool SetCookie(const std::wstring& url, const std::wstring& cookieText) override;

    // What a page script does: window.external.name(args), from the top document or from a
    // frame at `frameUrl` (`sandboxed`: a frame with an opaque origin). The caller is judged as
    // the WebKit engine judges it (`BridgeCaller`, the first bridge pattern the address matches,
    // the frame's origin). An unknown name gives DISP_E_UNKNOWNNAME (the script would throw); a
    // frame that gets no external object (not one of the site's bridge frames, an opaque
    // origin, or none from the site) gives E_POINTER.
    HRESULT CallExternal(const std::wstring& name, const std::vector<Variant>& args,
                         Variant& result, const std::wstring& frameUrl = {},
                         bool sandboxed = false);
    // window.open / a link with a new-window target: true when the engine opened a window
    // (the site did not cancel).
    bool OpenWindow(const std::wstring& url);
    void CloseWindow();
    // A right click on an element of that kind: true when a menu is shown.
    bool RightClick(DWORD kind);
    // Replaces the document's title, as a page script setting document.title.
    void SetTitle(const std::wstring& title) { title_ = title; }

    HWND Host() const { return host_; }
    bool Attached() const { return site_ != nullptr; }
    const RECT& Bounds() const { return bounds_; }
    bool Silent() const { return silent_; }
    const std::vector<std::wstring>& Navigations() const { return navigations_; }
    const std::vector<std::wstring>& Scripts() const { return scripts_; }
    const std::vector<std::pair<std::wstring, std::wstring>>& Cookies() const { return cookies_; }
    const std::vector<std::wstring>& OpenedWindows() const { return opened_; }

private:
    void Load(const std::wstring& url, const Page* page);

    HWND host_ = nullptr;
    BrowserSite* site_ = nullptr;
    RECT bounds_{};
    bool silent_ = false;
    std::wstring location_;
    std::wstring title_;
    std::map<std::wstring, PageFunction> functions_;
    std::vector<std::wstring> navigations_;
    std::vector<std::wstring> scripts_;
    std::vector<std::pair<std::wstring, std::wstring>> cookies_;
    std::vector<std::wstring> opened_;
    int depth_ = 0;  // nested navigations from inside callbacks
};

// The text of the first <title> element of an HTML text, entities &amp; &lt; &gt; &quot; decoded
// and white space collapsed.
std::wstring ExtractHtmlTitle(std::wstring_view html);

}  // namespace vt::browser
