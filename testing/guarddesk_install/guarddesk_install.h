// A copy of the installation from a staging tree, for tests and benchmarks that run guarddesk
// as a process, and its start.
//
// The copy under `root` is the installation as staged, nothing left out: bin/ (every program,
// component library, skin and list folder) and lib/ (the platform's libraries, which the
// programs find relative to their own folder). Programs and libraries are hard links to the
// stage's files (nothing writes them); every other file is a copy of its own, so a test may
// change settings, lists and layouts in the copy. `LayDemoInstallation` lays the demo's own
// files over it as `scripts/screenshot` (and so `scripts/run`) does. Whatever else a caller
// needs (its own user, lists or log set-up) it writes into the copy itself. The stage is only
// read.
//
// Thread safety: none; a test's own thread.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/core/win_types.h"
#include "platform/proc/process.h"

namespace vt::testing {

// Copies the installation from `stage` (the build's staging tree) into `root`, which may hold
// blanks. Returns the program folder, `<root>/bin/bookling`. Throws
// std::filesystem::filesystem_error when the stage cannot be read or the copy written.
std::string CopyGuarddeskInstall(const std::filesystem::path& stage, const std::string& root);

// Lays the demo installation's files of `stage` (stage/demo/install over bin/, and the demo's
// component manager configuration, which names the contest and picture blocks) over a copy
// made by CopyGuarddeskInstall under `root`.
void LayDemoInstallation(const std::filesystem::path& stage, const std::string& root);

// Starts `<bin>/guarddesk.exe` in `bin` with its path quoted, as the installation starts it,
// in this process's environment. False when it could not be started; otherwise `info` holds
// the process (its thread handle already closed).
bool StartGuarddesk(const std::string& bin, PROCESS_INFORMATION* info);

// This process's environment with `set` added or replacing what it holds and `unset` left out,
// as an environment block for CreateProcessW with CREATE_UNICODE_ENVIRONMENT.
std::wstring EnvironmentBlock(const std::map<std::string, std::string>& set,
                              const std::vector<std::string>& unset = {});

}  // namespace vt::testing
