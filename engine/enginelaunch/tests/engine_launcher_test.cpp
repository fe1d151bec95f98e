// The tray program in this process: the tray icon and its balloons, the tray
// menu's greyed items, the commands, and the small window driven by the UI
// test driver.
#include "engine/enginelaunch/engine_launcher.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/enginelaunch/frame_dlg.h"
#include "engine/enginelaunch/tests/service_fixture.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"
#include "testing/uidriver/ui_driver.h"

namespace engine {
namespace {

// Runs a launcher in this process against the fixture's service folder and a temporary
// installation that holds the skin's layout. Each page the launcher asks to open is recorded
// instead of opened.
class TrayProgram : public testing::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // This is the same definition as in the service test whose start ends with "Service
        // started successfully", so StartTray finds the service running.
        Define("--no-section", 1000, false);
        settings.home_page = L"http://home.test";
        settings.book_page = L"http://pages.test/Book/Learn";
        settings.practice_page = L"http://pages.test/UserBook/Practice";
        service = std::make_unique<EngineService>(vt::Utf8ToWideString(install.path()), Hooks());
        std::filesystem::create_directories(install.Native("Skin"));
        // The window is built from "Skin/Frame.xml" under the installation, so the staged layout
        // is copied there before the launcher exists.
        std::filesystem::copy_file(std::string(ENGINE_STAGE_DIR) + "/Skin/Frame.xml",
                                   install.Native("Skin/Frame.xml"));
        // The last argument turns opening a page into appending its address to opened, which the
        // tests compare with the settings.
        launcher = std::make_unique<EngineLauncher>(
            vt::Utf8ToWideString(install.Native("enginelaunch")), *service, settings,
            [this](const std::wstring& url) { opened.push_back(url); });
        // Clears the driver's posted-quit record, so QuitPosted sees only this test's quit.
        vt::UiDriver::ResetQuit();
    }
    void TearDown() override {
        // The launcher is destroyed and the pending messages pumped before the fixture kills the
        // service programs left running.
        launcher.reset();
        vt::UiDriver::Pump();
        ServiceFixture::TearDown();
    }
    vt::TrayIcon Icon() {
        // The icon is looked up by the launcher's main window and kTrayIconId. A missing icon
        // fails the expectation and returns an empty TrayIcon, so the caller's checks fail instead
        // of crashing.
        auto icon = vt::FindTrayIcon(launcher->MainWindow(), kTrayIconId);
        EXPECT_TRUE(icon.has_value());
        return icon.value_or(vt::TrayIcon{});
    }
    void Command(UINT id) {
        // The command is handled synchronously; the pump then runs anything it posted before the
        // test checks.
        SendMessageW(launcher->MainWindow(), WM_COMMAND, id, 0);
        vt::UiDriver::Pump();
    }

    vt::testing::TempDir install;
    LauncherSettings settings;
    std::unique_ptr<EngineService> service;
    std::unique_ptr<EngineLauncher> launcher;
    std::vector<std::wstring> opened;
};

TEST_F(TrayProgram, StartsTheServiceAndShowsTheTrayIconAndTheWindow) {
    int exit_code = -1;
    ASSERT_TRUE(launcher->StartTray(exit_code));
    EXPECT_TRUE(service->IsEngineServiceRunning());
    vt::TrayIcon icon = Icon();
    EXPECT_EQ(icon.callback_message, kTrayMessage);
    EXPECT_EQ(icon.icon_resource, 107u);
    EXPECT_EQ(icon.tip, L"Kelvara正在为您的学习加速...");
    EXPECT_EQ(icon.info, L"Kelvara已启动");
    EXPECT_EQ(icon.info_title, L"Vantor");
    EXPECT_EQ(icon.timeout, 200u);
    // The main window carries the tray icon and the commands and stays hidden; the frame is the
    // window the user sees.
    EXPECT_FALSE(IsWindowVisible(launcher->MainWindow()));
    ASSERT_NE(launcher->Frame(), nullptr);
    EXPECT_TRUE(IsWindowVisible(launcher->Frame()->GetHWND()));
    EXPECT_EQ(FindWindowW(L"CFrameDlg", kFrameTitle), launcher->Frame()->GetHWND());
    // The window has no caption of the system's: its client is the whole layout ("Frame.xml"
    // is 360x220), which draws its own caption.
    RECT client{};
    GetClientRect(launcher->Frame()->GetHWND(), &client);
    EXPECT_EQ(client.right, 360);
    EXPECT_EQ(client.bottom, 220);
    EXPECT_EQ(GetWindowLongW(launcher->Frame()->GetHWND(), GWL_STYLE) & WS_CAPTION, 0);

    // A second tray program wakes this one's window and ends.
    launcher->Frame()->ShowWindow(false);
    // The second launcher has an empty folder. It finds the first one, wakes its frame and ends
    // with StartTray false and exit code 0.
    EngineService second_service(L"", Hooks());
    EngineLauncher second(L"enginelaunch", second_service, settings);
    int second_code = -1;
    EXPECT_FALSE(second.StartTray(second_code));
    EXPECT_EQ(second_code, 0);
    // The pump lets the first launcher's frame handle the wake before visibility is checked.
    vt::UiDriver::Pump();
    EXPECT_TRUE(IsWindowVisible(launcher->Frame()->GetHWND()));
}

