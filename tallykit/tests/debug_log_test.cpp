/*
 * Tests the debug log: formatting of the line prefix and source name, the daily file name, and the
 * file writer pointed at a test program folder. The fixture pins TZ to UTC and sets the ANSI code
 * page, so dates in file names and the bytes of wide text are predictable, and it restores both
 * afterwards. File lines end in CR LF, are cut at kMaxLogLine, go to one file per local date and
 * stay whole under concurrent writers. The debugger's copy of each line is checked through
 * LogCapture.
 */
#include "tallykit/debug_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/core/text.h"
#include "platform/proc/clock.h"
#include "tallykit/tests/test_support.h"

namespace tallykit {
namespace {

using testing::LogCapture;
using testing::TestFolder;

// Reads the whole file as raw bytes, so the CR LF endings and the code-page bytes are kept as
// written.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(DebugLog, PrefixAndSourceName) {
    SYSTEMTIME t{2026, 10, 0, 5, 14, 7, 23, 45};
    // The prefix writes minute and second with no separator between them ("0723"), then a dot and
    // the milliseconds. After that come the two numbers in brackets, the file name after the last
    // separator, and the line number.
    EXPECT_EQ(FormatLogPrefix(t, 812, 316, "C:\\work\\src\\file.cpp", 20),
              "10-05 14:0723.045 [812|316]: file.cpp 20 ");

    struct Case {
        const char* path;
        std::string name;
    } cases[] = {
        {"/home/b/src/unix.cpp", "unix.cpp"},
        {"bare.cpp", "bare.cpp"},
        {"a/b\\mixed/c.cpp", "mixed/c.cpp"},  // the last backslash wins over slashes
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogSourceName(c.path), c.name) << c.path;
    // A name longer than 63 characters is cut to 63.
    EXPECT_EQ(LogSourceName(("/x/" + std::string(80, 'n')).c_str()), std::string(63, 'n'));
    EXPECT_EQ(DailyLogFileName(t), "log2026_10_05.txt");
}

// Local time is read through the platform clock; UTC makes the date predictable.
class DebugLogFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The test records whether TZ was set at all, not just its value, so TearDown can either
        // restore it or remove it.
        const char* tz = std::getenv("TZ");
        savedTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
        // This points the log at the test folder, but no log subfolder is created here; each test
        // decides whether file output happens.
        SetDebugLogProgramFolderForTesting(folder_.WPath());
        vt::SetAnsiCodePage(936);
    }
    void TearDown() override {
        SetDebugLogProgramFolderForTesting(L"");
        vt::SetAnsiCodePage(0);
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TestFolder folder_;
    std::string savedTz_;
    bool hadTz_ = false;
};

TEST_F(DebugLogFile, WithoutLogFolderOnlyTheDebuggerSeesTheLine) {
    // Without a log subfolder the line reaches only the debugger, and the writer does not create
    // the folder itself.
    LogCapture capture;
    DebugLogA(DEBUGLOG_SITE, "nothing %d", 1);
    ASSERT_EQ(capture.Count("nothing 1"), 1);
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "log"));
}

TEST_F(DebugLogFile, OneFilePerLocalDateWithCrLfInTheAnsiCodePage) {
    // 2026-12-14 23:59:59.500 UTC
    vt::ScopedVirtualClock clock(1'797'292'799'500'000);
    std::filesystem::create_directory(folder_.Path() / "log");
    LogCapture capture;

    DebugLogA(DEBUGLOG_SITE, "narrow %s %d", "text", 7);
    DebugLogW(DEBUGLOG_SITE, L"wide %s", L"\u4e2d\u6587");
    // Advancing 1000 ms crosses local midnight, so the next line goes to a second file named after
    // the new date.
    clock->Advance(1000);
    DebugLogA(DEBUGLOG_SITE, "next day");

    std::string first = ReadFile(folder_.Path() / "log" / "log2026_12_14.txt");
    std::string second = ReadFile(folder_.Path() / "log" / "log2026_12_15.txt");
    std::string line = __FILE__;
    // The prefix carries this file's own name, taken after the last slash.
    line = line.substr(line.find_last_of('/') + 1);
    // GBK bytes of the two characters.
    EXPECT_NE(first.find(" narrow text 7\r\n"), std::string::npos) << first;
    EXPECT_NE(first.find(" wide \xd6\xd0\xce\xc4\r\n"), std::string::npos) << first;
    EXPECT_EQ(first.rfind("12-14 23:5959.500 [", 0), 0u) << first;
    EXPECT_NE(first.find("]: " + line + " "), std::string::npos);
    EXPECT_EQ(second.rfind("12-15 00:0000.500 [", 0), 0u) << second;
    EXPECT_NE(second.find(" next day\r\n"), std::string::npos);

    // The debugger gets the same lines, without CR LF, in UTF-8.
    EXPECT_EQ(capture.Count("wide \u4e2d\u6587"), 1);
}

TEST_F(DebugLogFile, LinesAreCutAt4095Characters) {
    std::filesystem::create_directory(folder_.Path() / "log");
    std::string longText(5000, 'x');
    DebugLogA(DEBUGLOG_SITE, "%s", longText.c_str());
    DebugLogW(DEBUGLOG_SITE, L"%s", std::wstring(5000, L'y').c_str());
    // The test writes a single file, so the first directory entry is that file.
    std::filesystem::path file = *std::filesystem::directory_iterator(folder_.Path() / "log");
    std::string bytes = ReadFile(file);
    std::size_t end = bytes.find("\r\n");
    ASSERT_NE(end, std::string::npos);
    // Both the narrow and the wide line are cut to kMaxLogLine characters before CR LF, so the
    // file holds exactly two lines of kMaxLogLine + 2 bytes each.
    EXPECT_EQ(end, kMaxLogLine);
    EXPECT_EQ(bytes.size(), 2 * (kMaxLogLine + 2));
    EXPECT_EQ(bytes.substr(bytes.size() - 3), "y\r\n");
}

TEST_F(DebugLogFile, ConcurrentWritersKeepTheirLinesWhole) {
    std::filesystem::create_directory(folder_.Path() / "log");
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([w] {
            // Each writer repeats its own letter, so a line interleaved with another writer's
            // would show a mixed run.
            std::string body(300, static_cast<char>('a' + w));
            for (int i = 0; i < 50; ++i)
                DebugLogA(DEBUGLOG_SITE, "%s", body.c_str());
        });
    }
    for (std::thread& t : writers)
        t.join();
    std::filesystem::path file = *std::filesystem::directory_iterator(folder_.Path() / "log");
    std::istringstream lines(ReadFile(file));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // Every line must end in 300 copies of one letter followed by CR. Four writers times 50
        // lines must give exactly 200 lines.
        ASSERT_GE(line.size(), 301u);
        EXPECT_EQ(line.back(), '\r');
        char c = line[line.size() - 2];
        EXPECT_EQ(line.substr(line.size() - 301, 300), std::string(300, c));
    }
    EXPECT_EQ(count, 200);
}

}  // namespace
}  // namespace tallykit
