// The staged library through the platform loader, as the hub client and setup
// programs reach it: the ten exports by name, settings from the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>

#include "platform/core/module.h"
#include "platform/core/text.h"
#include "tallykit/itallykit.h"
#include "tallykit/tests/test_support.h"

namespace tallykit {
namespace {

using testing::LogCapture;
using testing::ReportHeaderLines;
using testing::TestFolder;
using vt::testing::LoopbackHttpServer;

// Loads the staged library once for the whole suite. Before each test it sets environment
// variables that point the report base, both beacons and the referers at that test's own loopback
// server.
class Exports : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The capture is open while the library loads, so the attach line from the load itself is
        // counted.
        LogCapture capture;
        const char* stage = std::getenv("VT_STAGE_DIR");
        ASSERT_NE(stage, nullptr);
        std::wstring path = vt::Utf8ToWideString(stage) + L"/bin/bookling/tallykit.dll";
        module_ = LoadLibraryW(path.c_str());
        ASSERT_NE(module_, nullptr);
        attachLines_ = capture.Count("TallykitMain Reason(1)");
    }
    static void TearDownTestSuite() { FreeLibrary(module_); }

    void SetUp() override {
        ASSERT_NE(module_, nullptr);
        // The trailing slash is dropped because the library's report paths start with '/'; keeping
        // it would produce a double slash.
        std::string base = server_.Url("");
        if (!base.empty() && base.back() == '/')
            base.pop_back();
        Set("VT_TALLYKIT_REPORT_BASE", base);
        Set("VT_TALLYKIT_BEACON1", base + "/one");
        Set("VT_TALLYKIT_BEACON2", base + "/two");
        Set("VT_TALLYKIT_SITE1", "1234561");
        Set("VT_TALLYKIT_SITE2", "1234562");
        Set("VT_TALLYKIT_SITE3", "1234563");
        Set("VT_TALLYKIT_REFERER1", "http://www.maker.example/");
        Set("VT_TALLYKIT_REFERER2", "http://edu.maker.example");
        // Short HTTP time-outs limit how long a failed request can hold up a test.
        Set("VT_TALLYKIT_HTTP_TIMEOUTS", "1000,1000,1000,2000");
    }
    void TearDown() override {
        // Each variable that Set changed is put back, or removed if it did not exist before.
        for (const auto& [name, old] : saved_) {
            if (old)
                setenv(name, old->c_str(), 1);
            else
                unsetenv(name);
        }
    }
    void Set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
    template <class F>
    static F Export(const char* name) {
        // GetProcAddress gives null for a missing name, which is why each test asserts on the
        // result.
        return reinterpret_cast<F>(GetProcAddress(module_, name));
    }

    // Shared by all tests in the suite: loaded in SetUpTestSuite and freed in TearDownTestSuite.
    static inline HMODULE module_ = nullptr;
    static inline int attachLines_ = 0;
    TestFolder folder_;
    LoopbackHttpServer server_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(Exports, LoadingTheLibraryWritesItsAttachLine) {
    EXPECT_EQ(attachLines_, 1);
}

TEST_F(Exports, InstallAndUninstallReports) {
    struct Case {
        const char* name;
        std::string target;
    } cases[] = {
        {"StatInstallStart",
         "/stat_report?ProtoNo=10091&term_type=1&soft_id=7&version_id=3&from_id=12&flag=1"},
        {"StatInstallEnd",
         "/stat_report?ProtoNo=10091&term_type=1&soft_id=7&version_id=3&from_id=12&flag=2"},
        {"StatUninstall",
         "/stat_report?ProtoNo=10092&term_type=1&soft_id=7&version_id=3&from_id=12"},
    };
    for (const Case& c : cases) {
        // Each of these exports sends its GET before returning 0, so all three requests are
        // already recorded when the loop ends, with no waiting.
        auto report = Export<StatInstallFunc>(c.name);
        ASSERT_NE(report, nullptr) << c.name;
        EXPECT_EQ(report(7, 3, 12), 0);
    }
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].target, cases[i].target);
    }
    // Only the first request's headers are compared against the standard report header set.
    std::vector<std::string> headers = ReportHeaderLines(server_.HostPort());
    EXPECT_EQ(requests[0].headerLines, headers);
}

TEST_F(Exports, StatReportAlwaysSendsAGet) {
    LogCapture log;
    auto statReport = Export<StatReportFunc>("StatReport");
    ASSERT_NE(statReport, nullptr);
    // The verb argument is ignored: a POST still arrives as a GET with an empty body.
    EXPECT_EQ(statReport(vt::Utf8ToWideString(server_.Url("/any?a=1")).c_str(), L"POST"), 0);
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/any?a=1");
    EXPECT_TRUE(requests[0].body.empty());

    // Unreachable or null: still 0, the failure only logged.
    LoopbackHttpServer gone;
    std::wstring dead = vt::Utf8ToWideString(gone.Url("/x"));
    gone.Stop();
    EXPECT_EQ(statReport(dead.c_str(), L"GET"), 0);
    EXPECT_EQ(statReport(nullptr, L"GET"), 0);
    // LogCapture is opened before the three calls, and each call makes and destroys its own
    // object, so three destructor lines are expected.
    EXPECT_EQ(log.Count("Client SendHttpRequest fail, error(12029)"), 1);
    EXPECT_EQ(log.Count("Client SendHttpRequest fail, error(3)"), 1);
    EXPECT_EQ(log.Count("~CTallykitImpl()"), 3);
}

