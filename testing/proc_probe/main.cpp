// A child program for the process tests. It reports what it was started with
// and plays the roles the tests need (an exiting child, a parent of a
// grandchild, a mutex owner, a mapping writer, a crashing program). Handshakes
// go through FIFOs the test creates, so nobody waits on time.
//
//   (PROBE_REPORT=<file>)        writes GetCommandLineW and argv[1..], each
//                                as UTF-8 followed by a NUL byte, and exits 0
//   exit <code>                  exits with <code>
//   block                        waits until killed
//   wait-fifo <fifo> <code>      reads one byte from <fifo>, exits with <code>
//   say <fifo> <word>            writes "<word>\n" to <fifo>, exits 0
//   say-env <fifo> <name>        writes the value of the environment variable
//   fds <fifo>                   writes the number of its open descriptors
//   spawn <fifo> <words...>      starts "proc_probe <words...>", writes its
//                                pid to <fifo>, exits 0
//   spawn-wait <fifo> <words...>  starts "proc_probe <words...>", writes its
//                                pid to <fifo>, waits for its end (so this
//                                process collects it), writes "ended", exits 0
//   mutex <name> <fifo>          creates the named mutex owned, writes
//                                "created" or "existed", waits until killed
//   map-write <name> <fifo>      creates a 4096-byte named mapping, puts the
//                                port 0x1F90 at byte 650 and "probe" at 0,
//                                writes "ready", waits until killed
//   crash <dump> <fifo>          installs a crash filter whose leave step is
//                                "proc_probe say <fifo> stop", then writes the
//                                dump and ends with the crash text; crashes
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/file.h"
#include "platform/core/handle.h"
#include "platform/core/last_error.h"
#include "platform/core/text.h"
#include "platform/proc/crash.h"
#include "platform/proc/file_mapping.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"
#include "public/process/process_helpers.h"

namespace {

void Say(const char* fifo, const std::string& text) {
    const int fd = open(fifo, O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        const std::string line = text + "\n";
        vt::WriteAll(fd, line.data(), line.size());
        close(fd);
    }
}

[[noreturn]] void Block() {
    for (;;) {
        pause();
    }
}

std::wstring SelfPath() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return vt::Utf8ToWideString(std::string_view(buffer, n > 0 ? static_cast<size_t>(n) : 0));
}

// Starts this program with argv[first..] as its words.
bool StartSelf(int argc, char** argv, int first, PROCESS_INFORMATION* pi) {
    std::wstring line = vt::QuoteArgument(SelfPath());
    for (int i = first; i < argc; ++i) {
        line += L" " + vt::QuoteArgument(vt::Utf8ToWideString(argv[i]));
    }
    STARTUPINFOW si{};
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          pi) != FALSE;
}

// A real fault, hidden from the undefined-behaviour checker.
__attribute__((no_sanitize("undefined"))) void WriteToNull() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

vt::PreparedCommand g_leave;
wchar_t g_dump_path[1024];

LONG CrashFilter(EXCEPTION_POINTERS* pointers) {
    g_leave.Start();
    Vantor::WriteMiniDump(g_dump_path, pointers);
    wchar_t text[256];
    swprintf(text, 256, L"wow! crash address = 0x%llx",
             static_cast<unsigned long long>(
                 reinterpret_cast<uintptr_t>(pointers->ExceptionRecord->ExceptionAddress)));
    FatalAppExitW(0, text);
    return EXCEPTION_EXECUTE_HANDLER;  // not reached: FatalAppExitW ends the process
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* report = getenv("PROBE_REPORT")) {
        std::string out = vt::WideToUtf8String(GetCommandLineW());
        out += '\0';
        for (int i = 1; i < argc; ++i) {
            out += argv[i];
            out += '\0';
        }
        const int fd = open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        vt::WriteAll(fd, out.data(), out.size());
        close(fd);
        return 0;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit" && argc > 2) {
        return atoi(argv[2]);
    }
    if (mode == "block") {
        Block();
    }
    if (mode == "wait-fifo" && argc > 3) {
        const int fd = open(argv[2], O_RDONLY | O_CLOEXEC);
        char byte;
        (void)!read(fd, &byte, 1);
        return atoi(argv[3]);
    }
    if (mode == "say" && argc > 3) {
        Say(argv[2], argv[3]);
        return 0;
    }
    if (mode == "say-env" && argc > 3) {
        const char* value = getenv(argv[3]);
        Say(argv[2], value != nullptr ? value : "(none)");
        return 0;
    }
    if (mode == "fds" && argc > 2) {
        int count = 0;
        DIR* dir = opendir("/proc/self/fd");
        while (dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        closedir(dir);
        Say(argv[2], std::to_string(count - 1));  // less the listing's own
        return 0;
    }
    if (mode == "spawn" && argc > 3) {
        PROCESS_INFORMATION pi{};
        if (!StartSelf(argc, argv, 3, &pi)) {
            return 99;
        }
        Say(argv[2], std::to_string(pi.dwProcessId));
        return 0;
    }
    if (mode == "spawn-wait" && argc > 3) {
        PROCESS_INFORMATION pi{};
        if (!StartSelf(argc, argv, 3, &pi)) {
            return 99;
        }
        Say(argv[2], std::to_string(pi.dwProcessId));
        WaitForSingleObject(pi.hProcess, INFINITE);
        Say(argv[2], "ended");
        return 0;
    }
    if (mode == "mutex" && argc > 3) {
        CreateMutexW(nullptr, TRUE, vt::Utf8ToWideString(argv[2]).c_str());
        Say(argv[3], GetLastError() == ERROR_ALREADY_EXISTS ? "existed" : "created");
        Block();
    }
    if (mode == "map-write" && argc > 3) {
        HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                            vt::Utf8ToWideString(argv[2]).c_str());
        auto* view =
            static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (view == nullptr) {
            return 98;
        }
        memcpy(view, "probe", 5);
        const uint16_t port = 0x1F90;
        memcpy(view + 650, &port, sizeof port);
        Say(argv[3], "ready");
        Block();
    }
    if (mode == "crash" && argc > 3) {
        const std::wstring dump = vt::Utf8ToWideString(argv[2]);
        wcsncpy(g_dump_path, dump.c_str(), 1023);
        g_leave.Prepare(vt::QuoteArgument(SelfPath()) + L" say " +
                        vt::QuoteArgument(vt::Utf8ToWideString(argv[3])) + L" stop");
        SetUnhandledExceptionFilter(CrashFilter);
        WriteToNull();
        return 97;
    }
    return 2;
}
