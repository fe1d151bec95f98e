// URLMon's download of a URL into a file of the download cache, as the hub
// client fetches avatars. The GET is WinINet's (platform/net/wininet.h): the
// user's proxy settings, redirects followed, certificates verified.
//
// The cache folder is `VT_URL_CACHE_DIR`, else $XDG_CACHE_HOME/vantor/urlcache
// (default ~/.cache/vantor/urlcache); `vt::net::SetUrlCacheDirectory` sets it
// in tests. Each download gets a new file named after the URL's last path
// part ("name[1].ext", "name[2].ext", ...); the caller moves or deletes it.
//
// Thread-safe. Results are HRESULTs: S_OK; E_INVALIDARG for a null URL or
// buffer; HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) when the path does not
// fit (the file is removed); INET_E_* for failed transfers, and for HTTP
// answers of 400 and above, whose bodies are error pages, not the resource.
#pragma once

#include <string>

#include "platform/core/win_types.h"

constexpr HRESULT INET_E_INVALID_URL = static_cast<HRESULT>(0x800C0002u);
constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = static_cast<HRESULT>(0x800C0005u);
constexpr HRESULT INET_E_OBJECT_NOT_FOUND = static_cast<HRESULT>(0x800C0006u);
constexpr HRESULT INET_E_DOWNLOAD_FAILURE = static_cast<HRESULT>(0x800C0008u);
constexpr HRESULT INET_E_CONNECTION_TIMEOUT = static_cast<HRESULT>(0x800C000Bu);
constexpr HRESULT INET_E_SECURITY_PROBLEM = static_cast<HRESULT>(0x800C000Eu);
constexpr HRESULT INET_E_UNKNOWN_PROTOCOL = static_cast<HRESULT>(0x800C000Du);

// `caller` and `callback` are accepted and not used (no progress is reported).
HRESULT URLDownloadToCacheFileW(void* caller, LPCWSTR url, LPWSTR fileName, DWORD bufferChars,
                                DWORD reserved, void* callback);

namespace vt::net {
// Overrides the cache folder; empty returns to the environment/default.
void SetUrlCacheDirectory(const std::string& folder);
std::string UrlCacheDirectory();
}  // namespace vt::net
