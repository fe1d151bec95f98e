// The locked desk as a process, tried as a pupil's own program in the same
// account would: signals that ask it to end, its files rewritten, SIGKILL,
// bootkeeper ended or started twice. guarddesk runs headless from a copy of the
// staging tree with its own user folders; debug output and the companion
// programs' records come through one FIFO, so the test waits on events, never
// on time (a generous bound only stops a broken run).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/handle.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "testing/guarddesk_install/event_pipe.h"
#include "testing/guarddesk_install/guarddesk_install.h"

namespace {

namespace fs = std::filesystem;

constexpr DWORD kBoundMillis = 60000;
// The parent's password "123456" in the form older locks stored.
constexpr char kParentDigest[] = "e10adc3949ba59abbe56e057f20f883e";
// The pupil's "9", in the same form.
constexpr char kPupilDigest[] = "45c48cce2e2d7fbdea1afc51c7c6ad26";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LockedDeskProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = dir_.Native("install dir");
        bin_ = vt::testing::CopyGuarddeskInstall(GUARDDESK_STAGE_DIR, root_);
        appData_ = dir_.Native("appdata");
        fs::create_directories(appData_ + "/vantor/user");
        fs::create_directories(dir_.Native("programdata"));
        events_ = std::make_unique<vt::testing::EventPipe>(dir_.Native("events"), kBoundMillis);
        env_.emplace_back("APPDATA", appData_.c_str());
        env_.emplace_back("LOCALAPPDATA", dir_.Native("localappdata").c_str());
        env_.emplace_back("ProgramData", dir_.Native("programdata").c_str());
        env_.emplace_back("XDG_CONFIG_HOME", dir_.Native("config").c_str());
        env_.emplace_back("VT_DEBUG_OUTPUT", dir_.Native("events").c_str());
        env_.emplace_back("VT_COMPANION_RECORD", dir_.Native("events").c_str());
        // Headless, and no X session for bootkeeper to end with.
        env_.emplace_back("DISPLAY", nullptr);
    }

    void TearDown() override {
        // Nothing of this installation may start again, then everything of it ends.
        for (const char* program : {"bootkeeper", "shiftgate", "guarddesk"})
            fs::remove(bin_ + "/" + program);
        for (int round = 0; round < 2; ++round) {
            for (pid_t pid : ProcessesOfTheInstallation())
                kill(pid, SIGKILL);
        }
        if (process_ != nullptr) {
            WaitForSingleObject(process_, kBoundMillis);
            CloseHandle(process_);
        }
    }

    void WriteSysdata(const std::string& lock) {
        std::ofstream(appData_ + "/vantor/user/sysdata.ini") << "[lock]\r\n" << lock << "curruser=0\r\n";
    }

    void Start() {
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(vt::testing::StartGuarddesk(bin_, &info));
        process_ = info.hProcess;
        pid_ = info.dwProcessId;
    }

    // The processes running a program of this copy.
    std::vector<pid_t> ProcessesOfTheInstallation() const {
        std::vector<pid_t> found;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::error_code error;
            const std::string exe = fs::read_symlink(entry.path() / "exe", error).string();
            if (!error && exe.rfind(root_ + "/", 0) == 0)
                found.push_back(static_cast<pid_t>(std::stol(name)));
        }
        return found;
    }

    pid_t ProcessOf(const char* program) const {
        for (pid_t pid : ProcessesOfTheInstallation()) {
            std::error_code error;
            const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
            if (!error && exe.filename() == program)
                return pid;
        }
        return 0;
    }

    static DWORD DeskProcess() {
        DWORD owner = 0;
        if (HWND desk = FindWindowW(L"UIguarddeskDeskTop", nullptr))
            GetWindowThreadProcessId(desk, &owner);
        return owner;
    }

    // Sends `signal` to the desk `pid` and expects its unlock window; closes
    // that window again and expects the desk still running.
    void ExpectTheSignalAsksForThePassword(DWORD pid, int signal) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        HANDLE desk = OpenProcess(SYNCHRONIZE, FALSE, pid);
        ASSERT_NE(desk, nullptr);
        ASSERT_EQ(kill(static_cast<pid_t>(pid), signal), 0);
        ASSERT_TRUE(events_->WaitForLine("guarddesk: a signal asks to quit")) << events_->Seen();
        HWND lock = nullptr;
        for (DWORD waited = 0; waited < kBoundMillis && lock == nullptr; waited += 20) {
            if (WaitForSingleObject(desk, 20) == WAIT_OBJECT_0)
                break;
            lock = FindWindowW(L"vt_LockFrame", nullptr);
        }
        ASSERT_NE(lock, nullptr) << "the desk did not ask for the password";
        DWORD owner = 0;
        GetWindowThreadProcessId(lock, &owner);
        EXPECT_EQ(owner, pid);
        ASSERT_TRUE(PostMessageW(lock, WM_CLOSE, 0, 0));
        for (DWORD waited = 0; waited < kBoundMillis && IsWindow(lock); waited += 20)
            WaitForSingleObject(desk, 20);
        EXPECT_FALSE(IsWindow(lock));
        EXPECT_EQ(WaitForSingleObject(desk, 0), WAIT_TIMEOUT) << "the desk ended";
        CloseHandle(desk);
    }

    vt::testing::TempDir dir_;
    std::string root_;
    std::string bin_;
    std::string appData_;
    std::unique_ptr<vt::testing::EventPipe> events_;
    std::list<vt::testing::ScopedEnv> env_;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
};

