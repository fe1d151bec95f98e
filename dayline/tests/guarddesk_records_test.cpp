// guarddesk's own records writer and the viewer: runs written the way guarddesk
// writes them (an open entry, its end, a run split at midnight, the logged-out
// user, a run a killed desk left open) are drawn as the viewer's bars.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>

#include "dayline/day_rules.h"
#include "dayline/day_view.h"
#include "dayline/tests/fixture.h"
#include "public/apprecord/app_start.h"
#include "public/apprecord/app_trajectory.h"
#include "public/apprecord/left_runs.h"
#include "platform/proc/clock.h"

namespace dayline {
namespace {

using guarddesk::TrajectoryField;

// 2026-03-01 07:12:40 UTC: the first of a month, so the split run closes the
// last day of February.
constexpr int64_t kMorning = 1'772'349'160'000'000;

TEST(GuarddeskRecords, WhatGuarddeskWritesTheViewerDraws) {
    setenv("TZ", "UTC0", 1);
    tzset();
    vt::ScopedVirtualClock clock{kMorning};
    testing::TempTree tree;
    tree.WriteCatalogues();
    for (const char* user : {"default", "1001"})
        std::filesystem::create_directories(tree.root() + "/appdata/vantor/appTrajectory/" + user);
    const std::wstring appData = tree.AppData();

    // User 1001: a run of app 7 opened at 06:30 and ended at 07:12:40.
    const std::wstring entry = L"7_20260301063000";
    guarddesk::WriteTrajectory(L"7", L"1001", TrajectoryField::BeginTime, L"06:30:00", false, entry,
                               appData);
    guarddesk::WriteTrajectory(L"7", L"1001", TrajectoryField::EndTime, L"07:12:40", false, L"",
                               appData);
    // Logged out (user "0"): app 8 ran from the evening before; its end splits it at midnight.
    guarddesk::WriteTrajectory(L"8", L"0", TrajectoryField::BeginTime, L"23:10:00", true,
                               L"8_20260228231000", appData);
    guarddesk::RecordAppRun(L"8", L"0", appData);

    DuiLib::CVerticalLayoutUI list;
    list.SetFixedWidth(705);
    DayView view(appData, tree.InstallFolder());
    view.SetRowList(&list);

    view.LoadDay(DayFilePath(appData, L"1001", DayFileName(2026, 3, 1)));
    EXPECT_EQ(view.DetailTexts(), std::vector<std::wstring>{L"06:30-07:12共计时长:0小时42分"});

    // The empty user id reads the same "default" folder guarddesk writes for it.
    for (const wchar_t* user : {L"0", L""}) {
        view.LoadDay(DayFilePath(appData, user, DayFileName(2026, 3, 1)));
        EXPECT_EQ(view.DetailTexts(), std::vector<std::wstring>{L"00:00-07:12共计时长:7小时12分"});
        view.LoadDay(DayFilePath(appData, user, DayFileName(2026, 2, 28)));
        EXPECT_EQ(view.DetailTexts(), std::vector<std::wstring>{L"23:10-23:59共计时长:0小时49分"});
    }
}

// A desk killed four hours into a run, and the desk started in its place in the evening: the
// viewer, drawing today's runs still going on up to now beside that desk, draws the run up
// to the killed desk's last heartbeat, not to the evening.
TEST(GuarddeskRecords, ARunAKilledDeskLeftIsDrawnToItsLastHeartbeat) {
    setenv("TZ", "UTC0", 1);
    tzset();
    vt::ScopedVirtualClock clock{kMorning - (6 * 60 + 12) * 60'000'000LL - 40'000'000};  // 01:00
    testing::TempTree tree;
    tree.WriteCatalogues();
    const std::wstring appData = tree.AppData();

    std::optional<guarddesk::DeskRunsKeeper> desk(std::in_place, appData);
    ASSERT_TRUE(guarddesk::OpenAppRun(L"7", L"1001", appData));
    clock->Advance(4 * 60 * 60'000 + 30'000);
    desk.reset();  // killed at 05:00:30
    clock->Advance(16 * 60 * 60'000);
    desk.emplace(appData);

    DuiLib::CVerticalLayoutUI list;
    list.SetFixedWidth(705);
    DayView view(appData, tree.InstallFolder());
    view.SetRowList(&list);
    view.SetOpenRunsEnd(L"21:00:30");
    view.LoadDay(DayFilePath(appData, L"1001", DayFileName(2026, 3, 1)));
    EXPECT_EQ(view.DetailTexts(), std::vector<std::wstring>{L"01:00-05:00共计时长:4小时0分"});
}

}  // namespace
}  // namespace dayline
