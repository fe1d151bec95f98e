#include "outside/rowvault/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace rowvault {

namespace {

// Two programs may open the same system database; a writer waits this long for
// the other's lock before the statement fails.
constexpr int kBusyTimeoutMs = 5000;

// A prepared statement for one use: finalized afterwards, or, when it belongs
// to the connection's cache, reset for the next use.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    bool cached = false;
    ~Statement() {
        if (!cached) {
            sqlite3_finalize(stmt);
        } else if (stmt) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    }
};

// Inserts of one column set repeat (a batch of records); their text holds no
// values, so a few of them are kept prepared.
constexpr size_t kCachedInserts = 32;

bool OnlyBlanks(const char* p) {
    for (; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';')
            return false;
    return true;
}

// Prepares exactly one statement; a text with anything but blanks after the
// first statement is refused, so a value that escaped its quotes cannot run a
// second statement.
bool Prepare(sqlite3* db, const std::string& sql, Statement& st) {
    if (!db)
        return false;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st.stmt, &tail) !=
        SQLITE_OK)
        return false;
    if (!st.stmt)
        return false;  // empty text
    return tail == nullptr || OnlyBlanks(tail);
}

// Binds the row's values in map order (the order the statement named them) and
// runs the statement to its end.
bool BindAndRun(Statement& st, const Row& row) {
    int i = 1;
    for (const auto& [column, value] : row)
        sqlite3_bind_text(st.stmt, i++, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
    return sqlite3_step(st.stmt) == SQLITE_DONE;
}

int ParseIntSaturated(const unsigned char* text) {
    if (!text)
        return 0;
    const char* p = reinterpret_cast<const char*>(text);
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
            break;
        }
    }
    if (negative)
        return value > INT_MAX ? INT_MIN : -static_cast<int>(value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

std::string ColumnNameOf(const char16_t* name) {
    std::string out;
    for (size_t i = 0; i < 100 && name[i]; ++i) {
        if (name[i] > 0x7F)
            return {};
        out += static_cast<char>(name[i]);
    }
    return out;
}

}  // namespace

