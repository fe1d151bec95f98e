#include "platform/proc/job.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <map>
#include <set>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/sysinfo.h"
#include "platform/proc/tests/probe_util.h"

namespace {

using Message = std::pair<DWORD, DWORD>;  // job message, pid

// A generous bound that only stops a broken run; {0, 0} when nothing came.
constexpr DWORD kBoundMillis = 60000;

Message Next(HANDLE port) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED overlapped = nullptr;
    if (!GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, kBoundMillis)) {
        return {0, 0};
    }
    EXPECT_EQ(key, 0x5D);
    return {bytes, static_cast<DWORD>(reinterpret_cast<uintptr_t>(overlapped))};
}

// Reads messages until every expected one has come; returns all read, in
// order and with repeats. Fails naming the messages that did not come within
// the bound.
std::vector<Message> ReadUntil(HANDLE port, const std::set<Message>& expected) {
    std::set<Message> seen;
    std::vector<Message> read;
    while (!std::includes(seen.begin(), seen.end(), expected.begin(), expected.end())) {
        const Message next = Next(port);
        if (next == Message(0, 0)) {
            for (const Message& m : expected) {
                EXPECT_EQ(seen.count(m), 1u)
                    << "job message " << m.first << " for pid " << m.second << " did not come";
            }
            break;
        }
        seen.insert(next);
        read.push_back(next);
    }
    return read;
}

// The end reports (normal or abnormal) among `messages`, per pid.
std::map<DWORD, std::vector<DWORD>> EndsByPid(const std::vector<Message>& messages) {
    std::map<DWORD, std::vector<DWORD>> ends;
    for (const Message& m : messages) {
        if (m.first == JOB_OBJECT_MSG_EXIT_PROCESS || m.first == JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS)
            ends[m.second].push_back(m.first);
    }
    return ends;
}

DWORD ExitCode(HANDLE process) {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

void JobScenario() {
    probe::ScratchDir dir;
    probe::Fifo before_fifo(dir / "before");
    // Started before the job: its end is nobody's business but its waiter's.
    PROCESS_INFORMATION before = probe::Start(L"wait-fifo " + before_fifo.wpath() + L" 4");
    ASSERT_NE(before.hProcess, nullptr);

    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{reinterpret_cast<void*>(0x5D), port};
    ASSERT_TRUE(SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation,
                                        &association, sizeof association));
    ASSERT_TRUE(AssignProcessToJobObject(job, GetCurrentProcess()));
    HANDLE other_job = CreateJobObjectW(nullptr, nullptr);
    EXPECT_FALSE(AssignProcessToJobObject(other_job, GetCurrentProcess()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // A child that exits, one that starts a grandchild and exits before it,
    // one killed from outside and one terminated.
    PROCESS_INFORMATION exits = probe::Start(L"exit 3");
    probe::Fifo pid_fifo(dir / "pid");
    probe::Fifo grandchild_fifo(dir / "grandchild");
    PROCESS_INFORMATION parent = probe::Start(L"spawn " + pid_fifo.wpath() + L" wait-fifo " +
                                              grandchild_fifo.wpath() + L" 5");
    PROCESS_INFORMATION killed = probe::Start(L"block");
    PROCESS_INFORMATION terminated = probe::Start(L"block");
    const DWORD grandchild = static_cast<DWORD>(std::stoul(pid_fifo.ReadLine()));
    // Grandchildren whose own parent waits for them, so that parent collects
    // them: one that exits, one killed. Their ends still reach the job.
    probe::Fifo collected_fifo(dir / "collected");
    PROCESS_INFORMATION collector = probe::Start(L"spawn-wait " + collected_fifo.wpath() + L" exit 0");
    const DWORD collected = static_cast<DWORD>(std::stoul(collected_fifo.ReadLine()));
    EXPECT_EQ(collected_fifo.ReadLine(), "ended");
    PROCESS_INFORMATION collector_of_killed =
        probe::Start(L"spawn-wait " + collected_fifo.wpath() + L" block");
    const DWORD collected_killed = static_cast<DWORD>(std::stoul(collected_fifo.ReadLine()));
    kill(static_cast<pid_t>(collected_killed), SIGKILL);
    EXPECT_EQ(collected_fifo.ReadLine(), "ended");

    // Waiting on a handle elsewhere does not lose the end to the job watch.
    std::thread waiter(
        [&] { EXPECT_EQ(WaitForSingleObject(exits.hProcess, INFINITE), WAIT_OBJECT_0); });
    ASSERT_EQ(WaitForSingleObject(parent.hProcess, INFINITE), WAIT_OBJECT_0);
    grandchild_fifo.WriteByte();
    kill(static_cast<pid_t>(killed.dwProcessId), SIGKILL);
    TerminateProcess(terminated.hProcess, 9);
    waiter.join();

    const std::set<Message> expected = {
        {JOB_OBJECT_MSG_NEW_PROCESS, exits.dwProcessId},
        {JOB_OBJECT_MSG_EXIT_PROCESS, exits.dwProcessId},
        {JOB_OBJECT_MSG_EXIT_PROCESS, parent.dwProcessId},
        {JOB_OBJECT_MSG_EXIT_PROCESS, grandchild},
        {JOB_OBJECT_MSG_EXIT_PROCESS, collector.dwProcessId},
        {JOB_OBJECT_MSG_EXIT_PROCESS, collected},
        {JOB_OBJECT_MSG_EXIT_PROCESS, collector_of_killed.dwProcessId},
        {JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS, collected_killed},
        {JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS, killed.dwProcessId},
        {JOB_OBJECT_MSG_EXIT_PROCESS, terminated.dwProcessId},
    };
    std::vector<Message> read = ReadUntil(port, expected);
    EXPECT_EQ(ExitCode(exits.hProcess), 3u);
    EXPECT_EQ(ExitCode(killed.hProcess), 1u);
    EXPECT_EQ(ExitCode(terminated.hProcess), 9u);

    // The process from before the job ends unreported; a later job process
    // proves that nothing about it was posted meanwhile.
    before_fifo.WriteByte();
    ASSERT_EQ(WaitForSingleObject(before.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(before.hProcess), 4u);
    PROCESS_INFORMATION sentinel = probe::Start(L"exit 0");
    const std::vector<Message> seen =
        ReadUntil(port, {{JOB_OBJECT_MSG_EXIT_PROCESS, sentinel.dwProcessId}});
    for (const Message& m : seen) {
        EXPECT_NE(m.second, before.dwProcessId);
    }
    // Every process of the job ended once: a grandchild reaped by its own parent is
    // reported by that parent, and never a second time as a normal end.
    read.insert(read.end(), seen.begin(), seen.end());
    for (const auto& [pid, ends] : EndsByPid(read))
        EXPECT_EQ(ends.size(), 1u) << "pid " << pid << " reported " << ends.size() << " ends";

    // A child forked outside the platform keeps its status for its own waiter.
    const pid_t forked = fork();
    if (forked == 0) {
        _exit(6);
    }
    int status = 0;
    ASSERT_EQ(waitpid(forked, &status, 0), forked);
    EXPECT_EQ(WEXITSTATUS(status), 6);

    for (auto* pi : {&before, &exits, &parent, &killed, &terminated, &sentinel, &collector,
                     &collector_of_killed}) {
        probe::Close(*pi);
    }
    CloseHandle(other_job);
}

// Ends a death-test child with 0 when its checks passed; otherwise prints them
// where the parent shows them (standard error) and ends with 1.
[[noreturn]] void ExitWithResult() {
    const testing::TestResult* result =
        testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
        const testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed()) {
            fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(), part.message());
        }
    }
    _exit(result->Failed() ? 1 : 0);
}