TEST_F(TrayProgram, TheWindowsButtonsOpenThePagesAndHideIt) {
    int exit_code = -1;
    ASSERT_TRUE(launcher->StartTray(exit_code));
    // The driver clicks controls by name through the frame's paint manager, which hands the click
    // to Notify.
    vt::UiDriver driver(launcher->Frame()->PaintManager());
    ASSERT_TRUE(driver.Click(L"ButtonUI1"));
    EXPECT_FALSE(IsWindowVisible(launcher->Frame()->GetHWND()));
    // Each button hides the frame, so kCmdShowWindow brings it back before the next click.
    Command(kCmdShowWindow);
    ASSERT_TRUE(driver.Click(L"ButtonUI2"));
    Command(kCmdShowWindow);
    ASSERT_TRUE(driver.Click(L"Frame_Exit"));
    EXPECT_FALSE(IsWindowVisible(launcher->Frame()->GetHWND()));
    // ButtonUI1 opened the book page and ButtonUI2 the practice page; Frame_Exit opened nothing.
    EXPECT_EQ(opened, (std::vector<std::wstring>{settings.book_page, settings.practice_page}));

    // A left click on the tray icon brings it back.
    ASSERT_TRUE(vt::DeliverTrayCallback(Icon(), WM_LBUTTONDOWN));
    vt::UiDriver::Pump();
    EXPECT_TRUE(IsWindowVisible(launcher->Frame()->GetHWND()));
}

// The backup and restore balloons say "失败" when the step failed, not "成功" whatever the
// outcome.
TEST_F(TrayProgram, MenuGreysWhatTheServiceStateRulesOutAndBalloonsSayFailedOnFailureNotSuccess) {
    int exit_code = -1;
    ASSERT_TRUE(launcher->StartTray(exit_code));
    // Each call right-clicks the icon to show the tray menu and returns the item's greyed or
    // disabled bits. A missing item gives 0 and so reads as enabled.
    auto menu_state = [&](UINT id) {
        vt::DeliverTrayCallback(Icon(), WM_RBUTTONDOWN);
        vt::UiDriver::Pump();
        auto shown = vt::LastPopupMenu();
        EXPECT_TRUE(shown.has_value());
        for (const auto& item : shown ? shown->items : std::vector<vt::MenuItemSpec>{})
            if (item.id == id)
                return item.flags & (MF_GRAYED | MF_DISABLED);
        return 0u;
    };
    // While the service runs, Start is greyed and Stop is enabled; after the stop below the two
    // swap.
    EXPECT_NE(menu_state(kCmdStart), 0u);
    EXPECT_EQ(menu_state(kCmdStop), 0u);

    Command(kCmdStop);
    EXPECT_EQ(Icon().info, L"停止服务成功");
    EXPECT_EQ(menu_state(kCmdStart), 0u);
    EXPECT_NE(menu_state(kCmdStop), 0u);

    Command(kCmdStart);
    EXPECT_EQ(Icon().info, L"启动服务成功");

    // No records folder: the backup and the restore fail, and say so.
    Command(kCmdBackup);
    EXPECT_EQ(Icon().info, L"备份学习记录失败");
    Command(kCmdRestore);
    EXPECT_EQ(Icon().info, L"恢复学习记录失败");
    // Once the records folder exists and holds a file, the same backup succeeds.
    std::filesystem::create_directories(install.Native("http_cmd_module/UserData"));
    install.Write("http_cmd_module/UserData/user.db", "live");
    Command(kCmdBackup);
    EXPECT_EQ(Icon().info, L"备份学习记录成功");

    Command(kCmdVisit);
    EXPECT_EQ(opened.back(), settings.home_page);
    // Close does not end the process here; it posts a quit, which the driver records.
    Command(kCmdClose);
    EXPECT_TRUE(vt::UiDriver::QuitPosted());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Runs the staged enginelaunch as a child process. The child inherits VT_SERVICE_DIR from the
// fixture's setenv, so it sees the same service definitions as the test.
class LauncherProgram : public testing::ServiceFixture {
protected:
    DWORD RunLauncher(const std::wstring& arguments) {
        std::wstring line =
            L"\"" + vt::Utf8ToWideString(ENGINE_STAGE_DIR) + L"/enginelaunch\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &info));
        // A child still running after 60000 ms fails this check, and the exit code read below is
        // then not its final one.
        EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
        DWORD code = 99;
        GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        return code;
    }
};

// The elevated copy's word for "stop" stops the service another process
// started and ends with 1.
TEST_F(LauncherProgram, TheStopWordStopsTheServiceAcrossProcesses) {
    // The test process starts the service and the child stops it, so the stop crosses processes.
    Define("--no-section", 100, false);
    EngineService service(L"", Hooks());
    EXPECT_EQ(service.StartEngineService(), 1);
    EXPECT_EQ(RunLauncher(L"//StopSrv"), 1u);
    EXPECT_FALSE(service.IsEngineServiceRunning());
}

}  // namespace
}  // namespace engine
