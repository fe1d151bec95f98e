#include "guarddesk/lock/lock_store.h"

#include <sodium.h>

#include <cwctype>
#include <filesystem>

#include "guarddesk/frame/ini_helpers.h"
#include "platform/core/paths.h"
#include "platform/core/registry.h"
#include "platform/duilib/UIlib.h"
#include "public/Helper/Helper.h"
#include "public/base/exception.h"
#include "public/base/logger.h"
#include "public/base/md5.h"
#include "public/base/system_paths.h"
#include "public/base/text.h"
#include "public/base/user_secret.h"

namespace {

constexpr wchar_t kLockSection[] = L"lock";
constexpr wchar_t kGeneralSection[] = L"general";
constexpr wchar_t kMasterVerifierKey[] = L"masterpw";
constexpr wchar_t kMasterDigestKey[] = L"masterpw_md5";
// The digest of the built-in master password; only the digest is kept in the
// program, so the password itself cannot be read out of it.
constexpr wchar_t kDefaultMasterDigest[] = L"bc22883d0c0fe340af27afad4af7eaac";
// 9999-12-31 23:59:59 UTC: later "end times" can only come from a damaged file.
constexpr int64_t kLatestEndTime = 253402300799LL;

// Bound into the sealed record: a value sealed for another purpose does not open as one.
constexpr char kRecordSealContext[] = "guarddesk lock record";

// Argon2id, one lane, 4 MiB, 4 passes: each guess costs an attacker 4 MiB of
// memory filled four times, and an unlock stays short on a busy machine, since
// 4 MiB stays within a core's share of the cache (5 to 40 ms of one core here
// with every core busy; OWASP's lightest listed pair, 7 MiB and 5 passes, took
// 60 to 80 ms).
constexpr unsigned long long kHashPasses = 4;
constexpr size_t kHashMemoryBytes = 4 * 1024 * 1024;

bool IsLowerHexDigest(const std::wstring& text) {
    if (text.size() != 32)
        return false;
    for (wchar_t c : text) {
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f')))
            return false;
    }
    return true;
}

std::wstring Lowered(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Whether `verifier` can be one of LockVerifier's.
bool HasVerifierShape(const std::wstring& verifier) {
    return verifier.rfind(L"$argon2id$", 0) == 0 && verifier.size() < crypto_pwhash_STRBYTES &&
           SodiumReady();
}

}  // namespace

LockFiles LockFiles::Default() {
    LockFiles files;
    const wchar_t* appData = Vantor::GetAppDataDir();
    files.sysdataIni = std::wstring(appData ? appData : L"") + L"\\vantor\\user\\sysdata.ini";
    files.programDir = DuiLib::CPaintManagerUI::GetInstancePath().str();
    files.recordKeyFile =
        vt::NativePath(vt::KnownFolder(CSIDL_LOCAL_APPDATA) + L"/vantor/guarddesk/lock.key");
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
    return Vantor::ReadLeadingInt(text);
}

std::wstring LockDigest(const std::wstring& text) {
    std::wstring digest;
    Vantor::Md5HexOfText(digest, text.c_str());
    return digest;
}

std::wstring LockVerifier(const std::wstring& password) {
    if (!SodiumReady())
        return L"";
    const std::string bytes = Vantor::WideToUtf8(password);
    char stored[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str_alg(stored, bytes.data(), bytes.size(), kHashPasses, kHashMemoryBytes,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return L"";
    return Vantor::Utf8ToWide(stored);
}

bool LockPasswordMatches(const std::wstring& verifier, const std::wstring& password) {
    const std::wstring legacy = Lowered(verifier);
    if (IsLowerHexDigest(legacy)) {
        const std::wstring digest = LockDigest(password);
        return sodium_memcmp(digest.data(), legacy.data(), digest.size() * sizeof(wchar_t)) == 0;
    }
    if (!HasVerifierShape(verifier))
        return false;
    const std::string stored = Vantor::WideToUtf8(verifier);
    const std::string bytes = Vantor::WideToUtf8(password);
    return crypto_pwhash_str_verify(stored.c_str(), bytes.data(), bytes.size()) == 0;
}

std::wstring MasterPasswordVerifier(const LockFiles& files) {
    if (!files.ConfigExists())
        return kDefaultMasterDigest;
    const std::wstring verifier = files.ReadConfigValue(kMasterVerifierKey);
    if (!verifier.empty()) {
        if (HasVerifierShape(verifier))
            return verifier;
        // A master password set in a form the lock does not take must not fall back to the
        // older setting or the built-in one.
        Vantor::LogError(L"config.ini [general] masterpw is not a verifier of the lock's form "
                         L"(lockhash writes one): no master password opens the permanent lock "
                         L"but superpw");
        return L"";
    }
    const std::wstring digest = Lowered(files.ReadConfigValue(kMasterDigestKey));
    return IsLowerHexDigest(digest) ? digest : kDefaultMasterDigest;
}

std::optional<LockRecord> LockFiles::ReadLockRecord() const {
    if (recordKeyFile.empty())
        return std::nullopt;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kLockRecordKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    wchar_t data[1024] = {};
    DWORD size = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(key, kLockRecordValue, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (status == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    const std::string sealed = status == ERROR_SUCCESS && type == REG_SZ
                                   ? Vantor::WideToUtf8(data)
                                   : std::string();
    // Only a sealed value counts: a plain one could have been written by anybody.
    const std::string plain = Vantor::IsSealedValue(sealed)
                                  ? Vantor::OpenForUser(sealed, recordKeyFile, kRecordSealContext)
                                  : std::string();
    // "<end time>\n<item>\n<lock value>"
    const size_t first = plain.find('\n');
    const size_t second = first == std::string::npos ? first : plain.find('\n', first + 1);
    std::optional<int64_t> endTime =
        second == std::string::npos
            ? std::nullopt
            : ParseLockEndTime(Vantor::Utf8ToWide(plain.substr(0, first)));
    if (!endTime) {
        Vantor::LogError(L"The lock's second record cannot be opened; it is not used");
        return std::nullopt;
    }
    LockRecord record;
    record.endTime = *endTime;
    record.item = Vantor::Utf8ToWide(plain.substr(first + 1, second - first - 1));
    record.lockValue = Vantor::Utf8ToWide(plain.substr(second + 1));
    return record;
}

bool LockFiles::WriteLockRecord(const LockRecord& record) const {
    if (recordKeyFile.empty())
        return false;
    const std::string plain = std::to_string(record.endTime) + "\n" +
                              Vantor::WideToUtf8(record.item) + "\n" +
                              Vantor::WideToUtf8(record.lockValue);
    // The sealing makes the key's own folder and the one above it.
    std::error_code ignored;
    std::filesystem::create_directories(
        std::filesystem::path(recordKeyFile).parent_path().parent_path(), ignored);
    const std::string sealed = Vantor::SealForUser(plain, recordKeyFile, kRecordSealContext);
    if (sealed.empty())
        return false;
    const std::wstring value = Vantor::Utf8ToWide(sealed);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kLockRecordKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LSTATUS status =
        RegSetValueExW(key, kLockRecordValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

void LockFiles::ClearLockRecord() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kLockRecordKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(key, kLockRecordValue);
    RegCloseKey(key);
}
