// The platform's one reader of the environment. Every variable the platform reads, a
// setting of its own (a name starting "VT_") or one of the system's (HOME, PATH, DISPLAY,
// XDG_RUNTIME_DIR...), is read here; no other file of the platform reads the environment
// (a test fails on any other read, however it is spelled).
//
// Of the platform's own settings, those that only show or record what happens, those the
// system passes to the programs it starts and the machine's network and drive settings are
// read in every build; every other one is a test setting, which a build that does not honour
// test settings (test_settings.h) reads as unset.
//
// Thread safety: `EnvironmentValue` is as getenv (no lock: a crash path may read the
// environment); the others read and write under one lock, since setenv and getenv are not
// safe against each other.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vt {

// Whether a build that honours test settings or not (`testSettingsHonoured`) reads the
// variable `name`: every name but a test setting of the platform's own.
bool EnvironmentNameReadable(std::string_view name, bool testSettingsHonoured);

// The value of the variable `name` (exact name), or null when it is unset or not readable
// in this build. The pointer is getenv's: valid until the variable is set again.
const char* EnvironmentValue(const char* name);

// The value of the variable `name` as Windows finds it (the exact name first, then a name
// that differs only in case); false when there is none or it is not readable in this build.
bool ReadEnvironmentVariable(const std::string& name, std::string& value);

// Sets the variable (keeping the case of a name it matches as Windows does), or removes it
// when `value` is null; false with errno set when the C library refuses.
bool WriteEnvironmentVariable(const std::string& name, const char* value);

// Every variable as "NAME=value", in the environment's order: what a started program inherits.
std::vector<std::string> EnvironmentEntries();

}  // namespace vt
