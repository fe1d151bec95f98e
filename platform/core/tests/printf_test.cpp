/*
 * Tests the printf layer that accepts Windows format strings. TranslateWideFormat and
 * TranslateNarrowFormat rewrite Windows size and string modifiers into the glibc dialect, and
 * FormatW and FormatA format through them. The _snwprintf, _snprintf, wsprintfW and swprintf_s
 * entry points are held to Windows return values and buffer contents. The rule most cases pin is
 * that in a wide format %s takes a wide string and %S a narrow one, the reverse of glibc.
 */
#include "platform/core/printf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TranslateCase {
    const wchar_t* windows;
    const wchar_t* glibc;
};

TEST(Printf, TranslatesTheWideDialect) {
    const TranslateCase cases[] = {
        {L"%s(%d)\t%s(%d)", L"%ls(%d)\t%ls(%d)"},
        {L"%s(%d)\t\t%ws(%d)", L"%ls(%d)\t\t%ls(%d)"},
        {L"%S|%hs|%ls", L"%s|%s|%ls"},
        {L"%c%wc%C%hc", L"%lc%lc%c%c"},
        {L"%I64d %I64u %I64x %I32d %Iu", L"%lld %llu %llx %d %zu"},
        {L"%ld %lu", L"%d %u"},
        {L"%-10.3s|%*d|%.*s", L"%-10.3ls|%*d|%.*ls"},
        {L"%08x %+5d %#o %%", L"%08x %+5d %#o %%"},
        {L"%5.2f %Lg %p", L"%5.2f %Lg %p"},
        {L"100%", L"100%"},
    };
    for (const auto& c : cases) {
        // The Windows format is streamed so that a failing case names itself.
        EXPECT_EQ(vt::TranslateWideFormat(c.windows), c.glibc) << c.windows;
    }
}

TEST(Printf, TranslatesTheNarrowDialect) {
    // In a narrow format %s stays narrow and %S turns wide, the opposite of the wide dialect,
    // while %ls and %ws are wide in both.
    EXPECT_EQ(vt::TranslateNarrowFormat("%s %hs %S %ws %ls"), "%s %s %ls %ls %ls");
    EXPECT_EQ(vt::TranslateNarrowFormat("%c %C %wc"), "%c %lc %lc");
    EXPECT_EQ(vt::TranslateNarrowFormat("%08x %I64d"), "%08x %lld");
}

// actual is produced while the array is built, and line records where, so a failure points back at
// its case.
struct FormatCase {
    std::wstring actual;
    const wchar_t* expected;
    int line;
};

TEST(Printf, FormatsTheWideDialect) {
    const wchar_t* null_text = nullptr;
    // %S takes a UTF-8 narrow string and widens it, so three bytes become one character; %05s pads
    // a string with zeros; a null %s prints (null); an unknown conversion is copied as written.
    const FormatCase cases[] = {
        {vt::FormatW(L"%s(%d)\t%s(%d)", L"msg", 5, L"file", 47), L"msg(5)\tfile(47)", __LINE__},
        {vt::FormatW(L"%s(%d)\t\t%ws(%d)", L"a", 1, L"b", 2), L"a(1)\t\tb(2)", __LINE__},
        {vt::FormatW(L"%S-%hs", "\xE4\xB8\xAD", "x"), L"\u4E2D-x", __LINE__},
        {vt::FormatW(L"%c%C%wc", L'\u4E2D', 'a', L'b'), L"\u4E2Dab", __LINE__},
        {vt::FormatW(L"%I64d|%I64u", -5000000000LL, 18446744073709551615ULL),
         L"-5000000000|18446744073709551615", __LINE__},
        {vt::FormatW(L"%I32d|%ld|%lx", -7, -1, 0xABCDu), L"-7|-1|abcd", __LINE__},
        {vt::FormatW(L"[%5s|%-5s|%.2s|%05s]", L"ab", L"ab", L"abcd", L"ab"),
         L"[   ab|ab   |ab|000ab]", __LINE__},
        {vt::FormatW(L"[%*d|%-*d|%.*s]", 4, 7, 3, 8, 1, L"xyz"), L"[   7|8  |x]", __LINE__},
        {vt::FormatW(L"[%*d]", -3, 1), L"[1  ]", __LINE__},
        {vt::FormatW(L"%08x %+d %#o %%", 0x1fu, 3, 8u), L"0000001f +3 010 %", __LINE__},
        {vt::FormatW(L"%.3f %e", 3.14159, 1500.0), L"3.142 1.500000e+03", __LINE__},
        {vt::FormatW(L"%s", null_text), L"(null)", __LINE__},
        {vt::FormatW(L"%q%"), L"%q%", __LINE__},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << "line " << c.line;
    }
}

