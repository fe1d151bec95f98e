// WinHttpClient: one synchronous HTTP or HTTPS GET or POST that keeps the whole
// answer (raw headers, status code as text, body bytes, body text decoded by the
// announced charset, Location, received cookies).
//
// Contract:
// - `SendHttpRequest` returns true whenever a complete response arrived, whatever
//   its status; redirects are not followed (a 3xx comes back with `location`).
//   False sets `lastError` (and the thread's last error) to a Windows number:
//   3 empty URL, 87 verb other than GET/POST, 12005/12006 URL that cannot be
//   split, 122 host over 259 or path and query over 1299 characters, 12002
//   time-out, 12007 name not resolved, 12029 cannot connect, 12030 connection
//   lost, 12175 certificate or TLS failure.
// - Up to three attempts. After a failed send (nothing went out) the user's
//   proxy settings are read from the registry (platform/net/proxy_config.h) and
//   a named proxy is used for the next attempts; an automatic configuration
//   script is not run: that attempt counts as failed and is logged. A response
//   cut off in its body is a failed attempt too, never a success.
// - HTTPS always verifies the certificate and host name (system CAs plus the
//   extra CA file of platform/net/http_transfer.h).
// - `requestHeaders` holds extra lines each ended by CR LF; empty lines are
//   skipped; lines of the same name, and the "Cookie: " line made from
//   `cookies`, are merged with "; ". An extra Host or User-Agent replaces the
//   transport's own. The body is kept exactly as received (not decompressed).
// - Header patterns match header names ignoring case.
// - Bodies from outside are bounded where the caller sets `maxBodyBytes`, and
//   `DownloadToFile` streams a body to disk instead of memory.
//
// Thread safety: one thread at a time per object; separate objects are
// independent. Ownership: the object owns every buffer; the proxy password is
// held in memory only and never logged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/file.h"
#include "platform/core/win_types.h"

class WinHttpClient {
public:
    explicit WinHttpClient(const std::wstring& url);
    ~WinHttpClient();
    WinHttpClient(const WinHttpClient&) = delete;
    WinHttpClient& operator=(const WinHttpClient&) = delete;

    // "GET" or "POST", any letter case.
    bool SendHttpRequest(const std::wstring& verb);
    // A GET whose body goes into `file`, never held in memory (emptied again before each
    // attempt). True when a 200 answer arrived whole, within `maxBodyBytes`: the caller then
    // checks and commits the file. Otherwise false, `responseBody` stays empty and the last
    // error is the request's, ERROR_FILE_TOO_LARGE (223), 13 (ERROR_INVALID_DATA) for another
    // status, or the file's.
    bool DownloadToFile(vt::ReplacementFile& file);

    // Every match of the pattern in the text, in order, as the text of its first
    // {group}; a text equal (ignoring case) to one already in the list is not
    // added. False for an empty pattern or text or an invalid pattern. The
    // engine recurses per character matched: for short texts, not whole bodies.
    static bool ParseRegExp(const std::wstring& pattern, std::vector<std::wstring>& matches,
                            const std::wstring& text);
    // The text without leading and trailing characters of the set.
    static std::wstring TrimChars(const std::wstring& characters, const std::wstring& text);
    // Calls the progress callback with bytes x 100 / content length when both are there.
    void ReportProgress(DWORD bytesReceived);

    // Request (set before sending).
    std::wstring url;
    std::wstring requestHeaders;  // extra header lines, each ended by CR LF
    std::wstring cookies;         // sent as "Cookie: " + cookies when not empty
    std::string requestBody;      // bytes sent with the request; empty: none
    std::wstring proxy;           // "host:port" of a named proxy; empty: none
    std::wstring proxyUserName;
    std::wstring proxyPassword;  // used only with a user name
    std::wstring userAgent = L"WinHttpClient";
    std::function<void(double percent)> progressCallback;
    DWORD resolveTimeout = 0;  // milliseconds, 0 = no limit
    DWORD connectTimeout = 60000;
    DWORD sendTimeout = 30000;
    DWORD receiveTimeout = 30000;
    int32_t charsetFixed = 0;  // not 0: `charset` is not taken from the headers
    // The longest body taken (0: no limit). An answer that announces a longer one is refused
    // before its body is read, one that sends more is cut off there: the request fails at once
    // (no further attempt) with ERROR_FILE_TOO_LARGE (223).
    uint64_t maxBodyBytes = 0;
    std::wstring charset;

    // Response (filled by a successful request).
    std::wstring host;             // the URL's host part
    std::wstring responseHeaders;  // "HTTP/1.1 200 OK\r\nName: value\r\n...\r\n\r\n"
    std::wstring statusCode;       // "200"
    std::string responseBody;      // the body bytes as received
    std::wstring responseText;     // the body decoded, up to its first NUL
    int32_t contentLength = 0;     // from Content-Length, 0 when absent
    std::wstring location;         // from Location
    std::wstring receivedCookies;  // Set-Cookie values joined "; ", ending ';'
    DWORD lastError = 0;

private:
    // Sends the request; the body goes to `sink` when there is one (`restart` empties it before
    // each attempt), else into `responseBody`.
    bool Send(const std::wstring& verb, const std::function<bool(std::string_view)>& sink,
              const std::function<bool()>& restart);
    bool Fail(DWORD error);
    void AppendBody(const char* data, std::size_t size);
    void ApplyHeaders(const std::string& rawHeaders);
};
