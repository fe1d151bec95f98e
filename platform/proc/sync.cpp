/*
 * Implements the waitable objects, the wait loop and the name lookup behind the Win32-style
 * synchronisation calls. Events, mutexes and semaphores keep their state under a lock of their
 * own. After a change they call NotifyWaiters, which wakes every live WaitBlock registered on
 * them. WaitForObjects first tries the objects without registering. If none is ready, it registers
 * one WaitBlock on each object, then rechecks and sleeps on that block until it is woken, a poll
 * interval passes or the deadline passes. Named events and mutexes are found through per-process
 * tables keyed by the name without its prefix, and critical sections and Interlocked functions map
 * onto a recursive mutex and GCC atomic builtins.
 */
#include "platform/proc/sync.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <thread>

#include "platform/core/environment.h"
#include "platform/core/last_error.h"
#include "platform/proc/named_object.h"

namespace vt {

void WaitBlock::Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The waiter compares wakes_ with the value it read before sleeping, so a spurious
    // condition-variable wakeup is not taken for a state change.
    ++wakes_;
    cv_.notify_all();
}

void Waitable::AddWaiter(const std::shared_ptr<WaitBlock>& block) {
    std::lock_guard<std::mutex> lock(waiters_mutex_);
    waiters_.push_back(block);
}

void Waitable::RemoveWaiter(const WaitBlock* block) {
    std::lock_guard<std::mutex> lock(waiters_mutex_);
    // Entries whose block is already destroyed are dropped too, so the list does not keep growing
    // with finished waits.
    std::erase_if(waiters_, [block](const std::weak_ptr<WaitBlock>& w) {
        auto p = w.lock();
        return !p || p.get() == block;
    });
}

void Waitable::NotifyWaiters() {
    // Live blocks are copied out so that each Wake, which takes the block's own mutex, runs with
    // waiters_mutex_ released; the shared_ptr copies keep every block alive until it has been
    // woken.
    std::vector<std::shared_ptr<WaitBlock>> live;
    {
        std::lock_guard<std::mutex> lock(waiters_mutex_);
        for (const auto& w : waiters_) {
            if (auto p = w.lock()) {
                live.push_back(std::move(p));
            }
        }
    }
    for (const auto& block : live) {
        block->Wake();
    }
}

EventObject::EventObject(bool manual_reset, bool initially_set)
    : manual_reset_(manual_reset), set_(initially_set) {}

void EventObject::Set() {
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        set_ = true;
    }
    // The state lock is already released here, as Waitable requires, because a woken waiter calls
    // TryAcquire, which takes that same lock.
    NotifyWaiters();
}

void EventObject::Reset() {
    // Reset does not notify, since clearing the flag cannot make any waiter ready.
    std::lock_guard<std::mutex> lock(state_mutex_);
    set_ = false;
}

bool EventObject::IsSet() const {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return set_;
}

DWORD EventObject::TryAcquire(bool consume) {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (!set_) {
        return WAIT_TIMEOUT;
    }
    // Only a consuming check clears an auto-reset event, so of several waiters only the first
    // consuming one gets WAIT_OBJECT_0 and the rest see WAIT_TIMEOUT; a manual-reset event stays
    // set for all of them.
    if (consume && !manual_reset_) {
        set_ = false;
    }
    return WAIT_OBJECT_0;
}

namespace {

constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_TOO_MANY_POSTS = 298;
// How often a wait looks again at objects that another process may change.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

// A recursive mutex held by one thread, where owner_ and count_ record the holder and its depth; a
// named one also consults its NamedPresence before a first acquisition and tells it when the depth
// returns to zero.
class MutexObject final : public Waitable {
public:
    explicit MutexObject(std::unique_ptr<NamedPresence> presence = nullptr)
        : presence_(std::move(presence)) {}
    // Closing the last handle while owning the mutex leaves it abandoned for
    // the next owner, as the end of the owning thread would.
    ~MutexObject() override {
        if (presence_) {
            presence_->Leave(nullptr);
        }
    }

