/*
 * Checks the private-profile (INI) functions against Windows results, using kSample, a CRLF file
 * with a comment, quoted and numeric values, a section name with spaces around it and a repeated
 * Main section. GetCase rows drive GetPrivateProfileStringW through single values, defaults,
 * truncation and the NUL-separated lists returned when the section or key is null. The write tests
 * read the file back byte for byte to show that untouched lines, line ends and the file's encoding
 * (UTF-8, UTF-16LE with a byte-order mark, or the ANSI code page) survive an update.
 */
#include "platform/core/ini.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/last_error.h"
#include "platform/core/tests/temp_dir.h"

namespace {

using vt::testing::TempDir;

// [MAIN] repeats a section already named [Main]. Reads and writes use the first one, so its
// Name=second is never returned and is kept as it is.
const char kSample[] =
    "; settings\r\n"
    "[Main]\r\n"
    "  Name = Vantor Desk  \r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "Mixed=\"a'\r\n"
    "Empty=\r\n"
    "Count= 42\r\n"
    "Hex=0x1F\r\n"
    "Neg=-7\r\n"
    "Text=abc\r\n"
    "Cjk=\xE4\xB8\xAD\xE6\x96\x87\r\n"
    "\r\n"
    "[ other ]\r\n"
    "k=v\r\n"
    "[MAIN]\r\n"
    "Name=second\r\n";

// Each row gives a section and key (nullptr asks for a list), a default, the buffer size in
// characters, and result, the return value the call must give.
struct GetCase {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* default_value;
    DWORD size;
    std::wstring expected;  // buffer content up to the returned length plus extra NULs
    DWORD result;
};

TEST(Ini, GetPrivateProfileStringFollowsWindowsRules) {
    TempDir dir;
    dir.Write("a.ini", kSample);
    std::wstring file = dir.Windows("a.ini");
    using namespace std::string_literals;
    // A cut list follows the same rule as a cut value. For Main's keys at size 12,
    // "Name\0Quote\0\0" fills all 12 characters and returns 10, with "Quoted" shortened to fit.
    const GetCase cases[] = {
        {L"main", L"NAME", L"d", 64, L"Vantor Desk",
         11},  // case-insensitive, trimmed, first section wins
        {L"Main", L"Quoted", L"", 64, L"  padded  ", 10},  // quotes stripped, inside kept
        {L"Main", L"Single", L"", 64, L"x", 1},
        {L"Main", L"Mixed", L"", 64, L"\"a'", 3},            // unmatched quotes stay
        {L"Main", L"Empty", L"dflt", 64, L"", 0},            // present but empty: not the default
        {L"Main", L"Missing", L"dflt  \t", 64, L"dflt", 4},  // default loses trailing blanks
        {L"Main", L"Missing", nullptr, 64, L"", 0},
        {L"Nope", L"Name", L"dflt", 64, L"dflt", 4},
        {L"Main", L"Name", L"", 5, L"Vant", 4},  // cut to size-1 plus NUL
        {L"Main", L"Cjk", L"", 64, L"\u4E2D\u6587", 2},
        {L"other", L"k", L"", 64, L"v", 1},                    // "[ other ]" trims its name
        {nullptr, nullptr, L"", 64, L"Main\0other\0\0"s, 11},  // section names, first spelling
        {nullptr, nullptr, L"", 8, L"Main\0o\0\0"s, 6},        // cut list: two NULs, size-2
        {L"other", nullptr, L"", 64, L"k\0\0"s, 2},            // keys of a section
        {L"Main", nullptr, L"", 12, L"Name\0Quote\0\0"s, 10},
    };
    for (const auto& c : cases) {
        // Because the buffer is filled with '#', every NUL in expected must have been written by
        // the call itself.
        std::wstring buffer(c.size, L'#');
        DWORD n = GetPrivateProfileStringW(c.section, c.key, c.default_value, buffer.data(), c.size,
                                           file.c_str());
        EXPECT_EQ(n, c.result) << (c.section ? c.section : L"(null)") << "/"
                               << (c.key ? c.key : L"(null)");
        EXPECT_EQ(buffer.substr(0, c.expected.size()), c.expected)
            << (c.section ? c.section : L"(null)") << "/" << (c.key ? c.key : L"(null)");
    }
}

TEST(Ini, GetPrivateProfileIntParsesLikeWindows) {
    TempDir dir;
    dir.Write("a.ini", kSample);
    std::wstring file = dir.Windows("a.ini");
    // "0x1F" parses as 31, and Neg is read back through INT as -7. Non-numeric text such as "abc",
    // or an empty value, gives 0; only a missing key or file gives the default 5.
    EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Count", 5, file.c_str()), 42u);
    EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Hex", 5, file.c_str()), 31u);
    EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntW(L"Main", L"Neg", 5, file.c_str())), -7);
    EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Text", 5, file.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Empty", 5, file.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Missing", 5, file.c_str()), 5u);
    EXPECT_EQ(GetPrivateProfileIntW(L"Main", L"Missing", 5, dir.Windows("none.ini").c_str()), 5u);
}

