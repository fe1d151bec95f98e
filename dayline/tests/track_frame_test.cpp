// The viewer's window driven like a user: today shown at "windowinit", the
// month's days with records marked, a clicked day shown, marks renewed for the
// same month of another year, the bar detail shown on hover, today's run still
// going on drawn up to now only beside a live desk, closing; and the program
// itself: a second start brings the first window forward and ends.
#include "dayline/track_frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "dayline/hover.h"
#include "dayline/tests/fixture.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/proc/clock.h"
#include "platform/proc/process.h"
#include "public/apprecord/app_start.h"
#include "testing/hostwindow/host_window.h"
#include "testing/uidriver/ui_driver.h"

using namespace DuiLib;

namespace dayline {
namespace {

using testing::DayFile;
using testing::TempTree;

// 2024-01-02 10:00 UTC.
constexpr int64_t kToday = 1'704'189'600'000'000;

class TrackFrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void SetUp() override {
        tree.WriteCatalogues();
        tree.WriteDay("1001", "20240102",
                      DayFile({{"7", {{"09:10:00", "09:20:00"}, {"09:40:00", "10:10:00"}}},
                               {"8", {{"13:00:00", "15:00:00"}}}}));
        tree.WriteDay("1001", "20240115", DayFile({{"7", {{"09:10:05", "09:10:55"}}}}));
        tree.WriteDay("1001", "20240120", DayFile({{"8", {{"08:00:00", "08:30:00"}}}}));
        tree.WriteDay("1001", "20230105", DayFile({{"7", {{"18:00:00", "19:00:00"}}}}));
        // Another user's day is never read.
        tree.WriteDay("1002", "20240103", DayFile({{"7", {{"18:00:00", "19:00:00"}}}}));
        CPaintManagerUI::SetResourcePath(DAYLINE_SKIN_DIR);
        vt::UiDriver::ResetQuit();
    }
    void Open(const wchar_t* commandLine) {
        frame = std::make_unique<CTrackFrame>(
            FrameSettings{tree.AppData(), tree.InstallFolder(), commandLine});
        ASSERT_NE(frame->Create(nullptr, L"学习轨迹", 0x80, 0, 0, 0, 0, 0), nullptr);
        frame->ShowWindow(true, true);
        vt::UiDriver::Pump();
        driver = std::make_unique<vt::UiDriver>(frame->PaintManager());
        // The first layout sends "windowinit".
        ASSERT_NE(driver->Find(L"verright"), nullptr) << "the skin did not load";
    }
    void TearDown() override {
        if (frame && IsWindow(frame->GetHWND()))
            DestroyWindow(frame->GetHWND());
        vt::UiDriver::Pump();
        vt::UiDriver::ResetQuit();
    }
    std::wstring Mark(int day) {
        CControlUI* cell = driver->Find((L"date_" + std::to_wstring(day)).c_str());
        return cell ? std::wstring(cell->GetBkImage()) : L"<none>";
    }

