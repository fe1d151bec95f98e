// The app service's requests and answers on their own.
#include "guarddesk/sync/sync_requests.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/text.h"

namespace guarddesk {
namespace {

// The expected auth is a fixed literal, so any change to how the check value is made for this key
// and user id 1001 fails here; size=300 is in the URL although no size is passed.
TEST(SyncRequests, UserAppsRequestCarriesTheCheckValue) {
    EXPECT_EQ(UserAppsUrl(L"http://127.0.0.1:1/", L"0123456789abcde", L"1001"),
              L"http://127.0.0.1:1/appsystem/client/getNewAddApps?userId=1001&size=300"
              L"&auth=d628406520f6bf93fa0836f6cccda4ec");
}

TEST(SyncRequests, SchoolRequestKeysInOrderWithEscapedValues) {
    // The fields land in the URL as access_token, openid, clientip, the empty gradeId, schoolId
    // and role, while client_id, scope, classId, paging and the other keys are fixed text.
    SchoolRequest r{L"tok&en=1", L"open id", L"10.0.0.1", L"", L"77", L"2"};
    // The expected auth is CheckValue over "772", that is schoolId "77" followed by role "2", so
    // it is not a literal.
    EXPECT_EQ(SchoolAppsUrl(L"https://svc/", L"0123456789abcde", r),
              L"https://svc/appsystem/client/getSchoolRecommendApp?client_id=100008"
              L"&access_token=tok%26en%3D1&openid=open%20id&oauth_version=2.a&scope=all"
              L"&clientip=10.0.0.1&token_uid=null&platform=5&gradeId=&classId=0&schoolId=77"
              L"&role=2&currentPage=1&pageSize=20&auth=" +
                  CheckValue(L"0123456789abcde", L"772"));
    // Letters, digits and -_.~ pass through; '/', '?' and '#' are escaped, and a non-ASCII
    // character becomes its UTF-8 bytes, three escapes for this one.
    EXPECT_EQ(PercentEncode(L"a-_.~Z9/?#中"), L"a-_.~Z9%2F%3F%23%E4%B8%AD");
}

// Ids come back only when "data" is an array; within it, empty appIds, entries without appId, bare
// strings and object appIds are skipped, while a number appId comes back as its text.
TEST(SyncRequests, AnswersGiveIdsOnlyWithADataArray) {
    struct Case {
        const char* body;
        std::optional<std::vector<std::wstring>> ids;
    } cases[] = {
        {R"({"code":0,"data":[{"appId":"12"},{"appId":"34"}]})",
         std::vector<std::wstring>{L"12", L"34"}},
        {R"({"data":[]})", std::vector<std::wstring>{}},
        {R"({"data":[{"appId":""},{"appId":"9"},{"appId":""}]})", std::vector<std::wstring>{L"9"}},
        {R"({"data":[{"appId":56},{"name":"x"},"7",{"appId":{"a":1}},{"appId":"中"}]})",
         std::vector<std::wstring>{L"56", L"中"}},
        {R"({"data":{"appId":"1"}})", std::nullopt},
        {R"({"code":0})", std::nullopt},
        {R"([{"appId":"1"}])", std::nullopt},
        {R"({"data":[{"appId":"1"})", std::nullopt},
        {"<html>404</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // SCOPED_TRACE puts the failing body into the failure message, since one loop checks every
        // case.
        EXPECT_EQ(ParseAppIds(c.body), c.ids);
    }
    // Nesting past the JSON reader's limit: no answer, not an exception out of the sync thread.
    EXPECT_EQ(ParseAppIds(std::string(5000, '[')), std::nullopt);
    // The same deep nesting inside "data" must also give no answer.
    EXPECT_EQ(ParseAppIds(R"({"data":)" + std::string(5000, '[') + "]"), std::nullopt);
}

// Only plain decimal text that fits in an int is accepted, so a leading zero, a sign, an empty id
// or a value past 2147483647 gives no number.
TEST(SyncRequests, OnlyIdsThatTurnBackIntoTheirTextAreSentForRemoval) {
    struct Case {
        const wchar_t* id;
        std::optional<int> number;
    } cases[] = {
        {L"0", 0},
        {L"11", 11},
        {L"2147483647", 2147483647},
        {L"2147483648", std::nullopt},  // past 32 bits: would read as 2147483647
        {L"4294967399", std::nullopt},
        {L"007", std::nullopt},  // the frame would remove app "7"
        {L"", std::nullopt},
        {L"-5", std::nullopt},
        {L"x1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemovalMessageNumber(c.id), c.number) << vt::WideToUtf8String(c.id);
}

TEST(SyncRequests, MissingIdsCompareWholeTexts) {
    // "02" stays in the result beside "2" because ids are compared as whole strings; the first
    // list's order is kept.
    EXPECT_EQ(IdsMissingFrom({L"1", L"2", L"02", L"3"}, {L"2", L"3"}),
              (std::vector<std::wstring>{L"1", L"02"}));
    EXPECT_TRUE(IdsMissingFrom({}, {L"1"}).empty());
}

}  // namespace
}  // namespace guarddesk
