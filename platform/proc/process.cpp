/*
 * Starts and tracks child processes for the Windows process calls. Around that sit command-line
 * splitting and quoting, program lookup and environment building. StartChild spawns under the
 * reaper's mutex and registers a ProcessObject, with a pidfd when one is available. A single
 * reaper thread polls a wake pipe, the children's pidfds, pidfds of processes opened by id and the
 * job report socket. It then collects ended children with waitid, marks their objects exited and
 * tells their job. Joining a job makes this process a subreaper, so orphaned descendants in a
 * job's process groups are collected and reported too.
 */
#include "platform/proc/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/core/debug_output.h"
#include "platform/core/environment.h"
#include "platform/core/last_error.h"
#include "platform/core/module.h"
#include "platform/core/paths.h"
#include "platform/core/sysinfo.h"
#include "platform/core/text.h"
#include "platform/proc/crash.h"
#include "platform/proc/process_internal.h"

namespace vt {
namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// OR-ing 0x20 lowercases ASCII letters, so "A.EXE" matches as well.
bool EndsWithExe(std::wstring_view name) {
    if (name.size() < 4) {
        return false;
    }
    std::wstring_view tail = name.substr(name.size() - 4);
    return tail[0] == L'.' && (tail[1] | 0x20) == L'e' && (tail[2] | 0x20) == L'x' &&
           (tail[3] | 0x20) == L'e';
}

}  // namespace

// After the program name: 2n backslashes before a quote give n backslashes and toggle quoting, and
// 2n+1 give n backslashes and a literal quote. Backslashes anywhere else are literal. Example: a,
// three backslashes, a quote, b yields a, one backslash, a quote, b. An unclosed quote runs to the
// end of the line.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
    std::vector<std::wstring> args;
    size_t i = 0;
    // The program name follows simpler rules: a quoted name ends at the next
    // quote, an unquoted one at the first blank; backslashes are literal.
    std::wstring first;
    if (i < line.size() && line[i] == L'"') {
        ++i;
        while (i < line.size() && line[i] != L'"') {
            first += line[i++];
        }
        if (i < line.size()) {
            ++i;
        }
    } else {
        while (i < line.size() && !IsBlank(line[i])) {
            first += line[i++];
        }
    }
    args.push_back(std::move(first));
    for (;;) {
        while (i < line.size() && IsBlank(line[i])) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::wstring arg;
        bool quoted = false;
        while (i < line.size() && (quoted || !IsBlank(line[i]))) {
            size_t backslashes = 0;
            while (i < line.size() && line[i] == L'\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == L'"') {
                arg.append(backslashes / 2, L'\\');
                if (backslashes % 2 == 1) {
                    arg += L'"';
                    ++i;
                } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                    // Two quotes inside quotes: a literal quote, and the
                    // quoted part ends.
                    arg += L'"';
                    quoted = false;
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg.append(backslashes, L'\\');
                // Outside quotes a blank is not consumed here, so the enclosing loop stops on it
                // and the backslashes before it stay in the argument.
                if (i < line.size() && (quoted || !IsBlank(line[i]))) {
                    arg += line[i++];
                }
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

// Reverses SplitCommandLine's argument rules. Text that is non-empty and has no blank, newline,
// vertical tab or quote is returned as is. Anything else is quoted: a b followed by a backslash
// becomes a b and two backslashes inside quotes, and say"hi becomes say, an escaped quote and hi,
// inside quotes.
std::wstring QuoteArgument(std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        return std::wstring(argument);
    }
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // n backslashes before a quote become 2n+1, which the splitter reads back as n
            // backslashes and a literal quote.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes are doubled so that they do not escape the closing quote.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

// The program name follows SplitCommandLine's simpler rule, so quotes are dropped and it is
// wrapped only when empty or holding a blank. Example: {"C:/my app/x", "a b"} gives "C:/my app/x"
// "a b".
std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i == 0) {
            // The program name cannot hold a quote; it is quoted without escapes.
            std::wstring program;
            for (wchar_t c : arguments[0]) {
                if (c != L'"') {
                    program += c;
                }
            }
            const bool quote =
                program.empty() || program.find_first_of(L" \t") != std::wstring::npos;
            line += quote ? L"\"" + program + L"\"" : program;
        } else {
            line += L' ';
            line += QuoteArgument(arguments[i]);
        }
    }
    return line;
}

namespace {

enum class Found { kYes, kNotExecutable, kNo };

// Missing paths and directories are not found. An existing non-regular file, or one without
// execute permission, is not executable, which lets ResolveProgram report access denied instead of
// not found.
Found CheckProgram(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return Found::kNo;
    }
    return S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0 ? Found::kYes
                                                                  : Found::kNotExecutable;
}

}  // namespace

