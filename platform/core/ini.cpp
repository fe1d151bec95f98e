/*
 * Implements the profile calls by parsing the whole file into lines that keep their original text
 * and their own line ends, applying the read or write rules to that list, and turning it back into
 * bytes. ParseIni decodes and splits the file, FindSection and FindKey locate the first matching
 * section and key, and IniGetString and IniWriteString fill caller buffers through CopyValue and
 * CopyList or edit the line list. The exported calls load the file under one process-wide mutex.
 * Writers hold it across load, edit and atomic rewrite, so edits from two threads cannot
 * interleave.
 */
#include "platform/core/ini.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>

#include "platform/core/file.h"
#include "platform/core/last_error.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"

namespace vt {
namespace {

// CR counts as blank, so a stray CR that ParseIni leaves inside a line is trimmed from names and
// values.
bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r';
}

// A text of only blanks gives an empty string.
std::wstring Trim(std::wstring_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return std::wstring(text.substr(begin, end - begin));
}

// Both ends must hold the same quote character: "\"abc\"" gives abc, "\"abc'" stays as is, and
// "\"\"" gives an empty string; a single quote character alone is too short and stays.
std::wstring StripQuotes(const std::wstring& value) {
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// The kind is decided on the trimmed text, but `text` keeps the untrimmed original so a rewrite
// reproduces indentation. The order of the tests matters: ";a=1" is a comment and "[a=1" a
// section, never entries.
IniLine ParseLine(std::wstring text) {
    IniLine line;
    std::wstring trimmed = Trim(text);
    line.text = std::move(text);
    if (trimmed.empty()) {
        line.kind = IniLine::Kind::kBlank;
    } else if (trimmed[0] == L';') {
        line.kind = IniLine::Kind::kComment;
    } else if (trimmed[0] == L'[') {
        // With no ']' the name runs to the end of the line ("[abc" gives abc); text after ']' is
        // ignored ("[ a ]x" gives a).
        size_t close = trimmed.find(L']');
        line.kind = IniLine::Kind::kSection;
        line.name = Trim(std::wstring_view(trimmed).substr(
            1, close == std::wstring::npos ? std::wstring::npos : close - 1));
    } else if (size_t eq = trimmed.find(L'='); eq != std::wstring::npos) {
        line.kind = IniLine::Kind::kEntry;
        line.name = Trim(std::wstring_view(trimmed).substr(0, eq));
        line.value = Trim(std::wstring_view(trimmed).substr(eq + 1));
    } else {
        // Lines without '=' are kept for the rewrite but are never found as keys.
        line.kind = IniLine::Kind::kOther;
    }
    return line;
}

// The converter is asked only for a count with MB_ERR_INVALID_CHARS, so 0 marks bytes that are not
// UTF-8. Empty input is accepted separately, so a zero count from it is not read as invalid.
bool IsValidUtf8(std::string_view bytes) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                               static_cast<int>(bytes.size()), nullptr, 0) > 0 ||
           bytes.empty();
}

// The lines of a section: [begin, end) of its entries after the header, for
// the first section of that name (later duplicates are not read, as on
// Windows). begin == npos when the section is missing.
struct SectionRange {
    // Index of the section's header line, npos when no section matches.
    size_t header = std::string::npos;
    // One past the section's last line: the next header of any name, or lines.size().
    size_t end = 0;
};

// Once the header matches, the next header ends the range. For lines [a], x=1, [b], [a], looking
// up "a" gives header 0 and end 2, and the second [a] is never reached. When nothing matches,
// header stays npos and end is lines.size().
SectionRange FindSection(const IniFile& file, std::wstring_view section) {
    SectionRange range;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        const IniLine& line = file.lines[i];
        if (line.kind != IniLine::Kind::kSection)
            continue;
        if (range.header != std::string::npos) {
            range.end = i;
            return range;
        }
        if (CompareNoCase(line.name, section) == 0)
            range.header = i;
    }
    range.end = file.lines.size();
    return range;
}

// Comments, blank and other lines inside the range are skipped; the first matching entry wins.
size_t FindKey(const IniFile& file, const SectionRange& range, std::wstring_view key) {
    if (range.header == std::string::npos)
        return std::string::npos;
    for (size_t i = range.header + 1; i < range.end; ++i) {
        const IniLine& line = file.lines[i];
        if (line.kind == IniLine::Kind::kEntry && CompareNoCase(line.name, key) == 0)
            return i;
    }
    return std::string::npos;
}

// Copies one text with the truncation rule of a single value.
DWORD CopyValue(std::wstring_view text, LPWSTR buffer, DWORD size) {
    // Needs size of at least 1, which every caller checks first. For "hello" and size 4 it copies
    // "hel" plus NUL and returns 3.
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
    return static_cast<DWORD>(n);
}

