// Friends, class members and parents (tb_sn_friend_info, tb_parents_info).
#include <algorithm>

#include "folkbase/folkbase.h"
#include "folkbase/pinyin.h"
#include "folkbase/store_text.h"

namespace Vantor::Parlo {

namespace {

// The table name passed to Insert, Update and Delete in this file.
constexpr wchar_t kFriends[] = L"tb_sn_friend_info";

// Builds a TextField entry whose column name is the member name itself, so each field must be
// named exactly like its column.
#define FRIEND_FIELD(name) \
    { #name, &FriendRecord::name }
// Parent rows fill these fifteen; friend reads add classId (and roleName).
const TextField<FriendRecord> kParentRowFields[] = {
    FRIEND_FIELD(vt_id),      FRIEND_FIELD(nickname),
    FRIEND_FIELD(avatar),     FRIEND_FIELD(role),
    FRIEND_FIELD(mail),       FRIEND_FIELD(mobile),
    FRIEND_FIELD(sex),        FRIEND_FIELD(age),
    FRIEND_FIELD(birthDay),   FRIEND_FIELD(selfIntro),
    FRIEND_FIELD(address),    FRIEND_FIELD(className),
    FRIEND_FIELD(groupFlag),  FRIEND_FIELD(presentClassId),
    FRIEND_FIELD(updateflag),
};
// Kept separate from kParentRowFields so parent reads can leave classId to the caller, as
// GetClassParents does.
const TextField<FriendRecord> kClassIdField[] = {FRIEND_FIELD(classId)};
const TextField<FriendRecord> kRoleNameField[] = {FRIEND_FIELD(roleName)};
// The columns UpdateFriendDetails may overwrite. vt_id, nickname, avatar, role, groupFlag and
// presentClassId are left as they are.
const TextField<FriendRecord> kDetailFields[] = {
    FRIEND_FIELD(classId),   FRIEND_FIELD(mail),    FRIEND_FIELD(mobile),
    FRIEND_FIELD(sex),       FRIEND_FIELD(age),     FRIEND_FIELD(birthDay),
    FRIEND_FIELD(selfIntro), FRIEND_FIELD(address), FRIEND_FIELD(className),
};
#undef FRIEND_FIELD

// The sixteen named columns of a friend row, plus its pinyin key.
RowvaultRow FriendRow(const FriendRecord& record) {
    RowvaultRow row;
    AddColumns(row, record, kParentRowFields);
    AddColumns(row, record, kClassIdField);
    // The pinyin key is made from the UTF-8 nickname just added. roleName is not written here;
    // AddOrRemoveFriend adds it itself.
    row["pinyin"] = MakePinyinKey(row["nickname"]);
    return row;
}

// Fills the fields a row holds over `kept`; the ones it does not read keep
// the caller's values.
FriendRecord FriendFromRow(const RowvaultRow& row, bool withRoleName,
                           const FriendRecord& kept = {}) {
    // Starts from kept, so any column missing from the row keeps the caller's value.
    FriendRecord record = kept;
    FillRecord(record, row, kParentRowFields);
    FillRecord(record, row, kClassIdField);
    if (withRoleName)
        FillRecord(record, row, kRoleNameField);
    return record;
}

std::wstring ByVtId(const std::wstring& vtId) {
    return L"vt_id = " + SqlQuote(vtId);
}

// Only 'A' to 'Z' are changed; for example, "Ab1" becomes "ab1", and all other characters pass
// through unchanged.
std::wstring AsciiLower(std::wstring text) {
    for (auto& c : text)
        if (c >= L'A' && c <= L'Z')
            c = c - L'A' + L'a';
    return text;
}

// Wraps the text in % on both sides and quotes it, giving a like pattern that matches the text
// anywhere; for example, "ab" becomes a quoted "%ab%".
std::wstring Contains(const std::wstring& text) {
    return SqlQuote(L"%" + text + L"%");
}

}  // namespace

bool Folkbase::ReadFriends(std::vector<FriendRecord>& records, const std::wstring& sql,
                           bool withRoleName) {
    std::vector<RowvaultRow> rows;
    if (!QueryRows(userDb_, sql, rows))
        return false;
    for (const auto& row : rows)
        records.push_back(FriendFromRow(row, withRoleName));
    return true;
}

// Toggles the row for the (vt_id, presentClassId) pair. When no row exists, one is inserted with
// roleName and the insert's result is returned. When exactly one exists, it is deleted and false
// is returned. Any other count also returns false.
bool Folkbase::AddOrRemoveFriend(const FriendRecord& record) {
    if (!userDb_)
        return false;
    const std::wstring condition =
        ByVtId(record.vt_id) + L" and presentClassId = " + SqlQuote(record.presentClassId);
    const int count =
        userDb_->QueryInt(L"select count(*) from tb_sn_friend_info where " + condition);
    if (count == 0) {
        RowvaultRow row = FriendRow(record);
        row["roleName"] = WideToUtf8(record.roleName);
        return userDb_->Insert(kFriends, row);
    }
    if (count == 1)
        userDb_->Delete(kFriends, condition);
    return false;
}

// The rows carry no roleName. A failed insert is skipped, and the result is that of the commit.
bool Folkbase::SaveFriends(const std::vector<FriendRecord>& records) {
    std::vector<RowvaultRow> rows;
    for (const auto& record : records)
        rows.push_back(FriendRow(record));
    return InsertRowsInTransaction(kFriends, rows);
}

// furtherList picks rows with groupFlag '2' and presentClassId '1'; otherwise rows with groupFlag
// '0' and presentClassId '0' are picked. Both read roleName.
bool Folkbase::GetFriends(std::vector<FriendRecord>& records, bool furtherList) {
    return ReadFriends(
        records,
        furtherList
            ? L"select * from tb_sn_friend_info where groupFlag = '2' and presentClassId = '1'"
            : L"select * from tb_sn_friend_info where groupFlag = '0' and presentClassId = '0'",
        true);
}

bool Folkbase::GetGroup2Friends(std::vector<FriendRecord>& records) {
    return ReadFriends(
        records, L"select * from tb_sn_friend_info where groupFlag = '2' and presentClassId = '1'",
        false);
}

bool Folkbase::GetClassMembers(std::vector<FriendRecord>& records, const std::wstring& key,
                               const std::wstring& ownId, bool byClass, bool includeSelf) {
    // When byClass is false, key is matched exactly against nickname, and ownId and includeSelf
    // are not used.
    if (!byClass)
        return ReadFriends(
            records, L"select * from tb_sn_friend_info where nickname = " + SqlQuote(key), true);
    std::wstring sql = L"select * from tb_sn_friend_info where presentClassId = " + SqlQuote(key) +
                       L" and groupFlag = '1'";
    if (!includeSelf)
        sql += L" and vt_id <> " + SqlQuote(ownId);
    // Returns the class group's members (groupFlag '1'), ordered by role in descending order.
    return ReadFriends(records, sql + L" order by role desc", true);
}

bool Folkbase::GetFriend(FriendRecord& record, const std::wstring& vtId, bool onlyUpdated) {
    std::wstring sql = L"select * from tb_sn_friend_info where " + ByVtId(vtId);
    // onlyUpdated limits the match to rows already changed by UpdateFriendDetails.
    if (onlyUpdated)
        sql += L" and updateflag = '1'";
    std::vector<RowvaultRow> rows;
    if (!QueryRows(userDb_, sql, rows))
        return false;
    // Only the first matching row is read, and fields missing from it keep the values record had
    // on entry.
    record = FriendFromRow(rows.front(), true, record);
    return true;
}

bool Folkbase::UpdateFriendDetails(const FriendRecord& record) {
    if (!userDb_)
        return false;
    RowvaultRow row;
    AddColumns(row, record, kDetailFields);
    row["updateflag"] = "1";
    // Only rows whose updateflag is '0' are changed, and each becomes '1'. A second call for the
    // same vt_id therefore changes nothing until the flag is reset.
    return userDb_->Update(kFriends, row, ByVtId(record.vt_id) + L" and updateflag = '0'");
}

std::wstring Folkbase::GetNickname(const std::wstring& vtId) {
    std::vector<RowvaultRow> rows;
    if (!QueryRows(userDb_, L"select nickname from tb_sn_friend_info where " + ByVtId(vtId), rows))
        return {};
    return ColumnText(rows.front(), "nickname");
}

bool Folkbase::SearchFriends(std::vector<FriendBrief>& briefs, const std::wstring& text,
                             const std::wstring& ownId) {
    std::wstring search = text;
    // Single quotes are removed before the like patterns are built. Text made only of quotes
    // leaves nothing to search for and returns false.
    search.erase(std::remove(search.begin(), search.end(), L'\''), search.end());
    if (!userDb_ || search.empty() || !userDb_->BeginTransaction())
        return false;
    const std::wstring lower = AsciiLower(search);
    std::vector<RowvaultRow> candidates;
    // vt_id is matched against the text as typed, while nickname and pinyin are lowered in SQL and
    // matched against the lowered text. distinct gives each id only once.
    if (!userDb_->Query(L"select distinct vt_id from tb_sn_friend_info where vt_id like " +
                            Contains(search) + L" or lower(nickname) like " + Contains(lower) +
                            L" or lower(pinyin) like " + Contains(lower),
                        candidates)) {
        // A failed candidate query rolls the transaction back.
        userDb_->EndTransaction(false);
        return false;
    }
    for (const auto& candidate : candidates) {
        std::vector<RowvaultRow> rows;
        // Re-reads each candidate's first row. A candidate whose row cannot be read is skipped.
        if (!QueryRows(userDb_,
                       L"select vt_id, nickname, avatar, pinyin from tb_sn_friend_info where " +
                           ByVtId(ColumnText(candidate, "vt_id")),
                       rows))
            continue;
        FriendBrief brief{ColumnText(rows.front(), "vt_id"), ColumnText(rows.front(), "nickname"),
                          ColumnText(rows.front(), "avatar"), ColumnText(rows.front(), "pinyin")};
        // A second check in C++: the lowered text must appear in the id, nickname or pinyin as
        // stored, and the caller's own id is dropped.
        const bool matches = brief.vt_id.find(lower) != std::wstring::npos ||
                             brief.nickname.find(lower) != std::wstring::npos ||
                             brief.pinyin.find(lower) != std::wstring::npos;
        if (matches && brief.vt_id != ownId)
            briefs.push_back(std::move(brief));
    }
    // briefs is already filled before the commit, so this return value reports only whether the
    // commit succeeded.
    return userDb_->EndTransaction(true);
}

bool Folkbase::GetPresentClassIds(std::vector<std::wstring>& ids, const std::wstring& vtId) {
    std::vector<RowvaultRow> rows;
    if (!QueryRows(userDb_, L"select presentClassId from tb_sn_friend_info where " + ByVtId(vtId),
                   rows))
        return false;
    // Gives one id per row, so a friend in several classes yields several ids.
    for (const auto& row : rows)
        ids.push_back(ColumnText(row, "presentClassId"));
    return true;
}

bool Folkbase::GetNicknameAndAvatar(std::wstring& nickname, std::wstring& avatar,
                                    const std::wstring& vtId) {
    if (!userDb_)
        return false;
    std::vector<RowvaultRow> rows;
    if (QueryRows(userDb_, L"select nickname, avatar from tb_sn_friend_info where " + ByVtId(vtId),
                  rows)) {
        nickname = ColumnText(rows.front(), "nickname");
        avatar = ColumnText(rows.front(), "avatar");
    }
    // Returns true whenever a user database exists. When no row matches, nickname and avatar keep
    // their values from entry.
    return true;
}

bool Folkbase::SetTemper(const std::wstring& temper, const std::wstring& vtId) {
    if (!userDb_ || vtId.empty())
        return false;
    return userDb_->Update(kFriends, {{"temper", WideToUtf8(temper)}}, ByVtId(vtId));
}

bool Folkbase::GetTemper(std::wstring& temper, const std::wstring& vtId) {
    std::vector<RowvaultRow> rows;
    if (!QueryRows(userDb_, L"select temper from tb_sn_friend_info where " + ByVtId(vtId), rows))
        return false;
    temper = ColumnText(rows.front(), "temper");
    return true;
}

bool Folkbase::IsFriend(const std::wstring& vtId) {
    // True only for exactly one row with groupFlag '0'. No row, duplicate rows or a failed count
    // of -1 all give false.
    return CountUserRows(L"select count(*) from tb_sn_friend_info where " + ByVtId(vtId) +
                         L" and groupFlag = '0'") == 1;
}

bool Folkbase::SaveParents(const std::vector<ParentRecord>& parents) {
    std::vector<RowvaultRow> rows;
    // tb_parents_info has no pinyin column, so the parent rows carry none: a
    // key column the table lacks would make every insert fail.
    for (const auto& p : parents)
        rows.push_back({{"userId", WideToUtf8(p.userId)},
                        {"userName", WideToUtf8(p.userName)},
                        {"avatar", WideToUtf8(p.avatar)},
                        {"mobile", WideToUtf8(p.mobile)},
                        {"phone", WideToUtf8(p.phone)},
                        {"childId", WideToUtf8(p.childId)},
                        {"childName", WideToUtf8(p.childName)},
                        {"relationName", WideToUtf8(p.relationName)},
                        {"relationDescription", WideToUtf8(p.relationDescription)},
                        {"classId", WideToUtf8(p.classId)}});
    // The rows are built before the database is checked, and each insert's result is ignored.
    if (!userDb_ || !userDb_->BeginTransaction())
        return false;
    for (const auto& row : rows)
        userDb_->Insert(L"tb_parents_info", row);
    // Each parent is also stored as a friend row with role '4' and groupFlag '3', its nickname
    // taken from relationDescription. presentClassId is "-" plus the class id, so class "17" is
    // stored as "-17"; CountClassMembers and GetClassParents read that form.
    for (const auto& p : parents)
        userDb_->Insert(kFriends, {{"vt_id", WideToUtf8(p.userId)},
                                   {"nickname", WideToUtf8(p.relationDescription)},
                                   {"avatar", WideToUtf8(p.avatar)},
                                   {"classId", WideToUtf8(p.classId)},
                                   {"role", "4"},
                                   {"mobile", WideToUtf8(p.mobile)},
                                   {"groupFlag", "3"},
                                   {"presentClassId", "-" + WideToUtf8(p.classId)},
                                   {"updateflag", "0"}});
    // The result is that of the commit alone.
    return userDb_->EndTransaction(true);
}

// classKey must already include the "-" prefix to match what SaveParents wrote. It is then copied
// as given into each record's classId, so key "-17" gives classId "-17". roleName is not read.
bool Folkbase::GetClassParents(std::vector<FriendRecord>& records, const std::wstring& classKey,
                               const std::wstring& ownId) {
    std::vector<RowvaultRow> rows;
    if (!QueryRows(userDb_,
                   L"select * from tb_sn_friend_info where presentClassId = " + SqlQuote(classKey) +
                       L" and groupFlag = '3' and vt_id <> " + SqlQuote(ownId) +
                       L" order by role desc",
                   rows))
        return false;
    for (const auto& row : rows) {
        FriendRecord record;
        FillRecord(record, row, kParentRowFields);
        record.classId = classKey;
        records.push_back(std::move(record));
    }
    return true;
}

// Each wide row is converted to UTF-8 as it is, so its keys must be column names of
// tb_parents_info.
bool Folkbase::SaveParentRows(const std::vector<WideRow>& rows) {
    std::vector<RowvaultRow> converted;
    for (const auto& row : rows)
        converted.push_back(Utf8RowOf(row));
    return InsertRowsInTransaction(L"tb_parents_info", converted);
}

// True when at least one row matches vt_id, groupFlag and presentClassId together.
bool Folkbase::FriendExists(FriendRecord record) {
    return CountUserRows(L"select count(*) from tb_sn_friend_info where " + ByVtId(record.vt_id) +
                         L" and groupFlag = " + SqlQuote(record.groupFlag) +
                         L" and presentClassId = " + SqlQuote(record.presentClassId)) > 0;
}

bool Folkbase::InsertFriendRow(Utf8Row& row) {
    row["pinyin"] = MakePinyinKey(row["nickname"]);
    return userDb_ && userDb_->Insert(kFriends, row);
}

bool Folkbase::GetFriendIds(std::vector<int>& ids) {
    std::vector<RowvaultRow> rows;
    if (!QueryRows(userDb_, L"select vt_id from tb_sn_friend_info", rows))
        return false;
    for (const auto& row : rows) {
        auto it = row.find("vt_id");
        // A row without a vt_id column is converted from an empty string.
        ids.push_back(LeadingInt(it == row.end() ? std::string() : it->second));
    }
    std::sort(ids.begin(), ids.end());
    // std::unique removes only adjacent repeats, which is why the sort comes first.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return true;
}

}  // namespace Vantor::Parlo
