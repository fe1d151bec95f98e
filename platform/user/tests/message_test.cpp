/*
 * Exercises the window and message layer through its Win32-style calls: the order of creation and
 * destruction messages, sends and posts across threads, timers on a virtual clock, the ways a
 * thread waits for its queue, nested modal loops, window longs, geometry, painting, the queue
 * quota, activation and the window observer. Each test starts with the shared Recorder cleared and
 * reads back the messages it saw with Filter. Windows come from MakeWindow or from WindowThread,
 * which pumps on its own thread. Threads are kept in step with promises, atomics and busy waits on
 * GetQueueStatus, so that a send or post lands at a chosen moment.
 */
#include "platform/user/message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/core/last_error.h"
#include "platform/proc/clock.h"
#include "platform/proc/sync.h"
#include "platform/user/internal.h"
#include "platform/user/rect.h"
#include "platform/user/screen.h"
#include "platform/user/tests/test_window.h"
#include "platform/user/window.h"
#include "platform/user/window_observer.h"

using namespace vt::testing_support;

namespace {

// Clearing the Recorder before each test means Filter sees only that test's messages.
class MessageTest : public ::testing::Test {
protected:
    void SetUp() override { Recorder::Get().Clear(); }
};

// Private messages above WM_USER; the window procedures give them meaning per test.
constexpr UINT kPing = WM_USER + 1;
constexpr UINT kPong = WM_USER + 2;

// lpCreateParams carries CreateWindowExW's last argument into both WM_NCCREATE and WM_CREATE. The
// five recorded messages are the parent's NCCREATE and CREATE, the child's two, then the parent's
// WM_PARENTNOTIFY.
TEST_F(MessageTest, CreationAndDestructionSendTheirMessagesInWindowsOrder) {
    int cookie = 7;
    void* seen_param = nullptr;
    Recorder::Get().SetNextHandler(
        [&](HWND, UINT msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
            if (msg == WM_NCCREATE || msg == WM_CREATE) {
                auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
                seen_param = cs->lpCreateParams;
                EXPECT_STREQ(cs->lpszName, L"parent");
                EXPECT_STREQ(cs->lpszClass, L"VtTestWindow");
            }
            return std::nullopt;
        });
    HWND parent = CreateWindowExW(0, TestClass(), L"parent", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200,
                                  nullptr, nullptr, nullptr, &cookie);
    ASSERT_TRUE(parent);
    EXPECT_EQ(seen_param, &cookie);
    HWND child = MakeWindow(L"child", nullptr, parent, WS_CHILD | WS_VISIBLE);
    ASSERT_TRUE(child);
    EXPECT_EQ(GetParent(child), parent);

    auto created = Recorder::Get().Filter({WM_NCCREATE, WM_CREATE, WM_PARENTNOTIFY});
    ASSERT_EQ(created.size(), 5u);
    EXPECT_EQ(created[0], std::make_pair(parent, WM_NCCREATE));
    EXPECT_EQ(created[1], std::make_pair(parent, WM_CREATE));
    EXPECT_EQ(created[4], std::make_pair(parent, WM_PARENTNOTIFY));

    Recorder::Get().Clear();
    ASSERT_TRUE(DestroyWindow(parent));
    auto destroyed = Recorder::Get().Filter({WM_DESTROY, WM_NCDESTROY});
    // WM_DESTROY goes parent first and then the child; WM_NCDESTROY goes child first and the
    // parent last.
    std::vector<std::pair<HWND, UINT>> expected{
        {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
    EXPECT_EQ(destroyed, expected);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    // A send to a destroyed handle returns 0 and sets ERROR_INVALID_WINDOW_HANDLE instead of
    // reaching any procedure.
    EXPECT_EQ(SendMessageW(parent, kPing, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// -1 from WM_CREATE makes creation return null, yet WM_DESTROY and WM_NCDESTROY are both still
// delivered. An unknown class also returns null and sets the error code checked below.
TEST_F(MessageTest, FailedCreateDestroysTheWindow) {
    Recorder::Get().SetNextHandler([](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_CREATE)
            return -1;
        return std::nullopt;
    });
    EXPECT_EQ(MakeWindow(L"refuses"), nullptr);
    auto seen = Recorder::Get().Filter({WM_DESTROY, WM_NCDESTROY});
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(
        CreateWindowExW(0, L"NoSuchClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), 1407u);
}

// The send returns 4*10+2=42, computed on the owner thread. A post returns before it is handled,
// so the test spins until the handler has stored lParam 6.
TEST_F(MessageTest, SendAndPostAcrossThreads) {
    std::atomic<DWORD> handler_thread{0};
    std::atomic<LPARAM> posted{0};
    WindowThread owner([&](HWND, UINT msg, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
        if (msg == kPing) {
            handler_thread = static_cast<DWORD>(vt::user::CurrentThreadId());
            return static_cast<LRESULT>(wp * 10 + lp);
        }
        if (msg == kPong)
            posted = lp;
        return std::nullopt;
    });
    EXPECT_EQ(SendMessageW(owner.hwnd(), kPing, 4, 2), 42);
    EXPECT_EQ(handler_thread, owner.thread_id());  // the procedure ran on the owner's thread
    ASSERT_TRUE(PostMessageW(owner.hwnd(), kPong, 5, 6));
    while (posted != 6)
        std::this_thread::yield();
    owner.Stop();
    EXPECT_FALSE(IsWindow(owner.hwnd()));
    EXPECT_EQ(SendMessageW(owner.hwnd(), kPing, 1, 1), 0);
    EXPECT_FALSE(PostMessageW(owner.hwnd(), kPing, 0, 0));
}

// A blocks in its send to B while B sends kPong back to A. A must answer the incoming send while
// it waits: 20+1=21, then B doubles it to 42.
TEST_F(MessageTest, BlockedSenderHandlesMessagesSentToItsOwnWindows) {
    // Thread B answers a send from A by sending back to A's window first.
    HWND a = MakeWindow(L"a", [](HWND, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (msg == kPong)
            return static_cast<LRESULT>(wp + 1);
        return std::nullopt;
    });
    WindowThread b([a](HWND, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (msg == kPing)
            return SendMessageW(a, kPong, wp, 0) * 2;
        return std::nullopt;
    });
    EXPECT_EQ(SendMessageW(b.hwnd(), kPing, 20, 0), 42);
    b.Stop();
    DestroyWindow(a);
}

// The owner is busy in its kPong handler until the main thread's send is queued, then destroys the
// window. The waiting sender gets 0 and the kPing handler never runs.
TEST_F(MessageTest, SenderGetsZeroWhenTheWindowIsDestroyedOrItsThreadEndsWhileItWaits) {
    std::atomic<bool> handled{false};
    std::atomic<bool> busy{false};
    WindowThread owner([&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == kPong) {
            busy = true;
            // Busy until the other thread's send is queued here, then the window goes.
            while (!(GetQueueStatus(0) & 0x0040))
                std::this_thread::yield();
            DestroyWindow(hwnd);
            return 0;
        }
        if (msg == kPing)
            handled = true;
        return std::nullopt;
    });
    PostMessageW(owner.hwnd(), kPong, 0, 0);
    while (!busy)
        std::this_thread::yield();
    EXPECT_EQ(SendMessageW(owner.hwnd(), kPing, 0, 0), 0);
    EXPECT_FALSE(handled);

    // The owner thread ends without pumping while a sender waits.
    std::promise<HWND> made;
    std::promise<void> release;
    auto release_future = release.get_future();
    // The quitter makes a window, waits until the main thread's send is pending, then ends without
    // pumping; the window dies with its thread and the sender gets 0.
    std::thread quitter([&] {
        HWND hwnd = MakeWindow(L"short-lived");
        made.set_value(hwnd);
        release_future.wait();
        while (!(GetQueueStatus(0) & 0x0040))
            std::this_thread::yield();
    });
    HWND doomed = made.get_future().get();
    release.set_value();
    EXPECT_EQ(SendMessageW(doomed, kPing, 0, 0), 0);
    quitter.join();
    EXPECT_FALSE(IsWindow(doomed));
}

// Timeouts use the virtual clock. The first send is answered with 5 at once. The second waits on
// an owner held in its kPong handler until the advancer moves the clock past the limit.
TEST_F(MessageTest, SendMessageTimeoutGivesUpOnTheClock) {
    vt::ScopedVirtualClock clock;
    std::atomic<bool> release{false};
    std::atomic<bool> busy{false};
    WindowThread owner([&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == kPong) {
            busy = true;
            while (!release)
                std::this_thread::yield();
        }
        if (msg == kPing)
            return 5;
        return std::nullopt;
    });
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(owner.hwnd(), kPing, 0, 0, SMTO_NORMAL, 1000, &result));
    EXPECT_EQ(result, 5u);

    PostMessageW(owner.hwnd(), kPong, 0, 0);
    while (!busy)
        std::this_thread::yield();
    // Advances only after the send has registered its wait with the clock, so the 1000 ms pass
    // while the sender is blocked.
    std::thread advancer([&] {
        clock->WaitForPendingTimers(1);
        clock->Advance(1000);
    });
    result = 77;
    EXPECT_FALSE(SendMessageTimeoutW(owner.hwnd(), kPing, 0, 0, SMTO_NORMAL, 1000, &result));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    // On a timeout the result is left as it was (77), not zeroed.
    EXPECT_EQ(result, 77u);
    advancer.join();
    // Frees the owner thread still spinning in its kPong handler so it can stop.
    release = true;
}

// SetTimer returns the id it was given. At 499 ms nothing is due; at 1599 ms three periods have
// passed but only one WM_TIMER comes, carrying the id in wParam.
TEST_F(MessageTest, TimersFollowTheVirtualClock) {
    vt::ScopedVirtualClock clock;
    HWND hwnd = MakeWindow(L"timed");
    ASSERT_EQ(SetTimer(hwnd, 22, 500, nullptr), 22u);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    clock->Advance(499);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    clock->Advance(1100);  // three periods pass: still one WM_TIMER, as on Windows
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.wParam, 22u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    // Posted messages come before a due timer.
    clock->Advance(500);
    PostMessageW(hwnd, kPing, 0, 0);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, kPing);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);

    // The second KillTimer fails because the timer is already gone; after it no WM_TIMER comes
    // however far the clock moves.
    EXPECT_TRUE(KillTimer(hwnd, 22));
    EXPECT_FALSE(KillTimer(hwnd, 22));
    clock->Advance(5000);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));