// Copies a list of NUL-terminated names plus a final NUL; a list that does
// not fit is cut, ends with two NULs, and size-2 is returned.
DWORD CopyList(const std::vector<std::wstring>& names, LPWSTR buffer, DWORD size) {
    // Each name is followed by its own NUL; the final NUL is added when copying.
    std::wstring list;
    for (const auto& name : names) {
        list += name;
        list += L'\0';
    }
    // Names "a" and "bc" make "a\0bc\0" of length 5, which fits from size 6 and returns 5.
    if (list.size() + 1 <= size) {
        std::wmemcpy(buffer, list.data(), list.size());
        buffer[list.size()] = L'\0';
        // An empty list still reads as a double-NUL-terminated one.
        if (list.empty() && size >= 2)
            buffer[1] = L'\0';
        return static_cast<DWORD>(list.size());
    }
    // With size 1 only the terminating NUL fits.
    if (size < 2) {
        buffer[0] = L'\0';
        return 0;
    }
    // With the same 5-character list and size 5, it copies "a\0b" and adds two NULs, giving
    // "a\0b\0\0" and returning 3, so the last name can be cut in the middle.
    std::wmemcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = L'\0';
    buffer[size - 1] = L'\0';
    return size - 2;
}

// Parsing the new text gives it the kind, name and value a later reload would find; it ends with
// the file's chosen line end.
IniLine NewLine(const IniFile& file, std::wstring text) {
    IniLine line = ParseLine(std::move(text));
    line.end = file.eol;
    return line;
}

// A line appended after a last line without a line end must not join it.
void EndLastLine(IniFile& file) {
    // For a file "[a]\r\nx=1" with no final line end, the last line gets the file's eol so an
    // appended "[b]" does not become part of "x=1[b]".
    if (!file.lines.empty() && file.lines.back().end.empty())
        file.lines.back().end = file.eol;
}

// A function-local static is built on first use, and C++ makes that first initialization
// thread-safe.
std::mutex& IniMutex() {
    static std::mutex mutex;
    return mutex;
}

// A bare file name lives in the Windows folder, as the profile calls look it up.
std::wstring ProfilePath(LPCWSTR file_name) {
    std::wstring name(file_name);
    if (name.find_first_of(L"/\\") == std::wstring::npos)
        return KnownFolder(CSIDL_WINDOWS) + L"/" + name;
    return name;
}

// On success `file` is replaced wholly; on a read failure it is left untouched, which callers rely
// on by passing an empty one.
bool LoadProfile(LPCWSTR file_name, IniFile& file) {
    std::string bytes;
    if (!ReadWholeFile(std::wstring_view(ProfilePath(file_name)), bytes))
        return false;
    file = ParseIni(bytes);
    return true;
}

}  // namespace

// The UTF-16LE BOM is tested first, then the UTF-8 BOM, then whether the bytes decode as UTF-8;
// only bytes that fail all three are taken as ANSI.
IniFile ParseIni(std::string_view bytes) {
    IniFile file;
    std::wstring text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        file.encoding = IniFile::Encoding::kUtf16Le;
        text = Utf16LeBytesToWide(bytes.substr(2));
    } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        file.encoding = IniFile::Encoding::kUtf8Bom;
        text = Utf8ToWideString(bytes.substr(3));
    } else if (IsValidUtf8(bytes)) {
        text = Utf8ToWideString(bytes);
    } else {
        file.encoding = IniFile::Encoding::kAnsi;
        text = AnsiToWideString(bytes);
    }
    // The line end for new lines follows the file's first line end: CR LF when the first LF
    // follows a CR, else LF. A text with no LF at all gets CR LF.
    size_t first_lf = text.find(L'\n');
    file.eol = first_lf != std::wstring::npos && first_lf > 0 && text[first_lf - 1] == L'\r'
                   ? L"\r\n"
                   : L"\n";
    if (first_lf == std::wstring::npos)
        file.eol = L"\r\n";
    size_t start = 0;
    // An empty text gives no lines. A text ending in LF gives no empty last line, because start
    // then reaches the size. Only a last line without LF has an empty `end`.
    while (start < text.size()) {
        size_t lf = text.find(L'\n', start);
        size_t end = lf == std::wstring::npos ? text.size() : lf;
        // A CR ends a line only before LF; a lone one stays in the text.
        size_t content_end =
            lf != std::wstring::npos && end > start && text[end - 1] == L'\r' ? end - 1 : end;
        file.lines.push_back(ParseLine(text.substr(start, content_end - start)));
        // The end is everything from content_end through the LF, so each line keeps its own CR LF
        // or LF even in a file that mixes them.
        file.lines.back().end =
            text.substr(content_end, lf == std::wstring::npos ? 0 : lf + 1 - content_end);
        start = lf == std::wstring::npos ? text.size() : lf + 1;
    }
    return file;
}

