// Test helpers: the probe program, FIFOs for handshakes, a scratch folder.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/handle.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"

namespace probe {

inline std::wstring Path() {
    return vt::Utf8ToWideString(PROC_PROBE_PATH);
}

// A fresh folder under the temporary folder, removed at the end of the test.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vt-proc-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A FIFO the probe writes a line into; Read blocks until it has.
class Fifo {
public:
    explicit Fifo(std::string path) : path_(std::move(path)) {
        mkfifo(path_.c_str(), 0600);
        // Held open for reading and writing, so the probe's open never blocks
        // and reads never see end of file before the probe has written.
        fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~Fifo() { close(fd_); }
    std::string ReadLine() {
        std::string line;
        char c;
        while (read(fd_, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }
    void WriteByte() { (void)!write(fd_, "x", 1); }
    const std::string& path() const { return path_; }
    std::wstring wpath() const { return vt::Utf8ToWideString(path_); }

private:
    std::string path_;
    int fd_ = -1;
};

// Starts the probe with the given words; returns the process information.
inline PROCESS_INFORMATION Start(const std::wstring& words) {
    std::wstring line = vt::QuoteArgument(Path()) + L" " + words;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        pi.hProcess = nullptr;
    }
    return pi;
}

inline void Close(PROCESS_INFORMATION& pi) {
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

}  // namespace probe
