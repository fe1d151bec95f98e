/*
 * Tests the beacon helpers: picking a user-agent row from a version string or the registry,
 * loading the Stat.dat page table, filling and sending page-view templates, replacing the
 * screen-size parameter, and making and keeping the machine id behind the cookie. Most cases work
 * inside a TestFolder. The page-view cases send to a LoopbackHttpServer and then read back the
 * requests it recorded, so each assertion checks what actually crossed the socket. The
 * staged-table case needs VT_STAGE_DIR to point at an installed tree and fails when it is unset.
 */
#include "tallykit/beacons.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/core/ini.h"
#include "platform/core/text.h"
#include "platform/proc/clock.h"
#include "tallykit/int_template.h"
#include "tallykit/settings.h"
#include "tallykit/tests/test_support.h"

namespace tallykit {
namespace {

using testing::LogCapture;
using testing::RecorderSettings;
using testing::StatDat;
using testing::TestFolder;
using vt::testing::HttpReply;
using vt::testing::LoopbackHttpServer;

// Only exact version strings from the table give a nonzero row. The bare "9", "null" in any letter
// case and the empty string all fall back to row 0, and "11.0" also gives 0.
TEST(Beacons, UserAgentRowByIeVersion) {
    struct Case {
        const wchar_t* ie;
        int32_t row;
    } cases[] = {{L"9.0000", 4}, {L"10.0", 5}, {L"11.0", 0}, {L"8.00", 3}, {L"6.0", 1},
                 {L"7.0", 2},    {L"null", 0}, {L"NuLL", 0}, {L"9", 0},    {L"", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(UserAgentIndexForVersion(c.ie), c.row) << c.ie;
    // The whole text is compared, so changing the row table or the way the version parts are
    // placed breaks this check.
    EXPECT_EQ(UserAgentText(3, 6, 1),
              L"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0)");
}

TEST(Beacons, UserAgentRowFromTheRegistry) {
    TestFolder folder;
    // With no key written yet, the lookup gives the default row 0. The value written next begins
    // with 9 and is expected to give row 4, even though the bare "9" above gives 0.
    EXPECT_EQ(ChooseUserAgentIndex(), 0);  // no key
    folder.SetIeVersion(L"9.11.9600.0");
    EXPECT_EQ(ChooseUserAgentIndex(), 4);
}

TEST(Beacons, StatDataHoldsEveryPairOnceTheFileExists) {
    TestFolder folder;
    // With no Stat.dat in the folder, the table stays empty rather than holding blank entries.
    EXPECT_TRUE(LoadStatDataFile(folder.WPath()).empty());

    std::string longUrl(300, 'u');
    folder.Write(
        "Stat.dat",
        StatDat({{"36_1_url", longUrl}, {"36_1_refer", "http://r/"}, {"36_1_host", "h:1"}}));
    // Once the file exists, the table has an entry for every page/item pair, 162 in all (54 pages
    // times 3 items), even for pairs the file never names. Keys are ordered by page, then item,
    // from (1,1) to (54,3).
    StatTable table = LoadStatDataFile(folder.WPath());
    ASSERT_EQ(table.size(), 162u);
    EXPECT_EQ(table.begin()->first, std::make_pair(1, 1));
    EXPECT_EQ(table.rbegin()->first, std::make_pair(54, 3));
    const StatDataEntry& set = table[{36, 1}];
    // The 300-character url comes back cut to 259 characters rather than being rejected.
    EXPECT_EQ(set.url, std::wstring(259, L'u'));
    EXPECT_EQ(set.refer, L"http://r/");
    EXPECT_EQ(set.host, L"h:1");
    // A pair the file does not name is still present, with all three fields empty.
    const StatDataEntry& unset = table[{1, 1}];
    EXPECT_TRUE(unset.url.empty() && unset.refer.empty() && unset.host.empty());
}

// The installation's page table: every pair's beacon is one the sender fills (six integers at
// most, the screen size to replace), fits the profile buffer, and goes with its own Host to the
// demo service.
TEST(Beacons, TheStagedPageTableSendsEveryBeaconToTheDemoService) {
    const char* stage = std::getenv("VT_STAGE_DIR");
    ASSERT_NE(stage, nullptr);
    StatTable table = LoadStatDataFile(vt::Utf8ToWideString(stage) + L"/bin/bookling");
    ASSERT_EQ(table.size(), static_cast<size_t>(kMaxPage * kMaxItem));
    // These kMaxTemplateValues sample values must fill every stored template, and the first one
    // must appear as t= in each filled beacon.
    const int64_t values[kMaxTemplateValues] = {1772668800, 3, 12345678, 3000000000, 14, 99};
    for (const auto& [key, entry] : table) {
        const std::string where = std::to_string(key.first) + "_" + std::to_string(key.second) +
                                  ": " + vt::WideToUtf8String(entry.url);
        // FormatIntTemplate gives no value for a template it refuses; `where` names the page, item
        // and raw template in any failure message.
        std::optional<std::wstring> filled = FormatIntTemplate(entry.url, values);
        ASSERT_TRUE(filled.has_value()) << where;
        // Each filled beacon must hold exactly one showp= parameter to replace.
        EXPECT_EQ(ReplaceScreenSize(*filled, L"showp=1366x768"), 1) << where;
        EXPECT_EQ(
            filled->rfind(L"http://127.0.0.1:28461/stat.htm?page=" + std::to_wstring(key.first) +
                              L"&item=" + std::to_wstring(key.second) + L"&t=1772668800&",
                          0),
            0u)
            << where;
        // Each stored template must be shorter than the 259 characters LoadStatDataFile cuts to,
        // so none was truncated on load.
        EXPECT_LT(entry.url.size(), 259u) << where;
        // The stored Host must equal the host that HostOfUrl takes from the entry's own url.
        EXPECT_EQ(entry.host, HostOfUrl(entry.url)) << where;
        EXPECT_FALSE(entry.refer.empty()) << where;
    }
}

TEST(Beacons, ReplaceScreenSizeCountsEveryOccurrence) {
    struct Case {
        std::wstring text, expected;
        int count;
    } cases[] = {
        {L"a=1", L"a=1", 0},
        {L"x&showp=1920x1080&y", L"x&showp=800x600&y", 1},
        {L"showp=1920x1080showp=1920x1080", L"showp=800x600showp=800x600", 2},
    };
    // Every occurrence is replaced and counted. Text without showp= is left unchanged and counts
    // 0.
    for (Case& c : cases) {
        EXPECT_EQ(ReplaceScreenSize(c.text, L"showp=800x600"), c.count);
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(Beacons, MachineIdFromTheUuidOrTheFallback) {
    GUID fixed{0x0a0b0c0d, 0x0102, 0xa0b0, {1, 2, 3, 4, 5, 6, 7, 0xff}};
    int calls = 0;
    // A local-only UUID counts as a failure too.
    auto flaky = [&](GUID* out) {
        ++calls;
        if (calls == 1)
            return RPC_S_UUID_LOCAL_ONLY;
        // Calls 2 and 3 fail with no address, and call 4 succeeds. The id is then the fixed GUID
        // written as 32 lowercase hex digits, fields in order: 0a0b0c0d, 0102, a0b0, then the
        // eight bytes.
        if (calls < 4)
            return RPC_S_UUID_NO_ADDRESS;
        *out = fixed;
        return RPC_S_OK;
    };
    EXPECT_EQ(MakeMachineId(flaky), L"0a0b0c0d0102a0b001020304050607ff");
    // Three failures and then a success mean the generator is called exactly 4 times.
    EXPECT_EQ(calls, 4);

    calls = 0;
    auto broken = [&](GUID*) {
        ++calls;
        return RPC_S_UUID_NO_ADDRESS;
    };
    EXPECT_EQ(MakeMachineId(broken), kFallbackMachineId);
    // A generator that never succeeds is called 10 times before the fallback id is used.
    EXPECT_EQ(calls, 10);

    std::wstring real = MakeMachineId();
    EXPECT_TRUE(std::regex_match(vt::WideToUtf8String(real), std::regex("[0-9a-f]{32}")));
}

// The cookie takes its id from [Stat] Uuid in vantorlisten/Stat.ini under the given app-data
// folder, and its year and month from the virtual clock.
TEST(Beacons, CookieKeepsTheMachineIdInStatIni) {
    TestFolder folder;
    // 2026-03-05 UTC
    vt::ScopedVirtualClock clock(1'772'668'800'000'000);
    std::wstring cookie = MakeCnzzCookie(folder.AppData().wstring());
    std::wsmatch m;
    ASSERT_TRUE(std::regex_match(cookie, m, std::wregex(L"Cookie: cna=([0-9a-f]{32})_2026_03")))
        << vt::WideToUtf8String(cookie);
    std::wstring ini = (folder.AppData() / "vantorlisten" / "Stat.ini").wstring();
    wchar_t stored[128];
    GetPrivateProfileStringW(L"Stat", L"Uuid", L"", stored, 128, ini.c_str());
    // The id stored in the ini must match the one inside the cookie.
    EXPECT_EQ(stored, m[1].str());

    // Reused, never rewritten; the generator is not even asked.
    auto never = [](GUID*) -> RPC_STATUS {
        ADD_FAILURE() << "a new id was made";
        return RPC_S_UUID_NO_ADDRESS;
    };
    EXPECT_EQ(MakeCnzzCookie(folder.AppData().wstring(), never), cookie);

    // An empty value is replaced by a new id.
    WritePrivateProfileStringW(L"Stat", L"Uuid", L"", ini.c_str());
    EXPECT_NE(MakeCnzzCookie(folder.AppData().wstring()), cookie);
}

// settings_ is built from server_ and folder_, so it must stay declared after them; members are
// initialised in declaration order.
class PageView : public ::testing::Test {
protected:
    TestFolder folder_;
    LoopbackHttpServer server_;
    Settings settings_ = RecorderSettings(server_, folder_);
};

TEST_F(PageView, FillsTheTemplateAndSendsBrowserHeaders) {
    vt::ScopedVirtualClock clock(1'772'668'800'000'000);  // t = 1772668800
    settings_.fixed1 = 12345678;
    settings_.fixed2 = 3000000000u;
    // The template holds six %d slots in the order t, c, a, b, f, r, plus a showp= parameter and a
    // %%. The host is given separately from the url.
    StatDataEntry entry{vt::Utf8ToWideString(server_.Url("/pv")) +
                            L"?t=%d&c=%d&a=%d&b=%d&f=%d&r=%d&showp=1920x1080&z=%%",
                        L"", L"stat.example:81"};
    // Worked values: t takes the clock's seconds (1772668800), c the second argument (5), a and b
    // the two fixed settings, f the third argument (14), and r a number that is left unchecked.
    // showp= gets the given size and %% becomes %.
    SendPageView(entry, 5, 14, L"showp=1366x768", L"Agent/1.0", settings_);

    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "GET");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        r.target, m,
        std::regex(
            R"(/pv\?t=1772668800&c=5&a=12345678&b=3000000000&f=14&r=(\d+)&showp=1366x768&z=%)")))
        << r.target;
    std::string cookie = vt::WideToUtf8String(MakeCnzzCookie(settings_.appDataFolder));
    // Header order is checked exactly. The empty refer is still sent as a bare Referer line, and
    // the cookie comes last, built from the same app-data folder so its stored id matches.
    std::vector<std::string> expected = {
        "Host: stat.example:81",
        "Accept: image/png, image/svg+xml, image/*;q=0.8, */*;q=0.5",
        "Referer:",
        "Accept-Language: zh-CN",
        "User-Agent: Agent/1.0",
        "Accept-Encoding: gzip, deflate",
        "Connection: Keep-Alive",
        cookie,
    };
    EXPECT_EQ(r.headerLines, expected);
}

TEST_F(PageView, RefusedAndEmptyTemplatesAreNotSent) {
    LogCapture capture;
    std::wstring base = vt::Utf8ToWideString(server_.Url("/pv"));
    // The %s template and the seven-%d template are refused before any request is made. The empty
    // url goes on to the HTTP layer and fails there, logging error(3) instead.
    for (const std::wstring& url : {base + L"?s=%s", base + L"?%d%d%d%d%d%d%d", std::wstring()})
        SendPageView({url, L"", L""}, 0, 14, L"showp=1x1", L"A", settings_);
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_EQ(capture.Count("SendPageView template refused, not sent"), 2);
    EXPECT_EQ(capture.Count("Client SendHttpRequest fail, error(3)"), 1);
}

}  // namespace
}  // namespace tallykit
