// The viewer's crash road: a fault writes "dayline<stamp>.dmp" into the user's
// "vantor\dump" folder (made when missing) and ends with the fatal-exit status
// and the crash address text.
#include "dayline/crash_filter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "dayline/tests/fixture.h"

namespace dayline {
namespace {

TEST(CrashFilterDeathTest, AFaultLeavesADumpAndEndsWithTheCrashText) {
    // Forked, so the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    testing::TempTree tree;
    std::filesystem::create_directories(tree.root() + "/appdata/vantor");
    EXPECT_EXIT(
        {
            InstallCrashFilter(tree.AppData());
            raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(21), "FatalAppExit: wow! crash address = 0x[0-9a-f]{8}");
    int dumps = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(tree.root() + "/appdata/vantor/dump")) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.rfind("dayline", 0), 0u) << name;
        EXPECT_EQ(name.size(), std::string("dayline20240102_100000.dmp").size()) << name;
        EXPECT_GT(entry.file_size(), 0u);
        ++dumps;
    }
    EXPECT_EQ(dumps, 1);
}

}  // namespace
}  // namespace dayline
