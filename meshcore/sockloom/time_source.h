// The framework's readings of wall time, from the platform clock (so a test's
// virtual clock reaches them). Everything else in sockloom uses the cached
// clock (Time_Provider), which these feed.
//
// Thread safety: callable from any thread.
#pragma once

#include <cstdint>

namespace sockloom::detail {
// Wall time in microseconds since 1970-01-01 UTC.
int64_t wall_clock_micros();
// Offset of local time from UTC, in seconds, at the given wall time.
int64_t local_offset_seconds(int64_t unix_seconds);
}  // namespace sockloom::detail
