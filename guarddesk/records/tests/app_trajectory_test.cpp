// App-use day files byte for byte: closing a run, runs across midnight, month and year ends,
// the files and users that must be left alone, and the runs a killed desk left open, closed
// at the desk's next start at its last heartbeat.
#include "public/apprecord/app_trajectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/proc/clock.h"
#include "public/apprecord/app_start.h"
#include "public/apprecord/left_runs.h"
#include "public/base/tests/test_support.h"
#include "testing/hostwindow/host_window.h"

namespace guarddesk {
namespace {

namespace fs = std::filesystem;

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

int64_t LocalMicros(int year, int month, int day, int hour, int minute, int second) {
    tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return static_cast<int64_t>(timegm(&parts)) * 1'000'000;
}

// A day file as the side that starts apps leaves it: one app with one open run.
std::string OpenRun(const std::string& entryId, const std::string& begin) {
    return kDecl + "<applist>\r\n<app id=\"1024\">\r\n<apptrac id=\"" + entryId +
           "\" begintime=\"" + begin + "\"/>\r\n</app>\r\n</applist>\r\n";
}

class AppTrajectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Local time is UTC here, so the virtual clock's wall time is the local time.
        const char* tz = std::getenv("TZ");
        savedTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        setenv("TZ", "UTC0", 1);
        tzset();
        fs::create_directories(dir_.path() / "vantor" / "appTrajectory" / "default");
        fs::create_directories(dir_.path() / "vantor" / "appTrajectory" / "1001");
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    std::wstring appData() const { return dir_.wide(); }
    fs::path DayFile(const std::string& user, const std::string& day) const {
        return dir_.path() / "vantor" / "appTrajectory" / user / ("AppTrajectory" + day + ".xml");
    }
    void Write(const std::string& user, const std::string& day, const std::string& bytes) const {
        std::ofstream(DayFile(user, day), std::ios::binary) << bytes;
    }
    std::string Read(const std::string& user, const std::string& day) const {
        std::ifstream in(DayFile(user, day), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    vt_test::TempDir dir_;
    std::string savedTz_;
    bool hadTz_ = false;
};

TEST_F(AppTrajectoryTest, ClosesTheOpenRunOfToday) {
    vt::ScopedVirtualClock clock(LocalMicros(2026, 3, 14, 8, 5, 9));
    Write("1001", "20260314", OpenRun("1024_20260314071240", "07:12:40"));
    RecordAppRun(L"1024", L"1001", appData());
    EXPECT_EQ(Read("1001", "20260314"),
              kDecl +
                  "<applist>\r\n<app id=\"1024\">\r\n<apptrac id=\"1024_20260314071240\" "
                  "begintime=\"07:12:40\" endtime=\"08:05:09\"/>\r\n</app>\r\n</applist>\r\n");
    EXPECT_FALSE(fs::exists(DayFile("1001", "20260313")));

    // Closing again finds no open run and changes nothing.
    const std::string closed = Read("1001", "20260314");
    clock->Advance(60'000);
    RecordAppRun(L"1024", L"1001", appData());
    EXPECT_EQ(Read("1001", "20260314"), closed);
}

TEST_F(AppTrajectoryTest, TwoRunsOfOneAppSitUnderOneApp) {
    vt::ScopedVirtualClock clock(LocalMicros(2026, 3, 14, 10, 0, 0));
    Write("default", "20260314",
          kDecl +
              "<applist>\r\n<app id=\"1024\">\r\n<apptrac id=\"1024_20260314071240\" "
              "begintime=\"07:12:40\" endtime=\"08:05:09\"/>\r\n<apptrac "
              "id=\"1024_20260314093000\" begintime=\"09:30:00\"/>\r\n</app>\r\n<app "
              "id=\"7\">\r\n<apptrac id=\"7_20260314093100\" begintime=\"09:31:00\"/>\r\n</app>"
              "\r\n</applist>\r\n");
    RecordAppRun(L"1024", L"0", appData());
    EXPECT_EQ(Read("default", "20260314"),
              kDecl +
                  "<applist>\r\n<app id=\"1024\">\r\n<apptrac id=\"1024_20260314071240\" "
                  "begintime=\"07:12:40\" endtime=\"08:05:09\"/>\r\n<apptrac "
                  "id=\"1024_20260314093000\" begintime=\"09:30:00\" "
                  "endtime=\"10:00:00\"/>\r\n</app>\r\n<app id=\"7\">\r\n<apptrac "
                  "id=\"7_20260314093100\" begintime=\"09:31:00\"/>\r\n</app>\r\n</applist>\r\n");
}

TEST_F(AppTrajectoryTest, RunAcrossMidnightIsSplitBetweenTheTwoDays) {
    struct Case {
        const char* what;
        int year, month, day;
        const char* today;
        const char* yesterday;
    } cases[] = {
        {"ordinary night", 2026, 3, 14, "20260314", "20260313"},
        {"month end", 2026, 5, 1, "20260501", "20260430"},
        {"leap February", 2024, 3, 1, "20240301", "20240229"},
        {"common February", 2026, 3, 1, "20260301", "20260228"},
        {"new year", 2027, 1, 1, "20270101", "20261231"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vt::ScopedVirtualClock clock(LocalMicros(c.year, c.month, c.day, 7, 12, 40));
        const std::string begun = std::string("1024_") + c.yesterday + "230000";
        Write("1001", c.yesterday, OpenRun(begun, "23:00:00"));
        RecordAppRun(L"1024", L"1001", appData());
        EXPECT_EQ(Read("1001", c.yesterday),
                  kDecl + "<applist>\r\n<app id=\"1024\">\r\n<apptrac id=\"" + begun +
                      "\" begintime=\"23:00:00\" endtime=\"23:59:59\"/>\r\n</app>\r\n"
                      "</applist>\r\n");
        EXPECT_EQ(Read("1001", c.today),
                  kDecl + "<applist>\r\n<app id=\"1024\">\r\n<apptrac id=\"1024_" + c.today +
                      "071240\" begintime=\"00:00:00\" endtime=\"07:12:40\"/>\r\n</app>\r\n"
                      "</applist>\r\n");
    }
}

TEST_F(AppTrajectoryTest, WithoutAnOpenRunTheRunCountsFromMidnight) {
    // Today's file exists but does not know the app: the run is taken to have begun on an
    // earlier day; the previous day's file is made (empty) when missing.
    vt::ScopedVirtualClock clock(LocalMicros(2026, 3, 14, 9, 0, 1));
    Write("1001", "20260314",
          kDecl +
              "<applist>\r\n<app id=\"7\">\r\n<apptrac id=\"7_20260314080000\" "
              "begintime=\"08:00:00\"/>\r\n</app>\r\n</applist>\r\n");
    RecordAppRun(L"1024", L"1001", appData());
    EXPECT_EQ(Read("1001", "20260314"),
              kDecl +
                  "<applist>\r\n<app id=\"7\">\r\n<apptrac id=\"7_20260314080000\" "
                  "begintime=\"08:00:00\"/>\r\n</app>\r\n<app id=\"1024\">\r\n<apptrac "
                  "id=\"1024_20260314090001\" begintime=\"00:00:00\" "
                  "endtime=\"09:00:01\"/>\r\n</app>\r\n</applist>\r\n");
    EXPECT_EQ(Read("1001", "20260313"), kDecl + "<applist/>\r\n");
}

TEST_F(AppTrajectoryTest, FilesAndUsersLeftAlone) {
    vt::ScopedVirtualClock clock(LocalMicros(2026, 3, 14, 9, 0, 0));
    // A root other than applist is never modified, nor is a file that does not parse.
    for (const std::string& bytes : {kDecl + "<apps>\r\n<app id=\"1024\"/>\r\n</apps>\r\n",
                                     kDecl + "<applist><app id=\"1024\">"}) {
        Write("1001", "20260314", bytes);
        RecordAppRun(L"1024", L"1001", appData());
        EXPECT_EQ(Read("1001", "20260314"), bytes);
        EXPECT_FALSE(fs::exists(DayFile("1001", "20260313")));
    }
    // The empty user id writes under "default", like "0".
    Write("default", "20260314", OpenRun("1024_20260314080000", "08:00:00"));
    RecordAppRun(L"1024", L"", appData());
    EXPECT_NE(Read("default", "20260314").find("endtime=\"09:00:00\""), std::string::npos);

    // Ids that are not decimal and users without a folder record nothing.
    for (const wchar_t* user : {L"../1001", L"1001/..", L"abc", L"2002"}) {
        EXPECT_EQ(AppTrajectoryFile(user, false, appData()), L"");
        RecordAppRun(L"1024", user, appData());
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "vantor" / "appTrajectory" / "2002"));
    // Without the appTrajectory folder nothing is recorded at all.
    vt_test::TempDir bare;
    RecordAppRun(L"1024", L"0", bare.wide());
    EXPECT_TRUE(fs::is_empty(bare.path()));
}

// A desk killed during runs leaves them open; its next start closes them at its last
// heartbeat (the earlier day's at "23:59:59"), in every user's files, and leaves closed runs
// and files that are not an "applist" as they are.
TEST_F(AppTrajectoryTest, ADesksNextStartClosesWhatItLeftOpenAtItsLastHeartbeat) {
    vt::ScopedVirtualClock clock(LocalMicros(2026, 3, 14, 7, 0, 0));
    const std::string other = kDecl +
                              "<list>\r\n<app id=\"1024\">\r\n<apptrac id=\"1024_1\" "
                              "begintime=\"07:00:00\"/>\r\n</app>\r\n</list>\r\n";
    std::optional<DeskRunsKeeper> desk(std::in_place, appData());
    Write("1001", "20260314",
          kDecl +
              "<applist>\r\n<app id=\"1024\">\r\n<apptrac id=\"1024_20260314050000\" "
              "begintime=\"05:00:00\" endtime=\"06:00:00\"/>\r\n<apptrac "
              "id=\"1024_20260314071240\" begintime=\"07:12:40\"/>\r\n</app>\r\n</applist>\r\n");
    Write("default", "20260313", OpenRun("1024_20260313231000", "23:10:00"));
    Write("default", "20260314", other);
    clock->Advance(60 * 60'000);
    std::ifstream beat(dir_.path() / "vantor/appTrajectory/heartbeat", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(beat), {}), "2026-03-14 08:00:00");

    // Killed: nothing more is written. Started again two days later.
    desk.reset();
    clock->Advance((2 * 24 + 13) * 60 * 60'000);
    desk.emplace(appData());
    EXPECT_EQ(Read("1001", "20260314"),
              kDecl +
                  "<applist>\r\n<app id=\"1024\">\r\n<apptrac id=\"1024_20260314050000\" "
                  "begintime=\"05:00:00\" endtime=\"06:00:00\"/>\r\n<apptrac "
                  "id=\"1024_20260314071240\" begintime=\"07:12:40\" "
                  "endtime=\"08:00:00\"/>\r\n</app>\r\n</applist>\r\n");
    EXPECT_NE(Read("default", "20260313").find("begintime=\"23:10:00\" endtime=\"23:59:59\""),
              std::string::npos);
    EXPECT_EQ(Read("default", "20260314"), other);
}

// Beside a desk that is alive (its main window is there), a starting desk closes nothing:
// the open runs are that desk's. Without any heartbeat nothing is known of a left run beyond
// its begin.
TEST_F(AppTrajectoryTest, ADeskBesideALiveDeskClosesNothing) {
    vt::ScopedVirtualClock clock(LocalMicros(2026, 3, 14, 9, 0, 0));
    const std::string open = OpenRun("1024_20260314071240", "07:12:40");
    Write("1001", "20260314", open);
    {
        vt::testing::HostWindow alive({kMainWindowClass, L"DeskTop", false});
        DeskRunsKeeper desk(appData());
        EXPECT_EQ(Read("1001", "20260314"), open);
    }
    fs::remove(dir_.path() / "vantor/appTrajectory/heartbeat");
    DeskRunsKeeper desk(appData());
    EXPECT_NE(Read("1001", "20260314").find("begintime=\"07:12:40\" endtime=\"07:12:40\""),
              std::string::npos);
}

// A records folder that cannot even be looked at (its name too long for the system) records
// nothing, and stops no desk from starting.
TEST_F(AppTrajectoryTest, AFolderThatCannotBeLookedAtRecordsNothingAndStopsNoDesk) {
    vt::ScopedVirtualClock clock(LocalMicros(2026, 3, 14, 9, 0, 0));
    const std::wstring unreadable = appData() + L"\\" + std::wstring(300, L'a');
    EXPECT_EQ(AppTrajectoryFile(L"0", false, unreadable), L"");
    EXPECT_NO_THROW({ DeskRunsKeeper desk(unreadable); });
}

// Where a left run ends, by the heartbeat's day against the run's (2026-03-14, begun 07:12:40).
TEST(LeftRunEnds, AtTheBeatOnItsDayAtMidnightForALaterDayElseAtItsBegin) {
    struct Case {
        const char* what;
        int year, month, day, hour;  // of the heartbeat; year 0: none
        const wchar_t* end;
    } cases[] = {
        {"no heartbeat", 0, 0, 0, 0, L"07:12:40"},
        {"beat on its day", 2026, 3, 14, 9, L"09:00:00"},
        {"beat before it began", 2026, 3, 14, 6, L"07:12:40"},
        {"beat the day before", 2026, 3, 13, 23, L"07:12:40"},
        {"beat of an earlier month", 2026, 2, 28, 12, L"07:12:40"},
        {"beat the next day", 2026, 3, 15, 0, L"23:59:59"},
        {"beat of a later year, earlier month", 2027, 1, 2, 8, L"23:59:59"},
    };
    SYSTEMTIME day{};
    day.wYear = 2026;
    day.wMonth = 3;
    day.wDay = 14;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SYSTEMTIME beat{};
        beat.wYear = static_cast<WORD>(c.year);
        beat.wMonth = static_cast<WORD>(c.month);
        beat.wDay = static_cast<WORD>(c.day);
        beat.wHour = static_cast<WORD>(c.hour);
        EXPECT_EQ(LeftRunEnd(day, L"07:12:40", c.year == 0 ? nullptr : &beat), c.end);
    }
}

TEST(AppTrajectoryNames, EntryIdsTimesAndPreviousDays) {
    SYSTEMTIME at{};
    at.wYear = 2014;
    at.wMonth = 3;
    at.wDay = 5;
    at.wHour = 7;
    at.wMinute = 8;
    at.wSecond = 9;
    EXPECT_EQ(TrajectoryEntryId(L"1024", at), L"1024_20140305070809");
    EXPECT_EQ(TrajectoryTime(at), L"07:08:09");
    const SYSTEMTIME previous = PreviousDay(at);
    EXPECT_EQ(previous.wDay, 4);
    at.wYear = 2100;  // not a leap year
    at.wDay = 1;
    EXPECT_EQ(PreviousDay(at).wDay, 28);
    at.wYear = 2000;
    EXPECT_EQ(PreviousDay(at).wDay, 29);
}

}  // namespace
}  // namespace guarddesk
