// The process-wide error log: log4cpp configured from a property file, with every error line
// also mirrored to the debugger output.
//
// Contract:
// - One logger serves every program; its parameters (`LogSettings`) differ per program:
//   guarddesk logs errors on "sub3" and mirrors them (the defaults); shopfront sets the
//   configuration "config/log.conf" and writes `LogInfo` to "sub1"; patchrun writes errors to
//   "sub1" without mirroring. Call `SetLogSettings` before the first log line.
// - `GetLogger` creates the record and configures log4cpp on its first call, unless the process
//   configured it already (a component library's copy of this code joins the program's
//   configuration). A configuration failure prints "Configure Problem<reason>\n" once on
//   stdout; logging goes on.
// - `LogError`/`LogInfo` format with `FormatWide` (Windows wide printf dialect; formats are
//   program literals), write UTF-8 and are safe from any thread once the logger exists.
#pragma once

#include <cstdarg>
#include <string>

namespace log4cpp {
class Category;
}

namespace Vantor {

struct LogSettings {
    // log4cpp property file, relative to the current folder.
    std::string configPath = "../../bin/bookling/config/log.conf";
    std::string errorCategory = "sub3";  // "" means the root category
    std::string infoCategory = "sub1";
    // Send every line to the debugger output as well.
    bool mirrorToDebugger = true;
};

void SetLogSettings(const LogSettings& settings);
LogSettings GetLogSettings();

struct Logger {
    log4cpp::Category* sub1 = nullptr;
    log4cpp::Category* sub2 = nullptr;
    log4cpp::Category* sub3 = nullptr;
    log4cpp::Category* root = nullptr;
};

Logger* GetLogger();
// Configures log4cpp from the settings' file and fills the record; may be run again (tests, or
// after the settings changed).
void LoadLogConfig();

void LogError(const wchar_t* format, ...);
void LogErrorV(const wchar_t* format, va_list args);
void LogInfo(const wchar_t* format, ...);
void LogInfoV(const wchar_t* format, va_list args);

}  // namespace Vantor
