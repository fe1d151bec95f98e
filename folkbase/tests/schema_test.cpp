/*
 * Checks three schema helpers: the parser that pulls column names out of a stored CREATE TABLE
 * text, the catalogue lookup of table definitions by name, and EnsureTable. EnsureTable keeps a
 * table whose stored columns match the catalogue and otherwise drops and recreates it. Its tests
 * run on a recording vault over a fresh database file per test and hand-write a tb_userApp_info
 * with one row. They then read the row count and the sqlite_master text back to see whether the
 * table was kept, rebuilt or left alone.
 */
#include "folkbase/schema.h"

#include "folkbase/tests/store_fixture.h"

namespace folkbase_test {
namespace {

using Vantor::Parlo::EnsureTable;
using Vantor::Parlo::GetTableColumns;
using Vantor::Parlo::ParseStoredColumns;

// A case parses when the text is in parentheses and every comma-separated entry has a name
// followed by more text. A bare name such as (_ID), a missing opening parenthesis or a missing
// closing one fails, and spaces after commas make no difference.
TEST(StoredColumns, ReadsTheFirstWordOfEachEntry) {
    struct Case {
        const char* sql;
        bool ok;
        std::vector<std::string> names;
    } cases[] = {
        {"CREATE TABLE t (_ID INTEGER PRIMARY KEY AUTOINCREMENT, g_flag TEXT, shortKey TEXT)",
         true,
         {"_ID", "g_flag", "shortKey"}},
        {"CREATE TABLE t (_ID INTEGER,g_flag TEXT,shortKey TEXT)",
         true,
         {"_ID", "g_flag", "shortKey"}},
        {"CREATE TABLE t (_ID INTEGER)", true, {"_ID"}},
        {"CREATE TABLE t _ID INTEGER", false, {}},
        {"CREATE TABLE t (_ID)", false, {}},
        {"CREATE TABLE t (_ID INTEGER, a TEXT", false, {}},
    };
    // names is compared only on success, since what a failed parse leaves in it is not checked.
    for (const auto& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(ParseStoredColumns(c.sql, names), c.ok) << c.sql;
        if (c.ok) {
            EXPECT_EQ(names, c.names) << c.sql;
        }
    }
}

TEST(Catalogue, HoldsTheFourteenTablesOnly) {
    const char* tables[] = {"tb_sys_config",
                            "tb_chat_record",
                            "tb_login_info",
                            "tb_sn_friend_info",
                            "tb_recent_contact_record",
                            "tb_favorites_record",
                            "tb_parents_info",
                            "tb_classes_info",
                            "tb_message_notify",
                            "tb_notice_center",
                            "tb_apps_info",
                            "tb_userApp_info",
                            "tb_myschool_info",
                            "tb_latest_play"};
    // Lookup is by exact name, so an unknown table and the same name in upper case both give null.
    for (const char* t : tables)
        EXPECT_NE(GetTableColumns(t), nullptr) << t;
    EXPECT_EQ(GetTableColumns("tb_latest_dozedurodar"), nullptr);
    EXPECT_EQ(GetTableColumns("TB_SYS_CONFIG"), nullptr);
    EXPECT_EQ(GetTableColumns("tb_apps_info"), GetTableColumns("tb_apps_info"))
        << "built once, shared";
}

class EnsureTableTest : public ::testing::Test {
protected:
    // Each test gets its own folder and a database file t.db opened with an empty password.
    // TearDown releases the vault before removing the folder.
    void SetUp() override {
        dir_ = FreshTempDir("schema");
        vault_ = new Vault();
        ASSERT_TRUE(vault_->SetFolder(dir_.wstring()));
        ASSERT_TRUE(vault_->Open(L"t.db", L""));
    }
    void TearDown() override {
        vault_->Release();
        std::filesystem::remove_all(dir_);
    }
    // A hand-written userApp table with one row in it.
    void MakeTable(const std::wstring& columns) {
        // The CREATE statement runs through QueryInt, and a negative result counts as failure.
        ASSERT_GE(vault_->QueryInt(L"CREATE TABLE tb_userApp_info (" + columns + L")"), 0);
        ASSERT_TRUE(vault_->Insert(L"tb_userApp_info", {{"appId", "a1"}}));
    }
    int Rows() { return vault_->QueryInt(L"select count(*) from tb_userApp_info"); }
    std::string StoredSql() {
        std::vector<RowvaultRow> rows;
        // sqlite_master keeps the CREATE text as it was written, which is the text the tests
        // compare and the parser reads.
        vault_->Query(L"select sql from sqlite_master where name = 'tb_userApp_info'", rows);
        return rows.empty() ? "" : rows[0]["sql"];
    }

