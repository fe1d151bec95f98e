/*
 * Drives CTallykitImpl through its COM-style interfaces against a loopback HTTP recorder, mostly
 * on a virtual clock. Each Object test gets a fresh temporary folder, a recorder, settings
 * pointing at both, and a log capture. PageViews also writes a Stat.dat of URL templates. Tick
 * hands one virtual second to a worker and waits until it is parked again, so request counts are
 * stable when checked. The tests cover interface identity and reference counts, queued reports
 * sent one per tick in order, dropping the queue on the final release, page-view and online-beacon
 * templates, and shutdown while a request hangs.
 */
#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "platform/core/text.h"
#include "platform/proc/clock.h"
#include "tallykit/tallykit_impl.h"
#include "tallykit/tests/test_support.h"

namespace tallykit {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::RecorderSettings;
using testing::ReportHeaderLines;
using testing::StatDat;
using testing::TestFolder;
using vt::testing::HttpReply;
using vt::testing::LoopbackHttpServer;

// A new object starts at reference count 0, so the QueryInterface here takes its only reference.
// One Release of the returned pointer then destroys it.
template <class I>
I* Make(const Settings& settings, const GUID& iid) {
    auto* object = new CTallykitImpl(settings);
    void* out = nullptr;
    EXPECT_EQ(object->QueryInterface(iid, &out), S_OK);
    return static_cast<I*>(out);
}

// One worker on the virtual clock: the worker waits one tick, sends what is due,
// and is back waiting before the test looks.
void Tick(vt::VirtualClock& clock) {
    // The first wait makes sure the worker has armed its timer before time moves. The second makes
    // sure it has finished sending and armed the next wait, so the caller's request count cannot
    // still change.
    clock.WaitForPendingTimers(1);
    clock.Advance(1000);
    clock.WaitForPendingTimers(1);
}

std::vector<std::string> Targets(const LoopbackHttpServer& server) {
    std::vector<std::string> targets;
    for (const auto& r : server.Requests())
        targets.push_back(r.target);
    return targets;
}

class Object : public ::testing::Test {
protected:
    TestFolder folder_;
    LoopbackHttpServer server_;
    // Declared after folder_ and server_, so both are already built when RecorderSettings reads
    // them.
    Settings settings_ = RecorderSettings(server_, folder_);
    LogCapture log_;
};

TEST_F(Object, QueryInterfaceAndReferences) {
    auto* object = new CTallykitImpl(settings_);
    EXPECT_EQ(object->RefCountForTesting(), 0);
    EXPECT_EQ(object->QueryInterface(IID_IStatCnzz, nullptr), E_INVALIDARG);
    // untouched points at itself, so the check below can tell that a refused query leaves the out
    // pointer as it was.
    void* untouched = &untouched;
    for (const GUID& refused : {IID_IUnknown, IID_IVantorUnknown, IID_IComponent}) {
        EXPECT_EQ(object->QueryInterface(refused, &untouched), E_NOINTERFACE);
        EXPECT_EQ(untouched, &untouched);
    }
    void* cnzz = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IStatCnzz, &cnzz), S_OK);
    EXPECT_EQ(object->RefCountForTesting(), 1);
    EXPECT_EQ(cnzz, static_cast<IStatCnzz*>(object));

    // Every interface reaches the same object and count.
    void* report = nullptr;
    ASSERT_EQ(static_cast<IStatCnzz*>(cnzz)->QueryInterface(IID_IStatReport, &report), S_OK);
    void* main = nullptr;
    ASSERT_EQ(static_cast<IStatReport*>(report)->QueryInterface(IID_ITallykit, &main), S_OK);
    EXPECT_EQ(main, static_cast<ITallykit*>(object));
    // Three successful queries have taken three references, so AddRef returns 4; every interface
    // shares this one count.
    EXPECT_EQ(static_cast<ITallykit*>(main)->AddRef(), 4u);
    EXPECT_EQ(static_cast<ITallykit*>(main)->Release(), 3u);
    EXPECT_EQ(static_cast<IStatReport*>(report)->Release(), 2u);
    EXPECT_EQ(static_cast<ITallykit*>(main)->Release(), 1u);
    // An object that never queued anything goes at once.
    EXPECT_EQ(static_cast<IStatCnzz*>(cnzz)->Release(), 0u);
    // The destructor runs inside the last Release. No stat worker ever started, because nothing
    // was queued.
    EXPECT_EQ(log_.Count("~CTallykitImpl()"), 1);
    EXPECT_EQ(log_.Count("ThreadStat enter..."), 0);
}

