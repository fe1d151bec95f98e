// A time limit of a test's own, for a step that would hang for good when the fault it guards
// came back (a deadlock, a wait nobody ends): past the limit the process names the test and
// the step, and exits failing, in seconds rather than at ctest's time-out. The limit is far
// above what the step takes on a loaded machine; no test waits for it to pass.
//
//   {
//       vt::testing::TimeLimit limit(std::chrono::seconds(30), "the release serves the send");
//       ReleaseEverything();
//   }
//
// Thread safety: made and destroyed on one thread; the watch runs on a thread of its own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace vt::testing {

class TimeLimit {
public:
    TimeLimit(std::chrono::seconds limit, std::string step)
        : step_(std::move(step)), watch_([this, limit] { Watch(limit); }) {}
    ~TimeLimit() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        wake_.notify_all();
        watch_.join();
    }
    TimeLimit(const TimeLimit&) = delete;
    TimeLimit& operator=(const TimeLimit&) = delete;

private:
    void Watch(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, limit, [this] { return ended_; }))
            return;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "%s.%s: \"%s\" did not end within %lld s; the test fails here\n",
                     test ? test->test_suite_name() : "?", test ? test->name() : "?",
                     step_.c_str(), static_cast<long long>(limit.count()));
        std::fflush(stderr);
        // The step's threads are stuck: the process cannot end the test any other way.
        std::_Exit(1);
    }

    const std::string step_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ended_ = false;
    std::thread watch_;
};

}  // namespace vt::testing
