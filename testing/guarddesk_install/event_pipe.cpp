/*
 * Reads the FIFO in chunks and splits them into lines, keeping every line for Seen and,
 * separately, the lines no wait has taken yet. Waits are answered from those untaken lines first,
 * and the FIFO is read again only when none of them matches.
 */
#include "testing/guarddesk_install/event_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::testing {

EventPipe::EventPipe(const std::string& path, int boundMillis) : boundMillis_(boundMillis) {
    mkfifo(path.c_str(), 0600);
    // If a FIFO is already at the path, mkfifo fails, its result is ignored, and the existing FIFO
    // is opened as it is.
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
}

EventPipe::~EventPipe() {
    if (fd_ >= 0)
        close(fd_);
}

bool EventPipe::WaitForLine(const std::string& needle, std::string* line) {
    for (;;) {
        for (auto it = unclaimed_.begin(); it != unclaimed_.end(); ++it) {
            if (it->find(needle) != std::string::npos) {
                if (line != nullptr)
                    *line = *it;
                unclaimed_.erase(it);
                return true;
            }
        }
        // Each read restarts the bound, so a chunk without a newline still resets it.
        if (!ReadLines(boundMillis_))
            return false;
    }
}

bool EventPipe::Saw(const std::string& needle) {
    // Polls with no wait until nothing is ready, taking in what writers have already put in.
    while (ReadLines(0)) {
    }
    for (const auto& l : unclaimed_) {
        if (l.find(needle) != std::string::npos)
            return true;
    }
    return false;
}

bool EventPipe::ReadLines(int waitMillis) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, waitMillis) <= 0)
        return false;
    char chunk[4096];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n <= 0)
        return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    size_t end;
    // A line without its newline stays in buffer_ until a later chunk ends it: "a\nb" yields "a"
    // and leaves "b".
    while ((end = buffer_.find('\n')) != std::string::npos) {
        seen_.push_back(buffer_.substr(0, end));
        unclaimed_.push_back(seen_.back());
        buffer_.erase(0, end + 1);
    }
    return true;
}

std::string EventPipe::Seen() const {
    std::string all;
    for (const auto& l : seen_)
        all += l + "\n";
    return all;
}

}  // namespace vt::testing
