// The debugger-output sink behind OutputDebugStringA/W.
//
// Off by default. `VT_DEBUG_OUTPUT=stderr` writes each message to standard
// error; any other non-empty value is a file path the message is appended to
// (opened per message, so several processes can share one file). A message is
// written as one UTF-8 line (a newline added when it has none). Narrow text
// is taken as UTF-8. A hook installed by tests receives every message
// (UTF-8, as given) instead of the target. Thread-safe.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/win_types.h"

void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);

namespace vt {

using DebugOutputHook = std::function<void(std::string_view utf8)>;

// Installs a hook (an empty function removes it); returns the previous one.
DebugOutputHook SetDebugOutputHook(DebugOutputHook hook);
// "" (off), "stderr" or a file path; overrides VT_DEBUG_OUTPUT. ResetDebug
// OutputTarget returns to the environment value.
void SetDebugOutputTarget(const std::string& target);
void ResetDebugOutputTarget();

}  // namespace vt