// Joining a job is for good, so the scenario runs in a process of its own.
TEST(JobWatchDeathTest, ReportsEveryEndOfTheJobAndNothingElse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            JobScenario();
            ExitWithResult();
        },
        testing::ExitedWithCode(0), "");
}

// A job of children only: it reports their ends and then that it is empty.
void ChildJobScenario() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{reinterpret_cast<void*>(0x5D), port};
    ASSERT_TRUE(SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation,
                                        &association, sizeof association));
    PROCESS_INFORMATION child = probe::Start(L"block");
    ASSERT_TRUE(AssignProcessToJobObject(job, child.hProcess));
    ASSERT_TRUE(AssignProcessToJobObject(job, child.hProcess));  // again: no change
    EXPECT_EQ(Next(port), Message(JOB_OBJECT_MSG_NEW_PROCESS, child.dwProcessId));
    TerminateProcess(child.hProcess, 0);
    EXPECT_EQ(Next(port), Message(JOB_OBJECT_MSG_EXIT_PROCESS, child.dwProcessId));
    EXPECT_EQ(Next(port), Message(JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO, 0));
    // An ended process cannot join.
    EXPECT_FALSE(AssignProcessToJobObject(CreateJobObjectW(nullptr, nullptr), child.hProcess));
    probe::Close(child);
}

TEST(JobWatchDeathTest, AJobOfChildrenReportsWhenItIsEmpty) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ChildJobScenario();
            ExitWithResult();
        },
        testing::ExitedWithCode(0), "");
}

TEST(CompletionPort, TimesOutOnTheVirtualClock) {
    vt::ScopedVirtualClock clock;
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED overlapped = reinterpret_cast<LPOVERLAPPED>(1);
    EXPECT_FALSE(GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, 0));
    EXPECT_EQ(GetLastError(), WAIT_TIMEOUT);
    EXPECT_EQ(overlapped, nullptr);

    std::thread later([&] {
        clock->WaitForPendingTimers(1);
        clock->Advance(100);
    });
    EXPECT_FALSE(GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, 100));
    later.join();
    ASSERT_TRUE(PostQueuedCompletionStatus(port, 7, 1, reinterpret_cast<LPOVERLAPPED>(42)));
    EXPECT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, INFINITE));
    EXPECT_EQ(bytes, 7u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(overlapped), 42u);
    CloseHandle(port);
}

}  // namespace
