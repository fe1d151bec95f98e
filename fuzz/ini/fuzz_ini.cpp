// Feeds arbitrary bytes to the INI reader and checks what must always hold:
// no crash, a rewrite that reads back the same lines, and the profile buffer
// rules (never more than the buffer, always terminated) for every name found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/ini.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void CheckLookup(const vt::IniFile& file, const wchar_t* section, const wchar_t* key) {
    for (DWORD size : {1u, 2u, 3u, 7u, 64u}) {
        std::vector<wchar_t> buffer(size + 1, L'#');
        DWORD n = vt::IniGetString(file, section, key, L"dflt ", buffer.data(), size);
        Check(n < size || (n == 0 && size == 0));
        Check(buffer[size] == L'#');  // nothing past the buffer
        if (section != nullptr && key != nullptr) {
            Check(buffer[n] == L'\0');
        } else if (size >= 2) {
            // A list ends with two NULs: the last name's and the final one, or the
            // pair a cut list gets.
            Check(buffer[n] == L'\0');
            Check(n == 0 ? buffer[1] == L'\0' : (buffer[n - 1] == L'\0' || buffer[n + 1] == L'\0'));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vt::IniFile file = vt::ParseIni(bytes);
    std::string written = vt::SerializeIni(file);
    vt::IniFile again = vt::ParseIni(written);
    // ANSI text may not survive a round trip through the code page unchanged.
    if (file.encoding != vt::IniFile::Encoding::kAnsi) {
        Check(again.encoding == file.encoding);
        Check(again.lines.size() == file.lines.size());
        for (size_t i = 0; i < file.lines.size(); ++i) {
            Check(again.lines[i].text == file.lines[i].text);
            Check(again.lines[i].kind == file.lines[i].kind);
            Check(again.lines[i].end == file.lines[i].end);
        }
    }

    CheckLookup(file, nullptr, nullptr);
    int sections = 0;
    for (const auto& line : file.lines) {
        if (line.kind == vt::IniLine::Kind::kSection && ++sections <= 4) {
            CheckLookup(file, line.name.c_str(), nullptr);
        }
    }
    std::wstring current;
    int entries = 0;
    for (const auto& line : file.lines) {
        if (line.kind == vt::IniLine::Kind::kSection)
            current = line.name;
        if (line.kind == vt::IniLine::Kind::kEntry && ++entries <= 8)
            CheckLookup(file, current.c_str(), line.name.c_str());
    }

    // A value written is read back, whatever the file held before.
    vt::IniWriteString(file, L"Fuzz", L"Key", L"value");
    wchar_t buffer[16];
    Check(vt::IniGetString(file, L"FUZZ", L"key", L"", buffer, 16) == 5);
    Check(std::wstring(buffer) == L"value");
    vt::IniWriteString(file, L"Fuzz", nullptr, nullptr);
    Check(vt::IniGetString(file, L"Fuzz", L"Key", L"gone", buffer, 16) == 4);
    return 0;
}
