// Lock contracts the compiler checks: which mutex guards a member, which lock a
// function needs held. Clang checks them (-Wthread-safety, an error in its builds);
// for GCC the macros are empty and vt::Mutex is a plain std::mutex.
//
//   vt::Mutex mu;
//   int count VT_GUARDED_BY(mu) = 0;
//   void BumpLocked() VT_REQUIRES(mu);
//   { vt::MutexLock lock(mu); ++count; }
//
// Thread safety: vt::Mutex is a mutex; a vt::MutexLock belongs to the thread that made it.
#pragma once

#include <mutex>

#if defined(__clang__)
#define VT_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VT_THREAD_ANNOTATION(x)
#endif

#define VT_CAPABILITY(name) VT_THREAD_ANNOTATION(capability(name))
#define VT_SCOPED_CAPABILITY VT_THREAD_ANNOTATION(scoped_lockable)
#define VT_GUARDED_BY(mu) VT_THREAD_ANNOTATION(guarded_by(mu))
#define VT_PT_GUARDED_BY(mu) VT_THREAD_ANNOTATION(pt_guarded_by(mu))
#define VT_REQUIRES(...) VT_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VT_EXCLUDES(...) VT_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define VT_ACQUIRE(...) VT_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VT_RELEASE(...) VT_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VT_TRY_ACQUIRE(...) VT_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define VT_RETURN_CAPABILITY(mu) VT_THREAD_ANNOTATION(lock_returned(mu))
// For the few functions whose locking the analysis cannot follow; say why beside it.
#define VT_NO_THREAD_SAFETY_ANALYSIS VT_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace vt {

// A std::mutex the analysis knows as a lock.
class VT_CAPABILITY("mutex") Mutex {
public:
    void lock() VT_ACQUIRE() { mu_.lock(); }
    void unlock() VT_RELEASE() { mu_.unlock(); }
    bool try_lock() VT_TRY_ACQUIRE(true) { return mu_.try_lock(); }
    std::mutex& native() { return mu_; }

private:
    std::mutex mu_;
};

// Holds a vt::Mutex for its scope; it can be let go and taken again inside it, and
// `native()` is what a std::condition_variable waits with.
class VT_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mu) VT_ACQUIRE(mu) : lock_(mu.native()) {}
    // Takes over a lock already held (after a successful try_lock).
    MutexLock(Mutex& mu, std::adopt_lock_t) VT_REQUIRES(mu) : lock_(mu.native(), std::adopt_lock) {}
    ~MutexLock() VT_RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() VT_RELEASE() { lock_.unlock(); }
    void lock() VT_ACQUIRE() { lock_.lock(); }
    std::unique_lock<std::mutex>& native() { return lock_; }

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace vt
