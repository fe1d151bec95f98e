// Shared test helpers: a temporary folder that also holds the test's registry
// and application-data folder, captured debugger output, and settings pointed
// at a loopback recorder.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tallykit/settings.h"
#include "testing/httpserver/loopback_server.h"

namespace tallykit::testing {

class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& Path() const { return dir_; }
    std::wstring WPath() const { return dir_.wstring(); }
    std::filesystem::path AppData() const { return dir_ / "appdata"; }
    void Write(const std::string& name, const std::string& bytes) const;
    // HKLM "...\Internet Explorer\Version Vector" "IE".
    void SetIeVersion(const std::wstring& version) const;

private:
    std::filesystem::path dir_;
};

// Collects every debugger-output line while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> Lines() const;
    // Lines whose message (after the prefix) equals `message`.
    int Count(const std::string& message) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Settings for a test: report base and beacon endpoints on the recorder,
// short time-outs, Stat.dat and application data in the test folder.
Settings RecorderSettings(const vt::testing::LoopbackHttpServer& server, const TestFolder& folder,
                          DWORD tickMillis = 1000);

// The report header lines as the recorder sees them (the HTTP client puts the
// Host line where the transport's own would stand).
std::vector<std::string> ReportHeaderLines(const std::string& hostPort);

// A Stat.dat with the given (key, value) lines under [StatDataHeader].
std::string StatDat(const std::vector<std::pair<std::string, std::string>>& keys);

}  // namespace tallykit::testing