// Folders are tried in order, and in each folder the name as given comes before the name without
// .exe. A name with a slash, a backslash or a drive colon, or a call without search_path, is tried
// only as given. Otherwise the program's own folder, the current folder and each PATH entry are
// tried. The last error is ERROR_ACCESS_DENIED if some candidate existed but could not run.
std::string ResolveProgram(std::wstring_view name, bool search_path) {
    if (name.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return "";
    }
    // "x.exe" is the program "x"; the name as given comes first.
    std::vector<std::wstring> names = {std::wstring(name)};
    if (EndsWithExe(name)) {
        names.emplace_back(name.substr(0, name.size() - 4));
    }
    std::vector<std::wstring> folders;
    const bool has_folder = name.find_first_of(L"\\/") != std::wstring_view::npos ||
                            (name.size() >= 2 && name[1] == L':');
    if (has_folder || !search_path) {
        folders.emplace_back();
    } else {
        folders.push_back(ProgramDirectory());
        folders.emplace_back();  // the current folder
        if (const char* path = vt::EnvironmentValue("PATH")) {
            std::string_view rest(path);
            while (!rest.empty()) {
                const size_t colon = rest.find(':');
                const std::string_view dir = rest.substr(0, colon);
                // Empty PATH entries, such as the one between two adjacent colons, are skipped,
                // because the current folder is already in the list.
                if (!dir.empty()) {
                    folders.push_back(Utf8ToWideString(dir));
                }
                rest =
                    colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            }
        }
    }
    bool denied = false;
    for (const std::wstring& folder : folders) {
        for (const std::wstring& n : names) {
            const std::wstring full = folder.empty() ? n : folder + L"/" + n;
            const std::string native = NativePath(full);
            switch (CheckProgram(native)) {
                case Found::kYes:
                    return native;
                case Found::kNotExecutable:
                    denied = true;
                    break;
                case Found::kNo:
                    break;
            }
        }
    }
    SetLastError(denied ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    return "";
}

// Signals not listed here, SIGKILL and SIGTERM among them, give 1.
DWORD ExitCodeForSignal(int signal) {
    switch (signal) {
        case SIGSEGV:
            return EXCEPTION_ACCESS_VIOLATION;
        case SIGBUS:
            return 0xC0000006u;  // in-page error
        case SIGILL:
            return EXCEPTION_ILLEGAL_INSTRUCTION;
        case SIGFPE:
            return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case SIGABRT:
            return 3;  // what abort() leaves on Windows
        case SIGINT:
            return 0xC000013Au;  // STATUS_CONTROL_C_EXIT
        default:
            return 1;  // ended from outside, as by Task Manager
    }
}

// ---------------------------------------------------------------------------
// Process objects and the central reaper.

ProcessObject::~ProcessObject() {
    if (pidfd_ >= 0) {
        close(pidfd_);
    }
}

// `consume` plays no part: a process that ended stays signalled for every waiter.
DWORD ProcessObject::TryAcquire(bool) {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return exited_ ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

bool ProcessObject::Exited() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return exited_;
}

DWORD ProcessObject::ExitCode() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return exit_code_;
}

// Returns true only for a death by signal that Terminate did not cause. Example: SIGSEGV with no
// Terminate gives EXCEPTION_ACCESS_VIOLATION and true, while Terminate(5) followed by the SIGKILL
// gives 5 and false.
bool ProcessObject::MarkExited(const siginfo_t& info) {
    bool abnormal = false;
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        if (info.si_code == CLD_EXITED) {
            exit_code_ = static_cast<DWORD>(info.si_status);
        } else if (terminated_) {
            exit_code_ = terminate_code_;
        } else {
            exit_code_ = ExitCodeForSignal(info.si_status);
            abnormal = true;
        }
        exited_ = true;
    }
    // Waiters are notified only after exited_ is set and the state lock is released, so a woken
    // waiter's TryAcquire sees the end.
    NotifyWaiters();
    return abnormal;
}

// Used when no wait status can be had, for a process opened by id or one collected elsewhere. The
// code becomes the Terminate code or 0, unless one was already set.
void ProcessObject::MarkExitedWithoutStatus() {
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        if (exit_code_ == STILL_ACTIVE) {
            exit_code_ = terminated_ ? terminate_code_ : 0;
        }
        exited_ = true;
    }
    NotifyWaiters();
}

// The state lock is held across the kill, so MarkExited, which takes the same lock, always sees
// terminated_ and the code once the signal is out. Only the first successful call records its
// code.
bool ProcessObject::Terminate(UINT exit_code) {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (exited_) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    int rc;
    // A pidfd signals exactly the process it was opened for, even if that pid has since been
    // reused.
    if (pidfd_ >= 0) {
        rc = static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0));
    } else {
        // Our own child: its pid is not reused before the reaper collects it.
        rc = kill(pid_, SIGKILL);
    }
    if (rc != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    if (!terminated_) {
        terminated_ = true;
        terminate_code_ = exit_code;
    }
    return true;
}

