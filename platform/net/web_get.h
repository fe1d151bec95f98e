// The GET behind WinINet's InternetOpenUrl and URLMon's downloads: a session's
// agent, proxy choice, time-outs and connect retries applied to one transfer.
// Internal to platform/net. Thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_types.h"
#include "platform/net/http_transfer.h"

namespace vt::net {

struct WebSession {
    std::string agent;
    DWORD accessType = 0;  // INTERNET_OPEN_TYPE_*
    std::wstring proxy;    // for INTERNET_OPEN_TYPE_PROXY
    std::wstring proxyBypass;
    TransferTimeouts timeouts{0, 60000, 30000, 30000};
    DWORD connectRetries = 5;  // attempts to connect before giving up
};

// Returns 0 with the response in `out`, or the WinINet error number.
DWORD WebGet(const WebSession& session, std::string_view url,
             const std::vector<std::string>& headerLines, bool followRedirects,
             TransferResult& out);

// Splits extra header text at CR LF (or LF); empty lines are dropped.
std::vector<std::string> SplitHeaderLines(std::string_view text);

}  // namespace vt::net
