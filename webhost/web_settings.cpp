#include "webhost/web_settings.h"

#include <cstdlib>
#include <cwctype>

#include "platform/browser/browser_engine.h"
#include "platform/core/text.h"

namespace Vantor::web {
namespace {

std::wstring Lower(std::wstring text) {
    for (auto& c : text) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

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
            items.push_back(Lower(item));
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
    return *end == '\0' ? n : fallback;
}

}  // namespace

std::vector<std::wstring> MakerHosts() {
    return ListSetting("VT_WEB_MAKER_HOSTS", "vantor.cn");
}

std::vector<std::wstring> CookieDomains() {
    if (const char* value = std::getenv("VT_WEB_COOKIE_DOMAINS"); value && *value)
        return ListSetting("VT_WEB_COOKIE_DOMAINS", "");
    return MakerHosts();
}

DWORD GetTimeoutMs() {
    return static_cast<DWORD>(NumberSetting("VT_WEB_GET_TIMEOUT_MS", 30000));
}

std::size_t GetMaxBytes() {
    return static_cast<std::size_t>(NumberSetting("VT_WEB_GET_MAX_BYTES", 16u << 20));
}

bool HostMatchesAny(const std::wstring& host, const std::vector<std::wstring>& names) {
    if (host.empty())
        return false;
    std::wstring h = Lower(host);
    for (std::wstring name : names) {
        name = Lower(name);
        if (!name.empty() && name[0] == L'.')
            name.erase(0, 1);
        if (name.empty())
            continue;
        if (h == name)
            return true;
        if (h.size() > name.size() && h.compare(h.size() - name.size(), name.size(), name) == 0 &&
            h[h.size() - name.size() - 1] == L'.')
            return true;
    }
    return false;
}

bool IsMakerUrl(const std::wstring& url) {
    std::wstring scheme = vt::browser::UrlScheme(url);
    if (scheme != L"http" && scheme != L"https")
        return false;
    return HostMatchesAny(vt::browser::UrlHost(url), MakerHosts());
}

}  // namespace Vantor::web