TEST_F(Exports, FixedBeacons) {
    auto endCnzz = Export<StatBeaconFunc>("StatInstallEndCnzz");
    auto uninstallCnzz = Export<StatBeaconFunc>("StatUninstallCnzz");
    ASSERT_NE(endCnzz, nullptr);
    // Both names resolve to one function, which sends nothing and returns 0.
    EXPECT_EQ(endCnzz, uninstallCnzz);
    EXPECT_EQ(endCnzz(), 0);

    struct Case {
        const char* name;
        std::string path, site, tail, referer;
    } cases[] = {
        {"StatInstallStartCnzz", "/one", "1234561", "-http%3A%2F%2Fwww.maker.example%2F",
         "http://www.maker.example/"},
        {"StatInstallEx", "/two", "1234562", "", "http://edu.maker.example"},
        {"StatUnInstallEx", "/two", "1234563", "", "http://edu.maker.example"},
    };
    for (const Case& c : cases) {
        auto beacon = Export<StatBeaconFunc>(c.name);
        ASSERT_NE(beacon, nullptr) << c.name;
        EXPECT_EQ(beacon(), 0);
    }
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 3u);  // nothing from the do-nothing routine
    for (std::size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        std::regex shape(c.path + "/stat\\.htm\\?id=" + c.site +
                         "&r=&lg=zh-cn&ntime=(\\d+)&repeatip=0&rtime=0&cnzz_eid=(\\d+)-(\\d+)" +
                         std::regex_replace(c.tail, std::regex("[.%]"), "\\$&") +
                         "&showp=1920x1080&st=0&sin=&rnd=(\\d+)");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(requests[i].target, m, shape)) << requests[i].target;
        // One value must fill ntime, both cnzz_eid parts and rnd.
        EXPECT_TRUE(m[1] == m[2] && m[2] == m[3] && m[3] == m[4]) << requests[i].target;
        std::vector<std::string> headers = {
            "Host: " + server_.HostPort(),
            "Accept: image/png, image/svg+xml, image/*;q=0.8, */*;q=0.5",
            "Referer: " + c.referer,
            "Accept-Language: zh-CN",
            "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)",
            "Accept-Encoding: gzip, deflate",
            "Connection: Keep-Alive",
        };
        EXPECT_EQ(requests[i].headerLines, headers) << c.name;
    }
}

TEST_F(Exports, GetTallykitObj) {
    auto get = Export<GetTallykitObjFunc>("GetTallykitObj");
    ASSERT_NE(get, nullptr);
    // out points at itself, so the test can tell that the call returned 0 and left out untouched
    // for IID_IUnknown.
    void* out = &out;
    EXPECT_EQ(get(IID_IUnknown, &out), 0);
    EXPECT_EQ(out, &out);

    LogCapture log;
    // The returned pointer carries one reference, and QueryInterface adds a second. The releases
    // therefore return 1 and then 0, and the object is destroyed exactly once.
    ASSERT_EQ(get(IID_IStatCnzz, &out), 1);
    auto* cnzz = static_cast<IStatCnzz*>(out);
    void* main = nullptr;
    ASSERT_EQ(cnzz->QueryInterface(IID_ITallykit, &main), S_OK);
    EXPECT_EQ(static_cast<ITallykit*>(main)->Release(), 1u);
    EXPECT_EQ(cnzz->Release(), 0u);
    EXPECT_EQ(log.Count("~CTallykitImpl()"), 1);
}

// The hub client's road: the library in a folder of its own with its Stat.dat,
// the object from GetTallykitObj, a page view queued and sent by the worker.
TEST_F(Exports, StatDataIsReadBesideTheLibrary) {
    const char* stage = std::getenv("VT_STAGE_DIR");
    // The library is copied into the test folder so that it reads the Stat.dat written beside it
    // instead of the staged one.
    std::filesystem::copy_file(std::filesystem::path(stage) / "bin/bookling/tallykit.so",
                               folder_.Path() / "tallykit.so");
    folder_.Write("Stat.dat", testing::StatDat({{"40_2_url", server_.Url("/pv40?t=%d")},
                                                {"40_2_host", server_.HostPort()}}));
    // A 1 ms tick lets the page-view worker send soon after the page view is queued.
    Set("VT_TALLYKIT_TICK_MS", "1");
    // APPDATA points into the test folder, so the Stat.ini the send writes lands where the check
    // below looks for it.
    Set("APPDATA", folder_.AppData().string());
    HMODULE copy = LoadLibraryW((folder_.WPath() + L"/tallykit.dll").c_str());
    ASSERT_NE(copy, nullptr);
    auto get = reinterpret_cast<GetTallykitObjFunc>(GetProcAddress(copy, "GetTallykitObj"));
    void* out = nullptr;
    ASSERT_EQ(get(IID_ITallykit, &out), 1);
    auto* main = static_cast<ITallykit*>(out);
    ASSERT_EQ(main->QueryInterface(IID_IStatCnzz, &out), S_OK);
    auto* cnzz = static_cast<IStatCnzz*>(out);
    cnzz->ClientCnzzInvoke(40, 2);
    // The page view is sent by a background worker rather than inside ClientCnzzInvoke, so the
    // test waits for it.
    ASSERT_TRUE(server_.WaitForRequests(1, std::chrono::seconds(60)));
    EXPECT_TRUE(std::regex_match(server_.Requests()[0].target, std::regex("/pv40\\?t=\\d+")));
    EXPECT_TRUE(std::filesystem::exists(folder_.AppData() / "vantorlisten" / "Stat.ini"));
    // cnzz and main refer to the same object. The first Release leaves one reference, and the
    // second deletes the object before the library is freed.
    EXPECT_EQ(cnzz->Release(), 1u);
    EXPECT_EQ(main->Release(), 0u);
    FreeLibrary(copy);
}

}  // namespace
}  // namespace tallykit
