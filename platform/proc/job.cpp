#include "platform/proc/job.h"

#include <unistd.h>

#include <condition_variable>
#include <deque>

#include "platform/core/last_error.h"
#include "platform/core/sysinfo.h"
#include "platform/proc/process_internal.h"

namespace vt {

class CompletionPort final : public KernelObject {
public:
    void Post(DWORD bytes, ULONG_PTR key, LPOVERLAPPED overlapped) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            packets_.push_back({bytes, key, overlapped});
        }
        cv_.notify_one();
    }

    bool Get(DWORD* bytes, ULONG_PTR* key, LPOVERLAPPED* overlapped, uint64_t deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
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

void JobObject::Associate(const std::shared_ptr<CompletionPort>& port, void* key) {
    std::lock_guard<std::mutex> lock(mutex_);
    port_ = port;
    key_ = key;
}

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

void JobObject::Joined(pid_t pid) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++active_;
    }
    if (pid != getpid()) {
        Post(JOB_OBJECT_MSG_NEW_PROCESS, pid);
    }
}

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
    if (info == nullptr || size < sizeof(JOBOBJECT_ASSOCIATE_COMPLETION_PORT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* association = static_cast<const JOBOBJECT_ASSOCIATE_COMPLETION_PORT*>(info);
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