namespace {

// The write end of the reaper's wake pipe, written by both the signal handler and Wake.
int g_sigchld_fd = -1;
struct sigaction g_previous_sigchld;

// Does only async-signal-safe work. One byte goes to the non-blocking pipe, and a full pipe drops
// it while staying readable. errno is restored so the interrupted code never sees it change.
void OnSigchld(int signal, siginfo_t* info, void* context) {
    const int saved = errno;
    const char byte = 1;
    (void)!write(g_sigchld_fd, &byte, 1);
    errno = saved;
    // Leave whoever handled SIGCHLD before us undisturbed.
    if ((g_previous_sigchld.sa_flags & SA_SIGINFO) != 0) {
        if (g_previous_sigchld.sa_sigaction != nullptr) {
            g_previous_sigchld.sa_sigaction(signal, info, context);
        }
    } else if (g_previous_sigchld.sa_handler != SIG_DFL &&
               g_previous_sigchld.sa_handler != SIG_IGN) {
        g_previous_sigchld.sa_handler(signal);
    }
}

class Reaper {
public:
    static Reaper& Get() {
        // Never destroyed: the thread runs until the process ends.
        static Reaper* reaper = new Reaper;
        return *reaper;
    }

    // Guards everything below, and is held across a start so that the
    // reaper never looks for a child before it is registered.
    std::mutex mutex;
    // Each process started by StartChild, until the reaper collects it. WaitForChildren waits for
    // this map to empty.
    std::map<pid_t, std::shared_ptr<ProcessObject>> children;
    // Process groups led by the children we started, with their job (or
    // null): orphaned descendants in them are ours to collect.
    std::map<pid_t, std::shared_ptr<JobObject>> groups;
    // The job this process joined itself, if any. Children started afterwards join it.
    std::shared_ptr<JobObject> self_job;
    // Processes opened by pid, by a pidfd of the reaper's own (the object
    // closes its copy whenever its last handle goes).
    std::map<int, std::weak_ptr<ProcessObject>> watched;
    // Set once and never cleared. Collect also reaps stray zombies while it is set.
    bool subreaper = false;
    // Where the job's processes report the ends of the children they collect
    // themselves (job.h); -1 until this process owns a job.
    int report_fd = -1;
    std::string report_path;
    // Notified at the end of every reaper pass.
    std::condition_variable collected;

    // Creates the wake pipe and detaches the reaper thread exactly once. It must run before
    // anything writes to g_sigchld_fd, and a failed pipe aborts the process.
    void Start() {
        std::call_once(started_, [this] {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
                abort();
            }
            wake_read_ = fds[0];
            g_sigchld_fd = fds[1];
            std::thread(&Reaper::Run, this).detach();
        });
    }

    // Children are watched through their pidfds; SIGCHLD is needed only for
    // orphans handed to a subreaper (and where pidfds are missing). A handler
    // makes slow system calls of every thread fail with EINTR now and then,
    // so programs that start children without a job never get one.
    void CatchSigchld() {
        std::call_once(sigchld_, [] {
            struct sigaction sa {};
            sa.sa_sigaction = OnSigchld;
            // SA_RESTART resumes most interrupted calls. SA_NOCLDSTOP leaves out stops and
            // continues, so only ends wake the reaper.
            sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
            sigemptyset(&sa.sa_mask);
            sigaction(SIGCHLD, &sa, &g_previous_sigchld);
        });
    }

    void Wake() {
        const char byte = 2;
        (void)!write(g_sigchld_fd, &byte, 1);
    }

