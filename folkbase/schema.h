// The store's table catalogue and the reconciliation of stored tables with it.
//
// The catalogue arrays are built once per process (thread-safe static
// initialisation) and shared by every component. EnsureTable runs on the
// caller's wrapper object, which is used from one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "folkbase/column_def.h"
#include "folkbase/rowvault_interface.h"

namespace Vantor::Parlo {

// The definition array of a catalogued table (key entry, columns, end entry),
// or null for a name outside the catalogue.
const ColumnDef* GetTableColumns(const std::string& table);

// Reads the column names of a stored CREATE statement: the first word of each
// entry between the first "(" and the first ")". False when the text cannot be
// read (no parentheses, no blank after "(").
bool ParseStoredColumns(const std::string& sql, std::vector<std::string>& names);

// Makes the table exist with exactly the catalogue's columns: creates a missing
// table, keeps a matching one with its rows, drops and re-creates one whose
// column list differs (its rows are lost). False on failure.
bool EnsureTable(IRowvault* db, const std::wstring& table);

}  // namespace Vantor::Parlo
