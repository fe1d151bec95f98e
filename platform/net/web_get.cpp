/*
 * Runs one GET for a WinINet-style session. The URL is split, and the request takes the session's
 * agent, its time-outs and a proxy chosen by access type. The transfer is repeated while it fails
 * before anything is sent.
 */
#include "platform/net/web_get.h"

#include <curl/curl.h>

#include "platform/net/proxy_config.h"

namespace vt::net {

std::vector<std::string> SplitHeaderLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    // Example: "A: 1\r\n\r\nB: 2" gives "A: 1" and "B: 2"; the empty line is dropped and a last
    // line without LF still counts.
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            lines.emplace_back(line);
        pos = end + 1;
    }
    return lines;
}

DWORD WebGet(const WebSession& session, std::string_view url,
             const std::vector<std::string>& headerLines, bool followRedirects,
             TransferResult& out) {
    UrlParts parts;
    if (DWORD error = SplitUrl(url, parts))
        return error;
    TransferRequest request;
    request.url = parts.url;
    request.headerLines = headerLines;
    request.userAgent = session.agent;
    request.timeouts = session.timeouts;
    request.followRedirects = followRedirects;
    std::string proxy;
    // A direct session keeps proxy empty, and so does a preconfigured one whose user settings
    // cannot be read.
    if (session.accessType == 3 /* INTERNET_OPEN_TYPE_PROXY */) {
        proxy = ProxyForUrl(session.proxy, session.proxyBypass, parts.scheme, parts.host);
    } else if (session.accessType == 0 /* INTERNET_OPEN_TYPE_PRECONFIG */) {
        UserProxyConfig config;
        if (GetUserProxyConfig(config)) {
            proxy = ProxyForUrl(config.proxy, config.proxyBypass, parts.scheme, parts.host);
        }
    }
    if (!proxy.empty())
        request.proxy = ProxyServer{proxy, {}, {}};

    // Zero retries still means one attempt; only a connect failure or time-out before sending is
    // retried, and the last attempt decides the error.
    DWORD attempts = session.connectRetries == 0 ? 1 : session.connectRetries;
    for (DWORD i = 0; i < attempts; ++i) {
        out = PerformTransfer(request);
        bool connectFailed =
            out.stage == TransferStage::NotSent &&
            (out.curlCode == CURLE_COULDNT_CONNECT || out.curlCode == CURLE_OPERATION_TIMEDOUT);
        if (!connectFailed)
            break;
    }
    return WinInetErrorOf(out);
}

}  // namespace vt::net
