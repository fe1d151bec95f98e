// What process start, the reaper and jobs share. Internal to the platform.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/proc/job.h"
#include "platform/proc/process.h"

namespace vt {

class CompletionPort;

class JobObject final : public KernelObject {
public:
    void Associate(const std::shared_ptr<CompletionPort>& port, void* key);
    // Posts a job message with the pid in the overlapped slot.
    void Post(DWORD message, pid_t pid);
    // Member bookkeeping, under the reaper's lock.
    void Joined(pid_t pid);
    // A process of the job ended; `member` is false for a descendant the job
    // learns of only now.
    void Left(pid_t pid, bool abnormal, bool member);

private:
    std::mutex mutex_;
    std::weak_ptr<CompletionPort> port_;
    void* key_ = nullptr;
    int active_ = 0;
};

// A process: a child we started (the reaper collects its exit), or another
// process opened by pid (its end is seen through a pidfd; its exit code is
// not known and reads as 0).
class ProcessObject final : public Waitable {
public:
    ProcessObject(pid_t pid, bool own_child, int pidfd)
        : pid_(pid), own_child_(own_child), pidfd_(pidfd) {}
    ~ProcessObject() override;

    pid_t pid() const { return pid_; }
    bool own_child() const { return own_child_; }
    int pidfd() const { return pidfd_; }

    DWORD TryAcquire(bool consume) override;
    bool Exited();
    DWORD ExitCode();
    // Records the end: `status` as waitid gave it. Returns whether the end
    // counts as abnormal for a job.
    bool MarkExited(const siginfo_t& info);
    void MarkExitedWithoutStatus();
    // TerminateProcess: FALSE (last error set) when it has already ended.
    bool Terminate(UINT exit_code);

    // The job the process belongs to; guarded by the reaper's lock.
    std::shared_ptr<JobObject> job;

private:
    const pid_t pid_;
    const bool own_child_;
    const int pidfd_;
    std::mutex state_mutex_;
    bool exited_ = false;
    bool terminated_ = false;
    DWORD exit_code_ = STILL_ACTIVE;
    DWORD terminate_code_ = 0;
};

// Puts the current process into `job` (FALSE with ERROR_ACCESS_DENIED when it
// is in another one) or a child of ours.
bool AssignToJob(const std::shared_ptr<JobObject>& job,
                 const std::shared_ptr<ProcessObject>& process);
bool AssignCurrentProcessToJob(const std::shared_ptr<JobObject>& job);

// Set in the environment of the processes of a job: the path of the job owner's report
// socket (or "1" when it has none).
inline constexpr const char* kInJobVariable = "VANTOR_IN_JOB";

// A process of a job that collects a child of its own (it waits for the processes it
// started) tells the job's owner, whose reaper would otherwise never see that end.
// The owner's side: a datagram socket in the runtime folder, bound, non-blocking and
// close-on-exec; -1 when it cannot be made.
int OpenJobReports(std::string* path);
// The member's side: sends the end to the socket that kInJobVariable names; nothing when the
// process is in no job or the owner is gone.
void ReportEndToJobOwner(pid_t pid, bool abnormal);
// Reads one report; false when none is waiting. `group` is the reporter's process group.
bool ReadJobReport(int fd, pid_t* pid, pid_t* group, bool* abnormal);
// The process is in a job whose owner takes reports.
bool InJobWithReports();

// Starts `program` in its own process group under the reaper; null with the
// last error set when it cannot be started.
std::shared_ptr<ProcessObject> StartChild(const std::string& program, std::vector<std::string> argv,
                                          std::vector<std::string> env, const std::string& folder);
// The child's environment: ours (or the given block) and the raw command line.
std::vector<std::string> BuildEnvironment(LPVOID block, bool unicode, const std::wstring& line);

// The Windows exit code of a process ended by a signal.
DWORD ExitCodeForSignal(int signal);

}  // namespace vt
