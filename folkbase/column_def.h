// ColumnDef: one entry of a table definition handed to the database wrapper's
// CreateTable as it lies in memory. The layout is a record exchanged with a
// library outside the store, so it is fixed at 212 bytes: the name as UTF-16
// (not wchar_t, which is 32-bit here), then kind, type code and key flag.
// Plain data; no thread-safety concerns.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vantor::Parlo {

enum ColumnKind : int32_t {
    kColumnKindColumn = 0,  // an ordinary column
    kColumnKindKey = 1,     // the leading integer key, stands for _ID
    kColumnKindEnd = 2,     // ends the array
};

struct ColumnDef {
    char16_t name[100];  // NUL-terminated and NUL-filled; empty for key and end entries
    int32_t kind;
    int32_t type;     // 1, 2 or 5 for a column; 0 otherwise
    int32_t keyFlag;  // 1 on a key column
};

static_assert(sizeof(ColumnDef) == 212);
static_assert(offsetof(ColumnDef, kind) == 200);
static_assert(offsetof(ColumnDef, type) == 204);
static_assert(offsetof(ColumnDef, keyFlag) == 208);

}  // namespace Vantor::Parlo