    // A thread timer with a callback runs through DispatchMessageW.
    static int calls = 0;
    calls = 0;
    // With a null window SetTimer picks a non-zero id itself, and DispatchMessageW calls the
    // callback for the WM_TIMER.
    UINT_PTR id = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
    ASSERT_NE(id, 0u);
    clock->Advance(100);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    DispatchMessageW(&msg);
    EXPECT_EQ(calls, 1);
    KillTimer(nullptr, id);
    DestroyWindow(hwnd);
}

// The pump thread blocks in GetMessageW; the main thread advances the clock only after the timer
// is set, and the pump must wake with WM_TIMER.
TEST_F(MessageTest, GetMessageWakesForATimerWhenAnotherThreadAdvancesTheClock) {
    vt::ScopedVirtualClock clock;
    std::promise<void> armed;
    std::thread pump([&] {
        HWND hwnd = MakeWindow(L"waiter");
        SetTimer(hwnd, 1, 1000, nullptr);
        armed.set_value();
        MSG msg;
        ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
        EXPECT_EQ(msg.message, WM_TIMER);
        DestroyWindow(hwnd);
    });
    armed.get_future().wait();
    clock->Advance(1000);
    pump.join();
}

// GetMessageW filtered to b waits past a's kPing already in the queue. Afterwards the queue is
// drained, and WaitMessage must return for the post of lParam 99 made after that last look.
TEST_F(MessageTest, AFilteredGetMessageWaitsPastMessagesItDoesNotWant) {
    std::promise<void> queued;
    std::promise<void> looked;
    std::atomic<bool> done{false};
    std::thread pump([&] {
        HWND a = MakeWindow(L"a");
        HWND b = MakeWindow(L"b");
        PostMessageW(a, kPing, 0, 0);  // not what the loop below asks for
        queued.set_value();
        MSG msg;
        ASSERT_TRUE(GetMessageW(&msg, b, 0, 0));
        EXPECT_EQ(msg.hwnd, b);
        EXPECT_EQ(msg.message, kPong);
        // WaitMessage returns for what arrives after the last look only.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        looked.set_value();
        WaitMessage();
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.lParam, 99);
        done = true;
        DestroyWindow(a);
        DestroyWindow(b);
    });
    queued.get_future().wait();
    HWND b = FindWindowW(L"VtTestWindow", L"b");
    ASSERT_TRUE(b);
    PostMessageW(b, kPong, 0, 0);
    looked.get_future().wait();
    PostMessageW(b, kPing, 0, 99);
    pump.join();
    EXPECT_TRUE(done);
}

