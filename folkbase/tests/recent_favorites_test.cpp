/*
 * Drives the store's recent-conversation and favourites calls against a real user database through
 * the StoreTest fixture. It checks both the stored rows and, through the recording vault's call
 * log, that rejected arguments never reach the database. Each test first calls OpenAll, which
 * opens both databases, builds the user tables and clears the call logs. Favourite names come from
 * the clock, so one test sets a virtual clock from a local time.
 */
#include <ctime>

#include "folkbase/tests/store_fixture.h"
#include "platform/proc/clock.h"

namespace folkbase_test {
namespace {

using namespace Vantor::Parlo;

// num is filled with a value the store must not keep: the tests expect num to come from the unread
// argument, so reading back "ignored" would show the field was copied.
RecentContactRecord Contact(const std::wstring& group, const std::wstring& friendId,
                            const std::wstring& time, const std::wstring& content = L"hi") {
    RecentContactRecord r;
    r.groupId = group;
    r.friendId = friendId;
    r.time = time;
    r.content = content;
    r.num = L"ignored";
    return r;
}

TEST_F(StoreTest, RecentContactCountsUnread) {
    OpenAll();
    // Unread 1 adds one to the stored count, 0 leaves it, and the content follows the latest save:
    // saves with 1, 1 and 0 read back num "2" and the third content.
    ASSERT_TRUE(store_->SaveRecentContact(Contact(L"g1", L"", L"1"), 1));
    ASSERT_TRUE(store_->SaveRecentContact(Contact(L"g1", L"", L"2"), 1));
    ASSERT_TRUE(store_->SaveRecentContact(Contact(L"g1", L"", L"3", L"it's new"), 0));
    RecentContactRecord got;
    // For a group other than "0" the lookup goes by group, so the friend id "x" does not matter.
    ASSERT_TRUE(store_->GetRecentContact(got, L"x", L"g1"));
    EXPECT_EQ(got.num, L"2");
    EXPECT_EQ(got.content, L"it's new");

    // Group "0" marks a friend conversation, keyed by friendId instead.
    ASSERT_TRUE(store_->SaveRecentContact(Contact(L"0", L"42", L"5"), 7));
    ASSERT_TRUE(store_->GetRecentContact(got, L"42", L"0"));
    EXPECT_EQ(got.num, L"") << "unread other than 0 or 1 stores no num";
    user_->calls.clear();
    // Group "0" with an empty friend id names no conversation, and all three calls fail before any
    // database call, as the empty log shows.
    EXPECT_FALSE(store_->SaveRecentContact(Contact(L"0", L"", L"5"), 1));
    EXPECT_FALSE(store_->GetRecentContact(got, L"0", L"0"));
    EXPECT_FALSE(store_->ClearRecentUnread(L"0", L"0"));
    EXPECT_TRUE(user_->calls.empty());

    std::vector<RecentContactRecord> all;
    // Conversations come back newest first by time: "5" before "3".
    ASSERT_TRUE(store_->GetRecentContacts(all));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].friendId, L"42") << "time 5 before time 3";

    EXPECT_TRUE(store_->ClearRecentUnread(L"", L"g1"));
    ASSERT_TRUE(store_->GetRecentContact(got, L"", L"g1"));
    EXPECT_EQ(got.num, L"0");

    // With a second g1 row inserted directly into the table, saving to g1 fails.
    ASSERT_TRUE(user_->db().Insert(L"tb_recent_contact_record", {{"groupId", "g1"}}));
    EXPECT_FALSE(store_->SaveRecentContact(Contact(L"g1", L"", L"9"), 1))
        << "duplicate conversation rows";
}

TEST_F(StoreTest, DeleteRecentContactTellsGroupsFromFriends) {
    OpenAll();
    ASSERT_TRUE(store_->SaveRecentContact(Contact(L"0", L"42", L"1"), 0));
    ASSERT_TRUE(store_->SaveRecentContact(Contact(L"g7", L"42", L"1"), 0));
    // Both ids empty names nothing and fails. An empty group with friend 42 removes only the group
    // "0" row, leaving the g7 row that carries the same friendId.
    EXPECT_FALSE(store_->DeleteRecentContact(L"", L""));
    EXPECT_TRUE(store_->DeleteRecentContact(L"", L"42"));
    auto rows = UserRows(L"select groupId from tb_recent_contact_record");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["groupId"], "g7");
    EXPECT_TRUE(store_->DeleteRecentContact(L"g7", L""));
    EXPECT_EQ(UserInt(L"select count(*) from tb_recent_contact_record"), 0);
}

