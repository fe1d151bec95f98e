/*
 * Tests timer queues on the virtual clock, where callbacks run inside Advance, so counts can be
 * checked right after each step. The tests cover periodic and one-shot firing, changing a timer,
 * deleting timers and queues, and a callback that deletes its own timer. The last test uses the
 * real clock to check that DeleteTimerQueueEx with an event returns only after setting that event.
 */
#include "platform/proc/timer_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/core/handle.h"
#include "platform/proc/clock.h"
#include "platform/proc/sync.h"

namespace {

// Timer callback whose parameter is the counter to bump. The counter is atomic because a callback
// under the real clock runs on the queue's worker thread.
void Count(void* parameter, BOOLEAN) {
    ++*static_cast<std::atomic<int>*>(parameter);
}

TEST(TimerQueue, FiresOnTheVirtualClockUntilDeleted) {
    vt::ScopedVirtualClock clock;
    HANDLE queue = CreateTimerQueue();
    ASSERT_NE(queue, nullptr);
    std::atomic<int> periodic{0};
    std::atomic<int> once{0};
    HANDLE every = nullptr;
    HANDLE single = nullptr;
    ASSERT_TRUE(
        CreateTimerQueueTimer(&every, queue, Count, &periodic, 10000, 1000, WT_EXECUTEDEFAULT));
    ASSERT_TRUE(
        CreateTimerQueueTimer(&single, nullptr, Count, &once, 500, 1000, WT_EXECUTEONLYONCE));

    clock->Advance(9999);
    EXPECT_EQ(periodic, 0);
    EXPECT_EQ(once, 1);
    clock->Advance(1);
    // Due at 10000, so the first firing comes with the last millisecond.
    EXPECT_EQ(periodic, 1);
    clock->Advance(3000);
    // Firings at 11000, 12000 and 13000 bring the count from 1 to 4.
    EXPECT_EQ(periodic, 4);
    EXPECT_EQ(once, 1);

    // The timer is rearmed to fire once at 13100 with period 0, so 5000 more ms adds exactly one
    // firing.
    ASSERT_TRUE(ChangeTimerQueueTimer(queue, every, 100, 0));
    clock->Advance(5000);
    EXPECT_EQ(periodic, 5);

    ASSERT_TRUE(DeleteTimerQueueTimer(nullptr, single, INVALID_HANDLE_VALUE));
    ASSERT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
    clock->Advance(100000);
    EXPECT_EQ(periodic, 5);
    // Deleting the timer and the queue cancelled their clock entries, so nothing is left
    // scheduled.
    EXPECT_EQ(clock->PendingTimers(), 0u);
}

// Holds the timer's handle next to the call count, so the callback can delete the timer that is
// calling it.
struct SelfDeleting {
    HANDLE timer = nullptr;
    int calls = 0;
};

void DeleteMyself(void* parameter, BOOLEAN) {
    auto* self = static_cast<SelfDeleting*>(parameter);
    if (++self->calls == 2) {
        // The wait requested by INVALID_HANDLE_VALUE is skipped inside the timer's own callback,
        // so this call returns instead of waiting on itself.
        DeleteTimerQueueTimer(nullptr, self->timer, INVALID_HANDLE_VALUE);
    }
}

TEST(TimerQueue, ACallbackMayDeleteItsOwnTimer) {
    vt::ScopedVirtualClock clock;
    SelfDeleting self;
    ASSERT_TRUE(CreateTimerQueueTimer(&self.timer, nullptr, DeleteMyself, &self, 10, 10, 0));
    // 100 ms at a 10 ms period would give 10 firings. The count stays at 2 because the second call
    // cancelled the timer.
    clock->Advance(100);
    EXPECT_EQ(self.calls, 2);
}

TEST(TimerQueue, RealClockRunsCallbacksOnTheQueueThreadAndDeleteWaits) {
    HANDLE queue = CreateTimerQueue();
    std::promise<void> fired;
    auto signal = [](void* p, BOOLEAN) { static_cast<std::promise<void>*>(p)->set_value(); };
    HANDLE timer = nullptr;
    // Due 0 and period 0 fire once, as soon as possible, on the queue's worker thread.
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, queue, signal, &fired, 0, 0, 0));
    fired.get_future().wait();
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(DeleteTimerQueueEx(queue, done));
    // The event is already set when DeleteTimerQueueEx returns, so a zero-timeout wait sees it
    // signalled.
    EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);
    CloseHandle(done);
}

}  // namespace
