// IRowvault: the outside SQLite wrapper as the user store calls it. One object
// serves one database file; its last Release closes the file.
//
// Texts: table names, statements, conditions, folders, file names and the
// password are wide; column names and values are UTF-8. Rows come back as maps
// from result column name to UTF-8 text.
// Thread safety: one object is used from one thread at a time.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "folkbase/column_def.h"
#include "public/base/component.h"

inline constexpr GUID IID_IRowvault =
    Vantor::GuidFromString("{5F301DC9-E6A6-4D8B-AD4A-77D444050C9C}");

namespace Vantor {

using RowvaultRow = std::map<std::string, std::string>;

class IRowvault : public IComponent {
public:
    virtual bool SetFolder(const std::wstring& folder) = 0;                         // slot 5
    virtual bool Open(const std::wstring& file, const std::wstring& password) = 0;  // slot 6
    virtual bool BeginTransaction() = 0;                                            // slot 7
    virtual bool EndTransaction(bool commit) = 0;                                   // slot 8
    virtual void Reserved() = 0;                              // slot 9, never called
    virtual bool TableExists(const std::wstring& table) = 0;  // slot 10
    virtual bool DropTable(const std::wstring& table) = 0;    // slot 11
    virtual bool CreateTable(const std::wstring& table,
                             const Parlo::ColumnDef* defs) = 0;                  // slot 12
    virtual bool Insert(const std::wstring& table, const RowvaultRow& row) = 0;  // slot 13
    // `where` is the text after WHERE; empty means every row.
    virtual bool Update(const std::wstring& table, const RowvaultRow& row,
                        const std::wstring& where) = 0;
    virtual bool Delete(const std::wstring& table, const std::wstring& where) = 0;    // slot 15
    virtual bool Query(const std::wstring& sql, std::vector<RowvaultRow>& rows) = 0;  // slot 16
    virtual int QueryInt(const std::wstring& sql) = 0;                                // slot 17

protected:
    ~IRowvault() = default;
};

}  // namespace Vantor
