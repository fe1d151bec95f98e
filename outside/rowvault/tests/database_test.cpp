/*
 * Exercises Database directly against real files in a per-test temporary folder. The fixture sets
 * the folder in SetUp, OpenWithTable opens t.db and creates table tb with columns _ID, name and
 * value for most tests, and All reads that table back in _ID order. The tests check folder
 * creation, refusal of every operation before Open, the exact stored CREATE TABLE text, byte-exact
 * value round trips, refusal of text holding more than one statement, Query and QueryInt results,
 * nested transactions, owner-only file permissions, and, depending on ROWVAULT_HAS_CODEC, either
 * encryption with a matching password or refusal of any password.
 */
#include "outside/rowvault/database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using Vantor::Parlo::ColumnDef;
using Vantor::Parlo::kColumnKindColumn;
using Vantor::Parlo::kColumnKindEnd;
using Vantor::Parlo::kColumnKindKey;

// Each byte is widened to char16_t, so names must be ASCII; the value-initialized struct leaves
// the rest of name zero, which ends it.
ColumnDef Def(const char* name, int32_t kind, int32_t type, int32_t key) {
    ColumnDef d{};
    for (size_t i = 0; name[i]; ++i)
        d.name[i] = static_cast<char16_t>(name[i]);
    d.kind = kind;
    d.type = type;
    d.keyFlag = key;
    return d;
}

// _ID, name (key), value
std::vector<ColumnDef> TwoColumns(const char* second = "value") {
    // The key entry with an empty name stands for _ID, name carries the key flag that yields the
    // plain index, and the end entry closes the list; second lets a test pass a name that is not
    // bare.
    return {Def("", kColumnKindKey, 0, 0), Def("name", kColumnKindColumn, 2, 1),
            Def(second, kColumnKindColumn, 1, 0), Def("", kColumnKindEnd, 0, 0)};
}

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs and separate tests out of each other's
        // folders; remove_all clears leftovers of an earlier crashed run.
        dir_ = fs::temp_directory_path() /
               ("rowvault_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        ASSERT_TRUE(db_.SetFolder(dir_.wstring()));
    }
    void TearDown() override {
        // The connection is closed before the folder is removed so the database file is no longer
        // held open.
        db_.Close();
        fs::remove_all(dir_);
    }
    void OpenWithTable() {
        ASSERT_TRUE(db_.Open(L"t.db", L""));
        ASSERT_TRUE(db_.CreateTable(L"tb", TwoColumns().data()));
    }
    std::vector<rowvault::Row> All() {
        std::vector<rowvault::Row> rows;
        // Ordering by _ID gives insertion order, since AUTOINCREMENT numbers rows 1, 2, 3 as they
        // are inserted.
        EXPECT_TRUE(db_.Query(L"select * from tb order by _ID", rows));
        return rows;
    }

    fs::path dir_;
    rowvault::Database db_;
};

TEST_F(DatabaseTest, SetFolderMakesNestedFoldersAndRefusesEmpty) {
    rowvault::Database db;
    EXPECT_FALSE(db.SetFolder(L""));
    // Mixes the native separator with backslashes and a trailing one, covering both separator
    // rules of SetFolder.
    const std::wstring nested = (dir_ / L"a").wstring() + L"\\b\\c\\";
    EXPECT_TRUE(db.SetFolder(nested));
    EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b" / "c"));
    // The file lands in the innermost folder, showing the trailing separators were dropped from
    // the stored folder.
    EXPECT_TRUE(db.Open(L"x.db", L""));
    EXPECT_TRUE(fs::exists(dir_ / "a" / "b" / "c" / "x.db"));
}

// Here the folder is set but Open was never called.
TEST_F(DatabaseTest, EverythingFailsBeforeOpen) {
    std::vector<rowvault::Row> rows;
    EXPECT_FALSE(db_.BeginTransaction());
    EXPECT_FALSE(db_.TableExists(L"tb"));
    EXPECT_FALSE(db_.CreateTable(L"tb", TwoColumns().data()));
    EXPECT_FALSE(db_.Insert(L"tb", {{"name", "a"}}));
    EXPECT_FALSE(db_.Update(L"tb", {{"name", "a"}}, L""));
    EXPECT_FALSE(db_.Delete(L"tb", L""));
    EXPECT_FALSE(db_.Query(L"select 1", rows));
    EXPECT_LT(db_.QueryInt(L"select 1"), 0);
}