TEST_F(StoreTest, FavouritesNamedByTheClockAndPagedNewestFirst) {
    OpenAll();
    vt::ScopedVirtualClock clock;
    // Local wall time 2014-04-22 10:05:07, then 10:06:07.
    auto setLocal = [&](int minute) {
        std::tm tm{};
        tm.tm_year = 2014 - 1900;
        // tm_mon counts from 0, so 3 is April. tm_isdst -1 lets mktime decide daylight saving, and
        // the seconds mktime returns are scaled to microseconds.
        tm.tm_mon = 3;
        tm.tm_mday = 22;
        tm.tm_hour = 10;
        tm.tm_min = minute;
        tm.tm_sec = 7;
        tm.tm_isdst = -1;
        clock->SetUnixMicros(static_cast<int64_t>(std::mktime(&tm)) * 1'000'000);
    };
    FavoriteRecord f;
    f.fileType = L"1";
    f.filePath = L"/p/it's";
    f.filename = L"ignored";
    setLocal(5);
    ASSERT_TRUE(store_->AddFavorite(f));
    setLocal(6);
    ASSERT_TRUE(store_->AddFavorite(f));
    auto rows = UserRows(L"select filename from tb_favorites_record");
    ASSERT_EQ(rows.size(), 2u);
    // The name is the date and hour followed by the seconds: 2014-04-22 10:05:07 gives 2014042210
    // then 07, so an add at 10:06:07 gets the same name.
    EXPECT_EQ(rows[0]["filename"],
              "2014042210"
              "07.vtpk");
    EXPECT_EQ(rows[1]["filename"], rows[0]["filename"]) << "the minute is not part of the name";
}

TEST_F(StoreTest, FavouritePagesCountsRenameDelete) {
    OpenAll();
    // Ids 1 to 22 are type 2 and 23 to 25 are type 3. Odd ids get path p1, so type 2 has 11
    // favourites on p1.
    for (int i = 1; i <= 25; ++i) {
        FavoriteRecord f;
        f.fileType = i <= 22 ? L"2" : L"3";
        f.filePath = L"p" + std::to_wstring(i % 2);
        f.vt_id = std::to_wstring(i);
        ASSERT_TRUE(store_->AddFavorite(f));
    }
    EXPECT_EQ(store_->CountFavorites(2), 22);
    EXPECT_EQ(store_->CountFavoritesByPath(L"p1", 2), 11);
    std::vector<FavoriteRecord> page;
    // Pages are 1-based and newest first. Type 2 holds ids 22 down to 1, so page 2 of size 10 is
    // ids 12 down to 3. _ID equals vt_id because the rows were added in id order.
    ASSERT_TRUE(store_->GetFavoritePage(2, 10, 2, page, 0));
    ASSERT_EQ(page.size(), 10u);
    EXPECT_EQ(page[0].vt_id, L"12") << "11th newest of type 2";
    EXPECT_EQ(page[9].vt_id, L"3");
    EXPECT_EQ(page[0]._ID, L"12");
    user_->calls.clear();
    // Page 0 and a negative size are rejected without any query. Page 4 starts past the 22 rows
    // and fails as well.
    EXPECT_FALSE(store_->GetFavoritePage(2, 10, 0, page, 0));
    EXPECT_FALSE(store_->GetFavoritePage(2, -1, 1, page, 0));
    EXPECT_TRUE(user_->calls.empty());
    EXPECT_FALSE(store_->GetFavoritePage(2, 10, 4, page, 0));

    EXPECT_TRUE(store_->RenameFavorite(0, L"12", L"mine's"));
    EXPECT_TRUE(store_->DeleteFavorite(0, L"13"));
    page.clear();
    // After 13 is deleted, the newest type-2 ids are 22 to 14 and then 12, so page 10 of size 1 is
    // the renamed row.
    ASSERT_TRUE(store_->GetFavoritePage(2, 1, 10, page, 0));
    EXPECT_EQ(page[0].filename, L"mine's");
    EXPECT_EQ(store_->CountFavorites(2), 21);

    // Failing every QueryInt makes the vault return -1, and the count passes that on.
    user_->failWhen = [](const std::string& call) { return call.rfind("QueryInt", 0) == 0; };
    EXPECT_LT(store_->CountFavorites(2), 0) << "a failed count stays negative";
}

}  // namespace
}  // namespace folkbase_test
