// ClientCall: the `window.external` of the web frame program's pages, an automation object with
// four script methods, and `HttpGet`, the simple GET that hands its open response to an
// `IDownloadCallback`.
//
// | name            | DISPID | result                                                        |
// |-----------------|--------|---------------------------------------------------------------|
// | `getUser`       | 100    | the lower-cased command line after "/param=" (the start value)|
// | `get`           | 101    | the body of the URL given, as UTF-8 text up to a zero byte     |
// | `fankui`        | 102    | starts the program again with "|#fankui_bookling#" added     |
// | `setFullScreen` | 103    | maximizes the frame window                                    |
//
// Names are exact (case-sensitive); only the first name of GetIDsOfNames is looked up. An unknown
// name gives DISP_E_UNKNOWNNAME, so the page's call throws; an unknown DISPID passed to Invoke
// directly does nothing and succeeds.
//
// The gate, by the frame that calls (`vt::browser::CallingFrameUrl`, as the engine knows it, not
// the top document): `getUser` (it holds the access token) answers only an https page of a maker
// origin or one of the program's own local pages; `get` (it reaches any host, loopback and
// intranet included) answers only a page of a maker origin (web_settings.h) or a local page; any
// other caller gets "" and no request is made. `get` fetches only http and https URLs, waits at
// most the receive time-out of the settings and reads at most the configured number of bytes.
//
// Thread safety: the window thread; `get` blocks it for the length of the request.
// Ownership: a member of its form; `Release` only counts.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/browser/automation.h"
#include "platform/net/wininet.h"
#include "platform/user/user_types.h"
#include "webhost/host_dispatch.h"

class IDownloadCallback {
public:
    // Reads the open response of `size` bytes from `url`; fills `out` only when bytes were read.
    virtual void OnDownload(DWORD size, HINTERNET url, std::string& out) = 0;

protected:
    ~IDownloadCallback() = default;
};

// The GET: agent "HTTP", the user's proxy settings, reload, connect time-out 2000 ms with two
// connect retries, and the receive time-out `receiveTimeoutMs` (0: none). False (out untouched)
// when the session or the URL cannot be opened or the response is empty; an HTTP error status
// still delivers its body.
bool HttpGet(const std::wstring& url, IDownloadCallback* callback, std::string& out,
             DWORD receiveTimeoutMs = 0);

// The canonical reading of a response: up to `size` bytes, cut at the first zero byte; nothing
// when `size` is larger than `maxBytes`.
void ReadDownload(DWORD size, HINTERNET url, std::string& out, std::size_t maxBytes);

class ClientCall : public HostDispatch, public IDownloadCallback {
public:
    static constexpr DISPID kGetUser = 100;
    static constexpr DISPID kGet = 101;
    static constexpr DISPID kFankui = 102;
    static constexpr DISPID kSetFullScreen = 103;

    explicit ClientCall(HWND frameWindow = nullptr);

    void SetFrameWindow(HWND frameWindow) { frameWindow_ = frameWindow; }
    // Native folders whose file: pages are the program's own.
    void SetLocalPageFolders(std::vector<std::string> folders) {
        localFolders_ = std::move(folders);
    }
    // Replaces GetCommandLineW and the process start (tests).
    void SetCommandLineSource(std::function<std::wstring()> source) {
        commandLine_ = std::move(source);
    }
    void SetLauncher(std::function<void(const std::wstring&)> launcher) {
        launcher_ = std::move(launcher);
    }

    HRESULT GetIDsOfNames(const GUID& iid, LPOLESTR* names, UINT count, LCID locale,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID id, const GUID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    void OnDownload(DWORD size, HINTERNET url, std::string& out) override;

    // Whether the calling frame may fetch through `get`, and may read the start value.
    bool CallerTrusted() const;
    bool CallerMayHaveToken() const;

private:
    std::wstring LowerCommandLine() const;
    std::wstring GetUser() const;
    std::wstring Get(const std::wstring& url);
    void Fankui();

    std::map<std::wstring, DISPID> names_;
    HWND frameWindow_;
    std::vector<std::string> localFolders_;
    std::function<std::wstring()> commandLine_;
    std::function<void(const std::wstring&)> launcher_;
};