    DWORD TryAcquire(bool consume) override {
        std::lock_guard<std::mutex> lock(state_mutex_);
        const auto me = std::this_thread::get_id();
        // Re-entry by the owning thread succeeds and, when consuming, adds one level that a
        // matching Release must undo; any other thread sees the mutex as taken.
        if (count_ > 0) {
            if (owner_ != me) {
                return WAIT_TIMEOUT;
            }
            if (consume) {
                ++count_;
            }
            return WAIT_OBJECT_0;
        }
        DWORD result = WAIT_OBJECT_0;
        if (presence_) {
            // A non-consuming check, used by the wait-all pre-pass, only asks whether the named
            // lock could be taken, so nothing is held before all objects are ready.
            if (!consume) {
                return presence_->CanOwn() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
            }
            // Any result other than WAIT_TIMEOUT, WAIT_ABANDONED included, counts as taken:
            // ownership is recorded below and the result is passed on.
            result = presence_->TryOwn();
            if (result == WAIT_TIMEOUT) {
                return result;
            }
        }
        if (consume) {
            owner_ = me;
            count_ = 1;
        }
        return result;
    }

    bool NeedsPolling() const override { return presence_ != nullptr; }

    bool Release() {
        {
            std::lock_guard<std::mutex> lock(state_mutex_);
            // Releasing a free mutex, or one owned by another thread, fails with ERROR_NOT_OWNER
            // and changes nothing.
            if (count_ == 0 || owner_ != std::this_thread::get_id()) {
                SetLastError(ERROR_NOT_OWNER);
                return false;
            }
            // Only the release that brings count_ to zero frees the mutex. After two acquisitions,
            // the first Release leaves count_ at 1 and owner_ kept, and the second clears owner_
            // and disowns the named lock.
            if (--count_ == 0) {
                owner_ = std::thread::id();
                if (presence_) {
                    presence_->Disown();
                }
            }
        }
        // Waiters are notified even when count_ stays above zero; they recheck and go back to
        // waiting.
        NotifyWaiters();
        return true;
    }

private:
    std::mutex state_mutex_;
    std::thread::id owner_;
    int count_ = 0;
    std::unique_ptr<NamedPresence> presence_;
};

class SemaphoreObject final : public Waitable {
public:
    SemaphoreObject(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}

    DWORD TryAcquire(bool consume) override {
        std::lock_guard<std::mutex> lock(state_mutex_);
        // A count of zero is unsignalled, and each consuming acquisition takes exactly one unit.
        if (count_ == 0) {
            return WAIT_TIMEOUT;
        }
        if (consume) {
            --count_;
        }
        return WAIT_OBJECT_0;
    }

    bool Release(LONG n, LONG* previous) {
        {
            std::lock_guard<std::mutex> lock(state_mutex_);
            // Comparing n with maximum_ - count_ cannot overflow LONG as count_ + n could. With
            // maximum 5 and count 3, releasing 2 succeeds and releasing 3 fails with
            // ERROR_TOO_MANY_POSTS.
            if (n <= 0 || n > maximum_ - count_) {
                SetLastError(n <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
                return false;
            }
            // previous is written only on success and holds the count from before the release.
            if (previous != nullptr) {
                *previous = count_;
            }
            count_ += n;
        }
        NotifyWaiters();
        return true;
    }

private:
    std::mutex state_mutex_;
    LONG count_;
    const LONG maximum_;
};

// Named objects of this process, so that every handle to one name reaches
// one object.
template <class T>
class NameTable {
public:
    // Entries hold weak pointers, so the table never keeps an object alive. Once every handle is
    // closed, a lookup erases the expired entry and returns null, so the caller makes a fresh
    // object.
    std::shared_ptr<T> Find(const std::wstring& key) {
        auto it = objects_.find(key);
        if (it == objects_.end()) {
            return nullptr;
        }
        auto object = it->second.lock();
        if (!object) {
            objects_.erase(it);
        }
        return object;
    }
    // Add overwrites any entry under the same key, expired or not.
    void Add(const std::wstring& key, const std::shared_ptr<T>& object) { objects_[key] = object; }
    // The table does no locking of its own; callers hold this around Find and Add together so two
    // creators of one name end with one object.
    std::mutex mutex;

private:
    std::map<std::wstring, std::weak_ptr<T>> objects_;
};

NameTable<MutexObject>& Mutexes() {
    // Heap-allocated on first use and never destroyed, so the table stays usable during static
    // destruction.
    static auto* table = new NameTable<MutexObject>;
    return *table;
}

NameTable<EventObject>& Events() {
    static auto* table = new NameTable<EventObject>;
    return *table;
}

// "Global\x", "Local\x" and "x" are the same object here.
std::wstring StripNamespace(std::wstring_view name) {
    // At most one prefix is removed, with exact case: "Global\Local\x" keeps "Local\x", and
    // "global\x" is left as it is.
    for (std::wstring_view prefix :
         {std::wstring_view(L"Global\\"), std::wstring_view(L"Local\\")}) {
        if (name.substr(0, prefix.size()) == prefix) {
            return std::wstring(name.substr(prefix.size()));
        }
    }
    return std::wstring(name);
}

HANDLE MakeNamedResult(const std::shared_ptr<KernelObject>& object, bool existed) {
    HANDLE h = MakeHandle(object);
    // Last error is set only when a handle was made, so a failed MakeHandle keeps whatever error
    // it set.
    if (h != nullptr) {
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    }
    return h;
}

std::shared_ptr<Waitable> WaitableFromHandle(HANDLE handle);

}  // namespace

std::string RuntimeFolder() {
    const uid_t uid = getuid();
    std::string folder;
    // XDG_RUNTIME_DIR counts only when it is an absolute path; otherwise the folder name under
    // /tmp carries the uid, one folder per user.
    if (const char* xdg = vt::EnvironmentValue("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
        folder = std::string(xdg) + "/vantor";
    } else {
        folder = "/tmp/vantor-" + std::to_string(uid);
    }
    // An existing folder is accepted here and checked below; any other mkdir failure returns an
    // empty string with errno turned into the last error.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastErrorFromErrno(errno);
        return "";
    }
    // Another user may have made the folder first (in /tmp); never put our
    // lock files where someone else can replace them.
    struct stat st {};
    // lstat does not follow a symlink, so a link placed at the path fails S_ISDIR; the folder must
    // also belong to this uid and give no write permission to group or others.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid ||
        (st.st_mode & 0022) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return "";
    }
    return folder;
}