TEST(Printf, FormatsTheNarrowDialectAsUtf8) {
    // FormatA returns UTF-8, so wide arguments from %S, %ws and %C are encoded; U+00E9 becomes two
    // bytes.
    EXPECT_EQ(vt::FormatA("%s|%S|%ws|%C", "a", L"\u4E2D", L"b", L'\u00E9'),
              "a|\xE4\xB8\xAD|b|\xC3\xA9");
    // %5.1s cuts xyz to x and then pads it to width 5.
    EXPECT_EQ(vt::FormatA("%08x|%I64d|%5.1s|", 0xbeefu, 1LL << 40, "xyz"),
              "0000beef|1099511627776|    x|");
}

TEST(Printf, CountConversionWritesNothing) {
    int target = 42;
    // %n consumes its pointer argument but stores nothing, so target keeps 42.
    EXPECT_EQ(vt::FormatW(L"ab%nc", &target), L"abc");
    EXPECT_EQ(target, 42);
}

TEST(Printf, LongResultsAreWhole) {
    std::wstring big(5000, L'x');
    EXPECT_EQ(vt::FormatW(L"<%s>", big.c_str()), L"<" + big + L">");
    // Results several thousand characters long come back whole and with their exact length.
    EXPECT_EQ(vt::FormatW(L"%2000d", 1).size(), 2000u);
}

TEST(Printf, SnwprintfFollowsWindowsLengthRules) {
    wchar_t buffer[6];
    std::wmemset(buffer, L'#', 6);
    // The text fits with room for the NUL, so it is terminated and its length, 3, is returned.
    EXPECT_EQ(_snwprintf(buffer, 6, L"%s", L"abc"), 3);
    EXPECT_EQ(std::wstring(buffer), L"abc");
    // Exactly full: the length, no terminator.
    std::wmemset(buffer, L'#', 6);
    EXPECT_EQ(_snwprintf(buffer, 4, L"%s", L"abcd"), 4);
    EXPECT_EQ(std::wstring(buffer, 5), L"abcd#");
    // Too long: -1 and the buffer holds the first `count` characters.
    std::wmemset(buffer, L'#', 6);
    EXPECT_EQ(_snwprintf(buffer, 4, L"%s", L"abcdef"), -1);
    EXPECT_EQ(std::wstring(buffer, 5), L"abcd#");

    char narrow[4];
    // 12345 needs 5 characters in a 4-slot buffer, so the call returns -1.
    EXPECT_EQ(_snprintf(narrow, 4, "%d", 12345), -1);
    EXPECT_EQ(_snprintf(narrow, 4, "%d", 12), 2);
    EXPECT_STREQ(narrow, "12");
}

TEST(Printf, WsprintfStopsAt1024AndSwprintfSRefusesOverflow) {
    std::wstring big(3000, L'y');
    std::wstring buffer(2000, L'\0');
    // wsprintfW writes at most 1023 characters plus a NUL, however large the buffer or the
    // argument.
    EXPECT_EQ(wsprintfW(buffer.data(), L"%s", big.c_str()), 1023);
    EXPECT_EQ(buffer[1023], L'\0');
    wchar_t small[4];
    // swprintf_s needs room for the NUL: four characters in four slots fail with -1 and leave an
    // empty string.
    EXPECT_EQ(swprintf_s(small, 4, L"%s", L"abcd"), -1);
    EXPECT_EQ(small[0], L'\0');
    EXPECT_EQ(swprintf_s(small, 4, L"%d", 123), 3);
    EXPECT_EQ(std::wstring(small), L"123");
}

}  // namespace
