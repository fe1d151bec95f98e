// The hub's sign-in record: signs the pupil in with the open platform
// (password grant, then user info), renews the tokens with the refresh grant
// at the next start, and keeps tokens and profile in the user file and the
// sign-in choices in the configuration file (both XML in
// "<application data>\vantorbookling\").
//
// Secrets: requests go only to an HTTPS open-platform address with the
// certificate verified; every query value is percent-encoded; no address is
// logged beyond its '?'; the two tokens are sealed for the current user in the
// user file. A sealed token that does not open reads as empty.
//
// Thread safety: none; the window thread only. Each request blocks for at most
// the HTTP client's time-outs (resolve 1 s, connect 2 s, send 3 s, receive 4 s)
// per attempt (settings; the HTTP client tries up to three times).
#pragma once

#include <cstdint>
#include <string>

#include "dozedurodar/hub_settings.h"

namespace Vantor::Hub {

// The sign-in window's observers.
class ILoginWndEvent {
public:
    virtual int32_t OnLogin(const wchar_t* account, const wchar_t* password, int32_t* result) = 0;
    virtual int32_t OnCancel() = 0;

protected:
    ~ILoginWndEvent() = default;
};

// Where the record keeps its files. Empty fields take the real folders.
struct HubPaths {
    std::wstring appData;     // the user's application-data folder
    std::wstring programDir;  // the program's folder (avatars under skin\dozedurodar)
    std::string keyFile;      // the per-user sealing key

    static HubPaths Defaults();
};

class CLogin : public ILoginWndEvent {
public:
    // Reads the configuration file at once (LoadLoginConfig).
    explicit CLogin(HubSettings settings = HubSettingsFromEnvironment(),
                    HubPaths paths = HubPaths::Defaults());
    virtual ~CLogin();
    CLogin(const CLogin&) = delete;
    CLogin& operator=(const CLogin&) = delete;

    // 1 when signed in afterwards, else 0; *result and the state get the code:
    // 1 signed in, 0 refused by the platform, 2 server or network failure.
    int32_t OnLogin(const wchar_t* account, const wchar_t* password, int32_t* result) override;
    int32_t OnCancel() override { return 0; }

    // Addresses of the three requests (query values percent-encoded).
    std::wstring FormatPasswordGrantUrl() const;
    std::wstring FormatRefreshGrantUrl() const;
    std::wstring FormatUserInfoUrl() const;
    // A GET through the HTTP client; true only for status "200". The body gets
    // the response bytes whenever a response came.
    bool HttpGetResWinHttp(const std::wstring& url, std::string& body) const;
    // The two replies of a sign-in, taken into the record: 1 taken, 0 refused by
    // the platform (the token reply's errcode), 2 unusable; on 0 or 2 the record
    // keeps what it held. A renewal takes its reply as a token reply.
    int32_t TakeTokenReply(const std::string& body);
    int32_t TakeUserInfoReply(const std::string& body);

    // ---- files -------------------------------------------------------------------------
    std::wstring GetUserFilePath(bool* exists) const;
    std::wstring GetConfigFilePath(bool* exists) const;
    void SaveUserInfo();     // only while signed in (state 1)
    void SaveLoginConfig();  // always
    void LoadLoginConfig();
    bool LoadUserInfo();
    // The texts the two saves write, and what the two loads do with the text of a
    // file that is there.
    std::wstring UserFileText() const;
    std::wstring ConfigFileText() const;
    void ReadLoginConfig(const std::wstring& text);
    void ReadUserInfo(const std::wstring& text);
    // The avatar's file name for the frame (downloaded once per account), or
    // "defaultICon.png".
    std::wstring GetAvatarFile();
    // The folder of the avatars: the skin folder of the main frame.
    std::wstring AvatarFolder() const;
    // The program folder with a trailing '\\' (where skin\\ and the programs are).
    std::wstring InstancePath() const;

    const HubSettings& Settings() const { return settings_; }
    const HubPaths& Paths() const { return paths_; }

    // ---- the record --------------------------------------------------------------------
    std::wstring account;  // typed account; after a sign-in the pupil's user id
    std::string reply;     // body of the last token reply
    std::wstring access_token, expires_in, refresh_token, token_type, openid;
    std::wstring realName, sex, userRole, avatar, classInfo, schoolInfo;
    std::wstring strUserIcon;
    int32_t state = -1;  // -1 unknown, 1 signed in, 0 refused or signed out, 2 failed
    int32_t autoLogin = -1;
    int32_t signInOnly = 0;

private:
    int32_t SignInWithPassword();
    void RenewTokens();
    std::wstring DataFolder() const;
    std::string SealContext(const wchar_t* element) const;

    HubSettings settings_;
    HubPaths paths_;
    std::wstring password_;
};

// RFC 3986 percent-encoding of the UTF-8 bytes: unreserved characters stay.
std::wstring EncodeQueryValue(const std::wstring& value);
// The address up to (not including) its first '?', escaped and bounded
// (vt::TextForLog): what a log line may show.
std::wstring AddressForLog(const std::wstring& url);

}  // namespace Vantor::Hub
