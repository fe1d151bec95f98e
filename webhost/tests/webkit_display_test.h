// The fixture of the web windows' end-to-end tests on the real engine: each test runs on a private
// Xvfb with the WebKitGTK engine chosen, and is skipped when the build has no WebKitGTK engine or
// Xvfb does not start. The display ends with the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/browser/browser_engine.h"
#include "testing/display/private_display.h"

namespace vt::web_testing {

class WebKitDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vt::browser::WebKitEngineBuilt())
            GTEST_SKIP() << "no WebKitGTK engine in this build";
        display_.emplace();
        if (!display_->Started())
            GTEST_SKIP() << "no Xvfb";
        setenv("VT_BROWSER_ENGINE", "webkit", 1);
    }
    void TearDown() override { unsetenv("VT_BROWSER_ENGINE"); }

    std::optional<vt::testing::PrivateDisplay> display_;
};

}  // namespace vt::web_testing