    void EnableSubreaper() {
        if (!subreaper) {
            CatchSigchld();
            // From here on, orphans of our descendants are reparented to this process, which is
            // what lets the group waits in Collect find them.
            prctl(PR_SET_CHILD_SUBREAPER, 1);
            subreaper = true;
            report_fd = OpenJobReports(&report_path);
            Wake();
        }
    }

private:
    void Run() {
        for (;;) {
            // The poll set is rebuilt on each pass under the lock. Slot 0 is always the wake pipe,
            // followed by the report socket, the watched pidfds and the children's pidfds. Any
            // change to these sets must be followed by Wake, so the running poll returns and picks
            // it up.
            std::vector<pollfd> fds = {{wake_read_, POLLIN, 0}};
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (report_fd >= 0) {
                    fds.push_back({report_fd, POLLIN, 0});
                }
                // Watched entries whose object is gone have their descriptor closed and are
                // dropped here.
                std::erase_if(watched, [](const auto& entry) {
                    if (!entry.second.expired()) {
                        return false;
                    }
                    close(entry.first);
                    return true;
                });
                for (const auto& [fd, object] : watched) {
                    fds.push_back({fd, POLLIN, 0});
                }
                for (const auto& [pid, object] : children) {
                    if (object->pidfd() >= 0) {
                        fds.push_back({object->pidfd(), POLLIN, 0});
                    }
                }
            }
            // No timeout. An EINTR, for instance from the SIGCHLD handler, just starts a new pass.
            if (poll(fds.data(), fds.size(), -1) < 0) {
                continue;
            }
            char buffer[64];
            // Drains the non-blocking pipe, so the next poll does not return at once.
            while (read(wake_read_, buffer, sizeof buffer) > 0) {
            }
            std::lock_guard<std::mutex> lock(mutex);
            // Reports first: a member reports a child's end before it ends
            // itself, so its group is still known here.
            ReadReports();
            // Only watched pidfds need handling here. Children's pidfds only end the poll, since
            // Collect tries waitid on every child each pass. A readable watched pidfd means that
            // process has ended.
            for (size_t i = 1; i < fds.size(); ++i) {
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0 ||
                    fds[i].fd == report_fd) {
                    continue;
                }
                auto it = watched.find(fds[i].fd);
                if (it != watched.end()) {
                    if (auto object = it->second.lock()) {
                        object->MarkExitedWithoutStatus();
                    }
                    close(it->first);
                    watched.erase(it);
                }
            }
            Collect();
            collected.notify_all();
        }
    }

    // A registered child gets its object marked and leaves its job as a counted member. A pid
    // found only through a job's group is reported to that job uncounted. A pid in neither is
    // collected silently.
    void Finish(pid_t pid, const siginfo_t& info, const std::shared_ptr<JobObject>& group_job) {
        auto it = children.find(pid);
        if (it != children.end()) {
            const bool abnormal = it->second->MarkExited(info);
            if (it->second->job) {
                it->second->job->Left(pid, abnormal, true);
            }
            children.erase(it);
        } else if (group_job) {
            group_job->Left(pid, info.si_code != CLD_EXITED, false);
        }
    }

    // The job is found by the reporter's process group. A group not in `groups` falls back to the
    // job this process is in.
    void ReadReports() {
        pid_t pid = 0;
        pid_t group = 0;
        bool abnormal = false;
        while (report_fd >= 0 && ReadJobReport(report_fd, &pid, &group, &abnormal)) {
            auto it = groups.find(group);
            std::shared_ptr<JobObject> job = it != groups.end() ? it->second : self_job;
            if (job) {
                job->Left(pid, abnormal, false);
            }
        }
    }

    void Collect() {
        // In a job whose owner takes reports, a child of ours that is no
        // member of a job of our own is a descendant the owner cannot see:
        // its end is told to the owner before it is collected (and before
        // anyone here learns of it), so that end is never lost, even when
        // this process ends right after.
        const bool report = InJobWithReports();
        // The iterator is advanced before any wait, because Finish or the ECHILD branch may erase
        // the current entry.
        for (auto it = children.begin(); it != children.end();) {
            siginfo_t info{};
            const pid_t pid = it->first;
            const bool tell_owner = report && !it->second->job;
            ++it;
            // WNOWAIT reads the end without collecting it, so the report goes out while the child
            // is still a zombie, and the second waitid collects it. info is cleared so a stale
            // si_pid is never read if the second wait finds nothing.
            if (tell_owner &&
                waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid != 0) {
                ReportEndToJobOwner(pid, info.si_code != CLD_EXITED);
                info = {};
            }
            if (waitid(P_PID, pid, &info, WEXITED | WNOHANG) == 0) {
                if (info.si_pid != 0) {
                    Finish(pid, info, nullptr);
                }
            } else if (errno == ECHILD) {
                // Somebody else collected it (a waitpid(-1) elsewhere).
                auto object = children[pid];
                if (tell_owner) {
                    ReportEndToJobOwner(pid, false);
                }
                object->MarkExitedWithoutStatus();
                if (object->job) {
                    object->job->Left(pid, false, true);
                }
                children.erase(pid);
            }
        }
        // Each group is drained until waitid finds nothing pending (si_pid 0) or fails. ECHILD
        // means no process of the group is our child any longer, and the group is forgotten.
        for (auto it = groups.begin(); it != groups.end();) {
            bool gone = false;
            for (;;) {
                siginfo_t info{};
                if (waitid(P_PGID, it->first, &info, WEXITED | WNOHANG) != 0) {
                    gone = errno == ECHILD;
                    break;
                }
                if (info.si_pid == 0) {
                    break;
                }
                Finish(info.si_pid, info, it->second);
            }
            it = gone ? groups.erase(it) : std::next(it);
        }
        if (subreaper) {
            CollectStrayZombies();
        }
    }

    // As a subreaper we inherit orphans that left their process group
    // (setsid); nobody else waits for them, so collect them silently.
    void CollectStrayZombies() {
        // Scans /proc for zombies whose parent is this process and reaps them without a report.
        // Registered children, our own group and tracked groups are skipped, since Collect handles
        // those above.
        DIR* dir = opendir("/proc");
        if (dir == nullptr) {
            return;
        }
        const pid_t self = getpid();
        const pid_t own_group = getpgrp();
        while (dirent* entry = readdir(dir)) {
            char* end = nullptr;
            const long pid = strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != 0 || children.count(static_cast<pid_t>(pid)) != 0) {
                continue;
            }
            char path[64];
            snprintf(path, sizeof path, "/proc/%ld/stat", pid);
            const int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            char stat[512];
            const ssize_t n = read(fd, stat, sizeof stat - 1);
            close(fd);
            if (n <= 0) {
                continue;
            }
            stat[n] = 0;
            // The command name in parentheses may itself hold spaces or ')', so state, parent pid
            // and group are parsed after the last ')'.
            const char* close_paren = strrchr(stat, ')');
            char state = 0;
            long ppid = 0;
            long pgid = 0;
            if (close_paren == nullptr ||
                sscanf(close_paren + 1, " %c %ld %ld", &state, &ppid, &pgid) != 3) {
                continue;
            }
            if (state == 'Z' && ppid == self && pgid != own_group &&
                groups.count(static_cast<pid_t>(pgid)) == 0) {
                siginfo_t info{};
                waitid(P_PID, static_cast<pid_t>(pid), &info, WEXITED | WNOHANG);
            }
        }
        closedir(dir);
    }

    std::once_flag started_;
    std::once_flag sigchld_;
    int wake_read_ = -1;
};

