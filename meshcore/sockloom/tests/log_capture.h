// Captures sockloom's log lines in tests (and gives log4cplus an appender, so
// it does not complain on stderr).
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace sockloom::testing {

// Installed once per test binary; lines are kept until cleared.
void install_log_capture();
std::vector<std::string> captured_lines();
void clear_captured_lines();
// True when some captured line contains `text`.
bool log_contains(const std::string& text);

}  // namespace sockloom::testing