TEST_F(Object, ReportsGoOutOldestFirstOnePerTick) {
    vt::ScopedVirtualClock clock;
    auto* main = Make<ITallykit>(settings_, IID_ITallykit);
    void* out = nullptr;
    main->QueryInterface(IID_IStatReport, &out);
    auto* report = static_cast<IStatReport*>(out);

    EXPECT_EQ(main->AddUrl(nullptr, L"GET"), 0);  // starts the worker, queues nothing
    // Queued in this order. ReportInstall and ReportUninstall go out as ProtoNo 10091 and 10092.
    // The fifth and sixth arguments become flag or user_id and func_id, as the expected list
    // shows.
    report->Report10090(1, 2, 3, 4);
    report->ReportInstall(1, 2, 3, 4, 5);
    report->ReportUninstall(1, 2, 3, 4);
    report->Report10093(1, 2, 3, 4, 5);
    report->Report10094(1, 2, 3, 4, 5);
    report->Report10095(1, 2, 3, 4, 5, 6);
    report->Report10096(1, 2, 3, 4, 5, 6);
    report->Report10097(1, 2, 3, 4, 5, 6);
    main->AddUrl(vt::Utf8ToWideString(server_.Url("/own?x=1")).c_str(), L"POST");

    const std::string p = "/stat_report?ProtoNo=";
    const std::string common = "&term_type=1&soft_id=2&version_id=3&from_id=4";
    std::vector<std::string> expected = {
        p + "10090" + common,
        p + "10091" + common + "&flag=5",
        p + "10092" + common,
        p + "10093" + common + "&user_id=5",
        p + "10094" + common + "&user_id=5",
        p + "10095" + common + "&user_id=5&func_id=6",
        p + "10096" + common + "&user_id=5&func_id=6",
        p + "10097" + common + "&user_id=5&func_id=6",
        "/own?x=1",
    };
    // Each tick sends exactly one request, so after tick i+1 the recorder holds i+1 of them; nine
    // ticks drain the nine items oldest first.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        Tick(*clock);
        ASSERT_EQ(server_.Requests().size(), i + 1) << "tick " << i + 1;
    }
    EXPECT_EQ(Targets(server_), expected);

    auto requests = server_.Requests();
    const auto& r = requests.front();
    EXPECT_EQ(r.method, "GET");
    std::vector<std::string> headers = ReportHeaderLines(server_.HostPort());
    EXPECT_EQ(r.headerLines, headers);
    // The own URL was added with "POST", yet the test expects it to arrive as GET.
    EXPECT_EQ(server_.Requests().back().method, "GET");

    report->Release();
    EXPECT_EQ(main->Release(), 0u);
    // The worker exits inside the final Release.
    EXPECT_EQ(log_.Count("ThreadStat exit..."), 1);
}

TEST_F(Object, FinalReleaseDropsWhatIsQueuedAndNothingMoreIsSent) {
    vt::ScopedVirtualClock clock;
    // Three reports are queued and one tick sends only the first.
    auto* report = Make<IStatReport>(settings_, IID_IStatReport);
    for (int i = 0; i < 3; ++i)
        report->Report10090(1, i, 0, 0);
    Tick(*clock);
    EXPECT_EQ(report->Release(), 0u);
    // Five more virtual seconds after destruction leave no timer and no second request, so the two
    // unsent reports were discarded, not flushed.
    clock->Advance(5000);
    EXPECT_EQ(clock->PendingTimers(), 0u);
    EXPECT_EQ(server_.Requests().size(), 1u);
}

class PageViews : public Object {
protected:
    // Stat.dat keys take the form <page>_<item>_url, _refer or _host. The tests invoke the pairs
    // (36,1), (36,2) and (37,1).
    void SetUp() override {
        std::string url = server_.Url("/pv");
        folder_.Write("Stat.dat", StatDat({
                                      {"36_1_url", url + "?t=%d&c=%d&f=%d&showp=1920x1080"},
                                      {"36_1_refer", "http://ref.example/a"},
                                      {"36_1_host", server_.HostPort()},
                                      {"36_2_url", url + "?t=%d&c=%d&f=%d&showp=1920x1080"},
                                      {"37_1_url", url + "?other=1&t=%d&c=%d&f=%d"},
                                  }));
        settings_ = RecorderSettings(server_, folder_);
    }
    vt::ScopedVirtualClock clock_;
};

TEST_F(PageViews, QueuedViewsCountPerTemplate) {
    folder_.SetIeVersion(L"8.0");
    auto* cnzz = Make<IStatCnzz>(settings_, IID_IStatCnzz);
    // Page 0, page 55, item 0 and item 4 return 0 and produce no request, since only three
    // requests result below.
    for (auto [page, item] : {std::pair{0, 1}, {55, 1}, {1, 0}, {1, 4}})
        EXPECT_EQ(cnzz->ClientCnzzInvoke(page, item), 0);
    cnzz->ClientCnzzInvoke(36, 1);
    cnzz->ClientCnzzInvoke(36, 2);
    cnzz->ClientCnzzInvoke(37, 1);
    EXPECT_EQ(log_.Count("ClientCnzzInvoke(36,1)"), 1);
    // Four ticks for three views; the size check below shows the extra tick sends nothing.
    for (int i = 0; i < 4; ++i)
        Tick(*clock_);
    EXPECT_EQ(log_.Count("ThreadCnzz enter..."), 1);

    std::vector<std::string> targets = Targets(server_);
    ASSERT_EQ(targets.size(), 3u);
    // The clock moves one second per tick.
    EXPECT_EQ(targets[0], "/pv?t=1700000001&c=0&f=10000001&showp=1366x768");
    EXPECT_EQ(targets[1], "/pv?t=1700000002&c=1&f=10000001&showp=1366x768");
    EXPECT_EQ(targets[2], "/pv?other=1&t=1700000003&c=0&f=10000001");
    auto first = server_.Requests()[0];
    EXPECT_EQ(first.Header("Referer"), "http://ref.example/a");
    // The version written by SetIeVersion appears in this User-Agent.
    EXPECT_EQ(first.Header("User-Agent"),
              "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0)");
    EXPECT_EQ(first.Header("Host"), server_.HostPort());
    EXPECT_TRUE(std::regex_match(*first.Header("Cookie"), std::regex("cna=[0-9a-f]{32}_2023_11")));
    EXPECT_EQ(cnzz->Release(), 0u);
}

