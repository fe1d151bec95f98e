// INI files with the Windows profile-API semantics.
//
// Section and key names are case-insensitive; names and values are trimmed of
// spaces and tabs; a value wrapped in matching double or single quotes is
// returned without them. The file is read as UTF-16LE when it starts with that
// BOM, else as UTF-8 (a UTF-8 BOM is skipped), and as the ANSI code page when
// its bytes are not UTF-8; a write keeps the encoding and line ends found (a
// new file is UTF-8 without BOM with CR LF) and rewrites the file atomically,
// changing only the lines written. A missing file reads as empty and is
// created by a write (its folder must exist). Lines starting with ';' are
// comments. Of duplicate sections or keys the first is read.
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
// Windows does. Thread-safe: one lock per process around read-modify-write;
// writers in different processes are not serialized (last writer wins, but
// each file seen is whole).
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

// The parsed form, shared by the profile calls and the fuzz target. Lines
// keep their original text so a rewrite changes only what was written.
struct IniLine {
    enum class Kind { kBlank, kComment, kSection, kEntry, kOther } kind = Kind::kBlank;
    std::wstring text;   // the original line (without its end of line)
    std::wstring name;   // section or key name, trimmed
    std::wstring value;  // entry value, trimmed, quotes kept
    std::wstring end;    // its own line end ("\r\n", "\n", or "" at the end of the file)
};

struct IniFile {
    // kAnsi: bytes that are not UTF-8 are read and written in the ANSI code page.
    enum class Encoding { kUtf8, kUtf8Bom, kUtf16Le, kAnsi } encoding = Encoding::kUtf8;
    std::wstring eol = L"\r\n";  // the end of lines written; new files use CR LF
    std::vector<IniLine> lines;
};

IniFile ParseIni(std::string_view bytes);
std::string SerializeIni(const IniFile& file);

// The profile rules over a parsed file (what the Windows calls do after
// reading it). IniGetString follows GetPrivateProfileStringW; IniWriteString
// follows WritePrivateProfileStringW and returns whether the file changed.
DWORD IniGetString(const IniFile& file, LPCWSTR section, LPCWSTR key, LPCWSTR default_value,
                   LPWSTR buffer, DWORD size);
bool IniWriteString(IniFile& file, LPCWSTR section, LPCWSTR key, LPCWSTR value);

}  // namespace vt
