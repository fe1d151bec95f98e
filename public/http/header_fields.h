// The four header patterns of the HTTP client, matched by a direct scan.
//
// The client stores its header patterns in the ATL dialect (header_pattern.h):
//   charset      "charset={[A-Za-z0-9\-_]+}"      first match
//   length       "Content-Length: {[0-9]+}"       first match
//   location     "\nLocation:\b*{[^\r\n]+}"       first match
//   cookies      "Set-Cookie:\b*{.+?}\n"          every match, de-duplicated ignoring case
// These functions give the same captures (literal parts compared ignoring case)
// without a regular-expression engine: libstdc++'s engine recurses once per
// character matched, so a long header line from a server would exhaust the
// stack. The scan is linear and uses no recursion.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <vector>

namespace vt::http {

extern const wchar_t kCharsetPattern[];
extern const wchar_t kContentLengthPattern[];
extern const wchar_t kLocationPattern[];
extern const wchar_t kSetCookiePattern[];

std::wstring FindCharset(const std::wstring& headers);
std::wstring FindContentLength(const std::wstring& headers);
std::wstring FindLocation(const std::wstring& headers);
std::vector<std::wstring> FindSetCookies(const std::wstring& headers);

}  // namespace vt::http
