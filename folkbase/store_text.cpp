/*
 * Converts text between wide strings and byte strings through the Windows code-page calls, quotes
 * text as an SQL literal, reads a leading decimal integer with saturation, and moves values
 * between UTF-8 row maps and wide text. Both conversions run the same way: ask for the needed
 * length, convert into a buffer of that size, then cut at the first NUL. ColumnText, WideField and
 * Utf8RowOf are built on those two conversions, so a missing entry or a failed conversion gives
 * empty text.
 */
#include "folkbase/store_text.h"

#include <climits>

namespace Vantor::Parlo {

std::wstring Utf8ToWide(const std::string& bytes, UINT codePage) {
    if (bytes.empty())
        return {};
    const int size = static_cast<int>(bytes.size());
    // With a null buffer the call returns only the count it needs; zero or less means nothing
    // could be converted, and the result is then empty text rather than an error.
    const int needed = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (needed <= 0)
        return {};
    std::wstring out(static_cast<size_t>(needed), L'\0');
    const int written = MultiByteToWideChar(codePage, 0, bytes.data(), size, out.data(), needed);
    if (written <= 0)
        return {};
    out.resize(static_cast<size_t>(written));
    // The result is cut at an embedded NUL, so the five bytes "ab\0cd" come back as L"ab".
    const size_t nul = out.find(L'\0');
    if (nul != std::wstring::npos)
        out.resize(nul);
    return out;
}

std::string WideToUtf8(const std::wstring& text, UINT codePage) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    // This is the same two-call pattern as Utf8ToWide: the length first, then the conversion. The
    // sizes are cast to int because the Windows calls take int lengths.
    const int needed =
        WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return {};
    std::string out(static_cast<size_t>(needed), '\0');
    const int written =
        WideCharToMultiByte(codePage, 0, text.data(), size, out.data(), needed, nullptr, nullptr);
    if (written <= 0)
        return {};
    out.resize(static_cast<size_t>(written));
    const size_t nul = out.find('\0');
    if (nul != std::string::npos)
        out.resize(nul);
    return out;
}

// Only the single quote is escaped, by doubling it, so "it's" becomes 'it''s'. Percent,
// underscore, backslash and double quotes are copied as they are. The reserve covers only the two
// outer quotes, so each doubled quote can grow the string.
std::wstring SqlQuote(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size() + 2);
    out += L'\'';
    for (wchar_t c : text) {
        if (c == L'\'')
            out += L'\'';
        out += c;
    }
    out += L'\'';
    return out;
}

std::wstring IntText(long long value) {
    return std::to_wstring(value);
}

// As a trace, "  -12x" skips the two blanks, takes the minus sign, reads 1 and then 2 to get 12,
// stops at x, and negates to -12. Text with no leading digit, such as "x1" or "", gives 0.
int LeadingInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Accumulation stops once the value passes INT_MAX + 1, so long runs of digits cannot
        // overflow the long long. INT_MAX + 1 is still allowed so that "-2147483648" negates to
        // exactly INT_MIN.
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (negative)
        value = -value;
    // Out-of-range values saturate. "99999999999" stops early and clamps to INT_MAX, and its
    // negative form clamps to INT_MIN.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// The lookup uses the narrow column name. A missing key gives empty text rather than failing.
std::wstring ColumnText(const RowvaultRow& row, const char* column) {
    auto it = row.find(column);
    return it == row.end() ? std::wstring() : Utf8ToWide(it->second);
}

std::string WideField(const WideRow& fields, const wchar_t* name) {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : WideToUtf8(it->second);
}

// The names and the values are each converted to UTF-8. Names that collide after conversion keep
// the last value written.
RowvaultRow Utf8RowOf(const WideRow& row) {
    RowvaultRow out;
    for (const auto& [column, value] : row)
        out[WideToUtf8(column)] = WideToUtf8(value);
    return out;
}

}  // namespace Vantor::Parlo
