/*
 * Parses pagehost's command line into a PageRequest and builds the strings derived from it.
 * ReadPageRequest works on a lower-cased copy and classifies the request in order of precedence:
 * OAuth first, then Feedback, then Start. The other functions turn its fields into the title key,
 * the new-window command line and the endpoint URLs. Endpoint bases come from environment
 * variables with built-in defaults. Each URL builder returns an empty string when EndpointAllowed
 * refuses the base.
 */
#include "pagehost/page_request.h"

#include <cstdlib>

#include "platform/browser/browser_engine.h"
#include "platform/core/text.h"
#include "platform/net/http_transfer.h"
#include "platform/proc/process.h"
#include "public/base/md5.h"
#include "public/base/text.h"

namespace Vantor::pagehost {
namespace {

// An unset or empty variable falls back to the default. Every trailing slash is stripped, so a
// base ending in two slashes loses both and joins cleanly with a path that starts with '/'.
std::wstring Setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    std::wstring text = vt::Utf8ToWideString(value && *value ? value : fallback);
    while (!text.empty() && text.back() == L'/')
        text.pop_back();
    return text;
}

}  // namespace

PageRequest ReadPageRequest(const std::wstring& commandLine) {
    PageRequest request;
    request.lowered = LowerAscii(commandLine);
    std::size_t param = request.lowered.find(L"/param");
    // A "/param" at index 0 or 1 counts as missing, leaving kind Missing and only lowered filled.
    if (param == std::wstring::npos || param < 2)
        return request;
    // keyText starts just after the slash, so it begins with "param"; MakeTitleKey hashes it.
    request.keyText = request.lowered.substr(param + 1);
    std::size_t token = request.lowered.find(L"access_token=");
    // OAuth takes precedence: an "access_token=" at index 4 or later makes the request OAuth even
    // when the feedback marker is also present.
    if (token != std::wstring::npos && token >= 4) {
        request.kind = PageKind::OAuth;
        request.oauthKept = request.lowered.substr(token);
        request.accessToken = request.oauthKept;
        std::size_t txt = request.lowered.find(L"#txt=");
        if (txt != std::wstring::npos)
            request.loadingText = request.lowered.substr(txt + 5);
        return request;
    }
    std::size_t feedback = request.lowered.find(L"#fankui_bookling#");
    // Feedback only needs the marker to appear somewhere after index 0.
    if (feedback != std::wstring::npos && feedback > 0) {
        request.kind = PageKind::Feedback;
        return request;
    }
    request.kind = PageKind::Start;
    // Adding 7 skips "/param=". The guard keeps substr from throwing when the line ends inside
    // that word.
    std::wstring value =
        param + 7 <= request.lowered.size() ? request.lowered.substr(param + 7) : std::wstring();
    std::wstring* fields[] = {&request.clientId, &request.userId, &request.accessToken,
                              &request.name};
    std::size_t next = 0;
    std::size_t start = 0;
    // Splits on '|' into at most four fields. An empty field is skipped and uses no slot, so
    // "a||b|c|d" gives clientId a, userId b, accessToken c and name d. Any fifth field is never
    // read.
    while (start <= value.size() && next < 4) {
        std::size_t bar = value.find(L'|', start);
        std::wstring field =
            value.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start);
        if (!field.empty())
            *fields[next++] = field;
        if (bar == std::wstring::npos)
            break;
        start = bar + 1;
    }
    return request;
}

std::wstring MakeTitleKey(const std::wstring& keyText) {
    // The text is converted to the ANSI code page first, so the key depends on those bytes rather
    // than on the wide text.
    std::string ansi = vt::WideToAnsiString(keyText);
    Md5Context context;
    Md5Update(context, reinterpret_cast<const unsigned char*>(ansi.data()),
              static_cast<unsigned>(ansi.size()));
    return L"Bookling展示程序:" + Utf8ToWide(Md5HexDigest(context));
}

std::string UrlEncode(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        // Only ASCII letters and digits pass unchanged; '/' becomes %2F and '-' becomes %2D.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // High nibble first, then low nibble: the byte 0xE4 gives "%E4".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::wstring NewWindowToken(const std::wstring& member) {
    std::size_t start = member.find(L"access_token=");
    if (start != std::wstring::npos) {
        // 13 is the length of "access_token=".
        start += 13;
        std::size_t end = member.find(L"&callback=", start);
        // Without "&callback=", the token runs to the end of the text.
        std::wstring token = member.substr(start, end == std::wstring::npos ? end : end - start);
        if (!token.empty())
            return token;
    }
    // With no marker, or with an empty token, the whole member text is used as the token.
    return member;
}

std::wstring NewWindowCommand(const std::wstring& programFolder,
                              const std::wstring& accessTokenMember, const std::wstring& url) {
    // The URL is converted to ANSI bytes and encoded. The result is pure ASCII, so widening it
    // through the UTF-8 conversion changes no character.
    std::wstring encoded = vt::Utf8ToWideString(UrlEncode(vt::WideToAnsiString(url)));
    // The new process reads the text after "#txt=" back as its loadingText.
    std::wstring value = L"access_token=" + NewWindowToken(accessTokenMember) + L"&callback=" +
                         encoded + L"#txt=Bookling正在为您努力加载...";
    // Quoted: a folder with a blank would otherwise split the program path.
    return vt::QuoteArgument(programFolder + L"\\pagehost.exe") + L" /param=" + value;
}

std::wstring ContestBase() {
    return Setting("VT_PAGEHOST_CONTEST_BASE", "https://www.vantor.cn");
}

std::wstring OAuthBase() {
    return Setting("VT_PAGEHOST_OAUTH_BASE", "https://open.vantor.cn");
}

std::wstring ClientIp() {
    return Setting("VT_PAGEHOST_CLIENT_IP", "192.168.1.100");
}

bool EndpointAllowed(const std::wstring& base) {
    // The check is made on the UTF-8 form of the base, before any path is added.
    return vt::net::IsHttpsOrLoopbackUrl(vt::WideToUtf8String(base));
}

std::wstring OAuthPageUrl(const std::wstring& kept) {
    std::wstring base = OAuthBase();
    if (!EndpointAllowed(base))
        return {};
    // kept is appended unchanged after the fixed query parameters, so it already carries
    // access_token and whatever follows it.
    return base + L"/oauth/jump?client_id=274330&clientip=" + ClientIp() + L"&oauth_version=2.a&" +
           kept;
}

std::wstring ContestPageUrl() {
    std::wstring base = ContestBase();
    return EndpointAllowed(base) ? base + L"/anquan/test/ipad_index.html" : std::wstring();
}

}  // namespace Vantor::pagehost