// The queue is drained first so messages from creating the window do not satisfy the wait. With a
// zero timeout and nothing new it times out. A post gives WAIT_OBJECT_0 plus the object count
// (here 1); the event gives WAIT_OBJECT_0.
TEST_F(MessageTest, MsgWaitReturnsForAnObjectOrANewMessage) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HWND hwnd = MakeWindow(L"msgwait");
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    std::thread poster([hwnd] { PostMessageW(hwnd, kPing, 0, 0); });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT),
              WAIT_OBJECT_0 + 1);
    poster.join();
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    std::thread setter([event] { SetEvent(event); });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    setter.join();
    CloseHandle(event);
    DestroyWindow(hwnd);
}

// A loop of the test's own in place of GLib's: RunUntil sleeps until Wake, and
// a Wake that comes before it sleeps is kept, as GLib keeps a wakeup.
class SleepingLoop : public vt::ThreadLoop {
public:
    void RunUntil(const std::function<bool()>& ready) override {
        while (!ready()) {
            std::unique_lock<std::mutex> lock(mutex_);
            woken_cv_.wait(lock, [&] { return woken_; });
            woken_ = false;
        }
    }
    void Poll() override {}
    void Wake() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            woken_ = true;
        }
        woken_cv_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_cv_;
    bool woken_ = false;
};

