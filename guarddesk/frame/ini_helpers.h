// guarddesk's INI helpers over the platform's profile calls (Windows rules:
// case-insensitive names, trimmed values, a missing file or key gives the
// default, a write creates the file and the section).
//
// Contract: ReadIniString keeps at most 259 characters of a value, as the
// 260-character buffer of the profile call does. WriteIniString ignores the
// result of the write. Thread-safe as the profile calls are.
#pragma once

#include <string>

std::wstring ReadIniString(const std::wstring& file, const std::wstring& section,
                           const std::wstring& key, const std::wstring& defaultValue);
void WriteIniString(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                    const std::wstring& value);