TEST_F(PageViews, PairsUnknownToTheTableAreDroppedNotKeptInFront) {
    // With no Stat.dat every pair is unknown. Both views are logged and dropped, and (38,1) still
    // goes on the second tick, so an unknown pair does not block the queue.
    std::filesystem::remove(folder_.Path() / "Stat.dat");
    auto* cnzz = Make<IStatCnzz>(settings_, IID_IStatCnzz);
    cnzz->ClientCnzzInvoke(36, 1);
    cnzz->ClientCnzzInvoke(38, 1);
    Tick(*clock_);
    Tick(*clock_);
    EXPECT_EQ(log_.Count("ThreadCnzz (36,1) not in Stat.dat, dropped"), 1);
    EXPECT_EQ(log_.Count("ThreadCnzz (38,1) not in Stat.dat, dropped"), 1);
    EXPECT_TRUE(server_.Requests().empty());
    cnzz->Release();
}

TEST_F(PageViews, OnlineBeaconEveryIntervalPlusOneTicks) {
    struct Case {
        int32_t interval;
        std::vector<std::size_t> sentAfterTick;  // requests seen after ticks 1, 2, ...
    } cases[] = {{0, {1, 2, 3}}, {-5, {1, 2}}, {2, {1, 1, 1, 2, 2, 2, 3}}};
    for (const Case& c : cases) {
        // Each case gets a fresh recorder, so its counts start at zero, and Stat.dat is rewritten
        // to point at it.
        LoopbackHttpServer server;
        std::string url = server.Url("/on");
        folder_.Write("Stat.dat", StatDat({{"36_1_url", url + "?t=%d&c=%d&a=%d&b=%d&f=%d"}}));
        auto* cnzz = Make<IStatCnzz>(RecorderSettings(server, folder_), IID_IStatCnzz);
        EXPECT_EQ(cnzz->StartCnzzOnline(36, 1, c.interval), 0);
        EXPECT_EQ(cnzz->StartCnzzOnline(37, 2, 100), 0);  // ignored
        for (std::size_t tick = 0; tick < c.sentAfterTick.size(); ++tick) {
            Tick(*clock_);
            ASSERT_EQ(server.Requests().size(), c.sentAfterTick[tick])
                << "interval " << c.interval << " tick " << tick + 1;
        }
        std::vector<std::string> targets = Targets(server);
        // Only c varies; the regex requires it to count 1, 2, 3 across successive beacons.
        std::regex online(R"(/on\?t=\d+&c=(\d+)&a=10000001&b=1000000001&f=0)");
        for (std::size_t i = 0; i < targets.size(); ++i) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(targets[i], m, online)) << targets[i];
            EXPECT_EQ(m[1].str(), std::to_string(i + 1));
        }
        EXPECT_EQ(cnzz->Release(), 0u);
    }
    // One online worker per case, each ending with its object's final release.
    EXPECT_EQ(log_.Count("ThreadCnzzOnline exit..."), 3);
}

// A request that hangs at the server neither blocks queueing nor outlives the
// object: the final Release waits for it, within the HTTP time-outs.
TEST_F(Object, ShutdownWhileARequestHangs) {
    // The recorder accepts requests but never answers them.
    server_.SetDefault(HttpReply::Silent());
    // A 1 ms tick on the real clock sends the first request at once. The 100 ms receive time-out
    // (fourth field) bounds how long the hanging request holds the worker.
    settings_.tickMillis = 1;
    settings_.timeouts = {1000, 1000, 1000, 100};
    auto* main = Make<ITallykit>(settings_, IID_ITallykit);
    std::wstring url = vt::Utf8ToWideString(server_.Url("/hang"));
    main->AddUrl(url.c_str(), L"GET");
    ASSERT_TRUE(server_.WaitForRequests(1, 60s));

    // Queued from another thread while the worker is stuck in the hanging request. The 60 s guard
    // shows AddUrl returns without waiting for the worker.
    auto queued = std::async(std::launch::async, [&] { return main->AddUrl(url.c_str(), L"GET"); });
    ASSERT_EQ(queued.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(queued.get(), 0);

    EXPECT_EQ(main->Release(), 0u);
    EXPECT_EQ(log_.Count("ThreadStat exit..."), 1);
    EXPECT_GE(log_.Count("Client SendHttpRequest fail, error(12002)"), 1);
}

}  // namespace
}  // namespace tallykit