// Each way a thread waits for its queue must wake for every post of another
// thread, however the post falls against the moment it goes to sleep: the
// poster posts one message, waits until it is handled, and posts the next, so
// the window thread goes to sleep just as most posts arrive; then in bursts. A
// lost wake-up leaves the window thread asleep with a message in its queue.
TEST_F(MessageTest, EveryWaitWakesForEachPostFromAnotherThread) {
    // kTotal is 2000 single posts plus 20 bursts of 100, so 4000 kPing messages per kind of wait.
    enum class Wait { GetMessage, WaitMessage, MsgWait, ThreadLoop };
    constexpr int kOneByOne = 2000;
    constexpr int kBursts = 20;
    constexpr int kBurst = 100;
    constexpr int kTotal = kOneByOne + kBursts * kBurst;
    for (Wait wait : {Wait::GetMessage, Wait::WaitMessage, Wait::MsgWait, Wait::ThreadLoop}) {
        SCOPED_TRACE(static_cast<int>(wait));
        std::mutex mutex;
        std::condition_variable changed;
        int handled = 0;
        std::promise<HWND> made;
        std::promise<void> finished;
        std::thread pump([&] {
            // Installed before the window is made, so GetMessageW on this thread waits through the
            // SleepingLoop.
            if (wait == Wait::ThreadLoop)
                vt::SetThreadLoop(std::make_shared<SleepingLoop>());
            HWND hwnd = MakeWindow(L"wakes");
            made.set_value(hwnd);
            MSG msg;
            for (int n = 0; n < kTotal;) {
                bool got = false;
                switch (wait) {
                    case Wait::GetMessage:
                    case Wait::ThreadLoop:
                        got = GetMessageW(&msg, nullptr, 0, 0) > 0;
                        break;
                    case Wait::WaitMessage:
                        // When nothing is queued the thread waits, then loops back to peek; `got`
                        // only decides whether msg is looked at below.
                        got = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) || !WaitMessage();
                        break;
                    case Wait::MsgWait:
                        got = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) ||
                              MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT) !=
                                  WAIT_OBJECT_0;
                        break;
                }
                // Only kPing counts, so messages from making the window or a wait that returned
                // without one are skipped.
                if (!got || msg.message != kPing)
                    continue;
                std::lock_guard<std::mutex> lock(mutex);
                handled = ++n;
                changed.notify_all();
            }
            DestroyWindow(hwnd);
            vt::SetThreadLoop(nullptr);
            finished.set_value();
        });
        HWND hwnd = made.get_future().get();
        // Waits up to 60 s for the count, so a lost wake-up shows as a failure instead of a hang.
        auto await_handled = [&](int count) {
            std::unique_lock<std::mutex> lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(60),
                                    [&] { return handled >= count; });
        };
        int posted = 0;
        bool woke = true;
        // Each post waits for the previous one to be handled, so the pump is going back to sleep
        // as the next post arrives.
        for (int i = 0; i < kOneByOne && woke; ++i) {
            ASSERT_TRUE(PostMessageW(hwnd, kPing, 0, ++posted));
            woke = await_handled(posted);
        }
        for (int b = 0; b < kBursts && woke; ++b) {
            for (int i = 0; i < kBurst; ++i)
                ASSERT_TRUE(PostMessageW(hwnd, kPing, 0, ++posted));
            woke = await_handled(posted);
        }
        EXPECT_TRUE(woke) << "the window thread slept with " << posted - handled
                          << " messages queued";
        // Unblocks a thread that missed a wake-up, so that the test ends.
        auto done = finished.get_future();
        // Keeps posting every 100 ms until the pump thread reports it is done.
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            PostMessageW(hwnd, kPing, 0, 0);
        pump.join();
    }
}

