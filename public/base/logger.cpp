#include "public/base/logger.h"

#include <iostream>
#include <log4cpp/Category.hh>
#include <log4cpp/Configurator.hh>
#include <log4cpp/PropertyConfigurator.hh>
#include <mutex>
#include <type_traits>

#include "platform/core/debug_output.h"
#include "public/base/text.h"

namespace Vantor {
namespace {

// Plain statics rather than leaked heap objects, so a component library that logs leaves
// nothing behind when it is unloaded.
std::mutex& SettingsMutex() {
    static std::mutex mutex;
    return mutex;
}

LogSettings& Settings() {
    static LogSettings settings;
    return settings;
}

log4cpp::Category* CategoryNamed(const Logger& logger, const std::string& name) {
    if (name.empty())
        return logger.root;
    if (name == "sub1")
        return logger.sub1;
    if (name == "sub2")
        return logger.sub2;
    if (name == "sub3")
        return logger.sub3;
    return &log4cpp::Category::getInstance(name);
}

Logger& LoggerRecord() {
    // Trivially destructible, so it stays usable by static destructors that log at exit.
    static_assert(std::is_trivially_destructible_v<Logger>);
    static Logger logger;
    return logger;
}

// log4cpp is one shared library per process, while every component library keeps its own
// copy of this code. A marker category in log4cpp's own hierarchy tells every copy that the
// process has configured log4cpp already, so a library's first log line does not configure it
// a second time (log4cpp drops the appenders it made the first time without freeing them).
constexpr const char kConfiguredMarker[] = "vantor.log.configured";

bool AlreadyConfigured() {
    return log4cpp::Category::exists(kConfiguredMarker) != nullptr;
}

void FillRecord() {
    Logger& logger = LoggerRecord();
    logger.root = &log4cpp::Category::getRoot();
    logger.sub1 = &log4cpp::Category::getInstance("sub1");
    logger.sub2 = &log4cpp::Category::getInstance("sub2");
    logger.sub3 = &log4cpp::Category::getInstance("sub3");
}

}  // namespace

void SetLogSettings(const LogSettings& settings) {
    std::lock_guard<std::mutex> lock(SettingsMutex());
    Settings() = settings;
}

LogSettings GetLogSettings() {
    std::lock_guard<std::mutex> lock(SettingsMutex());
    return Settings();
}

void LoadLogConfig() {
    LogSettings settings = GetLogSettings();
    try {
        log4cpp::PropertyConfigurator::configure(settings.configPath);
    } catch (const log4cpp::ConfigureFailure& failure) {
        std::cout << "Configure Problem" << failure.what() << std::endl;
    }
    log4cpp::Category::getInstance(kConfiguredMarker);
    FillRecord();
}

Logger* GetLogger() {
    static Logger* const logger = [] {
        if (AlreadyConfigured())
            FillRecord();
        else
            LoadLogConfig();
        return &LoggerRecord();
    }();
    return logger;
}

namespace {

enum class Level { kError, kInfo };

void WriteLine(Level level, const wchar_t* format, va_list args) {
    Logger* logger = GetLogger();
    LogSettings settings = GetLogSettings();
    std::string utf8 = WideToUtf8(FormatWideV(format, args));
    if (logger != nullptr) {
        const std::string& name =
            level == Level::kError ? settings.errorCategory : settings.infoCategory;
        if (log4cpp::Category* category = CategoryNamed(*logger, name)) {
            if (level == Level::kError)
                category->error(utf8);
            else
                category->info(utf8);
        }
    }
    if (settings.mirrorToDebugger)
        OutputDebugStringA(utf8.c_str());
}

}  // namespace

void LogErrorV(const wchar_t* format, va_list args) {
    WriteLine(Level::kError, format, args);
}

void LogError(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogErrorV(format, args);
    va_end(args);
}

void LogInfoV(const wchar_t* format, va_list args) {
    WriteLine(Level::kInfo, format, args);
}

void LogInfo(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogInfoV(format, args);
    va_end(args);
}

}  // namespace Vantor
