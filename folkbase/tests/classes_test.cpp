/*
 * These tests cover class rows, class member counts and member deletes in the user database, and
 * how SaveClassGroup turns a group's fields into a class row and a school row. Rows go in through
 * store calls or directly through the user wrapper. They are read back with SQL so the exact
 * stored text can be checked.
 */
#include "folkbase/tests/store_fixture.h"

namespace folkbase_test {
namespace {

using namespace Vantor::Parlo;

TEST_F(StoreTest, ClassRowsAndLookups) {
    OpenAll();
    ClassRecord record;
    record.className = L"untouched";
    EXPECT_FALSE(store_->GetClass(record, L"c1"));
    EXPECT_FALSE(store_->ClassExists(L"c1"));
    // classType "04" and groupType "2x" read back as 4 and 2, as a parse of the leading digits
    // gives.
    ASSERT_TRUE(store_->InsertClassRow(
        {{"classId", "c1"}, {"className", "One's"}, {"classType", "04"}, {"groupType", "2x"}}));
    ASSERT_TRUE(store_->GetClass(record, L"c1"));
    EXPECT_EQ(record.className, L"One's");
    EXPECT_EQ(record.classType, 4);
    EXPECT_EQ(record.groupType, 2);
    EXPECT_TRUE(store_->ClassExists(L"c1"));
    std::wstring name;
    ASSERT_TRUE(store_->GetClassName(name, L"c1"));
    EXPECT_EQ(name, L"One's");

    // The quote inside the URL is bound by Update and stored as it is.
    EXPECT_TRUE(store_->UpdateClassRow({{L"picUrl", L"http://x/'"}, {L"schoolName", L"S"}}, L"c1"));
    EXPECT_FALSE(store_->SetClassCreator(L"", L"u"));
    EXPECT_FALSE(store_->SetClassCreator(L"c1", L""));
    // The creator is set only when both the class id and the creator id are non-empty.
    EXPECT_TRUE(store_->SetClassCreator(L"c1", L"u1"));
    auto rows = UserRows(L"select picUrl, schoolName, creatorId from tb_classes_info");
    EXPECT_EQ(rows[0]["picUrl"], "http://x/'");
    EXPECT_EQ(rows[0]["creatorId"], "u1");

    // A second row for c1 makes GetClass fail and leave the record unchanged, so the lookup needs
    // exactly one row.
    ASSERT_TRUE(store_->InsertClassRow({{"classId", "c1"}}));
    record.className = L"untouched";
    EXPECT_FALSE(store_->GetClass(record, L"c1")) << "two rows for one id";
    EXPECT_EQ(record.className, L"untouched");

    ASSERT_TRUE(store_->InsertClassRow({{"classId", ""}, {"className", "empty id"}}));
    user_->calls.clear();
    // An empty group type is refused before any statement runs. An empty class id is accepted and
    // updates the row whose classId is empty.
    EXPECT_FALSE(store_->SetClassGroupType(L"c1", L""));
    EXPECT_TRUE(user_->calls.empty());
    EXPECT_TRUE(store_->SetClassGroupType(L"", L"3"));
    EXPECT_EQ(UserInt(L"select groupType from tb_classes_info where className = 'empty id'"), 3);

    ASSERT_TRUE(store_->InsertClassRow({{"classId", "c8"}, {"classType", "8"}}));
    // The vector starts with one element, so the results are appended. With true, two of the four
    // rows come back, c1 and then c8, each with its _ID column. With false, all four rows come
    // back.
    std::vector<WideRow> classes(1);
    ASSERT_TRUE(store_->GetClasses(classes, true));
    ASSERT_EQ(classes.size(), 3u) << "04 and 8 compared as numbers; appended";
    EXPECT_EQ(classes[1][L"classId"], L"c1");
    EXPECT_EQ(classes[1].count(L"_ID"), 1u);
    EXPECT_EQ(classes[2][L"classId"], L"c8");
    classes.clear();
    ASSERT_TRUE(store_->GetClasses(classes, false));
    EXPECT_EQ(classes.size(), 4u);

    // Deleting by id leaves no c1 row, so both c1 rows are gone.
    EXPECT_TRUE(store_->DeleteClass(L"c1"));
    EXPECT_FALSE(store_->ClassExists(L"c1"));
}

TEST_F(StoreTest, MemberCountsAndDeletes) {
    OpenAll();
    // Members are inserted directly through the wrapper so that role, group flag and present class
    // take exact values.
    auto member = [&](const char* id, const char* role, const char* group, const char* present) {
        ASSERT_TRUE(user_->db().Insert(
            L"tb_sn_friend_info",
            {{"vt_id", id}, {"role", role}, {"groupFlag", group}, {"presentClassId", present}}));
    };
    member("me", "2", "1", "c1");
    member("a", "1", "1", "c1");
    member("b", "2", "1", "c1");
    member("c", "6", "1", "c1");
    member("p1", "4", "3", "-c1");
    member("p2", "4", "3", "-c1");
    member("x", "2", "1", "c2");
    // For c1 with "me" as the own id, mode 0 counts 3 and mode 1 counts 4. Mode 2 gives -1, and an
    // unknown class gives 0.
    EXPECT_EQ(store_->CountClassMembers(L"c1", 0, L"me"), 3);
    EXPECT_EQ(store_->CountClassMembers(L"c1", 1, L"me"), 4);
    EXPECT_EQ(store_->CountClassMembers(L"c1", 2, L"me"), -1);
    EXPECT_EQ(store_->CountClassMembers(L"none", 1, L"me"), 0);

    // Deleting with both the id and the key empty is refused.
    EXPECT_FALSE(store_->DeleteClassMembers(L"", L""));
    EXPECT_TRUE(store_->DeleteClassMembers(L"a", L"c1"));
    EXPECT_EQ(store_->CountClassMembers(L"c1", 0, L"me"), 2);
    // Deleting with an empty id and the key "-c1" removes the rows whose present class is "-c1".
    // After that, the mode-1 count reads 2.
    EXPECT_TRUE(store_->DeleteClassMembers(L"", L"-c1"));
    EXPECT_EQ(store_->CountClassMembers(L"c1", 1, L"me"), 2);
    EXPECT_TRUE(store_->DeleteClassMembers(L"x", L""))
        << "an empty key deletes rows with an empty class";
    // x's row has class c2, so the delete with an empty key leaves it in place.
    EXPECT_EQ(UserInt(L"select count(*) from tb_sn_friend_info where vt_id = 'x'"), 1);
}

TEST_F(StoreTest, SaveClassGroupBuildsTheRow) {
    OpenAll();
    // Each case gives an id, the group fields, and the className and classType expected in the
    // stored row. g1 takes classType from qunType. g2's groupType gives "1". The id "9-1" with the
    // same fields gives a suffixed name and "8".
    struct Case {
        const wchar_t* id;
        WideRow fields;
        const char* className;
        const char* classType;
    } cases[] = {
        {L"g1", {{L"className", L"N"}, {L"qunType", L"4"}}, "N", "4"},
        {L"g2", {{L"className", L"N"}, {L"groupType", L"2"}, {L"qunType", L"4"}}, "N", "1"},
        {L"9-1", {{L"className", L"N"}, {L"groupType", L"2"}, {L"qunType", L"4"}}, "N家长群", "8"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(store_->SaveClassGroup(c.fields, c.id));
        auto rows = UserRows(L"select * from tb_classes_info where classId = " + SqlQuote(c.id));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["className"], c.className);
        EXPECT_EQ(rows[0]["classType"], c.classType);
    }
    const WideRow withSchool = {{L"classAvatar", L"logo"},
                                {L"schoolId", L"s1"},
                                {L"schoolName", L"First"},
                                {L"memberCount", L"30"}};
    // Two groups with the same school id leave one school row. That row's name is what
    // GetSchoolName then returns.
    ASSERT_TRUE(store_->SaveClassGroup(withSchool, L"g4"));
    ASSERT_TRUE(store_->SaveClassGroup(withSchool, L"g5"));
    EXPECT_EQ(UserInt(L"select count(*) from tb_myschool_info"), 1);
    EXPECT_EQ(store_->GetSchoolName(L"s1"), L"First");
    auto rows =
        UserRows(L"select classLogo, memberCount from tb_classes_info where classId = 'g4'");
    // The classAvatar field is stored in the classLogo column.
    EXPECT_EQ(rows[0]["classLogo"], "logo");
    EXPECT_EQ(rows[0]["memberCount"], "30");
}

}  // namespace
}  // namespace folkbase_test
