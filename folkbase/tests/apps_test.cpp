/*
 * These tests cover app records and the user's app list. Saving an app starts its reference count
 * at 0, saving it again keeps the count, and adding or removing user apps moves the count.
 * AppExists is true only while the count is above 0. The tests also check the school and
 * latest-play tables, and the order in which the app store window opens the databases and saves an
 * app. Return values are checked alongside what reads back.
 */
#include "folkbase/tests/store_fixture.h"

namespace folkbase_test {
namespace {

using namespace Vantor::Parlo;

// App fills every field and sets refnum to 99, so the tests can see that SaveApp does not take the
// count from the record.
AppRecord App(const std::wstring& id, const std::wstring& name, const std::wstring& cat = L"cat") {
    AppRecord a;
    a.catId = cat;
    a.appId = id;
    a.appName = name;
    a.uri = L"http://a/" + id;
    a.height = 600;
    a.width = 800;
    a.refnum = 99;
    return a;
}

TEST_F(StoreTest, AppsKeepTheirCount) {
    OpenAll();
    AppRecord got;
    got.appName = L"untouched";
    // A lookup of an id that does not exist returns false and leaves the caller's record as it
    // was.
    EXPECT_FALSE(store_->GetApp(got, L"a1"));
    EXPECT_EQ(got.appName, L"untouched");
    EXPECT_FALSE(store_->AppExists(L"a1"));
    ASSERT_TRUE(store_->SaveApp(App(L"a1", L"One")));
    ASSERT_TRUE(store_->SaveApp(App(L"a2", L"Two")));
    ASSERT_TRUE(store_->GetApp(got, L"a1"));
    EXPECT_EQ(got.refnum, 0) << "a new app starts at 0 whatever the record says";
    EXPECT_EQ(got.height, 600);
    EXPECT_TRUE(store_->AppExists(L"a1"));

    // Raising a1 to 1 before saving it again shows that the new save keeps the stored count.
    ASSERT_TRUE(store_->ChangeAppRefCount(L"a1", true));
    ASSERT_TRUE(store_->SaveApp(App(L"a1", L"One again")));
    ASSERT_TRUE(store_->GetApp(got, L"a1"));
    EXPECT_EQ(got.appName, L"One again");
    EXPECT_EQ(got.refnum, 1) << "saving again keeps the count";
    ASSERT_TRUE(store_->GetApp(got, L"a2"));
    EXPECT_EQ(got.appName, L"Two");

    EXPECT_FALSE(store_->ChangeAppRefCount(L"missing", true));
    EXPECT_FALSE(store_->ChangeAppRefCount(L"missing", false));
    // Lowering a2 is refused because its count is 0. a1 can go from 1 to 0, after which AppExists
    // is false although the row is still stored.
    EXPECT_FALSE(store_->ChangeAppRefCount(L"a2", false)) << "no subtraction below 1";
    EXPECT_TRUE(store_->ChangeAppRefCount(L"a1", false));
    EXPECT_FALSE(store_->AppExists(L"a1")) << "the count reached 0";

    // Every QueryInt call on the system wrapper is made to fail, and AppExists then reports the
    // app as absent.
    sys_->failWhen = [](const std::string& call) { return call.rfind("QueryInt", 0) == 0; };
    EXPECT_FALSE(store_->AppExists(L"a2")) << "a failed count is not 'present'";
}

TEST_F(StoreTest, UserAppsMoveTheCount) {
    OpenAll();
    ASSERT_TRUE(store_->SaveApp(App(L"a1", L"One")));
    // The first add raises a1's count from 0 to 1. The same user and app a second time is refused
    // and leaves one row.
    EXPECT_TRUE(store_->AddUserApp({L"1001", L"a1", 1}));
    EXPECT_FALSE(store_->AddUserApp({L"1001", L"a1", 1}));
    EXPECT_EQ(UserInt(L"select count(*) from tb_userApp_info"), 1);
    AppRecord got;
    ASSERT_TRUE(store_->GetApp(got, L"a1"));
    EXPECT_EQ(got.refnum, 1);
    EXPECT_FALSE(store_->AddUserApp({L"1001", L"missing", 1})) << "no app record to count";

    EXPECT_TRUE(store_->SetUserAppStatus(L"a1", false));
    // A status change for an app that is not in the list still returns true. The second row that
    // GetUserApps reads comes from this call.
    EXPECT_TRUE(store_->SetUserAppStatus(L"not in list", true));
    std::vector<UserAppRecord> apps;
    ASSERT_TRUE(store_->GetUserApps(apps, L""));
    ASSERT_EQ(apps.size(), 2u) << "the user folder 1001 stands in for an empty id";
    EXPECT_EQ(apps[0].appId, L"a1");
    EXPECT_EQ(apps[0].status, 0);
    apps.clear();
    EXPECT_TRUE(store_->GetUserApps(apps, L"2002"));
    EXPECT_TRUE(apps.empty());

    // This raises the count to 2, so the single removal that succeeds leaves 1 to check.
    ASSERT_TRUE(store_->ChangeAppRefCount(L"a1", true));  // another user's list holds it too
    EXPECT_TRUE(store_->RemoveUserApp(L"a1"));
    EXPECT_FALSE(store_->RemoveUserApp(L"a1")) << "not in the list any more";
    ASSERT_TRUE(store_->GetApp(got, L"a1"));
    EXPECT_EQ(got.refnum, 1) << "the second removal took nothing away";
    ASSERT_TRUE(store_->ChangeAppRefCount(L"a1", false));
    EXPECT_FALSE(store_->AppExists(L"a1"));
    // Only statements whose recorded text starts with "QueryInt update" fail, which is the path
    // SetUserAppStatus takes.
    user_->failWhen = [](const std::string& call) { return call.rfind("QueryInt update", 0) == 0; };
    EXPECT_FALSE(store_->SetUserAppStatus(L"a1", true)) << "a failed statement is reported";
}

TEST_F(StoreTest, SchoolsAndLatestPlays) {
    OpenAll();
    std::vector<SchoolRecord> schools;
    // An empty table still reads as success.
    EXPECT_TRUE(store_->GetSchools(schools)) << "true with no row";
    ASSERT_TRUE(store_->SaveSchools(
        {{{L"schoolId", L"s1"}, {L"schoolName", L"First's"}, {L"areaCode", L"010"}},
         {{L"schoolId", L"s1"}, {L"schoolName", L"Again"}}}));
    ASSERT_TRUE(store_->GetSchools(schools));
    // Two rows with the same schoolId are both kept. GetSchoolName returns the first row's name,
    // and an unknown id gives empty text.
    ASSERT_EQ(schools.size(), 2u) << "the key column does not refuse a second row";
    EXPECT_EQ(schools[0].areaCode, L"010");
    EXPECT_EQ(store_->GetSchoolName(L"s1"), L"First's");
    EXPECT_EQ(store_->GetSchoolName(L"s2"), L"");

    std::vector<LatestPlayRecord> plays;
    // Unlike GetSchools, GetLatestPlays returns false when no row matches.
    EXPECT_FALSE(store_->GetLatestPlays(plays, L""));
    ASSERT_TRUE(
        store_->SaveLatestPlays({{{L"userId", L"1001"}, {L"appId", L"a1"}},
                                 {{L"userId", L"1001"}, {L"appId", L"a2"}, {L"url", L"u"}}}));
    ASSERT_TRUE(store_->GetLatestPlays(plays, L"1001"));
    ASSERT_EQ(plays.size(), 2u);
    // The play saved last comes back first.
    EXPECT_EQ(plays[0].appId, L"a2");
    EXPECT_EQ(plays[0].url, L"u");
    EXPECT_FALSE(store_->GetLatestPlays(plays, L"2002"));

    DozedurodarRecord d;
    d.name = L"untouched";
    EXPECT_FALSE(store_->GetLatestDozedurodar(d, L"1001"))
        << "the table is never created by the store";
    EXPECT_FALSE(store_->AddLatestDozedurodar({{L"userId", L"1001"}}));
    // The test creates the table itself through QueryInt, where a result of 0 or more means
    // success. After that, the add and the read-back work.
    ASSERT_GE(UserInt(L"create table tb_latest_dozedurodar (_ID INTEGER PRIMARY KEY, userId TEXT, "
                      L"compId TEXT, "
                      L"name TEXT, avatar TEXT, compUrl TEXT, classRank TEXT, schoolRank TEXT)"),
              0);
    ASSERT_TRUE(store_->AddLatestDozedurodar(
        {{L"userId", L"1001"}, {L"name", L"Quiz"}, {L"classRank", L"3"}}));
    ASSERT_TRUE(store_->GetLatestDozedurodar(d, L"1001"));
    EXPECT_EQ(d.name, L"Quiz");
    EXPECT_EQ(d.classRank, L"3");
    EXPECT_FALSE(store_->GetLatestDozedurodar(d, L""));
}

// The app store window's road: open both databases, make sure of the user-app
// table, ask for an app, store it, read it back.
TEST_F(StoreTest, AppStoreSequence) {
    // The system database is opened in a parlo subfolder, and the user database is then created
    // under parlo/1001 as vtuser.db.
    ASSERT_TRUE(store_->OpenSystemDb(dir_.wstring() + L"\\parlo"));
    ASSERT_TRUE(store_->OpenUserDb(L"1001"));
    ASSERT_TRUE(store_->EnsureUserAppTable(L"1001"));
    EXPECT_FALSE(store_->AppExists(L"a9"));
    ASSERT_TRUE(store_->SaveApp(App(L"a9", L"Nine")));
    AppRecord got;
    ASSERT_TRUE(store_->GetApp(got, L"a9"));
    EXPECT_EQ(got.uri, L"http://a/a9");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "parlo" / "1001" / "vtuser.db"));
}

}  // namespace
}  // namespace folkbase_test
