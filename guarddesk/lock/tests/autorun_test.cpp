// The start-up entry: written quoted, one entry however often, removed from
// both hives only when the configuration says "autorun" = "0"; the session's
// autostart entry goes with it and starts the program as a session would.
#include "guarddesk/lock/autorun.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "guarddesk/lock/tests/lock_fixture.h"
#include "guarddesk/lock/tests/session_launch.h"
#include "platform/core/registry.h"
#include "platform/core/text.h"

namespace locktest {
namespace {

using AutorunTest = LockFixture;

void SetMachineRunValue() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAutorunRunKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t data[] = L"machine";
    RegSetValueExW(key, kAutorunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                   sizeof(data));
    RegCloseKey(key);
}

TEST_F(AutorunTest, WritesTheQuotedStarterOnceWithTheDoubledSeparator) {
    SetAutorun(true, files_.programDir);
    SetAutorun(true, files_.programDir);
    const std::wstring expected = L"\"" + files_.programDir + L"\\bootkeeper.exe\"";
    EXPECT_EQ(RunValue(HKEY_CURRENT_USER), expected);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kAutorunRunKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD values = 0;
    wchar_t name[64];
    for (;; ++values) {
        DWORD nameSize = 64;
        if (RegEnumValueW(key, values, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
    }
    RegCloseKey(key);
    EXPECT_EQ(values, 1u);
}

TEST_F(AutorunTest, DeepProgramFoldersAreRegisteredWhole) {
    const std::wstring deep = files_.programDir + std::wstring(300, L'd') + L"\\";
    EXPECT_EQ(AutorunCommand(deep), L"\"" + deep + L"\\bootkeeper.exe\"");
}

TEST_F(AutorunTest, RemovalFollowsTheConfiguration) {
    struct Case {
        const char* config;  // null: no config.ini
        bool removed;
    } cases[] = {
        {"[general]\r\nautorun=0\r\n", true},      {"[General]\r\nAUTORUN = 0\r\n", true},
        {"[general]\r\nautorun=1\r\n", false},     {"[general]\r\nautorun=\r\n", false},
        {"[general]\r\nlockforever=1\r\n", false}, {nullptr, false},
    };
    for (const Case& c : cases) {
        std::remove((programDir_ + "config.ini").c_str());
        if (c.config)
            WriteConfig(c.config);
        SetAutorun(true, files_.programDir);
        SetMachineRunValue();
        SetAutorun(false, files_.programDir);
        SCOPED_TRACE(c.config ? c.config : "no config.ini");
        EXPECT_EQ(RunValue(HKEY_CURRENT_USER).empty(), c.removed);
        EXPECT_EQ(RunValue(HKEY_LOCAL_MACHINE).empty(), c.removed);
        EXPECT_EQ(std::filesystem::exists(AutostartEntryPath()), !c.removed);
    }
}

// The Exec line quotes the program and escapes what is special inside the
// quotes ('"', '`', '$'), then escapes the backslashes once more as the
// entry's string values want, and doubles '%' (no field code).
TEST_F(AutorunTest, TheExecLineQuotesAndEscapesTheProgramPath) {
    struct Case {
        const char* folder;
        const char* exec;
    } cases[] = {
        {"/opt/Vantor Suite/", R"(Exec="/opt/Vantor Suite/bootkeeper")"},
        {"/opt/$HOME/", R"(Exec="/opt/\\$HOME/bootkeeper")"},
        {"/opt/`id`/", R"(Exec="/opt/\\`id\\`/bootkeeper")"},
        {"/opt/say \"hi\"/", R"(Exec="/opt/say \\"hi\\"/bootkeeper")"},
        {"/opt/it's/", R"(Exec="/opt/it's/bootkeeper")"},
        {"/opt/100%/", R"(Exec="/opt/100%%/bootkeeper")"},
    };
    for (const Case& c : cases) {
        const std::string entry = AutostartEntryText(vt::Utf8ToWideString(c.folder));
        EXPECT_NE(entry.find(std::string("\n") + c.exec + "\n"), std::string::npos)
            << c.folder << "\n"
            << entry;
    }
}

// A program folder with the characters a session's Exec line treats apart: the
// entry still names the program, and starting it as a session does runs it.
TEST_F(AutorunTest, TheSessionsAutostartEntryStartsTheProgram) {
    const std::string dir = folder_ + "/Program Files $HOME `x`/";
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink(BOOTKEEPER_PATH, dir + "bootkeeper");
    WriteText(dir + "config.ini", "[general]\r\nautorun=0\r\n");
    const std::string record = folder_ + "/record.txt";
    setenv("VT_COMPANION_RECORD", record.c_str(), 1);
    // The user's files are this test's: no lock is on record, so it starts nothing.
    setenv("APPDATA", (folder_ + "/appdata").c_str(), 1);

    EXPECT_EQ(AutostartEntryPath(), folder_ + "/config/autostart/ZoroRivo.desktop");
    SetAutorun(true, vt::Utf8ToWideString(dir));
    const std::string entry = ReadText(AutostartEntryPath());
    EXPECT_NE(entry.find("\nName=ZoroRivo\n"), std::string::npos) << entry;
    std::string error;
    const int status = LaunchDesktopEntry(AutostartEntryPath(), &error);
    unsetenv("VT_COMPANION_RECORD");
    unsetenv("APPDATA");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << error << "\n"
                                                               << entry;
    EXPECT_EQ(ReadText(record).rfind("bootkeeper\t", 0), 0u) << ReadText(record);

    SetAutorun(false, vt::Utf8ToWideString(dir));
    EXPECT_FALSE(std::filesystem::exists(AutostartEntryPath()));
}

}  // namespace
}  // namespace locktest
