// Text helpers of the user store: the conversions at the wrapper, the one
// quoting rule for caller values in SQL, and reading rows into records.
//
// Every value that comes from a caller reaches SQL text only through SqlQuote:
// a single-quoted literal with each inner quote doubled. Column maps given to
// the wrapper's Insert and Update are bound there, never spliced.
// Thread-safe (pure functions).
#pragma once

#include <string>
#include <vector>

#include "folkbase/ifolkbase.h"
#include "folkbase/rowvault_interface.h"
#include "platform/core/text.h"

namespace Vantor::Parlo {

// Conversions through the given code page (UTF-8 for database values, 936 for
// the pinyin key): the length is asked first, an empty conversion gives an
// empty text, and the result ends at the first NUL.
std::wstring Utf8ToWide(const std::string& bytes, UINT codePage = CP_UTF8);
std::string WideToUtf8(const std::wstring& text, UINT codePage = CP_UTF8);

// 'text' with every single quote doubled.
std::wstring SqlQuote(const std::wstring& text);
std::wstring IntText(long long value);
// The decimal integer at the start of the text (leading blanks and one sign
// allowed; 0 when no digit comes first), saturated to the int range.
int LeadingInt(const std::string& text);
inline int LeadingInt(const std::wstring& text) {
    return LeadingInt(WideToUtf8(text));
}

// The column's value as wide text; a column the row lacks reads as empty.
std::wstring ColumnText(const RowvaultRow& row, const char* column);

// The UTF-8 value of a wide map's field; a field the map lacks reads as empty.
std::string WideField(const WideRow& fields, const wchar_t* name);
// Every entry of a wide map, names and values, as UTF-8.
RowvaultRow Utf8RowOf(const WideRow& row);

// A record field bound to its column of the same name.
template <class Record>
struct TextField {
    const char* column;
    std::wstring Record::*member;
};

template <class Record, size_t N>
void FillRecord(Record& record, const RowvaultRow& row, const TextField<Record> (&fields)[N]) {
    for (const auto& f : fields)
        record.*(f.member) = ColumnText(row, f.column);
}

template <class Record, size_t N>
void AddColumns(RowvaultRow& row, const Record& record, const TextField<Record> (&fields)[N]) {
    for (const auto& f : fields)
        row[f.column] = WideToUtf8(record.*(f.member));
}

// One record per row, appended in row order.
template <class Record, size_t N>
void AppendRecords(std::vector<Record>& records, const std::vector<RowvaultRow>& rows,
                   const TextField<Record> (&fields)[N]) {
    for (const auto& row : rows) {
        Record record;
        FillRecord(record, row, fields);
        records.push_back(std::move(record));
    }
}

}  // namespace Vantor::Parlo