// Rebuilds the text as each line's text followed by its own end, then puts back the BOM that the
// parse removed for that encoding.
std::string SerializeIni(const IniFile& file) {
    std::wstring text;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        text += file.lines[i].text;
        text += file.lines[i].end;
    }
    switch (file.encoding) {
        case IniFile::Encoding::kUtf16Le:
            return "\xFF\xFE" + WideToUtf16LeBytes(text);
        case IniFile::Encoding::kUtf8Bom:
            return "\xEF\xBB\xBF" + WideToUtf8String(text);
        case IniFile::Encoding::kAnsi:
            return WideToAnsiString(text);
        case IniFile::Encoding::kUtf8:
            break;
    }
    // kUtf8 leaves the switch and is written here without a BOM.
    return WideToUtf8String(text);
}

// The null arguments choose the mode. A null section lists the section names, a null key lists the
// keys of the section, and otherwise the value or the default is copied.
DWORD IniGetString(const IniFile& file, LPCWSTR section, LPCWSTR key, LPCWSTR default_value,
                   LPWSTR buffer, DWORD size) {
    if (buffer == nullptr || size == 0)
        return 0;
    // Names are deduplicated case-insensitively and the first spelling is kept, so "[A]" then
    // "[a]" lists A once.
    if (section == nullptr) {
        std::vector<std::wstring> names;
        for (const auto& line : file.lines) {
            if (line.kind != IniLine::Kind::kSection)
                continue;
            bool seen = false;
            for (const auto& name : names)
                seen = seen || CompareNoCase(name, line.name) == 0;
            if (!seen)
                names.push_back(line.name);
        }
        return CopyList(names, buffer, size);
    }
    SectionRange range = FindSection(file, section);
    // A missing section gives an empty list, which is a double NUL when size is at least 2, and
    // returns 0.
    if (key == nullptr) {
        std::vector<std::wstring> keys;
        // Unlike the section names, duplicate keys are all listed.
        if (range.header != std::string::npos) {
            for (size_t i = range.header + 1; i < range.end; ++i) {
                if (file.lines[i].kind == IniLine::Kind::kEntry)
                    keys.push_back(file.lines[i].name);
            }
        }
        return CopyList(keys, buffer, size);
    }
    size_t index = FindKey(file, range, key);
    if (index != std::string::npos)
        return CopyValue(StripQuotes(file.lines[index].value), buffer, size);
    // Only trailing blanks of the default go, not leading ones; a null default reads as an empty
    // one.
    std::wstring fallback = default_value == nullptr ? L"" : default_value;
    while (!fallback.empty() && IsBlank(fallback.back()))
        fallback.pop_back();
    return CopyValue(fallback, buffer, size);
}

// Needs a non-null section, which WritePrivateProfileStringW checks before calling. Returns
// whether any line changed, and the caller rewrites the file only then.
bool IniWriteString(IniFile& file, LPCWSTR section, LPCWSTR key, LPCWSTR value) {
    SectionRange range = FindSection(file, section);
    if (key == nullptr) {
        if (range.header == std::string::npos)
            return false;
        // Every section of that name goes, entries included.
        bool removed = false;
        // Each erase shifts the indices and FindSection returns only the first match, so it
        // searches again until no section of that name remains. Everything from the header up to
        // the next header goes, comments and blank lines included.
        for (;;) {
            range = FindSection(file, section);
            if (range.header == std::string::npos)
                return removed;
            file.lines.erase(file.lines.begin() + range.header, file.lines.begin() + range.end);
            removed = true;
        }
    }
    size_t index = FindKey(file, range, key);
    // Only the first matching key is erased, so a later duplicate becomes the one that is read.
    if (value == nullptr) {
        if (index == std::string::npos)
            return false;
        file.lines.erase(file.lines.begin() + index);
        return true;
    }
    // Only the key is trimmed here; the value is trimmed when the new line is parsed.
    std::wstring new_key = Trim(key);
    // An existing entry keeps the key spelling found in the file and its own line end, but loses
    // its original spacing. Writing key "key" with value "1" over "Key=1" builds the same text and
    // returns false, so the file is not rewritten.
    if (index != std::string::npos) {
        IniLine& line = file.lines[index];
        std::wstring text = line.name + L"=" + value;
        if (line.text == text)
            return false;
        std::wstring end = line.end;
        line = ParseLine(text);
        line.end = end;
        return true;
    }
    IniLine entry = NewLine(file, new_key + L"=" + value);
    // A missing section is appended at the end of the file together with its first entry.
    if (range.header == std::string::npos) {
        EndLastLine(file);
        file.lines.push_back(NewLine(file, L"[" + Trim(section) + L"]"));
        file.lines.push_back(entry);
        return true;
    }
    // After the section's last entry, before the blank lines that end it.
    size_t at = range.end;
    while (at > range.header + 1 && file.lines[at - 1].kind == IniLine::Kind::kBlank)
        --at;
    // Only a line inserted at the very end can follow a line that has no line end.
    if (at == file.lines.size())
        EndLastLine(file);
    file.lines.insert(file.lines.begin() + at, entry);
    return true;
}

}  // namespace vt

