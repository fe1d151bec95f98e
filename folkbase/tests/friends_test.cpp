/*
 * Exercises the store's friend tables through the fixture's user database. It covers toggling one
 * friend, bulk saves, lists by group and class, single-row reads and updates, search, parent rows
 * and numeric id lists. Each test calls OpenAll first. It checks return values and also reads
 * tb_sn_friend_info and tb_parents_info directly through UserRows and UserInt. Failures are
 * injected by setting user_->failWhen to a predicate over the fixture's recorded call names, and
 * user_->calls shows which calls ran.
 */
#include "folkbase/tests/store_fixture.h"

namespace folkbase_test {
namespace {

using namespace Vantor::Parlo;

// Defaults groupFlag and presentClassId to "0" and updateflag to "0", and derives roleName and
// selfIntro from the id (id 11 gives rn-11), so a read-back can be traced to its row.
FriendRecord Friend(const std::wstring& id, const std::wstring& nickname,
                    const std::wstring& group = L"0", const std::wstring& present = L"0",
                    const std::wstring& role = L"") {
    FriendRecord r;
    r.vt_id = id;
    r.nickname = nickname;
    r.groupFlag = group;
    r.presentClassId = present;
    r.role = role;
    r.updateflag = L"0";
    r.roleName = L"rn-" + id;
    r.selfIntro = L"intro-" + id;
    return r;
}

std::vector<std::wstring> Ids(const std::vector<FriendRecord>& records) {
    std::vector<std::wstring> out;
    for (const auto& r : records)
        out.push_back(r.vt_id);
    return out;
}

TEST_F(StoreTest, AddOrRemoveToggles) {
    OpenAll();
    const FriendRecord f = Friend(L"11", L"张三");
    // The first call finds no row, inserts one and returns true; unlike SaveFriends, this path
    // writes roleName and computes the pinyin key from the nickname.
    EXPECT_TRUE(store_->AddOrRemoveFriend(f));
    auto rows = UserRows(L"select pinyin, roleName from tb_sn_friend_info");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["pinyin"], "zs_zhangsan");
    EXPECT_EQ(rows[0]["roleName"], "rn-11");
    EXPECT_FALSE(store_->AddOrRemoveFriend(f)) << "the second call removes";
    EXPECT_EQ(UserInt(L"select count(*) from tb_sn_friend_info"), 0);
    EXPECT_TRUE(store_->AddOrRemoveFriend(f));

    // SaveFriends adds a second row for the same id beside the re-added one; with two matches the
    // toggle neither inserts nor deletes and returns false, as the count of 2 confirms.
    ASSERT_TRUE(store_->SaveFriends({f}));
    EXPECT_FALSE(store_->AddOrRemoveFriend(f)) << "two matching rows";
    EXPECT_EQ(UserInt(L"select count(*) from tb_sn_friend_info"), 2);

