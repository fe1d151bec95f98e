/*
 * Maps a launcher command line to a CommandDecision by plain substring tests, and cuts the program
 * name off a raw Windows command line. DecideCommand first turns the lowercase words (components,
 * restart, stop, backup) and Recover into a kElevate decision whose parameters carry the matching
 * //-word for the re-run copy. It then maps those //-words to service or record actions, and
 * anything else stays kTray. ArgumentsOf produces the text DecideCommand expects.
 */
#include "engine/enginelaunch/command_words.h"

namespace engine {

// The tests run in a fixed order, so a line holding several words takes the earliest branch:
// "restart stop" yields " //ResetSrv". The elevated copy's parameters hold none of the lowercase
// words, so on its second run it reaches the //-word chain instead of elevating again.
CommandDecision DecideCommand(std::wstring_view line, unsigned os_version_code) {
    auto has = [&](std::wstring_view word) { return line.find(word) != std::wstring_view::npos; };
    CommandDecision decision;
    auto elevate = [&](const wchar_t* parameters, bool wait) {
        decision.action = CommandAction::kElevate;
        decision.parameters = parameters;
        decision.wait = wait;
        decision.verb = os_version_code >= 64 ? L"runas" : L"";
        return decision;
    };
    // An empty line at code 64 or above re-runs with " End". That copy sees "End", which holds no
    // word, and becomes the tray program.
    if (line.empty())
        return os_version_code >= 64 ? elevate(L" End", false) : decision;
    if (has(L"components"))
        return elevate(L" //StartSrv", true);
    if (has(L"restart"))
        return elevate(L" //ResetSrv", false);
    if (has(L"stop"))
        return elevate(L" //StopSrv", false);
    if (has(L"backup"))
        return elevate(L" //BackupLog", false);
    // " //RecoverLog" itself contains "Recover", so without this exclusion the re-run copy would
    // elevate again and again.
    if (has(L"Recover") && !has(L"RecoverLog"))
        return elevate(L" //RecoverLog", false);
    if (has(L"StartSrv"))
        decision.action = CommandAction::kStartService;
    else if (has(L"ResetSrv"))
        decision.action = CommandAction::kResetService;
    else if (has(L"StopSrv"))
        decision.action = CommandAction::kStopService;
    else if (has(L"BackupLog"))
        decision.action = CommandAction::kBackupRecords;
    else if (has(L"RecoverLog"))
        decision.action = CommandAction::kRestoreRecords;
    return decision;
}

// A quoted name ends at its closing quote, an unquoted one at the first blank, and the blanks
// after it are skipped. For example, "\"C:\\a b\\x.exe\"  //StopSrv" gives "//StopSrv". An
// unclosed quote takes the whole line and leaves "".
std::wstring ArgumentsOf(std::wstring_view line) {
    size_t i = 0;
    if (i < line.size() && line[i] == L'"') {
        ++i;
        while (i < line.size() && line[i] != L'"')
            ++i;
        if (i < line.size())
            ++i;
    } else {
        while (i < line.size() && line[i] != L' ' && line[i] != L'\t')
            ++i;
    }
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t'))
        ++i;
    return std::wstring(line.substr(i));
}

}  // namespace engine
