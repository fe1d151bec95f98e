/*
 * Implements one synchronous GET or POST. Send checks the URL and verb, splits the URL and builds
 * a transfer request from the public fields, then makes up to three attempts through
 * PerformTransfer, choosing a proxy before each one. Body bytes go into responseBody through
 * AppendBody, or to a caller's sink when DownloadToFile is used; the request's callbacks share
 * per-attempt counters with Send to enforce maxBodyBytes. On success ApplyHeaders fills headers,
 * charset, Location and cookies, and the body is decoded into responseText. Failures go through
 * Fail, which sets lastError and the thread's last error together.
 */
#include "public/http/win_http_client.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <regex>

#include "platform/core/file.h"
#include "platform/core/last_error.h"
#include "platform/core/text.h"
#include "platform/net/http_transfer.h"
#include "platform/net/proxy_config.h"
#include "public/base/logger.h"
#include "public/http/auto_proxy.h"
#include "public/http/header_fields.h"
#include "public/http/header_pattern.h"

namespace {

// Number of passes through Send's loop; a scripted-proxy resend happens inside a pass and uses no
// extra one.
constexpr int kAttempts = 3;
// Initial reservation for an in-memory body, and the floor from which AppendBody doubles capacity.
constexpr std::size_t kFirstBufferSize = 10240;
// Send needs fewer characters than this, so the longest host allowed is 259 wide characters; the
// path limit below allows 1299 in the same way.
constexpr std::size_t kHostBufferChars = 260;
constexpr std::size_t kPathBufferChars = 1300;
// Set when a header line has no name; it is recorded, but the request still goes out.
constexpr DWORD kInvalidHeader = 12153;
// ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT: no proxy from the auto-configuration script.
constexpr DWORD kNoScriptProxy = 12167;
constexpr DWORD kInvalidData = 13;    // ERROR_INVALID_DATA
constexpr DWORD kFileTooLarge = 223;  // ERROR_FILE_TOO_LARGE

// Header bytes are UTF-8 when they are well formed, else taken byte for byte.
std::wstring HeaderText(const std::string& bytes) {
    if (bytes.empty())
        return {};
    // With no output buffer this returns the needed length, or 0 when MB_ERR_INVALID_CHARS finds
    // invalid UTF-8. In that case each byte becomes the code unit of the same value, so a lone
    // byte 0xE9 becomes L'\xE9'.
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                            static_cast<int>(bytes.size()), nullptr, 0) > 0) {
        return vt::Utf8ToWideString(bytes);
    }
    std::wstring out;
    for (unsigned char c : bytes)
        out += static_cast<wchar_t>(c);
    return out;
}

// A text shorter than the prefix is false before any comparison.
bool StartsWithNoCase(const std::wstring& text, std::wstring_view prefix) {
    return text.size() >= prefix.size() &&
           vt::CompareNoCase(std::wstring_view(text).substr(0, prefix.size()), prefix) == 0;
}

// Splits the extra header text into lines and merges lines of the same name.
std::vector<std::string> HeaderLines(const std::wstring& extra, const std::wstring& cookies,
                                     DWORD& error) {
    // Splitting is on LF with a trailing CR dropped, so "A: 1\r\nB: 2" gives two lines even
    // without a final CR LF; empty lines are dropped.
    std::vector<std::wstring> lines;
    std::size_t pos = 0;
    while (pos < extra.size()) {
        std::size_t end = extra.find(L'\n', pos);
        if (end == std::wstring::npos)
            end = extra.size();
        std::wstring line = extra.substr(pos, end - pos);
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(std::move(line));
        // On the last line end equals the size, so pos passes the end and the loop stops.
        pos = end + 1;
    }
    if (!cookies.empty())
        lines.push_back(L"Cookie: " + cookies);

    std::vector<std::wstring> merged;
    for (const std::wstring& line : lines) {
        std::size_t colon = line.find(L':');
        // A line with no colon, or one starting with a colon, is dropped and sets error while the
        // remaining lines are still processed.
        if (colon == std::wstring::npos || colon == 0) {
            error = kInvalidHeader;
            continue;
        }
        std::wstring_view name(line.data(), colon);
        // The test m[colon] == ':' keeps a longer name that starts with this one from matching.
        // For example, "Accept: a" then "accept: b" become "Accept: a; b", keeping the first
        // spelling of the name.
        auto same = std::find_if(merged.begin(), merged.end(), [&](const std::wstring& m) {
            return m.size() > colon && m[colon] == L':' &&
                   vt::CompareNoCase(std::wstring_view(m).substr(0, colon), name) == 0;
        });
        if (same == merged.end()) {
            merged.push_back(line);
            continue;
        }
        // A repeated name with an empty value leaves the merged line unchanged.
        std::wstring value = WinHttpClient::TrimChars(L" \t", line.substr(colon + 1));
        if (!value.empty())
            *same += L"; " + value;
    }
    std::vector<std::string> out;
    for (const std::wstring& line : merged)
        out.push_back(vt::WideToUtf8String(line));
    return out;
}

}  // namespace

