// The learning engine's service program stand-in, vantorHttpSvr: it publishes
// its HTTP port in the engine's shared memory as the real engine does (an
// unsigned 16-bit little-endian value at byte 650 of the section
// "Global\D7FBFA4E-0FF2-459b-A243-7242D33D58F8") and runs until SIGTERM.
//
// Arguments (all optional):
//   --port N     the port to publish (default 36081)
//   --size N     the size of the section (default 1024)
//   --report     report the start-up to the service manager: running once the
//                section is there
//   --pending    report start-pending with check point 1 and never running
//   --exit N     end at once with exit code N (a service that fails to start)
//   --pid-file F write its process id to F
//   --no-section  publish nothing (tests of the service steps running beside
//                tests that own the section)
//   --ignore-term  a service that hangs on stop: SIGTERM does not end it
//                (SIGINT or SIGKILL do)
//   --detach     the start-up command's form: start a copy of itself without
//                this word, wait (at most 60 s, a start on a busy machine) until
//                the section is there and end (0 when it is, 1 otherwise)
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/handle.h"
#include "platform/core/module.h"
#include "platform/proc/file_mapping.h"
#include "platform/proc/process.h"
#include "platform/proc/service_control.h"

namespace {

constexpr const wchar_t* kSectionName = L"Global\\D7FBFA4E-0FF2-459b-A243-7242D33D58F8";
constexpr const wchar_t* kServiceName = L"vantorHttpSvr";

int Detach(const std::vector<std::string>& args) {
    std::vector<std::wstring> words{vt::ProgramDirectory() + L"/vantorHttpSvr"};
    for (const std::string& arg : args)
        if (arg != "--detach")
            words.emplace_back(arg.begin(), arg.end());
    std::wstring line = vt::JoinCommandLine(words);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &info))
        return 1;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, kSectionName);
        if (section != nullptr) {
            CloseHandle(section);
            return 0;
        }
        usleep(10000);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    unsigned port = 36081;
    DWORD size = 1024;
    bool report = false;
    bool pending = false;
    bool ignore_term = false;
    bool no_section = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const char* next = i + 1 < args.size() ? args[i + 1].c_str() : "0";
        if (arg == "--detach")
            return Detach(args);
        if (arg == "--exit")
            return std::atoi(next);
        if (arg == "--port")
            port = static_cast<unsigned>(std::atoi(next));
        if (arg == "--pid-file") {
            if (FILE* file = std::fopen(next, "w")) {
                std::fprintf(file, "%d\n", static_cast<int>(getpid()));
                std::fclose(file);
            }
        }
        if (arg == "--size")
            size = static_cast<DWORD>(std::atoi(next));
        report = report || arg == "--report";
        pending = pending || arg == "--pending";
        ignore_term = ignore_term || arg == "--ignore-term";
        no_section = no_section || arg == "--no-section";
    }

    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    if (ignore_term)
        sigdelset(&stop_signals, SIGTERM);

    if (no_section) {
        if (report)
            vt::ReportServiceStatus(kServiceName, SERVICE_RUNNING, 0);
    } else if (pending) {
        vt::ReportServiceStatus(kServiceName, SERVICE_START_PENDING, 1);
    } else {
        HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size,
                                            kSectionName);
        if (section == nullptr)
            return 2;
        auto* view = static_cast<unsigned char*>(
            MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, size >= 652 ? 652 : 0));
        if (view != nullptr && size >= 652) {
            view[650] = static_cast<unsigned char>(port & 0xFF);
            view[651] = static_cast<unsigned char>(port >> 8);
        }
        if (report)
            vt::ReportServiceStatus(kServiceName, SERVICE_RUNNING, 0);
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
        if (view != nullptr)
            UnmapViewOfFile(view);
        CloseHandle(section);
        return 0;
    }
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    return 0;
}
