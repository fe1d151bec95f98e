/*
 * Reads wall time from the platform clock, so a test's virtual clock reaches it, and gives the
 * local UTC offset for a given second.
 */
#include "meshcore/sockloom/time_source.h"

#include <ctime>

#include "meshcore/sockloom/log.h"
#include "platform/proc/clock.h"

namespace sockloom {

log4cplus::Logger& root_logger() {
    // Set up once, on first use.
    static log4cplus::Logger logger = [] {
        log4cplus::initialize();
        return log4cplus::Logger::getRoot();
    }();
    return logger;
}

namespace detail {

int64_t wall_clock_micros() {
    return vt::CurrentClock().UnixMicros();
}

int64_t local_offset_seconds(int64_t unix_seconds) {
    time_t t = static_cast<time_t>(unix_seconds);
    struct tm local {};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

}  // namespace detail
}  // namespace sockloom
