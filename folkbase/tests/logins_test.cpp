/*
 * Tests the login side of the store. LoginTest opens the system database on top of the
 * user-database fixture, and each test saves LoginRecord rows with SaveLogin. The rows are read
 * back through the query methods or directly via sys_->db(). Saved passwords are sealed with a
 * per-user key file located through LoginKeyPath. The last two tests inspect that file, move it by
 * changing APPDATA, and damage it by truncating.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "folkbase/login_secret.h"
#include "folkbase/tests/store_fixture.h"

namespace folkbase_test {
namespace {

using namespace Vantor::Parlo;

class LoginTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Every login method needs the system database, so it is opened before each test here.
        ASSERT_TRUE(store_->OpenSystemDb(dir_.wstring()));
    }
    LoginRecord Login(const std::wstring& id, const std::wstring& time = L"1") {
        // Fields in order: id, password, two flags, time, avatar, default school.
        return {id, L"pw-" + id, L"1", L"0", time, L"av-" + id, L"school-" + id};
    }
};

TEST_F(LoginTest, OneRowPerAccountNewestFirst) {
    ASSERT_TRUE(store_->SaveLogin(Login(L"A", L"1")));
    ASSERT_TRUE(store_->SaveLogin(Login(L"B", L"3")));
    // Saving A again replaces its row, so two rows remain and A is the most recently saved.
    ASSERT_TRUE(store_->SaveLogin(Login(L"A", L"2")));
    EXPECT_EQ(sys_->db().QueryInt(L"select count(*) from tb_login_info"), 2);

    LoginRecord last;
    last.defaultSchool = L"kept";
    // GetLastLogin returns A, saved last, even though B's _time 3 is higher; GetLoginIds below
    // orders by _time and puts B first.
    ASSERT_TRUE(store_->GetLastLogin(last));
    EXPECT_EQ(last.vt_id, L"A");
    EXPECT_EQ(last.passwd, L"pw-A");
    EXPECT_EQ(last._time, L"2");
    EXPECT_EQ(last.defaultSchool, L"kept") << "reads leave defaultSchool alone";

    std::vector<LoginRecord> all(1);
    // GetLogins appends to the one element already present, giving three entries, listed A then B.
    ASSERT_TRUE(store_->GetLogins(all));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].vt_id, L"A");
    EXPECT_EQ(all[2].vt_id, L"B");
    EXPECT_EQ(all[2].defaultSchool, L"");

    std::vector<std::wstring> ids;
    ASSERT_TRUE(store_->GetLoginIds(ids));
    EXPECT_EQ(ids, (std::vector<std::wstring>{L"B", L"A"})) << "by _time, highest first";

    std::wstring id, passwd, pwflag, avatar;
    int flag = -5;
    ASSERT_TRUE(store_->GetLastLoginFields(id, passwd, pwflag, flag, avatar));
    EXPECT_EQ(id, L"A");
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(avatar, L"av-A");
    EXPECT_EQ(store_->GetDefaultSchool(L"A"), L"school-A");

    // Deleting an id with no row still counts as success.
    EXPECT_TRUE(store_->DeleteLogin(L"A"));
    EXPECT_TRUE(store_->DeleteLogin(L"nobody"));
    EXPECT_EQ(sys_->db().QueryInt(L"select count(*) from tb_login_info"), 1);
}

TEST_F(LoginTest, LookupsByIdAndEmptyTables) {
    LoginRecord record;
    record.vt_id = L"untouched";
    EXPECT_FALSE(store_->GetLastLogin(record));
    std::vector<LoginRecord> all;
    EXPECT_FALSE(store_->GetLogins(all));
    std::vector<std::wstring> ids;
    EXPECT_FALSE(store_->GetLoginIds(ids));
    std::wstring id = L"x", pw, flag, avatar;
    int loginflag = 9;
    EXPECT_FALSE(store_->GetLastLoginFields(id, pw, flag, loginflag, avatar));
    EXPECT_EQ(loginflag, 9);

    ASSERT_TRUE(store_->SaveLogin({L"7", L"0123", L"", L"1", L"0042"}));
    sys_->calls.clear();
    // An empty id returns false before any query runs.
    EXPECT_FALSE(store_->GetLogin(L"", record));
    EXPECT_FALSE(sys_->Called("Query"));
    // Ids compare as text: 07 does not find 7, and the quoted string is matched literally, so it
    // finds nothing.
    EXPECT_FALSE(store_->GetLogin(L"07", record));
    EXPECT_FALSE(store_->GetLogin(L"7' or '1' = '1", record));
    EXPECT_EQ(record.vt_id, L"untouched");
    ASSERT_TRUE(store_->GetLogin(L"7", record));
    EXPECT_EQ(record.passwd, L"0123") << "text columns keep leading zeros";
    EXPECT_EQ(record._time, L"0042");
    EXPECT_EQ(store_->GetDefaultSchool(L"8"), L"");
}

TEST_F(LoginTest, AutoLoginAndDefaultSchool) {
    ASSERT_TRUE(store_->SaveLogin(Login(L"A")));
    ASSERT_TRUE(store_->SaveLogin(Login(L"B")));
    EXPECT_TRUE(store_->SetAutoLogin(L"A", true));
    EXPECT_TRUE(store_->GetAutoLogin(L"A"));
    EXPECT_FALSE(store_->GetAutoLogin(L"B"));
    EXPECT_FALSE(store_->GetAutoLogin(L"C"));
    EXPECT_TRUE(store_->SetAutoLogin(L"C", true)) << "no row matched is still success";
    // ClearAutoLogin also clears A's flag, set just above.
    EXPECT_TRUE(store_->ClearAutoLogin());
    EXPECT_FALSE(store_->GetAutoLogin(L"A"));

    sys_->calls.clear();
    // An empty school name is refused without touching the database.
    EXPECT_FALSE(store_->SetDefaultSchool(L"", L"A"));
    EXPECT_TRUE(sys_->calls.empty());
    EXPECT_TRUE(store_->SetDefaultSchool(L"St. Mary's", L"A"));
    EXPECT_EQ(store_->GetDefaultSchool(L"A"), L"St. Mary's");
    EXPECT_EQ(store_->GetDefaultSchool(L"B"), L"school-B");
}

TEST_F(LoginTest, AFailedInsertKeepsTheSavedLogin) {
    ASSERT_TRUE(store_->SaveLogin(Login(L"A")));
    sys_->failWhen = [](const std::string& call) { return call == "Insert tb_login_info"; };
    // SaveLogin replaces the existing row, but when the insert fails the replacement does not take
    // effect: the earlier row with time 1 survives.
    EXPECT_FALSE(store_->SaveLogin(Login(L"A", L"9")));
    sys_->failWhen = nullptr;
    LoginRecord record;
    ASSERT_TRUE(store_->GetLogin(L"A", record));
    EXPECT_EQ(record._time, L"1");
}

TEST_F(LoginTest, SavedPasswordsAreSealedForTheUser) {
    ASSERT_TRUE(store_->SaveLogin({L"A", L"s3cret-密", L"1"}));
    ASSERT_TRUE(store_->SaveLogin({L"B", L""}));
    std::vector<RowvaultRow> rows;
    ASSERT_TRUE(sys_->db().Query(L"select vt_id, passwd from tb_login_info order by _ID", rows));
    // The stored value carries the sealed prefix and no plain password text, and the key file is
    // readable by its owner only (mode 0600).
    EXPECT_EQ(rows[0]["passwd"].rfind("vtsec1:", 0), 0u);
    EXPECT_EQ(rows[0]["passwd"].find("s3cret"), std::string::npos);
    EXPECT_EQ(rows[1]["passwd"], "") << "an empty password stays empty";
    struct stat st {};
    ASSERT_EQ(::stat(LoginKeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    LoginRecord record;
    ASSERT_TRUE(store_->GetLogin(L"A", record));
    EXPECT_EQ(record.passwd, L"s3cret-密");

    // Rows saved in the clear before still read; a sealed value that was
    // tampered with, or sealed with another user's key, reads as empty.
    ASSERT_TRUE(sys_->db().Update(L"tb_login_info", {{"passwd", "old plain"}}, L"vt_id = 'B'"));
    ASSERT_TRUE(store_->GetLogin(L"B", record));
    EXPECT_EQ(record.passwd, L"old plain");
    std::string tampered = rows[0]["passwd"];
    // Flips one character near the end to whichever of A or B differs from it, so the value surely
    // changes.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_EQ(UnprotectLoginSecret(tampered), "");
    const std::string sealed = ProtectLoginSecret("x");
    ::setenv("APPDATA", (dir_ / "other-user").c_str(), 1);
    EXPECT_EQ(UnprotectLoginSecret(sealed), "");
    EXPECT_NE(ProtectLoginSecret("x"), sealed);
    EXPECT_EQ(UnprotectLoginSecret(ProtectLoginSecret("x")), "x");
}

// A key file cut short (a full disk, a crash while it was written) must not
// stop saved logins for good: it is replaced, and what the old key sealed
// reads as empty, as for a lost key.
TEST_F(LoginTest, DamagedKeyFileIsReplaced) {
    ::setenv("APPDATA", (dir_ / "user").c_str(), 1);
    // A fresh APPDATA directory gives this test its own key file; truncating it to 7 bytes then
    // damages it.
    ASSERT_TRUE(store_->SaveLogin({L"A", L"first", L"1"}));
    const std::string path = LoginKeyPath();
    ASSERT_EQ(::truncate(path.c_str(), 7), 0);
    // The next save replaces the damaged key with a 32-byte file of mode 0600, so B's password
    // round-trips while A's, sealed under the old key, reads empty.
    ASSERT_TRUE(store_->SaveLogin({L"B", L"second", L"1"}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    LoginRecord record;
    ASSERT_TRUE(store_->GetLogin(L"B", record));
    EXPECT_EQ(record.passwd, L"second");
    ASSERT_TRUE(store_->GetLogin(L"A", record));
    EXPECT_EQ(record.passwd, L"") << "sealed under the lost key";
    ASSERT_EQ(::truncate(path.c_str(), 40), 0);  // too long is damaged too
    // After this damage too, a seal followed by an unseal still round-trips.
    EXPECT_EQ(UnprotectLoginSecret(ProtectLoginSecret("again")), "again");
}

}  // namespace
}  // namespace folkbase_test