// Depth 1 posts kPing(2), whose dispatch runs modal(2), which posts kPing(3); depth 3 posts
// quit(3). Each loop ends on the quit and, above depth 1, reposts it for the loop around it, so
// the order is 1,2,3,-3,-2,-1.
TEST_F(MessageTest, ModalLoopsNest) {
    std::vector<int> order;
    HWND hwnd = MakeWindow(L"modal");
    std::function<void(int)> modal = [&](int depth) {
        order.push_back(depth);
        if (depth < 3) {
            PostMessageW(hwnd, kPing, static_cast<WPARAM>(depth + 1), 0);
        } else {
            PostQuitMessage(depth);
        }
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0))
            DispatchMessageW(&msg);
        order.push_back(-depth);
        // The inner loop ate the quit; hand it on to the loop around it.
        if (depth > 1)
            PostQuitMessage(static_cast<int>(msg.wParam));
    };
    Recorder::Get().SetHandler(hwnd,
                               [&](HWND, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
                                   if (msg == kPing) {
                                       modal(static_cast<int>(wp));
                                       return 0;
                                   }
                                   return std::nullopt;
                               });
    modal(1);
    std::vector<int> expected{1, 2, 3, -3, -2, -1};
    EXPECT_EQ(order, expected);
    DestroyWindow(hwnd);
}

// The subclass is captureless so that unary + turns it into a WNDPROC; `original` is static for
// the same reason. SetWindowLongPtrW returns the procedure it replaced.
TEST_F(MessageTest, WindowLongsSubclassingAndExtraBytes) {
    HWND hwnd = MakeWindow(L"longs");
    static WNDPROC original = nullptr;
    original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    auto subclass = [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == kPing)
            return 99;
        return CallWindowProcW(original, h, msg, wp, lp);
    };
    EXPECT_EQ(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+subclass)),
              reinterpret_cast<LONG_PTR>(original));
    EXPECT_EQ(SendMessageW(hwnd, kPing, 0, 0), 99);
    // Handed on to the original procedure, which answers with the length of "longs", 5.
    EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0), 5);

    int object = 0;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&object));
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&object));
    // Offset 8 holds a 64-bit value; the 32 bits at offset 12 are its high half, 0x11223344, which
    // SetWindowLongW returns as the previous value. Reading 8 bytes at offset 16 fails with 0 and
    // sets the error checked below.
    SetWindowLongPtrW(hwnd, 8, 0x1122334455667788);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, 8), 0x1122334455667788);
    EXPECT_EQ(SetWindowLongW(hwnd, 12, 5), 0x11223344);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, 16), 0);
    EXPECT_EQ(GetLastError(), 1413u);

    DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>((style & ~WS_CAPTION) | WS_CLIPCHILDREN));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & WS_CLIPCHILDREN,
              WS_CLIPCHILDREN);
    // The subclass hands everything else on to the procedure it replaced.
    EXPECT_EQ(Recorder::Get().Filter({WM_STYLECHANGING, WM_STYLECHANGED}).size(), 2u);
    // Restores the original procedure before destruction so the test's lambda is not called for
    // the destroy messages.
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    DestroyWindow(hwnd);
}

// A thread keeps the window it posted to, dispatched to and read the user data of last; a
// window that goes, or user data that changes, is seen at once all the same.
TEST_F(MessageTest, WhatAThreadKeepsOfAWindowFollowsItsChanges) {
    HWND first = MakeWindow(L"first");
    int a = 0, b = 0;
    SetWindowLongPtrW(first, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&a));
    EXPECT_EQ(GetWindowLongPtrW(first, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&a));
    SetWindowLongPtrW(first, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&b));
    EXPECT_EQ(GetWindowLongPtrW(first, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&b));

    ASSERT_TRUE(PostMessageW(first, kPing, 0, 0));
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, first, 0, 0, PM_REMOVE));
    DispatchMessageW(&msg);
    DestroyWindow(first);
    // After destruction a post fails, user data reads 0 with ERROR_INVALID_WINDOW_HANDLE, and
    // dispatching a MSG that still names the window returns 0 with the same error.
    EXPECT_FALSE(PostMessageW(first, kPing, 0, 0));
    EXPECT_EQ(GetWindowLongPtrW(first, GWLP_USERDATA), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    msg.hwnd = first;
    SetLastError(0);
    EXPECT_EQ(DispatchMessageW(&msg), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));

    // Another window's messages and user data are its own.
    HWND second = MakeWindow(L"second");
    Recorder::Get().ClearSeen();
    ASSERT_TRUE(PostMessageW(second, kPing, 7, 0));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, second);
    DispatchMessageW(&msg);
    EXPECT_EQ(Recorder::Get().Filter({kPing}),
              (std::vector<std::pair<HWND, UINT>>{{second, kPing}}));
    EXPECT_EQ(GetWindowLongPtrW(second, GWLP_USERDATA), 0);
    DestroyWindow(second);
}

