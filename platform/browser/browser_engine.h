// The browser control as the web windows use it: one engine per host window that navigates,
// reports navigation events, gives page scripts the host's `window.external`, calls page
// functions, takes cookies and shows no dialogs.
//
// Two engines implement it: the headless engine (headless_engine.h: scripted pages, synchronous
// events, for tests) and the WebKitGTK engine (a real page inside the host window, events as the
// page loads), which every web window links (`vt_platform_webkit` registers it).
// `CreateBrowserEngine` picks one: `VT_BROWSER_ENGINE` = "headless" or "webkit"; unset, the
// WebKitGTK engine when it is registered and a display is there, else the headless one. Tests may
// replace the choice with `SetBrowserEngineFactory`.
//
// Contract:
// - Every call and every site callback happens on the thread of the host window.
// - `Attach` puts the engine into the host window; before it nothing is shown or loaded.
// - Events: BeforeNavigate for the top document and for every frame (cancel stops that
//   navigation), NavigateComplete and DocumentComplete at least for the top document, NewWindow
//   for every page request of a new window (cancel: no window is opened), WindowClosing for
//   `window.close`. The site may navigate again from inside a callback.
// - `window.external`: each call from page script goes to the site's `External` object through
//   IDispatch (GetIDsOfNames, then Invoke with the arguments as VT_BSTR/VT_I4/VT_R8/VT_BOOL),
//   synchronously; an unknown name throws in the page; a result other than text reaches the page
//   as its text form. The bridge is judged by the frame that calls it, not by the top document:
//   the engine puts `window.external` only into frames whose URL matches one of the site's
//   `BridgeFrames` patterns, asks `External(caller)` with the caller that `BridgeCaller` makes of
//   what the engine itself knows of that frame (never of anything the page sends or claims), and
//   refuses the call when there is no caller or the site gives no object. A frame with an opaque
//   origin (sandboxed, data:) gets nothing. During the call `CallingFrameUrl()` gives the caller.
// - `CallFunction` calls a global function of the top document; `done` runs exactly once, maybe
//   later (WebKitGTK), with NoSuchFunction when the page has no function of that name.
// - `SetCookie(url, text)` stores a "name=value; attributes" cookie for the URL as the engine's
//   cookie jar would from a response of that URL.
//
// Ownership: the host owns the engine; the site and the external object are lent and must
// outlive it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser/automation.h"
#include "platform/user/user_types.h"

namespace vt::browser {

// Context-menu kinds, as the host's menu rule sees them.
enum ContextMenuKind : DWORD {
    kMenuDefault = 0,
    kMenuImage = 1,
    kMenuControl = 2,  // an edit field
    kMenuTable = 3,
    kMenuTextSelection = 4,
    kMenuAnchor = 5,
};

class BrowserSite {
public:
    virtual void BeforeNavigate(const std::wstring& url, const std::wstring& frameName,
                                bool topLevel, bool& cancel) = 0;
    virtual void NavigateComplete(const std::wstring& url, bool topLevel) = 0;
    virtual void DocumentComplete(const std::wstring& url, bool topLevel) = 0;
    virtual void NewWindow(const std::wstring& url, const std::wstring& referrer, bool& cancel) = 0;
    virtual void WindowClosing() = 0;
    // True when the engine may show its own menu of this kind.
    virtual bool AllowContextMenu(DWORD kind) = 0;
    // The `window.external` object for a script of the frame at `caller` (its URL, or its origin
    // "scheme://host[:port]" when the engine knows no more), lent; null: that frame gets none.
    virtual IDispatch* External(const std::wstring& caller) = 0;
    // Patterns of the frame URLs that get `window.external` at all: "scheme://host/path", where
    // the host may begin with "*." (that host and every host under it) and the path may end with
    // "*". Ports are not part of a pattern; `External` judges them.
    virtual std::vector<std::wstring> BridgeFrames() = 0;

protected:
    ~BrowserSite() = default;
};

enum class CallOutcome { Done, NoSuchFunction, Failed };
using CallDone = std::function<void(CallOutcome outcome, const Variant& result)>;

class BrowserEngine {
public:
    virtual ~BrowserEngine() = default;