WinHttpClient::WinHttpClient(const std::wstring& url) : url(url) {}

WinHttpClient::~WinHttpClient() = default;

// Returns false so that callers can end with `return Fail(code)`.
bool WinHttpClient::Fail(DWORD error) {
    lastError = error;
    SetLastError(error);
    return false;
}

bool WinHttpClient::ParseRegExp(const std::wstring& pattern, std::vector<std::wstring>& matches,
                                const std::wstring& text) {
    // On these early returns matches is left untouched.
    if (pattern.empty() || text.empty())
        return false;
    std::optional<std::wregex> re = vt::http::CompileAtlPattern(pattern, false);
    if (!re)
        return false;
    vt::http::CollectFirstGroups(*re, matches, text);
    return true;
}

std::wstring WinHttpClient::TrimChars(const std::wstring& characters, const std::wstring& text) {
    // For example, TrimChars(L" ", L"  ab ") gives begin 2 and end 3, so "ab"; text made only of
    // set characters gives an empty string.
    std::size_t begin = text.find_first_not_of(characters);
    if (begin == std::wstring::npos)
        return {};
    std::size_t end = text.find_last_not_of(characters);
    return text.substr(begin, end - begin + 1);
}

void WinHttpClient::ReportProgress(DWORD bytesReceived) {
    // With no Content-Length the length is 0 and no progress is reported. For example, 5000 of
    // 20000 bytes reports 25.
    if (progressCallback && contentLength != 0) {
        progressCallback(static_cast<double>(bytesReceived) * 100.0 / contentLength);
    }
}

void WinHttpClient::AppendBody(const char* data, std::size_t size) {
    // Capacity grows by doubling from at least 10240; for example, at capacity 10240 needing 25000
    // it grows to 20480 and then 40960.
    std::size_t needed = responseBody.size() + size;
    if (needed > responseBody.capacity()) {
        std::size_t capacity = std::max(responseBody.capacity(), kFirstBufferSize);
        while (capacity < needed)
            capacity *= 2;
        responseBody.reserve(capacity);
    }
    responseBody.append(data, size);
}

void WinHttpClient::ApplyHeaders(const std::string& rawHeaders) {
    responseHeaders = HeaderText(rawHeaders);
    // A nonzero charsetFixed keeps the charset the caller set.
    if (!charsetFixed)
        charset = vt::http::FindCharset(responseHeaders);
    location = vt::http::FindLocation(responseHeaders);
    std::vector<std::wstring> values = vt::http::FindSetCookies(responseHeaders);
    // receivedCookies is not cleared here, so cookies from earlier calls on the same object stay.
    // Values "a=1" and "b=2" become "a=1; b=2; ", which trims to "a=1; b=2;".
    for (const std::wstring& value : values)
        receivedCookies += value + L"; ";
    receivedCookies = TrimChars(L" ", receivedCookies);
    if (!receivedCookies.empty() && receivedCookies.back() != L';')
        receivedCookies += L';';
}

bool WinHttpClient::SendHttpRequest(const std::wstring& verb) {
    return Send(verb, {}, {});
}

bool WinHttpClient::DownloadToFile(vt::ReplacementFile& file) {
    // A closed file fails before any network work.
    if (!file.IsOpen())
        return Fail(ERROR_INVALID_HANDLE);
    if (!Send(
            L"GET", [&file](std::string_view piece) { return file.Write(piece); },
            [&file] { return file.Clear(); }))
        return false;
    // A complete answer with any other status, such as 404, still returns false, with error 13.
    return statusCode == L"200" || Fail(kInvalidData);
}

