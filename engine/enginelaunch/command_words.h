// The launcher's command words: what a command line (the text after the
// program name) asks for. The first word found anywhere in the line, with
// case, decides; "Recover" counts only when the line does not hold
// "RecoverLog".
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace engine {

enum class CommandAction {
    kElevate,         // re-run elevated with `parameters`
    kStartService,    // StartSrv
    kResetService,    // ResetSrv, then the tray
    kStopService,     // StopSrv
    kBackupRecords,   // BackupLog, then the tray
    kRestoreRecords,  // RecoverLog, then the tray
    kTray,            // the tray program
};

struct CommandDecision {
    CommandAction action = CommandAction::kTray;
    std::wstring parameters;  // for kElevate: " //StartSrv", ..., " End"
    bool wait = false;        // kElevate: wait for the elevated copy (components)
    std::wstring verb;        // kElevate: "runas" from Vista (code 64) on, else ""
};

CommandDecision DecideCommand(std::wstring_view command_line, unsigned os_version_code);

// The text after the program name of a Windows command line, as WinMain gets it.
std::wstring ArgumentsOf(std::wstring_view command_line);

}  // namespace engine
