// Kept first among the foundation tests: the first test below needs the logger's first use.
#include "public/base/logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/debug_output.h"
#include "public/base/exception.h"
#include "public/base/tests/test_support.h"

namespace {

// Captures the debug-output sink for the life of the object.
class DebugCapture {
public:
    // Installs the hook and keeps the previous one; the destructor puts it back, so captures nest
    // and later code sees the original sink.
    DebugCapture() {
        previous_ =
            vt::SetDebugOutputHook([this](std::string_view text) { lines.emplace_back(text); });
    }
    ~DebugCapture() { vt::SetDebugOutputHook(previous_); }
    // Each piece of text sent to the debug output, in order; these tests expect one entry per
    // logged line, without a newline.
    std::vector<std::string> lines;

private:
    vt::DebugOutputHook previous_;
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts overlapping matches too, because each search restarts one character after the previous
// match.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Writes a property file that sends `category` at `level` to `logFile`.
std::string WriteConfig(const vt_test::TempDir& dir, const std::string& name,
                        const std::string& category, const std::string& level) {
    // The config file, log file and appender all take `name`; the root category is DEBUG while
    // `category` gets `level`, and the pattern writes each line as category, priority, message.
    std::filesystem::path conf = dir.path() / (name + ".conf");
    std::ofstream out(conf);
    out << "log4cpp.rootCategory=DEBUG\n"
        << "log4cpp.category." << category << "=" << level << ", " << name << "\n"
        << "log4cpp.appender." << name << "=org.apache.log4cpp.FileAppender\n"
        << "log4cpp.appender." << name << ".fileName=" << (dir.path() / (name + ".log")).string()
        << "\n"
        << "log4cpp.appender." << name << ".layout=org.apache.log4cpp.PatternLayout\n"
        << "log4cpp.appender." << name << ".layout.ConversionPattern=%c %p %m%n\n";
    return conf.string();
}

TEST(LoggerTest, MissingConfigurationIsReportedOnceAndLinesStillReachTheDebugger) {
    vt_test::TempDir dir;
    std::filesystem::path previous = std::filesystem::current_path();
    // Runs from an empty folder so that the logger's first use finds no configuration.
    std::filesystem::current_path(dir.path());
    DebugCapture debug;
    // Stdout is captured across both calls to show the problem is printed only once, while each
    // line still reaches the debug output.
    testing::internal::CaptureStdout();
    Vantor::LogError(L"%s(%d)", L"first", 1);
    Vantor::LogError(L"%s(%d)", L"second", 2);
    std::string out = testing::internal::GetCapturedStdout();
    std::filesystem::current_path(previous);

    // rfind with start 0 checks that the output begins with the report.
    EXPECT_EQ(out.rfind("Configure Problem", 0), 0u) << out;
    EXPECT_EQ(Count(out, "Configure Problem"), 1u);
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(debug.lines, (std::vector<std::string>{"first(1)", "second(2)"}));
}

TEST(LoggerTest, ErrorLineReachesTheFileAndTheDebugger) {
    vt_test::TempDir dir;
    Vantor::LogSettings settings;
    settings.configPath = WriteConfig(dir, "guarddesk", "sub3", "ERROR");
    Vantor::SetLogSettings(settings);
    Vantor::LoadLogConfig();
    DebugCapture debug;

    // The catch-and-log handler's line: "message(code)<tab>file(line)".
    try {
        throw Vantor::SystemExceptionImpl(L"..\\..\\public\\Helper\\Helper", 217,
                                          L"CreateDirectory failed! ", 3);
    } catch (Vantor::Exception& e) {
        Vantor::LogError(L"%s(%d)\t%s(%d)", e.GetMessageText().c_str(), e.GetErrorCode(),
                         e.GetFile().c_str(), e.GetLine());
    }
    // Non-ASCII text is checked as raw bytes in both the debug capture and the file.
    Vantor::LogError(L"%s", L"中文");
    const std::string line = "CreateDirectory failed! (3)\t..\\..\\public\\Helper\\Helper(217)";
    // Debugger lines carry only the message; the file adds category and priority from the layout
    // pattern, plus a newline.
    EXPECT_EQ(debug.lines, (std::vector<std::string>{line, "\xE4\xB8\xAD\xE6\x96\x87"}));
    EXPECT_EQ(ReadFile(dir.path() / "guarddesk.log"),
              "sub3 ERROR " + line + "\nsub3 ERROR \xE4\xB8\xAD\xE6\x96\x87\n");
    // Puts the default settings back for the tests that follow.
    Vantor::SetLogSettings(Vantor::LogSettings());
}

TEST(LoggerTest, CategoryAndMirroringAreParameters) {
    vt_test::TempDir dir;
    // One program writes its errors to "sub1" and keeps them off the debugger output.
    Vantor::LogSettings settings;
    // Category sub1 is set to INFO, so both the error line and the info line below pass its
    // threshold into the one file.
    settings.configPath = WriteConfig(dir, "patchrun", "sub1", "INFO");
    settings.errorCategory = "sub1";
    // With mirroring off, LogError reaches only the file, so the capture must stay empty.
    settings.mirrorToDebugger = false;
    Vantor::SetLogSettings(settings);
    Vantor::LoadLogConfig();
    {
        DebugCapture debug;
        Vantor::LogError(L"update failed %d", 7);
        EXPECT_TRUE(debug.lines.empty());
    }
    // Another logs information lines on "sub1", mirrored.
    settings.errorCategory = "sub3";
    settings.mirrorToDebugger = true;
    Vantor::SetLogSettings(settings);
    {
        DebugCapture debug;
        Vantor::LogInfo(L"Invoke addedAppDone Successed! appId(%s)", L"42");
        EXPECT_EQ(debug.lines,
                  (std::vector<std::string>{"Invoke addedAppDone Successed! appId(42)"}));
    }
    // Both lines are in the file, so the first was written even though it was kept off the
    // debugger.
    EXPECT_EQ(ReadFile(dir.path() / "patchrun.log"),
              "sub1 ERROR update failed 7\nsub1 INFO Invoke addedAppDone Successed! appId(42)\n");
    Vantor::SetLogSettings(Vantor::LogSettings());
}

}  // namespace
