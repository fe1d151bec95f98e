// INI files with the Windows profile-API semantics.
//
// Section and key names are case-insensitive; names and values are trimmed of
// spaces and tabs; a value wrapped in matching double or single quotes is
// returned without them. The file is read as UTF-16LE when it starts with that
// BOM, else as UTF-8 (a UTF-8 BOM is skipped); a write keeps the encoding
// found (a new file is UTF-8 without BOM) and rewrites the file atomically. A
// missing file reads as empty and is created by a write (its folder must
// exist). Lines starting with ';' are comments and kept on rewrite.
//
// Buffer rules as on Windows (sizes in characters, including NULs):
// - GetPrivateProfileStringW copies the value or the default (trailing blanks of
//   the default removed), cut to size-1 characters plus NUL; returns the
//   characters copied without the NUL. A null section lists the section names
//   and a null key the section's keys, each NUL-terminated plus a final NUL;
//   when that list does not fit it is cut and the result is size-2.
// - A null key in WritePrivateProfileStringW deletes the section, a null value
//   the key.
// Paths without a folder ("x.ini") are looked up in the Windows folder, as
// Windows does. Thread-safe (one lock per process around read-modify-write).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_types.h"

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR default_value, LPWSTR buffer,
                               DWORD size, LPCWSTR file_name);
// The value's leading decimal digits (an optional sign; "0x" hex), the
// default when the key is missing; 0 for text that is not a number.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT default_value, LPCWSTR file_name);
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file_name);
DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR file_name);
// "key=value\0...\0\0" of a section.
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR file_name);

namespace vt {

// The parsed form, shared by the profile calls and the fuzz target.
struct IniLine {
    enum class Kind { kBlank, kComment, kSection, kEntry, kOther } kind;
    std::wstring text;   // the original line (without its end of line)
    std::wstring name;   // section or key name, trimmed
    std::wstring value;  // entry value, trimmed, quotes kept
};

struct IniFile {
    enum class Encoding { kUtf8, kUtf8Bom, kUtf16Le } encoding = Encoding::kUtf8;
    std::vector<IniLine> lines;
};

IniFile ParseIni(std::string_view bytes);
std::string SerializeIni(const IniFile& file);

}  // namespace vt
