// Test support: a wrapper object over a real database file that records every
// call and can fail the calls a test picks, and a fixture that builds a
// Folkbase over two of them in a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "folkbase/folkbase.h"
#include "folkbase/store_text.h"
#include "outside/rowvault/database.h"

namespace folkbase_test {

using Vantor::RowvaultRow;
using Vantor::Parlo::ColumnDef;

// Each call is recorded as "<Operation> <first argument>" in UTF-8, such as
// "Query select * from tb_login_info" or "CreateTable tb_classes_info".
class RecordingVault : public Vantor::IRowvault {
public:
    virtual ~RecordingVault() = default;
    // Answers only the vault interface and the base unknown interface, both with the same pointer;
    // any other id gives E_NOINTERFACE.
    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) {
        if (!IsEqualGUID(iid, IID_IRowvault) && !IsEqualGUID(iid, IID_IVantorUnknown))
            return E_NOINTERFACE;
        *out = static_cast<Vantor::IRowvault*>(this);
        return S_OK;
    }

    // Holds every call in order, recorded before it runs, so a call failed by failWhen still
    // appears.
    std::vector<std::string> calls;
    std::function<bool(const std::string& call)> failWhen;  // true fails the call

    // rfind at position 0 only tests whether c starts with prefix, so Called("DropTable") matches
    // "DropTable tb_userApp_info".
    bool Called(const std::string& prefix) const {
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    size_t CountCalls(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& c : calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }
    // Reaches the database directly, past the log and failWhen, so direct reads and writes through
    // it are neither recorded nor failed.
    rowvault::Database& db() { return db_; }

    void Initialize(Vantor::IHubroster*, void*) override {}
    void Uninitialize(Vantor::IHubroster*) override {}
    bool SetFolder(const std::wstring& folder) override {
        return Log("SetFolder", folder) && db_.SetFolder(folder);
    }
    bool Open(const std::wstring& file, const std::wstring& password) override {
        return Log("Open", file) && db_.Open(file, password);
    }
    bool BeginTransaction() override {
        return Log("BeginTransaction", L"") && db_.BeginTransaction();
    }
    bool EndTransaction(bool commit) override {
        // A rollback is logged as "Rollback", not "EndTransaction", so tests can find it by
        // prefix.
        return Log(commit ? "EndTransaction" : "Rollback", L"") && db_.EndTransaction(commit);
    }
    void Reserved() override {}
    bool TableExists(const std::wstring& t) override {
        return Log("TableExists", t) && db_.TableExists(t);
    }
    bool DropTable(const std::wstring& t) override {
        return Log("DropTable", t) && db_.DropTable(t);
    }
    bool CreateTable(const std::wstring& t, const ColumnDef* defs) override {
        return Log("CreateTable", t) && db_.CreateTable(t, defs);
    }
    bool Insert(const std::wstring& t, const RowvaultRow& row) override {
        return Log("Insert", t) && db_.Insert(t, row);
    }
    bool Update(const std::wstring& t, const RowvaultRow& row, const std::wstring& where) override {
        // The where clause is appended to the table name so failWhen can pick out a single update
        // or delete.
        return Log("Update", t + L" " + where) && db_.Update(t, row, where);
    }
    bool Delete(const std::wstring& t, const std::wstring& where) override {
        return Log("Delete", t + L" " + where) && db_.Delete(t, where);
    }
    bool Query(const std::wstring& sql, std::vector<RowvaultRow>& rows) override {
        return Log("Query", sql) && db_.Query(sql, rows);
    }
    int QueryInt(const std::wstring& sql) override {
        // A failed QueryInt yields -1 instead of false, and the counting calls pass that value on.
        return Log("QueryInt", sql) ? db_.QueryInt(sql) : -1;
    }

private:
    bool Log(const char* op, const std::wstring& arg) {
        calls.push_back(std::string(op) + " " + rowvault::ToUtf8(arg));
        // With no failWhen set, no call fails. When it does fail a call, the && in each wrapper
        // skips the database call.
        return !(failWhen && failWhen(calls.back()));
    }
    rowvault::Database db_;
};

using Vault = Vantor::ComObject<RecordingVault>;
using Store = Vantor::ComObject<Vantor::Parlo::Folkbase>;

// The folder name carries the process id and the test name so concurrent runs and tests never
// share a folder, and any leftover from an earlier run is removed first.
inline std::filesystem::path FreshTempDir(const std::string& tag) {
    auto dir = std::filesystem::temp_directory_path() /
               ("folkbase_" + tag + "_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = FreshTempDir("store");
        sys_ = new Vault();
        user_ = new Vault();
        store_ = new Store(sys_, user_, L"");
    }
    void TearDown() override {
        // Only the store is released, since it owns both vaults.
        store_->Release();
        std::filesystem::remove_all(dir_);
    }
    // Opens both databases for user 1001 and prepares the user tables.
    void OpenAll() {
        ASSERT_TRUE(store_->OpenSystemDb(dir_.wstring()));
        ASSERT_TRUE(store_->OpenUserDb(L"1001"));
        ASSERT_TRUE(store_->InitUserTables(L"1001"));
        // The setup calls are cleared so each test's log holds only its own calls.
        sys_->calls.clear();
        user_->calls.clear();
    }
    std::vector<RowvaultRow> UserRows(const std::wstring& sql) {
        std::vector<RowvaultRow> rows;
        // UserRows and UserInt go through db(), so they read the data even while failWhen is set
        // and add nothing to the log.
        EXPECT_TRUE(user_->db().Query(sql, rows)) << rowvault::ToUtf8(sql);
        return rows;
    }
    int UserInt(const std::wstring& sql) { return user_->db().QueryInt(sql); }

    std::filesystem::path dir_;
    Vault* sys_ = nullptr;   // owned by the store
    Vault* user_ = nullptr;  // owned by the store
    Store* store_ = nullptr;
};

}  // namespace folkbase_test
