/*
 * Tests the advertisement window at two levels. Table tests cover option parsing, the fade
 * sequence and the new-window command. Window tests drive an AdverFrameWnd on a virtual clock with
 * a headless browser engine. The fixture builds a temporary program folder holding the skin
 * archive, sets the screen and cursor, and records command lines instead of starting processes.
 * Show repeats RunAdwindow's creation steps but keeps the frame in a unique_ptr; each test then
 * advances the clock and checks alpha, visibility and whether a quit was posted.
 */
#include "adwindow/adver_frame_wnd.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/browser/headless_engine.h"
#include "platform/core/text.h"
#include "platform/proc/clock.h"
#include "platform/proc/process.h"
#include "platform/user/screen.h"
#include "testing/uidriver/ui_driver.h"

namespace {

using namespace Vantor::adwindow;
using vt::browser::HeadlessEngine;

// The rows trace ParseAdOptions through values cut at blanks, a non-numeric number giving 0, a
// quoted program path containing a blank, an empty-named part, a capitalised name that is ignored,
// and no options at all.
TEST(AdOptions, ParseTable) {
    struct Case {
        const wchar_t* line;
        int width, height, time, isFree, freeTime;
        const wchar_t* uri;
        const wchar_t* mode;
    } cases[] = {
        {L"adwindow.exe -width:300 -height:200 -time:5 -uri:http://ad/x?a=1", 300, 200, 5, 0, 0,
         L"http://ad/x?a=1", L""},
        // A value with a blank is cut there; the rest is no option.
        {L"adwindow.exe -uri:http://ad/a b -time:x -mode:m", 0, 0, 0, 0, 0, L"http://ad/a", L"m"},
        {L"\"C:\\ad dir\\adwindow.exe\" -isfree:2 -freetime:30  :9 -Width:7", 0, 0, 0, 2, 30, L"",
         L""},
        {L"adwindow.exe", 0, 0, 0, 0, 0, L"", L""},
    };
    for (const auto& c : cases) {
        AdOptions o = ParseAdOptions(c.line);
        EXPECT_EQ(o.width, c.width) << vt::WideToUtf8String(c.line);
        EXPECT_EQ(o.height, c.height);
        EXPECT_EQ(o.time, c.time);
        EXPECT_EQ(o.isFree, c.isFree);
        EXPECT_EQ(o.freeTime, c.freeTime);
        EXPECT_EQ(o.uri, c.uri);
        EXPECT_EQ(o.mode, c.mode);
    }
    EXPECT_EQ(SplitString(L"a  b", L' '), (std::vector<std::wstring>{L"a", L"", L"b"}));
}

TEST(AdOptions, FadeSequenceAndNewWindowCommand) {
    std::vector<int> alphas;
    // Twelve steps end at 1, the value at which FadeStep quits.
    for (int step = 1; step <= 12; ++step)
        alphas.push_back(FadeAlpha(step));
    EXPECT_EQ(alphas, (std::vector<int>{235, 215, 195, 175, 155, 135, 115, 95, 75, 55, 35, 1}));

    // A URL holding a blank, an option-like word and a quote must come back as one "-uri:" word
    // when the command line is split.
    std::wstring hostile = L"http://ad/x -type:evil \"-uri:y";
    std::wstring line = NewWindowCommand(L"/opt/app", 77, L"", hostile);
    std::vector<std::wstring> words = vt::SplitCommandLine(line);
    EXPECT_EQ(words, (std::vector<std::wstring>{L"/opt/app\\Pagehost.exe", L"-type:newwin",
                                                L"-id:77", L"-userid:", L"-uri:" + hostile}));
    // Non-web schemes give no command at all.
    EXPECT_EQ(NewWindowCommand(L"/opt/app", 1, L"", L"file:///etc/passwd"), L"");
    EXPECT_EQ(NewWindowCommand(L"/opt/app", 1, L"", L"javascript:alert(1)"), L"");
}

class AdwindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            std::filesystem::path(::testing::TempDir()) / ("adwindow-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_ / "skin");
        std::filesystem::copy_file(ADV_ZIP_PATH, folder_ / "skin" / "adv.zip",
                                   std::filesystem::copy_options::overwrite_existing);
        program_ = vt::Utf8ToWideString(folder_.string());
        DuiLib::CPaintManagerUI::SetResourcePath((program_ + L"\\skin\\").c_str());
        DuiLib::CPaintManagerUI::SetResourceZip(L"adv.zip");
        vt::browser::SetBrowserEngineFactory([] { return std::make_unique<HeadlessEngine>(); });
        vt::SetScreenSize(1366, 768);
        // At 5,5 the cursor lies outside the window, which sits at the bottom-right corner.
        vt::SetCursorPosition(POINT{5, 5});
        // Collects started command lines so tests can check new-window handling without starting
        // anything.
        components_.startProcess = [this](const std::wstring& l) { started_.push_back(l); };
    }
    void TearDown() override {
        // Destroys a still-open window and pumps, so OnFinalMessage runs before the frame is
        // freed; ResetQuit clears any quit a test caused.
        if (frame_ && IsWindow(frame_->GetHWND()))
            DestroyWindow(frame_->GetHWND());
        vt::UiDriver::Pump();
        vt::UiDriver::ResetQuit();
        frame_.reset();
        DuiLib::CPaintManagerUI::SetResourceZip(L"");
        vt::browser::SetBrowserEngineFactory(nullptr);
        std::filesystem::remove_all(folder_);
    }

