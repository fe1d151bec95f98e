// RowvaultObject: the IRowvault component over one Database. The library
// hands it out through CreateObject; hosts that link the wrapper statically
// (benchmarks, tests) create it as ComObject<RowvaultObject>.
// Thread safety and ownership as Database.
#pragma once

#include "folkbase/rowvault_interface.h"
#include "outside/rowvault/database.h"

namespace rowvault {

// Each IRowvault call is forwarded to the one Database member; the object keeps no state of its
// own beside it.
class RowvaultObject : public Vantor::IRowvault {
public:
    virtual ~RowvaultObject() = default;

    // All three accepted GUIDs get the same IRowvault pointer; any other GUID leaves out untouched
    // and gives E_NOINTERFACE.
    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) {
        if (IsEqualGUID(iid, IID_IVantorUnknown) || IsEqualGUID(iid, IID_IComponent) ||
            IsEqualGUID(iid, IID_IRowvault)) {
            *out = static_cast<Vantor::IRowvault*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    // The lifecycle hooks ignore their arguments, so nothing is opened until a caller sets a
    // folder and calls Open.
    void Initialize(Vantor::IHubroster*, void*) override {}
    void Uninitialize(Vantor::IHubroster*) override {}
    bool SetFolder(const std::wstring& folder) override { return db_.SetFolder(folder); }
    bool Open(const std::wstring& file, const std::wstring& password) override {
        return db_.Open(file, password);
    }
    bool BeginTransaction() override { return db_.BeginTransaction(); }
    bool EndTransaction(bool commit) override { return db_.EndTransaction(commit); }
    // Reserved is part of the interface and does nothing here.
    void Reserved() override {}
    bool TableExists(const std::wstring& table) override { return db_.TableExists(table); }
    bool DropTable(const std::wstring& table) override { return db_.DropTable(table); }
    bool CreateTable(const std::wstring& table, const Vantor::Parlo::ColumnDef* defs) override {
        return db_.CreateTable(table, defs);
    }
    // The RowvaultRow is handed straight to Database::Insert, whose values are bound as
    // parameters.
    bool Insert(const std::wstring& table, const Vantor::RowvaultRow& row) override {
        return db_.Insert(table, row);
    }
    bool Update(const std::wstring& table, const Vantor::RowvaultRow& row,
                const std::wstring& where) override {
        return db_.Update(table, row, where);
    }
    bool Delete(const std::wstring& table, const std::wstring& where) override {
        return db_.Delete(table, where);
    }
    // The non-const vector<RowvaultRow>& can bind to Database::Query's vector<Row>& only because
    // RowvaultRow names the same type as rowvault::Row, so rows are appended in place without a
    // copy.
    bool Query(const std::wstring& sql, std::vector<Vantor::RowvaultRow>& rows) override {
        return db_.Query(sql, rows);
    }
    int QueryInt(const std::wstring& sql) override { return db_.QueryInt(sql); }

private:
    // A value member, so its destructor closes the file and rolls back any open transaction when
    // the object is destroyed.
    Database db_;
};

}  // namespace rowvault