// The handle CreateProcessW gives for the main thread: signalled with the
// process.
class MainThreadObject final : public Waitable {
public:
    explicit MainThreadObject(std::shared_ptr<ProcessObject> process)
        : process_(std::move(process)) {}
    DWORD TryAcquire(bool consume) override { return process_->TryAcquire(consume); }
    void AddWaiter(const std::shared_ptr<WaitBlock>& block) override { process_->AddWaiter(block); }
    void RemoveWaiter(const WaitBlock* block) override { process_->RemoveWaiter(block); }

private:
    std::shared_ptr<ProcessObject> process_;
};

}  // namespace

// The source is the current environment when block is null, and otherwise a block of
// zero-terminated UTF-16 or ANSI strings ended by an empty one. Example: "A=1", "B=2", then an
// empty string gives A=1, B=2 and, last, the command-line entry. The child can then recover the
// exact line it was started with.
std::vector<std::string> BuildEnvironment(LPVOID block, bool unicode, const std::wstring& line) {
    std::vector<std::string> env;
    // Both variables are ours to set for each child (StartChild adds the job
    // mark), whatever the parent or a given block holds.
    const std::string prefix = std::string(kCommandLineVariable) + "=";
    const std::string job_prefix = std::string(kInJobVariable) + "=";
    auto add = [&](std::string entry) {
        if (!entry.starts_with(prefix) && !entry.starts_with(job_prefix)) {
            env.push_back(std::move(entry));
        }
    };
    if (block == nullptr) {
        for (std::string& entry : EnvironmentEntries()) {
            add(std::move(entry));
        }
    } else if (unicode) {
        for (const wchar_t* p = static_cast<const wchar_t*>(block); *p != 0; p += wcslen(p) + 1) {
            add(WideToUtf8String(p));
        }
    } else {
        for (const char* p = static_cast<const char*>(block); *p != 0; p += strlen(p) + 1) {
            add(WideToUtf8String(AnsiToWideString(p)));
        }
    }
    env.push_back(prefix + WideToUtf8String(line));
    return env;
}

