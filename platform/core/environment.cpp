/*
 * Reads and writes process environment variables, looking names up the Windows way and hiding the
 * platform's own test settings in builds that do not honour them. FindVariable tries the exact
 * name and then any name equal apart from case; ReadEnvironmentVariable, WriteEnvironmentVariable
 * and EnvironmentEntries each hold EnvironmentMutex around their use of the environment.
 * EnvironmentValue and TestSetting use getenv with the exact name and no lock. Readability is
 * judged on the name a variable actually has, so a lowercase spelling of a test setting is
 * filtered like the uppercase one.
 */
#include "platform/core/environment.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/core/test_settings.h"
#include "platform/core/text.h"

extern char** environ;

namespace vt {
namespace {

std::mutex& EnvironmentMutex() {
    static std::mutex mutex;
    return mutex;
}

// Compares only the first prefix.size() characters with ASCII case folded, so "vt_desktop" starts
// with "VT_"; with equal sizes it compares whole names.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

// Windows variable names are case-insensitive: an exact match first, then any variable
// whose name differs only in case. Caller holds the lock.
const char* FindVariable(const std::string& name, std::string* actual_name) {
    if (const char* value = std::getenv(name.c_str())) {
        *actual_name = name;
        return value;
    }
    const std::wstring wide_name = Utf8ToWideString(name);
    // The environment array is walked directly; an entry with no '=' has no name to match and is
    // skipped.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* eq = std::strchr(*entry, '=');
        if (eq == nullptr)
            continue;
        const std::string_view entry_name(*entry, eq - *entry);
        // Both names are compared as wide text, so case folding goes as far as CompareNoCase takes
        // it; the first match in environment order wins.
        if (CompareNoCase(Utf8ToWideString(entry_name), wide_name) == 0) {
            *actual_name = std::string(entry_name);
            return eq + 1;
        }
    }
    return nullptr;
}

}  // namespace

bool EnvironmentNameReadable(std::string_view name, bool testSettingsHonoured) {
    // Any name not starting with "VT_" in some case is readable, and in a build that honours test
    // settings every name is.
    if (testSettingsHonoured || !StartsWithNoCase(name, "VT_"))
        return true;
    static constexpr std::string_view kEveryBuild[] = {
        // They show or record what happens.
        "VT_DEBUG_OUTPUT", "VT_SCREENSHOT", "VT_CONTROL_MAP",
        // The system passes them to the programs it starts.
        "VT_REAL_WINDOWS", "VT_DESKTOP",
        // The machine's network setting.
        "VT_WINHTTP_PROXY"};
    for (std::string_view setting : kEveryBuild)
        if (name.size() == setting.size() && StartsWithNoCase(name, setting))
            return true;
    // The machine's drives: "VT_DRIVE_<letter>".
    return name.size() == 10 && StartsWithNoCase(name, "VT_DRIVE_") &&
           std::isalpha(static_cast<unsigned char>(name[9]));
}

const char* EnvironmentValue(const char* name) {
    // Checks the exact name given, without the case-insensitive search and without taking the
    // lock.
    if (!EnvironmentNameReadable(name, TestSettingsHonoured()))
        return nullptr;
    return std::getenv(name);
}

bool ReadEnvironmentVariable(const std::string& name, std::string& value) {
    std::lock_guard lock(EnvironmentMutex());
    std::string actual;
    const char* found = FindVariable(name, &actual);
    if (found == nullptr || !EnvironmentNameReadable(actual, TestSettingsHonoured()))
        return false;
    value = found;
    return true;
}

bool WriteEnvironmentVariable(const std::string& name, const char* value) {
    std::lock_guard lock(EnvironmentMutex());
    std::string actual;
    // With no match in any case the variable is created under the name as given; otherwise the
    // existing spelling is reused, so no second variable differing only in case appears.
    if (FindVariable(name, &actual) == nullptr)
        actual = name;
    return (value == nullptr ? unsetenv(actual.c_str()) : setenv(actual.c_str(), value, 1)) == 0;
}

std::vector<std::string> EnvironmentEntries() {
    std::lock_guard lock(EnvironmentMutex());
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

bool TestSettingsHonoured() {
#if defined(VT_TEST_SETTINGS)
    return VT_TEST_SETTINGS != 0;
#elif defined(NDEBUG)
    return false;
#else
    return true;
#endif
}

const char* TestSetting(const char* name) {
    // Unlike ReadEnvironmentVariable, this reads the exact name only and takes no lock.
    return TestSettingsHonoured() ? std::getenv(name) : nullptr;
}

}  // namespace vt