TEST(Ini, WritesKeepTheRestOfTheFileAndItsEncoding) {
    TempDir dir;
    dir.Write("a.ini", kSample);
    std::wstring file = dir.Windows("a.ini");
    // Names match without case, so "count" rewrites the existing line in place with its spelling
    // Count kept. New goes at the end of the first Main section, before its blank line.
    ASSERT_TRUE(WritePrivateProfileStringW(L"MAIN", L"count", L"43", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"main", L"New", L"n", file.c_str()));
    // A null value deletes that key's line, and a null key deletes the whole section, here "[
    // other ]" together with its k line.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Main", L"Text", nullptr, file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"other", nullptr, nullptr, file.c_str()));
    // A new section is appended at the end of the file, with its value in UTF-8 like the rest of
    // this file.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Added", L"k", L"\u4E2D", file.c_str()));
    EXPECT_EQ(dir.Read("a.ini"),
              "; settings\r\n"
              "[Main]\r\n"
              "  Name = Vantor Desk  \r\n"
              "Quoted=\"  padded  \"\r\n"
              "Single='x'\r\n"
              "Mixed=\"a'\r\n"
              "Empty=\r\n"
              "Count=43\r\n"
              "Hex=0x1F\r\n"
              "Neg=-7\r\n"
              "Cjk=\xE4\xB8\xAD\xE6\x96\x87\r\n"
              "New=n\r\n"
              "\r\n"
              "[MAIN]\r\n"
              "Name=second\r\n"
              "[Added]\r\n"
              "k=\xE4\xB8\xAD\r\n");
}

TEST(Ini, Utf16AndAnsiFilesAreReadAndWrittenBackInTheirEncoding) {
    TempDir dir;
    // The file starts with the UTF-16LE byte-order mark, and the body is built with
    // WideToUtf16LeBytes so the bytes after the write can be compared exactly. The added value
    // lies outside the Basic Multilingual Plane and so takes a surrogate pair.
    dir.Write("u16.ini", "\xFF\xFE" + vt::WideToUtf16LeBytes(L"[S]\r\nk=\u4E2D\r\n"));
    std::wstring file = dir.Windows("u16.ini");
    wchar_t buffer[16];
    ASSERT_EQ(GetPrivateProfileStringW(L"s", L"K", L"", buffer, 16, file.c_str()), 1u);
    EXPECT_STREQ(buffer, L"\u4E2D");
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"j", L"\U0001F600", file.c_str()));
    EXPECT_EQ(dir.Read("u16.ini"),
              "\xFF\xFE" + vt::WideToUtf16LeBytes(L"[S]\r\nk=\u4E2D\r\nj=\U0001F600\r\n"));

    // Bytes that are not UTF-8 are the ANSI code page (936 by default).
    dir.Write("gbk.ini", "[S]\nk=\xD6\xD0\n");
    file = dir.Windows("gbk.ini");
    ASSERT_EQ(GetPrivateProfileStringW(L"S", L"k", L"", buffer, 16, file.c_str()), 1u);
    EXPECT_STREQ(buffer, L"\u4E2D");
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"j", L"\u6587", file.c_str()));
    EXPECT_EQ(dir.Read("gbk.ini"), "[S]\nk=\xD6\xD0\nj=\xCE\xC4\n");
}

TEST(Ini, LineEndsAreKeptPerLine) {
    TempDir dir;
    // The file mixes LF and CRLF and has no final line end. The rewritten k keeps its CRLF, while
    // last=1 gets an LF and the appended new=2 also ends in LF.
    dir.Write("a.ini", "[S]\nk=v\r\nlast=1");  // mixed ends, no final one
    std::wstring file = dir.Windows("a.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"w", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"new", L"2", file.c_str()));
    EXPECT_EQ(dir.Read("a.ini"), "[S]\nk=w\r\nlast=1\nnew=2\n");
}

TEST(Ini, MissingFilesAndBadArguments) {
    TempDir dir;
    std::wstring file = dir.Windows("new.ini");
    wchar_t buffer[8];
    SetLastError(0);
    // A missing file still yields the default "d", length 1, but leaves ERROR_FILE_NOT_FOUND as
    // the last error.
    EXPECT_EQ(GetPrivateProfileStringW(L"S", L"k", L"d", buffer, 8, file.c_str()), 1u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Deleting from a missing file creates nothing.
    EXPECT_TRUE(WritePrivateProfileStringW(L"S", L"k", nullptr, file.c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir.Native("new.ini")));
    // A write creates the file (CR LF, UTF-8).
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"v", file.c_str()));
    EXPECT_EQ(dir.Read("new.ini"), "[S]\r\nk=v\r\n");
    EXPECT_FALSE(
        WritePrivateProfileStringW(L"S", L"k", L"v", dir.Windows("no\\such\\x.ini").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Writes reject a null section with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(WritePrivateProfileStringW(nullptr, L"k", L"v", file.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    std::wstring long_name = dir.Windows(std::string(MAX_PATH, 'x') + ".ini");
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"v", long_name.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    // With a file name over MAX_PATH, a read does not fail; it returns the default.
    EXPECT_EQ(GetPrivateProfileStringW(L"S", L"k", L"d", buffer, 8, long_name.c_str()), 1u);

    wchar_t names[16];
    // The count includes each entry's NUL but not the final one: "S\0" returns 2 and "k=v\0"
    // returns 4.
    EXPECT_EQ(GetPrivateProfileSectionNamesW(names, 16, file.c_str()), 2u);
    EXPECT_EQ(std::wstring(names, 3), std::wstring(L"S\0\0", 3));
    EXPECT_EQ(GetPrivateProfileSectionW(L"s", names, 16, file.c_str()), 4u);
    EXPECT_EQ(std::wstring(names, 5), std::wstring(L"k=v\0\0", 5));
}

TEST(Ini, BareFileNamesLiveInTheWindowsFolder) {
    TempDir dir;
    // ScopedEnv points SystemRoot at the temp folder for this scope, and a file name with no
    // folder resolves there.
    vt::testing::ScopedEnv root("SystemRoot", dir.path().c_str());
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"v", L"bare.ini"));
    EXPECT_EQ(dir.Read("bare.ini"), "[S]\r\nk=v\r\n");
}

}  // namespace
