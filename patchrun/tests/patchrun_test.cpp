// patchrun end to end: the staged program, the component manager and the fake updater copied
// into a temporary installation tree, run with a table of command lines. The manager records
// every call it gets (HUBROSTER_CALL_LOG); the updater notes each run in a mark file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/handle.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"
#include "testing/main/staged_libraries.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);)
        lines.push_back(line);
    return lines;
}

class PatchrunTest : public ::testing::Test {
protected:
    void SetUp() override {
        bin_ = dir_.Native("bin/bookling");
        fs::create_directories(bin_ + "/config");
        fs::copy_file(PATCHRUN_PATH, bin_ + "/patchrun");
        fs::copy_file(UPDATER_PATH, bin_ + "/updater");
        fs::copy_file(HUBROSTER_PATH, bin_ + "/Hubroster.so");
        // The programs find the platform's libraries beside bin/, as in the installation.
        vt::testing::LinkStagedLibraries(dir_.Native("."));
        mark_ = dir_.Native("updated.txt");
        calls_ = dir_.Native("calls.txt");
        log_ = dir_.Native("patchrun.log");
        WriteConfig("updater.exe");
        // Read relative to the current folder, which is the program's own folder here.
        std::ofstream(bin_ + "/config/log.conf")
            << "log4cpp.rootCategory=DEBUG\n"
            << "log4cpp.category.sub1=ERROR, A\n"
            << "log4cpp.appender.A=org.apache.log4cpp.FileAppender\n"
            << "log4cpp.appender.A.fileName=" << log_ << "\n"
            << "log4cpp.appender.A.layout=org.apache.log4cpp.PatternLayout\n"
            << "log4cpp.appender.A.layout.ConversionPattern=%c %p %m%n\n";
        setenv("HUBROSTER_CALL_LOG", calls_.c_str(), 1);
    }
    void TearDown() override { unsetenv("HUBROSTER_CALL_LOG"); }

    void WriteConfig(const std::string& program) {
        std::ofstream(bin_ + "/config/hrupdate.xml")
            << "<hubroster><update program=\"" << program << "\" arguments=\"&quot;" << mark_
            << "&quot; 0\"/></hubroster>\n";
    }

    // Runs patchrun with the arguments (Windows command-line text) and returns its exit code.
    DWORD Run(const std::wstring& arguments) {
        fs::remove(mark_);
        fs::remove(calls_);
        std::wstring program = vt::Utf8ToWideString(bin_ + "/patchrun");
        std::wstring line = vt::QuoteArgument(program);
        if (!arguments.empty())
            line += L" " + arguments;
        std::wstring folder = vt::Utf8ToWideString(bin_);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            folder.c_str(), &startup, &info))
            return 0xFFFFFFFF;
        WaitForSingleObject(info.hProcess, INFINITE);
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return code;
    }

    bool Updated() const { return fs::exists(mark_); }
    std::vector<std::string> Calls() const { return Lines(ReadFile(calls_)); }

    vt::testing::TempDir dir_;
    std::string bin_, mark_, calls_, log_;
};

TEST_F(PatchrunTest, CommandLinesDecideWhetherTheUpdateRuns) {
    struct Case {
        const wchar_t* arguments;
        bool updates;
    } cases[] = {
        {L"", false},
        {L"-oper:update", false},
        {L"-oper:update \"\"", true},
        {L"-oper:update x", true},
        {L"-oper:update x y z", true},
        {L"-oper:UPDATE x", false},
        {L"x-oper:update x", true},
        {L"--oper:update x", true},
        {L"-oper:update1 x", false},
        {L"\"-oper:update \" x", false},
        {L"-oper: x", false},
        {L"oper:update x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(vt::WideToUtf8String(c.arguments));
        EXPECT_EQ(Run(c.arguments), 0u);
        EXPECT_EQ(Updated(), c.updates);
        if (c.updates) {
            EXPECT_EQ(ReadFile(mark_), "ran 0\n");
        }

        // Whatever the command line: created, configured, asked, shut down with every
        // reference given back, released.
        std::vector<std::string> expected = {
            "Hubroster.Create",
            "Hubroster.LoadConfig " + bin_ + "/config\\hrupdate.xml",
            "Hubroster.FindObject AppUpdate",
            "AppUpdate.QueryInterface",
        };
        if (c.updates) {
            expected.push_back("AppUpdate.Update");
            expected.push_back("AppUpdate.Done");
        }
        expected.push_back("Hubroster.Shutdown");
        expected.push_back("Hubroster.Release 0");
        EXPECT_EQ(Calls(), expected);
    }
    EXPECT_FALSE(fs::exists(log_) && !ReadFile(log_).empty());
}

TEST_F(PatchrunTest, MissingManagerLibraryEndsQuietly) {
    fs::remove(bin_ + "/Hubroster.so");
    EXPECT_EQ(Run(L"-oper:update x"), 0u);
    EXPECT_FALSE(Updated());
    EXPECT_FALSE(fs::exists(calls_));
}

TEST_F(PatchrunTest, MissingConfigurationMeansNoUpdateProgram) {
    fs::remove(bin_ + "/config/hrupdate.xml");
    EXPECT_EQ(Run(L"-oper:update x"), 0u);
    EXPECT_FALSE(Updated());
    std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "Hubroster.Release 0");
}

TEST_F(PatchrunTest, AnUpdateThatRaisesIsLogged) {
    WriteConfig("no-such-updater.exe");
    // The run ends without giving its references back (the exception skips the clean-up), so
    // the leak check would turn the exit code; it is not what this case is about.
    const char* old = std::getenv("ASAN_OPTIONS");
    std::string saved = old != nullptr ? old : "";
    setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    DWORD code = Run(L"-oper:update x");
    if (old != nullptr)
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(Updated());
    std::string log = ReadFile(log_);
    // "%s%d%s": source file, line and message without separators, on sub1 at error level.
    EXPECT_NE(log.find("sub1 ERROR AppUpdate"), std::string::npos) << log;
    EXPECT_NE(log.find("CreateProcess failed! no-such-updater.exe"), std::string::npos) << log;
    std::vector<std::string> calls = Calls();
    EXPECT_EQ(calls.back(), "AppUpdate.Update");
}

}  // namespace
