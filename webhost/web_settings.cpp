/*
 * Reads the web-window settings from the environment on each call and builds origin checks from
 * them. ListSetting splits a comma list into trimmed entries, and NumberSetting parses a decimal
 * number; both fall back to a default. OriginOfUrl combines the engine's scheme and host with a
 * port parsed here. MakerOrigins feeds each listed entry through OriginOfUrl, and MakerHosts,
 * CookieDomains, IsMakerUrl, IsTokenUrl and BridgePatterns all build on that list.
 */
#include "webhost/web_settings.h"

#include <cstdlib>
#include <cwctype>
#include <string_view>

#include "platform/browser/browser_engine.h"
#include "platform/core/text.h"
#include "public/base/text.h"

namespace Vantor::web {
namespace {

// Uses the fallback when the variable is unset, splits at commas, trims whitespace at both ends
// and drops empty pieces, so " a.cn, ,b.cn," gives "a.cn" and "b.cn". The loop test start <= size
// lets a trailing comma yield an empty last piece, which is then dropped.
std::vector<std::wstring> ListSetting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    std::wstring text = vt::Utf8ToWideString(value ? value : fallback);
    std::vector<std::wstring> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(L',', start);
        std::wstring item =
            text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
        while (!item.empty() && std::iswspace(item.back()))
            item.pop_back();
        while (!item.empty() && std::iswspace(item.front()))
            item.erase(item.begin());
        if (!item.empty())
            items.push_back(LowerAscii(item));
        if (comma == std::wstring::npos)
            break;
        start = comma + 1;
    }
    return items;
}

unsigned long long NumberSetting(const char* name, unsigned long long fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    char* end = nullptr;
    unsigned long long n = std::strtoull(value, &end, 10);
    // strtoull must consume the whole value, so trailing text such as "30s" yields the fallback
    // rather than the prefix 30.
    return *end == '\0' ? n : fallback;
}

int DefaultPort(const std::wstring& scheme) {
    if (scheme == L"http")
        return 80;
    if (scheme == L"https")
        return 443;
    // 0 marks a scheme without a known default, and MakerOrigins drops such entries unless a port
    // is written.
    return 0;
}

// The port written after the host of "scheme://host:port/..." or "host:port"; -1 when none is
// written, 0 when it is not a number.
int WrittenPort(std::wstring_view rest) {
    // Cuts at the first path, query or fragment sign, then drops any user info up to the last "@",
    // so "u:p@h:8080/x" leaves "h:8080".
    rest = rest.substr(0, rest.find_first_of(L"/?#\\"));
    if (auto at = rest.rfind(L'@'); at != std::wstring_view::npos)
        rest.remove_prefix(at + 1);
    // A bracketed IPv6 host is skipped whole so its inner colons are not read as a port; an
    // unclosed bracket leaves nothing, which gives -1.
    if (!rest.empty() && rest[0] == L'[') {
        auto close = rest.find(L']');
        rest.remove_prefix(close == std::wstring_view::npos ? rest.size() : close + 1);
    }
    auto colon = rest.find(L':');
    // A trailing colon with no digits, as in "h:", counts as no written port.
    if (colon == std::wstring_view::npos || colon + 1 == rest.size())
        return -1;
    int port = 0;
    for (wchar_t c : rest.substr(colon + 1)) {
        // Any non-digit makes the result 0, which callers treat as invalid, so "h:8a" gives 0. For
        // "h:8080" the digits build 8, 80, 808, 8080.
        if (c < L'0' || c > L'9' || port > 65535)
            return 0;
        port = port * 10 + (c - L'0');
    }
    return port;
}

}  // namespace

Origin OriginOfUrl(const std::wstring& url) {
    Origin origin;
    origin.scheme = vt::browser::UrlScheme(url);
    origin.host = vt::browser::UrlHost(url);
    if (origin.scheme.empty() || origin.host.empty())
        return origin;
    // Skips the scheme plus its three "://" characters to reach the authority. The early return
    // above leaves the port at 0 when the URL has no scheme or no host.
    int port = WrittenPort(std::wstring_view(url).substr(origin.scheme.size() + 3));
    origin.port = port < 0 ? DefaultPort(origin.scheme) : port;
    return origin;
}

