// Saved logins and default schools of the system database (tb_login_info).
#include "folkbase/folkbase.h"
#include "folkbase/login_secret.h"
#include "folkbase/store_text.h"

namespace Vantor::Parlo {

namespace {

// The reads fill these six; defaultSchool is read only by GetDefaultSchool.
const TextField<LoginRecord> kLoginReadFields[] = {
    {"vt_id", &LoginRecord::vt_id},   {"passwd", &LoginRecord::passwd},
    {"pwflag", &LoginRecord::pwflag}, {"loginflag", &LoginRecord::loginflag},
    {"_time", &LoginRecord::_time},   {"avatar", &LoginRecord::avatar},
};

// Starts from kept, so fields outside the six read fields keep their values. FillRecord copies the
// stored text, and then passwd is replaced with the opened secret, converted to wide text. A row
// without a passwd column is opened as an empty string.
LoginRecord LoginFromRow(const RowvaultRow& row, const LoginRecord& kept) {
    LoginRecord record = kept;
    FillRecord(record, row, kLoginReadFields);
    auto passwd = row.find("passwd");
    record.passwd =
        Utf8ToWide(UnprotectLoginSecret(passwd == row.end() ? std::string() : passwd->second));
    return record;
}

// Newest saved login by _ID; GetLastLogin and GetLastLoginFields share it so that both read the
// same row.
const wchar_t kLastLoginSql[] = L"select * from tb_login_info order by _ID desc limit 1";

}  // namespace

bool Folkbase::SaveLogin(const LoginRecord& record) {
    // Delete and insert as one step: a failed insert must not lose the account's
    // saved login.
    if (!systemDb_ || !systemDb_->BeginTransaction())
        return false;
    // Quoted once and reused, so the count and the delete match the same rows.
    const std::wstring condition = L"vt_id = " + SqlQuote(record.vt_id);
    // The delete runs only when a row already exists for this id.
    if (systemDb_->QueryInt(L"select count(*) from tb_login_info where " + condition) > 0)
        systemDb_->Delete(L"tb_login_info", condition);
    RowvaultRow row;
    AddColumns(row, record, kLoginReadFields);
    row["defaultSchool"] = WideToUtf8(record.defaultSchool);
    // Saved passwords are sealed for the current OS user, whatever protects the file.
    row["passwd"] = ProtectLoginSecret(row["passwd"]);
    // Sealing must keep emptiness. If a non-empty password seals to nothing, the transaction rolls
    // back, the deleted row returns and false is reported.
    if (row["passwd"].empty() != record.passwd.empty()) {
        systemDb_->EndTransaction(false);
        return false;
    }
    const bool inserted = systemDb_->Insert(L"tb_login_info", row);
    // Commits only when the insert worked, otherwise rolls back the delete as well; true needs
    // both the insert and the end to succeed.
    const bool ended = systemDb_->EndTransaction(inserted);
    return inserted && ended;
}

bool Folkbase::GetLastLogin(LoginRecord& record) {
    std::vector<RowvaultRow> rows;
    if (!QueryRows(systemDb_, kLastLoginSql, rows))
        return false;
    // Passing record as kept preserves the caller's defaultSchool and any other field not read
    // here.
    record = LoginFromRow(rows.front(), record);
    return true;
}

bool Folkbase::GetLogin(const std::wstring& vtId, LoginRecord& record) {
    std::vector<RowvaultRow> rows;
    // An empty id is refused before any query runs.
    if (vtId.empty() ||
        !QueryRows(systemDb_, L"select * from tb_login_info where vt_id = " + SqlQuote(vtId), rows))
        return false;
    record = LoginFromRow(rows.front(), record);
    return true;
}

bool Folkbase::GetLastLoginFields(std::wstring& vtId, std::wstring& passwd, std::wstring& pwflag,
                                  int& loginflag, std::wstring& avatar) {
    std::vector<RowvaultRow> rows;
    if (!QueryRows(systemDb_, kLastLoginSql, rows))
        return false;
    // Starts from an empty record, since only five of its fields go out.
    const LoginRecord record = LoginFromRow(rows.front(), {});
    vtId = record.vt_id;
    passwd = record.passwd;
    pwflag = record.pwflag;
    // LeadingInt turns the text flag into its leading integer for the int out-parameter.
    loginflag = LeadingInt(record.loginflag);
    avatar = record.avatar;
    return true;
}

bool Folkbase::GetLogins(std::vector<LoginRecord>& records) {
    std::vector<RowvaultRow> rows;
    if (!QueryRows(systemDb_, L"select * from tb_login_info order by _ID desc", rows))
        return false;
    for (const auto& row : rows)
        records.push_back(LoginFromRow(row, {}));
    return true;
}

bool Folkbase::DeleteLogin(const std::wstring& vtId) {
    return systemDb_ && systemDb_->Delete(L"tb_login_info", L"vt_id = " + SqlQuote(vtId));
}

bool Folkbase::GetLoginIds(std::vector<std::wstring>& ids) {
    std::vector<RowvaultRow> rows;
    // Orders by _time rather than _ID, so the order here can differ from GetLogins.
    if (!QueryRows(systemDb_, L"select vt_id from tb_login_info order by _time desc", rows))
        return false;
    for (const auto& row : rows)
        ids.push_back(ColumnText(row, "vt_id"));
    return true;
}

bool Folkbase::GetAutoLogin(const std::wstring& vtId) {
    // Any loginflag that reads as an integer above zero counts as on.
    return systemDb_ && systemDb_->QueryInt(L"select loginflag from tb_login_info where vt_id = " +
                                            SqlQuote(vtId)) > 0;
}

bool Folkbase::SetAutoLogin(const std::wstring& vtId, bool value) {
    // Runs the update through QueryInt and counts any result of zero or more as success.
    return systemDb_ && systemDb_->QueryInt(std::wstring(L"update tb_login_info set loginflag = ") +
                                            (value ? L"'1'" : L"'0'") + L" where vt_id = " +
                                            SqlQuote(vtId)) >= 0;
}

bool Folkbase::ClearAutoLogin() {
    // Unlike SetAutoLogin, this goes through Update with a column map rather than raw SQL text.
    return systemDb_ && systemDb_->Update(L"tb_login_info", {{"loginflag", "0"}}, L"");
}

std::wstring Folkbase::GetDefaultSchool(const std::wstring& vtId) {
    std::vector<RowvaultRow> rows;
    if (!QueryRows(systemDb_,
                   L"select defaultSchool from tb_login_info where vt_id = " + SqlQuote(vtId),
                   rows))
        return {};
    return ColumnText(rows.front(), "defaultSchool");
}

bool Folkbase::SetDefaultSchool(const std::wstring& school, const std::wstring& vtId) {
    // An empty school is refused, so a default school cannot be cleared here.
    if (!systemDb_ || school.empty())
        return false;
    return systemDb_->QueryInt(L"update tb_login_info set defaultSchool = " + SqlQuote(school) +
                               L" where vt_id = " + SqlQuote(vtId)) >= 0;
}

}  // namespace Vantor::Parlo
