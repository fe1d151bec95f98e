// The demo's day files for the day it runs: today's runs end before now whatever the time, in
// their order and with their gaps, and the runs' ids follow their date and begin.
#include "demo/days/demo_days.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/tests/temp_dir.h"

namespace vt::demo {
namespace {

// One app with two runs, 08:05 to 08:40 and 14:00 to 14:20, five hours twenty apart. The expected
// output below shows that the zeroed ids become the app id, the date and the begin time, as
// 7_20240102080500.
constexpr char kTemplate[] =
    "<applist>\n"
    "<app id=\"7\">\n"
    "<apptrac id=\"7_00000000080500\" begintime=\"08:05:00\" endtime=\"08:40:00\"/>\n"
    "<apptrac id=\"7_00000000140000\" begintime=\"14:00:00\" endtime=\"14:20:00\"/>\n"
    "</app>\n"
    "</applist>\n";

// Produces one run line in the exact layout DemoDay must emit, so each comparison below covers the
// whole file.
std::string Apptrac(const char* id, const char* begin, const char* end) {
    return std::string("<apptrac id=\"") + id + "\" begintime=\"" + begin + "\" endtime=\"" + end +
           "\"/>\n";
}

// At 10:00 both runs move 4 h 30 earlier, so the last ends at 09:50 and the 5 h 20 gap is kept. At
// 03:00 the 11 h 30 shift would start the first run at 20:35 the day before, so only 02:30 to
// 02:50 remains.
TEST(DemoDay, TodaysRunsEndBeforeNow) {
    struct Case {
        const char* what;
        int now;  // seconds since midnight
        std::string runs;
    } cases[] = {
        {"in the evening the runs keep their times", 20 * 3600,
         Apptrac("7_20240102080500", "08:05:00", "08:40:00") +
             Apptrac("7_20240102140000", "14:00:00", "14:20:00")},
        {"in the morning they move earlier together", 10 * 3600,
         Apptrac("7_20240102033500", "03:35:00", "04:10:00") +
             Apptrac("7_20240102093000", "09:30:00", "09:50:00")},
        {"a run that would begin before midnight is left out", 3 * 3600,
         Apptrac("7_20240102023000", "02:30:00", "02:50:00")},
        {"just after midnight nothing is left", 60, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DemoDay(kTemplate, "20240102", true, c.now),
                  "<applist>\n<app id=\"7\">\n" + c.runs + "</app>\n</applist>\n");
    }
    // Yesterday's runs keep their times whatever the hour.
    EXPECT_EQ(DemoDay(kTemplate, "20240101", false, 60),
              "<applist>\n<app id=\"7\">\n" + Apptrac("7_20240101080500", "08:05:00", "08:40:00") +
                  Apptrac("7_20240101140000", "14:00:00", "14:20:00") + "</app>\n</applist>\n");
}

TEST(DemoDay, EveryUsersTemplatesBecomeDatedFiles) {
    vt::testing::TempDir dir;
    const std::filesystem::path user = std::filesystem::path(dir.path()) / "vantor/appTrajectory/1001";
    std::filesystem::create_directories(user);
    for (const char* name : {"today", "yesterday"})
        std::ofstream(user / (std::string("AppTrajectory-") + name + ".xml")) << kTemplate;
    // Zeroed so the minutes and seconds are 0. At 21:00 on 1 January 2024, yesterday is 31
    // December 2023, so the dated names must cross the year.
    std::tm now{};
    now.tm_year = 2024 - 1900;
    now.tm_mon = 0;
    now.tm_mday = 1;  // yesterday lies in the year before
    now.tm_hour = 21;
    ASSERT_TRUE(WriteDemoDays(dir.path(), now));
    EXPECT_TRUE(std::filesystem::exists(user / "AppTrajectory20240101.xml"));
    EXPECT_TRUE(std::filesystem::exists(user / "AppTrajectory20231231.xml"));
    // The dash-named templates are replaced by the dated files, not kept beside them.
    EXPECT_FALSE(std::filesystem::exists(user / "AppTrajectory-today.xml"));
    EXPECT_FALSE(std::filesystem::exists(user / "AppTrajectory-yesterday.xml"));
}

}  // namespace
}  // namespace vt::demo