    std::filesystem::path dir_;
    Vault* vault_ = nullptr;
};

TEST_F(EnsureTableTest, CreatesAMissingTableWithTheCatalogueColumns) {
    // The stored text lists the catalogue columns with _ID as the autoincrement key. It parses
    // back to the same names, so a second call keeps the table and its row and issues no drop.
    ASSERT_TRUE(EnsureTable(vault_, L"tb_userApp_info"));
    EXPECT_EQ(StoredSql(),
              "CREATE TABLE tb_userApp_info (_ID INTEGER PRIMARY KEY AUTOINCREMENT, userId TEXT, "
              "appId TEXT, status TEXT)");
    // What it stores reads back as a match: a second call keeps the rows.
    ASSERT_TRUE(vault_->Insert(L"tb_userApp_info", {{"appId", "a1"}}));
    ASSERT_TRUE(EnsureTable(vault_, L"tb_userApp_info"));
    EXPECT_EQ(Rows(), 1);
    EXPECT_FALSE(vault_->Called("DropTable"));
}

TEST_F(EnsureTableTest, KeepsAMatchingTableWhateverTheSeparators) {
    // Only names and their order are compared, so commas without spaces and other types such as
    // VARCHAR and INT still match.
    MakeTable(L"_ID INTEGER PRIMARY KEY,userId TEXT,appId VARCHAR,status INT");
    EXPECT_TRUE(EnsureTable(vault_, L"tb_userApp_info"));
    EXPECT_EQ(Rows(), 1);
}

TEST_F(EnsureTableTest, RebuildsATableWhoseColumnsDiffer) {
    // An extra column, a missing one, a swapped order and a name differing only in case each cause
    // a rebuild. The rebuild empties the table and stores the catalogue text, and each case's
    // table is dropped so MakeTable can create the next.
    const wchar_t* variants[] = {
        L"_ID INTEGER PRIMARY KEY, userId TEXT, appId TEXT, status TEXT, extra TEXT",
        L"_ID INTEGER PRIMARY KEY, userId TEXT, appId TEXT",
        L"_ID INTEGER PRIMARY KEY, appId TEXT, userId TEXT, status TEXT",
        L"_ID INTEGER PRIMARY KEY, userid TEXT, appId TEXT, status TEXT",
    };
    for (const wchar_t* columns : variants) {
        MakeTable(columns);
        EXPECT_TRUE(EnsureTable(vault_, L"tb_userApp_info")) << rowvault::ToUtf8(columns);
        EXPECT_EQ(Rows(), 0) << rowvault::ToUtf8(columns);
        EXPECT_NE(StoredSql().find("userId TEXT, appId TEXT, status TEXT)"), std::string::npos);
        vault_->DropTable(L"tb_userApp_info");
    }
}

TEST_F(EnsureTableTest, UnreadableStoredTextLeavesTheTableAlone) {
    // Quoted names and tab separators give stored text the parser rejects, so EnsureTable fails
    // and neither drops nor changes the table.
    MakeTable(L"\"_ID\"\tINTEGER,appId\tTEXT");  // no blank after "("
    EXPECT_FALSE(EnsureTable(vault_, L"tb_userApp_info"));
    EXPECT_EQ(Rows(), 1);
    EXPECT_FALSE(vault_->Called("DropTable"));
}

TEST_F(EnsureTableTest, AFailedCreateAfterTheDropKeepsTheOldTable) {
    MakeTable(L"_ID INTEGER PRIMARY KEY, other TEXT, appId TEXT");
    // Only CreateTable fails, so the drop before it goes through.
    vault_->failWhen = [](const std::string& call) { return call.rfind("CreateTable", 0) == 0; };
    EXPECT_FALSE(EnsureTable(vault_, L"tb_userApp_info"));
    // The drop was issued, yet the row is still there after the failed create, so the drop is
    // undone along with it.
    EXPECT_TRUE(vault_->Called("DropTable"));
    EXPECT_EQ(Rows(), 1) << "drop and create are one step";
}

}  // namespace
}  // namespace folkbase_test
