/*
 * Tests the file and folder helpers against a fresh temporary folder per test: existence checks,
 * recursive folder creation, file creation and deletion, recursive copying and the program folder.
 * Catch runs a helper and records the type, line, message and error code of any family exception
 * it throws, and it requires each one to name the same source file. Tests compare these records
 * with expected values. Paths go to the helpers as wide text from TempDir, and the results are
 * checked back through std::filesystem.
 */
#include "public/Helper/Helper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/core/win_types.h"
#include "public/base/exception.h"
#include "public/base/tests/test_support.h"

namespace fs = std::filesystem;

namespace {

// Writes in a single statement; the temporary stream is flushed and closed when the statement
// ends, so the file is complete before the helpers look at it.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a helper raised: type, line, message and code, or nothing.
struct Raised {
    std::wstring type;
    int line = 0;
    std::wstring message;
    // Defaults to -1 rather than 0, so a case that expects code 0 cannot pass when nothing was
    // thrown.
    int code = -1;
};

// Exceptions outside the Vantor family propagate and fail the test; when nothing is thrown, the
// default Raised comes back.
Raised Catch(const std::function<void()>& call) {
    Raised raised;
    try {
        call();
    } catch (Vantor::Exception& e) {
        EXPECT_EQ(e.GetFile(), L"..\\..\\public\\Helper\\Helper");
        raised = {e.GetTypeName(), e.GetLine(), e.GetMessageText(), e.GetErrorCode()};
    }
    return raised;
}

TEST(HelperTest, ExceptionTable) {
    vt_test::TempDir dir;
    const std::wstring missingFolderFile = dir.wide("missing/sub/file.txt");
    // '>' is among the characters CreateDir refuses; the last check of this test confirms the
    // refusal happens before anything is created.
    const std::wstring badName = dir.wide("a>b");
    struct Case {
        const char* name;
        std::function<void()> call;
        Raised want;
    };
    // Expected messages are compared exactly, including their trailing spaces and newline.
    const Case cases[] = {
        {"IsExistDirectory empty",
         [] { Vantor::IsExistDirectory(L""); },
         {L"Vantor::ArgumentNullException", 133, L"IsExistDirectory 参数dir不能为空 \n", 0}},
        {"CreateDir empty",
         [] { Vantor::CreateDir(L""); },
         {L"Vantor::ArgumentNullException", 172, L"CreateDir 参数dir不能为空 ", 0}},
        {"CreateDir forbidden character",
         [&] { Vantor::CreateDir(badName); },
         {L"Vantor::ArgumentException", 185,
          L"目录名不能包含下列任何字符: * ? < > |  , dirname = " + badName + L" ", 0}},
        {"CreateFile in a missing folder",
         [&] { Vantor::CreateFile(missingFolderFile); },
         {L"Vantor::SystemException", 119,
          L"CreateFile failed,filename = " + missingFolderFile + L" ",
          static_cast<int>(ERROR_PATH_NOT_FOUND)}},
        {"CopyDirectory empty source",
         [&] { Vantor::CopyDirectory(L"", dir.wide(), false); },
         {L"Vantor::ArgumentNullException", 629, L"CopyDirectory 源文件目录不能为空 !", 0}},
        {"DelFile empty",
         [] { Vantor::DelFile(L""); },
         {L"Vantor::ArgumentNullException", 424, L"DelFile参数filename不能为空  ", 0}},
        {"DelFile missing",
         [&] { Vantor::DelFile(dir.wide("nothing.txt")); },
         {L"Vantor::SystemException", 432,
          L"DeleteFile failed ! filename = " + dir.wide("nothing.txt") + L" ",
          static_cast<int>(ERROR_FILE_NOT_FOUND)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Raised got = Catch(c.call);
        EXPECT_EQ(got.type, c.want.type);
        EXPECT_EQ(got.line, c.want.line);
        EXPECT_EQ(got.message, c.want.message);
        EXPECT_EQ(got.code, c.want.code);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "a>b"));
}

TEST(HelperTest, ExistenceTests) {
    vt_test::TempDir dir;
    WriteText(dir.path() / "file.txt", "x");
    fs::create_directory(dir.path() / "folder");

    // Empty input gives false here, whereas IsExistDirectory throws on empty input, as the
    // exception table shows.
    EXPECT_FALSE(Vantor::IsExistFile(L""));  // no throw
    EXPECT_TRUE(Vantor::IsExistFile(dir.wide("file.txt")));
    EXPECT_TRUE(Vantor::IsExistFile(dir.wide("folder")));
    // A wildcard pattern counts as existing when an entry matches it.
    EXPECT_TRUE(Vantor::IsExistFile(dir.wide() + L"\\*.txt"));
    EXPECT_FALSE(Vantor::IsExistFile(dir.wide("none.txt")));
    EXPECT_FALSE(Vantor::IsExistFile(dir.wide("none/none.txt")));

    EXPECT_TRUE(Vantor::IsExistDirectory(dir.wide("folder")));
    EXPECT_FALSE(Vantor::IsExistDirectory(dir.wide("file.txt")));
    EXPECT_FALSE(Vantor::IsExistDirectory(dir.wide("none")));
    EXPECT_FALSE(Vantor::IsExistDirectory(dir.wide("none/deeper")));
}

TEST(HelperTest, CreateDirMakesEveryMissingFolder) {
    vt_test::TempDir dir;
    fs::create_directory(dir.path() / "a");
    const std::wstring path = dir.wide() + L"\\a\\b\\c";
    EXPECT_TRUE(Vantor::CreateDir(path));
    EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/c"));
    EXPECT_TRUE(Vantor::CreateDir(path));  // present: true at once
    // A trailing separator is tolerated, and the folder is still made.
    EXPECT_TRUE(Vantor::CreateDir(dir.wide() + L"\\d\\"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "d"));

    // A file in the way of the last folder: the final creation fails.
    WriteText(dir.path() / "f", "");
    // The path names an existing file, so the final creation fails; the system's last error
    // becomes the exception code.
    Raised got = Catch([&] { Vantor::CreateDir(dir.wide("f")); });
    EXPECT_EQ(got.line, 217);
    EXPECT_EQ(got.message, L"CreateDirectory failed! ");
    EXPECT_EQ(got.code, static_cast<int>(ERROR_ALREADY_EXISTS));
}

TEST(HelperTest, PathsOfMaxPathOrMoreAreRefused) {
    vt_test::TempDir dir;
    std::wstring longPath = dir.wide() + L"\\";
    // Grows the path to exactly MAX_PATH characters, the shortest length the helper refuses.
    while (longPath.size() < MAX_PATH)
        longPath += L"x";
    Raised got = Catch([&] { Vantor::CreateDir(longPath); });
    EXPECT_EQ(got.type, L"Vantor::ArgumentException");
    EXPECT_EQ(got.line, 185);
    // The refusal comes before any folder is created.
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // A source entry whose copy would be too long is skipped; the rest is copied.
    fs::create_directories(dir.path() / "src");
    WriteText(dir.path() / "src/short.txt", "s");
    // Sized so that the source path comes to MAX_PATH - 3 characters, while the same name under
    // the 30-character destination folder comes to MAX_PATH + 24; the ASSERT below checks the
    // source side.
    std::string longName(MAX_PATH - dir.path().string().size() - 8, 'n');
    WriteText(dir.path() / "src" / longName, "l");
    ASSERT_LT((dir.path() / "src" / longName).string().size(), size_t{MAX_PATH});
    const std::string dest = "destination_with_a_longer_name";
    Vantor::CopyDirectory(dir.wide("src"), dir.wide(dest), false);
    EXPECT_EQ(ReadText(dir.path() / dest / "short.txt"), "s");
    EXPECT_FALSE(fs::exists(dir.path() / dest / longName));
}

TEST(HelperTest, CreateFileEmptiesAnExistingFile) {
    vt_test::TempDir dir;
    WriteText(dir.path() / "log.txt", "old content");
    // Opening an existing file truncates it to zero bytes and still reports success.
    EXPECT_TRUE(Vantor::CreateFile(dir.wide("log.txt")));
    EXPECT_EQ(fs::file_size(dir.path() / "log.txt"), 0u);
    EXPECT_TRUE(Vantor::CreateFile(dir.wide("new.txt")));
    EXPECT_TRUE(fs::exists(dir.path() / "new.txt"));
    EXPECT_TRUE(Vantor::DelFile(dir.wide("new.txt")));
    EXPECT_FALSE(fs::exists(dir.path() / "new.txt"));
}

TEST(HelperTest, CopyDirectoryCopiesNestedFoldersAndKeepsExistingFiles) {
    vt_test::TempDir dir;
    fs::create_directories(dir.path() / "src/sub/deeper");
    WriteText(dir.path() / "src/a.txt", "new a");
    WriteText(dir.path() / "src/b.txt", "new b");
    WriteText(dir.path() / "src/sub/deeper/c.txt", "new c");
    fs::create_directories(dir.path() / "dest");
    WriteText(dir.path() / "dest/a.txt", "old a");

    // With true, files already in the destination are kept; the call with false below overwrites
    // them.
    Vantor::CopyDirectory(dir.wide("src"), dir.wide("dest"), true);
    EXPECT_EQ(ReadText(dir.path() / "dest/a.txt"), "old a");
    EXPECT_EQ(ReadText(dir.path() / "dest/b.txt"), "new b");
    EXPECT_EQ(ReadText(dir.path() / "dest/sub/deeper/c.txt"), "new c");

    // A trailing separator on the source is accepted.
    Vantor::CopyDirectory(dir.wide("src") + L"\\", dir.wide("dest"), false);
    EXPECT_EQ(ReadText(dir.path() / "dest/a.txt"), "new a");

    // A source that cannot be listed copies nothing (the destination is still made).
    Vantor::CopyDirectory(dir.wide("absent"), dir.wide("dest2"), false);
    EXPECT_TRUE(fs::is_empty(dir.path() / "dest2"));
}

TEST(HelperTest, CopyDirectoryDoesNotFollowLinksToFolders) {
    vt_test::TempDir dir;
    fs::create_directories(dir.path() / "src/sub");
    WriteText(dir.path() / "src/sub/file.txt", "f");
    fs::create_directories(dir.path() / "outside");
    WriteText(dir.path() / "outside/secret.txt", "s");
    // One link back up the tree (a loop) and one out of it.
    fs::create_directory_symlink(dir.path() / "src", dir.path() / "src/sub/loop");
    fs::create_directory_symlink(dir.path() / "outside", dir.path() / "src/out");

    // Linked folders are neither copied nor descended into, so the loop link cannot make the copy
    // recurse forever, and nothing outside src is copied.
    Vantor::CopyDirectory(dir.wide("src"), dir.wide("dest"), false);
    EXPECT_EQ(ReadText(dir.path() / "dest/sub/file.txt"), "f");
    EXPECT_FALSE(fs::exists(dir.path() / "dest/sub/loop"));
    EXPECT_FALSE(fs::exists(dir.path() / "dest/out"));
}

TEST(HelperTest, ModuleDirectoryIsTheProgramFolder) {
    std::wstring dir = Vantor::GetModuleDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), L'/');
    EXPECT_NE(dir.back(), L'\\');
    // Compared in UTF-8 form against the kernel's link to the running executable, so the helper
    // must return the folder of the test binary itself.
    EXPECT_EQ(fs::path(vt::WideToUtf8String(dir)), fs::canonical("/proc/self/exe").parent_path());
}

}  // namespace