TEST_F(LockedDeskProcessTest, SignalsAskForThePasswordAndAKilledLockedDeskComesBackLocked) {
    WriteSysdata("islock=true\r\nitem=30\r\nendtime=" + std::to_string(time(nullptr) + 600) +
                 "\r\nlockvalue=" + kParentDigest + "\r\n");
    Start();
    ASSERT_TRUE(events_->WaitForLine("guarddesk: windowinit")) << events_->Seen();
    ASSERT_TRUE(events_->WaitForLine("guarddesk: the lock holds")) << events_->Seen();
    ASSERT_TRUE(events_->WaitForLine("bootkeeper: watches the locked desk")) << events_->Seen();

    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        ExpectTheSignalAsksForThePassword(pid_, signal);

    // The pupil's program rewrites the lock as open, with its own password, and ends the desk.
    WriteSysdata("islock=false\r\nitem=0\r\nendtime=0\r\nlockvalue=" +
                 std::string(kPupilDigest) + "\r\n");
    ASSERT_EQ(kill(static_cast<pid_t>(pid_), SIGKILL), 0);
    ASSERT_EQ(WaitForSingleObject(process_, kBoundMillis), WAIT_OBJECT_0);
    ASSERT_TRUE(events_->WaitForLine("bootkeeper: the desk ended while locked")) << events_->Seen();
    // bootkeeper starts the desk again on the lock it found abandoned, at once; its check for a
    // lock on record (what it does at logon, when no desk runs) must not be what brings it back.
    ASSERT_TRUE(events_->WaitForLine("bootkeeper: starts the desk")) << events_->Seen();
    EXPECT_FALSE(events_->Saw("bootkeeper: a lock is on record")) << events_->Seen();
    std::string shiftgate;
    ASSERT_TRUE(events_->WaitForLine("shiftgate\t", &shiftgate)) << events_->Seen();
    EXPECT_NE(shiftgate.find(" start\t"), std::string::npos) << shiftgate;
    ASSERT_TRUE(events_->WaitForLine("guarddesk: windowinit")) << events_->Seen();
    ASSERT_TRUE(events_->WaitForLine("guarddesk: the lock holds")) << events_->Seen();
    const DWORD again = DeskProcess();
    ASSERT_NE(again, 0u);
    EXPECT_NE(again, pid_);
    const std::string state = ReadFile(appData_ + "/vantor/user/sysdata.ini");
    EXPECT_NE(state.find("islock=true"), std::string::npos) << state;
    EXPECT_NE(state.find(std::string("lockvalue=") + kParentDigest), std::string::npos) << state;
    ExpectTheSignalAsksForThePassword(again, SIGTERM);

    // bootkeeper ended: the locked desk starts another. A second one started by hand ends at once.
    ASSERT_TRUE(events_->WaitForLine("bootkeeper: watches the locked desk")) << events_->Seen();
    const pid_t keeper = ProcessOf("bootkeeper");
    ASSERT_NE(keeper, 0);
    ASSERT_EQ(kill(keeper, SIGKILL), 0);
    ASSERT_TRUE(events_->WaitForLine("bootkeeper: watches the locked desk")) << events_->Seen();
    EXPECT_NE(ProcessOf("bootkeeper"), keeper);
    std::wstring line = vt::QuoteArgument(vt::Utf8ToWideString(bin_ + "/bootkeeper.exe"));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION second{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &second));
    CloseHandle(second.hThread);
    EXPECT_EQ(WaitForSingleObject(second.hProcess, kBoundMillis), WAIT_OBJECT_0);
    CloseHandle(second.hProcess);
    EXPECT_TRUE(events_->WaitForLine("bootkeeper: one runs already")) << events_->Seen();
    EXPECT_NE(ProcessOf("bootkeeper"), 0) << "the first one still runs";
}

TEST_F(LockedDeskProcessTest, AnUnlockedDeskLeavesOnASignal) {
    WriteSysdata("islock=false\r\n");
    Start();
    ASSERT_TRUE(events_->WaitForLine("guarddesk: windowinit")) << events_->Seen();
    ASSERT_EQ(kill(static_cast<pid_t>(pid_), SIGTERM), 0);
    ASSERT_EQ(WaitForSingleObject(process_, kBoundMillis), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process_, &code);
    EXPECT_EQ(code, 0u);
    std::string shiftgate;
    ASSERT_TRUE(events_->WaitForLine("shiftgate\t", &shiftgate)) << events_->Seen();
    EXPECT_NE(shiftgate.find(" stop\t"), std::string::npos) << shiftgate;
    EXPECT_EQ(ProcessOf("bootkeeper"), 0);
}

}  // namespace
