// The files the lock lives in: the [lock] section of the user's "sysdata.ini"
// (whether a lock is on, its duration, its end time and the password's
// verifier)
// and the lock keys of the program's "config.ini" [general] ("lockforever",
// "superpw", "autorun" and the master password setting, "masterpw" or the
// older "masterpw_md5").
//
// Contract: every call reads or writes the files at once (no caching), so two
// windows of the program see one state. Reads of a missing file or key give
// "". The end time is read and written as a 64-bit decimal (the same text as
// the older 32-bit form before 2038). Nothing here logs a value: the
// verifiers and the master passwords are secrets.
//
// The lock password is stored as a verifier (`LockVerifier`): a salted,
// deliberately slow Argon2id hash, so that the parent's password cannot be
// read back from the file. A verifier of the older form, 32 hexadecimal
// characters of the password's MD5 digest, still opens the lock it was
// written for; every new lock writes the new form.
//
// A running timed lock also has a second record outside sysdata.ini, so that
// deleting or replacing that file alone does not end the lock: the value
// "lockrecord" under HKCU "Software\vantor\guarddesk" holds the end time, the
// duration and the password digest, sealed for the current user
// (public/base/user_secret.h) with a key file kept apart from sysdata.ini, so
// the record cannot be read or forged by editing files alone. It is written
// with every start of a countdown and removed when the lock ends.
//
// Thread safety: any thread (the INI layer serialises writers of one process).
// Ownership: a plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

inline constexpr wchar_t kLockRecordKey[] = L"Software\\vantor\\guarddesk";
inline constexpr wchar_t kLockRecordValue[] = L"lockrecord";

// The second record of a running timed lock.
struct LockRecord {
    int64_t endTime = 0;     // seconds since 1970
    std::wstring item;       // minutes, as "item" holds them
    std::wstring lockValue;  // the password's verifier, as "lockvalue" holds it
};

struct LockFiles {
    // "<application data>\vantor\user\sysdata.ini".
    std::wstring sysdataIni;
    // The program folder, ending with a backslash (DuiLib's instance path).
    std::wstring programDir;
    // The native path of the key file the second record is sealed with
    // ("<local application data>/vantor/guarddesk/lock.key"); empty: no record
    // is kept.
    std::string recordKeyFile;

    // The user's and the program's files, as the running program finds them.
    static LockFiles Default();
    // "<program folder>config.ini".
    std::wstring ConfigIni() const { return programDir + L"config.ini"; }

    bool SysdataExists() const;
    bool ConfigExists() const;

    // [lock] of sysdata.ini.
    std::wstring ReadLockValue(const wchar_t* key) const;
    // False when the file could not be written (for example its folder is gone
    // and cannot be made).
    bool WriteLockValue(const wchar_t* key, const std::wstring& value) const;
    // Makes the folders of sysdata.ini when they are missing.
    bool EnsureSysdataFolder() const;

    // [general] of config.ini ("" when the file or key is missing).
    std::wstring ReadConfigValue(const wchar_t* key) const;

    // The second record: nothing when there is none or it does not open (a
    // record that does not open is logged, never trusted).
    std::optional<LockRecord> ReadLockRecord() const;
    bool WriteLockRecord(const LockRecord& record) const;
    void ClearLockRecord() const;
};

// The text of "endtime" as seconds since 1970, or nothing when it is not a
// plain decimal number of a plausible time (empty, letters, out of range): a
// damaged value, which the lock treats as "still running", never as "over".
std::optional<int64_t> ParseLockEndTime(const std::wstring& text);

// `_wtoi`: leading blanks, an optional sign and the leading digits; 0 when
// there are none; saturates instead of overflowing.
int WtoiLikeWindows(const std::wstring& text);

// MD5 of the UTF-8 bytes of `text`, 32 lower-case hex digits: the form of the
// master password setting, and the older form of "lockvalue".
std::wstring LockDigest(const std::wstring& text);

// The verifier of a new lock password, "$argon2id$v=19$m=...,t=...,p=1$<salt>$<hash>"
// (a fresh random salt each time, under 128 characters); "" when it cannot be
// made (no memory for the hash).
std::wstring LockVerifier(const std::wstring& password);
// Whether `password` matches `verifier`: the Argon2id form, or the older MD5
// form (32 hexadecimal digits, either case). An empty or unknown verifier
// matches nothing.
bool LockPasswordMatches(const std::wstring& verifier, const std::wstring& password);

// The verifier of the master password that opens a permanent lock besides
// "superpw", for `LockPasswordMatches`: config.ini [general] "masterpw", a
// verifier of `LockVerifier`'s form (the lockhash tool writes one); without
// it "masterpw_md5", the older unsalted form, when it holds 32 hex digits;
// else the digest of the built-in default. A "masterpw" of any other form
// gives "" (nothing matches) and is logged.
std::wstring MasterPasswordVerifier(const LockFiles& files);
