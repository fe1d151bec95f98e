/*
 * Sends and posts messages to a HostWindow from a worker thread and the test thread. It checks
 * that each message is recorded with its sent flag, that its text is copied while the call lasts,
 * that replies and after-handlers run, and that record ticks follow the virtual clock.
 */
#include "testing/hostwindow/host_window.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/proc/clock.h"

namespace {

constexpr UINT kText = 0xFBA;
constexpr UINT kAsk = WM_USER + 38;

TEST(HostWindowTest, RecordsSentTextsRepliesAndWaits) {
    vt::ScopedVirtualClock clock;
    vt::testing::HostWindow host;
    host.SetTextCopier(kText, vt::testing::WideTextAtWParam);
    host.SetReply(kAsk, [](const vt::testing::HostRecord& r) { return r.wparam == 1 ? 1 : 0; });
    int after_calls = 0;
    host.SetAfter(kAsk, [&](const vt::testing::HostRecord&) { ++after_calls; });

    // Sending from a second thread makes each call cross-thread, so its record is marked sent.
    std::thread worker([&] {
        // The text lives only for the duration of the call, as a sender's buffer does.
        auto text = std::make_unique<std::wstring>(L"好友消息");
        EXPECT_EQ(SendMessageW(host.hwnd(), kText, reinterpret_cast<WPARAM>(text->c_str()), 0), 0);
        // Freeing the string before the checks shows that the copier took its copy during the
        // call.
        text.reset();
        EXPECT_EQ(SendMessageW(host.hwnd(), kAsk, 1, 0), 1);
        EXPECT_EQ(SendMessageW(host.hwnd(), kAsk, 2, 0), 0);
    });
    worker.join();
    clock->Advance(250);
    PostMessageW(host.hwnd(), WM_USER + 7, 3, 4);

    auto posted = host.WaitFor(WM_USER + 7, [](const auto& r) { return r.lparam == 4; });
    ASSERT_TRUE(posted);
    EXPECT_FALSE(posted->sent);
    auto text = host.Records(kText);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].text, L"好友消息");
    EXPECT_TRUE(text[0].sent);
    // The 250 is exactly the virtual clock advance made between the sends and the post.
    EXPECT_EQ(posted->tick - text[0].tick, 250u);
    EXPECT_EQ(host.Records(kAsk).size(), 2u);
    EXPECT_EQ(after_calls, 2);

    DWORD ran_on = 0;
    host.RunOnThread([&] { ran_on = GetWindowThreadProcessId(host.hwnd(), nullptr); });
    EXPECT_EQ(ran_on, host.thread_id());
    host.Clear();
    EXPECT_TRUE(host.Records().empty());
}

}  // namespace
