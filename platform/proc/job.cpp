/*
 * Implements job objects and completion ports inside the process, plus the datagram channel
 * through which job members report the ends of children they collect themselves. A CompletionPort
 * is a mutex-guarded FIFO of packets with a condition variable. A JobObject keeps a weak reference
 * to its port and a count of active members, and turns the joins and exits the reaper tells it
 * about into posted messages, with the pid in the overlapped slot. The owner binds its report
 * socket with OpenJobReports. Members find its path in their environment, send fixed-size
 * EndReport records with ReportEndToJobOwner, and the owner drains them with ReadJobReport.
 */
#include "platform/proc/job.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <condition_variable>
#include <deque>

#include "platform/core/environment.h"
#include "platform/core/last_error.h"
#include "platform/core/sysinfo.h"
#include "platform/proc/process_internal.h"
#include "platform/proc/sync.h"

namespace vt {

class CompletionPort final : public KernelObject {
public:
    // Pushes under the lock and notifies after releasing it. Each packet wakes one waiter, and
    // packets are handed out in the order they were posted.
    void Post(DWORD bytes, ULONG_PTR key, LPOVERLAPPED overlapped) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            packets_.push_back({bytes, key, overlapped});
        }
        cv_.notify_one();
    }

    bool Get(DWORD* bytes, ULONG_PTR* key, LPOVERLAPPED* overlapped, uint64_t deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        // When WaitUntil gives false, nothing was queued by the deadline, and the outputs are left
        // untouched.
        if (!WaitUntil(lock, cv_, deadline, [&] { return !packets_.empty(); })) {
            return false;
        }
        const Packet p = packets_.front();
        packets_.pop_front();
        *bytes = p.bytes;
        *key = p.key;
        *overlapped = p.overlapped;
        return true;
    }

private:
    struct Packet {
        DWORD bytes;
        ULONG_PTR key;
        LPOVERLAPPED overlapped;
    };
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Packet> packets_;
};

// Replaces any earlier association. The port is held only weakly, so once its last handle is
// closed, posts go nowhere instead of keeping the port alive.
void JobObject::Associate(const std::shared_ptr<CompletionPort>& port, void* key) {
    std::lock_guard<std::mutex> lock(mutex_);
    port_ = port;
    key_ = key;
}

// Port and key are copied under the job's lock and the post happens outside it, so the port's lock
// is never taken while the job's lock is held. The pid travels cast into the overlapped pointer:
// pid 4242 arrives as the pointer value 4242.
void JobObject::Post(DWORD message, pid_t pid) {
    std::shared_ptr<CompletionPort> port;
    void* key = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        port = port_.lock();
        key = key_;
    }
    if (port) {
        port->Post(message, reinterpret_cast<ULONG_PTR>(key),
                   reinterpret_cast<LPOVERLAPPED>(static_cast<uintptr_t>(pid)));
    }
}

// Every member is counted, the current process included, but JOB_OBJECT_MSG_NEW_PROCESS is posted
// only for other processes.
void JobObject::Joined(pid_t pid) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++active_;
    }
    if (pid != getpid()) {
        Post(JOB_OBJECT_MSG_NEW_PROCESS, pid);
    }
}

// With `member` false the process was never counted in active_ (an orphan in a job's group, or a
// reported end), so only its exit is posted. Example with two members joined: the first exits
// normally, EXIT_PROCESS is posted and the count drops to 1. The second exits, and EXIT_PROCESS is
// followed by ACTIVE_PROCESS_ZERO with pid 0.
void JobObject::Left(pid_t pid, bool abnormal, bool member) {
    Post(abnormal ? JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS : JOB_OBJECT_MSG_EXIT_PROCESS, pid);
    if (!member) {
        return;
    }
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        empty = --active_ == 0;
    }
    if (empty) {
        Post(JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO, 0);
    }
}

