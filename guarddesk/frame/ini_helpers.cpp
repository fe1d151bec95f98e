/*
 * Thin wrappers over the platform's profile calls. A read copies the value, or the default, into a
 * stack buffer and returns exactly as many characters as the call reports.
 */
#include "guarddesk/frame/ini_helpers.h"

#include "platform/core/ini.h"

namespace {
constexpr DWORD kIniBufferChars = 260;
}  // namespace

std::wstring ReadIniString(const std::wstring& file, const std::wstring& section,
                           const std::wstring& key, const std::wstring& defaultValue) {
    wchar_t buffer[kIniBufferChars] = {};
    DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), defaultValue.c_str(), buffer,
                                       kIniBufferChars, file.c_str());
    // Uses the reported count rather than the terminator, so an empty value gives an empty string.
    return std::wstring(buffer, n);
}

void WriteIniString(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                    const std::wstring& value) {
    WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), file.c_str());
}
