// The pupil's day, end to end, under each window manager the desktop tests cover: guarddesk
// from a copy of the installation as staged (every program and block, the platform's
// libraries, the demo's component configuration), with real windows on a private Xvfb, driven
// through X the way a pupil and a parent would (xdotool moves the pointer, clicks and types).
// The demo pupil is logged in; the contest block and the picture block show on the desk, and
// the contest block's button opens the contest page in the block; a tile starts a real program
// that comes up above the desk with the keys and stays there when the pupil clicks the desk,
// its side-taskbar button comes and goes, the day file holds the run, the app-use viewer comes
// up above the desk (and forward again on a second click) with its bar and the bar's detail on
// hover, Alt+F4 does not end the desk, a password lock set from the keyboard (the duration
// picked from its list with the mouse) guards quitting and unlocking, a wrong password's box
// closes on Enter and the password field has the keys again, and quitting ends the app and the
// shell.
//
// The stacking and the keys are judged from the X server after every step (the window
// manager's stacking order and the focus), the pictures from the root window's pixels; see
// desk_session.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "demo/e2e/desk_session.h"
#include "platform/user/window.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

constexpr char kLockClass[] = "vt_LockFrame";
constexpr char kBoxClass[] = "MessageBoxUI";
constexpr char kViewerClass[] = "VT_BKLAPP_TrackFrame";
constexpr char kViewerTitle[] = "学习轨迹";
constexpr char kLockTitle[] = "锁定";
constexpr char kBoxTitle[] = "Bookling提示";
constexpr char kAppTitle[] = "practice";
constexpr char kAppId[] = "3001";
constexpr char kPassword[] = "4321";

std::string Today(const char* format) {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[32];
    strftime(text, sizeof text, format, &local);
    return text;
}

class PupilDayTest : public DeskSession {
protected:
    static void SetUpTestSuite() { StartDisplay({"xmessage"}); }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartSession("pupil_day"));
        if (IsSkipped())
            return;
        // The app: a program that shows a window until it is ended.
        const std::string app = dir_.Native("practice");
        std::ofstream(app) << "#!/bin/sh\nexec xmessage -geometry +760+560 -title practice "
                              "\"practice: an app of the pupil's day\"\n";
        fs::permissions(app, fs::perms::owner_all);
        Install({{kAppId, "练习", "calculator.png", app}});
    }

    std::string DayFile() const {
        return appData_ + "/vantor/appTrajectory/1001/AppTrajectory" + Today("%Y%m%d") + ".xml";
    }
    struct Run {
        std::string id, begin, end;
    };
    // The runs of the app in today's day file, in order.
    std::vector<Run> Runs() const {
        const std::string text = ReadFile(DayFile());
        const std::regex run(
            std::string("<apptrac id=\"(") + kAppId +
            "_\\d{14})\" begintime=\"(\\d\\d:\\d\\d:\\d\\d)\"(?: endtime=\"(\\d\\d:"
            "\\d\\d:\\d\\d)\")?");
        std::vector<Run> runs;
        for (std::sregex_iterator it(text.begin(), text.end(), run), end; it != end; ++it)
            runs.push_back(Run{(*it)[1], (*it)[2], (*it)[3]});
        return runs;
    }

    // Clicks the app's tile and waits for its button; gives the app's process id. The app's
    // window comes up above the desk with the keys.
    pid_t StartAppFromTile(const std::string& step) {
        const std::vector<pid_t> before = TaskbarPids();
        ClickTile(Await(std::string("TOPOPT_") + kAppId));
        const pid_t pid = AwaitNewApp(before);
        EXPECT_NE(pid, 0) << "no side-taskbar button appeared for the started app";
        if (pid == 0)
            return 0;
        const std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").string();
        EXPECT_NE(exe.find("xmessage"), std::string::npos) << "the button's process is " << exe;
        ExpectAboveDesk(kAppTitle, true, step);
        // The panel slides out from its handle at the right edge, with the app's button.
        const auto button = SlideTaskbarOutTo(pid);
        EXPECT_TRUE(button) << "the side taskbar did not slide out with the app's button";
        ScreenShows(step, [&](const Screen& screen) {
            return button && WindowTitled(kAppTitle) &&
                   vt::testing::ShowsPicture(screen, RectOf(*button)) &&
                   vt::testing::Differs(desktop_, screen, RectOf(*button), 0.1);
        });
        MoveTo(kScreenWidth / 2, kScreenHeight / 2);
        return pid;
    }

    // Opens the lock window from `button` and waits for the field `field`, with the keys.
    void OpenLockWindow(const char* button, const char* field, const std::string& step) {
        fs::remove(MapPath(kLockClass));
        Click(Await(button));
        ASSERT_TRUE(Await(field, kLockClass).visible) << step << ": no lock window";
        ExpectAboveDesk(kLockTitle, true, step);
    }

    // Types a password into the lock window and Enter, without a click: the field has the keys.
    static void TypePassword(const std::string& password) {
        Type(password);
        Key("Return");
    }

    Screen desktop_;  // the screen showing the desk as it started
};

