// Request notifications (tb_message_notify) and the notice centre
// (tb_notice_center).
#include "folkbase/folkbase.h"
#include "folkbase/store_text.h"

namespace Vantor::Parlo {

namespace {

// Table name used by every notice-centre method in this file; tb_message_notify is written out
// inline by its own methods instead.
constexpr wchar_t kNotices[] = L"tb_notice_center";

// Text columns copied one to one between MessageNotifyRecord and a row. msgType and msgFlag are
// numbers, so AddMessageNotify writes them separately as decimal text.
const TextField<MessageNotifyRecord> kNotifyTextFields[] = {
    {"requesterId", &MessageNotifyRecord::requesterId},
    {"msgId", &MessageNotifyRecord::msgId},
    {"msgTitle", &MessageNotifyRecord::msgTitle},
    {"msgContent", &MessageNotifyRecord::msgContent},
    {"msgTime", &MessageNotifyRecord::msgTime},
    {"classId", &MessageNotifyRecord::classId},
    {"className", &MessageNotifyRecord::className},
    {"verifyMsg", &MessageNotifyRecord::verifyMsg},
};

// Text columns shared by reading (NoticeFromRow) and writing (AddNotice). The three integer
// columns are converted by hand in both places, so a new text column only needs adding here.
const TextField<NoticeRecord> kNoticeTextFields[] = {
    {"msgId", &NoticeRecord::msgId},
    {"strJsonData", &NoticeRecord::strJsonData},
    {"noticeUrl", &NoticeRecord::noticeUrl},
};

// Builds a record from one result row. The integer columns are read back through LeadingInt from
// their stored text, the reverse of the std::to_string in AddNotice.
NoticeRecord NoticeFromRow(const RowvaultRow& row) {
    NoticeRecord record;
    FillRecord(record, row, kNoticeTextFields);
    record.msgType = LeadingInt(ColumnText(row, "msgType"));
    record.centerType = LeadingInt(ColumnText(row, "centerType"));
    record.readFlag = LeadingInt(ColumnText(row, "readFlag"));
    return record;
}

// Condition text after WHERE that selects rows by msgId, quoted through SqlQuote. Delete, update,
// lookup and the existence check all use it.
std::wstring ByMsgId(const std::wstring& msgId) {
    return L"msgId = " + SqlQuote(msgId);
}

}  // namespace

// Returns nothing, so a caller cannot learn whether the row was written. Without an open user
// store the call does nothing.
void Folkbase::AddMessageNotify(const MessageNotifyRecord& record) {
    if (!userDb_)
        return;
    RowvaultRow row;
    AddColumns(row, record, kNotifyTextFields);
    row["msgType"] = std::to_string(record.msgType);
    row["msgFlag"] = std::to_string(record.msgFlag);
    userDb_->Insert(L"tb_message_notify", row);
}

// msgType is turned into text and quoted, so it is compared as text. True when at least one
// notification from this requester has that type.
bool Folkbase::MessageNotifyExists(const std::wstring& requesterId, int msgType) {
    return CountUserRows(L"select count(*) from tb_message_notify where requesterId = " +
                         SqlQuote(requesterId) + L" and msgType = " + SqlQuote(IntText(msgType))) >
           0;
}

bool Folkbase::MessageNotifyIdExists(const std::wstring& msgId) {
    return CountUserRows(L"select count(*) from tb_message_notify where " + ByMsgId(msgId)) > 0;
}

// types is a comma-separated list; for example "2,5" becomes the condition msgType = '2' or
// msgType = '5', each value quoted by SqlQuote. Every matching row is fetched newest first (by
// _ID) and the page is cut out in memory. Records are appended to whatever the vector already
// holds.
bool Folkbase::GetNoticePage(std::vector<NoticeRecord>& records, std::wstring types, int page,
                             int pageSize) {
    if (!userDb_ || page < 1 || types.empty())
        return false;
    // The trailing comma makes the last element end at a comma like the others, so the loop sees
    // it too.
    types += L',';
    std::wstring condition;
    for (size_t start = 0, comma; (comma = types.find(L',', start)) != std::wstring::npos;
         start = comma + 1) {
        const std::wstring element = types.substr(start, comma - start);
        if (element.empty())
            break;  // the first empty element ends the list
        condition += (condition.empty() ? L"msgType = " : L" or msgType = ") + SqlQuote(element);
    }
    // A list that starts with a comma produces no condition and is refused, rather than querying
    // every notice.
    if (condition.empty())
        return false;
    std::vector<RowvaultRow> rows;
    if (!userDb_->Query(
            L"select * from tb_notice_center where " + condition + L" order by _ID desc", rows))
        return false;
    // Rows before the requested page: page 3 of size 10 skips 30 rows and takes rows 30 to 39. A
    // page past the end appends nothing but still returns true.
    const long long skip = static_cast<long long>(pageSize) * (page - 1);
    for (long long i = skip, taken = 0;
         i >= 0 && i < static_cast<long long>(rows.size()) && taken < pageSize; ++i, ++taken)
        records.push_back(NoticeFromRow(rows[static_cast<size_t>(i)]));
    return true;
}

bool Folkbase::DeleteNotice(const std::wstring& msgId) {
    return userDb_ && userDb_->Delete(kNotices, ByMsgId(msgId));
}

// Text fields go through the shared table; the three integers are stored as decimal text, which
// NoticeFromRow reads back.
bool Folkbase::AddNotice(NoticeRecord record) {
    if (!userDb_)
        return false;
    RowvaultRow row;
    AddColumns(row, record, kNoticeTextFields);
    row["msgType"] = std::to_string(record.msgType);
    row["centerType"] = std::to_string(record.centerType);
    row["readFlag"] = std::to_string(record.readFlag);
    return userDb_->Insert(kNotices, row);
}

// Only strJsonData changes, converted to UTF-8 as the store expects. An empty msgId is refused.
bool Folkbase::SetNoticeJson(const std::wstring& msgId, const std::wstring& json) {
    if (!userDb_ || msgId.empty())
        return false;
    return userDb_->Update(kNotices, {{"strJsonData", WideToUtf8(json)}}, ByMsgId(msgId));
}

// Writes readFlag "1", which drops the notice out of CountUnreadNotices, since that method counts
// only readFlag '0'.
bool Folkbase::MarkNoticeRead(const std::wstring& msgId) {
    if (!userDb_ || msgId.empty())
        return false;
    return userDb_->Update(kNotices, {{"readFlag", "1"}}, ByMsgId(msgId));
}

// An empty type falls back to "1"; the value is quoted, so it matches the text form of msgType.
int Folkbase::CountUnreadNotices(std::wstring msgType) {
    if (msgType.empty())
        msgType = L"1";
    return CountUserRows(L"select count(*) from tb_notice_center where msgType = " +
                         SqlQuote(msgType) + L" and readFlag = '0'");
}

// Succeeds only when exactly one row has this msgId. When there is no such row, or there are
// duplicates, record is left untouched and the method returns false.
bool Folkbase::GetNotice(NoticeRecord& record, const std::wstring& msgId) {
    std::vector<RowvaultRow> rows;
    if (!QueryRows(userDb_, L"select * from tb_notice_center where " + ByMsgId(msgId), rows) ||
        rows.size() != 1)
        return false;
    record = NoticeFromRow(rows.front());
    return true;
}

}  // namespace Vantor::Parlo
