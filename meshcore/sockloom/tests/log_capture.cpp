#include "meshcore/sockloom/tests/log_capture.h"

#include <gtest/gtest.h>
#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include "meshcore/sockloom/log.h"

namespace sockloom::testing {

namespace {
std::mutex g_mutex;
std::vector<std::string> g_lines;

class Capture_Appender : public log4cplus::Appender {
public:
    ~Capture_Appender() override { destructorImpl(); }
    void close() override {}

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_lines.push_back(event.getMessage());
    }
};

struct Capture_Environment : ::testing::Environment {
    void SetUp() override { install_log_capture(); }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Capture_Environment);
}  // namespace

void install_log_capture() {
    static bool installed = [] {
        auto& root = root_logger();
        root.addAppender(log4cplus::SharedAppenderPtr(new Capture_Appender));
        root.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
        return true;
    }();
    (void)installed;
}

std::vector<std::string> captured_lines() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

void clear_captured_lines() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
}

bool log_contains(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& line : g_lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

}  // namespace sockloom::testing
