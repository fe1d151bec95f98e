// Database: one SQLite (or SQLCipher) connection as the user store's wrapper
// offers it: a folder, a file opened with a password, nested transactions,
// table creation in a fixed textual form, and row operations whose values are
// always bound as parameters.
//
// Thread safety: none; one object is used from one thread at a time.
// Ownership: the object owns its connection; destroying it closes the file and
// rolls back a transaction still open.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "folkbase/column_def.h"

struct sqlite3;
struct sqlite3_stmt;

namespace rowvault {

using Row = std::map<std::string, std::string>;

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // True when the folder exists or could be made (parents included); '\' counts
    // as a separator and trailing separators are ignored. Empty gives false.
    bool SetFolder(const std::wstring& folder);
    // Opens or creates the file in the folder. A non-empty password encrypts the
    // file; a file reopens only with the password it was made with. Any earlier
    // connection of this object is closed first.
    bool Open(const std::wstring& file, const std::wstring& password);
    void Close();
    bool IsOpen() const { return db_ != nullptr; }

    // Transactions nest: an inner Begin/End pair is a savepoint of the outer one.
    bool BeginTransaction();
    bool EndTransaction(bool commit);

    bool TableExists(const std::wstring& table);
    bool DropTable(const std::wstring& table);
    // Stores "CREATE TABLE t (_ID INTEGER PRIMARY KEY AUTOINCREMENT, c1 TEXT, ...)"
    // exactly: bare names, one blank, TEXT for every type code so that values
    // come back as written. A key flag adds a plain (non-unique) index.
    bool CreateTable(const std::wstring& table, const Vantor::Parlo::ColumnDef* defs);
    bool Insert(const std::wstring& table, const Row& row);
    bool Update(const std::wstring& table, const Row& row, const std::wstring& where);
    bool Delete(const std::wstring& table, const std::wstring& where);
    // Runs one statement (text holding more than one is refused); one map per
    // result row keyed by column name, NULL read as empty text.
    bool Query(const std::wstring& sql, std::vector<Row>& rows);
    // A select gives its first column of the first row as an integer (0 without
    // a row); other statements give the number of changed rows; failure -1.
    int QueryInt(const std::wstring& sql);

private:
    bool Exec(const char* sql);
    void ClearCache();

    sqlite3* db_ = nullptr;
    std::string folder_;
    int depth_ = 0;
    std::unordered_map<std::string, sqlite3_stmt*> inserts_;  // prepared inserts by text
};

// UTF-8 of a wide text (one code point per wchar_t).
std::string ToUtf8(const std::wstring& text);
// Whether the text is a bare SQL name: [A-Za-z_][A-Za-z0-9_]*.
bool IsBareName(const std::string& name);
// "name" with every inner double quote doubled.
std::string QuoteIdentifier(const std::string& name);

}  // namespace rowvault
