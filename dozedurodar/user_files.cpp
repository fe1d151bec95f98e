// The user file and the configuration file of the sign-in record, and the
// avatar picture.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cwchar>
#include <cwctype>

#include "dozedurodar/hub_xml.h"
#include "dozedurodar/login.h"
#include "platform/core/file.h"
#include "platform/core/paths.h"
#include "platform/net/urlmon.h"
#include "public/Helper/Helper.h"
#include "public/base/md5.h"
#include "public/base/text.h"
#include "public/base/user_secret.h"

namespace Vantor::Hub {

namespace {

// Both saved files start with this UTF-8 declaration.
constexpr wchar_t kDeclaration[] = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// Hex MD5 of the text, used as a file name: the user file from the account, the configuration file
// from "config".
std::wstring Md5Name(const std::wstring& text) {
    std::wstring name;
    Md5HexOfText(name, text.c_str());
    return name;
}

// Tags are compared without regard to letter case, so "username" also matches UserName.
bool SameName(const std::wstring& a, const wchar_t* b) {
    return ::wcscasecmp(a.c_str(), b) == 0;
}

// Base-10 parse that stops at the first non-digit: "1x" gives 1, and text with no leading number
// gives 0.
int32_t DecimalValue(const std::wstring& text) {
    return static_cast<int32_t>(std::wcstol(text.c_str(), nullptr, 10));
}

// Writes the document through a temporary file renamed over the old one; a new
// file is made private first, so the rename keeps mode 0600.
void WritePrivateFile(const std::wstring& path, const std::wstring& text) {
    const std::string native = vt::NativePath(path);
    // Creates a missing file as 0600, and fchmod narrows an existing one; if the open fails, the
    // write below still goes ahead.
    const int fd = ::open(native.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    XmlDocument::WriteTextFile(path.c_str(), text, nullptr, nullptr);
}

// An account is a file name only when it is one plain component.
bool IsPlainFileName(const std::wstring& name) {
    // Empty, "." and ".." are refused outright.
    if (name.empty() || name == L"." || name == L"..")
        return false;
    // Only ASCII letters, digits, underscore, dot and hyphen pass: "pupil" is used as is, while
    // "a/b" or a non-ASCII account is hashed instead.
    for (wchar_t c : name) {
        const bool ok = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
                        (c >= L'0' && c <= L'9') || c == L'_' || c == L'.' || c == L'-';
        if (!ok)
            return false;
    }
    return true;
}

bool IsWebAddress(const std::wstring& url) {
    std::wstring lower;
    for (wchar_t c : url.substr(0, 8))
        lower += static_cast<wchar_t>(std::towlower(c));
    return lower.rfind(L"http://", 0) == 0 || lower.rfind(L"https://", 0) == 0;
}

}  // namespace

std::wstring CLogin::DataFolder() const {
    return paths_.appData + L"\\vantorbookling\\";
}

// For account pupil and the access token this gives "vantorbookling/access_tokenW/pupil"; opening
// must use the same context that sealing used.
std::string CLogin::SealContext(const wchar_t* element) const {
    return "vantorbookling/" + WideToUtf8(element) + "/" + WideToUtf8(account);
}

std::wstring CLogin::GetUserFilePath(bool* exists) const {
    const std::wstring folder = DataFolder();
    ::mkdir(vt::NativePath(folder).c_str(), 0700);
    const std::wstring path = folder + Md5Name(account);
    if (exists)
        *exists = IsExistFile(path);
    return path;
}

std::wstring CLogin::GetConfigFilePath(bool* exists) const {
    const std::wstring folder = DataFolder();
    ::mkdir(vt::NativePath(folder).c_str(), 0700);
    const std::wstring path = folder + Md5Name(L"config");
    if (exists)
        *exists = IsExistFile(path);
    return path;
}

void CLogin::SaveUserInfo() {
    // Only a signed-in state writes the user file; otherwise nothing is touched.
    if (state != 1)
        return;
    WritePrivateFile(GetUserFilePath(nullptr), UserFileText());
}

std::wstring CLogin::UserFileText() const {
    // Only the two tokens are sealed; every other field is stored as plain text.
    const std::wstring access = Utf8ToWide(
        SealForUser(WideToUtf8(access_token), paths_.keyFile, SealContext(L"access_tokenW")));
    const std::wstring refresh = Utf8ToWide(
        SealForUser(WideToUtf8(refresh_token), paths_.keyFile, SealContext(L"refresh_tokenW")));
    HubXmlDocument doc;
    doc.SetText(kDeclaration);
    doc.AddNode(L"UserInfo", L"");
    doc.EnterElement();
    const std::pair<const wchar_t*, const std::wstring*> rows[] = {
        {L"UserName", &account},        {L"access_tokenW", &access},
        {L"expires_inW", &expires_in},  {L"refresh_tokenW", &refresh},
        {L"token_typeW", &token_type},  {L"openidW", &openid},
        {L"realNameW", &realName},      {L"sexW", &sex},
        {L"userRoleW", &userRole},      {L"avatarW", &avatar},
        {L"classInfoW", &classInfo},    {L"schoolInfoW", &schoolInfo},
        {L"strUserIcon", &strUserIcon},
    };
    for (const auto& [name, value] : rows)
        doc.AddNode(name, value->c_str());
    doc.LeaveElement();
    return doc.GetText();
}

void CLogin::SaveLoginConfig() {
    // Written whatever the state, so signing out records nLoginState 0.
    WritePrivateFile(GetConfigFilePath(nullptr), ConfigFileText());
}

std::wstring CLogin::ConfigFileText() const {
    HubXmlDocument doc;
    doc.SetText(kDeclaration);
    doc.AddNode(L"UserInfo", L"");
    doc.EnterElement();
    doc.AddNode(L"IsAutoLogin", autoLogin != 0 ? L"1" : L"0");
    doc.AddNode(L"nLoginState", state == 1 ? L"1" : L"0");
    doc.AddNode(L"UserName", account.c_str());
    doc.LeaveElement();
    return doc.GetText();
}

void CLogin::LoadLoginConfig() {
    bool exists = false;
    const std::wstring path = GetConfigFilePath(&exists);
    // A missing file leaves every field as it was.
    if (!exists)
        return;
    std::wstring text;
    // An unreadable file is treated as empty, so only the final state rule applies.
    if (!XmlDocument::ReadTextFile(path.c_str(), text, nullptr, nullptr))
        text.clear();
    ReadLoginConfig(text);
}

void CLogin::ReadLoginConfig(const std::wstring& text) {
    HubXmlDocument doc;
    doc.SetText(text.c_str());
    doc.Parse();
    if (doc.FindElement(L"UserInfo")) {
        doc.EnterElement();
        while (doc.FindNode() == 1) {
            const std::wstring tag = doc.GetTagName();
            if (SameName(tag, L"UserName"))
                account = doc.GetData();
            else if (SameName(tag, L"IsAutoLogin"))
                autoLogin = DecimalValue(doc.GetData());
            else if (SameName(tag, L"nLoginState"))
                state = DecimalValue(doc.GetData());
        }
        doc.LeaveElement();
    }
    // A saved sign-in survives only with auto sign-in on: IsAutoLogin 0 with nLoginState 1 gives
    // state 0.
    state = (autoLogin == 1 && state == 1) ? 1 : 0;
}

bool CLogin::LoadUserInfo() {
    bool exists = false;
    const std::wstring path = GetUserFilePath(&exists);
    // Returns true whenever the file exists, even if it could not be read.
    if (!exists)
        return false;
    std::wstring text;
    if (!XmlDocument::ReadTextFile(path.c_str(), text, nullptr, nullptr))
        text.clear();
    ReadUserInfo(text);
    return true;
}

void CLogin::ReadUserInfo(const std::wstring& text) {
    HubXmlDocument doc;
    doc.SetText(text.c_str());
    doc.Parse();
    if (doc.FindElement(L"UserInfo")) {
        // The seal is bound to the account the file belongs to, read before
        // the tokens are opened.
        const std::wstring fileAccount = account;
        std::wstring sealedAccess, sealedRefresh;
        bool hasAccess = false, hasRefresh = false;
        std::pair<const wchar_t*, std::wstring*> rows[] = {
            {L"UserName", &account},        {L"expires_inW", &expires_in},
            {L"token_typeW", &token_type},  {L"openidW", &openid},
            {L"realNameW", &realName},      {L"sexW", &sex},
            {L"userRoleW", &userRole},      {L"avatarW", &avatar},
            {L"classInfoW", &classInfo},    {L"schoolInfoW", &schoolInfo},
            {L"strUserIcon", &strUserIcon},
        };
        doc.EnterElement();
        while (doc.FindNode() == 1) {
            const std::wstring tag = doc.GetTagName();
            if (SameName(tag, L"access_tokenW")) {
                sealedAccess = doc.GetData();
                hasAccess = true;
                continue;
            }
            if (SameName(tag, L"refresh_tokenW")) {
                sealedRefresh = doc.GetData();
                hasRefresh = true;
                continue;
            }
            // Unknown tags are skipped; the first row whose name matches takes the value.
            for (auto& [name, field] : rows) {
                if (SameName(tag, name)) {
                    *field = doc.GetData();
                    break;
                }
            }
        }
        doc.LeaveElement();
        const std::wstring readAccount = account;
        // UserName from the file may have replaced account, so the account the file was opened
        // under is restored while the tokens are opened, then the name read from the file is put
        // back.
        account = fileAccount;
        // A token missing from the file keeps its earlier value.
        if (hasAccess) {
            access_token = Utf8ToWide(OpenForUser(WideToUtf8(sealedAccess), paths_.keyFile,
                                                  SealContext(L"access_tokenW")));
        }
        if (hasRefresh) {
            refresh_token = Utf8ToWide(OpenForUser(WideToUtf8(sealedRefresh), paths_.keyFile,
                                                   SealContext(L"refresh_tokenW")));
        }
        account = readAccount;
    }
}

std::wstring CLogin::InstancePath() const {
    std::wstring path = paths_.programDir;
    // A trailing separator is added unless one is already there; an empty program folder becomes a
    // single backslash.
    if (path.empty() || (path.back() != L'\\' && path.back() != L'/'))
        path += L'\\';
    return path;
}

std::wstring CLogin::AvatarFolder() const {
    // The frame's own skin folder, in the letter case of its resource path.
    return paths_.programDir + L"\\skin\\dozedurodar";
}

std::wstring CLogin::GetAvatarFile() {
    // No account means no picture file to look for.
    if (account.empty())
        return account;  // the frame shows its default picture
    // The cached picture is named after the account when it is a plain name, otherwise after its
    // MD5.
    const std::wstring name = IsPlainFileName(account) ? account : Md5Name(account);
    const std::wstring target = AvatarFolder() + L"\\" + name;
    // Downloads only when no picture is cached yet and avatar is an http or https address; if the
    // move fails, the downloaded cache file is deleted.
    if (!IsExistFile(target) && IsWebAddress(avatar)) {
        wchar_t cacheFile[MAX_PATH] = {};
        if (URLDownloadToCacheFileW(nullptr, avatar.c_str(), cacheFile, MAX_PATH, 0, nullptr) ==
                S_OK &&
            !MoveFileW(cacheFile, target.c_str())) {
            DeleteFileW(cacheFile);
        }
    }
    // Returns a file name relative to the skin folder, not a full path.
    return IsExistFile(target) ? name : L"defaultICon.png";
}

}  // namespace Vantor::Hub
