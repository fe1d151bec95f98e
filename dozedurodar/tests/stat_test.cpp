// The statistics hook with a stand-in tallykit beside the program: what it
// loads, the calls the hub makes, and the order of the releases and the unload.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dozedurodar/login_stat.h"
#include "dozedurodar/tests/hub_test_support.h"

namespace Vantor::Hub {
namespace {

using testing::HubFolder;
using testing::ReadFile;

class StatHook : public ::testing::Test {
protected:
    void SetUp() override {
        logFile_ = folder_.Path() / "calls.txt";
        setenv("VT_FAKE_TALLYKIT_LOG", logFile_.c_str(), 1);
    }
    void TearDown() override { unsetenv("VT_FAKE_TALLYKIT_LOG"); }
    void PlaceLibrary() {
        std::filesystem::copy_file(HUB_FAKE_TALLYKIT, folder_.Program() / "tallykit.so");
    }
    HubFolder folder_;
    std::filesystem::path logFile_;
};

TEST_F(StatHook, WithoutTheLibraryNothingIsCalled) {
    CLoginStat stat(HubSettings{}, folder_.Paths());
    EXPECT_EQ(stat.StatCnzz(), nullptr);
    EXPECT_EQ(stat.Holder().module, nullptr);
    EXPECT_FALSE(std::filesystem::exists(logFile_));
}

TEST_F(StatHook, HoldsThreeReferencesAndReleasesThemBeforeTheUnload) {
    PlaceLibrary();
    {
        CLoginStat stat(HubSettings{}, folder_.Paths());
        ASSERT_NE(stat.StatCnzz(), nullptr);
        EXPECT_NE(stat.Holder().statReport, nullptr);
        int32_t result = 7;
        EXPECT_EQ(stat.OnLogin(L"a", L"b", &result), 0);
        EXPECT_EQ(result, 7);  // as an observer it does nothing
        stat.StatCnzz()->StartCnzzOnline(36, 1, 60);
        stat.StatCnzz()->ClientCnzzInvoke(48, 1);
    }
    EXPECT_EQ(ReadFile(logFile_),
              "created\nquery 2\nquery 3\nonline 36 1 60\ninvoke 48 1\n"
              "release 2\nrelease 1\nrelease 0\ndeleted\nunloaded\n");
}

}  // namespace
}  // namespace Vantor::Hub

namespace Vantor::Hub {
namespace {

// The real statistics library beside the program: the page view of
// "extend_zxtl" reaches its recorder as a beacon.
TEST(StatHookWithTallykit, APageViewReachesTheBeaconRecorder) {
    HubFolder folder;
    vt::testing::LoopbackHttpServer recorder;
    std::filesystem::copy_file(HUB_TALLYKIT, folder.Program() / "tallykit.so");
    testing::WriteFile(folder.Program() / "Stat.dat",
                       "[StatDataHeader]\r\n48_1_url=" + recorder.Url("/pv") + "?t=%d&c=%d\r\n");
    const std::pair<const char*, std::string> settings[] = {
        {"APPDATA", folder.AppData().string()},
        {"VT_TALLYKIT_TICK_MS", "10"},
        {"VT_TALLYKIT_HTTP_TIMEOUTS", "1000,1000,1000,2000"},
    };
    for (const auto& [name, value] : settings)
        setenv(name, value.c_str(), 1);
    {
        CLoginStat stat(HubSettings{}, folder.Paths());
        ASSERT_NE(stat.StatCnzz(), nullptr);
        EXPECT_EQ(stat.StatCnzz()->ClientCnzzInvoke(48, 1), 0);
        ASSERT_TRUE(recorder.WaitForRequests(1, std::chrono::seconds(60)));
    }  // the workers stop inside the last Release, before the library is freed
    for (const auto& [name, value] : settings)
        unsetenv(name);
    const auto requests = recorder.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].target.rfind("/pv?t=", 0), 0u) << requests[0].target;
}

}  // namespace
}  // namespace Vantor::Hub
