// Loading shared libraries with the Windows calls.
//
// `LoadLibraryW` maps the Windows file name to the library this build makes:
// "name.dll" -> "name.so" and "name.exe" -> "name" (the program), then opens
// it with dlopen(RTLD_NOW | RTLD_LOCAL). A relative name is resolved against
// the program folder (the folder of /proc/self/exe), never the current folder
// or the library search path, so a planted library in the current folder is
// never loaded. The last component falls back to a case-insensitive match.
// Failure: null with ERROR_MOD_NOT_FOUND (or ERROR_BAD_PATHNAME /
// ERROR_FILENAME_EXCED_RANGE for bad names).
//
// The system libraries the code asks for by name ("kernel32.dll",
// "shlwapi.dll") are built in: they resolve to modules whose exports are this
// platform's own functions (`IsWow64Process`, `IsOS` as ordinal 437).
//
// HMODULE values are opaque ids, counted like on Windows: each LoadLibraryW
// adds one reference, FreeLibrary drops one and unloads at zero. A freed id is
// never reused, so a stale HMODULE fails cleanly. Thread-safe.
#pragma once

#include <string>

#include "platform/core/win_types.h"

// void(*)() so that callers casting it to the real type get no
// -Wcast-function-type warning (GCC treats this type as matching any).
using FARPROC = void (*)();

// An ordinal for GetProcAddress, as MAKEINTRESOURCEA builds it.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEW(i) \
    (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))

HMODULE LoadLibraryW(LPCWSTR file_name);
// One extra folder for relative names, after the program folder; null or ""
// removes it.
BOOL SetDllDirectoryW(LPCWSTR path);
// Names or ordinals (values below 0x10000). Null with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// FALSE with ERROR_INVALID_HANDLE for an unknown or already freed module.
BOOL FreeLibrary(HMODULE module);
// null -> the program; else a loaded module by name (mapped and matched like
// LoadLibraryW, or by its base name) without adding a reference.
HMODULE GetModuleHandleW(LPCWSTR module_name);
// null -> the program's path (/proc/self/exe); a library -> its file path.
// Windows rules: copies at most `size` characters; when the path is cut the
// buffer holds size-1 characters plus NUL, the result is `size` and the last
// error ERROR_INSUFFICIENT_BUFFER. Paths use '/'.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

namespace vt {

// The module holding `address` (found through dladdr): the program or a
// loaded library. Null when the address is in no module. Adds no reference
// that the caller must free.
HMODULE ModuleFromAddress(const void* address);
// The program's folder without the trailing separator.
std::wstring ProgramDirectory();
// The file path of a module (as GetModuleFileNameW), empty when unknown.
std::wstring ModulePath(HMODULE module);
// The native path LoadLibraryW would open for `file_name`, empty if none.
std::string ResolveLibraryPath(std::wstring_view file_name);

// Adds an export to a built-in system module ("user32.dll", created on first
// use), so other platform folders can offer the functions code looks up by
// name or ordinal (ordinal 0: by name only). Replaces an earlier entry.
void RegisterBuiltinExport(std::wstring_view module_name, const char* name, FARPROC function,
                           WORD ordinal = 0);

}  // namespace vt
