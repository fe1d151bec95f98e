// The proxy that a proxy auto-configuration script (PAC) gives for an address,
// as WinHTTP's WinHttpGetProxyForUrl would learn it. The script is fetched and
// run by libproxy in the helper program vtautoproxy (auto_proxy_main.cpp),
// which lies beside the running program; the lookup waits for it at most the
// given time, or the helper's own time limit.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt::http {

// What the helper is given: the script it runs is outside input.
namespace auto_proxy_limits {
// The helper ends itself (exit 4) after this long; the lookup waits no longer
// than this and a little more.
constexpr long kHelperTimeMs = 10000;
// The helper ends itself (exit 3) when it holds more memory than this.
constexpr long kHelperMemoryBytes = 256L << 20;
// The helper prints at most this many proxies, each at most this long; an
// answer longer than the two allow is no answer of the helper's.
constexpr int kMaxAnswerLines = 16;
constexpr size_t kMaxAnswerLineBytes = 512;
constexpr size_t kMaxAnswerBytes = kMaxAnswerLines * (kMaxAnswerLineBytes + 1);
}  // namespace auto_proxy_limits

// The script's answer for `url`: nullopt when it could not be learned (no
// helper, a script that cannot be fetched or run, time out, only proxies of
// kinds the transfers cannot use), "" for a direct connection, otherwise the
// HTTP proxy as "host:port".
std::optional<std::string> ProxyFromAutoConfig(const std::string& scriptUrl,
                                               const std::string& url, uint32_t timeoutMs);

// The proxy of the helper's printed answer (its lines in the script's order):
// the first a transfer can take, "" for a direct connection; nullopt when none.
std::optional<std::string> ProxyFromHelperAnswer(std::string_view answer);

// Where the helper program lies (default: beside the running program); for
// tests that run outside the installation.
void SetAutoProxyHelper(std::string path);

}  // namespace vt::http
