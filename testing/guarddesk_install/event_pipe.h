// Lines that any number of processes write into one FIFO (debug output and the
// companion programs' records), read by a test that waits on them as events.
//
// The FIFO is held open for writing as well, so reads block until data comes
// instead of seeing an end. Processes write in no fixed order: a line read
// while waiting for another is kept for a later wait, and each line is taken
// once. A wait gives up after `boundMillis` without a new line (the bound only
// stops a broken run).
//
// Thread safety: one test thread.
#pragma once

#include <string>
#include <vector>

namespace vt::testing {

class EventPipe {
public:
    explicit EventPipe(const std::string& path, int boundMillis = 60000);
    ~EventPipe();
    EventPipe(const EventPipe&) = delete;
    EventPipe& operator=(const EventPipe&) = delete;

    // Takes the first line containing `needle`; false when the bound passed.
    bool WaitForLine(const std::string& needle, std::string* line = nullptr);
    // Whether a line no wait has taken (read before, or there now) contains
    // `needle`; does not wait (for what processes that have ended wrote) and
    // takes no line.
    bool Saw(const std::string& needle);
    // Every line read so far, for failure messages.
    std::string Seen() const;

private:
    // Moves whole lines from the buffer to the lines seen; false when none came.
    bool ReadLines(int waitMillis);

    int fd_ = -1;
    int boundMillis_;
    std::string buffer_;
    std::vector<std::string> seen_;
    std::vector<std::string> unclaimed_;
};

}  // namespace vt::testing
