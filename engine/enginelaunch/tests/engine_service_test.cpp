// The service steps against the service manager stand-in with the fake engine
// as the service, and the record copies on a temporary installation.
#include "engine/enginelaunch/engine_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/enginelaunch/tests/service_fixture.h"
#include "platform/core/last_error.h"
#include "public/base/logger.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

class ServiceSteps : public testing::ServiceFixture {};

TEST_F(ServiceSteps, StartWaitSleepsATenthOfTheHintWithinLimitsAndGivesUpWithoutProgress) {
    struct Case {
        DWORD hint;
        DWORD sleep;
    };
    for (Case c : {Case{30000, 3000}, Case{5000, 1000}, Case{200000, 10000}}) {
        SCOPED_TRACE(c.hint);
        Define("--pending", c.hint);
        sleeps.clear();
        out.clear();
        EngineService service(L"", Hooks());
        EXPECT_EQ(service.StartEngineService(), 1);
        ASSERT_FALSE(sleeps.empty());
        for (DWORD s : sleeps)
            EXPECT_EQ(s, c.sleep);
        EXPECT_NE(out.find("Service start pending...\nService not started. \n  Current State: 2\n"
                           "  Exit Code: 0\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("  Wait Hint: " + std::to_string(c.hint) + "\n"), std::string::npos);
        // A pending service is stopped by its signal.
        EXPECT_EQ(StopService(), 1);
    }
}

TEST_F(ServiceSteps, StartQueryStopOfARunningService) {
    Define("--no-section", 1000, false);
    EngineService service(L"", Hooks());
    EXPECT_FALSE(service.IsEngineServiceRunning());
    EXPECT_EQ(out, "Service is already stopped.\n");

    out.clear();
    EXPECT_EQ(service.StartEngineService(), 1);
    EXPECT_EQ(out, "Service start pending...\nService started successfully.\n");
    EXPECT_TRUE(service.IsEngineServiceRunning());

    out.clear();
    EXPECT_EQ(service.StartEngineService(), 0);
    EXPECT_EQ(out, "StartService failed (1056)\n");

    out.clear();
    EXPECT_EQ(service.StopEngineService(), 1);
    EXPECT_EQ(out, "Service stopped successfully\n");
    EXPECT_FALSE(service.IsEngineServiceRunning());

    // Already stopped: no stop control goes out.
    out.clear();
    EXPECT_EQ(service.StopEngineService(), 1);
    EXPECT_EQ(out, "Service is already stopped.\n");
}

TEST_F(ServiceSteps, AServiceThatEndsAtStartReportsItsStateAndExitCode) {
    Define("--exit 3", 200000);
    // The program needs its moment to start and end: the first wait lasts until it has.
    settle_start = true;
    EngineService service(L"", Hooks());
    EXPECT_EQ(service.StartEngineService(), 1);
    EXPECT_NE(out.find("Service not started. \n  Current State: 1\n  Exit Code: 1067\n"),
              std::string::npos)
        << out;
}

// A stop that times out is a failure: 0, not the 1 of a stop that was done.
TEST_F(ServiceSteps, AStopThatTimesOutReturnsZeroNotOne) {
    // Started once it reports running, so it ignores the stop by then.
    Define("--ignore-term --report --no-section", 200000);
    settle_start = true;
    EngineService service(L"", Hooks());
    ASSERT_EQ(service.StartEngineService(), 1);
    ASSERT_NE(out.find("Service started successfully.\n"), std::string::npos) << out;
    settle_start = false;
    real_wait_us = 0;
    out.clear();
    EXPECT_EQ(service.StopEngineService(), 0);
    EXPECT_EQ(out, "Wait timed out\n");
    // The next stop finds it stop-pending and gives up on the same budget.
    out.clear();
    EXPECT_EQ(service.StopEngineService(), 0);
    EXPECT_EQ(out.rfind("Service stop pending...\n", 0), 0u);
    EXPECT_EQ(out.substr(out.size() - 24), "Service stop timed out.\n");
}

TEST_F(ServiceSteps, ActiveDependentsAreStoppedFirst) {
    const std::string fake = std::string("command=\"") + FAKE_ENGINE_PATH + "\" --pending\n";
    services.Write("vantorHttpSvr.service", fake + "wait_hint=1000\ndependents=engineHelper\n");
    services.Write("engineHelper.service", fake + "wait_hint=1000\n");
    EngineService service(L"", Hooks());
    ASSERT_EQ(service.StartEngineService(), 1);
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    SC_HANDLE engine = OpenServiceW(manager, kEngineServiceName, SERVICE_ALL_ACCESS);
    SC_HANDLE helper = OpenServiceW(manager, L"engineHelper", SERVICE_ALL_ACCESS);
    ASSERT_TRUE(StartServiceW(helper, 0, nullptr));

    SERVICE_STATUS status{};
    EXPECT_FALSE(ControlService(engine, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_DEPENDENT_SERVICES_RUNNING);
    DWORD needed = 0, count = 0;
    EXPECT_FALSE(EnumDependentServicesW(engine, SERVICE_ACTIVE, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    std::vector<ENUM_SERVICE_STATUSW> list(needed / sizeof(ENUM_SERVICE_STATUSW) + 1);
    ASSERT_TRUE(
        EnumDependentServicesW(engine, SERVICE_ACTIVE, list.data(), needed, &needed, &count));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::wstring(list[0].lpServiceName), L"engineHelper");
    EXPECT_EQ(list[0].ServiceStatus.dwCurrentState, DWORD{SERVICE_RUNNING});

    EXPECT_EQ(StopService(), 1);
    SERVICE_STATUS_PROCESS after{};
    ASSERT_TRUE(QueryServiceStatusEx(helper, SC_STATUS_PROCESS_INFO,
                                     reinterpret_cast<BYTE*>(&after), sizeof after, &needed));
    EXPECT_EQ(after.dwCurrentState, DWORD{SERVICE_STOPPED});
    EXPECT_EQ(after.dwWin32ExitCode, 0u);
    EXPECT_FALSE(ControlService(engine, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
    for (SC_HANDLE handle : {helper, engine, manager})
        CloseServiceHandle(handle);
}

TEST_F(ServiceSteps, AMissingServiceOrProgramGivesTheWindowsErrorNumbers) {
    EngineService service(L"", Hooks());
    EXPECT_EQ(service.StartEngineService(), 0);
    EXPECT_EQ(service.StopEngineService(), 0);
    EXPECT_FALSE(service.IsEngineServiceRunning());
    EXPECT_EQ(out,
              "OpenService failed (1060)\nOpenService failed (1060)\nOpenService failed (1060)\n");

    out.clear();
    services.Write("vantorHttpSvr.service", "command=\"" + services.Native("none") + "\"\n");
    EXPECT_EQ(service.StartEngineService(), 0);
    EXPECT_EQ(out, "StartService failed (2)\n");
}

// The default way out of the texts: a taken output gets them as they stand, the log gets
// each as a line.
TEST(EngineTexts, GoToATakenOutputAndToTheLog) {
    vt::testing::TempDir dir;
    const std::string log = dir.Native("engine.log");
    dir.Write("log.conf",
              "log4cpp.rootCategory=DEBUG\n"
              "log4cpp.category.sub1=INFO, engine\n"
              "log4cpp.appender.engine=org.apache.log4cpp.FileAppender\n"
              "log4cpp.appender.engine.fileName=" + log + "\n"
              "log4cpp.appender.engine.layout=org.apache.log4cpp.PatternLayout\n"
              "log4cpp.appender.engine.layout.ConversionPattern=%c %p %m%n\n");
    const Vantor::LogSettings previous = Vantor::GetLogSettings();
    Vantor::LogSettings settings;
    settings.configPath = dir.Native("log.conf");
    settings.mirrorToDebugger = false;
    Vantor::SetLogSettings(settings);
    Vantor::LoadLogConfig();

    ::testing::internal::CaptureStdout();
    PrintToOutputAndLog("OpenService failed (1060)\n");
    PrintToOutputAndLog("Service not started. \n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "OpenService failed (1060)\nService not started. \n");
    EXPECT_EQ(dir.Read("engine.log"),
              "sub1 INFO OpenService failed (1060)\nsub1 INFO Service not started.\n");

    Vantor::SetLogSettings(previous);
    Vantor::LoadLogConfig();
}

// A live records folder with a nested tree, a hidden entry and two links
// planted to lead outside it.
class RecordCopies : public testing::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        fs::create_directories(Live() / "books" / "math");
        Write(Live() / "user.db", "live");
        Write(Live() / "books" / "math" / "day1.rec", "sums");
        Write(Live() / ".lock", "x");
        fs::create_directories(outside);
        Write(outside / "secret.txt", "outside");
        fs::create_symlink(outside / "secret.txt", Live() / "leak.txt");
        fs::create_directory_symlink(outside, Live() / "leakdir");
    }
    fs::path Module() const { return fs::path(install.path()) / "http_cmd_module"; }
    fs::path Live() const { return Module() / "UserData"; }
    static void Write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::wstring Folder() const { return vt::Utf8ToWideString(install.path()); }

    vt::testing::TempDir install;
    fs::path outside = fs::path(install.path()) / "elsewhere";
};

TEST_F(RecordCopies, BackupRecreatesTheTreeAndLeavesLinksBehind) {
    EngineService service(Folder(), Hooks());
    EXPECT_EQ(service.BackupRecords(), 1);
    fs::path backup = Module() / "UserData1371234567";
    EXPECT_EQ(Read(backup / "user.db"), "live");
    EXPECT_EQ(Read(backup / "books" / "math" / "day1.rec"), "sums");
    EXPECT_FALSE(fs::exists(fs::symlink_status(backup / ".lock")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(backup / "leak.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(backup / "leakdir")));
}

TEST_F(RecordCopies, RestoreTakesTheNewestBackupAndNeverWritesThroughALink) {
    for (const char* name : {"UserData1371234567", "UserData1371299999", "oldUserData5"}) {
        fs::create_directories(Module() / name);
        Write(Module() / name / "user.db", name);
    }
    Write(Module() / "UserData1371299999" / "leak.txt", "restored");
    EngineService service(Folder(), Hooks());
    EXPECT_EQ(service.RestoreRecords(), 1);
    EXPECT_EQ(Read(Live() / "user.db"), "UserData1371299999");
    // The planted link is replaced by the file, the file it led to is untouched.
    EXPECT_FALSE(fs::is_symlink(Live() / "leak.txt"));
    EXPECT_EQ(Read(Live() / "leak.txt"), "restored");
    EXPECT_EQ(Read(outside / "secret.txt"), "outside");

    fs::remove_all(Module() / "UserData1371299999");
    fs::remove_all(Module() / "UserData1371234567");
    EXPECT_EQ(service.RestoreRecords(), 1);
    EXPECT_EQ(Read(Live() / "user.db"), "oldUserData5");
}

// Any entry that fails fails the copy: 0, even when the entries after it are copied, not
// only when the last entry copied failed.
TEST_F(RecordCopies, NothingToCopyOrAnyFailedEntryGivesZeroNotTheLastEntrysOutcome) {
    EngineService service(Folder(), Hooks());
    EXPECT_EQ(service.RestoreRecords(), 0);  // no backup yet

    // A link standing for the backup folder is not written through.
    fs::create_directory_symlink(outside, Module() / "UserData1371234567");
    EXPECT_EQ(service.BackupRecords(), 0);
    EXPECT_FALSE(fs::exists(outside / "user.db"));
    fs::remove(Module() / "UserData1371234567");

    // One entry that cannot be copied fails the copy even when later ones work: a file that
    // cannot be read (not for root), and a file whose place in the backup is a folder.
    fs::path unreadable = Live() / "a_locked.db";
    Write(unreadable, "x");
    chmod(unreadable.c_str(), 0);
    if (access(unreadable.c_str(), R_OK) != 0) {
        EXPECT_EQ(service.BackupRecords(), 0);
        EXPECT_EQ(Read(Module() / "UserData1371234567" / "user.db"), "live");
    }
    chmod(unreadable.c_str(), 0600);
    for (const char* name : {"a_locked.db", "zz_last.db"}) {
        SCOPED_TRACE(name);
        fs::remove_all(Module() / "UserData1371234567");
        Write(Live() / "zz_last.db", "last");
        fs::create_directories(Module() / "UserData1371234567" / name / "taken");
        EXPECT_EQ(service.BackupRecords(), 0);
        EXPECT_EQ(Read(Module() / "UserData1371234567" / "user.db"), "live");
    }

    fs::remove_all(Live());
    EXPECT_EQ(service.BackupRecords(), 0);
}

}  // namespace
}  // namespace engine