    // A failed insert is a failure, not "added".
    user_->failWhen = [](const std::string& call) { return call == "Insert tb_sn_friend_info"; };
    EXPECT_FALSE(store_->AddOrRemoveFriend(Friend(L"12", L"x")));
}

TEST_F(StoreTest, ListsByKind) {
    OpenAll();
    // With an empty table GetFriends returns false and leaves the vector as it was, one default
    // element.
    std::vector<FriendRecord> none(1);
    EXPECT_FALSE(store_->GetFriends(none, false));
    EXPECT_EQ(none.size(), 1u);
    // Row 1 has group 0, row 2 has group 2, and rows 3 to 5 have group 1 in class c9 with roles 1,
    // 6 and 2; these flags decide which call returns which row below.
    ASSERT_TRUE(store_->SaveFriends(
        {Friend(L"1", L"a"), Friend(L"2", L"b", L"2", L"1"), Friend(L"3", L"me", L"1", L"c9", L"1"),
         Friend(L"4", L"t", L"1", L"c9", L"6"), Friend(L"5", L"s", L"1", L"c9", L"2")}));
    std::vector<FriendRecord> out;
    ASSERT_TRUE(store_->GetFriends(out, false));
    EXPECT_EQ(Ids(out), (std::vector<std::wstring>{L"1"}));
    EXPECT_EQ(out[0].roleName, L"") << "SaveFriends writes no roleName";
    out.clear();
    // out is not cleared between these calls: GetFriends with true yields row 2 and
    // GetGroup2Friends appends row 2 again, so the single group-2 row appears twice.
    ASSERT_TRUE(store_->GetFriends(out, true));
    ASSERT_TRUE(store_->GetGroup2Friends(out));
    EXPECT_EQ(Ids(out), (std::vector<std::wstring>{L"2", L"2"}));
    out.clear();
    ASSERT_TRUE(store_->GetClassMembers(out, L"c9", L"3", true, false));
    EXPECT_EQ(Ids(out), (std::vector<std::wstring>{L"4", L"5"}))
        << "role descending, self left out";
    out.clear();
    // With the last flag true the own id 3 is appended after the others instead of being dropped.
    ASSERT_TRUE(store_->GetClassMembers(out, L"c9", L"3", true, true));
    EXPECT_EQ(Ids(out), (std::vector<std::wstring>{L"4", L"5", L"3"}));
    out.clear();
    ASSERT_TRUE(store_->GetClassMembers(out, L"me", L"3", false, false));
    EXPECT_EQ(Ids(out), (std::vector<std::wstring>{L"3"}));

    std::vector<std::wstring> classes;
    ASSERT_TRUE(store_->GetPresentClassIds(classes, L"4"));
    EXPECT_EQ(classes, (std::vector<std::wstring>{L"c9"}));
    EXPECT_TRUE(store_->IsFriend(L"1"));
    EXPECT_FALSE(store_->IsFriend(L"4"));
    // A second row for id 1 turns IsFriend false.
    ASSERT_TRUE(store_->SaveFriends({Friend(L"1", L"a")}));
    EXPECT_FALSE(store_->IsFriend(L"1")) << "two friend rows";
    // FriendExists takes groupFlag into account: the same id and class with group 0 is not found.
    EXPECT_TRUE(store_->FriendExists(Friend(L"4", L"", L"1", L"c9")));
    EXPECT_FALSE(store_->FriendExists(Friend(L"4", L"", L"0", L"c9")));
}

TEST_F(StoreTest, SingleFriendReadsAndUpdates) {
    OpenAll();
    FriendRecord record;
    record.vt_id = L"untouched";
    EXPECT_FALSE(store_->GetFriend(record, L"1", false));
    EXPECT_EQ(record.vt_id, L"untouched");
    std::wstring nickname = L"n0", avatar = L"a0";
    EXPECT_TRUE(store_->GetNicknameAndAvatar(nickname, avatar, L"1")) << "true with no row";
    EXPECT_EQ(nickname, L"n0");
    EXPECT_EQ(avatar, L"a0");

    ASSERT_TRUE(store_->AddOrRemoveFriend(Friend(L"1", L"Ann")));
    // GetFriend with true finds nothing until UpdateFriendDetails has set updateflag to 1 on the
    // row.
    EXPECT_FALSE(store_->GetFriend(record, L"1", true)) << "not updated yet";
    FriendRecord details = Friend(L"1", L"ignored");
    details.mail = L"a@b";
    details.className = L"it's";
    // The update writes detail fields such as mail and className, quote included, but not
    // nickname: Ann stays and ignored is dropped.
    EXPECT_TRUE(store_->UpdateFriendDetails(details));
    record.unused = L"the caller's";
    ASSERT_TRUE(store_->GetFriend(record, L"1", true));
    EXPECT_EQ(record.unused, L"the caller's") << "the field no row fills keeps its value";
    EXPECT_EQ(record.mail, L"a@b");
    EXPECT_EQ(record.className, L"it's");
    EXPECT_EQ(record.nickname, L"Ann");
    EXPECT_EQ(record.updateflag, L"1");
    details.mail = L"changed";
    EXPECT_TRUE(store_->UpdateFriendDetails(details));
    ASSERT_TRUE(store_->GetFriend(record, L"1", false));
    EXPECT_EQ(record.mail, L"a@b") << "rows marked 1 never change";

    EXPECT_EQ(store_->GetNickname(L"1"), L"Ann");
    EXPECT_EQ(store_->GetNickname(L"2"), L"");
    // An empty id is refused; a value containing a quote is stored and read back unchanged.
    EXPECT_FALSE(store_->SetTemper(L"calm", L""));
    EXPECT_TRUE(store_->SetTemper(L"it's calm", L"1"));
    std::wstring temper;
    ASSERT_TRUE(store_->GetTemper(temper, L"1"));
    EXPECT_EQ(temper, L"it's calm");
    EXPECT_FALSE(store_->GetTemper(temper, L"2"));
}

TEST_F(StoreTest, SearchByIdNicknameOrPinyin) {
    OpenAll();
    ASSERT_TRUE(store_->SaveFriends({Friend(L"100", L"张三"), Friend(L"200", L"Zoe"),
                                     Friend(L"300", L"李小明"), Friend(L"me", L"张三丰"),
                                     Friend(L"400", L"bob")}));
    // Typed text is lowercased and must appear in the stored id, nickname or pinyin key: ZS finds
    // zs_zhangsan, 00 finds four ids and BOB finds bob. The own id me is excluded, and z' finds
    // what z would.
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> ids;
    } cases[] = {
        {L"ZS", {L"100"}},  // pinyin key zs_zhangsan, whatever the case typed; own id left out
        {L"zhang", {L"100"}},
        {L"xiaoming", {L"300"}},
        {L"00", {L"100", L"200", L"300", L"400"}},
        {L"Zoe",
         {}},  // the candidate matches case-folded; the exact test wants "zoe" in the stored text
        {L"zoe", {}},
        {L"BOB", {L"400"}},
        {L"%", {}},  // a wildcard finds candidates, the exact test drops them
        {L"z'", {L"100"}},
    };
    for (const auto& c : cases) {
        std::vector<FriendBrief> briefs;
        EXPECT_TRUE(store_->SearchFriends(briefs, c.text, L"me")) << rowvault::ToUtf8(c.text);
        std::vector<std::wstring> ids;
        for (const auto& b : briefs)
            ids.push_back(b.vt_id);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids) << rowvault::ToUtf8(c.text);
    }
    std::vector<FriendBrief> briefs;
    ASSERT_TRUE(store_->SearchFriends(briefs, L"100", L"me"));
    ASSERT_EQ(briefs.size(), 1u);
    EXPECT_EQ(briefs[0].nickname, L"张三");
    EXPECT_EQ(briefs[0].pinyin, L"zs_zhangsan");

    user_->calls.clear();
    // Text made only of quotes fails before any database call, so no transaction begins.
    EXPECT_FALSE(store_->SearchFriends(briefs, L"'''", L"me"));
    EXPECT_TRUE(user_->calls.empty()) << "no transaction begun";
    // When the candidate query fails, the search returns false and rolls back the transaction it
    // opened.
    user_->failWhen = [](const std::string& call) {
        return call.rfind("Query select distinct", 0) == 0;
    };
    EXPECT_FALSE(store_->SearchFriends(briefs, L"z", L"me"));
    EXPECT_TRUE(user_->Called("Rollback"));
}

