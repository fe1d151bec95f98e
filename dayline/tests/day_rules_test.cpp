// The window-free rules: times to hour indexes and minutes, the detail text,
// the user id of the command line and the day file's place.
#include "dayline/day_rules.h"

#include <gtest/gtest.h>

#include "dayline/hover.h"

namespace dayline {
namespace {

TEST(DayRules, TimesGiveHourIndexesMinutesAndSameMinute) {
    struct Case {
        const wchar_t* begin;
        const wchar_t* end;
        bool sameMinute;
        int beginIndex, endIndex, minutes;
        bool drawable;
    } cases[] = {
        {L"09:10:00", L"09:20:00", false, 9, 9, 10, true},
        {L"08:00:00", L"10:30:59", false, 8, 10, 150, true},  // minute 30 stays
        {L"08:00:00", L"10:31:00", false, 8, 11, 151, true},  // 31 rounds up
        {L"23:45:00", L"23:59:59", false, 23, 24, 14, true},
        {L"07:05:10", L"07:05:50", true, 7, 7, 0, false},      // seconds do not count
        {L"07:05", L"7:05", false, 7, 7, 0, true},             // "7:" is not "7"
        {L"10:00:00", L"", false, 10, 0, -600, false},         // still running
        {L"10:00:00", L"09:00:00", false, 10, 9, -60, false},  // ends before it begins
        {L"ab:cd:00", L"01:02:00", false, 0, 1, 62, true},     // letters read as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "begin " << c.begin << " end " << c.end);
        EXPECT_EQ(IsSameMinute(c.begin, c.end), c.sameMinute);
        EXPECT_EQ(BeginHourIndex(c.begin), c.beginIndex);
        EXPECT_EQ(EndHourIndex(c.end), c.endIndex);
        EXPECT_EQ(MinutesBetween(c.begin, c.end), c.minutes);
        EXPECT_EQ(IsDrawable(c.begin, c.end), c.drawable);
    }
    EXPECT_FALSE(IsSameMinute(L"", L"00:00:00"));
    EXPECT_TRUE(IsSameMinute(L"", L""));
}

TEST(DayRules, DetailTextSplitsIntoSpanAndDuration) {
    const std::wstring text = DetailText(L"09:10", L"10:10", 40);
    EXPECT_EQ(text, L"09:10-10:10共计时长:0小时40分");
    EXPECT_EQ(PopupFirstLine(text), L"09:10-10:10");
    EXPECT_EQ(PopupSecondLine(text), L"共计时长:0小时40分");
    EXPECT_EQ(DetailText(L"08:00", L"10:31", 151), L"08:00-10:31共计时长:2小时31分");
    EXPECT_EQ(DetailText(L"9", L"", 0), L"09-00共计时长:0小时0分");
    EXPECT_EQ(PopupSecondLine(L"short"), L"");
}

TEST(DayRules, UserIdComesAfterTheFirstIdOutsideTheProgramPath) {
    struct Case {
        const wchar_t* line;
        const wchar_t* id;
    } cases[] = {
        {L"C:\\vantor\\dayline.exe id=1001", L"1001"},
        {L"C:\\vantor\\dayline.exe", L"0"},
        {L"C:\\vantor\\dayline.exe id=", L""},
        {L"C:\\vantor\\dayline.exe id=12 id=34", L"12 id=34"},
        {L"\"/opt/pid=7/dayline\" id=55", L"55"},  // the program path is not searched
        {L"/opt/pid=7/dayline", L"0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadUserId(c.line), c.id) << c.line;
}

TEST(DayRules, DayFilesLieInTheFolderGuarddeskWritesFor) {
    const std::wstring appData = L"/home/u/.config";
    const std::wstring name = DayFileName(2014, 3, 5);
    EXPECT_EQ(name, L"AppTrajectory20140305.xml");
    EXPECT_EQ(DayFilePath(appData, L"0", name),
              L"/home/u/.config\\vantor\\appTrajectory\\default\\AppTrajectory20140305.xml");
    EXPECT_EQ(DayFilePath(appData, L"", name), DayFilePath(appData, L"0", name));
    EXPECT_EQ(DayFilePath(appData, L"1001", name),
              L"/home/u/.config\\vantor\\appTrajectory\\1001\\AppTrajectory20140305.xml");
    for (const wchar_t* refused : {L"..", L"..\\..\\x", L"12/3", L"1 2", L"12 id=34", L"-1"})
        EXPECT_EQ(DayFilePath(appData, refused, name), L"") << refused;
}

TEST(HoverRules, TheFirstBarWithinReachShowsAndThePopupStaysInTheArea) {
    // Two rows, the list not scrolled: row tops at 58 and 208, areas 323..918.
    const std::vector<RECT> rows{{323, 58, 918, 208}, {323, 208, 918, 358}};
    const std::vector<HoverBar> bars{
        {11, 99, 0, 3, 0},    // hour 0 of row 0
        {227, 99, 19, 3, 0},  // 9..10 of row 0
        {235, 99, 24, 3, 0},  // overlaps the one before
        {571, 99, 0, 3, 0},   // hour 24
        {227, 99, 19, 3, 1},  // row 1
    };
    struct Case {
        int mx, my;
        int row0, x0, row1;
    } cases[] = {
        {14, 105, 0, 0, -1},     // left end: the pop-up at 0
        {575, 105, 3, 445, -1},  // right end: the pop-up at 445
        {240, 105, 1, 166, -1},  // inside both close bars: the first wins
        {240, 80, -1, 0, -1},    // above the bar's reach
        {100, 105, -1, 0, -1},   // inside the row, over no bar
        {240, 255, -1, 0, 4},    // the second row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mouse " << c.mx << "," << c.my);
        std::vector<RowHover> result = HitTestBars(c.mx, c.my, 0, rows, bars);
        ASSERT_EQ(result.size(), 2u);
        EXPECT_EQ(result[0].bar, c.row0);
        if (c.row0 >= 0) {
            EXPECT_EQ(result[0].popupX, c.x0);
        }
        EXPECT_EQ(result[1].bar, c.row1);
    }
    EXPECT_EQ(ScrollWithinRow(58), 0);
    EXPECT_EQ(ScrollWithinRow(58 - 170), 20);
}

}  // namespace
}  // namespace dayline
