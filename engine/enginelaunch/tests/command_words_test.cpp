// The command words: which word wins, the elevated re-run's words and verb.
#include "engine/enginelaunch/command_words.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(CommandWords, FirstMatchingWordDecides) {
    struct Case {
        const wchar_t* line;
        unsigned os;
        CommandAction action;
        const wchar_t* parameters;
        bool wait;
        const wchar_t* verb;
    };
    // Traced from the cases: "components" asks for an elevated //StartSrv and is the only case
    // that waits. "nonstop backup" gives the stop words, not the backup ones. On os 16 the verb is
    // empty instead of runas. The words with two slashes run their step directly. "Stop", "End"
    // and "-p End" fall to the tray. An empty line elevates with " End" on 1024 but is the tray on
    // 16.
    const Case cases[] = {
        {L"components", 1024, CommandAction::kElevate, L" //StartSrv", true, L"runas"},
        {L"restart", 1024, CommandAction::kElevate, L" //ResetSrv", false, L"runas"},
        {L"stop", 1024, CommandAction::kElevate, L" //StopSrv", false, L"runas"},
        {L"nonstop backup", 1024, CommandAction::kElevate, L" //StopSrv", false, L"runas"},
        {L"backup", 16, CommandAction::kElevate, L" //BackupLog", false, L""},
        {L"Recover", 1024, CommandAction::kElevate, L" //RecoverLog", false, L"runas"},
        // The elevated copy's own word: the restore, no further copy.
        {L"//RecoverLog", 1024, CommandAction::kRestoreRecords, L"", false, L""},
        {L"//StartSrv", 1024, CommandAction::kStartService, L"", false, L""},
        {L"//ResetSrv", 1024, CommandAction::kResetService, L"", false, L""},
        {L"//StopSrv", 1024, CommandAction::kStopService, L"", false, L""},
        {L"//BackupLog", 1024, CommandAction::kBackupRecords, L"", false, L""},
        {L"Stop", 1024, CommandAction::kTray, L"", false, L""},
        {L"End", 1024, CommandAction::kTray, L"", false, L""},
        {L"-p End", 1024, CommandAction::kTray, L"", false, L""},
        {L"", 1024, CommandAction::kElevate, L" End", false, L"runas"},
        {L"", 16, CommandAction::kTray, L"", false, L""},
    };
    for (const Case& c : cases) {
        // One loop checks every case, so the trace names the case that failed.
        SCOPED_TRACE(testing::Message() << "line '" << c.line << "' os " << c.os);
        CommandDecision d = DecideCommand(c.line, c.os);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.parameters, c.parameters);
        EXPECT_EQ(d.wait, c.wait);
        EXPECT_EQ(d.verb, c.verb);
    }
}

TEST(CommandWords, ArgumentsFollowTheProgramName) {
    // A quoted program name ends at its closing quote, an unquoted one at the first space. The
    // spaces after it are dropped, and a line with no space yields an empty string.
    EXPECT_EQ(ArgumentsOf(L"\"/opt/my engine/enginelaunch\"  //RecoverLog"), L"//RecoverLog");
    EXPECT_EQ(ArgumentsOf(L"/opt/engine/enginelaunch stop"), L"stop");
    EXPECT_EQ(ArgumentsOf(L"-p End"), L"End");
    EXPECT_EQ(ArgumentsOf(L"enginelaunch"), L"");
}

}  // namespace
}  // namespace engine