std::string ObjectNameToFileName(std::wstring_view name) {
    static const char kHex[] = "0123456789ABCDEF";
    // For example "Global\a b.txt" becomes "a%20b.txt"; '%' itself is not in the kept set, so it
    // is always encoded and a literal "%20" in a name cannot collide with an encoded space.
    const std::wstring bare = StripNamespace(name);
    std::string out;
    for (wchar_t c : bare) {
        if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
            c == L'.' || c == L'_' || c == L'-') {
            // A leading dot would make a hidden file and ".." a folder name.
            if (c == L'.' && out.empty()) {
                out += "%2E";
            } else {
                out += static_cast<char>(c);
            }
            continue;
        }
        // Characters below 0x100 take two hex digits. Wider ones take "%u" and six hex digits,
        // from shift 20 down to 0, so U+00E9 becomes "%E9" and U+4E2D becomes "%u004E2D".
        const uint32_t cp = static_cast<uint32_t>(c);
        if (cp < 0x100) {
            out += '%';
            out += kHex[cp >> 4];
            out += kHex[cp & 15];
        } else {
            out += "%u";
            for (int shift = 20; shift >= 0; shift -= 4) {
                out += kHex[(cp >> shift) & 15];
            }
        }
    }
    // File names are at most 255 bytes; long names keep a prefix and a hash.
    if (out.size() > 180) {
        // Every encoded byte is folded into a 64-bit hash by xor then multiply; the 16 hex digits
        // below are written lowest nibble first.
        uint64_t hash = 1469598103934665603ull;
        for (char c : out) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        std::string tail;
        for (int i = 0; i < 16; ++i) {
            tail += kHex[(hash >> (i * 4)) & 15];
        }
        // The result is 160 + 1 + 16 = 177 bytes, under the 180 threshold, and names that share
        // their first 160 bytes are told apart by the hash tail.
        out = out.substr(0, 160) + "~" + tail;
    }
    return out;
}

namespace {

std::shared_ptr<Waitable> WaitableFromHandle(HANDLE handle) {
    return HandleObject<Waitable>(handle);
}

}  // namespace

