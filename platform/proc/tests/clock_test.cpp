/*
 * Tests the platform clock. A scoped virtual clock runs timers only when advanced and drives
 * Sleep, WaitUntil, tick counts and wall time. The file also checks FILETIME and SYSTEMTIME
 * conversion and that cancelling on the real clock waits for a running callback. Virtual-clock
 * tests move time only through Advance, so results depend on the scheduled times, not on real
 * elapsed time.
 */
#include "platform/proc/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(VirtualClock, FiresDueTimersInOrderAtTheirOwnTime) {
    vt::ScopedVirtualClock clock;
    const uint64_t start = clock->NowMillis();
    std::vector<std::pair<int, uint64_t>> fired;
    // Each callback logs its number with the clock's time when it fires, so the expected list
    // checks both firing order and firing time.
    auto record = [&](int n) { return [&, n] { fired.emplace_back(n, clock->NowMillis()); }; };
    clock->Schedule(start + 30, 0, record(3));
    clock->Schedule(start + 10, 0, record(1));
    clock->Schedule(start + 10, 0, record(2));  // same moment: scheduling order
    clock->Schedule(start + 31, 0, record(4));
    // A callback that schedules a timer inside the advanced window sees it fire too.
    clock->Schedule(start + 5, 0, [&] { clock->Schedule(start + 20, 0, record(9)); });

    // Advancing 30 fires 1 and 2 at +10, the nested 9 at +20 and 3 at +30; the +5 callback records
    // nothing, and 4, due at +31, stays the one pending timer.
    clock->Advance(30);
    const std::vector<std::pair<int, uint64_t>> expected = {
        {1, start + 10}, {2, start + 10}, {9, start + 20}, {3, start + 30}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(clock->NowMillis(), start + 30);
    EXPECT_EQ(clock->PendingTimers(), 1u);
    clock->Advance(1);
    EXPECT_EQ(fired.back(), std::make_pair(4, start + 31));
}

TEST(VirtualClock, PeriodicTimersRepeatUntilCancelled) {
    vt::ScopedVirtualClock clock;
    int ticks = 0;
    vt::TimerId id = clock->Schedule(clock->NowMillis() + 100, 100, [&] { ++ticks; });
    // Due at +100 with period 100, the timer fires at +100, +200 and +300 within 350 ms; the
    // second Cancel returns false because the id is already gone.
    clock->Advance(350);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(clock->Cancel(id));
    EXPECT_FALSE(clock->Cancel(id));
    clock->Advance(1000);
    EXPECT_EQ(ticks, 3);

    // A periodic timer may cancel itself from its own callback.
    int self = 0;
    vt::TimerId me = 0;
    // me is assigned before Advance runs any callback, and the lambda reads it by reference, so
    // the callback sees the real id.
    me = clock->Schedule(clock->NowMillis() + 1, 1, [&] {
        if (++self == 2) {
            EXPECT_TRUE(clock->Cancel(me));
        }
    });
    clock->Advance(10);
    EXPECT_EQ(self, 2);
}

TEST(VirtualClock, SleepEndsOnlyWhenTheClockPassesItsEnd) {
    vt::ScopedVirtualClock clock;
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        Sleep(1000);
        woke = true;
    });
    // Waiting for the sleeper's timer to exist keeps Advance from running before Sleep has
    // scheduled it.
    clock->WaitForPendingTimers(1);
    clock->Advance(999);
    EXPECT_FALSE(woke);
    EXPECT_EQ(clock->PendingTimers(), 1u);
    clock->Advance(1);
    sleeper.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(clock->PendingTimers(), 0u);
}

TEST(VirtualClock, WaitUntilEndsOnThePredicateOrTheDeadline) {
    vt::ScopedVirtualClock clock;
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;

    // The predicate comes true before the deadline: the wait's timer goes away.
    auto early = std::async(std::launch::async, [&] {
        std::unique_lock<std::mutex> lock(m);
        return vt::WaitUntil(lock, cv, vt::DeadlineAfter(5000), [&] { return ready; });
    });
    // ready is set before any Advance, so the predicate, not the deadline, ends this wait, and its
    // timer is then gone.
    clock->WaitForPendingTimers(1);
    {
        std::lock_guard<std::mutex> lock(m);
        ready = true;
    }
    cv.notify_all();
    EXPECT_TRUE(early.get());
    EXPECT_EQ(clock->PendingTimers(), 0u);

    ready = false;
    auto late = std::async(std::launch::async, [&] {
        std::unique_lock<std::mutex> lock(m);
        return vt::WaitUntil(lock, cv, vt::DeadlineAfter(5000), [&] { return ready; });
    });
    clock->WaitForPendingTimers(1);
    clock->Advance(5000);
    EXPECT_FALSE(late.get());

    // A deadline already passed does not block.
    std::unique_lock<std::mutex> lock(m);
    // A deadline equal to the current time counts as passed.
    EXPECT_FALSE(vt::WaitUntil(lock, cv, clock->NowMillis(), [] { return false; }));
}

