#include "public/http/header_fields.h"

#include <algorithm>
#include <string_view>

#include "platform/core/text.h"

namespace vt::http {

const wchar_t kCharsetPattern[] = L"charset={[A-Za-z0-9\\-_]+}";
const wchar_t kContentLengthPattern[] = L"Content-Length: {[0-9]+}";
const wchar_t kLocationPattern[] = L"\\nLocation:\\b*{[^\\r\\n]+}";
const wchar_t kSetCookiePattern[] = L"Set-Cookie:\\b*{.+?}\\n";

namespace {

wchar_t Lower(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// The next position at or after `from` where `word` (lower case) stands, ignoring case.
std::size_t FindNoCase(std::wstring_view text, std::wstring_view word, std::size_t from) {
    if (word.size() > text.size())
        return std::wstring_view::npos;
    for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < word.size() && Lower(text[i + k]) == word[k])
            ++k;
        if (k == word.size())
            return i;
    }
    return std::wstring_view::npos;
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}
bool IsLineEnd(wchar_t c) {
    return c == L'\r' || c == L'\n';
}

template <class Pred>
std::size_t Run(std::wstring_view text, std::size_t at, Pred pred) {
    std::size_t end = at;
    while (end < text.size() && pred(text[end]))
        ++end;
    return end;
}

// After "Name:" at `at`: blanks, then at least one character up to the line
// end. When only blanks stand there, the regex gives back the last blank.
// Returns false when the line holds nothing at all; `end` is where the
// captured text stops.
bool BlanksThenRest(std::wstring_view text, std::size_t at, std::size_t& begin, std::size_t& end) {
    std::size_t blanksEnd = Run(text, at, IsBlank);
    end = Run(text, blanksEnd, [](wchar_t c) { return !IsLineEnd(c); });
    if (end > blanksEnd) {
        begin = blanksEnd;
        return true;
    }
    if (blanksEnd > at) {
        begin = blanksEnd - 1;
        return true;
    }
    return false;
}

}  // namespace

namespace {

// The first non-empty run of `pred` characters right after `word` (lower case).
template <class Pred>
std::wstring FirstRunAfter(const std::wstring& headers, std::wstring_view word, Pred pred) {
    for (std::size_t at = FindNoCase(headers, word, 0); at != std::wstring::npos;
         at = FindNoCase(headers, word, at + 1)) {
        std::size_t begin = at + word.size(), end = Run(headers, begin, pred);
        if (end > begin)
            return headers.substr(begin, end - begin);
    }
    return {};
}

}  // namespace

std::wstring FindCharset(const std::wstring& headers) {
    return FirstRunAfter(headers, L"charset=", [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
               c == L'-' || c == L'_';
    });
}

std::wstring FindContentLength(const std::wstring& headers) {
    return FirstRunAfter(headers, L"content-length: ",
                         [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

std::wstring FindLocation(const std::wstring& headers) {
    for (std::size_t at = FindNoCase(headers, L"location:", 0); at != std::wstring::npos;
         at = FindNoCase(headers, L"location:", at + 1)) {
        std::size_t begin, end;
        if (at > 0 && IsLineEnd(headers[at - 1]) && BlanksThenRest(headers, at + 9, begin, end)) {
            return headers.substr(begin, end - begin);
        }
    }
    return {};
}

std::vector<std::wstring> FindSetCookies(const std::wstring& headers) {
    std::vector<std::wstring> values;
    std::size_t at = FindNoCase(headers, L"set-cookie:", 0);
    while (at != std::wstring::npos) {
        std::size_t begin, end;
        // The value must be followed by a line end, which the match then spans.
        if (!BlanksThenRest(headers, at + 11, begin, end) || end == headers.size()) {
            at = FindNoCase(headers, L"set-cookie:", at + 1);
            continue;
        }
        std::wstring value = headers.substr(begin, end - begin);
        bool known = std::any_of(values.begin(), values.end(), [&](const std::wstring& v) {
            return vt::CompareNoCase(v, value) == 0;
        });
        if (!known)
            values.push_back(std::move(value));
        std::size_t next = end + (headers.compare(end, 2, L"\r\n") == 0 ? 2 : 1);
        at = FindNoCase(headers, L"set-cookie:", next);
    }
    return values;
}

}  // namespace vt::http
