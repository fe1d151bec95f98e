// guarddesk as a process, from a copy of the staging tree with its own application-data
// folder: before its window is there, its start closes the run a killed desk left open at that
// desk's last heartbeat, and it writes its own heartbeat. The test waits on the desk's debug
// output (a FIFO) and its exit, never on time.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <list>
#include <string>

#include "platform/core/tests/temp_dir.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "testing/guarddesk_install/event_pipe.h"
#include "testing/guarddesk_install/guarddesk_install.h"

namespace {

namespace fs = std::filesystem;

// The local date of yesterday in the form `format` gives it.
std::string Yesterday(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm day{};
    localtime_r(&now, &day);
    day.tm_mday -= 1;
    day.tm_isdst = -1;
    std::mktime(&day);
    char text[32] = {};
    std::strftime(text, sizeof text, format, &day);
    return text;
}

TEST(DeskStart, ClosesTheRunAKilledDeskLeftOpenAtItsLastHeartbeat) {
    vt::testing::TempDir dir;
    const std::string bin =
        vt::testing::CopyGuarddeskInstall(GUARDDESK_STAGE_DIR, dir.Native("install"));
    fs::remove(bin + "/bootkeeper");
    const std::string records = "appdata/vantor/appTrajectory/";
    fs::create_directories(dir.Native(records + "1001"));
    fs::create_directories(dir.Native("programdata"));
    const std::string day = records + "1001/AppTrajectory" + Yesterday("%Y%m%d") + ".xml";
    dir.Write(day,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<applist>\r\n<app id=\"1024\">\r\n"
              "<apptrac id=\"1024_1\" begintime=\"10:00:00\"/>\r\n</app>\r\n</applist>\r\n");
    const std::string beat = Yesterday("%Y-%m-%d") + " 11:30:00";
    dir.Write(records + "heartbeat", beat);

    std::list<vt::testing::ScopedEnv> env;
    env.emplace_back("APPDATA", dir.Native("appdata").c_str());
    env.emplace_back("LOCALAPPDATA", dir.Native("localappdata").c_str());
    env.emplace_back("ProgramData", dir.Native("programdata").c_str());
    env.emplace_back("XDG_CONFIG_HOME", dir.Native("config").c_str());
    env.emplace_back("VT_DEBUG_OUTPUT", dir.Native("events").c_str());
    vt::testing::EventPipe events(dir.Native("events"));
    PROCESS_INFORMATION desk{};
    ASSERT_TRUE(vt::testing::StartGuarddesk(bin, &desk));
    // A desk that a failed step leaves running is ended with the test.
    struct Ended {
        HANDLE process;
        ~Ended() {
            if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0)
                TerminateProcess(process, 1);
            CloseHandle(process);
        }
    } ended{desk.hProcess};
    ASSERT_TRUE(events.WaitForLine("guarddesk: windowinit")) << events.Seen();

    EXPECT_NE(dir.Read(day).find("begintime=\"10:00:00\" endtime=\"11:30:00\""), std::string::npos)
        << dir.Read(day);
    const std::string ownBeat = dir.Read(records + "heartbeat");
    EXPECT_EQ(ownBeat.size(), beat.size());
    EXPECT_NE(ownBeat, beat);

    ASSERT_TRUE(PostMessageW(FindWindowW(L"UIguarddeskDeskTop", nullptr), WM_CLOSE, 0, 0));
    EXPECT_EQ(WaitForSingleObject(desk.hProcess, 60000), WAIT_OBJECT_0);
}

}  // namespace