    AdverFrameWnd* Show(const std::wstring& line) {
        AdOptions options = ParseAdOptions(line);
        frame_ = std::make_unique<AdverFrameWnd>(options, components_, program_);
        // The fixture owns the frame, so self-deletion is turned off.
        frame_->SetDeleteOnFinalMessage(false);
        frame_->SetUri(options.uri, options.isFree, options.freeTime);
        EXPECT_NE(frame_->Create(nullptr, L"Vantor广告", 0x80, 0, 0, 0, 0, 0), nullptr);
        if (options.isFree == 1)
            ShowWindow(frame_->GetHWND(), SW_HIDE);
        vt::UiDriver::Pump();
        return frame_.get();
    }
    int Alpha() { return frame_->Manager().GetTransparent(); }
    void CursorInside() {
        RECT rc{};
        GetWindowRect(frame_->GetHWND(), &rc);
        vt::SetCursorPosition(POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
    }

    vt::ScopedVirtualClock clock_;
    std::filesystem::path folder_;
    std::wstring program_;
    Components components_;  // no component manager: the page shows without an external object
    std::unique_ptr<AdverFrameWnd> frame_;
    std::vector<std::wstring> started_;
};

TEST_F(AdwindowTest, ShowsAtTheCornerAndNavigatesWithoutAComponentManager) {
    vt::SetWorkArea(RECT{0, 0, 1000, 700});
    Show(L"adwindow.exe -width:300 -height:200 -time:5 -uri:http://ad.test/x?a=1");
    RECT rc{};
    GetWindowRect(frame_->GetHWND(), &rc);
    // OnCreate's placement: 1000 - 300 - 5 = 695 and 700 - 200 - 1 = 499.
    EXPECT_EQ(rc.left, 1000 - 300 - 5);
    EXPECT_EQ(rc.top, 700 - 200 - 1);
    EXPECT_EQ(rc.right - rc.left, 300);
    EXPECT_TRUE(IsWindowVisible(frame_->GetHWND()));
    EXPECT_TRUE(GetWindowLongW(frame_->GetHWND(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    auto* engine = static_cast<HeadlessEngine*>(frame_->Form()->Engine());
    ASSERT_EQ(engine->Navigations().size(), 1u);
    EXPECT_EQ(engine->Navigations()[0].rfind(L"http://ad.test/x?a=1?random=", 0), 0u);
    // NavigateAd's margins: top 30 and right 300 - 2 = 298.
    EXPECT_EQ(engine->Bounds().top, 30);
    EXPECT_EQ(engine->Bounds().right, 298);
    // No component manager: no external object for the page.
    vt::browser::Variant result;
    EXPECT_EQ(engine->CallExternal(L"x", {}, result), E_POINTER);
    // A new window becomes the new-window program; other schemes are dropped.
    engine->OpenWindow(L"http://ad.test/more");
    engine->OpenWindow(L"file:///etc/passwd");
    ASSERT_EQ(started_.size(), 1u);
    // The user id is empty, so "-userid:" is followed directly by the URL argument.
    EXPECT_NE(started_[0].find(L"Pagehost.exe -type:newwin -id:"), std::wstring::npos);
    EXPECT_NE(started_[0].find(L"-userid: -uri:http://ad.test/more"), std::wstring::npos);
}

TEST_F(AdwindowTest, ATimeOfZeroFadesFromTheFirstTickAndQuitsAfterTwelveSteps) {
    Show(L"adwindow.exe -width:300 -height:200 -time:0 -uri:http://ad.test/");
    // With time 0 the first 200 ms tick already fades to 235.
    vt::UiDriver::AdvanceClock(200);
    EXPECT_EQ(Alpha(), 235);
    EXPECT_FALSE(vt::UiDriver::QuitPosted());
    vt::UiDriver::AdvanceClock(1000);
    EXPECT_LT(Alpha(), 235);
    // 200 + 1000 + 1400 = 2600 ms covers twelve 200 ms steps (2400 ms).
    vt::UiDriver::AdvanceClock(1400);
    EXPECT_TRUE(vt::UiDriver::QuitPosted());
}

TEST_F(AdwindowTest, TheCursorInsideKeepsItOpaqueAndLeavingStartsTheLeaveCountdown) {
    Show(L"adwindow.exe -width:300 -height:200 -time:1 -uri:http://ad.test/");
    CursorInside();
    // While the cursor is inside, every event resets the fades, so ten seconds against a
    // one-second limit pass at full opacity.
    vt::UiDriver::AdvanceClock(10000);
    EXPECT_FALSE(vt::UiDriver::QuitPosted());
    EXPECT_EQ(Alpha(), 255);
    vt::SetCursorPosition(POINT{5, 5});
    // The next leave check starts a one-second countdown, which 900 ms do not reach.
    vt::UiDriver::AdvanceClock(900);
    EXPECT_EQ(Alpha(), 255);  // the leave countdown of one second is running
    // One second of countdown plus 2.4 s of fading fit within 4 s.
    vt::UiDriver::AdvanceClock(4000);
    EXPECT_TRUE(vt::UiDriver::QuitPosted());
}

TEST_F(AdwindowTest, LosingTheFocusRestartsTheDisplayCountdown) {
    Show(L"adwindow.exe -width:300 -height:200 -time:2 -uri:http://ad.test/");
    // On the window's edge: not left (no leave countdown), not inside (fades are not stopped).
    RECT rc{};
    GetWindowRect(frame_->GetHWND(), &rc);
    // x equal to the left edge is neither strictly inside nor strictly outside.
    vt::SetCursorPosition(POINT{rc.left, rc.top + 10});
    vt::UiDriver::AdvanceClock(1500);
    // At 1.5 s of a 2 s limit, the lost focus moves shownAt_ forward, so 1.5 s later no fade has
    // begun.
    SendMessageW(frame_->GetHWND(), WM_KILLFOCUS, 0, 0);
    vt::UiDriver::AdvanceClock(1500);
    EXPECT_EQ(Alpha(), 255);
    // A fresh 2 s plus 2.4 s of fading fit within the remaining 5 s.
    vt::UiDriver::AdvanceClock(5000);
    EXPECT_TRUE(vt::UiDriver::QuitPosted());
}

TEST_F(AdwindowTest, FreeModeWaitsForIdleTime) {
    struct Case {
        const wchar_t* line;
        bool visibleAtStart;
    } cases[] = {
        {L"adwindow.exe -width:300 -height:200 -time:1 -isfree:1 -freetime:3 -uri:http://ad/",
         false},
        {L"adwindow.exe -width:300 -height:200 -time:1 -isfree:2 -freetime:3 -uri:http://ad/",
         true},
    };
    for (const auto& c : cases) {
        // Last input now, so idle time counts from the window's creation.
        vt::SetLastInputTick(GetTickCount());
        Show(c.line);
        EXPECT_EQ(IsWindowVisible(frame_->GetHWND()) != FALSE, c.visibleAtStart);
        // At 3 s the idle time equals freetime 3, which does not exceed it, so nothing has started
        // yet.
        vt::UiDriver::AdvanceClock(3000);
        EXPECT_EQ(Alpha(), 255);  // no countdown before the idle time
        EXPECT_FALSE(vt::UiDriver::QuitPosted());
        // By about 4.1 s the idle check has shown the window and started a one-second countdown.
        vt::UiDriver::AdvanceClock(1100);
        EXPECT_TRUE(IsWindowVisible(frame_->GetHWND()));
        vt::UiDriver::AdvanceClock(5000);
        EXPECT_TRUE(vt::UiDriver::QuitPosted());
        // Each case destroys its window and clears the quit before the next Show replaces frame_.
        DestroyWindow(frame_->GetHWND());
        vt::UiDriver::Pump();
        vt::UiDriver::ResetQuit();
    }
}

}  // namespace
