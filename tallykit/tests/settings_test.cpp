/*
 * Checks how SettingsFromEnvironment reads the HTTP time-outs, fixed2 and the tick length from
 * environment variables, and how HostOfUrl cuts the host and port out of URLs with or without
 * scheme, path and query.
 */
#include "tallykit/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tallykit {
namespace {

TEST(Settings, EnvironmentOverridesAndMalformedValuesKeepDefaults) {
    struct Case {
        const char* timeouts;
        HttpTimeouts expected;
    } cases[] = {
        {"10,20,30,40", {10, 20, 30, 40}},
        {"1,2,3", {}},
        {"1,2,3,4,5", {}},
        {"a,2,3,4", {}},
        {"1,,3,4", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // The value is overwritten for each case, so each case sees only its own string. A list of
        // three or five numbers, a letter or an empty field must leave every time-out at its
        // default.
        setenv("VT_TALLYKIT_HTTP_TIMEOUTS", c.timeouts, 1);
        HttpTimeouts t = SettingsFromEnvironment().timeouts;
        EXPECT_EQ(t.resolve, c.expected.resolve) << c.timeouts;
        EXPECT_EQ(t.connect, c.expected.connect) << c.timeouts;
        EXPECT_EQ(t.send, c.expected.send) << c.timeouts;
        EXPECT_EQ(t.receive, c.expected.receive) << c.timeouts;
    }
    // Unset so that the later SettingsFromEnvironment call and other tests see no time-out
    // override.
    unsetenv("VT_TALLYKIT_HTTP_TIMEOUTS");

    setenv("VT_TALLYKIT_FIXED2", "4000000000", 1);
    setenv("VT_TALLYKIT_TICK_MS", "20ms", 1);
    Settings s = SettingsFromEnvironment();
    EXPECT_EQ(s.fixed2, 4000000000u);
    // "20ms" is not a plain number, and the expected 1000 shows the whole value is ignored rather
    // than its leading digits taken.
    EXPECT_EQ(s.tickMillis, 1000u);
    unsetenv("VT_TALLYKIT_FIXED2");
    unsetenv("VT_TALLYKIT_TICK_MS");

    EXPECT_EQ(HostOfUrl(L"http://stat.example:45678"), L"stat.example:45678");
    EXPECT_EQ(HostOfUrl(L"http://h/p?q"), L"h");
    EXPECT_EQ(HostOfUrl(L"h:1/x"), L"h:1");
}

}  // namespace
}  // namespace tallykit
