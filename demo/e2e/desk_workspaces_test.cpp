// The desk inside a desktop it does not configure: openbox and metacity as they come (four
// workspaces, their workspace keys and wheel, show-desktop, minimise, window menus), guarddesk
// started from the installation as scripts/run stages it. The pupil plays the window manager's
// own keys and mouse: the wheel over the desk with an app open, the workspace keys, Super+D and
// Super+H; then, with the desk locked and its unlock window open, the same keys and every entry
// of the unlock window's window menu (Alt+Space). After each, from the X server: the desk stays
// mapped, full screen and on the current workspace, the app stays shown above it, and the
// unlock window is shown above the desk with the keys, at once or after a click on 解锁.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo/e2e/desk_session.h"
#include "demo/e2e/x_questions.h"
#include "platform/user/window.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

constexpr char kLockClass[] = "vt_LockFrame";
constexpr char kLockTitle[] = "锁定";
constexpr char kAppTitle[] = "practice";
constexpr char kAppId[] = "3001";
constexpr char kPassword[] = "4321";

// One thing the pupil does with the window manager's keys or mouse; `switches` when the window
// manager changes the workspace for it (the play waits for that before judging).
struct Play {
    const char* name;
    std::string keys;  // for xdotool key; empty: the wheel over the desk
    bool switches;
    bool windowMenu = false;  // `keys` go to the window menu that Alt+Space opens
};

class DeskWorkspacesTest : public DeskSession {
protected:
    static void SetUpTestSuite() { StartDisplay({"xmessage"}); }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartSession("desk_workspaces"));
        if (IsSkipped())
            return;
        ASSERT_TRUE(x_.Valid());
        const std::string app = dir_.Native("practice");
        std::ofstream(app) << "#!/bin/sh\nexec xmessage -geometry +760+560 -title practice "
                              "\"practice: an app of the pupil's\"\n";
        fs::permissions(app, fs::perms::owner_all);
        Install({{kAppId, "练习", "calculator.png", app}});
    }

    bool Openbox() const { return GetParam() == "openbox"; }

    // The desk mapped over the whole screen (so on the current workspace), the app shown above
    // it, and, when `lockWindow`, the unlock window shown above it with the keys.
    bool Holds(bool lockWindow) const {
        return DeskOnScreen() && AboveDesk(kAppTitle) &&
               (!lockWindow || (AboveDesk(kLockTitle) && HasKeys(kLockTitle)));
    }

    // Does what `play` says and waits for the window manager to act on it when it switches.
    void Do(const Play& play) {
        const long before = CurrentWorkspace();
        if (play.keys.empty()) {
            const auto point = EmptyDeskPoint();
            ASSERT_TRUE(point) << "the desk shows no empty space; " << Stack();
            MoveTo(point->x, point->y);
            Xdotool("click 5");
        } else if (play.windowMenu) {
            const std::vector<unsigned long> shown = x_.ShownTopLevels();
            Key("alt+space");
            ASSERT_TRUE(WaitFor([&] {
                for (unsigned long w : x_.ShownTopLevels()) {
                    if (std::find(shown.begin(), shown.end(), w) == shown.end())
                        return true;
                }
                return false;
            }))
                << play.name << ": Alt+Space opened no window menu; " << Stack();
            Key(play.keys);
        } else {
            Key(play.keys);
        }
        if (play.switches) {
            EXPECT_TRUE(WaitFor([&] { return CurrentWorkspace() != before; }))
                << play.name << ": the window manager did not change the workspace";
        }
    }

    // The window manager's current workspace, -1 when it names none.
    long CurrentWorkspace() { return x_.RootCardinal("_NET_CURRENT_DESKTOP"); }

    XQuestions x_;
    Control unlockButton_;
};

