// Recent conversations (tb_recent_contact_record) and favourites
// (tb_favorites_record).
#include <cstdio>

#include "folkbase/folkbase.h"
#include "folkbase/store_text.h"
#include "platform/proc/clock.h"

namespace Vantor::Parlo {

namespace {

constexpr wchar_t kRecent[] = L"tb_recent_contact_record";
constexpr wchar_t kFavorites[] = L"tb_favorites_record";

// Builds a TextField from a member name, so the column name and the member name cannot drift
// apart.
#define RECENT_FIELD(name) \
    { #name, &RecentContactRecord::name }
// Every column but num, which the store alone decides.
const TextField<RecentContactRecord> kRecentWrittenFields[] = {
    RECENT_FIELD(name), RECENT_FIELD(g_uuid),   RECENT_FIELD(vt_id),   RECENT_FIELD(content),
    RECENT_FIELD(time), RECENT_FIELD(friendId), RECENT_FIELD(groupId), RECENT_FIELD(avatar),
};
// num is read back, but it is never copied from the record; SaveRecentContact decides its value
// from the unread argument.
const TextField<RecentContactRecord> kRecentNumField[] = {RECENT_FIELD(num)};
#undef RECENT_FIELD

#define FAVORITE_FIELD(name) \
    { #name, &FavoriteRecord::name }
// _ID and filename are left out, because the store assigns _ID and AddFavorite generates filename.
const TextField<FavoriteRecord> kFavoriteWrittenFields[] = {
    FAVORITE_FIELD(fileType), FAVORITE_FIELD(filePath), FAVORITE_FIELD(fileTime),
    FAVORITE_FIELD(vt_id)};
// Includes _ID, the value that RenameFavorite and DeleteFavorite take as their id.
const TextField<FavoriteRecord> kFavoriteReadFields[] = {
    FAVORITE_FIELD(_ID),      FAVORITE_FIELD(filename), FAVORITE_FIELD(fileType),
    FAVORITE_FIELD(filePath), FAVORITE_FIELD(fileTime), FAVORITE_FIELD(vt_id)};
#undef FAVORITE_FIELD

// Reads the written fields first, then num, so every column of the table reaches the record.
RecentContactRecord RecentFromRow(const RowvaultRow& row) {
    RecentContactRecord record;
    FillRecord(record, row, kRecentWrittenFields);
    FillRecord(record, row, kRecentNumField);
    return record;
}

// Condition on fileType, written as quoted text like every other condition in this file.
std::wstring FileTypeIs(int fileType) {
    return L"fileType = " + SqlQuote(IntText(fileType));
}

}  // namespace

// Inserts or updates the single row for one conversation. It returns false without a store, when
// the lookup fails, or when more than one row matches.
bool Folkbase::SaveRecentContact(const RecentContactRecord& record, int unread) {
    if (!userDb_)
        return false;
    RowvaultRow row;
    AddColumns(row, record, kRecentWrittenFields);
    std::wstring key;
    // A groupId other than "0" keys the row by group. Otherwise friendId is the key, and an empty
    // friendId is refused.
    if (record.groupId != L"0")
        key = L"groupId = " + SqlQuote(record.groupId);
    else if (record.friendId.empty())
        return false;
    else
        key = L"friendId = " + SqlQuote(record.friendId);

    std::vector<RowvaultRow> rows;
    if (!userDb_->Query(L"select num from tb_recent_contact_record where " + key, rows))
        return false;
    if (rows.size() == 1) {
        // Only unread == 1 bumps the stored count; for example, a stored num of "4" becomes "5".
        // Any other value leaves num as stored, because the row carries no num column.
        if (unread == 1)
            row["num"] =
                std::to_string(static_cast<long long>(LeadingInt(rows.front()["num"])) + 1);
        return userDb_->Update(kRecent, row, key);
    }
    // More than one row for the key is refused; nothing is written.
    if (rows.size() > 1)
        return false;
    // A new row gets num 0 or 1 from unread. Any other unread value inserts the row without a num
    // column.
    if (unread == 0 || unread == 1)
        row["num"] = std::to_string(unread);
    return userDb_->Insert(kRecent, row);
}

// Appends every row, most recent time first, after whatever records already holds.
bool Folkbase::GetRecentContacts(std::vector<RecentContactRecord>& records) {
    std::vector<RowvaultRow> rows;
    if (!QueryRows(userDb_, L"select * from tb_recent_contact_record order by time desc", rows))
        return false;
    for (const auto& row : rows)
        records.push_back(RecentFromRow(row));
    return true;
}

// A group lookup matches groupId alone; a friend lookup also requires groupId "0" plus the
// friendId. When several rows match, the last one returned is used.
bool Folkbase::GetRecentContact(RecentContactRecord& record, const std::wstring& friendId,
                                const std::wstring& groupId) {
    if (friendId == L"0" && groupId == L"0")
        return false;
    std::wstring sql =
        L"select * from tb_recent_contact_record where groupId = " + SqlQuote(groupId);
    if (groupId == L"0")
        sql += L" and friendId = " + SqlQuote(friendId);
    std::vector<RowvaultRow> rows;
    if (!QueryRows(userDb_, sql, rows))
        return false;
    record = RecentFromRow(rows.back());
    return true;
}

// The reset is sent as an UPDATE statement through QueryInt. Any non-negative result counts as
// success.
bool Folkbase::ClearRecentUnread(const std::wstring& friendId, const std::wstring& groupId) {
    if (!userDb_ || (friendId == L"0" && groupId == L"0"))
        return false;
    const std::wstring key =
        groupId != L"0" ? L"groupId = " + SqlQuote(groupId) : L"friendId = " + SqlQuote(friendId);
    return userDb_->QueryInt(L"update tb_recent_contact_record set num = '0' where " + key) >= 0;
}

// Takes groupId before friendId, unlike the other methods in this file. With an empty groupId,
// only friend rows whose groupId is '0' are deleted.
bool Folkbase::DeleteRecentContact(const std::wstring& groupId, const std::wstring& friendId) {
    if (!userDb_ || (groupId.empty() && friendId.empty()))
        return false;
    return userDb_->Delete(
        kRecent, groupId.empty() ? L"friendId = " + SqlQuote(friendId) + L" and groupId = '0'"
                                 : L"groupId = " + SqlQuote(groupId));
}

// The generated filename is a label from local time plus ".vtpk". The remaining columns come from
// kFavoriteWrittenFields.
bool Folkbase::AddFavorite(const FavoriteRecord& record) {
    if (!userDb_)
        return false;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // The minute is not part of the name (names made within one hour can meet);
    // the name is only a label, and callers rename favourites by _ID.
    char name[64];
    std::snprintf(name, sizeof(name), "%04d%02d%02d%02d%02d.vtpk", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wSecond);
    RowvaultRow row;
    AddColumns(row, record, kFavoriteWrittenFields);
    row["filename"] = name;
    return userDb_->Insert(kFavorites, row);
}

int Folkbase::CountFavorites(int fileType) {
    return CountUserRows(L"select count(*) from tb_favorites_record where " + FileTypeIs(fileType));
}

// Counts favourites of one type that point at the same file path.
int Folkbase::CountFavoritesByPath(const std::wstring& filePath, int fileType) {
    return CountUserRows(L"select count(*) from tb_favorites_record where filePath = " +
                         SqlQuote(filePath) + L" and " + FileTypeIs(fileType));
}

// Unlike GetNoticePage, this pages in SQL. For example, page 2 of size 20 gives limit 20 offset
// 20. The trailing int parameter is unused, and records are appended.
bool Folkbase::GetFavoritePage(int fileType, int pageSize, int page,
                               std::vector<FavoriteRecord>& records, int) {
    if (page < 1 || pageSize < 1)
        return false;
    // Computed in long long, so a large page times pageSize does not overflow int.
    const long long offset = static_cast<long long>(pageSize) * (page - 1);
    std::vector<RowvaultRow> rows;
    if (!QueryRows(userDb_,
                   L"select * from tb_favorites_record where " + FileTypeIs(fileType) +
                       L" order by _ID desc limit " + IntText(pageSize) + L" offset " +
                       IntText(offset),
                   rows))
        return false;
    AppendRecords(records, rows, kFavoriteReadFields);
    return true;
}

// The leading int is ignored; the row is chosen by _ID alone, and the new name is stored as UTF-8.
bool Folkbase::RenameFavorite(int, const std::wstring& id, const std::wstring& filename) {
    return userDb_ && userDb_->Update(kFavorites, {{"filename", WideToUtf8(filename)}},
                                      L"_ID = " + SqlQuote(id));
}

// The leading int is ignored; only the row with this _ID is deleted.
bool Folkbase::DeleteFavorite(int, const std::wstring& id) {
    return userDb_ && userDb_->Delete(kFavorites, L"_ID = " + SqlQuote(id));
}

}  // namespace Vantor::Parlo
