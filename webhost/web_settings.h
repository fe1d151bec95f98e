// Settings of the web windows that decide which pages may be trusted with the pupil's data.
//
// - `VT_WEB_MAKER_HOSTS`: comma-separated host names of the maker's web services (default
//   "vantor.cn"); a host matches a name when it equals it or ends with "." and the name. Only
//   http and https pages on these hosts, and pagehost's own local pages, get answers from
//   `window.external.getUser` and `window.external.get`, and only these hosts receive the token
//   through the sign-in jump of a new window.
// - `VT_WEB_COOKIE_DOMAINS`: domains to which saved login cookies without their own "domain="
//   attribute are applied (default: the maker hosts).
// - `VT_WEB_GET_TIMEOUT_MS`: the receive time-out of `window.external.get` (default 30000).
// - `VT_WEB_GET_MAX_BYTES`: the largest body `window.external.get` reads (default 16 MiB).
//
// Read from the environment at every call (they are read rarely), so tests may change them.
// Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace Vantor::web {

std::vector<std::wstring> MakerHosts();
std::vector<std::wstring> CookieDomains();
DWORD GetTimeoutMs();
std::size_t GetMaxBytes();

// `host` is lower-case; names are compared without regard to ASCII case; a leading "." of a
// name is ignored.
bool HostMatchesAny(const std::wstring& host, const std::vector<std::wstring>& names);
// An http or https URL on a maker host.
bool IsMakerUrl(const std::wstring& url);

}  // namespace Vantor::web