TEST(VirtualClock, DrivesTickCountAndWallTime) {
    // The clock starts at 1'700'000'000'123'456 microseconds, so _time64 gives 1'700'000'000.
    // After 2'500 ms it reads 1'700'000'002'623'456 microseconds, which gives 1'700'000'002
    // seconds and 623 milliseconds.
    vt::ScopedVirtualClock clock(1'700'000'000'123'456);
    const DWORD t0 = GetTickCount();
    EXPECT_EQ(_time64(nullptr), 1'700'000'000);
    clock->Advance(2'500);
    EXPECT_EQ(GetTickCount() - t0, 2'500u);
    EXPECT_EQ(GetTickCount64(), clock->NowMillis());
    __time64_t out = 0;
    EXPECT_EQ(_time64(&out), 1'700'000'002);
    EXPECT_EQ(out, 1'700'000'002);

    SYSTEMTIME st;
    GetSystemTime(&st);  // 2023-11-14 22:13:22.623 UTC, a Tuesday
    EXPECT_EQ(std::vector<int>({st.wYear, st.wMonth, st.wDayOfWeek, st.wDay, st.wHour, st.wMinute,
                                st.wSecond, st.wMilliseconds}),
              std::vector<int>({2023, 11, 2, 14, 22, 13, 22, 623}));

    // Correcting the wall time moves neither the ticks nor any timer.
    clock->SetUnixMicros(0);
    EXPECT_EQ(_time64(nullptr), 0);
    EXPECT_EQ(GetTickCount() - t0, 2'500u);
}

TEST(VirtualClock, LocalTimeFollowsTheTimeZone) {
    const char* old = getenv("TZ");
    std::string saved = old ? old : "";
    // In POSIX TZ syntax CST-8 is eight hours ahead of UTC, so hour 22 UTC becomes hour 6 of the
    // next day; tzset makes the C library read TZ again.
    setenv("TZ", "CST-8", 1);
    tzset();
    {
        vt::ScopedVirtualClock clock(1'700'000'000'000'000);
        SYSTEMTIME st;
        GetLocalTime(&st);
        EXPECT_EQ(st.wDay, 15);
        EXPECT_EQ(st.wHour, 6);
    }
    // TZ is restored so later tests keep the process's own zone.
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(TimeRecords, ConvertBetweenFileTimeAndSystemTime) {
    const FILETIME epoch = vt::FileTimeFromUnixMicros(0);
    EXPECT_EQ((static_cast<uint64_t>(epoch.dwHighDateTime) << 32) | epoch.dwLowDateTime,
              116'444'736'000'000'000ull);
    EXPECT_EQ(vt::UnixMicrosFromFileTime(epoch), 0);

    // A leap day with the last millisecond of a second must round-trip unchanged, and the day of
    // week comes back computed although the input gave 0.
    SYSTEMTIME st{2024, 2, 0, 29, 23, 59, 58, 999};
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wDay, 29);
    EXPECT_EQ(back.wDayOfWeek, 4);  // a Thursday
    EXPECT_EQ(back.wMilliseconds, 999);

    // Dates Windows refuses.
    for (SYSTEMTIME bad :
         {SYSTEMTIME{2023, 2, 0, 29, 0, 0, 0, 0}, SYSTEMTIME{2023, 13, 0, 1, 0, 0, 0, 0},
          SYSTEMTIME{2023, 4, 0, 31, 0, 0, 0, 0}, SYSTEMTIME{1600, 1, 0, 1, 0, 0, 0, 0},
          SYSTEMTIME{2023, 1, 0, 1, 24, 0, 0, 0}}) {
        // Each date is refused: February 29 in a non-leap year, month 13, April 31, year 1600 and
        // hour 24.
        EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft))
            << bad.wYear << "-" << bad.wMonth << "-" << bad.wDay;
    }
}

TEST(RealClock, RunsTimersOnItsThreadAndCancelWaitsForARunningCallback) {
    vt::Clock& clock = vt::CurrentClock();
    ASSERT_FALSE(clock.IsVirtual());
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> done{false};
    // Due at NowMillis, the callback runs at once on the real clock's thread, and the promises
    // hold it inside the callback while Cancel is called.
    vt::TimerId id = clock.Schedule(clock.NowMillis(), 0, [&] {
        entered.set_value();
        release.get_future().wait();
        done = true;
    });
    entered.get_future().wait();
    // Release comes from another thread because Cancel blocks this one until the callback returns.
    std::thread releaser([&] { release.set_value(); });
    clock.Cancel(id);  // returns only once the callback has finished
    EXPECT_TRUE(done);
    releaser.join();
}

}  // namespace
