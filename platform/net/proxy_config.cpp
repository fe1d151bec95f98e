#include "platform/net/proxy_config.h"

#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/registry.h"
#include "platform/core/text.h"

namespace vt::net {
namespace {

constexpr wchar_t kSettingsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Separators are ';', blank, tab and comma, and runs of them yield no empty items: "a;; b" gives
// {"a", "b"}. The text is converted to UTF-8 first, so hosts compare as narrow strings.
std::vector<std::string> SplitList(std::wstring_view list) {
    std::vector<std::string> items;
    std::string text = vt::WideToUtf8String(list);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("; \t,", pos);
        if (end == std::string::npos)
            end = text.size();
        if (end > pos)
            items.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return items;
}

// Lowers only A to Z. Other bytes, including those of UTF-8 sequences, pass unchanged, so the
// result does not depend on the locale.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// '*' matches any run of characters; everything else matches itself ignoring case.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && Lower(pattern[p]) == Lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Asks for the size first, then reads. The buffer gets one extra wide character so a value stored
// without a terminator still ends in one. Any failure, a non-string type or a zero size reads as
// empty.
std::wstring ReadString(HKEY key, const wchar_t* name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) {
        return {};
    }
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    // Cuts at the first NUL, dropping the stored terminator and anything after it.
    value.resize(value.find(L'\0') == std::wstring::npos ? value.size() : value.find(L'\0'));
    return value;
}

}  // namespace

bool GetUserProxyConfig(UserProxyConfig& out) {
    // Resetting first keeps fields from a previous call from surviving when a value is missing.
    out = {};
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key);
    // A missing key is not an error: the fields stay empty, which means direct with no auto-config
    // script.
    if (rc == ERROR_FILE_NOT_FOUND)
        return true;
    if (rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        return false;
    }
    DWORD enable = 0, type = 0, size = sizeof enable;
    // A missing ProxyEnable, or one of another type, counts as disabled.
    bool enabled = RegQueryValueExW(key, L"ProxyEnable", nullptr, &type,
                                    reinterpret_cast<BYTE*>(&enable), &size) == ERROR_SUCCESS &&
                   type == REG_DWORD && enable != 0;
    out.autoConfigUrl = ReadString(key, L"AutoConfigURL");
    if (enabled) {
        out.proxy = ReadString(key, L"ProxyServer");
        out.proxyBypass = ReadString(key, L"ProxyOverride");
    }
    RegCloseKey(key);
    return true;
}

bool HostBypassesProxy(std::wstring_view bypassList, std::string_view host) {
    for (const std::string& pattern : SplitList(bypassList)) {
        // Matches only hosts with neither '.' nor ':', so "intranet" bypasses while "a.test" and
        // IPv6 literals do not.
        if (pattern == "<local>" || pattern == "<LOCAL>") {
            if (host.find('.') == std::string_view::npos &&
                host.find(':') == std::string_view::npos)
                return true;
        } else if (WildcardMatch(pattern, host)) {
            return true;
        }
    }
    return false;
}

std::string ProxyForUrl(std::wstring_view proxyList, std::wstring_view bypassList,
                        std::string_view scheme, std::string_view host) {
    // The bypass check comes first, so a bypassed host goes direct even when an entry names its
    // scheme.
    if (HostBypassesProxy(bypassList, host))
        return {};
    std::string common;
    for (const std::string& entry : SplitList(proxyList)) {
        std::size_t eq = entry.find('=');
        if (eq == std::string::npos) {
            // Only the first plain entry is kept. A later matching scheme entry still wins:
            // "h:1;https=h2:2" gives "h2:2" for https.
            if (common.empty())
                common = entry;
            continue;
        }
        std::string name = entry.substr(0, eq);
        for (char& c : name)
            c = Lower(c);
        // Only the entry name is lowered; `scheme` is compared as given. "socks=s:9" never answers
        // "http", so a list holding only it yields "".
        if (name == scheme)
            return entry.substr(eq + 1);
    }
    // A plain entry given with a scheme ("http://host:port") names the proxy's own address.
    if (std::size_t sep = common.find("://"); sep != std::string::npos)
        common.erase(0, sep + 3);
    return common;
}

}  // namespace vt::net
