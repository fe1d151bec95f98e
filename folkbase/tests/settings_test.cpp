/*
 * Tests the user-database setup and the settings kept in tb_sys_config. InitUserTables creates the
 * user tables and one default config row, and a repeated init keeps settings and chat records but
 * empties the per-login tables. Getters fail when no row exists, the start count follows the
 * stored date, and a failing step rolls the whole init back. Most tests start with OpenAll, and
 * the rest open the databases by hand so the tables stay missing.
 */
#include "folkbase/schema.h"
#include "folkbase/tests/store_fixture.h"

namespace folkbase_test {
namespace {

using namespace Vantor::Parlo;

// The fourteen catalogue names without tb_login_info and tb_apps_info.
const wchar_t* const kUserTables[] = {
    L"tb_sys_config",       L"tb_chat_record",  L"tb_sn_friend_info", L"tb_recent_contact_record",
    L"tb_favorites_record", L"tb_parents_info", L"tb_classes_info",   L"tb_message_notify",
    L"tb_notice_center",    L"tb_userApp_info", L"tb_myschool_info",  L"tb_latest_play"};

TEST_F(StoreTest, InitUserTablesMakesTablesAndDefaults) {
    OpenAll();
    for (const wchar_t* t : kUserTables)
        EXPECT_TRUE(user_->db().TableExists(t)) << rowvault::ToUtf8(t);
    EXPECT_EQ(store_->CountConfigRows(), 1);
    EXPECT_TRUE(store_->GetGFlag());
    EXPECT_FALSE(store_->GetDoClose());
    EXPECT_TRUE(store_->GetTipVoice());
    EXPECT_TRUE(store_->GetSendKey());
    std::wstring text;
    ASSERT_TRUE(store_->GetShortKey(text));
    // Defaults read back as stored text, such as "1_90" for the short key and "0" for the skin.
    EXPECT_EQ(text, L"1_90");
    ASSERT_TRUE(store_->GetScreenshotKey(text));
    EXPECT_EQ(text, L"1_88");
    EXPECT_EQ(store_->GetSkinAvatar(), L"0");
    auto rows = UserRows(L"select vt_id, version, NumofTimes, startDate from tb_sys_config");
    EXPECT_EQ(rows[0]["vt_id"], "1001");
    EXPECT_EQ(rows[0]["version"], "default");
    EXPECT_EQ(rows[0]["NumofTimes"], "0");
    EXPECT_EQ(rows[0]["startDate"], "");
}

TEST_F(StoreTest, SettersAndASecondInitKeepSettingsButEmptyPerLoginTables) {
    OpenAll();
    EXPECT_TRUE(store_->SetGFlag(false));
    EXPECT_TRUE(store_->SetDoClose(true));
    // A quote and a non-ASCII character check that values go in and come out unchanged.
    EXPECT_TRUE(store_->SetShortKey(L"it's"));
    EXPECT_TRUE(store_->SetSkinAvatar(L"\u76AE"));
    ASSERT_TRUE(store_->AddChatRecord({L"n", L"uuid"}));
    const wchar_t* perLogin[] = {L"tb_myschool_info",  L"tb_latest_play",  L"tb_userApp_info",
                                 L"tb_sn_friend_info", L"tb_classes_info", L"tb_parents_info"};
    for (const wchar_t* t : perLogin)
        ASSERT_TRUE(user_->db().Insert(t, {{"_ID", "1"}}));

    // A second init for the same user keeps the config row and the chat record but empties the six
    // tables filled above.
    ASSERT_TRUE(store_->InitUserTables(L"1001"));
    EXPECT_FALSE(store_->GetGFlag());
    EXPECT_TRUE(store_->GetDoClose());
    std::wstring key;
    ASSERT_TRUE(store_->GetShortKey(key));
    EXPECT_EQ(key, L"it's");
    EXPECT_EQ(store_->GetSkinAvatar(), L"\u76AE");
    EXPECT_EQ(store_->CountConfigRows(), 1);
    EXPECT_EQ(store_->CountChatRecords(L"", L"0"), 1);
    for (const wchar_t* t : perLogin)
        EXPECT_EQ(UserInt(std::wstring(L"select count(*) from ") + t), 0) << rowvault::ToUtf8(t);
}

TEST_F(StoreTest, GettersWithoutARowFail) {
    ASSERT_TRUE(store_->OpenSystemDb(dir_.wstring()));
    ASSERT_TRUE(store_->OpenUserDb(L"1001"));
    std::wstring key = L"kept";
    // Without InitUserTables there is no tb_sys_config. A failed getter leaves its output
    // untouched, the boolean getters give false, the skin is empty and the row count is negative.
    EXPECT_FALSE(store_->GetShortKey(key)) << "no table yet";
    EXPECT_EQ(key, L"kept");
    EXPECT_FALSE(store_->GetGFlag());
    EXPECT_EQ(store_->GetSkinAvatar(), L"");
    EXPECT_LT(store_->CountConfigRows(), 0);
}

TEST_F(StoreTest, StartCountFollowsTheDay) {
    OpenAll();
    struct Step {
        const wchar_t* date;
        int count;
        bool result;
        int stored;
    } steps[] = {
        {L"2024-01-02", -1, true, 1},  // the default row has no date yet: another day
        {L"2024-01-02", -1, true, 2}, {L"2024-01-02", 5, true, 5}, {L"2024-01-02", -2, false, 5},
        {L"2024-01-03", -2, true, 1},  // another day ignores the count
        {L"it's", 0, true, 1},
    };
    // On a date other than the stored one the count resets to 1 whatever the argument. On the same
    // date -1 adds one (1 to 2), a value of 0 or more is stored as given (5), and -2 fails and
    // leaves 5. A date holding a quote is stored like any other.
    for (const auto& s : steps) {
        EXPECT_EQ(store_->UpdateStartCount(s.date, s.count), s.result)
            << rowvault::ToUtf8(s.date) << s.count;
        EXPECT_EQ(store_->GetStartCount(s.date), s.stored) << rowvault::ToUtf8(s.date) << s.count;
    }
    EXPECT_EQ(store_->GetStartCount(L"2024-01-02"), 0) << "another date than the stored one";
    EXPECT_EQ(store_->CountConfigRows(), 1);
}

TEST_F(StoreTest, StartCountMakesTheRowWhenNoneExists) {
    ASSERT_TRUE(store_->OpenSystemDb(dir_.wstring()));
    ASSERT_TRUE(store_->OpenUserDb(L"1001"));
    // The table exists but holds no row, so the update inserts one, and as a new day it starts at
    // 1, not at the 7 passed.
    ASSERT_TRUE(EnsureTable(user_, L"tb_sys_config"));
    EXPECT_TRUE(store_->UpdateStartCount(L"D", 7));
    EXPECT_EQ(store_->GetStartCount(L"D"), 1);
}

TEST_F(StoreTest, AFailingTableRollsTheWholeInitBack) {
    ASSERT_TRUE(store_->OpenSystemDb(dir_.wstring()));
    ASSERT_TRUE(store_->OpenUserDb(L"1001"));
    // Failing the create of one table undoes the tables created before it, through the rollback.
    user_->failWhen = [](const std::string& call) { return call == "CreateTable tb_classes_info"; };
    EXPECT_FALSE(store_->InitUserTables(L"1001"));
    EXPECT_TRUE(user_->Called("Rollback"));
    for (const wchar_t* t : {L"tb_sys_config", L"tb_chat_record", L"tb_sn_friend_info"})
        EXPECT_FALSE(user_->db().TableExists(t)) << rowvault::ToUtf8(t);

    // A failing default row rolls back too.
    user_->failWhen = [](const std::string& call) { return call == "Insert tb_sys_config"; };
    // Failing only the default row's insert also rolls back, so tb_sys_config is gone even though
    // its create succeeded.
    EXPECT_FALSE(store_->InitUserTables(L"1001"));
    EXPECT_FALSE(user_->db().TableExists(L"tb_sys_config"));
}

}  // namespace
}  // namespace folkbase_test
