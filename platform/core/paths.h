// Windows-style paths, known folders and the environment.
//
// Code builds Windows-style paths ("..\public\x.dll", "%APPDATA%\Vantor");
// `vt::NativePath` is applied at every file-system call of the platform: it
// turns '\' into '/', and when the exact path does not exist it resolves each
// missing component to an entry of its folder that differs only in case
// (Windows names ignore case; the fallback costs nothing when names match).
// A large folder's names are kept between look-ups while the folder is
// unchanged, and the platform's own creations are added to them, so filling a
// folder costs one read of it, not one per new name.
// Paths are returned to callers as wide text with '/' separators.
//
// Known folders come from the environment as on Windows, with XDG defaults:
//   CSIDL_APPDATA        APPDATA,      else $XDG_CONFIG_HOME, else ~/.config
//   CSIDL_LOCAL_APPDATA  LOCALAPPDATA, else $XDG_DATA_HOME, else ~/.local/share
//   CSIDL_COMMON_APPDATA ProgramData,  else ALLUSERSPROFILE, else
//                        <local app data>/vantor/ProgramData
//   CSIDL_PERSONAL       USERPROFILE + "/Documents", else $XDG_DOCUMENTS_DIR,
//                        else ~/Documents
//   CSIDL_PROGRAM_FILES  ProgramFiles, else <local app data>/vantor/Program Files
//   CSIDL_WINDOWS        SystemRoot, else windir, else
//                        <local app data>/vantor/Windows
//   CSIDL_SYSTEM         <windows folder>/System32
//   temporary folder     TMP, else TEMP, else TMPDIR, else /tmp (with a final '/')
// Paths of MAX_PATH (260) characters or more are refused where the Windows call
// would refuse them (ERROR_FILENAME_EXCED_RANGE / E_FAIL-style results).
//
// The environment functions act on the process environment (setenv), guarded
// by one lock; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/win_types.h"

constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_APPDATA = 0x001a;
constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_WINDOWS = 0x0024;
constexpr int CSIDL_SYSTEM = 0x0025;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
constexpr int CSIDL_PROGRAM_FILESX86 = 0x002a;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr DWORD SHGFP_TYPE_CURRENT = 0;

namespace vt {

// UTF-8 native path: '\' -> '/', then the case-insensitive fallback for
// missing components. Empty input gives an empty path.
std::string NativePath(std::wstring_view path);
std::string NativePath(std::string_view utf8_path);
// Tells the name look-ups that this process has just made the file or folder at
// `native_path` (a NativePath result), so a large folder being filled is not
// read again for every new name.
void NoteNameAdded(std::string_view native_path);
// '\' -> '/' only (no file-system access).
std::wstring ForwardSlashes(std::wstring_view path);
// True when the path is too long for a Windows path buffer (>= MAX_PATH).
bool IsPathTooLong(std::wstring_view path);

// The folder of a CSIDL (flags masked off), without a trailing separator;
// empty for an unknown CSIDL.
std::wstring KnownFolder(int csidl);
// The temporary folder with a trailing '/'.
std::wstring TempFolder();

}  // namespace vt

// Fills `path` (MAX_PATH characters) with the folder. CSIDL_FLAG_CREATE makes
// it. S_OK, E_INVALIDARG for an unknown CSIDL or null buffer, E_FAIL when the
// path would not fit. `token` is ignored (the current user's folders).
HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);
// Windows length rules: the length without NUL when it fits, else the size
// needed including the NUL (nothing written).
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR path);
// 0 with ERROR_ENVVAR_NOT_FOUND for a missing variable; the needed size with
// the NUL when the buffer is too small.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// A null value removes the variable.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
// %NAME% replaced by the variable (case-insensitive name); an unknown
// variable stays as written. Returns the size needed including the NUL.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR dest, DWORD size);
