/*
 * Implements the sign-in record's network side: it builds the three open-platform addresses, sends
 * each as an HTTPS GET through the WinHTTP client, and reads the JSON replies into the record's
 * public fields. OnLogin chooses between renewing the tokens of a record that is already signed in
 * and whose user file loads, and a full password grant followed by the user-info request. Each
 * reply is taken all or nothing, so a reply that cannot be used leaves the fields as they were.
 * Codes are shared across the record: 1 signed in, 0 refused, 2 server or network failure.
 */
#include "dozedurodar/login.h"

#include <json/json.h>

#include <exception>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/core/paths.h"
#include "platform/core/text.h"
#include "public/Helper/Helper.h"
#include "public/base/system_paths.h"
#include "public/base/text.h"
#include "public/http/win_http_client.h"
#include "tallykit/debug_log.h"

namespace Vantor::Hub {

namespace {

// The HTTP download source's log site, as the daily debug file has always named it.
constexpr const char* kHttpSiteFile = ".\\http\\HttpDownload";

// A missing member reads as an empty text; a member jsoncpp cannot turn into a string throws, and
// the Take*Reply callers catch that.
std::wstring MemberText(const Json::Value& object, const char* name) {
    return Utf8ToWide(object[name].asString());
}

// Reads the named text members of `object` into their fields, all or none: a
// member of the wrong type throws before any field has changed.
void AssignMembers(const Json::Value& object,
                   std::initializer_list<std::pair<const char*, std::wstring*>> members) {
    // Every member is converted into this side vector before any field is written; with five
    // members, if the third throws, none of the five fields changes.
    std::vector<std::wstring> texts;
    for (const auto& [name, field] : members)
        texts.push_back(MemberText(object, name));
    // The second pass walks the same list in the same order, so the n-th text lands in the n-th
    // field.
    auto text = texts.begin();
    for (const auto& [name, field] : members)
        *field = std::move(*text++);
}

bool ParseJson(const std::string& body, Json::Value& root) {
    // A failed request leaves the body empty, and that case is reported as failure here without
    // calling the parser.
    if (body.empty())
        return false;
    Json::Reader reader;
    return reader.parse(body, root);
}

}  // namespace

HubPaths HubPaths::Defaults() {
    HubPaths paths;
    paths.appData = GetAppDataDir();
    paths.programDir = GetModuleDirectory();
    // The key file sits under the roaming application-data folder and is turned into the
    // platform's native path form.
    paths.keyFile = vt::NativePath(vt::KnownFolder(CSIDL_APPDATA) + L"/vantor/user.key");
    return paths;
}

std::wstring EncodeQueryValue(const std::wstring& value) {
    return Vantor::PercentEncode(value);
}

std::wstring AddressForLog(const std::wstring& url) {
    return vt::TextForLog(url.substr(0, url.find(L'?')));
}

CLogin::CLogin(HubSettings settings, HubPaths paths)
    : settings_(std::move(settings)), paths_(std::move(paths)) {
    // Runs in the body, so settings_ and paths_ are already set when the configuration is read.
    LoadLoginConfig();
}

CLogin::~CLogin() = default;

std::wstring CLogin::FormatPasswordGrantUrl() const {
    // EncodeQueryValue keeps a '&' or '=' typed in the account or password from splitting the
    // query into extra parameters.
    return settings_.openPlatform + L"/oauth/token?client_id=" +
           std::to_wstring(settings_.clientId) + L"&grant_type=password&scope=all&username=" +
           EncodeQueryValue(account) + L"&password=" + EncodeQueryValue(password_);
}

std::wstring CLogin::FormatRefreshGrantUrl() const {
    return settings_.openPlatform + L"/oauth/token?client_id=" +
           std::to_wstring(settings_.clientId) + L"&grant_type=refresh_token&refresh_token=" +
           EncodeQueryValue(refresh_token);
}

std::wstring CLogin::FormatUserInfoUrl() const {
    // Needs access_token and openid, so it is only used after a token reply has been taken.
    return settings_.openPlatform + L"/user/info?client_id=" + std::to_wstring(settings_.clientId) +
           L"&access_token=" + EncodeQueryValue(access_token) + L"&openid=" +
           EncodeQueryValue(openid) + L"&oauth_version=2.a&scope=all&clientip=" +
           EncodeQueryValue(settings_.clientIp) + L"&grant_type=password";
}

bool CLogin::HttpGetResWinHttp(const std::wstring& url, std::string& body) const {
    // Passwords and tokens ride in the query: never over plain HTTP.
    if (!IsHttpsAddress(url)) {
        // The check comes before a client is made, so a plain-HTTP address sends nothing at all.
        DebugLogW(LogSite{kHttpSiteFile, 52}, L"HttpGetResWinHttp: URL(%s) not HTTPS, not sent",
                  AddressForLog(url).c_str());
        return false;
    }
    WinHttpClient client(url);
    // The four settings are, in order, resolve, connect, send and receive time-outs.
    client.resolveTimeout = settings_.timeouts[0];
    client.connectTimeout = settings_.timeouts[1];
    client.sendTimeout = settings_.timeouts[2];
    client.receiveTimeout = settings_.timeouts[3];
    if (!client.SendHttpRequest(L"GET")) {
        DebugLogW(LogSite{kHttpSiteFile, 52}, L"HttpGetResWinHttp: URL(%s) LastError(%d)",
                  AddressForLog(url).c_str(), static_cast<int>(client.lastError));
        return false;
    }
    // The body is filled before the status check, so on a non-200 answer the caller still gets the
    // server's text.
    body = client.responseBody;
    if (client.statusCode == L"200")
        return true;
    DebugLogW(LogSite{kHttpSiteFile, 67}, L"HttpGetResWinHttp: URL(%s) StatusCode(%s)",
              AddressForLog(url).c_str(), client.statusCode.c_str());
    return false;
}

int32_t CLogin::OnLogin(const wchar_t* typedAccount, const wchar_t* password, int32_t* result) {
    account = typedAccount ? typedAccount : L"";
    password_ = password ? password : L"";
    int32_t code = 1;
    // A renewal does not change the code: with a loaded user file the call reports 1 even when the
    // refresh request fails, and the stored tokens stay.
    if (state == 1 && LoadUserInfo()) {
        RenewTokens();
    } else {
        code = SignInWithPassword();
    }
    state = code;
    if (result)
        *result = code;
    if (code == 1) {
        // Never needed again once the platform has answered with tokens.
        password_.assign(password_.size(), L'\0');
        password_.clear();
    }
    return code == 1 ? 1 : 0;
}

int32_t CLogin::SignInWithPassword() {
    // An answer other than "200" is a failure whatever its body says.
    std::string body;
    if (!HttpGetResWinHttp(FormatPasswordGrantUrl(), body))
        body.clear();
    // reply keeps the token reply even when it is refused; an HTTP failure leaves it empty.
    reply = body;
    int32_t code = TakeTokenReply(body);
    if (code != 1)
        return code;
    body.clear();
    // The user-info request needs the tokens just taken, which fixes this order.
    if (!HttpGetResWinHttp(FormatUserInfoUrl(), body))
        body.clear();
    code = TakeUserInfoReply(body);
    if (code != 1)
        return code;
    // Set before SaveUserInfo, which writes only while the state is 1.
    state = 1;
    SaveUserInfo();
    SaveLoginConfig();
    return 1;
}

int32_t CLogin::TakeTokenReply(const std::string& body) {
    try {
        Json::Value token;
        if (!ParseJson(body, token))
            return 2;
        // A missing errcode reads as 0 and passes; {"errcode":40001} gives 0, a refusal rather
        // than a failure.
        if (token["errcode"].asInt() != 0)
            return 0;
        AssignMembers(token, {{"access_token", &access_token},
                              {"expires_in", &expires_in},
                              {"refresh_token", &refresh_token},
                              {"token_type", &token_type},
                              {"openid", &openid}});
    } catch (const std::exception&) {
        return 2;  // a member of the wrong type (a text errcode, an array root)
    }
    return 1;
}

int32_t CLogin::TakeUserInfoReply(const std::string& body) {
    try {
        Json::Value info;
        if (!ParseJson(body, info))
            return 2;
        // Unlike the token reply, a non-zero errcode here counts as 2, and a missing or null
        // errcode is skipped; the profile comes from the "data" object and replaces account with
        // the user id.
        if (!info["errcode"].asString().empty() && info["errcode"].asInt() != 0)
            return 2;
        AssignMembers(info["data"], {{"userId", &account},
                                     {"realName", &realName},
                                     {"sex", &sex},
                                     {"userRole", &userRole},
                                     {"avatar", &avatar},
                                     {"classInfo", &classInfo},
                                     {"schoolInfo", &schoolInfo}});
    } catch (const std::exception&) {
        return 2;
    }
    return 1;
}

void CLogin::RenewTokens() {
    std::string body;
    if (!HttpGetResWinHttp(FormatRefreshGrantUrl(), body))
        body.clear();
    // Reached empty on any request failure or an empty 200 answer; reply is then left alone.
    if (body.empty())
        return;
    reply = body;
    // A reply that does not parse or carries an error keeps the stored tokens.
    if (TakeTokenReply(body) != 1)
        return;
    // Only the user file is saved after a renewal; the configuration file is not rewritten.
    state = 1;
    SaveUserInfo();
}

}  // namespace Vantor::Hub
