// The calendar in a window: it starts on the clock's date, a click on a day
// cell selects the day and sends "dateclick" from the calendar, the month
// buttons cross year ends and drop the pictures of the month left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "outside/calgrid/calendar_ui.h"
#include "platform/proc/clock.h"
#include "testing/uidriver/layout_host.h"
#include "testing/uidriver/ui_driver.h"

using namespace DuiLib;

namespace {

// 2024-01-31 12:00 UTC.
constexpr int64_t kJan31 = 1'706'702'400'000'000;

// A host window whose root holds one calendar; the host records the sender of every "dateclick"
// notification.
class CalendarHost : public vt::LayoutHost, public INotifyUI {
public:
    CalendarHost() : LayoutHost(L"VtCalendarHost") {}
    void Notify(TNotifyUI& msg) override {
        if (msg.sType == L"dateclick")
            clicks.push_back(msg.pSender);
    }

    CalendarUI* calendar = nullptr;
    std::vector<CControlUI*> clicks;

protected:
    CControlUI* MakeRoot() override {
        auto* layout = new CVerticalLayoutUI;
        calendar = new CalendarUI;
        calendar->SetFixedWidth(220);
        calendar->SetFixedHeight(250);
        layout->Add(calendar);
        // Registering as notifier here, when the root is made, means every notification from the
        // calendar passes through Notify.
        pm.AddNotifier(this);
        return layout;
    }
};

class CalendarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A fixed UTC zone is meant to keep the local date of the clock's noon-UTC instant on 31
        // January, whatever the machine's zone setting.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void SetUp() override {
        ASSERT_NE(host.Create(nullptr, L"cal", WS_POPUP | WS_VISIBLE, 0, 0, 0, 300, 300), nullptr);
        // Pumping lets the window lay out the calendar before a test finds or clicks cells.
        vt::UiDriver::Pump();
    }
    void TearDown() override {
        // A test may already have destroyed the window.
        if (IsWindow(host.GetHWND()))
            DestroyWindow(host.GetHWND());
        vt::UiDriver::Pump();
    }
    std::wstring Title() { return driver.Find(L"caltitle")->GetText().str(); }

    // Members are built in declaration order: the virtual clock is set before the host makes the
    // calendar, and the driver is built after the host whose paint manager it uses.
    vt::ScopedVirtualClock clock{kJan31};
    CalendarHost host;
    vt::UiDriver driver{host.pm};
};

TEST(CalendarDays, MonthLengthsFollowTheGregorianLeapRule) {
    struct Case {
        int year, month, days;
    } cases[] = {{2024, 1, 31}, {2024, 2, 29}, {2023, 2, 28},  {1900, 2, 28},
                 {2000, 2, 29}, {2024, 4, 30}, {2024, 12, 31}, {2024, 13, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CalendarUI::DaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
}

TEST_F(CalendarTest, StartsOnTodayAndAClickedCellSendsDateclickFromTheCalendar) {
    tagTDate* date = host.calendar->GetDateValue();
    EXPECT_EQ(date->year, 2024);
    EXPECT_EQ(date->month, 1);
    EXPECT_EQ(date->day, 31);
    EXPECT_EQ(host.calendar->GetNumberDay(), 31);
    EXPECT_EQ(Title(), L"2024年1月");
    // January has 31 days, so no date_32 cell exists.
    EXPECT_EQ(driver.Find(L"date_32"), nullptr);

    // The selected day is marked, and the mark follows a click.
    auto marked = [&](const wchar_t* cell) {
        CControlUI* found = driver.Find(cell);
        // A mark needs all three: a ground colour, a border width and a border colour.
        return found->GetBkColor() != 0 && found->GetBorderSize() > 0 &&
               found->GetBorderColor() != 0;
    };
    EXPECT_TRUE(marked(L"date_31"));
    EXPECT_FALSE(marked(L"date_9"));
    ASSERT_TRUE(driver.Click(L"date_9")) << driver.DumpTree();
    EXPECT_TRUE(marked(L"date_9"));
    EXPECT_FALSE(marked(L"date_31"));
    // One click gives exactly one "dateclick", and its sender is the calendar, not the cell.
    ASSERT_EQ(host.clicks.size(), 1u);
    EXPECT_EQ(host.clicks[0], host.calendar);
    EXPECT_EQ(host.calendar->GetDateValue()->day, 9);
    EXPECT_EQ(host.calendar->GetDateValue(), date);  // the same record, updated
}

TEST_F(CalendarTest, MonthButtonsCrossTheYearAndDropTheMarksOfTheMonthLeft) {
    host.calendar->SetDayBkimage(L"date_5", L"rililis.png");
    host.calendar->SetDayBkimage(L"date_40", L"rililis.png");  // no such cell: nothing
    EXPECT_EQ(std::wstring(driver.Find(L"date_5")->GetBkImage()), L"rililis.png");
    EXPECT_EQ(std::wstring(driver.Find(L"date_6")->GetBkImage()), L"");

    // Leaving January drops the picture on date_5 and sends no "dateclick".
    ASSERT_TRUE(driver.Click(L"calnext"));
    // 31 January to February of a leap year: the last day of February.
    EXPECT_EQ(Title(), L"2024年2月");
    EXPECT_EQ(host.calendar->GetDateValue()->day, 29);
    EXPECT_EQ(host.calendar->GetNumberDay(), 29);
    EXPECT_EQ(std::wstring(driver.Find(L"date_5")->GetBkImage()), L"");
    EXPECT_TRUE(host.clicks.empty());

    ASSERT_TRUE(driver.Click(L"calprev"));
    // Two steps back from February 2024 cross into December 2023; the day stays 29 through January
    // and December.
    ASSERT_TRUE(driver.Click(L"calprev"));
    EXPECT_EQ(Title(), L"2023年12月");
    EXPECT_EQ(host.calendar->GetDateValue()->year, 2023);
    EXPECT_EQ(host.calendar->GetDateValue()->month, 12);

    // 2023 is not a leap year, so 29 February is refused and December 2023 stays on show.
    EXPECT_FALSE(host.calendar->SelectDate(2023, 2, 29));
    EXPECT_TRUE(host.calendar->SelectDate(2025, 1, 1));
    // From January 2025, one step back crosses the year end in the other direction.
    ASSERT_TRUE(driver.Click(L"calprev"));
    EXPECT_EQ(Title(), L"2024年12月");
}

}  // namespace
