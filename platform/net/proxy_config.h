// The current user's browser proxy settings, read where a Windows user keeps
// them: HKCU "Software\Microsoft\Windows\CurrentVersion\Internet Settings",
// values `ProxyEnable` (REG_DWORD), `ProxyServer`, `ProxyOverride` and
// `AutoConfigURL` (REG_SZ), through the platform registry.
//
// A proxy list is "host:port" for every scheme, or entries "scheme=host:port"
// separated by ';' or blanks. A bypass list holds host patterns separated by
// ';' or blanks, with '*' as a wildcard, compared ignoring case; "<local>"
// stands for every host name without a dot.
//
// Thread safety: all functions may be called from any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/win_types.h"

namespace vt::net {

struct UserProxyConfig {
    std::wstring autoConfigUrl;  // an automatic configuration script, not run here
    std::wstring proxy;          // ProxyServer, only when ProxyEnable is not 0
    std::wstring proxyBypass;    // ProxyOverride, only with the proxy
};

// Reads the settings; missing values are empty. False only when the registry
// cannot be read (last error set).
bool GetUserProxyConfig(UserProxyConfig& out);

// The "host:port" to use for a URL of that scheme and host, or "" to go direct
// (no entry for the scheme, or the host is in the bypass list).
std::string ProxyForUrl(std::wstring_view proxyList, std::wstring_view bypassList,
                        std::string_view scheme, std::string_view host);

// True when the host matches one of the bypass patterns.
bool HostBypassesProxy(std::wstring_view bypassList, std::string_view host);

}  // namespace vt::net
