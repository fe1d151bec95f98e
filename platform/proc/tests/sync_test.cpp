/*
 * Tests the event, mutex, semaphore, thread, interlocked and critical-section calls against their
 * documented Windows results, plus the mapping from object names to file names. Each test makes
 * its own kernel objects and closes them. Most waits use a zero timeout, so a result reflects
 * state at that moment rather than a later wake-up. The waits test swaps in a virtual clock, so a
 * 5000 ms timeout expires only when the test advances the clock, not in real time.
 */
#include "platform/proc/sync.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/core/last_error.h"
#include "platform/proc/thread.h"

namespace {

// The auto-reset event starts unset and is cleared by each successful wait. The manual-reset event
// starts set and stays set across waits until ResetEvent.
TEST(Events, AutoResetReleasesOneWaitManualResetStaysSet) {
    HANDLE automatic = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
    SetEvent(automatic);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    // Any: the index of the first signalled; all: only when both are.
    HANDLE both[] = {automatic, manual};
    SetEvent(manual);
    // Only the manual event is set here, so a wait for any object returns the offset of its index:
    // WAIT_OBJECT_0 + 1.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    // A wait for all objects times out while the auto-reset event is still unset, even though the
    // manual one is set.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(automatic);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);  // consumed by the wait for all

    // This value was never returned by a create call, so the wait fails instead of timing out and
    // sets the last error.
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x7ffff0), 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(automatic);
    CloseHandle(manual);
}

TEST(Events, NamedEventsAreSharedWithinTheProcess) {
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, L"Local\\vt-test-event");
    // A create that makes a new object reports ERROR_SUCCESS, so the ERROR_ALREADY_EXISTS on the
    // next call can only come from the name match.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE b = CreateEventW(nullptr, TRUE, FALSE, L"vt-test-event");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    CloseHandle(a);
    CloseHandle(b);
    // With both handles closed the named object is gone, so opening it by name returns null.
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, L"vt-test-event"), nullptr);
}

TEST(Waits, TimeOutsRunOnTheVirtualClockAndSignalsWakeWaiters) {
    vt::ScopedVirtualClock clock;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    auto timed = std::async(std::launch::async, [&] { return WaitForSingleObject(event, 5000); });
    // Blocks until the waiter has registered its timeout with the clock. Advancing earlier could
    // move time before the 5000 ms deadline is counted from, and the wait would never expire.
    clock->WaitForPendingTimers(1);
    // At 4999 of 5000 ms the deadline has not been reached, so the future is still not ready.
    clock->Advance(4999);
    EXPECT_EQ(timed.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    clock->Advance(1);
    EXPECT_EQ(timed.get(), WAIT_TIMEOUT);

    // This INFINITE wait ends only through SetEvent, because the clock is never advanced again.
    auto signalled =
        std::async(std::launch::async, [&] { return WaitForSingleObject(event, INFINITE); });
    SetEvent(event);
    EXPECT_EQ(signalled.get(), WAIT_OBJECT_0);
    CloseHandle(event);
}

TEST(Mutexes, RecursiveOwnershipBelongsToOneThread) {
    // The creating thread owns the mutex at once, so the wait below is a second, recursive
    // acquisition.
    HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // again, by the owner
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
        EXPECT_FALSE(ReleaseMutex(m));
        EXPECT_EQ(GetLastError(), 288u);  // ERROR_NOT_OWNER
    }).join();
    EXPECT_TRUE(ReleaseMutex(m));
    // Two releases match the two acquisitions. The third release fails because the count is back
    // at zero.
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    // Once fully released, the mutex can be taken by another thread.
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(m));
    }).join();
    CloseHandle(m);
}

// Thread start routine that returns the DWORD its parameter points at, so the exit code shows that
// the parameter reached the thread.
DWORD Answer(LPVOID parameter) {
    return *static_cast<DWORD*>(parameter);
}

TEST(Threads, HandleIsSignalledWithTheExitCode) {
    DWORD value = 77;
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, Answer, &value, CREATE_SUSPENDED, &id);
    ASSERT_NE(t, nullptr);
    // The id is non-zero even though the thread is suspended, because CreateThread returns only
    // after the thread has published its id.
    EXPECT_NE(id, 0u);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // ResumeThread returns the previous suspend count, which is 1 for a thread created suspended.
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 77u);
    CloseHandle(t);

    unsigned tid = 0;
    // The returned integer is the same kind of handle as CreateThread's, so it is cast back to
    // HANDLE for the wait and the exit code.
    const uintptr_t h = _beginthreadex(
        nullptr, 0, [](void*) -> unsigned { return 5; }, nullptr, 0, &tid);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(h), INFINITE), WAIT_OBJECT_0);
    GetExitCodeThread(reinterpret_cast<HANDLE>(h), &code);
    EXPECT_EQ(code, 5u);
    CloseHandle(reinterpret_cast<HANDLE>(h));
}

TEST(Semaphores, CountWithinTheMaximum) {
    // Initial count 1, maximum 2.
    HANDLE s = CreateSemaphoreW(nullptr, 1, 2, nullptr);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    LONG previous = -1;
    // One wait took the count from 1 to 0. Releasing 2 reaches the maximum of 2, and the count
    // before the release is reported as 0.
    EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(previous, 0);
    // One more post would give 3, which is over the maximum of 2, so the release fails and the
    // count stays at 2.
    EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
    EXPECT_EQ(GetLastError(), 298u);  // ERROR_TOO_MANY_POSTS
    CloseHandle(s);
}

TEST(Interlocked, ReturnTheWindowsValues) {
    volatile LONG v = 5;
    // Increment and decrement return the new value. Exchange and exchange-add return the old one.
    // Trace: 5 to 6 to 5, then exchange to 9 returns 5, then adding 3 gives 12 and returns 9.
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 0), 12);  // no match: unchanged
    // The comparand now matches 12, so v becomes 1 and the old value 12 is returned.
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
    EXPECT_EQ(v, 1);

    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    LONG counter = 0;
    std::vector<std::thread> threads;
    // Four threads each add 1000 under the lock, so any lost update would leave the counter below
    // 4000.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                EnterCriticalSection(&cs);
                EnterCriticalSection(&cs);  // recursive
                ++counter;
                LeaveCriticalSection(&cs);
                LeaveCriticalSection(&cs);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(counter, 4000);
    DeleteCriticalSection(&cs);
}

TEST(ObjectNames, BecomeSafeFileNames) {
    EXPECT_EQ(vt::ObjectNameToFileName(L"Global\\__UPDATE{037C}"), "__UPDATE%7B037C%7D");
    EXPECT_EQ(vt::ObjectNameToFileName(L"Local\\studywnd_mutex"), "studywnd_mutex");
    // The dot and the slash are encoded, so the result cannot name a parent directory or a path.
    EXPECT_EQ(vt::ObjectNameToFileName(L"../x"), "%2E.%2Fx");
    // A non-ASCII character becomes %u followed by six hex digits.
    EXPECT_EQ(vt::ObjectNameToFileName(L"中"), "%u004E2D");
    // A 300-character name is cut to at most 180 bytes.
    EXPECT_LE(vt::ObjectNameToFileName(std::wstring(300, L'a')).size(), 180u);
}

}  // namespace
