// A real launch through the component manager's app manager (the staged library, loaded as
// guarddesk loads it) while the process watch runs: the started program's run is opened in
// the day file and reported to the shell's window (a host window of the shell's class here)
// with its process id, kind and user; the watch reports the program's end, the shell's end
// step closes the run, and the app-use viewer reads one closed, drawable interval back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dayline/day_file.h"
#include "dayline/day_rules.h"
#include "public/apprecord/copy_data_record.h"
#include "guarddesk/frame/main_window_messages.h"
#include "guarddesk/frame/process_watch.h"
#include "public/apprecord/app_start.h"
#include "public/apprecord/app_trajectory.h"
#include "public/base/hubroster_services.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/core/text.h"
#include "platform/proc/clock.h"
#include "public/base/component_library.h"
#include "public/base/hubroster.h"
#include "testing/hostwindow/host_window.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(AppStartTest, ALaunchedAppIsReportedOpenedAndClosedWhenItEnds) {
    vt::testing::TempDir dir;
    // The records are written in local time: noon of a fixed day, so the run stays in it.
    vt::testing::ScopedEnv tz("TZ", "UTC");
    tzset();
    vt::ScopedVirtualClock clock(1'699'963'200'000'000);  // 2023-11-14 12:00:00 UTC
    vt::testing::ScopedEnv appData("APPDATA", dir.Native("appdata").c_str());
    vt::testing::ScopedEnv mark("UPDATER_MARK", dir.Native("ran.txt").c_str());

    vt::testing::HostWindow shell({guarddesk::kMainWindowClass, L"DeskTop", false});
    shell.SetTextCopier(guarddesk::WM_SD_PROCESS_EXITED, [](WPARAM, LPARAM lParam) {
        return std::to_wstring(*reinterpret_cast<const uint32_t*>(lParam));
    });
    ProcessWatchContext watch;
    watch.window = shell.hwnd();
    StartProcessWatch(&watch);

    Vantor::ComponentLibrary library;
    ASSERT_TRUE(library.Load(vt::Utf8ToWideString(HUBROSTER_PATH).c_str()));
    void* out = nullptr;
    ASSERT_EQ(library.CreateObject(IID_IHubroster, &out), S_OK);
    auto* manager = static_cast<Vantor::IHubroster*>(out);
    dir.Write("applist.xml", std::string("<applist><category id=\"1\" name=\"c\">"
                                         "<app id=\"42\" name=\"Paint\" exe=\"") +
                                 UPDATER_PATH + "\"/></category></applist>");
    dir.Write("apps.xml", "<hubroster><apps catalogue=\"" + dir.Native("applist.xml") +
                              "\"/></hubroster>");
    manager->LoadConfig(vt::Utf8ToWideString(dir.Native("apps.xml")));
    void* apps = nullptr;
    ASSERT_GE(static_cast<Vantor::IUnknown*>(manager->FindObject(L"AppManager"))
                  ->QueryInterface(IID_IAppManager, &apps),
              0);
    auto* appManager = static_cast<Vantor::IAppManager*>(apps);

    int32_t kind = 0;
    ASSERT_TRUE(appManager->LaunchApp(L"42", L"1001", &kind));

    auto started = shell.WaitFor(WM_COPYDATA);
    ASSERT_TRUE(started) << "no start report";
    EXPECT_TRUE(started->sent);
    EXPECT_EQ(started->wparam, 0u);
    const ZoroRivoCopyData record = ParseCopyData(started->bytes.data(), started->bytes.size());
    EXPECT_EQ(record.command, CD_APP_STARTED);
    EXPECT_EQ(record.appId, 42);
    EXPECT_EQ(record.kind, L"remote");
    EXPECT_EQ(record.userId, L"1001");
    ASSERT_NE(record.processId, 0u);

    // Both folders were made and the run is open.
    const std::wstring file = guarddesk::AppTrajectoryFile(L"1001", false);
    ASSERT_FALSE(file.empty());
    std::string native = vt::WideToUtf8String(file);
    std::replace(native.begin(), native.end(), '\\', '/');
    const std::string text = ReadFile(native);
    EXPECT_NE(text.find("<apptrac id=\"42_20231114120000\" begintime=\"12:00:00\""),
              std::string::npos)
        << text;
    std::vector<dayline::DayApp> day;
    ASSERT_TRUE(dayline::ReadDayFile(file, day));
    ASSERT_EQ(day.size(), 1u);
    ASSERT_EQ(day[0].intervals.size(), 1u);
    EXPECT_TRUE(day[0].intervals[0].end.empty());

    const std::wstring pid = std::to_wstring(record.processId);
    ASSERT_TRUE(shell.WaitFor(guarddesk::WM_SD_PROCESS_EXITED,
                              [&](const vt::testing::HostRecord& r) { return r.text == pid; }))
        << "the launched program's end was not reported";
    EXPECT_EQ(ReadFile(dir.Native("ran.txt")), "ran\n");

    // The shell's end step for a "remote" record, twelve minutes later.
    clock->Advance(12 * 60 * 1000);
    guarddesk::RecordAppRun(L"42", L"1001");
    day.clear();
    ASSERT_TRUE(dayline::ReadDayFile(file, day));
    ASSERT_EQ(day.size(), 1u);
    EXPECT_EQ(day[0].id, L"42");
    ASSERT_EQ(day[0].intervals.size(), 1u);
    EXPECT_EQ(day[0].intervals[0].begin, L"12:00:00");
    EXPECT_EQ(day[0].intervals[0].end, L"12:12:00");
    EXPECT_TRUE(dayline::IsDrawable(day[0].intervals[0].begin, day[0].intervals[0].end));

    appManager->Release();
    manager->Release();
}

}  // namespace