// The work area becomes 1024x728. Adding SWP_NOZORDER in WM_WINDOWPOSCHANGING drops the
// HWND_TOPMOST request, and 0 from WM_NCCALCSIZE makes the whole window client area.
TEST_F(MessageTest, PositionAndShowStateFollowWindowsRules) {
    vt::SetScreenSize(1024, 768);
    HWND hwnd =
        MakeWindow(L"geometry", [](HWND, UINT msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
            if (msg == WM_WINDOWPOSCHANGING)
                reinterpret_cast<WINDOWPOS*>(lp)->flags |= SWP_NOZORDER;
            if (msg == WM_NCCALCSIZE)
                return 0;  // the whole window is client area
            return std::nullopt;
        });
    Recorder::Get().ClearSeen();
    ASSERT_TRUE(SetWindowPos(hwnd, HWND_TOPMOST, 5, 6, 300, 200, SWP_SHOWWINDOW));
    EXPECT_FALSE(GetWindowLongW(hwnd, GWL_EXSTYLE) &
                 WS_EX_TOPMOST);  // the handler kept the z-order
    EXPECT_TRUE(IsWindowVisible(hwnd));
    RECT r;
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 5);
    // The window at (5,6) sized 300x200 ends at 6+200=206; ScreenToClient turns (15,16) into
    // (15-5, 16-6) = (10,10).
    EXPECT_EQ(r.bottom, 206);
    GetClientRect(hwnd, &r);
    EXPECT_EQ(r.right, 300);
    POINT p{15, 16};
    ScreenToClient(hwnd, &p);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 10);
    auto sizes = Recorder::Get().Filter({WM_SIZE, WM_MOVE});
    EXPECT_EQ(sizes.size(), 2u);

    // Maximizing fills the work area, 1024x(768-40). Minimizing clears the maximized state, and
    // restoring brings back the left 5 and right 305 set earlier.
    ShowWindow(hwnd, SW_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(hwnd));
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.right - r.left, 1024);
    EXPECT_EQ(r.bottom - r.top, 768 - 40);
    ShowWindow(hwnd, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(hwnd));
    EXPECT_FALSE(IsZoomed(hwnd));
    ShowWindow(hwnd, SW_RESTORE);
    EXPECT_FALSE(IsIconic(hwnd));
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.right, 305);
    ShowWindow(hwnd, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    // Puts back the default model size so later tests see 1366x768.
    vt::SetScreenSize(1366, 768);
    DestroyWindow(hwnd);
}

// A paint covers what was invalidated since the last one, not the whole window: a press on
// one control repaints that control.
TEST_F(MessageTest, APaintCoversTheUnionOfWhatWasInvalidated) {
    std::vector<RECT> painted;
    HWND hwnd = MakeWindow(L"update", [&](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_NCCALCSIZE)
            return 0;
        if (msg != WM_PAINT)
            return std::nullopt;
        PAINTSTRUCT ps{};
        BeginPaint(h, &ps);
        painted.push_back(ps.rcPaint);
        EndPaint(h, &ps);
        return 0;
    });
    SetWindowPos(hwnd, nullptr, 0, 0, 300, 200, SWP_SHOWWINDOW | SWP_NOZORDER);
    UpdateWindow(hwnd);
    auto paint = [&] {
        painted.clear();
        UpdateWindow(hwnd);
        return painted.size() == 1 ? painted[0] : RECT{-1, -1, -1, -1};
    };
    auto same = [](RECT a, RECT b) { return EqualRect(&a, &b) != FALSE; };
    const RECT a{10, 10, 20, 20}, b{50, 5, 60, 15}, outside{400, 0, 500, 50};
    const RECT across{250, 150, 350, 250}, clipped{250, 150, 300, 200};

    InvalidateRect(hwnd, &a, FALSE);
    InvalidateRect(hwnd, &b, FALSE);
    EXPECT_TRUE(same(paint(), RECT{10, 5, 60, 20}));
    InvalidateRect(hwnd, &across, FALSE);
    EXPECT_TRUE(same(paint(), clipped));
    InvalidateRect(hwnd, &a, FALSE);
    InvalidateRect(hwnd, nullptr, FALSE);
    EXPECT_TRUE(same(paint(), RECT{0, 0, 300, 200}));

    // Nothing to paint outside the client; validating part of the update keeps it.
    InvalidateRect(hwnd, &outside, FALSE);
    EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE));
    InvalidateRect(hwnd, &b, FALSE);
    ValidateRect(hwnd, &a);
    EXPECT_TRUE(same(paint(), b));
    InvalidateRect(hwnd, &a, FALSE);
    ValidateRect(hwnd, &across);
    ValidateRect(hwnd, &a);
    EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE));
    DestroyWindow(hwnd);
}

