/*
 * Turns patterns of the ATL dialect into ECMAScript text, compiles them into std::wregex and
 * gathers the first capture of each match. TranslateAtlPattern walks the pattern once: it expands
 * backslash abbreviations, copies bracket classes whole, and maps braces and parentheses to
 * capturing and non-capturing groups while a stack checks their nesting. CompileAtlPattern
 * compiles only after the translation succeeds. CollectFirstGroups runs a compiled expression over
 * a text and appends to a list the caller owns.
 */
#include "public/http/header_pattern.h"

#include <algorithm>
#include <vector>

#include "platform/core/text.h"

namespace vt::http {
namespace {

bool IsAsciiAlnum(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}

// Gives the ECMAScript text for the letter after a backslash, and nullptr sends the caller to its
// literal handling. Here \b is a blank and \w a whole run of letters, unlike their ECMAScript
// meanings.
const wchar_t* Abbreviation(wchar_t c) {
    switch (c) {
        case L'a':
            return L"[a-zA-Z0-9]";
        case L'b':
            return L"[ \\t]";
        case L'c':
            return L"[a-zA-Z]";
        case L'd':
            return L"[0-9]";
        case L'h':
            return L"[0-9a-fA-F]";
        case L'n':
            // \r\n comes first so that a CRLF is taken as one line end.
            return L"(?:\\r\\n|\\r|\\n)";
        case L'q':
            return L"(?:\"[^\"]*\"|'[^']*')";
        case L'w':
            return L"[a-zA-Z]+";
        case L'z':
            return L"[0-9]+";
        default:
            return nullptr;
    }
}

}  // namespace

std::optional<std::wstring> TranslateAtlPattern(const std::wstring& pattern) {
    std::wstring out;
    // A '}' must close a '{' and a ')' must close a '(', so "(a}" fails.
    std::vector<wchar_t> open;  // the closing character each open group expects
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        wchar_t c = pattern[i];
        switch (c) {
            case L'\\': {
                if (++i == pattern.size())
                    return std::nullopt;
                wchar_t e = pattern[i];
                if (const wchar_t* abbr = Abbreviation(e)) {
                    out += abbr;
                } else if (IsAsciiAlnum(e)) {
                    out += e;
                } else {
                    out += L'\\';
                    out += e;
                }
                break;
            }
            case L'[': {
                std::size_t j = i + 1;
                if (j < pattern.size() && pattern[j] == L'^')
                    ++j;
                if (j < pattern.size() && pattern[j] == L']')
                    ++j;  // a leading ']' is literal
                // A backslash skips two characters, so \] does not close the class. A backslash at
                // the very end steps past the end and fails the check below.
                while (j < pattern.size() && pattern[j] != L']')
                    j += pattern[j] == L'\\' ? 2 : 1;
                if (j >= pattern.size())
                    return std::nullopt;
                std::wstring cls = pattern.substr(i, j - i + 1);
                // ECMAScript reads "[]" as an empty class, so a leading literal ']' is escaped:
                // "[]a]" becomes "[\]a]" and "[^]a]" becomes "[^\]a]".
                if (cls.size() > 2 && cls[1] == L']')
                    cls.replace(1, 1, L"\\]");
                if (cls.size() > 3 && cls[1] == L'^' && cls[2] == L']')
                    cls.replace(2, 1, L"\\]");
                out += cls;
                i = j;
                break;
            }
            case L'{':
                open.push_back(L'}');
                out += L'(';
                break;
            case L'(':
                open.push_back(L')');
                out += L"(?:";
                break;
            case L'}':
            case L')':
                if (open.empty() || open.back() != c)
                    return std::nullopt;
                open.pop_back();
                out += L')';
                break;
            case L'!':
                return std::nullopt;
            default:
                out += c;
        }
    }
    if (!open.empty())
        return std::nullopt;
    return out;
}

std::optional<std::wregex> CompileAtlPattern(const std::wstring& pattern, bool ignoreCase) {
    if (pattern.empty())
        return std::nullopt;
    std::optional<std::wstring> ecma = TranslateAtlPattern(pattern);
    if (!ecma)
        return std::nullopt;
    try {
        auto flags = std::regex_constants::ECMAScript;
        if (ignoreCase)
            flags |= std::regex_constants::icase;
        // Construction throws regex_error on an expression the library rejects; that gives the
        // same empty result as a failed translation.
        return std::wregex(*ecma, flags);
    } catch (const std::regex_error&) {
        return std::nullopt;
    }
}

void CollectFirstGroups(const std::wregex& re, std::vector<std::wstring>& matches,
                        const std::wstring& text) {
    auto begin = text.cbegin();
    std::wsmatch m;
    while (begin != text.cend() && std::regex_search(begin, text.cend(), m, re)) {
        // Duplicates are found ignoring case and the first spelling stays: "k=Ab k=aB" keeps only
        // "Ab".
        if (m.size() > 1 && m[1].matched) {
            std::wstring found = m[1].str();
            bool known = std::any_of(matches.begin(), matches.end(), [&](const std::wstring& s) {
                return vt::CompareNoCase(s, found) == 0;
            });
            if (!known)
                matches.push_back(std::move(found));
        }
        if (m[0].second == text.cend())
            break;
        // An empty match moves one character on, so "{x*}" on "abc" cannot find the same empty
        // match forever.
        begin = m[0].length() == 0 ? m[0].second + 1 : m[0].second;
    }
}

}  // namespace vt::http
