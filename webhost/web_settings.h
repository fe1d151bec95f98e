// Settings of the web windows that decide which pages may be trusted with the pupil's data.
//
// - `VT_WEB_MAKER_HOSTS`: comma-separated origins of the maker's web services (default
//   "vantor.cn"). An entry is "host", "host:port", "scheme://host" or "scheme://host:port"; a bare
//   host means https on its default port, a scheme without a port that scheme's default port. A
//   page's origin matches an entry when scheme and port are the same and its host equals the
//   entry's host or ends with "." and it. Only frames of these origins, and a window's own local
//   pages, get the page bridge (`window.external`); of them only https pages (and the local
//   pages) are trusted with the pupil's token (`getUser`, the sign-in jump of a new window).
// - `VT_WEB_COOKIE_DOMAINS`: domains to which saved login cookies without their own "domain="
//   attribute are applied (default: the maker hosts' host names).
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

// The origin of a URL: lower-case scheme and host, and the port (the scheme's default when the
// URL names none: 80 for http, 443 for https, 0 for others). Also reads an "Origin" header value.
struct Origin {
    std::wstring scheme;
    std::wstring host;
    int port = 0;
};
Origin OriginOfUrl(const std::wstring& url);

std::vector<Origin> MakerOrigins();
// The host names of the maker origins.
std::vector<std::wstring> MakerHosts();
std::vector<std::wstring> CookieDomains();
DWORD GetTimeoutMs();
std::size_t GetMaxBytes();

// `host` is lower-case; names are compared without regard to ASCII case; a leading "." of a
// name is ignored.
bool HostMatchesAny(const std::wstring& host, const std::vector<std::wstring>& names);
// An http or https address: the only kind a page may open in a new window (in a further copy of a
// program or in the default browser) or fetch through `get`.
bool IsWebUrl(const std::wstring& url);
// A URL whose origin is a maker origin.
bool IsMakerUrl(const std::wstring& url);
// A maker URL that may receive the pupil's token: https only.
bool IsTokenUrl(const std::wstring& url);
// A file: URL of a page inside one of the native `folders` ("/../" refused).
bool IsLocalPage(const std::wstring& url, const std::vector<std::string>& folders);
// The engine's patterns of the frames that get the page bridge: the maker origins' hosts (with
// every host under them) and the local folders.
std::vector<std::wstring> BridgePatterns(const std::vector<std::string>& localFolders);

}  // namespace Vantor::web