bool WinHttpClient::Send(const std::wstring& verb,
                         const std::function<bool(std::string_view)>& sink,
                         const std::function<bool()>& restart) {
    if (url.empty())
        return Fail(ERROR_PATH_NOT_FOUND);
    // Case is folded here, so "post" is accepted.
    std::wstring method = vt::ToUpper(verb);
    if (method != L"GET" && method != L"POST")
        return Fail(ERROR_INVALID_PARAMETER);

    vt::net::UrlParts parts;
    // Any nonzero code from SplitUrl becomes lastError unchanged.
    if (DWORD error = vt::net::SplitUrl(vt::WideToUtf8String(url), parts))
        return Fail(error);
    std::wstring wideHost = vt::Utf8ToWideString(parts.host);
    // Both lengths are measured in wide characters after conversion from UTF-8.
    if (wideHost.size() >= kHostBufferChars ||
        vt::Utf8ToWideString(parts.pathAndQuery).size() >= kPathBufferChars) {
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    host = wideHost;

    DWORD headerError = 0;
    vt::net::TransferRequest request;
    request.method = vt::WideToUtf8String(method);
    request.url = parts.url;
    // The header lines are built once and reused by every attempt.
    request.headerLines = HeaderLines(requestHeaders, cookies, headerError);
    if (headerError)
        lastError = headerError;
    request.body = requestBody;
    request.userAgent = vt::WideToUtf8String(userAgent);
    request.timeouts = {resolveTimeout, connectTimeout, sendTimeout, receiveTimeout};
    // The body of the current attempt: its length so far, whether it is over the limit (as
    // announced or as sent), whether the sink failed.
    uint64_t received = 0;
    bool tooLarge = false;
    bool sinkFailed = false;
    // The announced length is clamped for contentLength, so 3000000000 becomes 2147483647. A
    // tooLarge set here makes the first body piece stop the transfer.
    request.onHeaders = [&](int, const std::string& rawHeaders) {
        // Progress needs the announced length before the body arrives.
        std::wstring length = vt::http::FindContentLength(HeaderText(rawHeaders));
        // Text that does not parse gives 0 from wcstoull.
        const uint64_t announced = length.empty() ? 0 : std::wcstoull(length.c_str(), nullptr, 10);
        contentLength = static_cast<int32_t>(std::min<uint64_t>(announced, INT32_MAX));
        tooLarge = maxBodyBytes != 0 && announced > maxBodyBytes;
    };
    // Returning false stops the transfer. Counting before the check rejects a piece that crosses
    // the limit as a whole: with a limit of 100 and two pieces of 60, the second brings received
    // to 120 and is refused.
    request.onBody = [&](std::string_view piece) {
        received += piece.size();
        if (tooLarge || (maxBodyBytes != 0 && received > maxBodyBytes)) {
            tooLarge = true;
            return false;
        }
        // Progress uses the bytes before this piece; the total is reported once the transfer
        // succeeds.
        ReportProgress(static_cast<DWORD>(received - piece.size()));
        if (sink) {
            sinkFailed = !sink(piece);
            return !sinkFailed;
        }
        AppendBody(piece.data(), piece.size());
        return true;
    };

    // The proxy learned after a failed send: a named one, or what the
    // auto-configuration script gave (which may be a direct connection).
    std::optional<vt::net::ProxyServer> discovered;
    bool discoveredDirect = false;
    std::string proxyUser = vt::WideToUtf8String(proxyUserName);
    std::string proxyPass = proxyUser.empty() ? "" : vt::WideToUtf8String(proxyPassword);
    // Resets per-attempt state before each transfer: frees the old body, reserves only for
    // in-memory bodies, and empties the sink through restart. If restart fails, no transfer is
    // made and sinkFailed lets ended() stop the request.
    auto send = [&] {
        responseBody.clear();
        responseBody.shrink_to_fit();
        if (!sink)
            responseBody.reserve(kFirstBufferSize);
        received = 0;
        tooLarge = false;
        sinkFailed = restart && !restart();
        return sinkFailed ? vt::net::TransferResult{} : vt::net::PerformTransfer(request);
    };
    // An answer over the limit, or a body that cannot be kept, ends the request at once.
    auto ended = [&] {
        if (!tooLarge && !sinkFailed)
            return false;
        // For a sink or restart failure the thread's last error is the one they left.
        lastError = tooLarge ? kFileTooLarge : GetLastError();
        responseBody.clear();
        return true;
    };
    // The proxy for each pass is chosen in this order: the caller's proxy (cut to 259 characters),
    // then a discovered named proxy, then a direct connection the script asked for, then
    // DefaultProxy, and otherwise none.
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (!proxy.empty()) {
            request.proxy = vt::net::ProxyServer{vt::WideToUtf8String(proxy.substr(0, 259)),
                                                 proxyUser, proxyPass};
        } else if (discovered) {
            request.proxy = discovered;
        } else if (discoveredDirect) {
            request.proxy.reset();
        } else if (std::string fallback = vt::net::DefaultProxy(); !fallback.empty()) {
            request.proxy = vt::net::ProxyServer{fallback, proxyUser, proxyPass};
        } else {
            request.proxy.reset();
        }

        vt::net::TransferResult result = send();
        if (!result.Ok()) {
            // A size overrun or sink failure returns here without any further attempt.
            if (ended())
                return Fail(lastError);
            lastError = vt::net::WinHttpErrorOf(result);
            // Only a send where nothing went out looks for a proxy; other failures retry the same
            // route.
            if (result.stage != vt::net::TransferStage::NotSent)
                continue;
            // Nothing went out: the user's browser proxy may be the way out.
            vt::net::UserProxyConfig config;
            if (!vt::net::GetUserProxyConfig(config)) {
                lastError = GetLastError();
                continue;
            }
            // Without a script, ProxyForUrl applies the proxy and bypass settings to this scheme
            // and host. An empty answer leaves the next pass's route unchanged.
            if (config.autoConfigUrl.empty()) {
                std::string named = vt::net::ProxyForUrl(config.proxy, config.proxyBypass,
                                                         parts.scheme, parts.host);
                if (!named.empty())
                    discovered = vt::net::ProxyServer{named, proxyUser, proxyPass};
                continue;
            }
            // The script names the proxy for this address; the request is
            // sent again through it at once.
            std::optional<std::string> scripted = vt::http::ProxyFromAutoConfig(
                vt::WideToUtf8String(config.autoConfigUrl), parts.url,
                static_cast<uint32_t>(connectTimeout) + static_cast<uint32_t>(receiveTimeout));
            // The script lookup above has connect plus receive timeout as its budget, for example
            // 60000 + 30000 = 90000 ms.
            if (!scripted) {
                Vantor::LogInfo(
                    L"WinHttpClient: no proxy from the auto-configuration script, "
                    L"attempt %d failed",
                    attempt);
                lastError = kNoScriptProxy;
                continue;
            }
            // An empty script answer means a direct connection; discoveredDirect then makes later
            // passes skip DefaultProxy.
            discoveredDirect = scripted->empty();
            if (discoveredDirect) {
                discovered.reset();
                request.proxy.reset();
            } else {
                discovered = vt::net::ProxyServer{*scripted, proxyUser, proxyPass};
                request.proxy = discovered;
            }
            // This resend happens within the same pass; if it fails, the next pass is tried.
            result = send();
            if (!result.Ok()) {
                if (ended())
                    return Fail(lastError);
                lastError = vt::net::WinHttpErrorOf(result);
                continue;
            }
        }

        ApplyHeaders(result.rawHeaders);
        statusCode = std::to_wstring(result.status);
        // Final progress covers every byte, for example 20000 of 20000 reports 100.
        ReportProgress(static_cast<DWORD>(received));
        std::string_view bytes(responseBody);
        // Decoding stops at the first NUL, while responseBody keeps every byte.
        bytes = bytes.substr(0, bytes.find('\0'));
        // The match ignores case, so "UTF-8" matches; any other charset is decoded with the ANSI
        // code page.
        UINT codePage = StartsWithNoCase(charset, L"utf-8") ? CP_UTF8 : CP_ACP;
        responseText = vt::CodePageToWide(codePage, bytes);
        // An empty UTF-8 result is decoded again with the ANSI code page.
        if (responseText.empty() && codePage == CP_UTF8) {
            responseText = vt::CodePageToWide(CP_ACP, bytes);
        }
        return true;
    }
    // A body cut short in the last attempt is no answer: keep nothing of it.
    responseBody.clear();
    // The thread's last error is set again to the last attempt's failure.
    SetLastError(lastError);
    return false;
}
