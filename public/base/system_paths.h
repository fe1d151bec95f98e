// The process-wide record of paths and version facts, and the folder and version helpers.
//
// Contract:
// - `GetSystemPaths` fills the record on its first call (thread-safe set-up) and never frees
//   it. Inside a component library the record describes that library: `module`/`moduleFile`/
//   `moduleDir` are the module holding this code, `programFile`/`programDir` the running
//   program. Each path buffer is filled only while empty, so a value once set is kept.
// - Path and version helpers never throw: they give "", null, false or 0. Known answers are
//   cached for the process; `GetOsVersionCode` does not cache 0 and asks again next time.
// - Paths are Windows-style wide texts without a trailing backslash (unless one character).
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace Vantor {

struct SystemPaths {
    HMODULE module = nullptr;
    DWORD osMajor = 0;
    DWORD osMinor = 0;
    bool wow64 = false;
    wchar_t moduleFile[MAX_PATH] = {};
    wchar_t moduleDir[MAX_PATH] = {};
    wchar_t programFilesDir[MAX_PATH] = {};
    wchar_t systemDir[MAX_PATH] = {};
    wchar_t windowsDir[MAX_PATH] = {};
    wchar_t commonAppDataDir[MAX_PATH] = {};
    wchar_t appDataDir[MAX_PATH] = {};
    wchar_t programFile[MAX_PATH] = {};
    wchar_t programDir[MAX_PATH] = {};

    // The conversions reached through the record (same as the free functions of text.h/md5.h).
    std::wstring Utf8ToWide(const std::string& utf8) const;
    std::string WideToUtf8(const std::wstring& text) const;
    std::string WideToAnsi(const std::wstring& text) const;
    void Md5HexOfText(std::wstring& out, const wchar_t* text) const;
};

SystemPaths* GetSystemPaths();
// Fills the empty fields of `paths`.
void LoadSystemPaths(SystemPaths* paths);

const wchar_t* GetProgramFilesDir();
const wchar_t* GetCommonAppDataDir();
const wchar_t* GetAppDataDir();
// The application-data folder of the interactive desktop user, or null when unknown.
const wchar_t* GetInteractiveAppDataDir();
// Opens the token of the desktop shell's process; the caller closes it.
bool OpenExplorerToken(HANDLE* token);

bool IsWow64ByShell();
bool IsWow64();
// One bit per Windows version (1024 = 6.1, 2048 = 6.1 on 64-bit); 0 when unknown.
unsigned GetOsVersionCode();

}  // namespace Vantor