// The file is read under the lock, and the lookup then runs on the local copy. A null, empty,
// too-long or unreadable name sets ERROR_FILE_NOT_FOUND but still copies the default from an empty
// file.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR default_value, LPWSTR buffer,
                               DWORD size, LPCWSTR file_name) {
    if (buffer == nullptr || size == 0)
        return 0;
    vt::IniFile file;
    if (file_name != nullptr && *file_name != L'\0' && !vt::IsPathTooLong(file_name)) {
        std::lock_guard lock(vt::IniMutex());
        if (!vt::LoadProfile(file_name, file))
            SetLastError(ERROR_FILE_NOT_FOUND);
    } else {
        SetLastError(ERROR_FILE_NOT_FOUND);
    }
    return vt::IniGetString(file, section, key, default_value, buffer, size);
}

// Null section or key returns the default directly instead of going into a listing mode.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT default_value, LPCWSTR file_name) {
    if (section == nullptr || key == nullptr)
        return static_cast<UINT>(default_value);
    wchar_t buffer[64];
    // A sentinel default tells a missing key from an empty value.
    DWORD n = GetPrivateProfileStringW(section, key, L"\x01", buffer, 64, file_name);
    if (n == 1 && buffer[0] == L'\x01')
        return static_cast<UINT>(default_value);
    std::wstring_view text(buffer, n);
    bool negative = false;
    size_t i = 0;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+'))
        negative = text[i++] == L'-';
    int base = 10;
    // The hex prefix is taken only after the sign, so "-0x10" parses 16 and negates it.
    if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X')) {
        base = 16;
        i += 2;
    }
    uint32_t value = 0;
    // Parsing stops at the first character that is not a digit of the base: "12abc" gives 12 and
    // "abc" gives 0.
    for (; i < text.size(); ++i) {
        wchar_t c = text[i];
        int digit = c >= L'0' && c <= L'9'                   ? c - L'0'
                    : (base == 16 && c >= L'a' && c <= L'f') ? c - L'a' + 10
                    : (base == 16 && c >= L'A' && c <= L'F') ? c - L'A' + 10
                                                             : -1;
        if (digit < 0)
            break;
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    }
    // Negation is done on the unsigned value, so "-1" gives 0xFFFFFFFF, which reads back as -1
    // when cast to INT.
    return negative ? 0u - value : value;
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file_name) {
    if (section == nullptr || file_name == nullptr || *file_name == L'\0') {
        // All null only flushes a cache, which this platform does not keep.
        if (section == nullptr && key == nullptr && value == nullptr)
            return TRUE;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (vt::IsPathTooLong(file_name)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    // Only the path is computed before the lock; loading, editing and writing all happen under it.
    std::wstring path = vt::ProfilePath(file_name);
    std::lock_guard lock(vt::IniMutex());
    vt::IniFile file;
    // The load result is ignored: a missing file starts as empty, and a write then creates it.
    vt::LoadProfile(file_name, file);
    // A write that changes nothing reports success without touching the file.
    if (!vt::IniWriteString(file, section, key, value))
        return TRUE;
    // The whole file is written again in its original encoding while the lock is still held.
    if (!vt::WriteFileAtomically(std::wstring_view(path), vt::SerializeIni(file)))
        return FALSE;
    return TRUE;
}

// Null section and key select the section-name listing of IniGetString.
DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR file_name) {
    return GetPrivateProfileStringW(nullptr, nullptr, nullptr, buffer, size, file_name);
}

// Entries come out as name=value with the trimmed value and its quotes. Unlike the string call, a
// missing or unreadable file sets no last error and just gives an empty list.
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR file_name) {
    if (buffer == nullptr || size == 0 || section == nullptr)
        return 0;
    vt::IniFile file;
    if (file_name != nullptr && *file_name != L'\0' && !vt::IsPathTooLong(file_name)) {
        std::lock_guard lock(vt::IniMutex());
        vt::LoadProfile(file_name, file);
    }
    std::vector<std::wstring> entries;
    vt::SectionRange range = vt::FindSection(file, section);
    if (range.header != std::string::npos) {
        for (size_t i = range.header + 1; i < range.end; ++i) {
            const vt::IniLine& line = file.lines[i];
            if (line.kind == vt::IniLine::Kind::kEntry)
                entries.push_back(line.name + L"=" + line.value);
        }
    }
    return vt::CopyList(entries, buffer, size);
}
