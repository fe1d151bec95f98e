// Chat records of the user database (tb_chat_record).
#include <algorithm>

#include "folkbase/folkbase.h"
#include "folkbase/store_text.h"

namespace Vantor::Parlo {

namespace {

// Every chat column is stored and read back as text.
const TextField<ChatRecord> kChatFields[] = {
    {"name", &ChatRecord::name},
    {"g_uuid", &ChatRecord::g_uuid},
    {"vt_id", &ChatRecord::vt_id},
    {"content", &ChatRecord::content},
    {"length", &ChatRecord::length},
    {"fileType", &ChatRecord::fileType},
    {"filePath", &ChatRecord::filePath},
    {"fileTime", &ChatRecord::fileTime},
    {"time", &ChatRecord::time},
    {"flag", &ChatRecord::flag},
    {"friendId", &ChatRecord::friendId},
    {"groupId", &ChatRecord::groupId},
    {"unReadFlag", &ChatRecord::unReadFlag},
};

// A conversation is its group, narrowed to one friend unless the friend is "0".
std::wstring ConversationCondition(const std::wstring& groupId, const std::wstring& friendId) {
    // The friend id "0" means the whole group, with no friend condition added.
    std::wstring condition = L"groupId = " + SqlQuote(groupId);
    if (friendId != L"0")
        condition += L" and friendId = " + SqlQuote(friendId);
    return condition;
}

}  // namespace

int Folkbase::CountChatRecords(const std::wstring& groupId, const std::wstring& friendId) {
    // A negative count, as from a failed query, is reported as 0.
    const int count = CountUserRows(L"select count(_ID) from tb_chat_record where " +
                                    ConversationCondition(groupId, friendId));
    return count < 0 ? 0 : count;
}

bool Folkbase::AddChatRecord(ChatRecord record) {
    if (!userDb_)
        return false;
    RowvaultRow row;
    AddColumns(row, record, kChatFields);
    return userDb_->Insert(L"tb_chat_record", row);
}

bool Folkbase::ClearChatRecords() {
    return userDb_ && userDb_->Delete(L"tb_chat_record", L"");
}

// Pages are numbered from 1. Rows go through rowCache_, which is cleared first and kept afterwards
// only when keepRows is set. Records are appended to what the caller already holds.
bool Folkbase::GetChatRecordPage(int pageSize, int page, std::vector<ChatRecord>& records,
                                 const std::wstring& groupId, const std::wstring& friendId,
                                 bool keepRows) {
    // A size below 1 would read as LIMIT -n, which is no limit at all.
    if (!userDb_ || page <= 0 || pageSize < 1)
        return false;
    rowCache_.clear();
    // Computed in long long so large sizes and pages do not overflow int; size 20 and page 3 give
    // LIMIT 20 OFFSET 40.
    const long long offset = static_cast<long long>(pageSize) * (page - 1);
    const bool found = QueryRows(
        userDb_,
        L"select * from tb_chat_record where " + ConversationCondition(groupId, friendId) +
            L" order by _ID asc limit " + IntText(pageSize) + L" offset " + IntText(offset),
        rowCache_);
    if (found)
        AppendRecords(records, rowCache_, kChatFields);
    if (!keepRows)
        rowCache_.clear();
    return found;
}

// Unread rows are read oldest first, and the last `most` of them, the newest, are appended in that
// order. For example, 5 unread with most 2 gives the 4th and 5th; most 0 gives none but still
// marks all read. rowCache_ keeps every unread row afterwards.
bool Folkbase::TakeUnreadChatRecords(unsigned int most, std::vector<ChatRecord>& records,
                                     const std::wstring& groupId, const std::wstring& friendId) {
    if (!userDb_)
        return false;
    rowCache_.clear();
    const std::wstring condition = ConversationCondition(groupId, friendId);
    if (!QueryRows(userDb_,
                   L"select * from tb_chat_record where " + condition +
                       L" and unReadFlag = '1' order by _ID asc",
                   rowCache_))
        return false;
    // n never exceeds the row count, so the start iterator stays inside rowCache_.
    const size_t n = std::min<size_t>(most, rowCache_.size());
    const std::vector<RowvaultRow> newest(rowCache_.end() - static_cast<std::ptrdiff_t>(n),
                                          rowCache_.end());
    AppendRecords(records, newest, kChatFields);
    // Every row of the conversation becomes read, also those beyond `most`.
    return userDb_->QueryInt(L"update tb_chat_record set unReadFlag = '0' where " + condition) >= 0;
}

bool Folkbase::ChatRecordExists(const std::wstring& g_uuid) {
    return CountUserRows(L"select count(*) from tb_chat_record where g_uuid = " +
                         SqlQuote(g_uuid)) > 0;
}

}  // namespace Vantor::Parlo
