// The process watch: programs started after it report their end to the main
// window (a host window here) with their process id, their own children too;
// a program started before it reports nothing.
#include "guarddesk/frame/process_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "guarddesk/frame/main_window_messages.h"
#include "platform/core/handle.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"
#include "testing/hostwindow/host_window.h"

namespace {

// Starts proc_probe with `arguments`; returns its pid and, when asked, its handle.
DWORD StartProbe(const std::string& arguments, HANDLE* handle = nullptr) {
    std::wstring line = vt::QuoteArgument(vt::Utf8ToWideString(PROC_PROBE_PATH)) + L" " +
                        vt::Utf8ToWideString(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return 0;
    CloseHandle(info.hThread);
    if (handle != nullptr)
        *handle = info.hProcess;
    else
        CloseHandle(info.hProcess);
    return info.dwProcessId;
}

std::string ReadLine(const std::string& fifo) {
    const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    close(fd);
    return line;
}

TEST(ProcessWatchTest, ProgramsStartedAfterTheWatchReportTheirEndWithTheirPid) {
    vt::testing::TempDir dir;
    const std::string fifo = dir.Native("probe");
    mkfifo(fifo.c_str(), 0600);
    vt::testing::HostWindow main;
    // The pid is read while the sender waits: it lives on the watch thread's stack.
    main.SetTextCopier(guarddesk::WM_SD_PROCESS_EXITED, [](WPARAM, LPARAM lParam) {
        return std::to_wstring(*reinterpret_cast<const uint32_t*>(lParam));
    });
    auto reported = [&](DWORD pid) {
        return main.WaitFor(guarddesk::WM_SD_PROCESS_EXITED, [pid](const vt::testing::HostRecord& r) {
            return r.text == std::to_wstring(pid);
        });
    };

    HANDLE before = nullptr;
    const DWORD beforePid = StartProbe("wait-fifo " + fifo + " 0", &before);
    ASSERT_NE(beforePid, 0u);

    ProcessWatchContext context;
    context.window = main.hwnd();
    StartProcessWatch(&context);
    ASSERT_NE(context.job, nullptr);
    ASSERT_NE(context.port, nullptr);

    // Ends the earlier program and waits for it: it is not in the job.
    const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(write(fd, "x", 1), 1);
    close(fd);
    ASSERT_EQ(WaitForSingleObject(before, 60000), WAIT_OBJECT_0)
        << "the program started before the watch did not end";
    CloseHandle(before);

    const DWORD child = StartProbe("exit 3");
    auto record = reported(child);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->sent);
    EXPECT_EQ(record->wparam, 0u);

    // A grandchild outlives its parent and still reports its own end.
    const DWORD parent = StartProbe("spawn " + fifo + " exit 0");
    const DWORD grandchild = static_cast<DWORD>(std::stoul(ReadLine(fifo)));
    EXPECT_TRUE(reported(parent));
    EXPECT_TRUE(reported(grandchild));

    // An end by a signal is reported the same way.
    HANDLE blocked = nullptr;
    const DWORD killed = StartProbe("block", &blocked);
    TerminateProcess(blocked, 9);
    CloseHandle(blocked);
    EXPECT_TRUE(reported(killed));

    std::set<std::wstring> pids;
    for (const auto& r : main.Records(guarddesk::WM_SD_PROCESS_EXITED))
        pids.insert(r.text);
    EXPECT_EQ(pids.count(std::to_wstring(beforePid)), 0u);
}

}  // namespace
