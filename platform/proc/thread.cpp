/*
 * Implements Windows-style threads on detached pthreads. Each thread's state lives in a
 * ThreadObject that is shared by the returned handle and by the running thread, so either one can
 * outlive the other. CreateThread blocks until the new thread publishes its id. A suspended thread
 * then waits on the same condition variable until ResumeThread clears the flag. When the start
 * routine returns, the exit code is stored, the object counts as signalled, and waiters are
 * notified. _beginthreadex wraps its routine in a heap-allocated adapter and passes it through
 * CreateThread.
 */
#include "platform/proc/thread.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "platform/core/last_error.h"
#include "platform/proc/crash.h"

namespace vt {
namespace {

// One condition variable, started_, carries both the tid publication and the resume signal.
// state_mutex_ guards every field that changes after construction.
class ThreadObject final : public Waitable {
public:
    ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended)
        : start_(start), parameter_(parameter), suspended_(suspended) {}

    // Once the thread has ended, every wait succeeds, because nothing here clears ended_.
    DWORD TryAcquire(bool) override {
        std::lock_guard<std::mutex> lock(state_mutex_);
        return ended_ ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }

    void Run(const std::shared_ptr<ThreadObject>& self) {
        PrepareThreadForCrashes();
        {
            std::unique_lock<std::mutex> lock(state_mutex_);
            // The tid is published before the suspend wait, so CreateThread returns with an id
            // even for a thread created suspended.
            tid_ = static_cast<DWORD>(gettid());
            started_.notify_all();
            started_.wait(lock, [&] { return !suspended_; });
        }
        // The start routine runs without the lock held, so ExitCode, Resume and waits from other
        // threads are not blocked while it runs.
        const DWORD code = start_(parameter_);
        {
            std::lock_guard<std::mutex> lock(state_mutex_);
            exit_code_ = code;
            ended_ = true;
        }
        // Called only after ended_ is set under the lock, so a waiter that rechecks TryAcquire
        // sees the thread as ended.
        NotifyWaiters();
    }

    DWORD WaitForId() {
        std::unique_lock<std::mutex> lock(state_mutex_);
        started_.wait(lock, [&] { return tid_ != 0; });
        return tid_;
    }

    // The suspend count here is only 0 or 1. A first resume of a suspended thread returns 1, and
    // any later resume returns 0.
    DWORD Resume() {
        std::lock_guard<std::mutex> lock(state_mutex_);
        const DWORD previous = suspended_ ? 1 : 0;
        suspended_ = false;
        started_.notify_all();
        return previous;
    }

    DWORD ExitCode() {
        std::lock_guard<std::mutex> lock(state_mutex_);
        // Before the thread ends this reports STILL_ACTIVE, which is 259.
        return ended_ ? exit_code_ : STILL_ACTIVE;
    }

private:
    std::mutex state_mutex_;
    std::condition_variable started_;
    LPTHREAD_START_ROUTINE start_;
    LPVOID parameter_;
    bool suspended_;
    bool ended_ = false;
    DWORD tid_ = 0;
    DWORD exit_code_ = STILL_ACTIVE;
};

struct StartArgs {
    // Keeps the ThreadObject alive for the whole run, even if every handle is closed first.
    std::shared_ptr<ThreadObject> object;
};

void* ThreadMain(void* raw) {
    // Takes ownership of the heap arguments that CreateThread allocated, and frees them when the
    // thread finishes.
    std::unique_ptr<StartArgs> args(static_cast<StartArgs*>(raw));
    args->object->Run(args->object);
    return nullptr;
}

struct BeginThreadArgs {
    unsigned (*start)(void*);
    void* parameter;
};

DWORD BeginThreadTrampoline(LPVOID raw) {
    // Runs on the new thread, which owns the arguments from here on. They are freed after the
    // routine returns.
    std::unique_ptr<BeginThreadArgs> args(static_cast<BeginThreadArgs*>(raw));
    return args->start(args->parameter);
}

}  // namespace
}  // namespace vt

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t stack_size, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creation_flags, DWORD* thread_id) {
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<vt::ThreadObject>(start, parameter,
                                                     (creation_flags & CREATE_SUSPENDED) != 0);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Detached, because the handle's signalled state and exit code, not a join, report when the
    // thread has ended.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_size != 0) {
        // A requested size below PTHREAD_STACK_MIN is raised to that minimum. A size of 0 keeps
        // the default.
        pthread_attr_setstacksize(&attr, std::max<size_t>(stack_size, PTHREAD_STACK_MIN));
    }
    auto* args = new vt::StartArgs{object};
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, vt::ThreadMain, args);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // The thread never started, so ThreadMain will not free the arguments. They are freed
        // here.
        delete args;
        vt::SetLastErrorFromErrno(rc);
        return nullptr;
    }
    // Blocks until the new thread's Run has written its tid.
    const DWORD tid = object->WaitForId();
    if (thread_id != nullptr) {
        *thread_id = tid;
    }
    return vt::MakeHandle(object);
}

uintptr_t _beginthreadex(void* security, unsigned stack_size, unsigned (*start)(void*),
                         void* parameter, unsigned init_flag, unsigned* thread_id) {
    if (start == nullptr) {
        errno = EINVAL;
        return 0;
    }
    auto* args = new vt::BeginThreadArgs{start, parameter};
    DWORD tid = 0;
    // init_flag is passed through as creation_flags, so CREATE_SUSPENDED has the same effect here.
    HANDLE h = CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stack_size,
                            vt::BeginThreadTrampoline, args, init_flag, &tid);
    if (h == nullptr) {
        // CreateThread failed, so the trampoline never ran and never took the arguments. This is
        // their only release.
        delete args;
        return 0;
    }
    if (thread_id != nullptr) {
        *thread_id = tid;
    }
    return reinterpret_cast<uintptr_t>(h);
}

DWORD ResumeThread(HANDLE thread) {
    auto object = vt::HandleObject<vt::ThreadObject>(thread);
    // Returns (DWORD)-1 when the handle is not a thread.
    return object ? object->Resume() : static_cast<DWORD>(-1);
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code) {
    auto object = vt::HandleObject<vt::ThreadObject>(thread);
    if (!object || exit_code == nullptr) {
        // An invalid handle returns FALSE without setting an error here. A valid handle with a
        // null output pointer sets ERROR_INVALID_PARAMETER.
        if (object) {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return FALSE;
    }
    *exit_code = object->ExitCode();
    return TRUE;
}
