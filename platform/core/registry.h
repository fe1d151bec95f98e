// The registry as a file-backed store, one file per hive.
//
// Each root (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT,
// HKEY_USERS) is a text file "<root name>.reg" in the registry folder:
// `VT_REGISTRY_DIR` if set (a test setting: test_settings.h), else $XDG_CONFIG_HOME/vantor/registry (default
// ~/.config/vantor/registry); `vt::SetRegistryDirectory` overrides it in tests.
// Every change re-reads the hive under an exclusive file lock and rewrites it
// atomically, so several processes can share it. Key and value names are
// case-insensitive and keep the case they were created with. KEY_WOW64_*
// flags are accepted and ignored (one view).
//
// Data sizes are in bytes of this platform's types: string data (REG_SZ,
// REG_EXPAND_SZ, REG_MULTI_SZ) is wide text, sizeof(wchar_t) bytes per
// character including the terminating NUL, so callers that pass sizeof(buffer)
// keep working. Results are Windows error numbers (LSTATUS), not last errors:
// ERROR_FILE_NOT_FOUND for a missing key or value, ERROR_MORE_DATA with the
// needed size for a small buffer, ERROR_INVALID_PARAMETER, ERROR_INVALID_HANDLE,
// ERROR_ACCESS_DENIED for a write through a key opened without write rights,
// ERROR_NO_MORE_ITEMS at the end of an enumeration. Thread-safe.
#pragma once

#include <string>

#include "platform/core/win_types.h"

using REGSAM = DWORD;
using PHKEY = HKEY*;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM rights, PHKEY result);
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR class_name, DWORD options,
                        REGSAM rights, LPSECURITY_ATTRIBUTES security, PHKEY result,
                        DWORD* disposition);
// `data` null with `size` given -> the size. `value_name` null or "" is the
// key's default value.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR value_name, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* size);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR value_name);
// Deletes a key without sub-keys (ERROR_ACCESS_DENIED when it has some, as
// Windows does).
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR sub_key);
// `name_size` in characters: in, the buffer size; out, the name length.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* name_size, DWORD* reserved,
                      LPWSTR class_name, DWORD* class_size, FILETIME* last_write);
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* name_size, DWORD* reserved,
                      DWORD* type, BYTE* data, DWORD* data_size);
LSTATUS RegCloseKey(HKEY key);

namespace vt {

// Overrides the registry folder; an empty path returns to the environment or
// default folder. Used by tests to point the store at a temporary folder.
void SetRegistryDirectory(const std::string& folder);
std::string RegistryDirectory();

}  // namespace vt
