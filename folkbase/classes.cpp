// Classes and class groups (tb_classes_info) and the class side of the
// friends table.
#include "folkbase/folkbase.h"
#include "folkbase/store_text.h"

namespace Vantor::Parlo {

namespace {

// The table name passed to the wrapper's Delete, Update and Insert; the SQL text in this file
// spells the name out separately.
constexpr wchar_t kClasses[] = L"tb_classes_info";
// "家长群", the parents' group suffix, in UTF-8.
constexpr char kParentsGroupSuffix[] = "\xE5\xAE\xB6\xE9\x95\xBF\xE7\xBE\xA4";

// The text columns GetClass copies into ClassRecord by name. classType and groupType are read
// separately as numbers.
const TextField<ClassRecord> kClassTextFields[] = {
    {"classId", &ClassRecord::classId},       {"className", &ClassRecord::className},
    {"classLogo", &ClassRecord::classLogo},   {"schoolId", &ClassRecord::schoolId},
    {"schoolName", &ClassRecord::schoolName}, {"schoolArea", &ClassRecord::schoolArea},
    {"picUrl", &ClassRecord::picUrl},
};

// Builds the WHERE condition for one class, with the id quoted through SqlQuote.
std::wstring ByClassId(const std::wstring& classId) {
    return L"classId = " + SqlQuote(classId);
}

}  // namespace

// Fails when no row matches. When several rows match, the first row's name is used.
bool Folkbase::GetClassName(std::wstring& name, const std::wstring& classId) {
    std::vector<RowvaultRow> rows;
    if (!QueryRows(userDb_, L"select className from tb_classes_info where " + ByClassId(classId),
                   rows))
        return false;
    name = ColumnText(rows.front(), "className");
    return true;
}

bool Folkbase::GetClass(ClassRecord& record, const std::wstring& classId) {
    std::vector<RowvaultRow> rows;
    // Exactly one row must match. With zero or several rows the call fails and record is left
    // untouched.
    if (!QueryRows(userDb_, L"select * from tb_classes_info where " + ByClassId(classId), rows) ||
        rows.size() != 1)
        return false;
    FillRecord(record, rows.front(), kClassTextFields);
    // Both numeric columns are converted with LeadingInt from their stored text.
    record.classType = LeadingInt(ColumnText(rows.front(), "classType"));
    record.groupType = LeadingInt(ColumnText(rows.front(), "groupType"));
    return true;
}

bool Folkbase::DeleteClass(const std::wstring& classId) {
    return userDb_ && userDb_->Delete(kClasses, ByClassId(classId));
}

bool Folkbase::SetClassCreator(const std::wstring& classId, const std::wstring& creatorId) {
    // Empty class or creator ids are refused before any update is attempted.
    if (!userDb_ || classId.empty() || creatorId.empty())
        return false;
    return userDb_->Update(kClasses, {{"creatorId", WideToUtf8(creatorId)}}, ByClassId(classId));
}

bool Folkbase::SetClassGroupType(const std::wstring& classId, const std::wstring& groupType) {
    // Only an empty groupType is refused; the class id is used as given.
    if (!userDb_ || groupType.empty())
        return false;
    return userDb_->Update(kClasses, {{"groupType", WideToUtf8(groupType)}}, ByClassId(classId));
}

bool Folkbase::GetClasses(std::vector<WideRow>& rows, bool onlyTypes4And8) {
    std::vector<RowvaultRow> found;
    // Compared as numbers whatever text the column holds ("04" is type 4).
    if (!QueryRows(userDb_,
                   onlyTypes4And8
                       ? L"select * from tb_classes_info where cast(classType as integer) in (4, 8)"
                       : L"select * from tb_classes_info",
                   found))
        return false;
    // Each column of each row becomes a wide-string entry. The new rows are appended after
    // whatever rows already held.
    for (const auto& row : found) {
        WideRow wide;
        for (const auto& [column, value] : row)
            wide[Utf8ToWide(column)] = Utf8ToWide(value);
        rows.push_back(std::move(wide));
    }
    return true;
}

int Folkbase::CountClassMembers(const std::wstring& classId, int kind, const std::wstring& ownId) {
    if (!userDb_)
        return 0;
    if (kind != 0 && kind != 1)
        return -1;
    // The caller's own row, matched by ownId, is left out of every count below.
    const std::wstring notSelf = L" and vt_id <> " + SqlQuote(ownId);
    auto count = [&](const std::wstring& condition) {
        const int n = userDb_->QueryInt(L"select count(*) from tb_sn_friend_info where " +
                                        condition + notSelf);
        // A count below 1, including any negative result, adds 0.
        return n < 1 ? 0 : n;
    };
    if (kind == 0)
        return count(L"presentClassId = " + SqlQuote(classId) + L" and groupFlag = '1'");
    // Adds members with role 2 or 6 in the class group to the parents stored under "-" plus the
    // class id, the form SaveParents writes. For example, classId "17" counts rows with
    // presentClassId "17" and rows with "-17".
    const long long sum =
        static_cast<long long>(count(L"presentClassId = " + SqlQuote(classId) +
                                     L" and (role = '2' or role = '6') and groupFlag = '1'")) +
        count(L"presentClassId = " + SqlQuote(L"-" + classId) +
              L" and role = '4' and groupFlag = '3'");
    // The sum is taken in 64 bits and capped, so two counts near INT32_MAX give INT32_MAX instead
    // of overflowing an int.
    return sum > INT32_MAX ? INT32_MAX : static_cast<int>(sum);
}

bool Folkbase::ClassExists(std::wstring classId) {
    // A failed count of -1 counts as absent.
    return CountUserRows(L"select count(*) from tb_classes_info where " + ByClassId(classId)) > 0;
}

bool Folkbase::DeleteClassMembers(const std::wstring& memberId, const std::wstring& classKey) {
    // At least one of the two ids must be given.
    if (!userDb_ || (memberId.empty() && classKey.empty()))
        return false;
    // With only memberId, classKey is empty, so only rows whose presentClassId is empty match.
    // With only classKey, every member of that class is removed.
    std::wstring condition = L"presentClassId = " + SqlQuote(classKey);
    if (!memberId.empty())
        condition += L" and vt_id = " + SqlQuote(memberId);
    return userDb_->Delete(L"tb_sn_friend_info", condition);
}

bool Folkbase::InsertClassRow(const Utf8Row& row) {
    return userDb_ && userDb_->Insert(kClasses, row);
}

// Builds a tb_classes_info row from the group's wide fields, taking classAvatar as classLogo.
bool Folkbase::SaveClassGroup(const WideRow& fields, const std::wstring& classId) {
    if (!userDb_)
        return false;
    const std::string groupType = WideField(fields, L"groupType");
    // classType is "1" whenever groupType is set, and otherwise comes from qunType. For example,
    // an empty groupType with qunType "4" gives classType "4".
    RowvaultRow row = {
        {"classId", WideToUtf8(classId)},
        {"className", WideField(fields, L"className")},
        {"classLogo", WideField(fields, L"classAvatar")},
        {"groupType", groupType},
        {"classType", groupType.empty() ? WideField(fields, L"qunType") : "1"},
        {"memberCount", WideField(fields, L"memberCount")},
    };
    // A class id containing '-' marks a parents' group. Its name gets kParentsGroupSuffix and
    // classType becomes "8", one of the two types GetClasses can filter for.
    if (classId.find(L'-') != std::wstring::npos) {
        row["className"] += kParentsGroupSuffix;
        row["classType"] = "8";
    }
    // Only a count of exactly 0 adds the school with its name. The result of that insert does not
    // affect what this method returns.
    const std::string schoolId = WideField(fields, L"schoolId");
    if (!schoolId.empty() &&
        userDb_->QueryInt(L"select count(*) from tb_myschool_info where schoolId = " +
                          SqlQuote(Utf8ToWide(schoolId))) == 0)
        userDb_->Insert(L"tb_myschool_info",
                        {{"schoolId", schoolId}, {"schoolName", WideField(fields, L"schoolName")}});
    // The return value is the result of the class insert alone.
    return InsertClassRow(row);
}

bool Folkbase::UpdateClassRow(const WideRow& row, const std::wstring& classId) {
    // Converts the wide row to UTF-8 and updates every column it names for that class.
    return userDb_ && userDb_->Update(kClasses, Utf8RowOf(row), ByClassId(classId));
}

}  // namespace Vantor::Parlo
