// Apps of the system database (tb_apps_info) with their reference counts, and
// the user's app list, schools, latest plays and latest dozedurodar.
#include "folkbase/folkbase.h"
#include "folkbase/schema.h"
#include "folkbase/store_text.h"

namespace Vantor::Parlo {

namespace {

// Table names for the Insert, Update and Delete calls; the select statements spell the table out
// inline.
constexpr wchar_t kApps[] = L"tb_apps_info";
constexpr wchar_t kUserApps[] = L"tb_userApp_info";

// Stringizing the member name makes the column name and the member the same text, so the two
// cannot drift apart.
#define APP_FIELD(name) \
    { #name, &AppRecord::name }
// The text columns of tb_apps_info. height, width and refnum are numbers and are converted
// separately by SaveApp and GetApp.
const TextField<AppRecord> kAppTextFields[] = {
    APP_FIELD(catId),         APP_FIELD(catName),   APP_FIELD(appId),     APP_FIELD(appName),
    APP_FIELD(type),          APP_FIELD(uri),       APP_FIELD(version),   APP_FIELD(updatetime),
    APP_FIELD(maxbutton),     APP_FIELD(minbutton), APP_FIELD(sizeable),  APP_FIELD(needlogin),
    APP_FIELD(allowunintall), APP_FIELD(icon),      APP_FIELD(startName),
};
#undef APP_FIELD

const TextField<SchoolRecord> kSchoolFields[] = {
    {"schoolId", &SchoolRecord::schoolId},
    {"schoolName", &SchoolRecord::schoolName},
    {"schoolAvatar", &SchoolRecord::schoolAvatar},
    {"areaCode", &SchoolRecord::areaCode},
    {"phone", &SchoolRecord::phone},
    {"schoolMaster", &SchoolRecord::schoolMaster},
};

const TextField<LatestPlayRecord> kLatestPlayFields[] = {
    {"userId", &LatestPlayRecord::userId},   {"appId", &LatestPlayRecord::appId},
    {"appName", &LatestPlayRecord::appName}, {"url", &LatestPlayRecord::url},
    {"icon", &LatestPlayRecord::icon},       {"appPath", &LatestPlayRecord::appPath},
};

const TextField<DozedurodarRecord> kDozedurodarFields[] = {
    {"userId", &DozedurodarRecord::userId},
    {"compId", &DozedurodarRecord::compId},
    {"name", &DozedurodarRecord::name},
    {"avatar", &DozedurodarRecord::avatar},
    {"compUrl", &DozedurodarRecord::compUrl},
    {"classRank", &DozedurodarRecord::classRank},
    {"schoolRank", &DozedurodarRecord::schoolRank},
};

// Every select, update and delete below uses this one condition, so they all address the same rows
// for an app; the id is passed through SqlQuote.
std::wstring ByAppId(const std::wstring& appId) {
    return L"appId = " + SqlQuote(appId);
}

// The named fields of a wide map as one row.
template <size_t N>
RowvaultRow RowOfFields(const WideRow& fields, const char* const (&names)[N]) {
    // Each listed name becomes a column holding the value that WideField gives for the wide form
    // of that name.
    RowvaultRow row;
    for (const char* name : names)
        row[name] = WideField(fields, Utf8ToWide(name).c_str());
    return row;
}

}  // namespace

// An upsert keyed on appId. An update leaves refnum as it was, so saving an app again keeps its
// references, while a new row starts at 0. The existence query's result is not checked, so a
// failed query leaves existing empty and leads to an insert.
bool Folkbase::SaveApp(const AppRecord& record) {
    if (!systemDb_)
        return false;
    std::vector<RowvaultRow> existing;
    systemDb_->Query(L"select * from tb_apps_info where " + ByAppId(record.appId), existing);
    RowvaultRow row;
    AddColumns(row, record, kAppTextFields);
    row["height"] = std::to_string(record.height);
    row["width"] = std::to_string(record.width);
    if (!existing.empty())
        return systemDb_->Update(kApps, row, ByAppId(record.appId));
    row["refnum"] = "0";
    return systemDb_->Insert(kApps, row);
}

bool Folkbase::GetApp(AppRecord& record, const std::wstring& appId) {
    std::vector<RowvaultRow> rows;
    // Zero rows or more than one row with the same appId both return false and leave record
    // unfilled.
    if (!QueryRows(systemDb_, L"select * from tb_apps_info where " + ByAppId(appId), rows) ||
        rows.size() != 1)
        return false;
    FillRecord(record, rows.front(), kAppTextFields);
    // LeadingInt turns the stored text into the number at its start.
    record.height = LeadingInt(ColumnText(rows.front(), "height"));
    record.width = LeadingInt(ColumnText(rows.front(), "width"));
    record.refnum = LeadingInt(ColumnText(rows.front(), "refnum"));
    return true;
}

bool Folkbase::AppExists(const std::wstring& appId) {
    // A failed count is not "present": the caller would go on with an empty record.
    return systemDb_ &&
           systemDb_->QueryInt(L"select count(*) from tb_apps_info where " + ByAppId(appId)) > 0;
}

bool Folkbase::DeleteApp(const std::wstring& appId) {
    return systemDb_ && systemDb_->Delete(kApps, ByAppId(appId));
}

// Adding needs the app row to exist; removing needs refnum to be at least 1, so the count is never
// taken below 0. After the change the count is read again; reaching 0 deletes the app itself. For
// example, refnum 1 on removal becomes 0 and DeleteApp runs, while refnum 0 on adding becomes 1
// and the app stays.
bool Folkbase::ChangeAppRefCount(const std::wstring& appId, bool add) {
    if (!systemDb_)
        return false;
    const std::wstring refnumSql = L"select refnum from tb_apps_info where " + ByAppId(appId);
    if (add) {
        // A missing app and a count of 0 both read below 1, so ask for the row.
        if (!AppExists(appId))
            return false;
    } else if (systemDb_->QueryInt(refnumSql) < 1) {
        return false;
    }
    // The update goes through QueryInt and its result is ignored; the read that follows decides
    // the outcome.
    systemDb_->QueryInt(std::wstring(L"update tb_apps_info set refnum = refnum ") +
                        (add ? L"+" : L"-") + L" 1 where " + ByAppId(appId));
    const int refnum = systemDb_->QueryInt(refnumSql);
    // A negative read is taken as a failed query.
    if (refnum < 0)
        return false;
    if (refnum != 0)
        return true;
    return DeleteApp(appId);
}

// The status is stored as the text '1' or '0' on every row with this appId. Only a negative
// QueryInt result counts as failure.
bool Folkbase::SetUserAppStatus(const std::wstring& appId, bool status) {
    return userDb_ &&
           userDb_->QueryInt(std::wstring(L"update tb_userApp_info set status = ") +
                             (status ? L"'1'" : L"'0'") + L" where " + ByAppId(appId)) >= 0;
}

// Refused when any row with this appId is already in tb_userApp_info; the condition does not
// include userId. A new entry adds one reference to the app in the system database.
bool Folkbase::AddUserApp(UserAppRecord record) {
    if (!userDb_ ||
        CountUserRows(L"select count(*) from tb_userApp_info where " + ByAppId(record.appId)) != 0)
        return false;
    if (!userDb_->Insert(kUserApps, {{"userId", WideToUtf8(record.userId)},
                                     {"appId", WideToUtf8(record.appId)},
                                     {"status", std::to_string(record.status)}}))
        return false;
    return ChangeAppRefCount(record.appId, true);
}

bool Folkbase::RemoveUserApp(const std::wstring& appId) {
    // Only an app that was in the list gives back its count: removing it twice
    // must not take away another user's reference.
    if (CountUserRows(L"select count(*) from tb_userApp_info where " + ByAppId(appId)) < 1 ||
        !userDb_->Delete(kUserApps, ByAppId(appId)))
        return false;
    return ChangeAppRefCount(appId, false);
}

// An empty userId means the current user's folder. Rows are appended, so records keeps whatever it
// already held.
bool Folkbase::GetUserApps(std::vector<UserAppRecord>& records, std::wstring userId) {
    if (!userDb_)
        return false;
    if (userId.empty())
        userId = userFolder_;
    std::vector<RowvaultRow> rows;
    if (!userDb_->Query(L"select * from tb_userApp_info where userId = " + SqlQuote(userId), rows))
        return false;
    for (const auto& row : rows)
        records.push_back({ColumnText(row, "userId"), ColumnText(row, "appId"),
                           LeadingInt(ColumnText(row, "status"))});
    return true;
}

// The argument is not used; the table is ensured in the user database.
bool Folkbase::EnsureUserAppTable(const std::wstring&) {
    return userDb_ && EnsureTable(userDb_, kUserApps);
}

bool Folkbase::GetSchools(std::vector<SchoolRecord>& records) {
    std::vector<RowvaultRow> rows;
    if (!userDb_ || !userDb_->Query(L"select * from tb_myschool_info", rows))
        return false;
    AppendRecords(records, rows, kSchoolFields);
    return true;
}

// Each school map becomes a row of the six listed columns, and all rows are inserted in one
// transaction.
bool Folkbase::SaveSchools(std::vector<WideRow> schools) {
    static const char* const kNames[] = {"schoolId", "schoolName", "schoolAvatar",
                                         "phone",    "areaCode",   "schoolMaster"};
    std::vector<RowvaultRow> rows;
    for (const auto& school : schools)
        rows.push_back(RowOfFields(school, kNames));
    return InsertRowsInTransaction(L"tb_myschool_info", rows);
}

// Returns an empty string when the query fails.
std::wstring Folkbase::GetSchoolName(const std::wstring& schoolId) {
    std::vector<RowvaultRow> rows;
    if (!QueryRows(
            userDb_,
            L"select schoolName from tb_myschool_info where schoolId = " + SqlQuote(schoolId),
            rows))
        return {};
    return ColumnText(rows.front(), "schoolName");
}

bool Folkbase::GetLatestPlays(std::vector<LatestPlayRecord>& records, const std::wstring& userId) {
    std::vector<RowvaultRow> rows;
    // Only rows with updateFlag '1' are read, newest first by _ID, and an empty userId returns
    // false without a query.
    if (userId.empty() ||
        !QueryRows(userDb_,
                   L"select * from tb_latest_play where userId = " + SqlQuote(userId) +
                       L" and updateFlag = '1' order by _ID desc",
                   rows))
        return false;
    AppendRecords(records, rows, kLatestPlayFields);
    return true;
}

// Each row is saved with updateFlag "1", the flag GetLatestPlays selects on.
bool Folkbase::SaveLatestPlays(const std::vector<WideRow>& plays) {
    static const char* const kNames[] = {"userId", "appId", "appName", "url", "icon", "appPath"};
    std::vector<RowvaultRow> rows;
    for (const auto& play : plays) {
        rows.push_back(RowOfFields(play, kNames));
        rows.back()["updateFlag"] = "1";
    }
    return InsertRowsInTransaction(L"tb_latest_play", rows);
}

bool Folkbase::GetLatestDozedurodar(DozedurodarRecord& record, const std::wstring& userId) {
    std::vector<RowvaultRow> rows;
    // The query has no ORDER BY, so which row is taken first rests on the database's row order.
    if (userId.empty() ||
        !QueryRows(userDb_,
                   L"select * from tb_latest_dozedurodar where userId = " + SqlQuote(userId), rows))
        return false;
    FillRecord(record, rows.front(), kDozedurodarFields);
    return true;
}

// The seven listed columns are taken from the map and inserted as a single row.
bool Folkbase::AddLatestDozedurodar(const WideRow& row) {
    static const char* const kNames[] = {"userId",  "compId",    "name",      "avatar",
                                         "compUrl", "classRank", "schoolRank"};
    return userDb_ && userDb_->Insert(L"tb_latest_dozedurodar", RowOfFields(row, kNames));
}

}  // namespace Vantor::Parlo