// Posts stop succeeding at 10000 with the error code checked below. Removing one message makes
// room for exactly one more; draining the queue frees all of it.
TEST_F(MessageTest, APostedQueueHasAQuotaAndIconsStayWithTheWindow) {
    HWND hwnd = MakeWindow(L"quota");
    int posted = 0;
    while (PostMessageW(hwnd, kPing, 0, 0))
        ++posted;
    EXPECT_EQ(posted, 10000);
    EXPECT_EQ(GetLastError(), 1816u);
    // Taking one makes room for one: the messages the thread took out of the
    // queue with it and has not handled yet still count.
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, hwnd, kPing, kPing, PM_REMOVE));
    EXPECT_TRUE(PostMessageW(hwnd, kPing, 0, 0));
    EXPECT_FALSE(PostMessageW(hwnd, kPing, 0, 0));
    while (PeekMessageW(&msg, hwnd, kPing, kPing, PM_REMOVE)) {
    }
    EXPECT_TRUE(PostMessageW(hwnd, kPing, 0, 0));

    // WM_SETICON with wParam 1 returns the previous icon (none) and WM_GETICON 1 returns the
    // stored one; wParam 0 has none.
    HICON big = LoadIconW(nullptr, MAKEINTRESOURCEW(107));
    EXPECT_EQ(SendMessageW(hwnd, WM_SETICON, 1, reinterpret_cast<LPARAM>(big)), 0);
    EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, 1, 0), reinterpret_cast<LRESULT>(big));
    EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, 0, 0), 0);
    DestroyWindow(hwnd);
}

// The thread takes its posted messages from the queue in batches; what it holds
// still gives way to sent messages, goes with a destroyed window and shows in
// the queue's status.
TEST_F(MessageTest, PostedMessagesTheThreadHoldsKeepTheQueuesRules) {
    HWND a = MakeWindow(L"a");
    HWND b = MakeWindow(L"b");
    ASSERT_TRUE(PostMessageW(a, kPing, 0, 1));
    ASSERT_TRUE(PostMessageW(b, kPing, 0, 2));
    ASSERT_TRUE(PostMessageW(a, kPing, 0, 3));
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.lParam, 1);
    EXPECT_TRUE(GetQueueStatus(0) & 0x0008);  // QS_POSTMESSAGE

    Recorder::Get().ClearSeen();
    std::thread([a] { EXPECT_TRUE(SendNotifyMessageW(a, kPong, 0, 0)); }).join();
    ASSERT_TRUE(DestroyWindow(b));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.lParam, 3);  // b's message went with b
    std::vector<std::pair<HWND, UINT>> sent_first{{a, kPong}};
    EXPECT_EQ(Recorder::Get().Filter({kPong}), sent_first);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(GetQueueStatus(0) & 0x0008);
    DestroyWindow(a);
}

