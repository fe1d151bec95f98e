// The fixture of the web windows' end-to-end tests on the real engine: each test runs on a private
// Xvfb with the WebKitGTK engine chosen, and is skipped when the build has no WebKitGTK engine or
// Xvfb does not start. The display ends with the test. `root_` is a fresh folder for the test's
// files, "<suite>-<pid>" under the temporary folder, removed after the test.
//
// `TrustedHttps()` gives the options of a loopback HTTPS server whose certificate the engine and
// the platform's downloads (VT_EXTRA_CA_FILE) trust in this test process: maker pages are https.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/browser/browser_engine.h"
#include "testing/display/private_display.h"
#include "testing/httpserver/loopback_server.h"
#include "testing/httpserver/test_certs.h"

namespace vt::web_testing {

// Made once per process; the certificates live until it ends.
inline vt::testing::ServerOptions TrustedHttps() {
    static const vt::testing::TestCertificates& certificates = []() -> auto& {
        static vt::testing::TestCertificates made = vt::testing::MakeTestCertificates();
        vt::browser::TrustServerCertificateForTesting(made.serverCertFile, "127.0.0.1");
        setenv("VT_EXTRA_CA_FILE", made.caCertFile.c_str(), 1);
        return made;
    }
    ();
    return vt::testing::ServerOptions::Https(certificates.serverCertFile,
                                             certificates.serverKeyFile);
}

class WebKitDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vt::browser::WebKitEngineBuilt())
            GTEST_SKIP() << "no WebKitGTK engine in this build";
        display_.emplace();
        if (!display_->Started())
            GTEST_SKIP() << "no Xvfb";
        setenv("VT_BROWSER_ENGINE", "webkit", 1);
        root_ = std::filesystem::temp_directory_path() /
                (std::string(
                     ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
                 "-" + std::to_string(getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    void TearDown() override {
        unsetenv("VT_BROWSER_ENGINE");
        if (!root_.empty())
            std::filesystem::remove_all(root_);
    }

    std::optional<vt::testing::PrivateDisplay> display_;
    std::filesystem::path root_;
};

}  // namespace vt::web_testing
