/*
 * Implements the shared test helpers. TestFolder is a per-test temporary directory that also backs
 * the registry directory and holds an application-data folder. LogCapture is a debug-output hook
 * that stores lines under a mutex and counts matching messages. The rest build recorder-pointed
 * settings, the expected report header lines and Stat.dat text. TestFolder redirects the registry
 * for its whole lifetime, and its destructor clears the redirect and removes the directory.
 */
#include "tallykit/tests/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/core/debug_output.h"
#include "platform/core/registry.h"
#include "platform/core/text.h"

namespace tallykit::testing {

// Joins the process id and the running test's name, so parallel processes and different tests
// never share a directory. It must be constructed while a test runs, because current_test_info is
// read.
TestFolder::TestFolder()
    : dir_(std::filesystem::temp_directory_path() /
           ("tallykit-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    // Removes leftovers from an earlier run with the same name before creating the tree.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "registry");
    std::filesystem::create_directories(AppData());
    vt::SetRegistryDirectory((dir_ / "registry").string());
}

TestFolder::~TestFolder() {
    vt::SetRegistryDirectory("");
    std::filesystem::remove_all(dir_);
}

void TestFolder::Write(const std::string& name, const std::string& bytes) const {
    // Writes the bytes unchanged in binary mode, replacing any earlier file of that name.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
}

void TestFolder::SetIeVersion(const std::wstring& version) const {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              L"SOFTWARE\\Microsoft\\Internet Explorer\\Version Vector", 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"IE", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                   static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

LogCapture::LogCapture() {
    // Lines may come from worker threads while the test reads them, so each append takes the
    // mutex.
    vt::SetDebugOutputHook([this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    });
}

LogCapture::~LogCapture() {
    // Clears the hook so later output cannot reach a destroyed capture.
    vt::SetDebugOutputHook({});
}

std::vector<std::string> LogCapture::Lines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so Count scans it without holding the mutex.
    return lines_;
}

int LogCapture::Count(const std::string& message) const {
    int n = 0;
    for (const std::string& line : Lines()) {
        // The prefix ends with "<file> <line> ".
        std::size_t colon = line.find("]: ");
        if (colon == std::string::npos)
            continue;
        // After "]: " two spaces are skipped, past the file and line fields. For "[x]: a.cpp 12
        // ThreadStat exit..." the rest is "ThreadStat exit...", which must equal message exactly.
        std::size_t blank = line.find(' ', colon + 3);
        blank = blank == std::string::npos ? blank : line.find(' ', blank + 1);
        if (blank != std::string::npos && line.substr(blank + 1) == message)
            ++n;
    }
    return n;
}

Settings RecorderSettings(const vt::testing::LoopbackHttpServer& server, const TestFolder& folder,
                          DWORD tickMillis) {
    Settings s;
    std::wstring base = vt::Utf8ToWideString(server.Url(""));
    // Strips every trailing slash, so the base URL ends without one.
    while (!base.empty() && base.back() == L'/')
        base.pop_back();
    s.reportBase = base;
    s.beacon1 = base;
    s.beacon2 = base;
    s.tickMillis = tickMillis;
    // Resolve, connect and send get one second each and receive two. ShutdownWhileARequestHangs
    // overrides these.
    s.timeouts = {1000, 1000, 1000, 2000};
    s.statDataFolder = folder.WPath();
    s.appDataFolder = folder.AppData().wstring();
    return s;
}

std::vector<std::string> ReportHeaderLines(const std::string& hostPort) {
    return {
        "Host: " + hostPort,
        "Accept: text/html, application/xhtml+xml, */*",
        "Accept-Language: zh-CN",
        "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)",
        "Accept-Encoding: gzip, deflate",
        "Connection: Keep-Alive",
    };
}

std::string StatDat(const std::vector<std::pair<std::string, std::string>>& keys) {
    // Each line ends in CRLF, the section header included.
    std::string text = "[StatDataHeader]\r\n";
    for (const auto& [key, value] : keys)
        text += key + "=" + value + "\r\n";
    return text;
}

}  // namespace tallykit::testing
