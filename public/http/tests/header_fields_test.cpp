/*
 * Checks the direct header scanners against the stored ATL patterns run through the regex path,
 * first on heads chosen to reach their edge cases and then on lines far longer than that path is
 * meant for. ByRegex compiles ignoring case, as the scanners compare names ignoring case. First
 * reduces its list to the single value that the one-result scanners return.
 */
#include "public/http/header_fields.h"

#include <gtest/gtest.h>

#include "public/http/header_pattern.h"

namespace vt::http {
namespace {

std::vector<std::wstring> ByRegex(const wchar_t* pattern, const std::wstring& text) {
    std::vector<std::wstring> found;
    CollectFirstGroups(*CompileAtlPattern(pattern, true), found, text);
    return found;
}

std::wstring First(const std::vector<std::wstring>& found) {
    return found.empty() ? std::wstring() : found.front();
}

// The scanner must give what the stored patterns give, on ordinary and odd heads.
TEST(HeaderFields, AgreeWithTheStoredPatterns) {
    // The heads use names in other cases, blank-only values, a Content-Location that must not
    // count as Location, a last line without its line end, and bare LF line ends.
    const std::wstring heads[] = {
        L"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: 42\r\n"
        L"Set-Cookie: a=1\r\nSet-Cookie: b=2; Path=/\r\n\r\n",
        L"HTTP/1.1 302 Found\r\nlocation: http://h.test/next?x=1\r\nset-cookie:a=1\r\n"
        L"SET-COOKIE: A=1\r\ncontent-length: 0\r\n\r\n",
        L"HTTP/1.1 200 OK\r\nContent-Location: /wrong\r\nLocation:   \r\nSet-Cookie: \t \r\n"
        L"Content-Type: text/plain; charset=\r\nX-Charset: charset=gbk\r\n\r\n",
        L"HTTP/1.1 200 OK\r\nContent-Length:  5\r\nContent-Length: 7\r\nSet-Cookie:\r\n"
        L"Location:\t/rel\r\nSet-Cookie: last",
        L"HTTP/1.1 200 OK\nSet-Cookie: lf=1\nLocation: /lf\n\n",
    };
    for (const std::wstring& head : heads) {
        SCOPED_TRACE(std::string(head.begin(), head.end()));
        EXPECT_EQ(FindCharset(head), First(ByRegex(kCharsetPattern, head)));
        EXPECT_EQ(FindContentLength(head), First(ByRegex(kContentLengthPattern, head)));
        EXPECT_EQ(FindLocation(head), First(ByRegex(kLocationPattern, head)));
        EXPECT_EQ(FindSetCookies(head), ByRegex(kSetCookiePattern, head));
    }
}

// Only the scanners run here: values of 200000 characters are far beyond what the regex path is
// meant for.
TEST(HeaderFields, SurviveHugeLines) {
    std::wstring value(200000, L'v');
    std::wstring head = L"HTTP/1.1 200 OK\r\nSet-Cookie: " + value + L"\r\nLocation: " + value +
                        L"\r\ncharset=" + value + L"\r\n\r\n";
    EXPECT_EQ(FindSetCookies(head), std::vector<std::wstring>{value});
    EXPECT_EQ(FindLocation(head), value);
    EXPECT_EQ(FindCharset(head), value);
}

}  // namespace
}  // namespace vt::http