DWORD WaitForObjects(const std::vector<std::shared_ptr<Waitable>>& objects, bool wait_all,
                     uint64_t deadline) {
    // Wait-any takes the first signalled object in index order, so lower indices win when several
    // are ready; the index is added to its result, so an abandoned mutex at index 2 gives
    // WAIT_ABANDONED_0 + 2.
    auto check = [&](DWORD* result) {
        if (!wait_all) {
            for (size_t i = 0; i < objects.size(); ++i) {
                const DWORD r = objects[i]->TryAcquire(true);
                if (r != WAIT_TIMEOUT) {
                    *result = r + static_cast<DWORD>(i);
                    return true;
                }
            }
            return false;
        }
        // Wait-all first checks every object without consuming, so nothing is taken unless all of
        // them are ready at once.
        for (const auto& o : objects) {
            if (o->TryAcquire(false) == WAIT_TIMEOUT) {
                return false;
            }
        }
        *result = WAIT_OBJECT_0;
        // When several mutexes come back abandoned, the highest index is the one reported.
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i]->TryAcquire(true) == WAIT_ABANDONED) {
                *result = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
            }
        }
        return true;
    };
    // Most waits find the object ready (an uncontended mutex): no
    // registration then.
    DWORD result = WAIT_TIMEOUT;
    // The first check runs before any registration and before reading the clock, so a zero
    // time-out still takes a ready object.
    if (check(&result)) {
        return result;
    }
    const std::shared_ptr<Clock> clock = CurrentClockShared();
    if (clock->NowMillis() >= deadline) {
        return WAIT_TIMEOUT;
    }
    // One block is shared by all the objects, so a change to any of them wakes this thread.
    auto block = std::make_shared<WaitBlock>();
    bool polling = false;
    // Registration comes before the loop's first check, so a change made after the first check but
    // before registration is still seen by that check.
    for (const auto& o : objects) {
        o->AddWaiter(block);
        polling = polling || o->NeedsPolling();
    }
    {
        // block->mutex_ is held from each check until the thread sleeps, and Wake takes the same
        // mutex, so its increment cannot land between the check and the wait.
        std::unique_lock<std::mutex> lock(block->mutex_);
        for (;;) {
            if (check(&result)) {
                break;
            }
            if (clock->NowMillis() >= deadline) {
                result = WAIT_TIMEOUT;
                break;
            }
            const uint64_t seen = block->wakes_;
            if (polling) {
                // Another process may change the object without telling us.
                block->cv_.wait_for(lock, kPollInterval);
            } else {
                // WaitUntil runs on the platform clock and returns once wakes_ moves past seen or
                // the deadline passes; in either case the loop checks again.
                WaitUntil(lock, block->cv_, deadline, [&] { return block->wakes_ != seen; });
            }
        }
    }
    // Every exit from the loop, a timeout included, reaches this unregistration.
    for (const auto& o : objects) {
        o->RemoveWaiter(block.get());
    }
    return result;
}

}  // namespace vt

using vt::EventObject;
using vt::MutexObject;
using vt::SemaphoreObject;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
    // An unnamed or empty-named event never enters the table, so only handles made from this
    // object reach it.
    if (name == nullptr || name[0] == 0) {
        HANDLE h = vt::MakeHandle(std::make_shared<EventObject>(manual_reset, initial_state));
        if (h != nullptr) {
            SetLastError(ERROR_SUCCESS);
        }
        return h;
    }
    auto& table = vt::Events();
    const std::wstring key = vt::StripNamespace(name);
    // Holding the table lock across Find and Add means two threads creating one name share an
    // object, and the later one gets ERROR_ALREADY_EXISTS.
    std::lock_guard<std::mutex> lock(table.mutex);
    if (auto existing = table.Find(key)) {
        // An existing event keeps its own reset mode and state; the arguments passed here are
        // ignored.
        return vt::MakeNamedResult(existing, true);
    }
    auto event = std::make_shared<EventObject>(manual_reset, initial_state);
    table.Add(key, event);
    return vt::MakeNamedResult(event, false);
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& table = vt::Events();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Lookup uses the same prefix stripping as CreateEventW, so "Local\x" opens an event created
    // as "x".
    auto existing = table.Find(vt::StripNamespace(name));
    if (!existing) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return vt::MakeHandle(existing);
}

