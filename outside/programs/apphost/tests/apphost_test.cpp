// The outside app host's command line, where it finds an app's page and what it refuses.
#include "outside/programs/apphost/apphost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace apphost {
namespace {

// Each case pairs a command line with whether parsing accepts it. Kind, id and user are checked
// only for accepted lines. Options may come in any order, the program path may be quoted with
// spaces, and an empty userid is accepted. A missing option, the /param form, an empty type, or a
// type or id with a slash, backslash or dots is refused.
TEST(AppHostArgs, TakesTheThreeOptionsAndRefusesNamesThatAreNotPlain) {
    struct Case {
        const wchar_t* line;
        bool valid;
        const wchar_t* kind = nullptr;
        const wchar_t* id = nullptr;
        const wchar_t* user = nullptr;
    } cases[] = {
        {L"Pagehost.exe -type:local -id:2 -userid:1001", true, L"local", L"2", L"1001"},
        {L"\"/opt/a b/Pagehost.exe\" -userid:0 -id:4 -type:local", true, L"local", L"4", L"0"},
        {L"Pagehost.exe -type:local -id:3 -userid:", true, L"local", L"3", L""},
        {L"Pagehost.exe -type:local -id:2", false},
        {L"Pagehost.exe /param=C1|U2|TOK", false},
        {L"Pagehost.exe -type:local -id:..\\..\\etc -userid:1", false},
        {L"Pagehost.exe -type:loc/al -id:2 -userid:1", false},
        {L"Pagehost.exe -type: -id:2 -userid:1", false},
        // Names of the folders above and of this one.
        {L"Pagehost.exe -type:.. -id:.. -userid:1", false},
        {L"Pagehost.exe -type:local -id:. -userid:1", false},
        {L"Pagehost.exe -type:local.. -id:2 -userid:1", false},
    };
    for (const Case& c : cases) {
        auto args = ParseAppHostArgs(c.line);
        // ASSERT stops at the first case whose outcome differs, and the streamed line names it.
        ASSERT_EQ(args.has_value(), c.valid) << c.line;
        if (!args)
            continue;
        EXPECT_EQ(args->kind, c.kind);
        EXPECT_EQ(args->id, c.id);
        EXPECT_EQ(args->userId, c.user);
    }
}

TEST(AppHostArgs, NamesTheWindowClassAndThePageOfTheId) {
    AppHostArgs feedback{L"local", L"2", L"1001"};
    EXPECT_EQ(AppWindowClass(feedback), L"VT_BKLAPP_Pagehost_local_2");
    // For id 2 the page lies under apppages, kind and id inside the given folder.
    EXPECT_EQ(AppPagePath(L"/i", feedback), L"/i\\apppages\\local\\2\\index.html");
    AppHostArgs store{L"local", L"3", L"1001"};
    // The window class is built from kind and id alike for every id, but the page of id 3 is the
    // store page under config instead.
    EXPECT_EQ(AppWindowClass(store), L"VT_BKLAPP_Pagehost_local_3");
    EXPECT_EQ(AppPagePath(L"/i", store), L"/i\\config\\appstore\\index.html")
        << "the store is the installation's store page";
}

TEST(AppHostArgs, ThePageAddressCarriesTheUserAndTheServiceEncoded) {
    EXPECT_EQ(PageAddress(L"/i\\apppages\\local\\2\\index.html", L"1001", L""),
              L"file:///i/apppages/local/2/index.html?userid=1001");
    EXPECT_EQ(PageAddress(L"/i/p.html", L"a b&c", L"http://127.0.0.1:80/"),
              L"file:///i/p.html?userid=a%20b%26c&service=http%3A%2F%2F127.0.0.1%3A80%2F");
}

TEST(AppHost, TheTitleComesFromThePageAndAMissingPageOrBadLineEndsWithOne) {
    auto folder = std::filesystem::path(::testing::TempDir()) / "apphost_test";
    // The folder is emptied first, so nothing left from an earlier run can supply a page.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "apppages" / "local" / "4");
    std::ofstream(folder / "apppages" / "local" / "4" / "index.html")
        << "<html><head><meta charset=\"utf-8\"><title>我的主页</title></head></html>";
    std::ofstream(folder / "untitled.html") << "<html><body>x</body></html>";
    // The title is read from the page's title element as UTF-8. A page without one, or a missing
    // file, gives an empty string.
    EXPECT_EQ(PageTitle((folder / "apppages" / "local" / "4" / "index.html").wstring()),
              L"我的主页");
    EXPECT_EQ(PageTitle((folder / "untitled.html").wstring()), L"");
    EXPECT_EQ(PageTitle((folder / "missing.html").wstring()), L"");

    // No page exists for id 9, so the host exits with 1, as it does for a line without type and
    // userid.
    EXPECT_EQ(RunAppHost(L"Pagehost.exe -type:local -id:9 -userid:1", folder.wstring()), 1);
    EXPECT_EQ(RunAppHost(L"Pagehost.exe -id:9", folder.wstring()), 1);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace apphost
