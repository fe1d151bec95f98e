/*
 * Tests notice and message-notification storage in the user database. Notices are added with
 * AddNotice, read in type-filtered pages, counted, marked read, edited, fetched and deleted by
 * msgId. Message notifications are checked for presence by requester and type or by id. The Notice
 * helper puts a quote inside the JSON text, so every round trip also checks that quoting survives.
 */
#include "folkbase/tests/store_fixture.h"

namespace folkbase_test {
namespace {

using namespace Vantor::Parlo;

NoticeRecord Notice(const std::wstring& id, int type, int readFlag = 0) {
    NoticeRecord n;
    n.msgId = id;
    n.msgType = type;
    n.strJsonData = L"{\"id\": \"" + id + L"\", \"q\": \"it's\"}";
    n.centerType = 2;
    n.readFlag = readFlag;
    n.noticeUrl = L"http://n/" + id;
    return n;
}

TEST_F(StoreTest, NoticePagesFilterByTypeList) {
    OpenAll();
    // Type is 2 for multiples of 6, 1 for the other odd numbers and 3 for the rest.
    for (int i = 1; i <= 30; ++i)
        ASSERT_TRUE(
            store_->AddNotice(Notice(std::to_wstring(i), i % 6 == 0 ? 2 : (i % 2 ? 1 : 3))));
    // Types 1 and 3: every number not divisible by 6, 25 notices.
    std::vector<NoticeRecord> page;
    // Pages are 1-based and newest first: page 1 starts at 29, since 30 is type 2, and page 3
    // holds the remaining 5, ending at 1.
    ASSERT_TRUE(store_->GetNoticePage(page, L"1,3", 1, 10));
    ASSERT_EQ(page.size(), 10u);
    EXPECT_EQ(page[0].msgId, L"29");
    EXPECT_EQ(page[0].msgType, 1);
    EXPECT_EQ(page[0].centerType, 2);
    EXPECT_EQ(page[0].strJsonData, L"{\"id\": \"29\", \"q\": \"it's\"}");
    page.clear();
    ASSERT_TRUE(store_->GetNoticePage(page, L"1,3", 3, 10));
    ASSERT_EQ(page.size(), 5u);
    EXPECT_EQ(page[4].msgId, L"1");
    page.clear();
    // A page past the end is success with an empty result.
    EXPECT_TRUE(store_->GetNoticePage(page, L"1,3", 4, 10));
    EXPECT_TRUE(page.empty());

    user_->calls.clear();
    // An empty list, a leading comma or page 0 is refused before any database call.
    EXPECT_FALSE(store_->GetNoticePage(page, L"", 1, 10));
    EXPECT_FALSE(store_->GetNoticePage(page, L",1", 1, 10));
    EXPECT_FALSE(store_->GetNoticePage(page, L"1", 0, 10));
    EXPECT_TRUE(user_->calls.empty());
    ASSERT_TRUE(store_->GetNoticePage(page, L"1,,3", 1, 100));
    EXPECT_EQ(page.size(), 15u) << "the empty element ends the list";
    page.clear();
    // The quoted text selects no type, giving success with an empty page; the largest page and
    // size likewise succeed with nothing.
    EXPECT_TRUE(store_->GetNoticePage(page, L"1' or '1' = '1", 1, 100));
    EXPECT_TRUE(page.empty());
    EXPECT_TRUE(store_->GetNoticePage(page, L"1", 2147483647, 2147483647));
    EXPECT_TRUE(page.empty());
}

TEST_F(StoreTest, NoticeChangesAndCounts) {
    OpenAll();
    ASSERT_TRUE(store_->AddNotice(Notice(L"a", 1)));
    ASSERT_TRUE(store_->AddNotice(Notice(L"b", 1)));
    ASSERT_TRUE(store_->AddNotice(Notice(L"c", 4)));
    // Of the three unread notices, the empty filter counts 2 and type 4 counts 1.
    EXPECT_EQ(store_->CountUnreadNotices(L""), 2);
    EXPECT_EQ(store_->CountUnreadNotices(L"4"), 1);
    user_->calls.clear();
    EXPECT_FALSE(store_->MarkNoticeRead(L""));
    EXPECT_FALSE(store_->SetNoticeJson(L"", L"{}"));
    EXPECT_TRUE(user_->calls.empty());
    EXPECT_TRUE(store_->MarkNoticeRead(L"a"));
    EXPECT_EQ(store_->CountUnreadNotices(L"1"), 1);
    // Replacing the JSON leaves readFlag at 0.
    EXPECT_TRUE(store_->SetNoticeJson(L"b", L"{\"x\": 1}"));

    NoticeRecord n;
    ASSERT_TRUE(store_->GetNotice(n, L"b"));
    EXPECT_EQ(n.strJsonData, L"{\"x\": 1}");
    EXPECT_EQ(n.readFlag, 0);
    // A second notice with id b makes GetNotice fail and leave n as it was; after the delete, the
    // lookup still fails.
    ASSERT_TRUE(store_->AddNotice(Notice(L"b", 1)));
    n.msgId = L"untouched";
    EXPECT_FALSE(store_->GetNotice(n, L"b")) << "two notices share the id";
    EXPECT_EQ(n.msgId, L"untouched");
    EXPECT_TRUE(store_->DeleteNotice(L"b"));
    EXPECT_FALSE(store_->GetNotice(n, L"b"));
}

TEST_F(StoreTest, MessageNotifications) {
    OpenAll();
    MessageNotifyRecord m;
    m.requesterId = L"r1";
    m.msgId = L"0099";
    m.msgType = 3;
    m.msgFlag = 1;
    m.classId = L"c1";
    m.className = L"Class's";
    // A quote in className is stored unchanged, and msgType reads back as text.
    store_->AddMessageNotify(m);
    auto rows = UserRows(L"select * from tb_message_notify");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["classId"], "c1");
    EXPECT_EQ(rows[0]["className"], "Class's");
    EXPECT_EQ(rows[0]["msgType"], "3");
    EXPECT_TRUE(store_->MessageNotifyExists(L"r1", 3));
    EXPECT_FALSE(store_->MessageNotifyExists(L"r1", 4));
    EXPECT_TRUE(store_->MessageNotifyIdExists(L"0099"));
    // Ids compare as text, so 0099 is not found as 99.
    EXPECT_FALSE(store_->MessageNotifyIdExists(L"99"));
    m.msgType = 4;
    store_->AddMessageNotify(m);
    EXPECT_TRUE(store_->MessageNotifyExists(L"r1", 4))
        << "the key column does not make requesters unique";
}

}  // namespace
}  // namespace folkbase_test