    virtual bool Attach(HWND host, BrowserSite* site) = 0;
    // The engine's rectangle in the host window's client area.
    virtual void SetBounds(const RECT& bounds) = 0;
    // `url` as given by the program; the engine normalises it (NormalizeUrl).
    virtual bool Navigate(const std::wstring& url) = 0;
    // The address and title of the top document ("" before the first page).
    virtual std::wstring LocationUrl() const = 0;
    virtual std::wstring Title() const = 0;
    // No dialog boxes (alerts, confirmations, script-error boxes) from the page.
    virtual void SetSilent(bool silent) = 0;
    virtual bool ExecScript(const std::wstring& code) = 0;
    virtual void CallFunction(const std::wstring& name, const std::vector<Variant>& args,
                              CallDone done) = 0;
    virtual bool SetCookie(const std::wstring& url, const std::wstring& cookieText) = 0;
};

// The address of the frame whose script is calling `window.external` on this thread now ("" when
// no call is under way), as the engine gave it to `BrowserSite::External`.
std::wstring CallingFrameUrl();
class CallingFrameScope {
public:
    explicit CallingFrameScope(std::wstring caller);
    ~CallingFrameScope();
    CallingFrameScope(const CallingFrameScope&) = delete;
    CallingFrameScope& operator=(const CallingFrameScope&) = delete;

private:
    std::wstring previous_;
};

using BrowserEngineFactory = std::function<std::unique_ptr<BrowserEngine>()>;

std::unique_ptr<BrowserEngine> CreateBrowserEngine();
// Null restores the default choice.
void SetBrowserEngineFactory(BrowserEngineFactory factory);
// Whether the program has the WebKitGTK engine: registered by vt_platform_webkit, which a program
// links or which is loaded here from beside the browser's library (a program or library that
// does not link it gets an engine that loads it when its page is attached).
bool WebKitEngineBuilt();
void RegisterWebKitEngine(BrowserEngineFactory factory);

// Tests only: the engines accept the server certificate of the PEM file `pemFile` from `host`
// (a name or an address) as if a CA they trust had signed it, for the rest of the process (on the
// windows' thread, before or between pages). No program calls it: a certificate the system does not
// trust fails the load.
struct TestServerCertificate {
    std::string pemFile;
    std::string host;
};
void TrustServerCertificateForTesting(const std::string& pemFile, const std::string& host);
std::vector<TestServerCertificate> TestServerCertificates();

// A fresh secret of the page bridge: 32 hex digits from the kernel's random source ("" when it
// gives none; then no frame gets the bridge). The engine hands each secret only to its own
// script in the frames it trusts, never to the page.
std::string NewBridgeSecret();
// Tests only: NewBridgeSecret gives what `source` returns instead (null: the random source
// again), so a test can play a page that learnt a secret. No program calls it.
void SetBridgeSecretSourceForTesting(std::function<std::string()> source);

// What programs hand to Navigate, as a URL: "file://C:\dir\x.html" and bare paths ("C:\x",
// "/tmp/x", "dir\x.html") become file:/// URLs with '\' turned into '/', a drive letter mapped by
// the platform's path rules and unsafe bytes percent-encoded; URLs with a scheme stay as given.
std::wstring NormalizeUrl(std::wstring_view url);
// The file path of a file: URL ("" for other URLs), percent-decoded.
std::string FilePathOfUrl(std::wstring_view url);
// Lower-case scheme and host of a URL ("" when it has none); the port is dropped.
std::wstring UrlScheme(std::wstring_view url);
std::wstring UrlHost(std::wstring_view url);

// Whether the frame address `url` matches a bridge pattern ("scheme://host/path*", the host
// maybe beginning with "*."; see `BrowserSite::BridgeFrames`), as the engine matches a frame's
// address when its document starts. The port of the address plays no part.
bool BridgePatternMatches(std::wstring_view pattern, std::wstring_view url);
// The origin of a frame address as the engine names it in a request's Origin header:
// "scheme://host" with a port only when it is not the scheme's default ("" when the address
// has no host, as file: and data: ones).
std::wstring WebOrigin(std::wstring_view url);
// The caller a bridge call is judged by, from the engine's own knowledge of the calling frame:
// the bridge pattern its address matched when its document started, and the origin the engine
// names for the frame ("null": an opaque one; "": none). A web pattern (http, https) gives the
// frame's origin, which must be a tuple origin that the pattern matches; a local one (file:)
// gives the pattern's folder ("file:///folder/"), only to a frame without a tuple origin, as
// file pages are. "" : the call gets nothing.
std::wstring BridgeCaller(std::wstring_view pattern, std::wstring_view origin);

}  // namespace vt::browser
