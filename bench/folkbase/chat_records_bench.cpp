// 10,000 chat records saved in one transaction and read back conversation by
// conversation: through the user store (IFolkbase over rowvault) and through
// raw prepared sqlite3 statements on an identical table, in alternating rounds.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/common/rounds.h"
#include "folkbase/folkbase.h"
#include "folkbase/store_text.h"
#include "outside/rowvault/rowvault_object.h"

namespace {

namespace fs = std::filesystem;
using Vantor::Parlo::ChatRecord;

// With groupId set from i % kConversations, each of the 10 conversations holds 1,000 of the 10,000
// records; record 37, for example, goes to "g7".
constexpr int kRecords = 10000;
constexpr int kConversations = 10;

// The directory name carries the process id and the caller's name, such as
// folkbase_bench_<pid>_store; removing it first clears anything left by an earlier run with the
// same pid.
fs::path BenchDir(const char* name) {
    auto dir =
        fs::temp_directory_path() / ("folkbase_bench_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Only name, g_uuid, content and groupId depend on i; filePath and fileTime stay
// default-constructed and empty. The content contains a single quote, so both paths store text
// with that character.
ChatRecord Record(int i) {
    ChatRecord r;
    r.name = L"name" + std::to_wstring(i);
    r.g_uuid = L"uuid-" + std::to_wstring(i);
    r.vt_id = L"1001";
    r.content = L"message text number " + std::to_wstring(i) + L" with it's quote";
    r.length = L"30";
    r.fileType = L"0";
    r.time = L"2024-01-02 10:00:00";
    r.flag = L"1";
    r.friendId = L"42";
    r.groupId = L"g" + std::to_wstring(i % kConversations);
    r.unReadFlag = L"1";
    return r;
}

// Each round clears the chat table outside the timing, then times one transaction of 10,000 adds
// followed by one page read per conversation.
void BM_Folkbase(benchmark::State& state) {
    const auto dir = BenchDir("store");
    auto* store = new Vantor::ComObject<Vantor::Parlo::Folkbase>(
        new Vantor::ComObject<rowvault::RowvaultObject>(),
        new Vantor::ComObject<rowvault::RowvaultObject>(), L"");
    // The opens run in order and stop at the first failure, which skips the benchmark.
    if (!store->OpenSystemDb(dir.wstring()) || !store->OpenUserDb(L"1001") ||
        !store->InitUserTables(L"1001")) {
        state.SkipWithError("open failed");
        return;
    }
    // The records are built before the loop, so building them is never timed.
    std::vector<ChatRecord> records;
    for (int i = 0; i < kRecords; ++i)
        records.push_back(Record(i));
    // Counts rows across all rounds for the check after the loop.
    size_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this untimed clear, rows would pile up; by the second round each conversation
        // would return 2,000 rows and the row count check would fail.
        store->ClearChatRecords();
        state.ResumeTiming();
        store->BeginUserTransaction();
        for (const auto& r : records)
            store->AddChatRecord(r);
        store->EndUserTransaction(true);
        for (int g = 0; g < kConversations; ++g) {
            std::vector<ChatRecord> out;
            // A page size of kRecords with page 1 is large enough to return a whole conversation,
            // 1,000 rows, in one call.
            store->GetChatRecordPage(kRecords, 1, out, L"g" + std::to_wstring(g), L"0", false);
            read += out.size();
        }
    }
    // Every round must read back exactly the 10,000 rows it wrote; five iterations, for example,
    // must total 50,000.
    if (read != static_cast<size_t>(kRecords) * state.iterations())
        state.SkipWithError("wrong row count");
    store->Release();
    fs::remove_all(dir);
}

// The same work with prepared statements, values bound and read back into the
// same records (wide texts), no maps in between.
void BM_RawSqlite(benchmark::State& state) {
    const auto dir = BenchDir("raw");
    sqlite3* db = nullptr;
    sqlite3_open_v2((dir / "vtuser.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                    nullptr);
    // _ID plus the 13 text columns that the insert binds and the select reads.
    sqlite3_exec(db,
                 "CREATE TABLE tb_chat_record (_ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, "
                 "g_uuid TEXT, "
                 "vt_id TEXT, content TEXT, length TEXT, fileType TEXT, filePath TEXT, fileTime "
                 "TEXT, time TEXT, "
                 "flag TEXT, friendId TEXT, groupId TEXT, unReadFlag TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO tb_chat_record (name, g_uuid, vt_id, content, length, fileType, filePath, "
        "fileTime, time, flag, friendId, groupId, unReadFlag) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
        -1, &insert, nullptr);
    // Rows for one groupId in insertion order, with the row limit bound to kRecords, as on the
    // store path.
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT name, g_uuid, vt_id, content, length, fileType, filePath, fileTime, time, flag, "
        "friendId, groupId, unReadFlag FROM tb_chat_record WHERE groupId = ? ORDER BY _ID LIMIT ? "
        "OFFSET 0",
        -1, &select, nullptr);
    std::vector<ChatRecord> records;
    for (int i = 0; i < kRecords; ++i)
        records.push_back(Record(i));
    // The order matches both the insert's placeholders and the select's columns, so index c is
    // parameter c + 1 and result column c.
    std::wstring ChatRecord::*fields[] = {
        &ChatRecord::name,      &ChatRecord::g_uuid,   &ChatRecord::vt_id,    &ChatRecord::content,
        &ChatRecord::length,    &ChatRecord::fileType, &ChatRecord::filePath, &ChatRecord::fileTime,
        &ChatRecord::time,      &ChatRecord::flag,     &ChatRecord::friendId, &ChatRecord::groupId,
        &ChatRecord::unReadFlag};
    size_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_exec(db, "DELETE FROM tb_chat_record", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        // Wraps all 10,000 inserts in one transaction, matching BeginUserTransaction and
        // EndUserTransaction on the store path.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const auto& r : records) {
            for (int c = 0; c < 13; ++c) {
                // SQLITE_TRANSIENT makes sqlite copy the text, because v is destroyed at the end
                // of each pass through the inner loop.
                const std::string v = Vantor::Parlo::WideToUtf8(r.*fields[c]);
                sqlite3_bind_text(insert, c + 1, v.data(), static_cast<int>(v.size()),
                                  SQLITE_TRANSIENT);
            }
            sqlite3_step(insert);
            // The reset lets the statement run again; all 13 bindings are replaced before the next
            // step.
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        for (int g = 0; g < kConversations; ++g) {
            std::vector<ChatRecord> out;
            const std::string group = "g" + std::to_string(g);
            sqlite3_bind_text(select, 1, group.data(), static_cast<int>(group.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_int(select, 2, kRecords);
            while (sqlite3_step(select) == SQLITE_ROW) {
                ChatRecord r;
                for (int c = 0; c < 13; ++c) {
                    const auto* text =
                        reinterpret_cast<const char*>(sqlite3_column_text(select, c));
                    // A null column pointer becomes "", and the byte count taken after
                    // sqlite3_column_text gives the UTF-8 length to copy.
                    r.*fields[c] = Vantor::Parlo::Utf8ToWide(std::string(
                        text ? text : "", static_cast<size_t>(sqlite3_column_bytes(select, c))));
                }
                out.push_back(std::move(r));
            }
            // The reset after the last row lets the next conversation's bind and step start fresh.
            sqlite3_reset(select);
            read += out.size();
        }
    }
    if (read != static_cast<size_t>(kRecords) * state.iterations())
        state.SkipWithError("wrong row count");
    // Both statements are finalized before the connection is closed.
    sqlite3_finalize(insert);
    sqlite3_finalize(select);
    sqlite3_close_v2(db);
    fs::remove_all(dir);
}

BENCHMARK(BM_Folkbase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSqlite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (vt::bench::Init("folkbase", &argc, argv)) {
        vt::bench::Comparison c;
        c.what = "10,000 chat records saved and read back, speed: user store / raw sqlite3";
        // The patterns are anchored so that each matches only one benchmark name.
        c.ours = "^BM_Folkbase$", c.baseline = "^BM_RawSqlite$", c.goal = 0.5;
        vt::bench::Compare(c);
    }
    return vt::bench::Finish();
}
