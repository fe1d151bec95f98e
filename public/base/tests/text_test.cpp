#include "platform/core/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <string>
#include <utility>

#include "public/base/text.h"

namespace {

using Vantor::FormatIndexed;

TEST(FormatIndexedTest, Table) {
    struct Case {
        std::wstring got;
        std::wstring want;
    };
    const Case cases[] = {
        {FormatIndexed(L"CreateFile failed,filename = {0} ", L"C:\\a.txt"),
         L"CreateFile failed,filename = C:\\a.txt "},
        {FormatIndexed(L"{1}-{0}", L"a", L"b"), L"b-a"},
        {FormatIndexed(L"{0}{0}", L"x"), L"xx"},
        {FormatIndexed(L"<{0}|{1}>", static_cast<const wchar_t*>(nullptr), L"y"), L"<|y>"},
        {FormatIndexed(L"{x} {10} {", L"a", L"b"), L"{x} {10} {"},
        {FormatIndexed(L"no placeholders"), L"no placeholders"},
        // A placeholder whose argument was never passed counts as null and is dropped.
        {FormatIndexed(L"[{0}][{3}]", L"a"), L"[a][]"},
        {FormatIndexed(L"{0}", std::wstring(L"wide")), L"wide"},
        {FormatIndexed(L"{9}"), L""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].got, cases[i].want);
    }
}

TEST(FormatWideTest, WindowsDialectAndLongResults) {
    EXPECT_EQ(Vantor::FormatWide(L"%s(%d)\t%s(%d)", L"msg", 5, L"file", 12), L"msg(5)\tfile(12)");
    EXPECT_EQ(Vantor::FormatWide(L"%s(%d)\t\t%ws(%d)", L"m", 0, L"f", 1), L"m(0)\t\tf(1)");
    EXPECT_EQ(Vantor::FormatWide(L"%S|%hs|%I64d", "narrow", "h", 1LL << 40),
              L"narrow|h|1099511627776");

    // Longer than the first buffer, and far longer than one doubling.
    for (size_t length : {1023u, 1024u, 1025u, 5000u}) {
        std::wstring big(length, L'z');
        std::wstring text = Vantor::FormatWide(L"<%s>", big.c_str());
        EXPECT_EQ(text.size(), length + 2);
        EXPECT_EQ(text, L"<" + big + L">");
    }
}

TEST(TextConversionTest, Utf8AndWide) {
    EXPECT_EQ(Vantor::Utf8ToWide(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(Vantor::Utf8ToWide("\xE4\xB8\xAD\xE6\x96\x87"), L"中文");
    // Ill-formed input is replaced, not dropped.
    EXPECT_EQ(Vantor::Utf8ToWide("a\xFF"
                                 "b"),
              L"a\uFFFDb");
    EXPECT_EQ(Vantor::Utf8ToWide(""), L"");
    EXPECT_EQ(Vantor::WideToUtf8(std::wstring(L"x\0y", 3)), "x");
    EXPECT_EQ(Vantor::WideToUtf8(L"中"), "\xE4\xB8\xAD");
    EXPECT_EQ(Vantor::WideToUtf8(L""), "");
}

TEST(TextConversionTest, AnsiThroughCodePage936) {
    ASSERT_TRUE(vt::SetAnsiCodePage(936));
    EXPECT_EQ(Vantor::WideToAnsi(L""), "");
    EXPECT_EQ(Vantor::WideToAnsi(L"中文a"),
              "\xD6\xD0\xCE\xC4"
              "a");
    // The whole length is converted, embedded NULs included.
    EXPECT_EQ(Vantor::WideToAnsi(std::wstring(L"a\0b", 3)), std::string("a\0b", 3));
    // No mapping: the default character.
    EXPECT_EQ(Vantor::WideToAnsi(L"\U0001F600"), "?");
    vt::SetAnsiCodePage(0);
}

}  // namespace

namespace {

TEST(CommandLineTextTest, LowerAsciiAndTheProgramWord) {
    // Only A-Z: other letters keep their case, so a value read from a lowered line is unchanged.
    EXPECT_EQ(Vantor::LowerAscii(L"PARAM=Ab|ÄÖ|Ω|z9"), L"param=ab|ÄÖ|Ω|z9");
    struct Case {
        const wchar_t* line;
        std::size_t end;
    } cases[] = {
        {L"prog.exe /param=x", 8},
        {L"  \tprog.exe a", 11},
        {L"\"C:\\a b\\prog.exe\" -x", 17},
        {L"\"C:\\a b\\prog.exe", 16},  // an open quote runs to the end
        {L"prog.exe", 8},
        {L"", 0},
        {L"   ", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vantor::EndOfProgramWord(c.line), c.end) << vt::WideToUtf8String(c.line);
}

TEST(ReadLeadingIntTest, ReadsAsWtoiInEveryLocale) {
    const std::pair<const wchar_t*, int> cases[] = {
        {L"7", 7},
        {L"007", 7},
        {L"09:05:00", 9},
        {L"  12x", 12},
        {L"\t\r\n\v\f9", 9},
        {L"-3", -3},
        {L"+4", 4},
        {L"- 5", 0},
        {L"", 0},
        {L"x1", 0},
        {L"2147483647", INT_MAX},
        {L"99999999999", INT_MAX},
        {L"-2147483648", INT_MIN},
        {L"-99999999999", INT_MIN},
        // Only the ASCII blanks: an ideographic or no-break space ends the number.
        {L"\u30005", 0},
        {L"\u00A05", 0},
    };
    // A program whose toolkit sets the user's locale reads the same numbers.
    const std::string before = setlocale(LC_CTYPE, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        if (!setlocale(LC_CTYPE, locale))
            continue;
        for (const auto& [text, value] : cases)
            EXPECT_EQ(Vantor::ReadLeadingInt(text), value) << vt::WideToUtf8String(text) << locale;
    }
    setlocale(LC_CTYPE, before.c_str());
}

}  // namespace
