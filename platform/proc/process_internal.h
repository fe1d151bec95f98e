// What process start, the reaper and jobs share. Internal to the platform.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <mutex>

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

// Set in the environment of the processes of a job.
inline constexpr const char* kInJobVariable = "VANTOR_IN_JOB";

// Starts `program` in its own process group under the reaper; null with the
// last error set when it cannot be started.
std::shared_ptr<ProcessObject> StartChild(const std::string& program, std::vector<std::string> argv,
                                          std::vector<std::string> env, const std::string& folder);
// The child's environment: ours (or the given block) and the raw command line.
std::vector<std::string> BuildEnvironment(LPVOID block, bool unicode, const std::wstring& line);

// The Windows exit code of a process ended by a signal.
DWORD ExitCodeForSignal(int signal);

}  // namespace vt