// Showing the popup activates and focuses it. Showing the owner with SW_SHOWNOACTIVATE leaves the
// popup active. Destroying the popup gives activation and focus back to the owner, which hears
// WM_ACTIVATE and WM_SETFOCUS.
TEST_F(MessageTest, ShowingActivatesAndFocusesTheWindow) {
    HWND owner = MakeWindow(L"owner");
    HWND popup = MakeWindow(L"popup", nullptr, owner);
    Recorder::Get().ClearSeen();
    ShowWindow(popup, SW_SHOW);
    EXPECT_EQ(GetActiveWindow(), popup);
    EXPECT_EQ(GetFocus(), popup);
    std::vector<std::pair<HWND, UINT>> expected{{popup, WM_ACTIVATE}, {popup, WM_SETFOCUS}};
    EXPECT_EQ(Recorder::Get().Filter({WM_ACTIVATE, WM_SETFOCUS}), expected);
    ShowWindow(owner, SW_SHOWNOACTIVATE);
    EXPECT_EQ(GetActiveWindow(), popup);
    Recorder::Get().ClearSeen();
    DestroyWindow(popup);
    // Activation falls back to the owner, which is told and takes the keys back (as a modal
    // box closes over its window).
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(GetFocus(), owner);
    expected = {{owner, WM_ACTIVATE}, {owner, WM_SETFOCUS}};
    EXPECT_EQ(Recorder::Get().Filter({WM_ACTIVATE, WM_SETFOCUS}), expected);
    DestroyWindow(owner);
}

// `desk` adds SWP_NOZORDER to every move, so KeepsItsPlace is true for it. Each of the five cases
// is heard as one kStacked, and StackedAfter reports the insert-after handle of that last move.
TEST_F(MessageTest, TheObserverHearsMovesInTheZOrderAndTheForegroundButNotAWindowThatKeepsItsPlace) {
    std::vector<std::pair<HWND, vt::WindowChange>> heard;
    vt::SetWindowObserver([&](HWND hwnd, vt::WindowChange change) {
        if (change == vt::WindowChange::kStacked || change == vt::WindowChange::kForeground)
            heard.emplace_back(hwnd, change);
    });
    HWND a = MakeWindow(L"a");
    HWND b = MakeWindow(L"b");
    HWND desk = MakeWindow(L"desk", [](HWND, UINT msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
        if (msg == WM_WINDOWPOSCHANGING)
            reinterpret_cast<WINDOWPOS*>(lp)->flags |= SWP_NOZORDER;
        return std::nullopt;
    });
    EXPECT_FALSE(vt::KeepsItsPlace(a));
    EXPECT_TRUE(vt::KeepsItsPlace(desk));
    EXPECT_EQ(vt::StackedAfter(a), nullptr);
    using Heard = std::vector<std::pair<HWND, vt::WindowChange>>;
    struct Case {
        HWND window, after;
    } cases[] = {{a, HWND_BOTTOM}, {a, b}, {a, HWND_TOPMOST}, {a, HWND_NOTOPMOST}, {b, HWND_TOP}};
    for (const Case& c : cases) {
        heard.clear();
        SetWindowPos(c.window, c.after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        EXPECT_EQ(heard, (Heard{{c.window, vt::WindowChange::kStacked}}));
        EXPECT_EQ(vt::StackedAfter(c.window), c.after);
    }
    // The last case put b at the top, so a follows it.
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);
    heard.clear();
    // A move with SWP_NOZORDER, and a raise that desk refuses, must both stay unheard.
    SetWindowPos(a, nullptr, 1, 1, 10, 10, SWP_NOZORDER);
    SetWindowPos(desk, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(heard.empty()) << "a move without a new place, or refused";
    // Bringing a forward raises it, heard as kStacked, then reports kForeground; desk keeps its
    // place, so only kForeground is heard for it.
    SetForegroundWindow(a);
    EXPECT_EQ(heard, (Heard{{a, vt::WindowChange::kStacked}, {a, vt::WindowChange::kForeground}}));
    heard.clear();
    SetForegroundWindow(desk);
    EXPECT_EQ(heard, (Heard{{desk, vt::WindowChange::kForeground}}));
    vt::SetWindowObserver(nullptr);
    for (HWND w : {a, b, desk})
        DestroyWindow(w);
}

// lParam bit 29 is the one that marks Alt as held. With default handling, pumping the queue
// afterwards ends in the window's destruction; a procedure that answers WM_SYSKEYDOWN itself keeps
// its window.
TEST_F(MessageTest, AltF4BecomesACloseUnlessTheWindowSwallowsIt) {
    HWND plain = MakeWindow(L"plain");
    SendMessageW(plain, WM_SYSKEYDOWN, VK_F4, 1 << 29);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_FALSE(IsWindow(plain));

    HWND guarded =
        MakeWindow(L"guarded", [](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (msg == WM_SYSKEYDOWN)
                return 0;
            return std::nullopt;
        });
    SendMessageW(guarded, WM_SYSKEYDOWN, VK_F4, 1 << 29);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_TRUE(IsWindow(guarded));
    DestroyWindow(guarded);
}

}  // namespace
