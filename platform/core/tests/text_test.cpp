/*
 * Tests the text conversions: UTF-8 decoding with U+FFFD replacement, UTF-8 and UTF-16 encoding,
 * and the process ANSI code page and its conversions. They also hold MultiByteToWideChar and
 * WideCharToMultiByte to Windows return and error rules, and check case-insensitive comparison and
 * TextForLog escaping. The AnsiCodePage fixture calls SetAnsiCodePage(0) after each test, so each
 * of its tests starts from the default page, which the first of them checks is 936.
 */
#include "platform/core/text.h"

#include <gtest/gtest.h>

#include "platform/core/last_error.h"

namespace {

class AnsiCodePage : public ::testing::Test {
protected:
    void TearDown() override { vt::SetAnsiCodePage(0); }
};

// A named decoding case: input bytes and the wide text expected from them.
struct Utf8Case {
    const char* name;
    std::string bytes;
    std::wstring wide;
};

TEST(Utf8, DecodesAndReplacesIllFormedInputPerMaximalSubpart) {
    // Each ill-formed sequence becomes one U+FFFD per maximal subpart: a truncated E4 B8 is one
    // valid prefix and gives one, while overlong, surrogate and out-of-range forms break at or
    // right after their first byte and give one per byte.
    const Utf8Case cases[] = {
        {"ascii", "abc", L"abc"},
        {"cjk", "\xE4\xB8\xAD\xE6\x96\x87", L"\u4E2D\u6587"},
        {"astral", "\xF0\x9F\x98\x80", L"\U0001F600"},
        {"embedded nul kept", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"lone continuation", "a\x80z", L"a\uFFFDz"},
        {"truncated 3-byte", "\xE4\xB8z", L"\uFFFDz"},
        {"truncated at end", "a\xE4\xB8", L"a\uFFFD"},
        {"overlong 2-byte", "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"overlong 3-byte", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
        {"surrogate encoded", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead bytes", "\xFE\xFF", L"\uFFFD\uFFFD"},
        // ASCII runs are taken eight bytes at a time: runs that end inside a word.
        {"long runs around cjk", "<app id=\"1\" name=\"\xE4\xB8\xAD\xE6\x96\x87 12345678\"/>x",
         L"<app id=\"1\" name=\"\u4E2D\u6587 12345678\"/>x"},
        {"bad byte after 9 ascii",
         "123456789\x80"
         "abcdefghijklmnop\xE4\xB8",
         L"123456789\uFFFDabcdefghijklmnop\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vt::Utf8ToWideString(c.bytes), c.wide) << c.name;
    }
}

TEST(Utf8, EncodesAndReplacesLoneSurrogates) {
    EXPECT_EQ(vt::WideToUtf8String(L"\u4E2D\U0001F600"), "\xE4\xB8\xAD\xF0\x9F\x98\x80");
    // A lone surrogate and a value above U+10FFFF each become U+FFFD, three bytes in UTF-8.
    EXPECT_EQ(vt::WideToUtf8String(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(vt::WideToUtf8String(std::wstring(1, static_cast<wchar_t>(0x110000))),
              "\xEF\xBF\xBD");
}

TEST(Utf16, RoundTripsSurrogatePairsAndLittleEndianBytes) {
    std::wstring text = L"A\u4E2D\U0001F600";
    // The astral character becomes a surrogate pair, so three characters give four UTF-16 units.
    std::u16string utf16 = vt::WideToUtf16(text);
    EXPECT_EQ(utf16, u"A\u4E2D\U0001F600");
    EXPECT_EQ(utf16.size(), 4u);
    EXPECT_EQ(vt::Utf16ToWide(utf16), text);
    // Little-endian: each unit is its low byte, then its high byte.
    EXPECT_EQ(vt::WideToUtf16LeBytes(L"A\u4E2D"), std::string("A\0\x2D\x4E", 4));
    // A trailing odd byte is dropped.
    EXPECT_EQ(vt::Utf16LeBytesToWide(std::string("A\0\x2D\x4E\x01", 5)), L"A\u4E2D");
}

TEST_F(AnsiCodePage, DefaultIs936AndUnmappableBecomesQuestionMark) {
    EXPECT_EQ(GetACP(), 936u);
    // Two CJK characters map to four bytes on this page and back again.
    EXPECT_EQ(vt::WideToAnsiString(L"\u4E2D\u6587"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(vt::AnsiToWideString("\xD6\xD0\xCE\xC4"), L"\u4E2D\u6587");
    // A character the page cannot encode becomes a single question mark.
    EXPECT_EQ(vt::WideToAnsiString(L"a\U0001F600b"), "a?b");
    EXPECT_EQ(vt::WideToAnsiString(L""), "");
    // Embedded NULs pass through; the length is not cut at the first one.
    EXPECT_EQ(vt::WideToAnsiString(std::wstring(L"a\0b", 3)), std::string("a\0b", 3));
}

TEST_F(AnsiCodePage, SettingSwitchesAndRejectsUnknownPages) {
    // Switching pages changes GetACP and the mapping: é fits in 1252, the CJK character does not.
    ASSERT_TRUE(vt::SetAnsiCodePage(1252));
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(vt::WideToAnsiString(L"\u00E9\u4E2D"), "\xE9?");
    // An unknown page is refused and the current page is kept.
    EXPECT_FALSE(vt::SetAnsiCodePage(4242));
    EXPECT_EQ(GetACP(), 1252u);
}

TEST_F(AnsiCodePage, WideCharToMultiByteReportsDefaultCharUse) {
    vt::SetAnsiCodePage(1252);
    char out[8] = {};
    BOOL used = FALSE;
    // The caller's default character replaces the unmappable one and used reports that it was
    // needed; with an explicit length the return counts only the bytes written, no NUL.
    int n = WideCharToMultiByte(CP_ACP, 0, L"a\u4E2D", 2, out, sizeof(out), "#", &used);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(std::string(out, 2), "a#");
    EXPECT_TRUE(used);
}

TEST(MultiByteToWideChar, FollowsWindowsBufferRules) {
    // -1 counts and converts the NUL.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE4\xB8\xAD", -1, nullptr, 0), 2);
    wchar_t buffer[4] = {L'x', L'x', L'x', L'x'};
    // The return of 2 counts the NUL too: three UTF-8 bytes make one wide character.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE4\xB8\xAD", -1, buffer, 4), 2);
    EXPECT_EQ(std::wstring(buffer), L"\u4E2D");
    // An explicit length converts exactly that many bytes, no NUL.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 2, nullptr, 0), 2);

    SetLastError(0);
    // abcd plus its NUL needs 5 slots; with 4 the call fails instead of truncating.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcd", -1, buffer, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // A zero length and a null source are both invalid.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, buffer, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, 3, buffer, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // With MB_ERR_INVALID_CHARS a bad byte fails the call; without it the byte becomes U+FFFD.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\x80", 2, buffer, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\x80", 2, buffer, 4), 2);
    EXPECT_EQ(buffer[1], L'\uFFFD');
}

TEST(WideCharToMultiByte, FollowsWindowsBufferRules) {
    // A -1 length counts the NUL: three UTF-8 bytes plus one.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u4E2D", -1, nullptr, 0, nullptr, nullptr), 4);
    char out[4];
    SetLastError(0);
    // Three bytes leave no room for the NUL.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u4E2D", -1, out, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u4E2D", -1, out, 4, nullptr, nullptr), 4);
    EXPECT_STREQ(out, "\xE4\xB8\xAD");
    // UTF-8 takes no default character, as on Windows.
    BOOL used;
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 1, out, 4, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CompareNoCase, FoldsBeyondAscii) {
    EXPECT_EQ(vt::CompareNoCase(L"Pagehost.EXE", L"pagehost.exe"), 0);
    // Letters beyond ASCII fold too.
    EXPECT_EQ(vt::CompareNoCase(L"\u00C4RGER", L"\u00E4rger"), 0);
    EXPECT_EQ(vt::CompareNoCase(L"\u0416", L"\u0436"), 0);
    // Ordering uses the folded text: c sorts before d, and a longer string with an equal prefix
    // sorts after.
    EXPECT_LT(vt::CompareNoCase(L"abc", L"ABD"), 0);
    EXPECT_GT(vt::CompareNoCase(L"abcd", L"ABC"), 0);
    EXPECT_EQ(vt::ToUpper(L"explorer.exe"), L"EXPLORER.EXE");
}

// Outside text in a log line: nothing that ends, forges or reorders a line gets through as it
// is, text that is no UTF-8 is shown byte by byte, and a flood is cut with its size named.
TEST(TextForLog, EscapesWhatCouldForgeALineAndBoundsItsLength) {
    struct Case {
        std::string text;
        size_t max;
        std::string logged;
    } cases[] = {
        {"plain key.name = 7", 256, "plain key.name = 7"},
        {"\xE5\xAD\xA6\xE4\xB9\xA0 ok", 256, "\xE5\xAD\xA6\xE4\xB9\xA0 ok"},
        {"a\nERROR forged|line\r\t", 256, "a\\nERROR forged|line\\r\\t"},
        {std::string("nul\0esc\x1b[31m del\x7f", 17), 256, "nul\\x00esc\\x1b[31m del\\x7f"},
        {"back\\slash", 256, "back\\\\slash"},
        {"\xC3\x28 \xE2\x82 \xFF", 256, "\\xc3( \\xe2\\x82 \\xff"},
        {"\xC2\x85sep\xE2\x80\xA8rtl\xE2\x80\xAE", 256, "\\u0085sep\\u2028rtl\\u202e"},
        {std::string(1000, 'k'), 10, "kkkkkkkkkk...(1000 bytes)"},
        {"\xE5\xAD\xA6\xE4\xB9\xA0", 4, "\xE5\xAD\xA6...(6 bytes)"},
        {"ab\ncd", 3, "ab...(5 bytes)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vt::TextForLog(c.text, c.max), c.logged) << c.text;
    // The wide overload applies the same escaping.
    EXPECT_EQ(vt::TextForLog(std::wstring_view(L"id\n7\u202E")), L"id\\n7\\u202e");
}

}  // namespace
