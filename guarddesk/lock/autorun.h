// Registration of the start-up program while the desk is locked: the value
// "ZoroRivo" under HKCU "Software\Microsoft\Windows\CurrentVersion\Run" names
// "<program folder>\bootkeeper.exe" (the program folder ends with a backslash,
// so the separator stands twice), in double quotes so that a folder with
// blanks cannot start another program at logon.
//
// `SetAutorun(true)` writes the value (one entry however often it is called);
// `SetAutorun(false)` removes it from HKLM and then HKCU, but only when
// "<program folder>config.ini" [general] "autorun" is exactly "0". Registry
// failures (no right to the machine key) are ignored, as nothing could be
// done about them.
//
// A Linux session reads no Run key at log-on: beside the value, the same
// registration is written as an autostart entry of the freedesktop desktop
// session, "<$XDG_CONFIG_HOME, else ~/.config>/autostart/ZoroRivo.desktop",
// whose Exec line starts the same program (its native path, quoted), and it
// is removed whenever the value is.
//
// Thread safety: any thread. Ownership: nothing is kept.
#pragma once

#include <string>

inline constexpr wchar_t kAutorunRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kAutorunValueName[] = L"ZoroRivo";

// The program folder is DuiLib's instance path.
void SetAutorun(bool on);
// The same for a given program folder (ending with a backslash).
void SetAutorun(bool on, const std::wstring& programDir);
// The value data for a program folder.
std::wstring AutorunCommand(const std::wstring& programDir);
// The native path of the session's autostart entry; "" without a home folder.
std::string AutostartEntryPath();
// The autostart entry's text for a program folder.
std::string AutostartEntryText(const std::wstring& programDir);
