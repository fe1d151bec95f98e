// The files the lock lives in: the [lock] section of the user's "sysdata.ini"
// (whether a lock is on, its duration, its end time and the password digest)
// and the lock keys of the program's "config.ini" [general] ("lockforever",
// "superpw", "autorun" and the master password setting).
//
// Contract: every call reads or writes the files at once (no caching), so two
// windows of the program see one state. Reads of a missing file or key give
// "". The end time is read and written as a 64-bit decimal (the same text as
// the older 32-bit form before 2038). Nothing here logs a value: the digests
// and the master passwords are secrets.
//
// Thread safety: any thread (the INI layer serialises writers of one process).
// Ownership: a plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct LockFiles {
    // "<application data>\vantor\user\sysdata.ini".
    std::wstring sysdataIni;
    // The program folder, ending with a backslash (DuiLib's instance path).
    std::wstring programDir;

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
};

// The text of "endtime" as seconds since 1970, or nothing when it is not a
// plain decimal number of a plausible time (empty, letters, out of range): a
// damaged value, which the lock treats as "still running", never as "over".
std::optional<int64_t> ParseLockEndTime(const std::wstring& text);

// `_wtoi`: leading blanks, an optional sign and the leading digits; 0 when
// there are none; saturates instead of overflowing.
int WtoiLikeWindows(const std::wstring& text);

// MD5 of the UTF-8 bytes of `text`, 32 lower-case hex digits (the stored form
// of "lockvalue").
std::wstring LockDigest(const std::wstring& text);

// The digest of the master password that opens a permanent lock besides
// "superpw": config.ini [general] "masterpw_md5" when it holds 32 hex digits,
// else the digest of the built-in default.
std::wstring MasterPasswordDigest(const LockFiles& files);