namespace {

// The pointers point into `strings`, which must outlive them and stay unchanged meanwhile. The
// trailing null ends the array, as posix_spawn expects.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace

namespace {

std::mutex g_start_watch_mu;
std::shared_ptr<ProgramStartWatch> g_start_watch;

// The shared_ptr is copied under the lock, so a watch replaced meanwhile stays alive for the start
// that uses it.
std::shared_ptr<ProgramStartWatch> StartWatch() {
    std::lock_guard<std::mutex> lock(g_start_watch_mu);
    return g_start_watch;
}

// Puts `added` into `env` in place of the entries of the same names.
void AddEntries(std::vector<std::string>& env, const std::vector<std::string>& added) {
    for (const std::string& entry : added) {
        // The name keeps its '=', so an entry A=... does not remove AB=....
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
        env.push_back(entry);
    }
}

}  // namespace

void SetProgramStartWatch(ProgramStartWatch watch) {
    std::lock_guard<std::mutex> lock(g_start_watch_mu);
    // A watch with neither callback is stored as null, and StartChild then skips it.
    g_start_watch = watch.before || watch.after
                        ? std::make_shared<ProgramStartWatch>(std::move(watch))
                        : nullptr;
}

// On a failed spawn it returns null with the last error set, and the after callback still runs
// with pid 0.
std::shared_ptr<ProcessObject> StartChild(const std::string& program, std::vector<std::string> argv,
                                          std::vector<std::string> env, const std::string& folder) {
    const std::shared_ptr<ProgramStartWatch> watch = StartWatch();
    std::vector<std::string> added;
    if (watch && watch->before)
        added = watch->before(program);
    AddEntries(env, added);
    // A process in a job keeps the processes it starts in its own process
    // group, where the job's reaper finds them; any other start leads a new
    // group, so that its descendants can be told apart from other children.
    const bool inside_job = vt::EnvironmentValue(kInJobVariable) != nullptr;
    std::vector<char*> argv_pointers = Pointers(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Nothing but the standard descriptors reaches the child, whatever
    // other code left open without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with an empty signal mask and every catchable signal back at its default,
    // whatever this process blocks or ignores.
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attr, &signals);
    sigfillset(&signals);
    sigdelset(&signals, SIGKILL);
    sigdelset(&signals, SIGSTOP);
    posix_spawnattr_setsigdefault(&attr, &signals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (!inside_job) {
        // pgroup 0 makes the child lead a new group whose id is its pid, which is why `groups` is
        // keyed by the child's pid.
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

    Reaper& reaper = Reaper::Get();
    reaper.Start();
    std::shared_ptr<ProcessObject> object;
    {
        // The job variable is chosen in this order. If this process owns a job with a report
        // socket, children report to it. Otherwise a job member passes on its owner's path.
        // Otherwise a job without a socket marks children with "1".
        std::lock_guard<std::mutex> lock(reaper.mutex);
        // The job's processes pass the owner's report socket on.
        if (reaper.self_job && !reaper.report_path.empty()) {
            env.push_back(std::string(kInJobVariable) + "=" + reaper.report_path);
        } else if (inside_job) {
            env.push_back(std::string(kInJobVariable) + "=" + vt::EnvironmentValue(kInJobVariable));
        } else if (reaper.self_job) {
            env.push_back(std::string(kInJobVariable) + "=1");
        }
        std::vector<char*> env_pointers = Pointers(env);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv_pointers.data(),
                                   env_pointers.data());
        if (rc != 0) {
            SetLastErrorFromErrno(rc);
        } else {
            // Without a pidfd the child's end is seen only through SIGCHLD, so the handler is
            // installed in that case.
            const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
            if (pidfd < 0) {
                reaper.CatchSigchld();
            }
            object = std::make_shared<ProcessObject>(pid, true, pidfd);
            reaper.children[pid] = object;
            // Makes the reaper rebuild its poll set with the new pidfd.
            reaper.Wake();
            if (!inside_job) {
                // The group records this process's job (or null), so orphans in it are reported to
                // that job, or only collected.
                reaper.groups[pid] = reaper.self_job;
            }
            if (reaper.self_job) {
                object->job = reaper.self_job;
                reaper.self_job->Joined(pid);
            }
        }
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (watch && watch->after)
        watch->after(object ? object->pid() : 0, added);
    return object;
}

// Only a running child of our own that has no job can join, and joining the same job again
// succeeds with no effect. The child's group is mapped to the job, and the subreaper is enabled so
// its orphans come back to us.
bool AssignToJob(const std::shared_ptr<JobObject>& job,
                 const std::shared_ptr<ProcessObject>& process) {
    Reaper& reaper = Reaper::Get();
    std::lock_guard<std::mutex> lock(reaper.mutex);
    if (process->job == job) {
        return true;
    }
    if (process->job || !process->own_child() || process->Exited()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    process->job = job;
    reaper.groups[process->pid()] = job;
    job->Joined(process->pid());
    reaper.EnableSubreaper();
    return true;
}

// Joining the same job again is accepted and a different job fails with ERROR_ACCESS_DENIED. Only
// children started after this call get the job.
bool AssignCurrentProcessToJob(const std::shared_ptr<JobObject>& job) {
    Reaper& reaper = Reaper::Get();
    reaper.Start();
    std::lock_guard<std::mutex> lock(reaper.mutex);
    if (reaper.self_job && reaper.self_job != job) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!reaper.self_job) {
        reaper.self_job = job;
        job->Joined(getpid());
    }
    reaper.EnableSubreaper();
    return true;
}

// Returns once every child started by StartChild has been collected. The predicate is checked
// again after every reaper pass.
void WaitForChildren() {
    Reaper& reaper = Reaper::Get();
    std::unique_lock<std::mutex> lock(reaper.mutex);
    reaper.collected.wait(lock, [&] { return reaper.children.empty(); });
}

pid_t ProcessIdOf(HANDLE process) {
    if (process == GetCurrentProcess()) {
        return getpid();
    }
    auto object = HandleObject<ProcessObject>(process);
    return object ? object->pid() : -1;
}

}  // namespace vt

// ---------------------------------------------------------------------------
// The Windows calls.

BOOL CreateProcessW(LPCWSTR application_name, LPWSTR command_line, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD creation_flags, LPVOID environment,
                    LPCWSTR current_directory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION process_information) {
    if ((application_name == nullptr || application_name[0] == 0) &&
        (command_line == nullptr || command_line[0] == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool has_app = application_name != nullptr && application_name[0] != 0;
    std::wstring line = command_line != nullptr ? std::wstring(command_line) : std::wstring();
    if (line.empty()) {
        // With only an application name, the line is built from it, so argv and the command-line
        // variable agree.
        line = vt::JoinCommandLine({application_name});
    }
    const std::vector<std::wstring> args = vt::SplitCommandLine(line);
    // An explicit application name is resolved without a PATH search, and otherwise the first word
    // of the line is searched. argv keeps the words of the line either way, so argv[0] can differ
    // from the program run.
    const std::string program =
        vt::ResolveProgram(has_app ? std::wstring_view(application_name) : args[0], !has_app);
    if (program.empty()) {
        return FALSE;
    }
    std::vector<std::string> argv;
    for (const auto& a : args) {
        argv.push_back(vt::WideToUtf8String(a));
    }
    const std::string folder = current_directory != nullptr && current_directory[0] != 0
                                   ? vt::NativePath(current_directory)
                                   : "";
    auto object = vt::StartChild(
        program, std::move(argv),
        vt::BuildEnvironment(environment, (creation_flags & CREATE_UNICODE_ENVIRONMENT) != 0, line),
        folder);
    if (!object) {
        return FALSE;
    }
    if (process_information != nullptr) {
        process_information->hProcess = vt::MakeHandle(object);
        process_information->hThread =
            vt::MakeHandle(std::make_shared<vt::MainThreadObject>(object));
        process_information->dwProcessId = static_cast<DWORD>(object->pid());
        // On Linux the main thread's id equals the process id.
        process_information->dwThreadId = static_cast<DWORD>(object->pid());
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code) {
    if (exit_code == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (process == GetCurrentProcess()) {
        *exit_code = STILL_ACTIVE;
        return TRUE;
    }
    auto object = vt::HandleObject<vt::ProcessObject>(process);
    if (!object) {
        return FALSE;
    }
    *exit_code = object->ExitCode();
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exit_code) {
    if (process == GetCurrentProcess()) {
        // _exit ends the process at once, without atexit handlers.
        _exit(static_cast<int>(exit_code));
    }
    auto object = vt::HandleObject<vt::ProcessObject>(process);
    return object && object->Terminate(exit_code) ? TRUE : FALSE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD process_id) {
    const pid_t pid = static_cast<pid_t>(process_id);
    if (pid <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    vt::Reaper& reaper = vt::Reaper::Get();
    reaper.Start();
    std::lock_guard<std::mutex> lock(reaper.mutex);
    // A child we started gets its existing object back, which keeps its waitid exit code. Any
    // other process gets a new pidfd-based object whose end is known without a status.
    auto it = reaper.children.find(pid);
    if (it != reaper.children.end()) {
        return vt::MakeHandle(it->second);
    }
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        // Windows answers an unknown process id with "invalid parameter".
        SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : vt::ErrorFromErrno(errno));
        return nullptr;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    auto object = std::make_shared<vt::ProcessObject>(pid, false, fd);
    // The reaper polls its own duplicate, so the object closing its descriptor when its last
    // handle goes does not disturb the poll.
    const int watch = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (watch >= 0) {
        reaper.watched[watch] = object;
    }
    reaper.Wake();
    return vt::MakeHandle(object);
}

DWORD GetProcessId(HANDLE process) {
    const pid_t pid = vt::ProcessIdOf(process);
    return pid < 0 ? 0 : static_cast<DWORD>(pid);
}

void ExitProcess(UINT exit_code) {
    std::exit(static_cast<int>(exit_code));
}

namespace {

// Each argument in /proc/self/cmdline is zero-terminated, and the last terminator ends the loop
// without adding an empty argument. An unreadable file gives an empty vector.
std::vector<std::string> OwnArgv() {
    std::vector<std::string> argv;
    std::string bytes;
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
        }
        close(fd);
    }
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find('\0', start);
        argv.push_back(bytes.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return argv;
}

const std::wstring& OwnCommandLine() {
    // Built once and never freed, so the pointer GetCommandLineW returns stays valid for the life
    // of the process.
    static const std::wstring* line = [] {
        std::vector<std::wstring> argv;
        for (const auto& a : OwnArgv()) {
            argv.push_back(vt::Utf8ToWideString(a));
        }
        // A platform parent hands us its line; it is ours only when it splits
        // into our own arguments (a program started otherwise inherits the
        // variable of an ancestor).
        if (const char* raw = vt::EnvironmentValue(vt::kCommandLineVariable)) {
            std::wstring given = vt::Utf8ToWideString(raw);
            std::vector<std::wstring> split = vt::SplitCommandLine(given);
            // Only the arguments after the program name must match. Example: a given line tool x
            // with own arguments {anything, x} is accepted.
            if (!argv.empty() && split.size() == argv.size() &&
                std::equal(split.begin() + 1, split.end(), argv.begin() + 1)) {
                return new std::wstring(std::move(given));
            }
        }
        return new std::wstring(vt::JoinCommandLine(argv));
    }();
    return *line;
}

std::wstring OwnProgramPath() {
    char buffer[4096];
    // readlink does not zero-terminate, so the returned length is used. An error or an empty
    // result gives an empty path.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? vt::Utf8ToWideString(std::string_view(buffer, static_cast<size_t>(n))) : L"";
}

}  // namespace

LPWSTR GetCommandLineW() {
    return const_cast<LPWSTR>(OwnCommandLine().c_str());
}

LPWSTR* CommandLineToArgvW(LPCWSTR command_line, int* count) {
    if (command_line == nullptr || count == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // An empty line yields just the program's own path as the only argument.
    std::vector<std::wstring> args = command_line[0] == 0
                                         ? std::vector<std::wstring>{OwnProgramPath()}
                                         : vt::SplitCommandLine(command_line);
    size_t chars = 0;
    for (const auto& a : args) {
        chars += a.size() + 1;
    }
    // One malloc holds the pointer table, ending in null, followed by the strings, so one
    // LocalFree releases both. Example: {ab, c} takes 3 pointers, then 5 wide characters.
    const size_t table = (args.size() + 1) * sizeof(LPWSTR);
    auto* block = static_cast<char*>(malloc(table + chars * sizeof(wchar_t)));
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto** argv = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<wchar_t*>(block + table);
    for (size_t i = 0; i < args.size(); ++i) {
        argv[i] = text;
        wmemcpy(text, args[i].c_str(), args[i].size() + 1);
        text += args[i].size() + 1;
    }
    argv[args.size()] = nullptr;
    *count = static_cast<int>(args.size());
    return argv;
}

// Pairs with the malloc in CommandLineToArgvW, and always returns null.
HLOCAL LocalFree(HLOCAL memory) {
    free(memory);
    return nullptr;
}

namespace {

constexpr DWORD ERROR_NO_ASSOCIATION = 1155;
constexpr int SE_ERR_NOASSOC = 31;

// "http:", "mailto:" and the like; a drive letter ("c:") is not a scheme.
bool LooksLikeUrl(std::wstring_view file) {
    const size_t colon = file.find(L':');
    // colon < 2 rejects a one-letter scheme, which is how a drive letter such as c: is told apart.
    // The first character must be a letter, and later ones may also be digits, +, - or '.'.
    if (colon == std::wstring_view::npos || colon < 2) {
        return false;
    }
    for (size_t i = 0; i < colon; ++i) {
        const wchar_t c = file[i];
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
              (i > 0 && ((c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.')))) {
            return false;
        }
    }
    return true;
}

// What a log may say about a started program: its path, or an address without
// its query and fragment (either may carry a token).
std::wstring ProgramForLog(const std::wstring& file) {
    if (!LooksLikeUrl(file))
        return file;
    return file.substr(0, file.find_first_of(L"?#"));
}

}  // namespace

// Only the empty, open and runas verbs are accepted, and runas starts the program as the same
// user. An address, or an existing path that is not a runnable program, is handed to the desktop
// opener as one argument. Otherwise the file is run with its parameters appended as raw text. On
// failure hInstApp holds the error if it is below 32 and 31 otherwise, so every failure value is
// under 32, while success stores 33.
BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info) {
    if (info == nullptr || info->cbSize != sizeof(SHELLEXECUTEINFOW) || info->lpFile == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->hProcess = nullptr;
    const std::wstring verb = info->lpVerb != nullptr ? info->lpVerb : L"";
    const bool runas = verb == L"runas";
    if (!verb.empty() && verb != L"open" && !runas) {
        info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(SE_ERR_NOASSOC));
        SetLastError(ERROR_NO_ASSOCIATION);
        return FALSE;
    }
    const std::wstring file = info->lpFile;
    std::wstring line;
    bool document = LooksLikeUrl(file);
    // A name that resolves to a program is run. Failing that, any existing path is a document, and
    // a name that does not exist falls to the program branch, where CreateProcessW reports not
    // found.
    if (!document && vt::ResolveProgram(file, true).empty()) {
        const std::string native = vt::NativePath(file);
        document = !native.empty() && access(native.c_str(), F_OK) == 0;
    }
    if (document) {
        // A page or a document: the desktop's opener shows it. The name is one
        // argument; nothing is ever read by a shell.
        line = vt::JoinCommandLine({L"xdg-open", file});
    } else {
        line = vt::QuoteArgument(file);
        if (info->lpParameters != nullptr && info->lpParameters[0] != 0) {
            line += L' ';
            // Parameters are appended as given, unquoted, so the caller's own quoting reaches
            // SplitCommandLine unchanged.
            line += info->lpParameters;
        }
    }
    if (runas) {
        // The program only: parameters may carry a password or a token.
        OutputDebugStringW(
            (L"ShellExecuteEx: \"runas\" cannot elevate here; starting as the same user: " +
             ProgramForLog(file))
                .c_str());
    }
    PROCESS_INFORMATION pi{};
    STARTUPINFOW si{};
    si.cb = sizeof si;
    const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   info->lpDirectory, &si, &pi);
    if (!ok) {
        const DWORD error = GetLastError();
        info->hInstApp =
            reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(error < 32 ? error : SE_ERR_NOASSOC));
        SetLastError(error);
        return FALSE;
    }
    // The thread handle is never returned. The process handle is returned only with
    // SEE_MASK_NOCLOSEPROCESS and is closed otherwise.
    CloseHandle(pi.hThread);
    if ((info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0) {
        info->hProcess = pi.hProcess;
    } else {
        CloseHandle(pi.hProcess);
    }
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(33));
    return TRUE;
}

// The BOOL result is dropped, so callers see failure only as an hInstApp value below 32.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, int show) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = hwnd;
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = directory;
    info.nShow = show;
    ShellExecuteExW(&info);
    return info.hInstApp;
}