TEST_P(PupilDayTest, AppRunRecordViewerLockAndQuit) {
    // Log in: the demo pupil is the remembered, logged-in user.
    StartGuarddesk();
    ASSERT_TRUE(WaitFor([&] { return Shown(std::string("TOPOPT_") + kAppId); }))
        << "guarddesk did not show the pupil's page with the app's tile";
    ASSERT_TRUE(WaitFor([&] {
        auto name = Find("labelusername");
        return name && name->text == "小明" && Shown("loginoutbtn");
    })) << "the pupil is not shown as logged in";
    // On the screen: the desk covers it and shows the pupil's tile and both blocks (the
    // contest block's entry and the picture block's banner).
    const Control tile = Await(std::string("TOPOPT_") + kAppId);
    const Control contest = Await("JS_Entry");
    const Control banner = Await("adblock");
    const Screen& desktop = desktop_ = ScreenShows("desktop", [&](const Screen& screen) {
        return DeskOnScreen() && vt::testing::ShowsPicture(screen, kWholeScreen) &&
               vt::testing::ShowsPicture(screen, RectOf(tile)) &&
               vt::testing::ShowsPicture(screen, RectOf(contest)) &&
               vt::testing::ShowsPicture(screen, RectOf(banner));
    });
    // The desk ignores tile clicks in its first 300 ms (counted from before its first
    // paint): the pupil's first click comes after them. This is the desk's rule, not
    // a wait for something to happen.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // A click on the tile starts the app above the desk; its button appears in the side
    // taskbar, and its run is open in today's day file.
    const pid_t first = StartAppFromTile("app-started");
    ASSERT_NE(first, 0);
    std::vector<Run> runs;
    ASSERT_TRUE(WaitFor([&] { return (runs = Runs()).size() == 1 && runs[0].end.empty(); }))
        << "today's day file has no open run of the app: " << DayFile() << "\n"
        << ReadFile(DayFile());
    const std::string begin = runs[0].begin;

    // A click on the desk's empty space gives the desk the keys and leaves the app above it;
    // Alt+F4 there (the window manager's close) does not end the desk (seen at the next step,
    // which the desk still takes).
    ClickEmptyDesk();
    EXPECT_TRUE(AboveDesk(kAppTitle)) << "a click on the desk hid the app; " << Stack();
    Key("alt+F4");

    // The app runs on through the lock's steps: the viewer draws only runs that span a clock
    // minute, and the steps pass most of the wait for the next one.
    // Lock for 60 minutes, picked from the duration list with the mouse; the password typed
    // without a click, and Enter.
    const std::string sysdata = appData_ + "/vantor/user/sysdata.ini";
    OpenLockWindow("lockbtn", "password", "lock-window");
    const Control password = Await("password", kLockClass);
    const Control durations = Await("lockcombo", kLockClass);
    // The list is a popup window that was not there before (a window manager may keep its own).
    const std::vector<ScreenRect> before = vt::testing::PopupWindows();
    auto shownList = [&]() -> std::optional<ScreenRect> {
        for (const ScreenRect& r : vt::testing::PopupWindows()) {
            const bool old = std::any_of(before.begin(), before.end(), [&](const ScreenRect& b) {
                return b.left == r.left && b.top == r.top && b.right == r.right &&
                       b.bottom == r.bottom;
            });
            if (!old && r.top >= durations.top)
                return r;
        }
        return std::nullopt;
    };
    const Screen lockWindow = ScreenShows(
        "lock-window", [&](const Screen& screen) { return InWindowAboveDesk(screen, password); });
    Click(durations);
    std::optional<ScreenRect> opened;
    ASSERT_TRUE(WaitFor([&] { return (opened = shownList()).has_value(); }))
        << "a click on the duration did not open its list";
    // Its items, evenly down the list: "60分钟" is the second of five.
    const ScreenRect list = *opened;
    const int items = 5;
    // Drawn: a window manager may map it before its first paint.
    const Screen listShown = ScreenShows("duration-list", [&](const Screen& screen) {
        return vt::testing::Differs(lockWindow, screen, list, 0.1);
    });
    Click((list.left + list.right) / 2, list.top + list.Height() * 3 / (2 * items));
    ASSERT_TRUE(WaitFor([&] {
        auto combo = Find("lockcombo", kLockClass);
        return combo && combo->text == "60分钟" && !shownList();
    })) << "the list did not pick 60 minutes; the combo shows "
        << Find("lockcombo", kLockClass).value_or(Control{}).text;
    ExpectAboveDesk(kLockTitle, true, "duration-picked");
    const Screen picked = ScreenShows("duration-picked", [&](const Screen& screen) {
        return InWindowAboveDesk(screen, password) &&
               vt::testing::Differs(listShown, screen, list, 0.1);
    });
    const long long lockedAt = time(nullptr);
    Type(kPassword);
    ScreenShows("password-typed", [&](const Screen& screen) {
        return vt::testing::Differs(picked, screen, RectOf(password));
    });
    Key("Return");
    ASSERT_TRUE(WaitFor([&] { return Shown("unlockbtn") && !Shown("lockbtn"); }))
        << "the desk did not show itself locked";
    const std::string state = ReadFile(sysdata);
    EXPECT_NE(state.find("islock=true"), std::string::npos) << state;
    EXPECT_NE(state.find("item=60"), std::string::npos) << state;
    const size_t endAt = state.find("endtime=");
    ASSERT_NE(endAt, std::string::npos) << state;
    const long long end = std::stoll(state.substr(endAt + 8));
    EXPECT_GE(end, lockedAt + 3600 - 5);
    EXPECT_LE(end, time(nullptr) + 3600);
    const Control unlockButton = Await("unlockbtn");
    const Screen locked = ScreenShows("locked", [&](const Screen& screen) {
        const auto top = WindowAt(password.x(), password.y());
        return top && top->pid == pid_ && top->rect.Width() >= kScreenWidth &&
               vt::testing::Differs(desktop, screen, RectOf(unlockButton));
    });

    // Quit asks for the password; a wrong one is refused with a box above the lock window,
    // answered with the mouse, and the desk stays.
    OpenLockWindow("quitbtn", "lockpassword", "quit-asks");
    TypePassword("1111");
    ASSERT_TRUE(WaitFor([&] {
        auto text = Find("TextContent", kBoxClass);
        return text && text->text == "密码错误！" && Shown("Btn_Second", kBoxClass);
    })) << "the wrong password was not refused with a message";
    ExpectAboveDesk(kBoxTitle, true, "wrong-password");
    EXPECT_TRUE(StacksAbove(kBoxTitle, kLockTitle)) << Stack();
    const Control message = Await("TextContent", kBoxClass);
    ScreenShows("wrong-password", [&](const Screen& screen) {
        return InWindowAboveDesk(screen, message) &&
               vt::testing::ShowsPicture(screen, RectOf(message), 1);
    });
    Click(Await("Btn_Second", kBoxClass));
    ASSERT_TRUE(WaitFor([&] { return FindWindowW(L"MessageBoxUI", nullptr) == nullptr; }))
        << "the message box did not close";
    ASSERT_NE(FindWindowW(L"vt_LockFrame", nullptr), nullptr)
        << "the password window closed after a wrong password";
    Click(Await("close_back", kLockClass));
    ASSERT_TRUE(WaitFor([&] { return FindWindowW(L"vt_LockFrame", nullptr) == nullptr; }))
        << "the password window did not close";
    EXPECT_TRUE(GuarddeskRuns()) << "guarddesk quit without the password";
    EXPECT_TRUE(Shown("unlockbtn"));

    // Unlock from the keyboard alone: a wrong password, Enter on its box, then the right one.
    OpenLockWindow("unlockbtn", "lockpassword", "unlock-asks");
    fs::remove(MapPath(kBoxClass));
    TypePassword("1111");
    ASSERT_TRUE(WaitFor([&] { return Shown("Btn_Second", kBoxClass); }))
        << "the wrong password was not refused with a message";
    ExpectAboveDesk(kBoxTitle, true, "wrong-password-again");
    Key("Return");
    ASSERT_TRUE(WaitFor([&] { return FindWindowW(L"MessageBoxUI", nullptr) == nullptr; }))
        << "Enter did not close the message box; " << Stack();
    ExpectAboveDesk(kLockTitle, true, "box-closed");
    TypePassword(kPassword);
    ASSERT_TRUE(WaitFor([&] { return Shown("lockbtn") && !Shown("unlockbtn"); }))
        << "the right password, typed after the box, did not unlock the desk; " << Stack();
    EXPECT_NE(ReadFile(sysdata).find("islock=false"), std::string::npos) << ReadFile(sysdata);
    const Control lockButton = Await("lockbtn");
    ScreenShows("unlocked", [&](const Screen& screen) {
        const auto top = WindowAt(password.x(), password.y());
        return top && top->pid == pid_ && vt::testing::Differs(locked, screen, RectOf(lockButton));
    });
    EXPECT_TRUE(AboveDesk(kAppTitle)) << "the app went under the desk; " << Stack();

    // The contest block's button opens the contest page in the block, over the desk; the
    // block's "back to the desk" takes it off the screen.
    Click(contest);
    const Control page = Await("webroot", "UIWebWnd");
    const Screen contestPage = ScreenShows("contest-page", [&](const Screen& screen) {
        return vt::testing::ShowsPicture(screen, RectOf(page)) &&
               vt::testing::Differs(desktop, screen, RectOf(page), 0.3);
    });
    Click(Await("optdesk"));
    ScreenShows("contest-page-closed", [&](const Screen& screen) {
        return vt::testing::Differs(contestPage, screen, RectOf(page), 0.3);
    });

    // The app runs into the minute after its start, if the steps above did not reach it.
    ASSERT_TRUE(WaitFor([&] { return Today("%H:%M") != begin.substr(0, 5); }))
        << "the clock did not reach the minute after " << begin;
    EXPECT_TRUE(GuarddeskRuns() && DeskOnScreen()) << "Alt+F4 ended the desk";

    // End the app with its button's close mark: the process ends, the button goes,
    // and the day file closes the run.
    const auto appButton = SlideTaskbarOutTo(first);
    ASSERT_TRUE(appButton) << "the side taskbar did not show the app's button";
    MoveTo(appButton->x(), appButton->y());
    Click(Await("TaskBarDel_0"));
    ASSERT_TRUE(WaitFor([&] { return !Alive(first); })) << "the app did not end";
    ASSERT_TRUE(WaitFor([&] { return !TaskbarButtonOf(first).has_value(); }))
        << "the ended app's taskbar button stayed";
    ASSERT_TRUE(WaitFor([&] { return (runs = Runs()).size() == 1 && !runs[0].end.empty(); }))
        << "the day file did not close the run:\n"
        << ReadFile(DayFile());
    EXPECT_EQ(runs[0].begin, begin);
    MoveTo(kScreenWidth / 2, kScreenHeight / 2);
    ScreenShows("app-ended", [&](const Screen&) { return !WindowTitled(kAppTitle); });

    // The app-use viewer comes up above the desk with the keys: the run's bar, and its detail
    // text on hover.
    const Control track = Await("trackbtn");
    Click(track);
    const std::string barName = std::string("L") + kAppId + "0";
    const Control bar = Await(barName, kViewerClass);
    ASSERT_TRUE(bar.visible) << "the viewer shows no bar for the run";
    ExpectAboveDesk(kViewerTitle, true, "viewer");
    const Screen viewer =
        ScreenShows("viewer", [&](const Screen& screen) { return InWindowAboveDesk(screen, bar); });
    const std::string detail = runs[0].begin.substr(0, 5) + "-" + runs[0].end.substr(0, 5);
    MoveTo(bar.left + 1, bar.top + 1);
    std::optional<Control> box;
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& c : Map(kViewerClass)) {
            if (c.visible && c.text.rfind(detail, 0) == 0)
                box = c;
        }
        return box.has_value();
    })) << "hovering the bar did not show its detail "
        << detail;
    EXPECT_TRUE(WaitFor([&] {
        for (const auto& c : Map(kViewerClass)) {
            if (c.visible && c.text.find("共计时长:0小时") == 0)
                return true;
        }
        return false;
    })) << "the detail's second line (the duration) is not shown";
    ScreenShows("viewer-detail", [&](const Screen& screen) {
        return vt::testing::Differs(viewer, screen, RectOf(*box), 0.05);
    });

    // A click on the desk leaves the viewer above it. The app, started again, comes above the
    // viewer; a second click on 使用记录 brings the viewer forward again (one viewer).
    ClickEmptyDesk();
    EXPECT_TRUE(AboveDesk(kViewerTitle)) << "a click on the desk hid the viewer; " << Stack();
    const pid_t second = StartAppFromTile("app-again");
    ASSERT_NE(second, 0);
    ASSERT_TRUE(WaitFor([&] { return StacksAbove(kAppTitle, kViewerTitle); }))
        << "the app did not come over the viewer; " << Stack();
    Click(track);
    EXPECT_TRUE(WaitFor([&] {
        return StacksAbove(kViewerTitle, kAppTitle) && HasKeys(kViewerTitle);
    })) << "a second click on 使用记录 did not bring the viewer forward; "
        << Stack();
    Shot("viewer-forward");
    Click(Await("trackclose", kViewerClass));
    ASSERT_TRUE(WaitFor([&] { return FindWindowW(L"VT_BKLAPP_TrackFrame", nullptr) == nullptr; }))
        << "the viewer did not close";

    // Quit: the app is ended and the shell leaves, taking its windows off the screen.
    Click(Await("quitbtn"));
    ASSERT_TRUE(WaitFor([&] { return !Alive(second); }, true)) << "quitting did not end the app";
    ASSERT_TRUE(WaitFor([&] { return !GuarddeskRuns(); }, true)) << "guarddesk did not leave";
    DWORD code = 1;
    GetExitCodeProcess(process_, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process_);
    process_ = nullptr;
    ScreenShows(
        "left",
        [&](const Screen&) {
            for (const auto& w : vt::testing::MappedWindows()) {
                if (w.pid == pid_)
                    return false;
            }
            return true;
        },
        true);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, PupilDayTest,
                         ::testing::ValuesIn(vt::testing::TestedWindowManagers()),
                         DeskSession::ParamName);

}  // namespace
