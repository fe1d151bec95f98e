// A copy of guarddesk's installation from a staging tree, for tests and benchmarks that run
// guarddesk as a process, and its start.
//
// The copy under `root`: bin/bookling/ with the program, the component manager, the companions
// it starts (shiftgate, wardscan, notedrop), its three settings files and its skin;
// bin/public/Setbook.so; and the bin/app, bin/local and bin/game folders with their lists.
// Whatever else a caller needs (its own user, lists or log set-up) it writes into the copy
// itself. The stage is only read.
//
// Thread safety: none; a test's own thread.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include "platform/core/win_types.h"
#include "platform/proc/process.h"

namespace vt::testing {

// Copies the installation from `stage` (the build's staging tree) into `root`, which may hold
// blanks; `extra` names further files of the stage's bin/bookling/ to copy (for example
// "dayline" or "config/vezuzozezuv.xml"). Returns the program folder, `<root>/bin/bookling`,
// with an empty config/ folder made in it. Throws std::filesystem::filesystem_error when a file
// is missing from the stage.
std::string CopyGuarddeskInstall(const std::filesystem::path& stage, const std::string& root,
                                 std::initializer_list<const char*> extra = {});

// Starts `<bin>/guarddesk.exe` in `bin` with its path quoted, as the installation starts it,
// in this process's environment. False when it could not be started; otherwise `info` holds
// the process (its thread handle already closed).
bool StartGuarddesk(const std::string& bin, PROCESS_INFORMATION* info);

}  // namespace vt::testing
