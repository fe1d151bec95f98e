/*
 * Tests StartProcess and WriteMiniDump against the real system. Each test gets a fresh temporary
 * folder from Scratch, reads result files back whole with ReadFile, and checks descriptor counts,
 * file contents and file modes. The crash test starts a probe program that faults, then reads the
 * probe's dump and the line it writes to a FIFO.
 */
#include "public/process/process_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/proc/tests/open_descriptors.h"

namespace {

// Owns a unique temporary folder made by mkdtemp from the XXXXXX pattern, and removes it with all
// its contents when destroyed.
class Scratch {
public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vt-dump-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~Scratch() { std::filesystem::remove_all(path_); }
    // Joins a name under the folder; it does not create the file.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

using proctest::OpenDescriptors;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(StartProcess, AlwaysReturnsZeroAndLeavesNothingBehind) {
    Scratch dir;
    // The first start sets up the reaper, which keeps a pipe for good.
    Vantor::StartProcess(L"/bin/true");
    vt::WaitForChildren();
    // Counted after the reaper exists, so any descriptor leaked by the starts below shows up as a
    // difference.
    const int before = OpenDescriptors();
    // A missing program and an empty line both fail to start, and both must still return 0.
    EXPECT_EQ(Vantor::StartProcess(L"/no/such/folder/program.exe with args"), 0);
    EXPECT_EQ(Vantor::StartProcess(L""), 0);
    // A program that starts: the line reaches it, nothing waits, and the
    // reaper leaves no zombie.
    const std::string out = dir / "out";
    // The child shell writes the marker into the scratch folder, which shows the whole line
    // reached it.
    const std::wstring line = L"/bin/sh -c \"echo started > '" + vt::Utf8ToWideString(out) + L"'\"";
    EXPECT_EQ(Vantor::StartProcess(line), 0);
    // Waits for the child so the file exists before it is read.
    vt::WaitForChildren();
    EXPECT_EQ(ReadFile(out), "started\n");
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(WriteMiniDump, WritesAPrivateDumpOfTheCallingPoint) {
    Scratch dir;
    const std::string path = dir / "guarddesk20240101_120000.dmp";
    {
        // An older, world-readable file of the same name checks that the dump resets the mode to
        // 0600 rather than keeping 0644.
        std::ofstream old(path);
        old << "an older, readable file";
    }
    chmod(path.c_str(), 0644);
    Vantor::WriteMiniDump(vt::Utf8ToWideString(path).c_str(), nullptr);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string dump = ReadFile(path);
    // rfind from position 0 can only match at the start, so this checks that the dump begins with
    // the version line and this process's pid.
    EXPECT_EQ(dump.rfind("VANTOR-MINIDUMP 1\npid: " + std::to_string(getpid()) + "\n", 0), 0u);
    EXPECT_NE(dump.find("\nstack: 0x"), std::string::npos);
    EXPECT_NE(dump.find("\nmaps:\n"), std::string::npos);
    EXPECT_NE(dump.find("[stack]"), std::string::npos);  // the memory map came along

    // A folder that does not exist: nothing is written, nothing fails.
    const std::string missing = dir / "no-folder/x.dmp";
    Vantor::WriteMiniDump(vt::Utf8ToWideString(missing).c_str(), nullptr);
    // The open fails on the missing folder, so no file appears.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(WriteMiniDump, ACrashingChildWritesItsDumpAndRunsItsLeaveStep) {
    Scratch dir;
    const std::string fifo = dir / "leave";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening the FIFO read-write does not block waiting for a writer, and it keeps a writer end
    // open, so later reads wait for the child's line instead of seeing end of file.
    const int reader = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    const std::string dump = dir / "crash.dmp";
    std::wstring line = vt::QuoteArgument(vt::Utf8ToWideString(PROC_PROBE_PATH)) + L" crash " +
                        vt::QuoteArgument(vt::Utf8ToWideString(dump)) + L" " +
                        vt::QuoteArgument(vt::Utf8ToWideString(fifo));
    STARTUPINFOW si{};
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0x15u);  // FatalAppExitW
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);

    // The leave step ran (it was not waited for: read until it has spoken).
    std::string said;
    char c;
    // Reads one byte at a time, up to the newline the leave step writes.
    while (read(reader, &c, 1) == 1 && c != '\n') {
        said += c;
    }
    EXPECT_EQ(said, "stop");
    close(reader);

    const std::string text = ReadFile(dump);
    // Signal 11 is SIGSEGV; the exception code and fault address are the values the dump must
    // record for the probe's crash.
    EXPECT_NE(text.find("\nsignal: 11\n"), std::string::npos);
    EXPECT_NE(text.find("\nexception-code: 0x00000000c0000005\n"), std::string::npos);
    EXPECT_NE(text.find("\nfault-address: 0x0000000000000000\n"), std::string::npos);
    EXPECT_NE(text.find("\nregisters:\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(dump.c_str(), &st), 0);
    // The crash path creates its file with the same private mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
