// bootkeeper run from a copy of the installation without guarddesk (so the
// desk it starts is only shiftgate's record of "start"), with this test or a
// probe process playing the locked desk, under the names guarddesk uses: what
// it starts at logon, how it watches the lock, that it ends when the lock is
// lifted or its X session ends, and that a session has one. Debug output and records come through one FIFO: the test waits on
// events, never on time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <string>

#include "guarddesk/lock/lock_store.h"
#include "guarddesk/lock/lock_watch.h"
#include "platform/core/handle.h"
#include "platform/core/registry.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"
#include "testing/display/private_display.h"
#include "testing/guarddesk_install/event_pipe.h"
#include "testing/guarddesk_install/guarddesk_install.h"

namespace {

namespace fs = std::filesystem;

constexpr DWORD kBoundMillis = 60000;

HANDLE StartLine(const std::wstring& line) {
    std::wstring text = line;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}

// The exit code once it ended, or -1.
long ExitCodeOf(HANDLE process) {
    if (WaitForSingleObject(process, kBoundMillis) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return static_cast<long>(code);
}

class BootkeeperTest : public ::testing::Test {
protected:
    void SetUp() override {
        bin_ = vt::testing::CopyGuarddeskInstall(GUARDDESK_STAGE_DIR, dir_.Native("install dir"));
        fs::remove(bin_ + "/guarddesk");
        appData_ = dir_.Native("appdata");
        events_ = std::make_unique<vt::testing::EventPipe>(dir_.Native("events"), kBoundMillis);
        env_.emplace_back("APPDATA", appData_.c_str());
        env_.emplace_back("VT_DEBUG_OUTPUT", dir_.Native("events").c_str());
        env_.emplace_back("VT_COMPANION_RECORD", dir_.Native("events").c_str());
        env_.emplace_back("DISPLAY", nullptr);
        vt::SetRegistryDirectory(dir_.Native("registry"));
        env_.emplace_back("VT_REGISTRY_DIR", dir_.Native("registry").c_str());
    }

    void TearDown() override {
        for (HANDLE process : started_) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, kBoundMillis);
            CloseHandle(process);
        }
        vt::SetRegistryDirectory("");
    }

    HANDLE StartBootkeeper() {
        HANDLE process = StartLine(vt::QuoteArgument(vt::Utf8ToWideString(bin_ + "/bootkeeper.exe")));
        if (process != nullptr)
            started_.push_back(process);
        return process;
    }

    // A locked desk that ends without lifting its lock: a probe owning the mutex.
    HANDLE StartLockedDesk() {
        HANDLE probe = StartLine(vt::QuoteArgument(vt::Utf8ToWideString(PROC_PROBE_PATH)) + L" mutex " +
                           vt::QuoteArgument(kLockHeldMutex) + L" " +
                           vt::QuoteArgument(vt::Utf8ToWideString(dir_.Native("events"))));
        if (probe != nullptr)
            started_.push_back(probe);
        return probe;
    }

    void WriteSysdata(const std::string& lock) {
        fs::create_directories(appData_ + "/vantor/user");
        std::ofstream(appData_ + "/vantor/user/sysdata.ini") << "[lock]\r\n" << lock;
    }

    static void RecordLock() {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kLockRecordKey, 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const wchar_t sealed[] = L"vtsec1:sealed";
        RegSetValueExW(key, kLockRecordValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(sealed),
                       sizeof sealed);
        RegCloseKey(key);
    }

    vt::testing::TempDir dir_;
    std::string bin_;
    std::string appData_;
    std::unique_ptr<vt::testing::EventPipe> events_;
    std::list<vt::testing::ScopedEnv> env_;
    std::vector<HANDLE> started_;
};

