// What pagehost shows, read from its command line, and the texts it builds from it: the window
// title that keys its single instance, the OAuth jump address, the new-window command line.
//
// The command line is lower-cased (A-Z only) before anything is read, so every value arrives in
// lower case. Forms of the "/param=" value:
//   client id|user id|access token|name|role   the contest start page (empty fields are skipped,
//                                               so later fields move forward)
//   the same followed by "|#fankui_bookling#"  the feedback page ("#fankui..." at position > 0)
//   access_token=...&callback=...#txt=...      the OAuth jump ("access_token=" at position >= 4)
//
// Settings (environment): `VT_PAGEHOST_CONTEST_BASE` (default "https://www.vantor.cn"),
// `VT_PAGEHOST_OAUTH_BASE` (default "https://open.vantor.cn") and `VT_PAGEHOST_CLIENT_IP`
// (default "192.168.1.100"). The token travels only to https endpoints, or to ones on this
// computer for tests; an endpoint that is neither is refused.
//
// Thread-safe (pure functions, environment reads).
#pragma once

#include <string>

namespace Vantor::pagehost {

enum class PageKind { Missing, Start, Feedback, OAuth };

struct PageRequest {
    PageKind kind = PageKind::Missing;
    std::wstring lowered;   // the whole lower-cased command line
    std::wstring keyText;   // from the character after "/": "param=..."
    std::wstring clientId;  // start value fields
    std::wstring userId;
    std::wstring accessToken;  // third field, or the whole OAuth text from "access_token="
    std::wstring name;
    std::wstring oauthKept;    // OAuth: the text from "access_token=" to the end
    std::wstring loadingText;  // OAuth: the text after "#txt="
};

// Missing when "/param" is absent or begins within the first two characters of the line.
PageRequest ReadPageRequest(const std::wstring& commandLine);

// "Bookling展示程序:" and the lower-case MD5 hex of the text's ANSI code-page bytes.
std::wstring MakeTitleKey(const std::wstring& keyText);
// Letters and digits kept, space as "+", every other byte "%XX" (upper-case hex).
std::string UrlEncode(const std::string& bytes);
// The token of a new window: the text between "access_token=" and "&callback=", else the whole
// member.
std::wstring NewWindowToken(const std::wstring& accessTokenMember);
// "<folder>\pagehost.exe /param=access_token=<token>&callback=<encoded url>#txt=...", the
// program path quoted when it holds a blank.
std::wstring NewWindowCommand(const std::wstring& programFolder,
                              const std::wstring& accessTokenMember, const std::wstring& url);

std::wstring ContestBase();
std::wstring OAuthBase();
std::wstring ClientIp();
// An endpoint that may carry the pupil's token: https, or http on this computer
// (vt::net::IsHttpsOrLoopbackUrl).
bool EndpointAllowed(const std::wstring& base);
// "<oauth base>/oauth/jump?client_id=274330&clientip=<ip>&oauth_version=2.a&<kept>", or "" when
// the endpoint is not allowed.
std::wstring OAuthPageUrl(const std::wstring& kept);
// "<contest base>/anquan/test/ipad_index.html", or "" when the endpoint is not allowed.
std::wstring ContestPageUrl();

}  // namespace Vantor::pagehost
