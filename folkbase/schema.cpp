/*
 * Holds the fixed column layout of every user-store table and brings a stored table in line with
 * it. MakeDefs turns compact column lists into ColumnDef arrays framed by a key entry and an end
 * entry. Catalogue builds all of them once in a function-local static map, and GetTableColumns
 * hands out pointers into those vectors. EnsureTable creates a missing table; otherwise it reads
 * the table's CREATE statement from sqlite_master, parses the column names with
 * ParseStoredColumns, and compares them with the catalogue's names from NameOf. It then keeps the
 * table or rebuilds it.
 */
#include "folkbase/schema.h"

#include <initializer_list>
#include <map>

#include "folkbase/store_text.h"

namespace Vantor::Parlo {

namespace {

// Compact column entry. type and key are passed into ColumnDef unchanged, and their meaning
// belongs to CreateTable.
struct Column {
    const char* name;
    int32_t type;
    int32_t key;
};

// Every array starts with a key entry, which NameOf reports as _ID, and ends with a kColumnKindEnd
// entry. EnsureTable's loop stops at that end entry.
std::vector<ColumnDef> MakeDefs(std::initializer_list<Column> columns) {
    std::vector<ColumnDef> defs;
    defs.push_back(ColumnDef{{}, kColumnKindKey, 0, 0});
    for (const auto& c : columns) {
        // The empty braces zero the whole name, so the characters copied below are followed by
        // zeros.
        ColumnDef d{{}, kColumnKindColumn, c.type, c.key};
        // Copies at most 99 characters, widening each byte to char16_t, so a longer name is cut
        // short.
        for (size_t i = 0; c.name[i] && i < 99; ++i)
            d.name[i] = static_cast<char16_t>(c.name[i]);
        defs.push_back(d);
    }
    defs.push_back(ColumnDef{{}, kColumnKindEnd, 0, 0});
    return defs;
}

// Built on first call, with initialisation guarded by the language. The vectors are never changed
// afterwards, so pointers from GetTableColumns stay valid for the rest of the process.
const std::map<std::string, std::vector<ColumnDef>>& Catalogue() {
    static const std::map<std::string, std::vector<ColumnDef>> catalogue = {
        {"tb_sys_config", MakeDefs({{"g_flag", 1, 0},
                                    {"shortKey", 2, 0},
                                    {"version", 2, 0},
                                    {"doClose", 1, 0},
                                    {"vt_id", 2, 0},
                                    {"tipVoice", 1, 0},
                                    {"sendKey", 1, 0},
                                    {"skinAvatar", 2, 0},
                                    {"NumofTimes", 1, 0},
                                    {"startDate", 2, 0},
                                    {"screenshotKey", 1, 0}})},
        {"tb_chat_record", MakeDefs({{"name", 2, 0},
                                     {"g_uuid", 1, 0},
                                     {"vt_id", 2, 0},
                                     {"content", 2, 0},
                                     {"length", 1, 0},
                                     {"fileType", 1, 0},
                                     {"filePath", 2, 0},
                                     {"fileTime", 1, 0},
                                     {"time", 5, 0},
                                     {"flag", 1, 0},
                                     {"friendId", 1, 0},
                                     {"groupId", 1, 0},
                                     {"unReadFlag", 1, 0}})},
        {"tb_login_info", MakeDefs({{"vt_id", 2, 1},
                                    {"passwd", 1, 0},
                                    {"pwflag", 1, 0},
                                    {"loginflag", 1, 0},
                                    {"_time", 1, 0},
                                    {"avatar", 2, 0},
                                    {"defaultSchool", 2, 0}})},
        {"tb_sn_friend_info", MakeDefs({{"vt_id", 2, 0},
                                        {"nickname", 2, 0},
                                        {"avatar", 2, 0},
                                        {"classId", 2, 0},
                                        {"role", 2, 0},
                                        {"mail", 2, 0},
                                        {"mobile", 2, 0},
                                        {"sex", 1, 0},
                                        {"age", 1, 0},
                                        {"birthDay", 5, 0},
                                        {"selfIntro", 2, 0},
                                        {"address", 2, 0},
                                        {"className", 2, 0},
                                        {"groupFlag", 1, 0},
                                        {"presentClassId", 1, 0},
                                        {"updateflag", 1, 0},
                                        {"pinyin", 2, 0},
                                        {"roleName", 2, 0},
                                        {"temper", 2, 0}})},
        {"tb_recent_contact_record", MakeDefs({{"name", 2, 0},
                                               {"g_uuid", 2, 0},
                                               {"vt_id", 2, 0},
                                               {"content", 2, 0},
                                               {"time", 5, 0},
                                               {"friendId", 1, 0},
                                               {"groupId", 2, 0},
                                               {"num", 1, 0},
                                               {"avatar", 2, 0}})},
        {"tb_favorites_record", MakeDefs({{"filename", 2, 0},
                                          {"fileType", 1, 0},
                                          {"filePath", 2, 0},
                                          {"fileTime", 2, 0},
                                          {"vt_id", 2, 0}})},
        {"tb_parents_info", MakeDefs({{"userId", 2, 0},
                                      {"userName", 1, 0},
                                      {"avatar", 2, 0},
                                      {"mobile", 2, 0},
                                      {"phone", 2, 0},
                                      {"childId", 2, 0},
                                      {"childName", 2, 0},
                                      {"relationName", 2, 0},
                                      {"relationDescription", 2, 0},
                                      {"classId", 2, 0}})},
        {"tb_classes_info", MakeDefs({{"classId", 2, 1},
                                      {"className", 1, 0},
                                      {"classLogo", 2, 0},
                                      {"schoolId", 2, 0},
                                      {"schoolName", 2, 0},
                                      {"schoolArea", 2, 0},
                                      {"picUrl", 2, 0},
                                      {"classType", 1, 0},
                                      {"groupType", 1, 0},
                                      {"memberCount", 1, 0},
                                      {"creatorId", 2, 0}})},
        {"tb_message_notify", MakeDefs({{"requesterId", 2, 1},
                                        {"msgId", 1, 0},
                                        {"msgType", 1, 0},
                                        {"msgTitle", 2, 0},
                                        {"msgContent", 2, 0},
                                        {"msgTime", 2, 0},
                                        {"msgFlag", 1, 0},
                                        {"classId", 2, 0},
                                        {"className", 2, 0},
                                        {"verifyMsg", 2, 0}})},
        {"tb_notice_center", MakeDefs({{"msgId", 2, 1},
                                       {"msgType", 2, 0},
                                       {"strJsonData", 2, 0},
                                       {"centerType", 1, 0},
                                       {"readFlag", 1, 0},
                                       {"noticeUrl", 2, 0}})},
        {"tb_apps_info", MakeDefs({{"catId", 2, 1},
                                   {"catName", 2, 0},
                                   {"appId", 2, 1},
                                   {"appName", 2, 0},
                                   {"type", 2, 0},
                                   {"uri", 2, 0},
                                   {"version", 2, 0},
                                   {"updatetime", 5, 0},
                                   {"height", 1, 0},
                                   {"width", 1, 0},
                                   {"maxbutton", 2, 0},
                                   {"minbutton", 2, 0},
                                   {"sizeable", 2, 0},
                                   {"needlogin", 1, 0},
                                   {"allowunintall", 1, 0},
                                   {"refnum", 1, 0},
                                   {"icon", 2, 0},
                                   {"startName", 2, 0}})},
        {"tb_userApp_info", MakeDefs({{"userId", 2, 0}, {"appId", 2, 0}, {"status", 1, 0}})},
        {"tb_myschool_info", MakeDefs({{"schoolId", 2, 1},
                                       {"schoolName", 2, 0},
                                       {"schoolAvatar", 2, 0},
                                       {"areaCode", 1, 0},
                                       {"phone", 1, 0},
                                       {"schoolMaster", 2, 0}})},
        {"tb_latest_play", MakeDefs({{"userId", 2, 0},
                                     {"appId", 2, 1},
                                     {"appName", 2, 0},
                                     {"url", 2, 0},
                                     {"icon", 2, 0},
                                     {"appPath", 2, 0},
                                     {"updateFlag", 2, 0}})},
    };
    return catalogue;
}

// The key entry has no stored name and is reported as _ID, so a stored table must list _ID first
// to match. Other names are read up to the first zero or 100 characters.
std::string NameOf(const ColumnDef& d) {
    if (d.kind == kColumnKindKey)
        return "_ID";
    std::string name;
    for (size_t i = 0; i < 100 && d.name[i]; ++i)
        name += static_cast<char>(d.name[i]);
    return name;
}

}  // namespace

// Looks up by UTF-8 table name. The result points into the static catalogue, or is null for a name
// outside it.
const ColumnDef* GetTableColumns(const std::string& table) {
    const auto& catalogue = Catalogue();
    auto it = catalogue.find(table);
    return it == catalogue.end() ? nullptr : it->second.data();
}

// Appends the first word of each entry without clearing names. For example, "CREATE TABLE t (_ID
// integer, name text)" yields "_ID" at the loop top, then "name" in the last-entry branch.
bool ParseStoredColumns(const std::string& sql, std::vector<std::string>& names) {
    const size_t open = sql.find('(');
    const size_t close = sql.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    size_t start = open + 1;
    size_t blank = sql.find(' ', start);
    if (blank == std::string::npos || blank > close)
        return false;
    for (;;) {
        names.push_back(sql.substr(start, blank - start));
        // The comma is searched from the blank after the name, so it ends the current entry.
        const size_t comma = sql.find(',', blank);
        if (comma == std::string::npos)
            break;  // the last entry was read
        start = comma + 1;
        // Skips one blank after the comma, so the next name starts at its first letter.
        if (start < sql.size() && sql[start] == ' ')
            ++start;
        blank = sql.find(' ', start);
        if (blank == std::string::npos || blank >= close)
            break;
        // When no further comma exists, this is the final entry and it is pushed here. Otherwise
        // the loop top pushes it on the next pass.
        if (sql.find(',', start) == std::string::npos) {
            names.push_back(sql.substr(start, blank - start));
            break;
        }
    }
    return true;
}

bool EnsureTable(IRowvault* db, const std::wstring& table) {
    const ColumnDef* defs = GetTableColumns(WideToUtf8(table));
    // An uncatalogued table or a null db fails before the store is touched.
    if (!db || !defs)
        return false;
    // A missing table is created straight from the catalogue, with nothing to compare.
    if (!db->TableExists(table))
        return db->CreateTable(table, defs);

    std::vector<RowvaultRow> rows;
    // The stored definition is read from sqlite_master, with the table name quoted as text.
    if (!db->Query(
            L"select sql from sqlite_master where type = 'table' and name = " + SqlQuote(table),
            rows) ||
        rows.empty())
        return false;
    std::vector<std::string> stored;
    if (!ParseStoredColumns(rows.front()["sql"], stored))
        return false;

    // expected starts with "_ID" and then follows catalogue order. The comparison is
    // order-sensitive, so a reordered, renamed, added or removed column all count as a difference.
    std::vector<std::string> expected;
    for (const ColumnDef* d = defs; d->kind != kColumnKindEnd; ++d)
        expected.push_back(NameOf(*d));
    if (stored == expected)
        return true;

    // The migration loses the table's rows by design; doing drop and create as
    // one step at least never leaves the table missing when the create fails.
    const bool own = db->BeginTransaction();
    db->DropTable(table);
    // The result of DropTable is not checked; only the create decides whether the work is
    // committed.
    const bool created = db->CreateTable(table, defs);
    if (own)
        db->EndTransaction(created);
    return created;
}

}  // namespace Vantor::Parlo
