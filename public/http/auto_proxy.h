// The proxy that a proxy auto-configuration script (PAC) gives for an address,
// as WinHTTP's WinHttpGetProxyForUrl would learn it. The script is fetched and
// run by libproxy in the helper program vtautoproxy (auto_proxy_main.cpp),
// which lies beside the running program; the lookup waits for it at most the
// given time.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vt::http {

// The script's answer for `url`: nullopt when it could not be learned (no
// helper, a script that cannot be fetched or run, time out, only proxies of
// kinds the transfers cannot use), "" for a direct connection, otherwise the
// HTTP proxy as "host:port".
std::optional<std::string> ProxyFromAutoConfig(const std::string& scriptUrl,
                                               const std::string& url, uint32_t timeoutMs);

// Where the helper program lies (default: beside the running program); for
// tests that run outside the installation.
void SetAutoProxyHelper(std::string path);

}  // namespace vt::http
