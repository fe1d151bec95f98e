// The header-pattern dialect of the HTTP client, translated to std::wregex.
//
// The patterns are written in the ATL regular-expression dialect. The
// translation, done once per pattern:
//   {...}  -> (...)        the captured groups, numbered from 1
//   (...)  -> (?:...)      grouping only
//   \b     -> [ \t]        a blank
//   \n     -> (?:\r\n|\r|\n)  a line end
//   \a     -> [a-zA-Z0-9]  \c -> [a-zA-Z]   \d -> [0-9]   \h -> [0-9a-fA-F]
//   \w     -> [a-zA-Z]+    \z -> [0-9]+     \q -> a quoted string ("..." or '...')
//   \ and another letter or digit -> that character; \ and any other character
//   -> that character, escaped
//   [...]  copied as written (\- inside stays a literal '-')
//   . * + ? | ^ $ and the lazy repeats +? *? ??  kept as they are
// The dialect's negation operator '!' is not supported: such a pattern is
// invalid, as are unbalanced groups and unterminated classes.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace vt::http {

// The ECMAScript form of an ATL pattern, or nothing when it is invalid.
std::optional<std::wstring> TranslateAtlPattern(const std::wstring& pattern);

// Translates and compiles; nothing when the pattern is empty or invalid.
std::optional<std::wregex> CompileAtlPattern(const std::wstring& pattern, bool ignoreCase);

// Appends the first group of every match, in order, unless the list already
// holds an equal text (ignoring case); continues after each match. The
// standard library's engine recurses once per character matched: meant for
// texts of a few thousand characters, not for unbounded outside input.
void CollectFirstGroups(const std::wregex& re, std::vector<std::wstring>& matches,
                        const std::wstring& text);

}  // namespace vt::http
