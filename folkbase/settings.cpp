// User tables and the messenger's settings row (tb_sys_config, _ID = 1).
#include "folkbase/folkbase.h"
#include "folkbase/schema.h"
#include "folkbase/store_text.h"

namespace Vantor::Parlo {

namespace {

// These are the tables InitUserTables creates if they do not exist yet, in this order.
// tb_latest_play and the user-app table are handled separately after the loop.
constexpr const wchar_t* kEnsuredUserTables[] = {
    L"tb_sys_config",       L"tb_chat_record",           L"tb_sn_friend_info", L"tb_classes_info",
    L"tb_favorites_record", L"tb_recent_contact_record", L"tb_parents_info",   L"tb_message_notify",
    L"tb_notice_center",    L"tb_myschool_info",
};

}  // namespace

// Everything runs inside one user-database transaction. A failed EnsureTable or a failed default
// insert ends it with false through fail(); the results of the Delete calls are not checked.
// School, latest-play, user-app, friend, class and parent rows are deleted with an empty condition
// on every call. The settings row is inserted only when tb_sys_config has no row, so settings
// saved earlier are kept.
bool Folkbase::InitUserTables(const std::wstring& userId) {
    if (!userDb_ || !userDb_->BeginTransaction())
        return false;
    // fail ends the transaction with false and returns false, so every failure path is a single
    // return.
    auto fail = [this] {
        userDb_->EndTransaction(false);
        return false;
    };
    for (const wchar_t* table : kEnsuredUserTables)
        if (!EnsureTable(userDb_, table))
            return fail();
    // This delete runs only after the loop has made sure tb_myschool_info exists.
    userDb_->Delete(L"tb_myschool_info", L"");
    if (!EnsureTable(userDb_, L"tb_latest_play"))
        return fail();
    userDb_->Delete(L"tb_latest_play", L"");
    EnsureUserAppTable(userId);
    for (const wchar_t* table :
         {L"tb_userApp_info", L"tb_sn_friend_info", L"tb_classes_info", L"tb_parents_info"})
        userDb_->Delete(table, L"");

    // If at least one settings row already exists, the transaction is committed without touching
    // the row.
    if (userDb_->QueryInt(L"select count(*) as tr from tb_sys_config") >= 1) {
        userDb_->EndTransaction(true);
        return true;
    }
    // These are the defaults for a user with no settings row. vt_id holds the user id as UTF-8 and
    // NumofTimes starts at 0. startDate is not set here; UpdateStartCount fills it in.
    const RowvaultRow defaults = {
        {"g_flag", "1"},           {"shortKey", "1_90"},          {"version", "default"},
        {"doClose", "0"},          {"vt_id", WideToUtf8(userId)}, {"tipVoice", "1"},
        {"sendKey", "1"},          {"skinAvatar", "0"},           {"NumofTimes", "0"},
        {"screenshotKey", "1_88"},
    };
    if (!userDb_->Insert(L"tb_sys_config", defaults))
        return fail();
    userDb_->EndTransaction(true);
    return true;
}

int Folkbase::CountConfigRows() {
    return CountUserRows(L"select count(*) as sr from tb_sys_config");
}

// This writes one column of the row whose _ID is 1, with the value bound by Update. It returns
// false when there is no user database or the update fails.
bool Folkbase::SetColumnOfFirstRow(const char* column, const std::string& value) {
    return userDb_ && userDb_->Update(L"tb_sys_config", {{column, value}}, L"_ID = 1");
}

// The column name is spliced into the SQL text, so only fixed column names from this file are
// passed in. Any result not above 0 reads as false, so a stored "0" is false and "1" is true.
bool Folkbase::GetFlag(const wchar_t* column) {
    return userDb_ && userDb_->QueryInt(std::wstring(L"select ") + column +
                                        L" from tb_sys_config where _ID = 1") > 0;
}

// This returns false when the query fails. Otherwise value takes the named column from the first
// row, looked up by the UTF-8 form of the name; a column the row lacks gives empty text.
bool Folkbase::GetTextOfFirstRow(const wchar_t* column, std::wstring& value) {
    std::vector<RowvaultRow> rows;
    if (!QueryRows(userDb_,
                   std::wstring(L"select ") + column + L" from tb_sys_config where _ID = 1", rows))
        return false;
    value = ColumnText(rows.front(), WideToUtf8(column).c_str());
    return true;
}

// The boolean setters store "1" or "0", which GetFlag's > 0 test reads back as true or false.
bool Folkbase::SetGFlag(bool value) {
    return SetColumnOfFirstRow("g_flag", value ? "1" : "0");
}
bool Folkbase::GetGFlag() {
    return GetFlag(L"g_flag");
}
bool Folkbase::SetDoClose(bool value) {
    return SetColumnOfFirstRow("doClose", value ? "1" : "0");
}
bool Folkbase::GetDoClose() {
    return GetFlag(L"doClose");
}
bool Folkbase::SetTipVoice(bool value) {
    return SetColumnOfFirstRow("tipVoice", value ? "1" : "0");
}
bool Folkbase::GetTipVoice() {
    return GetFlag(L"tipVoice");
}
bool Folkbase::SetSendKey(bool value) {
    return SetColumnOfFirstRow("sendKey", value ? "1" : "0");
}
bool Folkbase::GetSendKey() {
    return GetFlag(L"sendKey");
}
// Key texts such as the default "1_90" are stored as UTF-8 and returned unchanged.
bool Folkbase::SetShortKey(const std::wstring& key) {
    return SetColumnOfFirstRow("shortKey", WideToUtf8(key));
}
bool Folkbase::GetShortKey(std::wstring& key) {
    return GetTextOfFirstRow(L"shortKey", key);
}
bool Folkbase::SetScreenshotKey(const std::wstring& key) {
    return SetColumnOfFirstRow("screenshotKey", WideToUtf8(key));
}
bool Folkbase::GetScreenshotKey(std::wstring& key) {
    return GetTextOfFirstRow(L"screenshotKey", key);
}
bool Folkbase::SetSkinAvatar(const std::wstring& avatar) {
    return SetColumnOfFirstRow("skinAvatar", WideToUtf8(avatar));
}

// The result of GetTextOfFirstRow is ignored, so a failed read and an empty stored value both
// return empty text.
std::wstring Folkbase::GetSkinAvatar() {
    std::wstring avatar;
    GetTextOfFirstRow(L"skinAvatar", avatar);
    return avatar;
}

// The cases are checked in this order. An empty table gets a new row with count 1 and the date. A
// stored date other than date resets the count to 1. A count of -1 adds one in SQL. Any count
// below -1 returns false. Any other count is stored as given. For example, with startDate 'd1' and
// NumofTimes 3, ("d1", -1) gives 4, and ("d2", 7) gives 1 because the date check comes first.
bool Folkbase::UpdateStartCount(const std::wstring& date, int count) {
    if (!userDb_)
        return false;
    const std::string day = WideToUtf8(date);
    if (userDb_->QueryInt(L"select count(*) from tb_sys_config") == 0)
        return userDb_->Insert(L"tb_sys_config", {{"NumofTimes", "1"}, {"startDate", day}});
    if (userDb_->QueryInt(L"select count(*) from tb_sys_config where startDate = " +
                          SqlQuote(date)) == 0)
        return userDb_->Update(L"tb_sys_config", {{"NumofTimes", "1"}, {"startDate", day}}, L"");
    // The increment statement runs through QueryInt, and any result of 0 or more counts as
    // success.
    if (count == -1)
        return userDb_->QueryInt(
                   L"update tb_sys_config set NumofTimes = NumofTimes + 1, startDate = " +
                   SqlQuote(date) + L" where _ID = 1") >= 0;
    if (count < -1)
        return false;
    return userDb_->Update(L"tb_sys_config",
                           {{"NumofTimes", std::to_string(count)}, {"startDate", day}}, L"");
}

// This returns NumofTimes only from row 1 when its startDate equals date, which is quoted with
// SqlQuote. A result below 0 is returned as 0.
int Folkbase::GetStartCount(const std::wstring& date) {
    if (!userDb_)
        return 0;
    const int count = userDb_->QueryInt(
        L"select NumofTimes from tb_sys_config where _ID = 1 and startDate = " + SqlQuote(date));
    return count < 0 ? 0 : count;
}

}  // namespace Vantor::Parlo