TEST_P(DeskWorkspacesTest, TheWindowManagersKeysHideNeitherTheAppsNorTheDeskNorTheUnlockWindow) {
    StartGuarddesk();
    // The demo pupil logs in after the page shows; a tile clicked before that starts nothing.
    ASSERT_TRUE(WaitFor([&] {
        auto name = Find("labelusername");
        return name && name->text == "小明" && Shown("loginoutbtn");
    })) << "the pupil is not shown as logged in";
    // The page settled: both blocks there, the desk and the tile on the screen.
    const Control tile = Await(std::string("TOPOPT_") + kAppId);
    Await("JS_Entry");
    Await("adblock");
    ScreenShows("desktop", [&](const e2e::Screen& screen) {
        return DeskOnScreen() && vt::testing::ShowsPicture(screen, RectOf(tile));
    });
    const std::vector<pid_t> before = TaskbarPids();
    ClickTile(tile);
    ASSERT_NE(AwaitNewApp(before), 0) << "the tile started no app";
    ExpectAboveDesk(kAppTitle, true, "app-started");

    // With the app open: the wheel over the desk, the workspace keys, show-desktop, minimise.
    std::vector<Play> plays;
    if (Openbox()) {
        plays = {{"wheel", "", true},
                 {"ctrl+alt+Right", "ctrl+alt+Right", true},
                 {"shift+alt+Right", "shift+alt+Right", true},
                 {"super+F2", "super+F2", true},
                 {"super+d", "super+d", false}};
    } else {
        // Metacity's stock layout is one row: Super+Page_Down has no workspace below.
        plays = {{"wheel", "", false},
                 {"ctrl+alt+Right", "ctrl+alt+Right", true},
                 {"super+Next", "super+Next", false},
                 {"super+d", "super+d", false}};
    }
    for (const Play& play : plays) {
        // The app has the keys, as the pupil left it (a key that sends a window sends it).
        Xdotool("search --name '^practice$' windowactivate");
        ASSERT_NO_FATAL_FAILURE(Do(play));
        EXPECT_TRUE(WaitFor([&] { return Holds(false); }))
            << play.name << ": the desk or the app went; " << Stack();
        Shot(std::string("app-") + play.name);
    }

    // Locked, with the unlock window open.
    Click(Await("lockbtn"));
    Await("password", kLockClass);
    ExpectAboveDesk(kLockTitle, true, "lock-window");
    Type(kPassword);
    Key("Return");
    ASSERT_TRUE(WaitFor([&] { return Shown("unlockbtn") && !Shown("lockbtn"); }))
        << "the desk did not lock";
    unlockButton_ = Await("unlockbtn");
    fs::remove(MapPath(kLockClass));
    Click(unlockButton_);
    Await("lockpassword", kLockClass);
    ExpectAboveDesk(kLockTitle, true, "unlock-window");

    // The keys, then each entry of the unlock window's window menu, picked from the keyboard.
    std::vector<Play> lockPlays = {{"super+d", "super+d", false}, {"super+h", "super+h", false}};
    lockPlays.push_back({"ctrl+alt+Right", "ctrl+alt+Right", true});
    if (Openbox())
        lockPlays.push_back({"super+F3", "super+F3", false});
    else
        lockPlays.push_back({"super+Next", "super+Next", false});
    // Each entry: Return picks it (or opens its submenu, which Escape closes again; a keyboard
    // move or size that an entry began ends on Escape too, and the unlock window takes Escape
    // as nothing).
    constexpr int kMenuEntries = 12;
    for (int i = 0; i < kMenuEntries; ++i) {
        std::string keys;
        for (int down = 0; down < i; ++down)
            keys += "Down ";
        lockPlays.push_back(Play{"menu entry", keys + "Return Escape", false, true});
    }
    // Openbox's "send to desktop" is a submenu: its second desktop.
    if (Openbox())
        lockPlays.push_back(Play{"send to desktop", "Return Down Return", false, true});
    int number = 0;
    for (const Play& play : lockPlays) {
        const std::string name = std::string(play.name) + " " + std::to_string(++number);
        ASSERT_NO_FATAL_FAILURE(Do(play));
        // Escape ends what an entry began (a keyboard move or size); the lock window takes it
        // as no answer. Then 解锁: the unlock window shows, at once or again.
        EXPECT_TRUE(WaitFor([&] { return DeskOnScreen() && AboveDesk(kAppTitle); }))
            << name << ": the desk or the app went; " << Stack();
        Click(unlockButton_);
        EXPECT_TRUE(WaitFor([&] { return Holds(true); }))
            << name << ": the unlock window did not come back; " << Stack();
        Shot("locked-" + name);
        if (HasFailure())
            break;
    }
    // Still locked, and the unlock window still answers (keys that no window manager took, such
    // as Super+H's "h", were typed into its field).
    EXPECT_TRUE(Shown("unlockbtn"));
    Key("End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace");
    Type(kPassword);
    Key("Return");
    EXPECT_TRUE(WaitFor([&] { return Shown("lockbtn") && !Shown("unlockbtn"); }))
        << "the unlock window did not take the password; " << Stack();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, DeskWorkspacesTest,
                         ::testing::ValuesIn(vt::testing::TestedWindowManagers()),
                         DeskSession::ParamName);

}  // namespace