std::string ToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool IsBareName(const std::string& name) {
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

std::string QuoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

Database::~Database() {
    Close();
}

void Database::ClearCache() {
    for (auto& [sql, stmt] : inserts_)
        sqlite3_finalize(stmt);
    inserts_.clear();
}

void Database::Close() {
    ClearCache();
    if (!db_)
        return;
    if (depth_ > 0)
        Exec("ROLLBACK");
    depth_ = 0;
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool Database::Exec(const char* sql) {
    return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool Database::SetFolder(const std::wstring& folder) {
    std::string path = ToUtf8(folder);
    if (path.empty())
        return false;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (!std::filesystem::is_directory(path, ec))
        return false;
    folder_ = path;
    return true;
}

bool Database::Open(const std::wstring& file, const std::wstring& password) {
    Close();
    std::string name = ToUtf8(file);
    if (name.empty())
        return false;
    std::string path = folder_.empty() ? name : folder_ + "/" + name;
    const std::string key = ToUtf8(password);
#ifndef ROWVAULT_HAS_CODEC
    // Without the cipher a password would protect nothing; refuse rather than
    // leave the saved logins in the clear while the caller believes otherwise.
    if (!key.empty())
        return false;
#endif
    // New files are readable by their owner only (journals inherit the mode).
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
#ifdef ROWVAULT_HAS_CODEC
    if (!key.empty() && sqlite3_key(db, key.data(), static_cast<int>(key.size())) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
#endif
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // A wrong password (or a plain open of an encrypted file) fails here with
    // "file is encrypted or is not a database".
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    db_ = db;
    return true;
}

bool Database::BeginTransaction() {
    if (!db_)
        return false;
    // The outermost level takes the write lock at once, so two processes on one
    // file wait for each other instead of failing on a lock upgrade.
    const std::string sql =
        depth_ == 0 ? "BEGIN IMMEDIATE" : "SAVEPOINT rv_" + std::to_string(depth_);
    if (!Exec(sql.c_str()))
        return false;
    ++depth_;
    return true;
}

bool Database::EndTransaction(bool commit) {
    if (!db_ || depth_ == 0)
        return false;
    if (sqlite3_get_autocommit(db_)) {
        // SQLite already rolled the whole transaction back after an error.
        depth_ = 0;
        return !commit;
    }
    --depth_;
    if (depth_ == 0) {
        if (commit && Exec("COMMIT"))
            return true;
        Exec("ROLLBACK");
        return !commit;
    }
    const std::string name = "rv_" + std::to_string(depth_);
    if (!commit)
        Exec(("ROLLBACK TO " + name).c_str());
    return Exec(("RELEASE " + name).c_str());
}

bool Database::TableExists(const std::wstring& table) {
    Statement st;
    if (!Prepare(db_, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?", st))
        return false;
    const std::string name = ToUtf8(table);
    sqlite3_bind_text(st.stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    return sqlite3_step(st.stmt) == SQLITE_ROW;
}

bool Database::DropTable(const std::wstring& table) {
    if (!db_)
        return false;
    return Exec(("DROP TABLE IF EXISTS " + QuoteIdentifier(ToUtf8(table))).c_str());
}

bool Database::CreateTable(const std::wstring& table, const Vantor::Parlo::ColumnDef* defs) {
    using Vantor::Parlo::kColumnKindColumn;
    using Vantor::Parlo::kColumnKindEnd;
    using Vantor::Parlo::kColumnKindKey;
    if (!db_ || !defs)
        return false;
    // Bare names only: the stored text is read back word by word, and a quoted
    // name would never compare equal again.
    const std::string name = ToUtf8(table);
    if (!IsBareName(name))
        return false;
    std::string sql = "CREATE TABLE " + name + " (";
    std::vector<std::string> keyed;
    bool first = true;
    for (const auto* d = defs;; ++d) {
        if (d->kind == kColumnKindEnd)
            break;
        std::string column;
        if (d->kind == kColumnKindKey) {
            column = "_ID INTEGER PRIMARY KEY AUTOINCREMENT";
        } else if (d->kind == kColumnKindColumn) {
            const std::string cname = ColumnNameOf(d->name);
            if (!IsBareName(cname))
                return false;
            column = cname + " TEXT";
            if (d->keyFlag == 1)
                keyed.push_back(cname);
        } else {
            return false;
        }
        sql += (first ? "" : ", ") + column;
        first = false;
    }
    if (first)
        return false;
    sql += ")";
    // Table and indexes in one step, so a failure leaves no half-made table.
    if (!BeginTransaction())
        return false;
    bool ok = Exec(sql.c_str());
    for (size_t i = 0; ok && i < keyed.size(); ++i)
        ok = Exec(
            ("CREATE INDEX ix_" + name + "_" + keyed[i] + " ON " + name + " (" + keyed[i] + ")")
                .c_str());
    EndTransaction(ok);
    return ok;
}

bool Database::Insert(const std::wstring& table, const Row& row) {
    if (!db_ || row.empty())
        return false;
    std::string columns, marks;
    for (const auto& [column, value] : row) {
        if (!columns.empty()) {
            columns += ", ";
            marks += ", ";
        }
        columns += QuoteIdentifier(column);
        marks += "?";
    }
    const std::string sql = "INSERT INTO " + QuoteIdentifier(ToUtf8(table)) + " (" + columns +
                            ") VALUES (" + marks + ")";
    Statement st;
    auto hit = inserts_.find(sql);
    if (hit != inserts_.end()) {
        st.stmt = hit->second;
        st.cached = true;
    } else {
        if (!Prepare(db_, sql, st))
            return false;
        if (inserts_.size() >= kCachedInserts)
            ClearCache();
        inserts_.emplace(sql, st.stmt);
        st.cached = true;
    }
    return BindAndRun(st, row);
}

bool Database::Update(const std::wstring& table, const Row& row, const std::wstring& where) {
    if (!db_ || row.empty())
        return false;
    std::string sql = "UPDATE " + QuoteIdentifier(ToUtf8(table)) + " SET ";
    bool first = true;
    for (const auto& [column, value] : row) {
        sql += (first ? "" : ", ") + QuoteIdentifier(column) + " = ?";
        first = false;
    }
    if (!where.empty())
        sql += " WHERE " + ToUtf8(where);
    Statement st;
    if (!Prepare(db_, sql, st))
        return false;
    return BindAndRun(st, row);
}

bool Database::Delete(const std::wstring& table, const std::wstring& where) {
    std::string sql = "DELETE FROM " + QuoteIdentifier(ToUtf8(table));
    if (!where.empty())
        sql += " WHERE " + ToUtf8(where);
    Statement st;
    if (!Prepare(db_, sql, st))
        return false;
    return sqlite3_step(st.stmt) == SQLITE_DONE;
}

bool Database::Query(const std::wstring& sql, std::vector<Row>& rows) {
    Statement st;
    if (!Prepare(db_, ToUtf8(sql), st))
        return false;
    const int columns = sqlite3_column_count(st.stmt);
    std::vector<Row> result;
    int rc;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
        Row row;
        for (int c = 0; c < columns; ++c) {
            const char* name = sqlite3_column_name(st.stmt, c);
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.stmt, c));
            const int bytes = sqlite3_column_bytes(st.stmt, c);
            row[name ? name : ""] =
                text ? std::string(text, static_cast<size_t>(bytes)) : std::string();
        }
        result.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        return false;
    rows.insert(rows.end(), std::make_move_iterator(result.begin()),
                std::make_move_iterator(result.end()));
    return true;
}

int Database::QueryInt(const std::wstring& sql) {
    Statement st;
    if (!Prepare(db_, ToUtf8(sql), st))
        return -1;
    if (sqlite3_column_count(st.stmt) > 0) {
        const int rc = sqlite3_step(st.stmt);
        if (rc == SQLITE_ROW)
            return ParseIntSaturated(sqlite3_column_text(st.stmt, 0));
        return rc == SQLITE_DONE ? 0 : -1;
    }
    if (sqlite3_step(st.stmt) != SQLITE_DONE)
        return -1;
    return sqlite3_changes(db_);
}

}  // namespace rowvault
