// Cycle timer, cached clock, timing wheel and settings.
#include "meshcore/sockloom/timers.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/property_tree/ptree.hpp>
#include <future>
#include <sstream>

#include "meshcore/sockloom/config_mgr.h"
#include "meshcore/sockloom/services_mgr.h"
#include "meshcore/sockloom/settings_file.h"
#include "meshcore/sockloom/tests/log_capture.h"
#include "meshcore/sockloom/time_source.h"
#include "meshcore/sockloom/work_task.h"
#include "platform/proc/clock.h"

namespace sockloom {
namespace {

// Manual ticks and a short heartbeat, so nothing here waits on real time.
std::shared_ptr<boost::property_tree::ptree> fast_settings() {
    // A tick period of 0 makes Cycle_Timer::start_thread return without starting a thread, so
    // these tests call tick() themselves.
    auto tree = std::make_shared<boost::property_tree::ptree>();
    tree->put("sockloom.Cycle_Timer.TICK_MILLISECONDS", 0);
    tree->put("sockloom.Work_Task.HEART_TIME", 10);
    return tree;
}

struct SockloomTimers : ::testing::Test {
    void SetUp() override { Config_Mgr::instance().set_tree(fast_settings()); }
    // Stops the network and the cycle thread, which also clears every timer registration, and
    // drops the tree, so these singletons carry nothing into the next test.
    void TearDown() override {
        Services_Mgr::instance().stop_network();
        Cycle_Timer::instance().stop_thread();
        Config_Mgr::instance().set_tree(nullptr);
    }
};

TEST_F(SockloomTimers, PeriodicRegistrationRunsOnItsTicksAndNotAfterStop) {
    auto& timer = Cycle_Timer::instance();
    // Clears registrations left behind by earlier tests, so only the one added below can fire.
    timer.stop_thread();
    std::vector<int> fired;
    int tick = 0;
    // Period 5: the count-down starts at 5 and reaches 0 on ticks 5, 10 and 15, then starts again.
    timer.add_timer(5, [&] { fired.push_back(tick); });
    for (tick = 1; tick <= 15; ++tick)
        timer.tick();
    EXPECT_EQ(fired, (std::vector<int>{5, 10, 15}));
    // stop_thread clears every registration, so ticks 16..25 fire nothing.
    timer.stop_thread();
    for (tick = 16; tick <= 25; ++tick)
        timer.tick();
    EXPECT_EQ(fired.size(), 3u);
}

TEST_F(SockloomTimers, CachedClockMovesOnlyWithTicksAndAgainAfterRestart) {
    auto& clock = Time_Provider::instance();
    ASSERT_EQ(Services_Mgr::instance().start_network(), 0);
    auto before = clock.now();
    // Between ticks the cached clock stays fixed; each tick adds exactly one second.
    EXPECT_EQ(clock.now(), before);
    Cycle_Timer::instance().tick();
    EXPECT_EQ(clock.now() - before, boost::posix_time::seconds(1));

    Services_Mgr::instance().stop_network();
    // The clock is read afresh after the restart. Two ticks must give 2 s, so the restart must not
    // leave a second one-second registration behind.
    ASSERT_EQ(Services_Mgr::instance().start_network(), 0);
    auto restarted = clock.now();
    Cycle_Timer::instance().tick();
    Cycle_Timer::instance().tick();
    EXPECT_EQ(clock.now() - restarted, boost::posix_time::seconds(2));
}

TEST_F(SockloomTimers, CycleThreadFollowsThePlatformClock) {
    vt::ScopedVirtualClock clock(1'700'000'000'000'000);
    auto tree = fast_settings();
    // A nonzero period makes start_thread run the cycle thread, which waits on the virtual clock.
    tree->put("sockloom.Cycle_Timer.TICK_MILLISECONDS", 1000);
    Config_Mgr::instance().set_tree(tree);
    ASSERT_EQ(Services_Mgr::instance().start_network(), 0);
    auto& provider = Time_Provider::instance();
    int64_t start = provider.now_micros();
    int64_t unix_seconds = 1'700'000'000;
    // The cached clock holds local time in whole seconds: the UTC seconds plus the local offset,
    // times 10^6.
    EXPECT_EQ(start, (unix_seconds + detail::local_offset_seconds(unix_seconds)) * 1000000);
    for (int i = 1; i <= 3; ++i) {
        // Waits until the cycle thread sleeps toward its next deadline, then moves virtual time
        // one period so that one tick runs; the loop below spins until that tick's second is
        // visible.
        clock->WaitForPendingTimers(1);  // the cycle thread waits for its next tick
        clock->Advance(1000);
        while (provider.now_micros() != start + i * 1000000LL)
            std::this_thread::yield();
    }
    Services_Mgr::instance().stop_network();
}

TEST(SockloomIteratorTimer, EntriesFireAfterTheirVisits) {
    Iterator_Timer wheel(false);
    std::vector<uint64_t> fired;
    auto record = [&](int kind, uint64_t value) {
        EXPECT_EQ(kind, 1);
        fired.push_back(value);
    };
    // Before start_thread the wheel is disabled and add_timer returns 0.
    EXPECT_EQ(wheel.add_timer(1, 1, record, false), 0u);  // not started
    wheel.start_thread();
    uint64_t once = wheel.add_timer(2, 7, record, false);
    uint64_t repeat = wheel.add_timer(1, 9, record, true);
    uint64_t removed = wheel.add_timer(1, 5, record, true);
    // Removal succeeds once; after that the id is gone from the index.
    EXPECT_TRUE(wheel.remove_timer(removed));
    EXPECT_FALSE(wheel.remove_timer(removed));
    // Each slot is visited once per 10 steps; new entries wait a full round.
    for (int i = 0; i < 9; ++i)
        wheel.step();
    EXPECT_TRUE(fired.empty());
    // The tenth step reaches the slot the entries went into: the period-1 repeat fires, and the
    // period-2 one-time entry counts down to 1.
    wheel.step();
    EXPECT_EQ(fired, (std::vector<uint64_t>{9}));
    for (int i = 0; i < 10; ++i)
        wheel.step();
    // On the second visit both fire; the one-time entry is then erased from its slot and from the
    // index.
    EXPECT_EQ(fired, (std::vector<uint64_t>{9, 7, 9}));
    EXPECT_FALSE(wheel.remove_timer(once));  // one-time entries leave the wheel
    wheel.stop_thread();
    // stop_thread empties every slot and the index, so even the repeating entry is gone.
    EXPECT_FALSE(wheel.remove_timer(repeat));
}

TEST(SockloomConfig, GetUintTable) {
    auto tree = std::make_shared<boost::property_tree::ptree>();
    tree->put("a.b.good", "42");
    tree->put("a.b.text", "4x");
    tree->put("a.b.negative", "-1");
    tree->put("a.b.empty", "");
    auto& config = Config_Mgr::instance();
    uint32_t out = 0;
    // get_uint fails while no tree is set.
    EXPECT_FALSE(config.get_uint("a.b.good", out));  // no tree yet
    config.set_tree(tree);
    struct Case {
        const char* key;
        bool ok;
    } cases[] = {{"a.b.good", true},   {"a.b.text", false},    {"a.b.negative", false},
                 {"a.b.empty", false}, {"a.b.missing", false}, {"", false}};
    // Trailing letters, a minus sign, an empty value, a missing key and an empty key must each
    // fail.
    for (auto c : cases)
        EXPECT_EQ(config.get_uint(c.key, out), c.ok) << c.key;
    // Read again so that out is checked right after the good key.
    config.get_uint("a.b.good", out);
    EXPECT_EQ(out, 42u);
    config.set_tree(nullptr);
}

TEST(SockloomConfig, SettingsFileLinesTable) {
    testing::install_log_capture();
    testing::clear_captured_lines();
    std::istringstream file(
        "# a comment\n"
        "  sockloom.Work_Task.HEART_TIME = 500  \n"
        "sockloom.Work_Task.MAX_SOCKET_SET_VEC_SIZE = 1\n"
        "sockloom.Work_Socket.max_pkg_size = big\n"
        "sockloom.Cycle_Timer.TICK_MILLISECONDS = 0\n"
        "sockloom.crypto.header_key = 1234567890123456789\n"
        "sockloom.Work_Tsk.HEART_TIME = 100\n"
        "no equals sign\n"
        "; another comment\n"
        "site.hosts = a.example,b.example\n");
    auto rules = sockloom_setting_rules();
    rules.push_back({"site.hosts", Setting_Rule::text});
    auto tree = parse_settings(file, "meshcore.conf", rules);
    using boost::property_tree::ptree;
    auto get = [&](const char* key) {
        return tree.get_optional<std::string>(ptree::path_type(key, '.'));
    };
    // Blanks around the key and the value are trimmed.
    EXPECT_EQ(get("sockloom.Work_Task.HEART_TIME"), std::string("500"));
    EXPECT_EQ(get("site.hosts"), std::string("a.example,b.example"));
    // A refused value or an unknown key leaves no entry in the tree.
    for (const char* refused :
         {"sockloom.Work_Task.MAX_SOCKET_SET_VEC_SIZE", "sockloom.Work_Socket.max_pkg_size",
          "sockloom.Cycle_Timer.TICK_MILLISECONDS", "sockloom.crypto.header_key",
          "sockloom.Work_Tsk.HEART_TIME"})
        EXPECT_FALSE(get(refused)) << refused;
    // Each problem is logged as file:line|key|reason.
    for (const char* line :
         {"meshcore.conf:3|sockloom.Work_Task.MAX_SOCKET_SET_VEC_SIZE|\"1\" outside 2..1000; "
          "default kept",
          "meshcore.conf:4|sockloom.Work_Socket.max_pkg_size|\"big\" not an unsigned number",
          "meshcore.conf:5|sockloom.Cycle_Timer.TICK_MILLISECONDS|\"0\" outside",
          "meshcore.conf:6|sockloom.crypto.header_key|not exactly 20 decimal digits; default kept",
          "meshcore.conf:7|sockloom.Work_Tsk.HEART_TIME|unknown setting",
          "meshcore.conf:8|not a \"key = value\" line"})
        EXPECT_TRUE(testing::log_contains(line)) << line;
    // The key is a secret: its value reaches no log line, good or bad.
    std::istringstream good("sockloom.crypto.header_key = 11111111112222222222\n");
    // get captures tree by reference, so from here it reads the new tree.
    tree = parse_settings(good, "meshcore.conf", rules);
    EXPECT_EQ(get("sockloom.crypto.header_key"), std::string("11111111112222222222"));
    EXPECT_FALSE(testing::log_contains("123456789012345678"));
    EXPECT_FALSE(testing::log_contains("1111111111"));
}

// A hostile file: a key of 100 000 bytes and values with control bytes reach the log cut
// short and escaped, never whole or raw.
TEST(SockloomConfig, SettingsFileLogsNoFloodAndNoRawBytes) {
    testing::install_log_capture();
    testing::clear_captured_lines();
    // 4 + 4 + 100000 = 100008 bytes, the length the log line must report.
    const std::string longKey = "evil\x1b[2J" + std::string(100000, 'k');
    std::istringstream file(
        longKey + " = 1\n" + "sockloom.Work_Task.HEART_TIME = 5\x1b]0;x\a\r9\n" +
        std::string("sockloom.Cycle_Timer.TICK_MILLISECONDS = \0\xff", 43) + "\n");
    parse_settings(file, "meshcore.conf", sockloom_setting_rules());
    std::vector<std::string> lines;
    for (const std::string& line : testing::captured_lines())
        if (line.rfind("Settings|", 0) == 0)
            lines.push_back(line);
    // One settings log line for each of the three bad lines.
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
        EXPECT_LT(line.size(), 400u) << line.substr(0, 400);
        // No control byte or DEL may remain; such bytes appear as escapes like \x1b.
        for (unsigned char c : line)
            EXPECT_TRUE(c >= 0x20 && c != 0x7f) << line;
    }
    EXPECT_TRUE(testing::log_contains("meshcore.conf:1|evil\\x1b[2Jkkk"));
    // The key is cut short and tagged with its full length.
    EXPECT_TRUE(testing::log_contains("...(100008 bytes)|unknown setting"));
    EXPECT_TRUE(testing::log_contains("HEART_TIME|\"5\\x1b]0;x\\x07\\r9\" not an unsigned number"));
    EXPECT_TRUE(testing::log_contains("TICK_MILLISECONDS|\"\\x00\\xff\" not an unsigned number"));
}

TEST_F(SockloomTimers, StartStopAndRoundRobin) {
    auto tree = fast_settings();
    tree->put("sockloom.Services_Mgr.DEFAULT_THREAD_COUNT", 2);
    Config_Mgr::instance().set_tree(tree);
    auto& services = Services_Mgr::instance();
    // Before start_network there is no task to hand out.
    EXPECT_EQ(services.next_task(), nullptr);
    ASSERT_EQ(services.start_network(), 0);
    auto tasks = services.tasks();
    ASSERT_EQ(tasks.size(), 2u);
    for (auto& task : tasks)
        EXPECT_GE(task->heart_beat_count(), 1u);  // returned after the first heartbeat
    // next_task hands out the tasks in order and wraps around.
    EXPECT_EQ(services.next_task(), tasks[0]);
    EXPECT_EQ(services.next_task(), tasks[1]);
    EXPECT_EQ(services.next_task(), tasks[0]);
    services.stop_network();
    // A second stop_network changes nothing.
    services.stop_network();
    EXPECT_FALSE(services.running());
    EXPECT_EQ(services.next_task(), nullptr);
}

TEST_F(SockloomTimers, WatchdogRunsTheHeartbeatOfABlockedTaskItself) {
    ASSERT_EQ(Services_Mgr::instance().start_network(), 0);
    auto task = Services_Mgr::instance().tasks().at(0);
    // Hold the task's loop: only the watchdog can run a heartbeat now.
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::promise<void> blocked;
    // The posted job signals blocked once it runs on the task's loop, then holds that loop until
    // the gate opens; waiting on blocked ensures the loop is held before any tick.
    boost::asio::post(task->io_context(), [open, &blocked] {
        blocked.set_value();
        open.wait();
    });
    blocked.get_future().wait();
    auto& watchdog = Sockloom_Sys_Info::instance();
    auto& provider = Time_Provider::instance();
    const uint64_t beats = task->heart_beat_count();
    const uint64_t reruns = watchdog.rerun_count();
    // Ticks run on this thread (manual ticks), and with them the watchdog.
    for (int i = 0; i < 10; ++i)
        Cycle_Timer::instance().tick();
    // Each tick is one second of cached time, and after 10 ticks the task's record is not yet old
    // enough for a re-run.
    EXPECT_EQ(watchdog.rerun_count(), reruns);  // 10 s: not yet stale
    for (int round = 1; round <= 2; ++round) {
        for (int i = 0; i < 5; ++i)
            Cycle_Timer::instance().tick();
        // Within five more ticks the watchdog has run the heartbeat once on this thread, which
        // both counters record.
        EXPECT_EQ(watchdog.rerun_count(), reruns + round);
        EXPECT_EQ(task->heart_beat_count(), beats + round);
        // Its keep-alive pass refreshed the record: the next re-run waits
        // until the record is stale again.
        EXPECT_EQ(task->thread_info()->time_micros.load(), provider.now_micros());
        for (int i = 0; i < 10; ++i)
            Cycle_Timer::instance().tick();
        // Ten ticks after a re-run bring no new one.
        EXPECT_EQ(watchdog.rerun_count(), reruns + round);
    }
    // Releases the held loop before TearDown stops the network.
    gate.set_value();
}

}  // namespace
}  // namespace sockloom