TEST_F(DatabaseTest, CreateTableStoresTheTextTheReaderExpectsAndAPlainIndex) {
    OpenWithTable();
    EXPECT_TRUE(db_.TableExists(L"tb"));
    EXPECT_FALSE(db_.TableExists(L"other"));
    std::vector<rowvault::Row> rows;
    ASSERT_TRUE(
        db_.Query(L"select sql from sqlite_master where type = 'table' and name = 'tb'", rows));
    ASSERT_EQ(rows.size(), 1u);
    // The exact text matters because the header promises this form verbatim: bare names, single
    // blanks, TEXT for each type code.
    EXPECT_EQ(rows[0]["sql"],
              "CREATE TABLE tb (_ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, value TEXT)");
    // The key flag must not make the column unique.
    EXPECT_TRUE(db_.Insert(L"tb", {{"name", "same"}}));
    EXPECT_TRUE(db_.Insert(L"tb", {{"name", "same"}}));
    // Exactly one index exists, the one made for the key-flagged name column.
    EXPECT_EQ(db_.QueryInt(
                  L"select count(*) from sqlite_master where type = 'index' and tbl_name = 'tb'"),
              1);
    // Names that would need quoting are refused rather than stored quoted.
    EXPECT_FALSE(db_.CreateTable(L"tb 2", TwoColumns().data()));
    EXPECT_FALSE(db_.CreateTable(L"tb2", TwoColumns("va lue").data()));
    // A refused CreateTable leaves nothing behind under the new name.
    EXPECT_FALSE(db_.TableExists(L"tb2"));
}

TEST_F(DatabaseTest, ValuesRoundTripByteForByte) {
    OpenWithTable();
    // Covers leading zeros, numeric-looking text, padding, the empty string, quotes, SQL text,
    // LIKE wildcards with backslashes, multi-byte UTF-8 and an embedded NUL; the last needs the
    // length-taking constructor because a plain literal would stop at the NUL.
    const std::string values[] = {"0123",
                                  "1e3",
                                  " 7 ",
                                  "",
                                  "it's \"quoted\"",
                                  "'; drop table tb; --",
                                  "100%_\\n\\",
                                  "\xE5\xBC\xA0\xE4\xB8\x89 \xF0\x9F\x98\x80",
                                  std::string("nul\0inside", 10)};
    for (const auto& v : values)
        ASSERT_TRUE(db_.Insert(L"tb", {{"name", "n"}, {"value", v}}));
    auto rows = All();
    ASSERT_EQ(rows.size(), std::size(values));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]["value"], values[i]) << i;
        // Ids come back as text, starting at 1 in insertion order.
        EXPECT_EQ(rows[i]["_ID"], std::to_string(i + 1));
    }
    // Update binds too, and the text affinity keeps leading zeros in comparisons.
    EXPECT_TRUE(db_.Update(L"tb", {{"value", "0042"}}, L"_ID = '1'"));
    EXPECT_EQ(All()[0]["value"], "0042");
    EXPECT_EQ(db_.QueryInt(L"select count(*) from tb where value = '0042'"), 1);
}

TEST_F(DatabaseTest, HostileTextNeverRunsAsASecondStatement) {
    OpenWithTable();
    ASSERT_TRUE(db_.Insert(L"tb", {{"name", "a"}, {"value", "1"}}));
    std::vector<rowvault::Row> rows;
    // Each statement below carries a second statement and must be refused as a whole, so the later
    // checks find tb intact with its one row.
    EXPECT_FALSE(db_.Query(L"select * from tb; drop table tb", rows));
    EXPECT_LT(db_.QueryInt(L"update tb set value = '2'; drop table tb"), 0);
    EXPECT_FALSE(db_.Delete(L"tb", L"1 = 1; drop table tb"));
    EXPECT_FALSE(db_.Update(L"tb", {{"value", "3"}}, L"1 = 1; drop table tb"));
    // Column names holding quotes are not bare names, and Insert and Update are expected to fail
    // on them before running anything.
    EXPECT_FALSE(db_.Insert(L"tb", {{"name\") values ('x'); drop table tb; --", "x"}}));
    EXPECT_FALSE(db_.Update(L"tb", {{"value\" = '9'; --", "x"}}, L""));
    EXPECT_TRUE(db_.TableExists(L"tb"));
    auto all = All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]["value"], "1");
    // Only the semicolon and whitespace follow the statement, so it still counts as one.
    EXPECT_TRUE(db_.Query(L"select * from tb;  \n", rows))
        << "a trailing semicolon is one statement";
}

