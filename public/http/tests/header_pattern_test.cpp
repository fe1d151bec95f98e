/*
 * Tests the dialect translation on sample and malformed patterns, then three helpers of
 * WinHttpClient: ParseRegExp, which collects first groups, TrimChars and ReportProgress.
 */
#include "public/http/header_pattern.h"

#include <gtest/gtest.h>

#include "public/http/win_http_client.h"

namespace {

TEST(TranslateAtlPattern, MapsTheDialect) {
    struct Case {
        const wchar_t* atl;
        const wchar_t* ecma;
    } cases[] = {
        {L"charset={[A-Za-z0-9\\-_]+}", L"charset=([A-Za-z0-9\\-_]+)"},
        {L"Set-Cookie:\\b*{.+?}\\n", L"Set-Cookie:[ \\t]*(.+?)(?:\\r\\n|\\r|\\n)"},
        {L"(ab)+{\\d}", L"(?:ab)+([0-9])"},
        {L"\\z\\.\\w\\t", L"[0-9]+\\.[a-zA-Z]+t"},
        {L"[^\\r\\n]", L"[^\\r\\n]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atl);
        auto out = vt::http::TranslateAtlPattern(c.atl);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(*out, c.ecma);
    }
    // Each bad pattern fails in its own way: an unclosed brace, a stray close, a mismatched pair,
    // an unterminated class, a trailing backslash and the negation operator.
    for (const wchar_t* bad : {L"{a", L"a}", L"(a}", L"[abc", L"a\\", L"!a"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(vt::http::TranslateAtlPattern(bad).has_value());
    }
}

TEST(ParseRegExp, CollectsFirstGroupsWithoutCaseDuplicates) {
    std::vector<std::wstring> found;
    // \z takes a whole run of digits, so the repeated "1" is dropped and "x=3" never matches.
    ASSERT_TRUE(WinHttpClient::ParseRegExp(L"id={\\z}", found, L"id=1&id=22&id=1&x=3&id=333"));
    EXPECT_EQ(found, (std::vector<std::wstring>{L"1", L"22", L"333"}));

    found.clear();
    // "Ab" and "aB" are equal ignoring case, and the first spelling is kept.
    ASSERT_TRUE(WinHttpClient::ParseRegExp(L"k={\\w}", found, L"k=Ab k=aB k=cd"));
    EXPECT_EQ(found, (std::vector<std::wstring>{L"Ab", L"cd"}));

    found.clear();
    // No match is still a success, with nothing added.
    EXPECT_TRUE(WinHttpClient::ParseRegExp(L"zz{\\d}", found, L"no match here"));
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(WinHttpClient::ParseRegExp(L"{x*}", found, L"abc"));  // empty matches end

    // An empty pattern, an unbalanced one and an empty text all give false.
    EXPECT_FALSE(WinHttpClient::ParseRegExp(L"", found, L"text"));
    EXPECT_FALSE(WinHttpClient::ParseRegExp(L"{a", found, L"text"));
    EXPECT_FALSE(WinHttpClient::ParseRegExp(L"a", found, L""));
}

TEST(TrimChars, StripsBothEnds) {
    EXPECT_EQ(WinHttpClient::TrimChars(L" ", L"  x  "), L"x");
    EXPECT_EQ(WinHttpClient::TrimChars(L" ", L"    "), L"");
    EXPECT_EQ(WinHttpClient::TrimChars(L" ;", L"; a b ;"), L"a b");
    EXPECT_EQ(WinHttpClient::TrimChars(L"", L" a "), L" a ");
}

// Progress is the received bytes over contentLength, as a percentage: 10 of 40 gives 25. A missing
// callback or a zero length reports nothing.
TEST(ReportProgress, NeedsCallbackAndLength) {
    WinHttpClient client(L"http://127.0.0.1/");
    std::vector<double> seen;
    client.ReportProgress(10);  // no callback: nothing happens
    client.progressCallback = [&](double p) { seen.push_back(p); };
    client.ReportProgress(10);  // no length
    client.contentLength = 40;
    client.ReportProgress(10);
    EXPECT_EQ(seen, std::vector<double>{25.0});
}

}  // namespace