TEST_F(BootkeeperTest, AtLogonItStartsTheDeskOnlyWhileALockIsOnRecord) {
    const std::string future = std::to_string(time(nullptr) + 600);
    const std::string past = std::to_string(time(nullptr) - 600);
    struct Case {
        const char* what;
        std::string sysdata;  // "": none
        bool record;
        const char* config;  // null: the installation's own
        bool starts;
    } cases[] = {
        {"no lock", "islock=false\r\n", false, nullptr, false},
        {"locked, not yet over", "islock=true\r\nendtime=" + future + "\r\n", false, nullptr, true},
        {"locked, damaged end", "islock=true\r\nendtime=soon\r\n", false, nullptr, true},
        {"locked, but over", "islock=true\r\nendtime=" + past + "\r\n", false, nullptr, false},
        {"the sealed record", "", true, nullptr, true},
        {"the permanent lock", "", false, "[general]\r\nlockforever=1\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(appData_);
        fs::remove_all(dir_.Native("registry"));
        if (!c.sysdata.empty())
            WriteSysdata(c.sysdata);
        if (c.record)
            RecordLock();
        if (c.config)
            std::ofstream(bin_ + "/config.ini") << c.config;
        HANDLE keeper = StartBootkeeper();
        ASSERT_NE(keeper, nullptr);
        if (c.starts) {
            ASSERT_TRUE(events_->WaitForLine("bootkeeper: a lock is on record")) << events_->Seen();
            ASSERT_TRUE(events_->WaitForLine("bootkeeper: starts the desk")) << events_->Seen();
            std::string shiftgate;
            ASSERT_TRUE(events_->WaitForLine("shiftgate\t", &shiftgate)) << events_->Seen();
            EXPECT_NE(shiftgate.find("\"" + bin_ + "/shiftgate.exe\" start\t"), std::string::npos)
                << shiftgate;
            EXPECT_EQ(shiftgate.substr(shiftgate.rfind('\t') + 1), bin_) << "in its installation";
            TerminateProcess(keeper, 1);  // it would wait a minute for the desk to lock
        } else {
            EXPECT_EQ(ExitCodeOf(keeper), 0);
            EXPECT_FALSE(events_->Saw("bootkeeper: starts the desk")) << events_->Seen();
        }
        WaitForSingleObject(keeper, kBoundMillis);
        if (c.config)
            std::ofstream(bin_ + "/config.ini") << "[general]\r\nlockforever=0\r\n";
    }
}

TEST_F(BootkeeperTest, ALockedDeskThatEndsIsStartedAgainAndASessionHasOneBootkeeper) {
    ASSERT_NE(StartLockedDesk(), nullptr);
    ASSERT_TRUE(events_->WaitForLine("created")) << events_->Seen();
    ASSERT_NE(StartBootkeeper(), nullptr);
    ASSERT_TRUE(events_->WaitForLine("bootkeeper: watches the locked desk")) << events_->Seen();
    // The desk finds it running under the name guarddesk knows.
    HANDLE running = OpenMutexW(SYNCHRONIZE, FALSE, kBootkeeperMutex);
    EXPECT_NE(running, nullptr);
    if (running != nullptr)
        CloseHandle(running);

    HANDLE second = StartBootkeeper();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ExitCodeOf(second), 0);
    EXPECT_TRUE(events_->WaitForLine("bootkeeper: one runs already")) << events_->Seen();

    // SIGKILL: the lock's mutex is left abandoned.
    TerminateProcess(started_.front(), 9);
    ASSERT_TRUE(events_->WaitForLine("bootkeeper: the desk ended while locked")) << events_->Seen();
    std::string shiftgate;
    ASSERT_TRUE(events_->WaitForLine("shiftgate\t", &shiftgate)) << events_->Seen();
    EXPECT_NE(shiftgate.find(" start\t"), std::string::npos) << shiftgate;
}

TEST_F(BootkeeperTest, LiftingTheLockLetsItEndWithoutStartingAnything) {
    RecordLock();  // were it to look at the record now, it would start a desk
    HANDLE lock = CreateMutexW(nullptr, TRUE, kLockHeldMutex);
    ASSERT_NE(lock, nullptr);
    HANDLE keeper = StartBootkeeper();
    ASSERT_NE(keeper, nullptr);
    ASSERT_TRUE(events_->WaitForLine("bootkeeper: watches the locked desk")) << events_->Seen();
    ASSERT_TRUE(ReleaseMutex(lock));
    EXPECT_EQ(ExitCodeOf(keeper), 0);
    EXPECT_TRUE(events_->Saw("bootkeeper: the lock was lifted")) << events_->Seen();
    EXPECT_FALSE(events_->Saw("bootkeeper: starts the desk")) << events_->Seen();
    CloseHandle(lock);
}

// Logout: the X server goes, then the locked desk ends with its connection.
// bootkeeper has gone with the session by then, so nothing starts the desk.
TEST_F(BootkeeperTest, ItEndsWithItsSessionAndALockedDeskEndingAfterStaysEnded) {
    auto display = std::make_unique<vt::testing::PrivateDisplay>();
    if (display->Missing())
        GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(display->Started());
    HANDLE desk = StartLockedDesk();
    ASSERT_NE(desk, nullptr);
    ASSERT_TRUE(events_->WaitForLine("created")) << events_->Seen();
    HANDLE keeper = StartBootkeeper();
    ASSERT_NE(keeper, nullptr);
    ASSERT_TRUE(events_->WaitForLine("bootkeeper: watches the locked desk")) << events_->Seen();

    display.reset();
    EXPECT_EQ(ExitCodeOf(keeper), 0);
    EXPECT_TRUE(events_->Saw("bootkeeper: the session ended")) << events_->Seen();
    TerminateProcess(desk, 9);
    WaitForSingleObject(desk, kBoundMillis);
    EXPECT_FALSE(events_->Saw("bootkeeper: starts the desk")) << events_->Seen();
}

TEST_F(BootkeeperTest, ItStartsNothingOnceItsSessionIsGone) {
    RecordLock();
    vt::testing::ScopedEnv display("DISPLAY", ":9999");  // no X server there
    HANDLE keeper = StartBootkeeper();
    ASSERT_NE(keeper, nullptr);
    EXPECT_EQ(ExitCodeOf(keeper), 0);
    EXPECT_TRUE(events_->Saw("bootkeeper: no session to keep")) << events_->Seen();
    EXPECT_FALSE(events_->Saw("bootkeeper: starts the desk")) << events_->Seen();
}

}  // namespace