TEST_F(DatabaseTest, QueryAndQueryIntResults) {
    OpenWithTable();
    // The row already present shows that Query appends to the vector instead of clearing it.
    std::vector<rowvault::Row> rows = {{{"kept", "1"}}};
    EXPECT_TRUE(db_.Query(L"select * from tb", rows)) << "no rows is still success";
    EXPECT_EQ(rows.size(), 1u) << "rows are appended";
    EXPECT_FALSE(db_.Query(L"select nosuch from tb", rows));
    // An insert with no columns is refused.
    EXPECT_FALSE(db_.Insert(L"tb", {}));

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(db_.Insert(L"tb", {{"name", "n"}, {"value", std::to_string(i)}}));
    // value is left out, so it is stored as NULL and read back as an empty string under a present
    // key.
    ASSERT_TRUE(db_.Insert(L"tb", {{"name", "null value"}}));
    rows.clear();
    ASSERT_TRUE(db_.Query(L"select value from tb where name = 'null value'", rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].count("value"), 1u);
    EXPECT_EQ(rows[0]["value"], "");

    struct Case {
        const wchar_t* sql;
        int expected;
    } cases[] = {
        {L"select count(*) as n from tb", 4},
        {L"select value from tb where name = 'none'", 0},
        {L"select '99999999999'", 2147483647},
        {L"select ' -12abc'", -12},
        {L"update tb set value = value + 1 where name = 'n'", 3},
        {L"delete from tb where name = 'none'", 0},
        {L"select broken syntax from", -1},
        {L"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db_.QueryInt(c.sql), c.expected) << std::wstring(c.sql).size();
}

TEST_F(DatabaseTest, TransactionsNestAsSavepoints) {
    OpenWithTable();
    // With depth zero there is nothing to end, so this fails.
    EXPECT_FALSE(db_.EndTransaction(true)) << "nothing open";
    ASSERT_TRUE(db_.BeginTransaction());
    ASSERT_TRUE(db_.Insert(L"tb", {{"name", "outer"}}));
    ASSERT_TRUE(db_.BeginTransaction());
    ASSERT_TRUE(db_.Insert(L"tb", {{"name", "inner rolled back"}}));
    // Rolling back the inner savepoint drops only the row inserted after it.
    EXPECT_TRUE(db_.EndTransaction(false));
    ASSERT_TRUE(db_.BeginTransaction());
    ASSERT_TRUE(db_.Insert(L"tb", {{"name", "inner kept"}}));
    EXPECT_TRUE(db_.EndTransaction(true));
    // Committing the outer level keeps outer and inner kept, giving two rows.
    EXPECT_TRUE(db_.EndTransaction(true));
    auto rows = All();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["name"], "outer");
    EXPECT_EQ(rows[1]["name"], "inner kept");

    ASSERT_TRUE(db_.BeginTransaction());
    ASSERT_TRUE(db_.Delete(L"tb", L""));
    // Rolling back the outer transaction undoes the delete of both rows.
    EXPECT_TRUE(db_.EndTransaction(false));
    EXPECT_EQ(All().size(), 2u);

    // Reopening rolls back what the old connection left open.
    ASSERT_TRUE(db_.BeginTransaction());
    ASSERT_TRUE(db_.Delete(L"tb", L""));
    // Open with a transaction still pending closes the old connection, which rolls back the
    // delete, so two rows remain.
    ASSERT_TRUE(db_.Open(L"t.db", L""));
    EXPECT_EQ(All().size(), 2u);
}

TEST_F(DatabaseTest, NewFilesAreOwnerOnly) {
    ASSERT_TRUE(db_.Open(L"t.db", L""));
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "t.db").c_str(), &st), 0);
    // New files must allow reading and writing by the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

#ifdef ROWVAULT_HAS_CODEC
TEST_F(DatabaseTest, PasswordEncryptsAndMustMatchOnReopen) {
    ASSERT_TRUE(db_.Open(L"secret.db", L"abcd1234"));
    ASSERT_TRUE(db_.CreateTable(L"tb", TwoColumns().data()));
    ASSERT_TRUE(db_.Insert(L"tb", {{"name", "visible-marker"}}));
    db_.Close();

    std::ifstream in(dir_ / "secret.db", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Neither the SQLite header text nor the inserted marker may appear in the raw bytes.
    EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
    EXPECT_EQ(bytes.find("visible-marker"), std::string::npos);

    // A wrong password fails and leaves the object closed, as does an empty one on the encrypted
    // file.
    EXPECT_FALSE(db_.Open(L"secret.db", L"abcd1235"));
    EXPECT_FALSE(db_.IsOpen());
    EXPECT_FALSE(db_.Open(L"secret.db", L""));
    ASSERT_TRUE(db_.Open(L"secret.db", L"abcd1234"));
    EXPECT_EQ(All().size(), 1u);
}
#else
TEST_F(DatabaseTest, PlainBackendRefusesAPassword) {
    // Without the codec a non-empty password makes Open fail.
    EXPECT_FALSE(db_.Open(L"secret.db", L"abcd1234"));
}
#endif

}  // namespace
