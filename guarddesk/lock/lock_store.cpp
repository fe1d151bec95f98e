#include "guarddesk/lock/lock_store.h"

#include <climits>
#include <cwctype>

#include "guarddesk/frame/ini_helpers.h"
#include "platform/duilib/UIlib.h"
#include "public/Helper/Helper.h"
#include "public/base/exception.h"
#include "public/base/md5.h"
#include "public/base/system_paths.h"

namespace {

constexpr wchar_t kLockSection[] = L"lock";
constexpr wchar_t kGeneralSection[] = L"general";
constexpr wchar_t kMasterDigestKey[] = L"masterpw_md5";
// The digest of the built-in master password; only the digest is kept in the
// program, so the password itself cannot be read out of it.
constexpr wchar_t kDefaultMasterDigest[] = L"bc22883d0c0fe340af27afad4af7eaac";
// 9999-12-31 23:59:59 UTC: later "end times" can only come from a damaged file.
constexpr int64_t kLatestEndTime = 253402300799LL;

bool IsLowerHexDigest(const std::wstring& text) {
    if (text.size() != 32)
        return false;
    for (wchar_t c : text) {
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f')))
            return false;
    }
    return true;
}

}  // namespace

LockFiles LockFiles::Default() {
    LockFiles files;
    const wchar_t* appData = Vantor::GetAppDataDir();
    files.sysdataIni = std::wstring(appData ? appData : L"") + L"\\vantor\\user\\sysdata.ini";
    files.programDir = DuiLib::CPaintManagerUI::GetInstancePath().str();
    return files;
}

bool LockFiles::SysdataExists() const {
    return Vantor::IsExistFile(sysdataIni);
}

bool LockFiles::ConfigExists() const {
    return Vantor::IsExistFile(ConfigIni());
}

std::wstring LockFiles::ReadLockValue(const wchar_t* key) const {
    return ReadIniString(sysdataIni, kLockSection, key, L"");
}

bool LockFiles::WriteLockValue(const wchar_t* key, const std::wstring& value) const {
    WriteIniString(sysdataIni, kLockSection, key, value);
    // The profile layer trims blanks on reading, so the check does too.
    const size_t first = value.find_first_not_of(L" \t");
    const std::wstring trimmed =
        first == std::wstring::npos
            ? std::wstring()
            : value.substr(first, value.find_last_not_of(L" \t") - first + 1);
    return SysdataExists() && ReadLockValue(key) == trimmed;
}

bool LockFiles::EnsureSysdataFolder() const {
    size_t slash = sysdataIni.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash == 0)
        return true;
    try {
        return Vantor::CreateDir(sysdataIni.substr(0, slash));
    } catch (const Vantor::Exception&) {
        return false;
    }
}

std::wstring LockFiles::ReadConfigValue(const wchar_t* key) const {
    return ReadIniString(ConfigIni(), kGeneralSection, key, L"");
}

std::optional<int64_t> ParseLockEndTime(const std::wstring& text) {
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    int64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return std::nullopt;
        value = value * 10 + (c - L'0');
    }
    if (value > kLatestEndTime)
        return std::nullopt;
    return value;
}

int WtoiLikeWindows(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > static_cast<int64_t>(INT_MAX) + 1)
            value = static_cast<int64_t>(INT_MAX) + 1;
    }
    if (negative)
        return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

std::wstring LockDigest(const std::wstring& text) {
    std::wstring digest;
    Vantor::Md5HexOfText(digest, text.c_str());
    return digest;
}

std::wstring MasterPasswordDigest(const LockFiles& files) {
    if (files.ConfigExists()) {
        std::wstring configured = files.ReadConfigValue(kMasterDigestKey);
        for (wchar_t& c : configured)
            c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        if (IsLowerHexDigest(configured))
            return configured;
    }
    return kDefaultMasterDigest;
}
