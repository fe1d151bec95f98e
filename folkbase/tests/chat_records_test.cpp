/*
 * These tests cover chat records in the user database. They count and page by group and friend,
 * where friend "0" means the whole group. They take the newest unread records and mark them read,
 * and they keep content and ids out of the SQL text. ChatTest adds numbered rows so the tests can
 * name the expected contents: row i has content c<i>, friend f1 when i is odd and f2 when i is
 * even.
 */
#include "folkbase/tests/store_fixture.h"

namespace folkbase_test {
namespace {

using namespace Vantor::Parlo;

class ChatTest : public StoreTest {
protected:
    // Rows 1..n in group g, alternating friends f1/f2, content "c<i>".
    void AddRows(int n, const std::wstring& group, const std::wstring& unread = L"1") {
        for (int i = 1; i <= n; ++i) {
            ChatRecord r;
            r.content = L"c" + std::to_wstring(i);
            r.groupId = group;
            // Five rows give f1 rows 1, 3 and 5, and give f2 rows 2 and 4.
            r.friendId = i % 2 ? L"f1" : L"f2";
            r.unReadFlag = unread;
            r.g_uuid = L"u" + std::to_wstring(i);
            ASSERT_TRUE(store_->AddChatRecord(r));
        }
    }
    static std::vector<std::wstring> Contents(const std::vector<ChatRecord>& records) {
        std::vector<std::wstring> out;
        for (const auto& r : records)
            out.push_back(r.content);
        return out;
    }
};

TEST_F(ChatTest, FriendZeroMeansTheWholeGroup) {
    OpenAll();
    AddRows(5, L"g");
    AddRows(2, L"other");
    // "0" counts all five rows of g; the rows in group "other" are not counted.
    EXPECT_EQ(store_->CountChatRecords(L"g", L"0"), 5);
    EXPECT_EQ(store_->CountChatRecords(L"g", L"f1"), 3);
    EXPECT_EQ(store_->CountChatRecords(L"g", L"nobody"), 0);
    std::vector<ChatRecord> page;
    ASSERT_TRUE(store_->GetChatRecordPage(10, 1, page, L"g", L"f2", false));
    EXPECT_EQ(Contents(page), (std::vector<std::wstring>{L"c2", L"c4"}));
    std::vector<ChatRecord> taken;
    // Only f1's unread rows in g are taken and marked read, so 7 unread rows become 4.
    ASSERT_TRUE(store_->TakeUnreadChatRecords(10, taken, L"g", L"f1"));
    EXPECT_EQ(Contents(taken), (std::vector<std::wstring>{L"c1", L"c3", L"c5"}));
    EXPECT_EQ(UserInt(L"select count(*) from tb_chat_record where unReadFlag = '1'"), 4)
        << "f2 and other stay unread";
}

TEST_F(ChatTest, PagesInArrivalOrder) {
    OpenAll();
    AddRows(45, L"g");
    // The page starts with one record, so the test can see that results are appended rather than
    // replacing it.
    std::vector<ChatRecord> page = {ChatRecord{L"earlier"}};
    ASSERT_TRUE(store_->GetChatRecordPage(20, 1, page, L"g", L"0", false));
    ASSERT_EQ(page.size(), 21u) << "appended after the caller's record";
    EXPECT_EQ(page[0].name, L"earlier");
    EXPECT_EQ(page[1].content, L"c1");
    EXPECT_EQ(page[20].content, L"c20");
    page.clear();
    // Page 3 with size 20 starts at offset 40, so 45 rows leave c41 to c45.
    ASSERT_TRUE(store_->GetChatRecordPage(20, 3, page, L"g", L"0", true));
    EXPECT_EQ(Contents(page), (std::vector<std::wstring>{L"c41", L"c42", L"c43", L"c44", L"c45"}));
    // Page 4 starts at offset 60, past every row, so the call returns false and the page keeps its
    // five records.
    EXPECT_FALSE(store_->GetChatRecordPage(20, 4, page, L"g", L"0", false));
    EXPECT_EQ(page.size(), 5u);

    user_->calls.clear();
    // Page numbers below 1 and sizes below 1 (which SQL would read as "no
    // limit") run no statement; a huge page does not overflow the offset.
    EXPECT_FALSE(store_->GetChatRecordPage(20, 0, page, L"g", L"0", false));
    EXPECT_FALSE(store_->GetChatRecordPage(20, -1, page, L"g", L"0", false));
    EXPECT_FALSE(store_->GetChatRecordPage(0, 1, page, L"g", L"0", false));
    EXPECT_FALSE(store_->GetChatRecordPage(-5, 1, page, L"g", L"0", false));
    EXPECT_FALSE(user_->Called("Query"));
    // With both arguments at 2147483647, the offset is (2147483647 - 1) * 2147483647 =
    // 4611686011984936962. That fits in 64 bits and appears in the statement text.
    EXPECT_FALSE(store_->GetChatRecordPage(2147483647, 2147483647, page, L"g", L"0", false));
    EXPECT_NE(user_->calls.back().find("offset 4611686011984936962"), std::string::npos)
        << user_->calls.back();
}

TEST_F(ChatTest, TakeHandsOverTheNewestAndMarksAllRead) {
    OpenAll();
    AddRows(5, L"g");
    std::vector<ChatRecord> taken;
    // The three newest of five come back in ascending order, c3 to c5. All five rows are marked
    // read, not only the three that were taken.
    ASSERT_TRUE(store_->TakeUnreadChatRecords(3, taken, L"g", L"0"));
    EXPECT_EQ(Contents(taken), (std::vector<std::wstring>{L"c3", L"c4", L"c5"}));
    EXPECT_EQ(UserInt(L"select count(*) from tb_chat_record where unReadFlag = '1'"), 0);
    // With nothing unread, the call returns false and taken keeps its three records.
    EXPECT_FALSE(store_->TakeUnreadChatRecords(3, taken, L"g", L"0"));
    EXPECT_EQ(taken.size(), 3u);

    AddRows(2, L"h");
    // A size of 0 returns true and appends nothing, but still marks the group's rows read.
    ASSERT_TRUE(store_->TakeUnreadChatRecords(0, taken, L"h", L"0"));
    EXPECT_EQ(taken.size(), 3u);
    EXPECT_EQ(UserInt(L"select count(*) from tb_chat_record where unReadFlag = '1'"), 0);

    // A failing final update: the records stay appended, the result is false.
    AddRows(1, L"k");
    user_->failWhen = [](const std::string& call) { return call.rfind("QueryInt update", 0) == 0; };
    // The record from group k is appended before the failing update, so taken grows to 4 while the
    // call reports false.
    EXPECT_FALSE(store_->TakeUnreadChatRecords(5, taken, L"k", L"0"));
    EXPECT_EQ(taken.size(), 4u);
}

TEST_F(ChatTest, ContentAndIdsAreDataNotSql) {
    OpenAll();
    // This value contains both quote kinds and a statement separator. It is used as both content
    // and group id.
    const std::wstring hostile = L"it's \"x\" '; delete from tb_chat_record; --";
    ChatRecord r;
    r.content = hostile;
    r.groupId = hostile;
    r.friendId = L"0";
    r.g_uuid = L"0123";
    r.time = L"1e3";
    ASSERT_TRUE(store_->AddChatRecord(r));
    ASSERT_TRUE(store_->AddChatRecord(r)) << "no duplicate check";
    std::vector<ChatRecord> page;
    ASSERT_TRUE(store_->GetChatRecordPage(10, 1, page, hostile, L"0", false));
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].content, hostile);
    EXPECT_EQ(page[0].g_uuid, L"0123");
    EXPECT_EQ(page[0].time, L"1e3");
    // Ids are compared as text, so "0123" does not match "123". The quoted predicate matches no
    // id.
    EXPECT_TRUE(store_->ChatRecordExists(L"0123"));
    EXPECT_FALSE(store_->ChatRecordExists(L"123"));
    EXPECT_FALSE(store_->ChatRecordExists(L"' or '1' = '1"));
    EXPECT_TRUE(store_->ClearChatRecords());
    EXPECT_EQ(store_->CountChatRecords(hostile, L"0"), 0);
}

}  // namespace
}  // namespace folkbase_test