namespace {

// Sent as one datagram of int32 fields. The reader accepts only datagrams of exactly this size.
struct EndReport {
    int32_t pid;
    int32_t group;
    int32_t abnormal;
};

// Accepts only absolute paths that fit in sun_path together with their terminating zero. With the
// usual 108-byte sun_path, a 107-character path fits and a 108-character one does not.
bool SocketAddress(const std::string& path, sockaddr_un* address) {
    *address = {};
    address->sun_family = AF_UNIX;
    if (path.empty() || path[0] != '/' || path.size() >= sizeof address->sun_path) {
        return false;
    }
    memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

// The socket name carries this process's id, so each job owner has its own socket. The socket is
// non-blocking so the reaper can drain it until recv fails. Returns -1 when there is no runtime
// folder, the path is too long, or socket or bind fails.
int OpenJobReports(std::string* path) {
    const std::string folder = RuntimeFolder();
    sockaddr_un address;
    const std::string name = folder + "/job-" + std::to_string(getpid()) + ".sock";
    if (folder.empty() || !SocketAddress(name, &address)) {
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    // Left by an earlier process of the same id.
    unlink(name.c_str());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    // The socket file goes with an ordinary end of the process.
    static char bound[sizeof address.sun_path];
    memcpy(bound, address.sun_path, sizeof bound);
    std::atexit([] { unlink(bound); });
    *path = name;
    return fd;
}

// True only when the variable names a socket path. The value "1", given to children of a job that
// has no report socket, does not count.
bool InJobWithReports() {
    const char* path = vt::EnvironmentValue(kInJobVariable);
    return path != nullptr && path[0] == '/';
}

void ReportEndToJobOwner(pid_t pid, bool abnormal) {
    sockaddr_un address;
    const char* path = vt::EnvironmentValue(kInJobVariable);
    if (path == nullptr || !SocketAddress(path, &address)) {
        return;
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    // The sender's own process group is included, so the owner can match it against the groups it
    // tracks and find the job.
    const EndReport report{pid, getpgrp(), abnormal ? 1 : 0};
    // Blocks only while the owner's queue is full; an owner that is gone refuses at once.
    while (sendto(fd, &report, sizeof report, 0, reinterpret_cast<const sockaddr*>(&address),
                  sizeof address) < 0 &&
           errno == EINTR) {
    }
    close(fd);
}

// Returns false once recv fails with anything other than EINTR, which on the owner's non-blocking
// socket includes an empty queue. Datagrams of the wrong size, or with a pid of 0 or below, are
// skipped.
bool ReadJobReport(int fd, pid_t* pid, pid_t* group, bool* abnormal) {
    for (;;) {
        EndReport report{};
        const ssize_t n = recv(fd, &report, sizeof report, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n != static_cast<ssize_t>(sizeof report) || report.pid <= 0) {
            continue;  // not one of ours
        }
        *pid = report.pid;
        *group = report.group;
        *abnormal = report.abnormal != 0;
        return true;
    }
}

}  // namespace vt

HANDLE CreateJobObjectW(LPSECURITY_ATTRIBUTES, LPCWSTR name) {
    if (name != nullptr && name[0] != 0) {
        // Named jobs are not used by the system.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return vt::MakeHandle(std::make_shared<vt::JobObject>());
}

BOOL SetInformationJobObject(HANDLE job, JOBOBJECTINFOCLASS info_class, LPVOID info, DWORD size) {
    auto object = vt::HandleObject<vt::JobObject>(job);
    if (!object) {
        return FALSE;
    }
    if (info_class != JobObjectAssociateCompletionPortInformation) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // The size must cover the whole structure before any field is read.
    if (info == nullptr || size < sizeof(JOBOBJECT_ASSOCIATE_COMPLETION_PORT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* association = static_cast<const JOBOBJECT_ASSOCIATE_COMPLETION_PORT*>(info);
    // The handle must name a completion port. The key is stored as given and comes back in every
    // packet the job posts.
    auto port = vt::HandleObject<vt::CompletionPort>(association->CompletionPort);
    if (!port) {
        return FALSE;
    }
    object->Associate(port, association->CompletionKey);
    return TRUE;
}

BOOL AssignProcessToJobObject(HANDLE job, HANDLE process) {
    auto object = vt::HandleObject<vt::JobObject>(job);
    if (!object) {
        return FALSE;
    }
    // The pseudo-handle for the current process is handled before any handle lookup, since it
    // names no stored object.
    if (process == GetCurrentProcess()) {
        return vt::AssignCurrentProcessToJob(object) ? TRUE : FALSE;
    }
    auto target = vt::HandleObject<vt::ProcessObject>(process);
    if (!target) {
        return FALSE;
    }
    return vt::AssignToJob(object, target) ? TRUE : FALSE;
}

HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existing_port, ULONG_PTR, DWORD) {
    if (file != INVALID_HANDLE_VALUE || existing_port != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return vt::MakeHandle(std::make_shared<vt::CompletionPort>());
}

BOOL GetQueuedCompletionStatus(HANDLE port, DWORD* bytes, ULONG_PTR* key, LPOVERLAPPED* overlapped,
                               DWORD milliseconds) {
    // All three outputs are required, because every packet fills all of them.
    if (bytes == nullptr || key == nullptr || overlapped == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto object = vt::HandleObject<vt::CompletionPort>(port);
    if (!object) {
        *overlapped = nullptr;
        return FALSE;
    }
    if (!object->Get(bytes, key, overlapped, vt::DeadlineAfter(milliseconds))) {
        *overlapped = nullptr;
        SetLastError(WAIT_TIMEOUT);
        return FALSE;
    }
    return TRUE;
}

BOOL PostQueuedCompletionStatus(HANDLE port, DWORD bytes, ULONG_PTR key, LPOVERLAPPED overlapped) {
    auto object = vt::HandleObject<vt::CompletionPort>(port);
    if (!object) {
        return FALSE;
    }
    object->Post(bytes, key, overlapped);
    return TRUE;
}