    vt::ScopedVirtualClock clock{kToday};
    TempTree tree;
    std::unique_ptr<CTrackFrame> frame;
    std::unique_ptr<vt::UiDriver> driver;
};

TEST_F(TrackFrameTest, WindowInitShowsTodayAndMarksTheDaysWithRecords) {
    Open(L"/opt/vantor/dayline id=1001");
    EXPECT_EQ(frame->UserId(), L"1001");
    EXPECT_EQ(Mark(2), L"rililis.png");
    EXPECT_EQ(Mark(20), L"rililis.png");
    EXPECT_EQ(Mark(15), L"");  // all its use within one minute
    EXPECT_EQ(Mark(3), L"");   // another user's day
    // The view shows today after the marking passed through the month, which
    // read each of the month's three day files once, today's included.
    EXPECT_EQ(frame->View().Loads(), 3u);
    ASSERT_EQ(frame->View().TimeAreas().size(), 2u);
    EXPECT_EQ(frame->View().DetailTexts()[0], L"09:10-10:10共计时长:0小时40分");
    // The window is a frameless tool window with a rounded region.
    EXPECT_EQ(GetWindowLongW(frame->GetHWND(), GWL_STYLE) & WS_CAPTION, 0);
    EXPECT_NE(GetWindowLongW(frame->GetHWND(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
    EXPECT_EQ(vt::WindowRegion(frame->GetHWND()).ellipse_width, 4);
    // Every message gives "labelcpa" the focus.
    driver->MoveTo(POINT{5, 5});
    EXPECT_EQ(frame->PaintManager().GetFocus(), driver->Find(L"labelcpa"));

    ASSERT_TRUE(driver->Click(L"date_20"));
    EXPECT_EQ(frame->DayFile(), L"AppTrajectory20240120.xml");
    ASSERT_EQ(frame->View().TimeAreas().size(), 1u);
    EXPECT_EQ(frame->View().TimeAreas()[0]->GetName(), L"8");
    // A day of the marked month is read afresh at every click: its records grow.
    tree.WriteDay("1001", "20240120",
                  DayFile({{"8", {{"08:00:00", "08:30:00"}}}, {"7", {{"11:00:00", "12:00:00"}}}}));
    ASSERT_TRUE(driver->Click(L"date_20"));
    EXPECT_EQ(frame->View().TimeAreas().size(), 2u);
}

TEST_F(TrackFrameTest, TheSameMonthOfAnotherYearIsMarkedAfresh) {
    Open(L"dayline id=1001");
    frame->Calendar()->SelectDate(2023, 1, 10);
    EXPECT_EQ(Mark(5), L"");  // the new grid carries no marks yet
    frame->Calendar()->ClickDay(10);
    EXPECT_EQ(Mark(5), L"rililis.png");
    EXPECT_EQ(Mark(2), L"");
    EXPECT_EQ(frame->DayFile(), L"AppTrajectory20230110.xml");
    EXPECT_TRUE(frame->View().ShownApps().empty());
}

TEST_F(TrackFrameTest, HoverOverABarShowsItsDetailAndMovingOffHidesIt) {
    Open(L"dayline id=1001");
    vt::UiDriver::Pump();
    const auto& areas = frame->View().TimeAreas();
    ASSERT_EQ(areas.size(), 2u);
    RECT first = areas[0]->GetPos();
    ASSERT_EQ(first.left, kAreasLeft) << driver->DumpTree();
    ASSERT_EQ(first.top, kFirstRowTop);
    CContainerUI* popup = frame->View().Popups()[0];

    // The joined bar runs from x 227, 19 wide, at y 99 of the first row.
    driver->MoveTo(POINT{kAreasLeft + 237, kFirstRowTop + 100});
    ASSERT_TRUE(popup->IsVisible());
    EXPECT_EQ(popup->GetItemAt(0)->GetText(), L"09:10-10:10");
    EXPECT_EQ(popup->GetItemAt(1)->GetText(), L"共计时长:0小时40分");
    EXPECT_EQ(popup->GetFixedXY().cx, 237 - 74);
    EXPECT_FALSE(frame->View().Popups()[1]->IsVisible());

    // Left of the time areas nothing changes; inside the row off the bar it hides.
    driver->MoveTo(POINT{kAreasLeft - 10, kFirstRowTop + 100});
    EXPECT_TRUE(popup->IsVisible());
    driver->MoveTo(POINT{kAreasLeft + 100, kFirstRowTop + 100});
    EXPECT_FALSE(popup->IsVisible());

    // The second row's bar, 13:00 to 15:00.
    driver->MoveTo(POINT{kAreasLeft + 8 + 24 * 14, kFirstRowTop + 150 + 100});
    EXPECT_TRUE(frame->View().Popups()[1]->IsVisible());
    EXPECT_EQ(frame->View().Popups()[1]->GetItemAt(1)->GetText(), L"共计时长:2小时0分");
}

// Today's run without an end is the app's run still going on only while the desk that
// watches it is alive (its main window is there): then it is drawn up to now, 10:00, joined to
// the run before it. Without a desk nobody knows how long it went on: it is passed over.
TEST_F(TrackFrameTest, TodaysOpenRunIsDrawnUpToNowOnlyBesideALiveDesk) {
    tree.WriteDay("1001", "20240102",
                  DayFile({{"7", {{"08:00:00", "08:30:00"}, {"09:00:00", nullptr}}}}));
    const std::vector<std::wstring> ended{L"08:00-08:30共计时长:0小时30分"};
    Open(L"dayline id=1001");
    EXPECT_EQ(frame->View().DetailTexts(), ended);
    {
        vt::testing::HostWindow desk({guarddesk::kMainWindowClass, L"DeskTop", false});
        ASSERT_TRUE(driver->Click(L"date_2"));
        EXPECT_EQ(frame->View().DetailTexts(),
                  std::vector<std::wstring>{L"08:00-10:00共计时长:1小时30分"});
        // Another day's run without an end is never drawn.
        tree.WriteDay("1001", "20240120", DayFile({{"8", {{"08:00:00", nullptr}}}}));
        ASSERT_TRUE(driver->Click(L"date_20"));
        EXPECT_TRUE(frame->View().ShownApps().empty());
    }
    ASSERT_TRUE(driver->Click(L"date_2"));
    EXPECT_EQ(frame->View().DetailTexts(), ended);
}

TEST_F(TrackFrameTest, TheCaptionDragsTheWindowExceptOverButtons) {
    Open(L"dayline");
    auto hit = [&](int x, int y) {
        POINT pt{x, y};
        ClientToScreen(frame->GetHWND(), &pt);
        return SendMessageW(frame->GetHWND(), WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
    };
    RECT close = driver->Find(L"trackclose")->GetPos();
    EXPECT_EQ(hit(100, 20), HTCAPTION);  // over the title label
    EXPECT_EQ(hit((close.left + close.right) / 2, (close.top + close.bottom) / 2), HTCLIENT);
    EXPECT_EQ(hit(100, 60), HTCLIENT);  // below the caption
}

TEST_F(TrackFrameTest, RefusedUserIdsAndTheCloseButton) {
    Open(L"dayline id=..\\1002");
    EXPECT_TRUE(frame->View().ShownApps().empty());
    EXPECT_EQ(Mark(3), L"");
    ASSERT_TRUE(driver->Click(L"trackclose"));
    vt::UiDriver::Pump();
    EXPECT_TRUE(vt::UiDriver::QuitPosted());
    EXPECT_FALSE(IsWindow(frame->GetHWND()));
}

}  // namespace
}  // namespace dayline

namespace dayline {
namespace {

// Waits (real time, bounded generously for a busy machine) until the viewer's
// window is announced.
HWND WaitForViewerWindow() {
    for (int i = 0; i < 6000; ++i) {
        if (HWND found = FindWindowW(L"VT_BKLAPP_TrackFrame", nullptr))
            return found;
        Sleep(10);
    }
    return nullptr;
}

DWORD WaitForExit(const PROCESS_INFORMATION& pi) {
    DWORD code = 0xFFFF;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
}

PROCESS_INFORMATION Start(const std::wstring& commandLine) {
    PROCESS_INFORMATION pi{};
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring line = commandLine;
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
    return pi;
}

TEST(DaylineProgram, ASecondStartBringsTheFirstForwardAndEnds) {
    TempTree tree;
    tree.WriteCatalogues();
    vt::testing::ScopedEnv appData("APPDATA", (tree.root() + "/appdata").c_str());
    const std::wstring program = TempTree::Wide(DAYLINE_PATH);
    PROCESS_INFORMATION first = Start(L"\"" + program + L"\" id=1001");
    HWND window = WaitForViewerWindow();
    ASSERT_NE(window, nullptr) << "the first viewer's window did not appear within 60 s";

    PROCESS_INFORMATION second = Start(L"\"" + program + L"\" id=1001");
    EXPECT_EQ(WaitForExit(second), 0u);
    EXPECT_EQ(FindWindowW(L"VT_BKLAPP_TrackFrame", nullptr), window);

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForExit(first), 0u);
}

}  // namespace
}  // namespace dayline
