// The companion programs that guarddesk starts or ends (shiftgate, wardscan,
// notedrop, the messenger's main program, bellpost, pupilwatch, the school
// edition's programs, bootkeeper): one small program built under each name.
//
// Every run appends one line to the record file named by VT_COMPANION_RECORD
// (nothing without it): its own name, a tab, its command line, a tab, its
// working folder, a line feed (UTF-8). Then it does its name's work and ends
// as its settings say, NAME being the program's name in upper case:
//   VT_COMPANION_WAIT_<NAME>=<fifo>   wait until a byte (or the end) comes
//                                     through that FIFO before ending
//   VT_COMPANION_EXIT_<NAME>=<code>   exit with that code (default 0), or
//                                     "signal" to end by SIGTERM
//
// shiftgate's work is the separate desktop: "start" creates the desktop
// "VezuZozezuv", switches the input to it and starts guarddesk from its own
// folder on it; "stop" switches the input back to "Default". bootkeeper's work
// (bringing a locked desk back) is bootkeeper.h's, built into its program only.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/core/file.h"
#include "platform/core/handle.h"
#include "platform/core/text.h"
#include "platform/proc/crash.h"
#include "platform/proc/process.h"
#include "platform/user/desktop.h"
#include "public/process/process_helpers.h"

#if defined(VT_COMPANION_BOOTKEEPER)
#include "outside/programs/bootkeeper.h"
#endif

namespace {

std::string SelfPath() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Setting(const std::string& prefix, const std::string& name) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const char* value = std::getenv((prefix + upper).c_str());
    return value != nullptr ? value : "";
}

void Record(const std::string& name) {
    const char* record = std::getenv("VT_COMPANION_RECORD");
    if (record == nullptr || *record == '\0')
        return;
    char folder[4096] = {};
    if (getcwd(folder, sizeof folder - 1) == nullptr)
        folder[0] = '\0';
    const std::string line =
        name + "\t" + vt::WideToUtf8String(GetCommandLineW()) + "\t" + folder + "\n";
    // The record may be a pipe a test reads; once nobody reads it (the test
    // is over) a companion started late must not wait for ever to open it.
    const int fd = open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd >= 0) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        vt::WriteAll(fd, line.data(), line.size());
        close(fd);
    }
}

void SwitchTo(const wchar_t* desktopName) {
    HDESK desktop = OpenDesktopW(desktopName, 0, FALSE, 0);
    if (desktop != nullptr) {
        SwitchDesktop(desktop);
        CloseDesktop(desktop);
    }
}

void RunShiftgate(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "stop") {
        SwitchTo(L"Default");
        return;
    }
    if (verb != "start")
        return;
    HDESK desktop = CreateDesktopW(L"VezuZozezuv", nullptr, nullptr, 0, 0, nullptr);
    if (desktop == nullptr)
        return;
    SwitchDesktop(desktop);
    CloseDesktop(desktop);
    // The shell starts on the separate desktop.
    setenv("VT_DESKTOP", "VezuZozezuv", 1);
    const std::string self = SelfPath();
    const std::wstring program =
        vt::Utf8ToWideString(self.substr(0, self.find_last_of('/') + 1) + "guarddesk.exe");
    std::wstring line = vt::QuoteArgument(program);
    for (int i = 2; i < argc; ++i)
        line += L" " + vt::QuoteArgument(vt::Utf8ToWideString(argv[i]));
    Vantor::StartProcess(line);
}

void WaitForRelease(const std::string& fifo) {
    if (fifo.empty())
        return;
    const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char byte;
    while (read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = BaseName(SelfPath());
    Record(name);
    if (name == "shiftgate")
        RunShiftgate(argc, argv);
#if defined(VT_COMPANION_BOOTKEEPER)
    int code = 0;
    if (name == "bootkeeper") {
        const std::string self = SelfPath();
        code = RunBootkeeper(self.substr(0, self.find_last_of('/') + 1));
    }
#else
    const int code = 0;
#endif
    WaitForRelease(Setting("VT_COMPANION_WAIT_", name));
    const std::string exit = Setting("VT_COMPANION_EXIT_", name);
    if (exit == "signal")
        kill(getpid(), SIGTERM);
    return exit.empty() ? code : std::atoi(exit.c_str());
}
