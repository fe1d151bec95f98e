// Each window manager the desktop tests can run under starts on a private display, is the one
// that manages it, and ends with everything it started, so that the next one can take the
// screen; an unknown name is missing, not started.
#include <gtest/gtest.h>

#include <string>

#include "testing/display/private_display.h"
#include "testing/display/x_screen.h"

namespace {

TEST(WindowManagerTest, EachStartsManagesTheScreenAndEndsWithWhatItStarted) {
    vt::testing::PrivateDisplay display("640x480x24");
    if (display.Missing())
        GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(display.Started());
    struct Case {
        const char* name;
        const char* announces;
    };
    // Twice over, so that each starts on a screen another one managed before.
    const Case cases[] = {{"openbox", "Openbox"}, {"xfwm4", "Xfwm4"}, {"metacity", "Metacity"},
                          {"openbox", "Openbox"}, {"xfwm4", "Xfwm4"}, {"metacity", "Metacity"}};
    for (const Case& c : cases) {
        pid_t group = -1;
        {
            vt::testing::WindowManager wm(c.name, 60);
            if (wm.Missing())
                continue;  // not installed here
            ASSERT_TRUE(wm.Started()) << c.name;
            EXPECT_EQ(vt::testing::RunningWindowManager(), c.announces);
            group = wm.Group();
            EXPECT_TRUE(vt::testing::GroupRuns(group));
        }
        EXPECT_FALSE(vt::testing::GroupRuns(group)) << c.name << " left a process running";
        EXPECT_FALSE(vt::testing::WindowManagerRuns()) << c.name << " still manages the screen";
    }
}

TEST(WindowManagerTest, TheTestedOnesAreKnownAndAnUnknownOneIsMissing) {
    const auto& tested = vt::testing::TestedWindowManagers();
    ASSERT_GE(tested.size(), 2u);
    EXPECT_EQ(tested.front(), "openbox");
    vt::testing::WindowManager unknown("twm-of-nowhere", 1);
    EXPECT_TRUE(unknown.Missing());
    EXPECT_FALSE(unknown.Started());
}

}  // namespace