TEST_F(StoreTest, ParentsAndRawRows) {
    OpenAll();
    // Even an empty list runs inside a begin/end transaction pair.
    ASSERT_TRUE(store_->SaveParents({}));
    EXPECT_TRUE(user_->Called("BeginTransaction"));
    EXPECT_TRUE(user_->Called("EndTransaction"));

    ParentRecord p{L"p1", L"王五", L"av",  L"139",       L"010",
                   L"k1", L"kid",  L"mum", L"Kid's mum", L"c9"};
    // Each parent gives one tb_parents_info row and one tb_sn_friend_info row. In the friend row
    // the class gains a leading minus (c9 becomes -c9), role is 4, groupFlag is 3 and no pinyin
    // key is computed.
    ASSERT_TRUE(store_->SaveParents({p}));
    auto parents = UserRows(L"select * from tb_parents_info");
    ASSERT_EQ(parents.size(), 1u);
    EXPECT_EQ(parents[0]["userName"], "王五");
    EXPECT_EQ(parents[0]["phone"], "010");
    auto rows = UserRows(L"select * from tb_sn_friend_info");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["presentClassId"], "-c9");
    EXPECT_EQ(rows[0]["nickname"], "Kid's mum");
    EXPECT_EQ(rows[0]["role"], "4");
    EXPECT_EQ(rows[0]["groupFlag"], "3");
    EXPECT_EQ(rows[0]["pinyin"], "");

    std::vector<FriendRecord> out;
    ASSERT_TRUE(store_->GetClassParents(out, L"-c9", L"me"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].classId, L"-c9") << "the key passed in, not the row's classId";
    EXPECT_EQ(out[0].vt_id, L"p1");
    // Passing the parent's own id as the id to leave out leaves no rows, and an empty result is
    // false.
    EXPECT_FALSE(store_->GetClassParents(out, L"-c9", L"p1"));

    ASSERT_TRUE(store_->SaveParentRows(
        {{{L"userId", L"p2"}, {L"userName", L"x"}}, {}, {{L"no such column", L"v"}}}));
    EXPECT_EQ(UserInt(L"select count(*) from tb_parents_info"), 2)
        << "empty maps skipped, failures swallowed";

    Utf8Row row = {
        {"vt_id", "9"}, {"nickname", "李小明"}, {"groupFlag", "0"}, {"presentClassId", "0"}};
    // InsertFriendRow computes the pinyin key from the nickname and writes it back into the
    // caller's row.
    ASSERT_TRUE(store_->InsertFriendRow(row));
    EXPECT_EQ(row["pinyin"], "lxm_lixiaoming");
    Utf8Row hostile = {{"vt_id\") values ('x'); drop table tb_sn_friend_info; --", "1"}};
    // A column name that is not a plain identifier makes the insert fail, and the table is still
    // present afterward.
    EXPECT_FALSE(store_->InsertFriendRow(hostile));
    EXPECT_TRUE(user_->db().TableExists(L"tb_sn_friend_info"));
}

TEST_F(StoreTest, FriendIdsSortedAndUnique) {
    OpenAll();
    std::vector<int> ids = {12, 3};
    EXPECT_FALSE(store_->GetFriendIds(ids));
    EXPECT_EQ(ids, (std::vector<int>{12, 3})) << "untouched without rows";
    // 007 and 7 both parse to 7 and collapse to one entry; 99999999999 exceeds int and comes back
    // as 2147483647.
    ASSERT_TRUE(store_->SaveFriends(
        {Friend(L"007", L""), Friend(L"7", L""), Friend(L"12", L""), Friend(L"99999999999", L"")}));
    ids.clear();
    ASSERT_TRUE(store_->GetFriendIds(ids));
    EXPECT_EQ(ids, (std::vector<int>{7, 12, 2147483647}));
    // Existing entries are merged in: {5, 12} plus the stored ids gives a sorted list with 12
    // once.
    ids = {5, 12};
    ASSERT_TRUE(store_->GetFriendIds(ids));
    EXPECT_EQ(ids, (std::vector<int>{5, 7, 12, 2147483647}));
}

}  // namespace
}  // namespace folkbase_test
