/*
 * Implements the out-of-line parts of CStdString, CStdPtrArray and the attribute-value parsers.
 * Each string method works on one std::wstring, and out-of-range indexes or null text give an
 * empty result, a NUL character, -1 or no change instead of an exception. The array does the same
 * with false and nullptr. The parsers turn comma-separated numbers, colours, integers and booleans
 * in attribute text into values, with null input giving 0 or false.
 */
#include "platform/duilib/ui_base.h"

#include <cwchar>
#include <cwctype>

#include "platform/core/printf.h"
#include "platform/core/text.h"

namespace DuiLib {

CStdString::CStdString(const wchar_t* text, int length) {
    Assign(text, length);
}

wchar_t CStdString::GetAt(int index) const {
    return index >= 0 && index < GetLength() ? str_[index] : L'\0';
}

void CStdString::SetAt(int index, wchar_t ch) {
    if (index >= 0 && index < GetLength())
        str_[index] = ch;
}

void CStdString::Append(LPCTSTR text) {
    if (text)
        str_ += text;
}

void CStdString::Assign(LPCTSTR text, int length) {
    if (!text) {
        str_.clear();
        return;
    }
    size_t available = wcslen(text);
    // A negative length takes the whole text. Otherwise the copy stops at whichever comes first,
    // length or the terminator, so Assign(L"abc", 10) stores "abc".
    str_.assign(text, length < 0 ? available : std::min<size_t>(available, length));
}

CStdString& CStdString::operator=(LPCTSTR text) {
    Assign(text);
    return *this;
}

CStdString& CStdString::operator=(wchar_t ch) {
    str_.assign(1, ch);
    return *this;
}

CStdString& CStdString::operator+=(LPCTSTR text) {
    Append(text);
    return *this;
}

CStdString& CStdString::operator+=(const CStdString& text) {
    str_ += text.str_;
    return *this;
}

CStdString& CStdString::operator+=(wchar_t ch) {
    str_ += ch;
    return *this;
}

CStdString CStdString::operator+(LPCTSTR text) const {
    CStdString result(*this);
    result += text;
    return result;
}

CStdString CStdString::operator+(const CStdString& text) const {
    CStdString result(*this);
    result += text;
    return result;
}

int CStdString::Compare(LPCTSTR text) const {
    // Null is compared as the empty string, so Compare(nullptr) is 0 only when this string is
    // empty.
    return wcscmp(str_.c_str(), text ? text : L"");
}

int CStdString::CompareNoCase(LPCTSTR text) const {
    return vt::CompareNoCase(str_, text ? text : L"");
}

void CStdString::MakeUpper() {
    str_ = vt::ToUpper(str_);
}

void CStdString::MakeLower() {
    str_ = vt::ToLower(str_);
}

CStdString CStdString::Left(int length) const {
    if (length < 0)
        length = 0;
    // Left(-3) acts as Left(0), and an oversize length is clamped to the whole string, so substr
    // never throws.
    return CStdString(str_.substr(0, std::min(length, GetLength())));
}

CStdString CStdString::Mid(int pos, int length) const {
    if (pos < 0)
        pos = 0;
    if (pos >= GetLength())
        return CStdString();
    // A length of -1 or one that runs past the end means "to the end": on "abcdef", Mid(4, 5)
    // gives "ef".
    if (length < 0 || pos + length > GetLength())
        length = GetLength() - pos;
    return CStdString(str_.substr(pos, length));
}

CStdString CStdString::Right(int length) const {
    if (length < 0)
        length = 0;
    length = std::min(length, GetLength());
    // On "abcdef", Right(2) starts at index 4 and gives "ef", and Right(9) gives the whole string.
    return CStdString(str_.substr(GetLength() - length));
}

int CStdString::Find(wchar_t ch, int pos) const {
    if (pos < 0 || pos > GetLength())
        return -1;
    size_t at = str_.find(ch, pos);
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CStdString::Find(LPCTSTR text, int pos) const {
    if (!text || pos < 0 || pos > GetLength())
        return -1;
    size_t at = str_.find(text, pos);
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CStdString::ReverseFind(wchar_t ch) const {
    size_t at = str_.rfind(ch);
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CStdString::Replace(LPCTSTR from, LPCTSTR to) {
    if (!from || !*from)
        return 0;
    std::wstring what(from), with(to ? to : L"");
    int count = 0;
    // Each search restarts after the inserted text, so text that contains the pattern is not
    // replaced again. Replacing "a" with "aa" in "aa" gives "aaaa" and returns 2.
    for (size_t at = str_.find(what); at != std::wstring::npos;
         at = str_.find(what, at + with.size())) {
        str_.replace(at, what.size(), with);
        ++count;
    }
    return count;
}

int CStdString::Format(LPCTSTR format, ...) {
    va_list args;
    va_start(args, format);
    str_ = vt::VFormatW(format, args);
    va_end(args);
    return GetLength();
}

int CStdString::SmallFormat(LPCTSTR format, ...) {
    va_list args;
    va_start(args, format);
    str_ = vt::VFormatW(format, args);
    va_end(args);
    return GetLength();
}

bool CStdPtrArray::InsertAt(int index, void* item) {
    if (index < 0 || index > GetSize())
        return false;
    items_.insert(items_.begin() + index, item);
    return true;
}

bool CStdPtrArray::Remove(int index) {
    if (index < 0 || index >= GetSize())
        return false;
    items_.erase(items_.begin() + index);
    return true;
}

int CStdPtrArray::Find(void* item) const {
    for (int i = 0; i < GetSize(); ++i) {
        if (items_[i] == item)
            return i;
    }
    return -1;
}

void* CStdPtrArray::GetAt(int index) const {
    return index >= 0 && index < GetSize() ? items_[index] : nullptr;
}

namespace {

// Reads one signed decimal number and moves past it and one separator.
long NextNumber(LPCTSTR& p) {
    if (!p)
        return 0;
    wchar_t* end = nullptr;
    // When no digits follow, wcstol leaves end at p and returns 0, so a missing field reads as 0.
    long value = wcstol(p, &end, 10);
    p = end;
    while (*p == L' ' || *p == L'\t')
        ++p;
    // Only one comma is consumed, so "1,,2" reads as 1, 0, 2 and then 0 for the absent fourth
    // field.
    if (*p == L',')
        ++p;
    return value;
}

}  // namespace

RECT ParseRect(LPCTSTR value) {
    RECT rc{};
    LPCTSTR p = value;
    rc.left = NextNumber(p);
    rc.top = NextNumber(p);
    rc.right = NextNumber(p);
    rc.bottom = NextNumber(p);
    return rc;
}

SIZE ParseSize(LPCTSTR value) {
    SIZE sz{};
    LPCTSTR p = value;
    sz.cx = NextNumber(p);
    sz.cy = NextNumber(p);
    return sz;
}

DWORD ParseColor(LPCTSTR value) {
    if (!value)
        return 0;
    while (*value == L' ')
        ++value;
    if (*value == L'#')
        return static_cast<DWORD>(wcstoul(value + 1, nullptr, 16));
    return static_cast<DWORD>(wcstoul(value, nullptr, 0));
}

int ParseInt(LPCTSTR value) {
    return value ? static_cast<int>(wcstol(value, nullptr, 10)) : 0;
}

bool ParseBool(LPCTSTR value) {
    // Only the exact lowercase "true" gives true; "TRUE" and "1" give false.
    return value && wcscmp(value, L"true") == 0;
}

}  // namespace DuiLib
