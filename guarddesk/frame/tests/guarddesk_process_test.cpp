// guarddesk as a real process, from a copy of the staging tree with its own
// application-data folder: start-up to "windowinit", the component manager's
// call record, FindWindow from this (second) process, the crash road and the
// leave step after an exception. Debug output and the companion programs'
// records come through one FIFO, so the test waits on events, never on time
// (a generous bound only stops a broken run).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/handle.h"
#include "platform/core/registry.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"
#include "platform/user/desktop.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "testing/guarddesk_install/event_pipe.h"
#include "testing/guarddesk_install/guarddesk_install.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBoundMillis = 60000;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class GuarddeskProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path stage = GUARDDESK_STAGE_DIR;
        // A blank in the folder: every command line guarddesk builds must quote the program.
        root_ = dir_.Native("install dir");
        bin_ = vt::testing::CopyGuarddeskInstall(stage, root_);
        // Without the start-up program: a desk these tests end while locked stays ended.
        fs::remove(bin_ + "/bootkeeper");
        std::ofstream(bin_ + "/config/log.conf")
            << "log4cpp.rootCategory=INFO, A\n"
            << "log4cpp.appender.A=org.apache.log4cpp.FileAppender\n"
            << "log4cpp.appender.A.fileName=" << dir_.Native("guarddesk.log") << "\n"
            << "log4cpp.appender.A.layout=org.apache.log4cpp.PatternLayout\n"
            << "log4cpp.appender.A.layout.ConversionPattern=%c %p %m%n\n";
        appData_ = dir_.Native("appdata");
        fs::create_directories(appData_);
        fs::create_directories(dir_.Native("programdata"));
        events_ = std::make_unique<vt::testing::EventPipe>(dir_.Native("events"));
        calls_ = dir_.Native("calls.txt");
        env_.emplace_back("APPDATA", appData_.c_str());
        env_.emplace_back("LOCALAPPDATA", dir_.Native("localappdata").c_str());
        env_.emplace_back("ProgramData", dir_.Native("programdata").c_str());
        env_.emplace_back("XDG_CONFIG_HOME", dir_.Native("config").c_str());
        env_.emplace_back("HUBROSTER_CALL_LOG", calls_.c_str());
        env_.emplace_back("VT_DEBUG_OUTPUT", dir_.Native("events").c_str());
        env_.emplace_back("VT_COMPANION_RECORD", dir_.Native("events").c_str());
    }

    void Start() {
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(vt::testing::StartGuarddesk(bin_, &info));
        process_ = info.hProcess;
        pid_ = info.dwProcessId;
    }

    // The exit code, or -1 when the process did not end within the bound.
    long WaitForExit() {
        if (WaitForSingleObject(process_, kBoundMillis) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        CloseHandle(process_);
        process_ = nullptr;
        return static_cast<long>(code);
    }

    // Closes the main window as another program would, with WM_CLOSE or WM_QUIT. An unlocked
    // desk ends with 0; a locked one asks for the password instead and keeps running, and is
    // then ended here.
    void CloseAndEnd(UINT message = WM_CLOSE) {
        ASSERT_TRUE(PostMessageW(FindWindowW(L"UIguarddeskDeskTop", nullptr), message, 0, 0));
        HWND lock = nullptr;
        for (int waited = 0; waited < kBoundMillis; waited += 20) {
            if (WaitForSingleObject(process_, 20) == WAIT_OBJECT_0)
                break;
            if ((lock = FindWindowW(L"vt_LockFrame", nullptr)) != nullptr)
                break;
        }
        if (lock == nullptr) {
            EXPECT_EQ(WaitForExit(), 0);
            return;
        }
        ++lockWindowsSeen_;
        DWORD owner = 0;
        GetWindowThreadProcessId(lock, &owner);
        EXPECT_EQ(owner, pid_);
        TerminateProcess(process_, 1);
        EXPECT_EQ(WaitForExit(), 1);
    }

    void TearDown() override {
        if (process_ != nullptr) {
            TerminateProcess(process_, 1);
            CloseHandle(process_);
        }
    }

    std::vector<std::string> DumpFiles() const {
        std::vector<std::string> names;
        const fs::path folder = fs::path(appData_) / "vantor/dump";
        if (fs::is_directory(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
        return names;
    }

    // Makes the separate desktop the input desktop, as shiftgate would.
    static void EnterSeparateDesktop() {
        HDESK desk = CreateDesktopW(L"VezuZozezuv", nullptr, nullptr, 0, 0, nullptr);
        ASSERT_NE(desk, nullptr);
        ASSERT_TRUE(SwitchDesktop(desk));
        CloseDesktop(desk);
        ASSERT_EQ(vt::InputDesktopName(), L"VezuZozezuv");
    }

    vt::testing::TempDir dir_;
    std::string root_;
    std::string bin_;
    std::string appData_;
    std::string calls_;
    std::unique_ptr<vt::testing::EventPipe> events_;
    std::list<vt::testing::ScopedEnv> env_;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    int lockWindowsSeen_ = 0;
};

TEST_F(GuarddeskProcessTest, StartsToWindowInitJoinsTheManagerAndAnswersFindWindow) {
    Start();
    ASSERT_TRUE(events_->WaitForLine("guarddesk: windowinit")) << events_->Seen();

    HWND window = FindWindowW(L"UIguarddeskDeskTop", nullptr);
    ASSERT_NE(window, nullptr);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    EXPECT_EQ(owner, pid_);
    wchar_t title[32] = {};
    GetWindowTextW(window, title, 32);
    EXPECT_STREQ(title, L"DeskTop");

    // wardscan was started from the program folder, its path quoted.
    std::string wardscan;
    ASSERT_TRUE(events_->WaitForLine("wardscan\t", &wardscan)) << events_->Seen();
    EXPECT_NE(wardscan.find("\"" + bin_ + "/wardscan.exe\""), std::string::npos) << wardscan;

    const std::string calls = ReadFile(calls_);
    const std::vector<std::string> order = {
        "Hubroster.Create\n",
        "Hubroster.RegisterObject PaintManager\n",
        "Hubroster.RegisterObject WindowWnd\n",
        "Hubroster.LoadConfig " + bin_ + "/config\\vezuzozezuv.xml\n",
    };
    size_t at = 0;
    for (const auto& call : order) {
        const size_t found = calls.find(call, at);
        ASSERT_NE(found, std::string::npos) << call << " in\n" << calls;
        at = found + call.size();
    }
    // The first run provisioned the user's folder.
    EXPECT_EQ(ReadFile(appData_ + "/vantor/user/sysdata.ini"), ReadFile(bin_ + "/sysdata.ini"));

    // Closing the one window from this process ends the program through its leave step.
    ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
    EXPECT_EQ(WaitForExit(), 0);
    std::string shiftgate;
    ASSERT_TRUE(events_->WaitForLine("shiftgate\t", &shiftgate)) << events_->Seen();
    EXPECT_NE(shiftgate.find(" stop\t"), std::string::npos) << shiftgate;
    EXPECT_TRUE(DumpFiles().empty());
}

TEST_F(GuarddeskProcessTest, CrashLeavesTheSeparateDesktopAndWritesTheDump) {
    EnterSeparateDesktop();
    env_.emplace_back("VT_GUARDDESK_TEST_CRASH", "windowinit");
    Start();
    EXPECT_EQ(WaitForExit(), 0x15);  // FatalAppExit
    std::string shiftgate;
    ASSERT_TRUE(events_->WaitForLine("shiftgate\t", &shiftgate)) << events_->Seen();
    EXPECT_NE(shiftgate.find("\"" + bin_ + "\\shiftgate.exe\" stop\t"), std::string::npos)
        << shiftgate;
    EXPECT_EQ(vt::InputDesktopName(), L"Default");
    const auto dumps = DumpFiles();
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_TRUE(std::regex_match(dumps[0], std::regex(R"(guarddesk\d{8}_\d{6}\.dmp)"))) << dumps[0];
}

TEST_F(GuarddeskProcessTest, CrashSwitchesToDefaultEvenWithoutShiftgate) {
    fs::remove(bin_ + "/shiftgate");
    EnterSeparateDesktop();
    env_.emplace_back("VT_GUARDDESK_TEST_CRASH", "windowinit");
    Start();
    EXPECT_EQ(WaitForExit(), 0x15);
    EXPECT_EQ(vt::InputDesktopName(), L"Default");
    EXPECT_EQ(DumpFiles().size(), 1u);
}

TEST_F(GuarddeskProcessTest, AFailedFirstRunIsLoggedAndStillLeavesTheSeparateDesktop) {
    fs::remove(bin_ + "/sysdata.ini");
    EnterSeparateDesktop();
    Start();
    EXPECT_EQ(WaitForExit(), 0);
    std::string shiftgate;
    ASSERT_TRUE(events_->WaitForLine("shiftgate\t", &shiftgate)) << events_->Seen();
    EXPECT_NE(shiftgate.find(" stop\t"), std::string::npos) << shiftgate;
    EXPECT_EQ(vt::InputDesktopName(), L"Default");
    const std::string log = ReadFile(dir_.Native("guarddesk.log"));
    EXPECT_NE(log.find("sysdata.ini(0)\tMainFrame(1102)"), std::string::npos) << log;
    EXPECT_EQ(FindWindowW(L"UIguarddeskDeskTop", nullptr), nullptr);
}

// A lock that was on when guarddesk ended is on again after a start, for its
// full duration, also when its sysdata.ini was deleted; one that ran out is
// recorded as over (and, with "autorun" = "0", its start-up entry goes).
TEST_F(GuarddeskProcessTest, AStartResumesAPendingLockAndClearsAnExpiredOne) {
    std::ofstream(bin_ + "/config.ini") << "[general]\r\nlockforever=0\r\nautorun=0\r\n";
    const std::string sysdata = appData_ + "/vantor/user/sysdata.ini";
    auto runValue = [] {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                          0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::wstring();
        wchar_t data[1024] = {};
        DWORD size = sizeof data;
        const bool found = RegQueryValueExW(key, L"ZoroRivo", nullptr, nullptr,
                                            reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS;
        RegCloseKey(key);
        return found ? std::wstring(data) : std::wstring();
    };
    auto runOnce =
        [&](long long endTime) {
            fs::create_directories(appData_ + "/vantor/user");
            std::ofstream(sysdata)
                << "[lock]\r\nislock=true\r\nitem=30\r\nendtime=" << endTime
                << "\r\nlockvalue=e10adc3949ba59abbe56e057f20f883e\r\ncurruser=0\r\n";
            Start();
            ASSERT_TRUE(events_->WaitForLine("guarddesk: windowinit")) << events_->Seen();
            // The close is handled after the whole of "windowinit".
            CloseAndEnd();
        };

    runOnce(static_cast<long long>(time(nullptr)) - 10);
    EXPECT_EQ(lockWindowsSeen_, 0) << "an expired lock lets the close through";
    EXPECT_NE(ReadFile(sysdata).find("islock=false"), std::string::npos) << ReadFile(sysdata);
    EXPECT_EQ(runValue(), L"");

    const long long before = time(nullptr);
    runOnce(before + 600);
    const long long after = time(nullptr);
    EXPECT_EQ(lockWindowsSeen_, 1) << "a resumed lock asks for the password at a close";
    const std::string state = ReadFile(sysdata);
    EXPECT_NE(state.find("islock=true"), std::string::npos) << state;
    const size_t at = state.find("endtime=");
    ASSERT_NE(at, std::string::npos) << state;
    const long long end = std::stoll(state.substr(at + 8));
    EXPECT_GE(end, before + 1800) << "the full 30 minutes again";
    EXPECT_LE(end, after + 1800);
    EXPECT_NE(runValue().find(L"bootkeeper.exe\""), std::wstring::npos) << "the start-up entry";
    const std::string autostart = ReadFile(dir_.Native("config") + "/autostart/ZoroRivo.desktop");
    EXPECT_NE(autostart.find("\nExec=\"" + bin_ + "/bootkeeper\"\n"), std::string::npos)
        << "the session's start-up entry\n"
        << autostart;

    // sysdata.ini deleted: the start copies the installation's unlocked one, and the lock's
    // second record puts the lock back, password and all.
    fs::remove(sysdata);
    Start();
    ASSERT_TRUE(events_->WaitForLine("guarddesk: windowinit")) << events_->Seen();
    CloseAndEnd(WM_QUIT);  // a posted quit is a quit request too
    const std::string restored = ReadFile(sysdata);
    EXPECT_NE(restored.find("islock=true"), std::string::npos) << restored;
    EXPECT_NE(restored.find("lockvalue=e10adc3949ba59abbe56e057f20f883e"), std::string::npos)
        << restored;
    EXPECT_EQ(lockWindowsSeen_, 2);
}

}  // namespace