std::vector<Origin> MakerOrigins() {
    std::vector<Origin> origins;
    for (const auto& entry : ListSetting("VT_WEB_MAKER_HOSTS", "vantor.cn")) {
        bool schemeNamed = entry.find(L"://") != std::wstring::npos;
        // A bare entry gets https prefixed, so "vantor.cn:8443" becomes https on port 8443 and
        // "vantor.cn" https on 443.
        Origin origin = OriginOfUrl(schemeNamed ? entry : L"https://" + entry);
        // An entry ends with port 0 when its port is not a number, or when it has no written port
        // and its scheme has no default; such entries are left out.
        if (!origin.host.empty() && origin.port > 0)
            origins.push_back(origin);
    }
    return origins;
}

std::vector<std::wstring> MakerHosts() {
    std::vector<std::wstring> hosts;
    for (const auto& origin : MakerOrigins())
        hosts.push_back(origin.host);
    return hosts;
}

std::vector<std::wstring> CookieDomains() {
    // An unset or empty variable falls back to the maker hosts, not to ListSetting's empty
    // fallback, which would give no domains.
    if (const char* value = std::getenv("VT_WEB_COOKIE_DOMAINS"); value && *value)
        return ListSetting("VT_WEB_COOKIE_DOMAINS", "");
    return MakerHosts();
}

DWORD GetTimeoutMs() {
    return static_cast<DWORD>(NumberSetting("VT_WEB_GET_TIMEOUT_MS", 30000));
}

std::size_t GetMaxBytes() {
    // 16u << 20 is 16,777,216 bytes.
    return static_cast<std::size_t>(NumberSetting("VT_WEB_GET_MAX_BYTES", 16u << 20));
}

bool HostMatchesAny(const std::wstring& host, const std::vector<std::wstring>& names) {
    if (host.empty())
        return false;
    std::wstring h = LowerAscii(host);
    for (std::wstring name : names) {
        name = LowerAscii(name);
        // Treats ".vantor.cn" the same as "vantor.cn".
        if (!name.empty() && name[0] == L'.')
            name.erase(0, 1);
        if (name.empty())
            continue;
        if (h == name)
            return true;
        // A suffix matches only at a label boundary. "a.vantor.cn" matches "vantor.cn", but
        // "xvantor.cn" does not, because the character before the suffix is not a dot.
        if (h.size() > name.size() && h.compare(h.size() - name.size(), name.size(), name) == 0 &&
            h[h.size() - name.size() - 1] == L'.')
            return true;
    }
    return false;
}

bool IsWebUrl(const std::wstring& url) {
    std::wstring scheme = vt::browser::UrlScheme(url);
    return scheme == L"http" || scheme == L"https";
}

bool IsMakerUrl(const std::wstring& url) {
    Origin page = OriginOfUrl(url);
    if (page.scheme != L"http" && page.scheme != L"https")
        return false;
    for (const auto& maker : MakerOrigins()) {
        if (maker.scheme == page.scheme && maker.port == page.port &&
            HostMatchesAny(page.host, {maker.host}))
            return true;
    }
    return false;
}

bool IsTokenUrl(const std::wstring& url) {
    return vt::browser::UrlScheme(url) == L"https" && IsMakerUrl(url);
}

bool IsLocalPage(const std::wstring& url, const std::vector<std::string>& folders) {
    std::string path = vt::browser::FilePathOfUrl(url);
    // Any "/../" refuses the URL so it cannot climb out of a folder.
    if (path.empty() || path.find("/../") != std::string::npos)
        return false;
    for (const auto& folder : folders) {
        // Comparing against the folder plus "/" keeps "/a/bc/page" from counting as inside "/a/b".
        if (!folder.empty() && path.compare(0, folder.size() + 1, folder + "/") == 0)
            return true;
    }
    return false;
}

std::vector<std::wstring> BridgePatterns(const std::vector<std::string>& localFolders) {
    std::vector<std::wstring> patterns;
    for (const auto& origin : MakerOrigins()) {
        if (origin.scheme != L"http" && origin.scheme != L"https")
            continue;
        patterns.push_back(origin.scheme + L"://" + origin.host + L"/*");
        if (origin.host.front() != L'[' &&
            origin.host.find_first_not_of(L"0123456789.") != std::wstring::npos)
            patterns.push_back(origin.scheme + L"://*." + origin.host + L"/*");
    }
    for (const auto& folder : localFolders) {
        if (!folder.empty())
            patterns.push_back(vt::browser::NormalizeUrl(vt::Utf8ToWideString(folder)) + L"/*");
    }
    return patterns;
}

}  // namespace Vantor::web
