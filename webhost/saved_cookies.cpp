/*
 * Reads the saved login cookie file as little-endian UTF-16 and cuts out the AuthID, uin and skey
 * cookies. It also decides whether a cookie may go to a URL, by the cookie's own domain attribute
 * or by the configured cookie domains.
 */
#include "webhost/saved_cookies.h"

#include <cwctype>
#include <fstream>

#include "platform/browser/browser_engine.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"
#include "public/base/system_paths.h"
#include "webhost/web_settings.h"

namespace Vantor::web {

std::wstring CookieFilePath() {
    return std::wstring(GetAppDataDir()) + L"\\vantor\\cookie\\cookie.dat";
}

bool ReadCookieFile(const std::wstring& path, std::wstring& text) {
    text.clear();
    std::ifstream in(vt::NativePath(path), std::ios::binary);
    if (!in)
        return false;
    char bytes[4096] = {};
    in.read(bytes, sizeof bytes);
    std::size_t got = static_cast<std::size_t>(in.gcount());
    // Bytes are paired low byte first; an odd last byte is dropped and a zero unit ends the text.
    // For example, 41 00 42 00 00 00 gives "AB".
    for (std::size_t i = 0; i + 1 < got; i += 2) {
        wchar_t unit =
            static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit == 0)
            break;
        text += unit;
    }
    // Pairs of UTF-16 surrogates become one character of the wide text.
    text = vt::Utf16ToWide(std::u16string(text.begin(), text.end()));
    return true;
}

std::vector<std::wstring> ParseSavedCookies(const std::wstring& text) {
    std::vector<std::wstring> cookies;
    std::size_t from = 0;
    for (const wchar_t* key : {L"AuthID", L"uin", L"skey"}) {
        std::size_t at = text.find(key, from);
        if (at == std::wstring::npos)
            break;
        std::size_t gmt = text.find(L"GMT", at);
        if (gmt != std::wstring::npos)
            cookies.push_back(text.substr(at, gmt + 3 - at));
        // The next search starts at this key's position, not after its cookie, so a later key
        // inside this cookie's text can be found.
        from = at;
    }
    return cookies;
}

bool CookieAppliesTo(const std::wstring& cookie, const std::wstring& url) {
    std::wstring scheme = vt::browser::UrlScheme(url);
    if (scheme != L"http" && scheme != L"https")
        return false;
    std::wstring host = vt::browser::UrlHost(url);
    std::wstring lower = cookie;
    for (auto& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    // The attribute, not a value that happens to contain the word.
    std::size_t at = 0;
    // A "domain=" counts only at the start of the cookie or after a ';' plus spaces: "a=b;
    // Domain=x.com" matches at 5, but "x=mydomain=y" is skipped by moving past it.
    while ((at = lower.find(L"domain=", at)) != std::wstring::npos) {
        std::size_t before = at;
        while (before > 0 && lower[before - 1] == L' ')
            --before;
        if (before == 0 || lower[before - 1] == L';')
            break;
        at += 7;
    }
    // With no domain attribute, the cookie goes only to the configured cookie domains.
    if (at == std::wstring::npos)
        return HostMatchesAny(host, CookieDomains());
    std::size_t start = at + 7;
    std::size_t end = lower.find(L';', start);
    // The value runs to the next ';' or the end and is already lowercased; trailing spaces are
    // trimmed, leading ones are kept.
    std::wstring domain = lower.substr(start, end == std::wstring::npos ? end : end - start);
    while (!domain.empty() && domain.back() == L' ')
        domain.pop_back();
    return HostMatchesAny(host, {domain});
}

}  // namespace Vantor::web
