// The runtime folder of this layer and the small record files kept in it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/core/debug_output.h"
#include "platform/core/text.h"
#include "platform/proc/sync.h"
#include "platform/user/internal.h"

namespace vt::user {

// Splits the text at each '\n' and each line at its first '=', so a value may itself hold '=':
// "a=1\nb=x=y" gives a→"1" and b→"x=y". A line with no '=' is skipped, a last line without '\n'
// still counts, and a later duplicate key overwrites the earlier one.
std::map<std::string, std::string> ParseKeyValues(const std::string& text) {
    std::map<std::string, std::string> kv;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return kv;
}

// Empty when the runtime folder is unavailable. mkdir's result is ignored, so a folder that
// already exists is returned as is.
std::string UserRuntimeSubFolder(const char* name) {
    std::string base = UserRuntimeFolder();
    if (base.empty())
        return base;
    std::string folder = base + "/" + name;
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

// Makes the user folder and its windows and procs subfolders on every call. Failures of mkdir are
// ignored; only an empty root gives an empty result.
std::string UserRuntimeFolder() {
    std::string root = vt::RuntimeFolder();
    if (root.empty())
        return std::string();
    std::string base = root + "/user";
    ::mkdir(base.c_str(), 0700);
    ::mkdir((base + "/windows").c_str(), 0700);
    ::mkdir((base + "/procs").c_str(), 0700);
    return base;
}

// Writes a temporary name unique to this process and thread, then renames it over the target, so a
// reader sees either the whole old file or the whole new one. A single write that is short counts
// as failure, and the temporary file is then removed.
bool WriteFileReplacing(const std::string& path, const std::string& bytes) {
    std::string tmp =
        path + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(CurrentThreadId());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Reads until end of file, retrying reads cut short by a signal. Any other read error also ends
// the loop, and the call still returns true with what was read. `out` is cleared only once the
// file has opened.
bool ReadFileToString(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// Signal 0 only probes; EPERM means the process exists but belongs to someone else. When /proc
// cannot be read the process counts as alive. The state letter sits two characters after the last
// ')', and rfind is used because the command name may itself contain ')'. 'Z' marks an ended,
// unreaped process.
bool ProcessAlive(DWORD pid) {
    if (pid == 0)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    // A process that has ended but was not yet reaped still answers kill().
    std::string stat;
    if (!ReadFileToString("/proc/" + std::to_string(pid) + "/stat", stat))
        return true;
    size_t paren = stat.rfind(')');
    return !(paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z');
}

// Two lowercase digits per byte, high nibble first: byte 0x4f becomes "4f", so the output is
// exactly twice the input's length.
std::string HexEncode(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Decodes pairs until the first pair with a digit HexDigitValue rejects (a negative value). An odd
// final digit is dropped: "4f6" gives one byte.
std::string HexDecode(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int hi = HexDigitValue(hex[i]), lo = HexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

// Prefixes the line, writes it to stderr as UTF-8 and also hands the wide text to
// OutputDebugStringW.
void Log(const std::wstring& line) {
    std::wstring text = L"vt_platform_user: " + line;
    std::fprintf(stderr, "%s\n", vt::WideToUtf8String(text).c_str());
    OutputDebugStringW(text.c_str());
}

}  // namespace vt::user