BOOL SetEvent(HANDLE event) {
    // When HandleObject gives no EventObject, FALSE is returned without setting an error here.
    auto object = vt::HandleObject<EventObject>(event);
    if (!object) {
        return FALSE;
    }
    object->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto object = vt::HandleObject<EventObject>(event);
    if (!object) {
        return FALSE;
    }
    object->Reset();
    return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCWSTR name) {
    std::shared_ptr<MutexObject> mutex;
    bool existed = false;
    // Unnamed mutexes skip the table and NamedPresence, so they are process-local and NeedsPolling
    // is false for them.
    if (name == nullptr || name[0] == 0) {
        mutex = std::make_shared<MutexObject>();
    } else {
        auto& table = vt::Mutexes();
        const std::wstring key = vt::StripNamespace(name);
        std::lock_guard<std::mutex> lock(table.mutex);
        mutex = table.Find(key);
        // A name already open in this process reuses its object and counts as existing; otherwise
        // Join is given &existed and may set it.
        existed = mutex != nullptr;
        if (!mutex) {
            auto presence = vt::NamedPresence::Join("mutex", key, true, &existed, nullptr);
            // If Join returns null the call fails with no handle made and no table entry added.
            if (!presence) {
                return nullptr;
            }
            mutex = std::make_shared<MutexObject>(std::move(presence));
            table.Add(key, mutex);
        }
    }
    // Windows ignores the initial ownership of a mutex that existed already.
    if (initial_owner && !existed) {
        // The calling thread becomes owner through an ordinary consuming acquisition, which sets
        // owner_ and count_ to 1.
        mutex->TryAcquire(true);
    }
    return vt::MakeNamedResult(mutex, existed);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& table = vt::Mutexes();
    const std::wstring key = vt::StripNamespace(name);
    std::lock_guard<std::mutex> lock(table.mutex);
    auto mutex = table.Find(key);
    if (!mutex) {
        bool existed = false;
        // A name not yet open here is joined with false as the third argument where CreateMutexW
        // passes true, and a null presence fails the open.
        auto presence = vt::NamedPresence::Join("mutex", key, false, &existed, nullptr);
        if (!presence) {
            return nullptr;
        }
        mutex = std::make_shared<MutexObject>(std::move(presence));
        table.Add(key, mutex);
    }
    return vt::MakeHandle(mutex);
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto object = vt::HandleObject<MutexObject>(mutex);
    // Release runs only when the handle resolves to a MutexObject.
    return object && object->Release() ? TRUE : FALSE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count,
                        LPCWSTR name) {
    // A named semaphore is refused with ERROR_NOT_SUPPORTED even when its counts are also bad. An
    // unnamed one gets ERROR_INVALID_PARAMETER for a maximum below 1, a negative initial count or
    // an initial count above the maximum.
    if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count ||
        (name != nullptr && name[0] != 0)) {
        // Named semaphores are not used by the system.
        SetLastError(name != nullptr && name[0] != 0 ? ERROR_NOT_SUPPORTED
                                                     : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return vt::MakeHandle(std::make_shared<SemaphoreObject>(initial_count, maximum_count));
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LONG* previous_count) {
    auto object = vt::HandleObject<SemaphoreObject>(semaphore);
    return object && object->Release(release_count, previous_count) ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, TRUE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                             DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<vt::Waitable>> objects;
    // A single handle that is not waitable fails the whole wait before any object is tried.
    for (DWORD i = 0; i < count; ++i) {
        auto object = vt::WaitableFromHandle(handles[i]);
        if (!object) {
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    // With one object, wait_all is turned off so it takes the consuming wait-any path in one step;
    // the millisecond time-out becomes an absolute deadline on the platform clock.
    return vt::WaitForObjects(objects, wait_all != FALSE && count > 1,
                              vt::DeadlineAfter(milliseconds));
}

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    // impl owns a heap-allocated recursive mutex, so one thread may enter again and again;
    // DeleteCriticalSection frees it.
    cs->impl = new std::recursive_mutex;
}

// The spin count is ignored.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
    InitializeCriticalSection(cs);
    return TRUE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    delete static_cast<std::recursive_mutex*>(cs->impl);
    cs->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    static_cast<std::recursive_mutex*>(cs->impl)->lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    return static_cast<std::recursive_mutex*>(cs->impl)->try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    static_cast<std::recursive_mutex*>(cs->impl)->unlock();
}

LONG InterlockedIncrement(volatile LONG* target) {
    // add_fetch and sub_fetch return the new value, while the exchange and fetch_add builtins
    // below return the old one.
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(volatile LONG* target) {
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchangeAdd(volatile LONG* target, LONG value) {
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    // On failure the builtin writes the current value into comparand, and on success comparand
    // already equals it, so it is the previous value either way. Target 5, comparand 5 and
    // exchange 9 leaves 9 and returns 5; target 7 with comparand 5 leaves 7 and returns 7.
    return comparand;
}

void* InterlockedExchangePointer(void* volatile* target, void* value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

void* InterlockedCompareExchangePointer(void* volatile* target, void* exchange, void* comparand) {
    // comparand ends up holding the previous pointer the same way as in
    // InterlockedCompareExchange.
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}
