// Unpacking the contest package: archives made here with libarchive's writer, hostile entry
// names and links refused before anything is written, damaged and foreign files.
#include "quizblock/extract_7z.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/tests/temp_dir.h"
#include "quizblock/tests/seven_zip_writer.h"

namespace {

using quizblock_test::ArchiveEntry;
using quizblock_test::Write7z;
using Kind = ArchiveEntry::Kind;
namespace fs = std::filesystem;

// Counts every entry below the folder, folders and links included, so an unpacked folder with
// three files counts four.
size_t CountFiles(const fs::path& folder) {
    size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it)
        ++n;
    return n;
}

// Accepted names come back relative with backslashes, empty and "." parts dropped and a trailing
// slash removed; for example "dozedurodar//./img/b.png" gives "dozedurodar\\img\\b.png". Names
// that climb with "..", start at a root or drive, hold a colon or a control character, or are
// empty are refused.
TEST(Contest7zEntryName, KeepsPlainNamesAndRefusesEscapes) {
    struct Case {
        const wchar_t* name;
        bool accepted;
        const wchar_t* relative;
    } cases[] = {
        {L"dozedurodar/index.html", true, L"dozedurodar\\index.html"},
        {L"dozedurodar\\js\\a.js", true, L"dozedurodar\\js\\a.js"},
        {L"dozedurodar//./img/b.png", true, L"dozedurodar\\img\\b.png"},
        {L"dozedurodar/", true, L"dozedurodar"},
        {L"../x", false, L""},
        {L"a/../../x", false, L""},
        {L"..\\..\\x", false, L""},
        {L"/etc/x", false, L""},
        {L"\\x", false, L""},
        {L"C:\\x", false, L""},
        {L"a/b:stream", false, L""},
        {L"a/\x01b", false, L""},
        {L"", false, L""},
    };
    for (const Case& c : cases) {
        std::wstring relative;
        EXPECT_EQ(Vantor::SplitEntryName(c.name, relative), c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(relative, c.relative) << c.name;
        }
    }
}

// Target and ArchiveW give the Windows-style paths the extractor takes; target and Archive give
// native paths for the checks.
class Contest7zTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(target()); }
    fs::path target() const { return fs::path(dir.path()) / "out" / "local"; }
    std::wstring Target() const { return dir.Windows("out\\local"); }
    std::string Archive() const { return dir.Native("pack.7z"); }
    std::wstring ArchiveW() const { return dir.Windows("pack.7z"); }
    vt::testing::TempDir dir;
};

TEST_F(Contest7zTest, UnpacksFoldersFilesAndChineseNames) {
    // Every seventh byte of the 300 KiB file is a letter, so it is not one repeated character.
    std::string big(300 * 1024, 'x');
    for (size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(Write7z(Archive(), {{"dozedurodar", "", Kind::Folder},
                                    {"dozedurodar/index.html", "<html>contest</html>"},
                                    {"dozedurodar/js/deep/app.js", big},
                                    {"dozedurodar/图片/题目.txt", "题"},
                                    {"dozedurodar/empty.txt", ""}}));
    // Zero means every entry was written.
    EXPECT_EQ(Vantor::Extract7z(ArchiveW(), Target()), 0);
    vt::testing::TempDir& d = dir;
    EXPECT_EQ(d.Read("out/local/dozedurodar/index.html"), "<html>contest</html>");
    EXPECT_EQ(d.Read("out/local/dozedurodar/js/deep/app.js"), big);
    EXPECT_EQ(d.Read("out/local/dozedurodar/图片/题目.txt"), "题");
    EXPECT_TRUE(fs::is_regular_file(target() / "dozedurodar" / "empty.txt"));

    // A second unpack replaces what is there.
    d.Write("out/local/dozedurodar/index.html", "changed by hand, longer than before");
    // The hand-edited file is longer than the packed one, so an exact match shows the file is
    // replaced, not overwritten in place.
    EXPECT_EQ(Vantor::Extract7z(ArchiveW(), Target()), 0);
    EXPECT_EQ(d.Read("out/local/dozedurodar/index.html"), "<html>contest</html>");
}

// The bad entry sits between two good ones; the result 1 and an empty target show the whole
// archive is checked before even the first entry is written.
TEST_F(Contest7zTest, HostileArchivesAreRefusedWholeAndWriteNothing) {
    struct Case {
        const char* what;
        ArchiveEntry hostile;
    } cases[] = {
        {"parent folder", {"../escaped.txt", "x"}},
        {"parent inside", {"dozedurodar/../../escaped.txt", "x"}},
        {"backslash parent", {"..\\..\\escaped.txt", "x"}},
        {"absolute", {(fs::path(dir.path()) / "escaped.txt").string(), "x"}},
        {"symbolic link", {"dozedurodar/link", "/etc/passwd", Kind::Symlink}},
        {"too long", {"dozedurodar/" + std::string(300, 'n'), "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh, empty target for each case, so CountFiles sees only this case's output.
        fs::remove_all(target());
        fs::create_directories(target());
        ASSERT_TRUE(Write7z(
            Archive(),
            {{"dozedurodar/index.html", "<html/>"}, c.hostile, {"dozedurodar/after.txt", "y"}}));
        EXPECT_EQ(Vantor::Extract7z(ArchiveW(), Target()), 1);
        EXPECT_EQ(CountFiles(target()), 0u);
        // An escape is looked for both at the temp root and beside the target.
        EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "escaped.txt"));
        EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "out" / "escaped.txt"));
    }
}

// A package that would write too much, too many files or outside its folder is refused whole.
TEST_F(Contest7zTest, PackagesPastTheLimitsOrOutsideTheirFolderAreRefusedWhole) {
    // At most 4 entries, 1 MiB per file and 1.5 MiB in total, all under one folder named
    // dozedurodar.
    Vantor::UnpackLimits limits;
    limits.maxEntries = 4;
    limits.maxEntryBytes = 1 << 20;
    limits.maxTotalBytes = 3 << 19;  // 1.5 MiB
    limits.folder = L"dozedurodar";
    const std::string mib(1 << 20, '\0');  // a few hundred bytes packed
    // The first case sits exactly on each limit: 4 entries, a 1 MiB file, 1 MiB plus 512 KiB in
    // total, with the folder named in three letter cases; each refused case goes one byte or one
    // entry past a limit, or names something outside the folder.
    const struct {
        const char* what;
        std::vector<ArchiveEntry> entries;
        int32_t result;
    } cases[] = {
        {"at the limits, folder in another case",
         {{"Dozedurodar", "", Kind::Folder}, {"dozedurodar/a.bin", mib},
          {"dozedurodar/b.bin", std::string(1 << 19, 'b')}, {"DOZEDURODAR/c.txt", ""}},
         0},
        {"one file too large", {{"dozedurodar/a.bin", mib + "!"}}, 1},
        {"files together too large",
         {{"dozedurodar/a.bin", mib}, {"dozedurodar/b.bin", std::string((1 << 19) + 1, 'b')}},
         1},
        {"too many entries",
         {{"dozedurodar/1", "1"}, {"dozedurodar/2", "2"}, {"dozedurodar/3", "3"},
          {"dozedurodar/4", "4"}, {"dozedurodar/5", "5"}},
         1},
        {"a file beside the folder", {{"dozedurodar/a", "a"}, {"beside.txt", "x"}}, 1},
        {"a folder beside it", {{"dozedurodar/a", "a"}, {"other", "", Kind::Folder}}, 1},
        {"a name only starting like it", {{"dozedurodar2/a", "a"}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(target());
        fs::create_directories(target());
        ASSERT_TRUE(Write7z(Archive(), c.entries));
        // Each archive stays under 64 KiB, so the limits are applied to unpacked sizes, not to the
        // archive's.
        EXPECT_LT(fs::file_size(Archive()), 64u * 1024);
        EXPECT_EQ(Vantor::Extract7z(ArchiveW(), Target(), limits), c.result);
        // The first case gives 4 on disk, one folder and three files, because the differently
        // cased folder names end up as one folder.
        EXPECT_EQ(CountFiles(target()), c.result == 0 ? c.entries.size() : 0u);
    }
}

// Links standing below the target are replaced, never written through.
TEST_F(Contest7zTest, LinksWhereFilesAndFoldersGoAreReplacedNotFollowed) {
    // Links planted where the archive's entries go: one to an existing file, one dangling and one
    // to a folder outside the target; after the unpack none of them may have been written through.
    const fs::path outside = fs::path(dir.path()) / "outside";
    fs::create_directories(outside / "folder");
    dir.Write("outside/victim.txt", "keep");
    fs::create_directories(target() / "dozedurodar");
    fs::create_symlink(outside / "victim.txt", target() / "dozedurodar" / "index.html");
    fs::create_symlink(outside / "made-by-link.txt", target() / "dozedurodar" / "dangling.txt");
    fs::create_symlink(outside / "folder", target() / "dozedurodar" / "js");
    ASSERT_TRUE(Write7z(Archive(), {{"dozedurodar/index.html", "<html/>"},
                                    {"dozedurodar/dangling.txt", "d"},
                                    {"dozedurodar/js/a.js", "a"}}));
    EXPECT_EQ(Vantor::Extract7z(ArchiveW(), Target()), 0);

    EXPECT_EQ(dir.Read("outside/victim.txt"), "keep");
    EXPECT_FALSE(fs::exists(outside / "made-by-link.txt"));
    EXPECT_TRUE(fs::is_empty(outside / "folder"));
    for (const char* name : {"index.html", "dangling.txt", "js"})
        EXPECT_FALSE(fs::is_symlink(target() / "dozedurodar" / name)) << name;
    EXPECT_EQ(dir.Read("out/local/dozedurodar/index.html"), "<html/>");
    EXPECT_EQ(dir.Read("out/local/dozedurodar/js/a.js"), "a");
}

TEST_F(Contest7zTest, ArchiveBytesInMemoryUnpackAndAreRefusedAsTheFileIs) {
    const struct {
        const char* what;
        std::vector<ArchiveEntry> entries;
        int32_t result;
    } cases[] = {
        {"ordinary", {{"dozedurodar/index.html", "<html/>"}, {"dozedurodar/js/a.js", "a"}}, 0},
        {"parent folder", {{"dozedurodar/index.html", "<html/>"}, {"../escaped.txt", "x"}}, 1},
        {"symbolic link", {{"dozedurodar/link", "/etc/passwd", Kind::Symlink}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(target());
        fs::create_directories(target());
        ASSERT_TRUE(Write7z(Archive(), c.entries));
        const std::string bytes = dir.Read("pack.7z");
        EXPECT_EQ(Vantor::Extract7zFromMemory(bytes.data(), bytes.size(), Target()), c.result);
        // The ordinary case leaves 4: the dozedurodar and js folders and their two files.
        EXPECT_EQ(CountFiles(target()), c.result == 0 ? 4u : 0u);
        EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "out" / "escaped.txt"));
    }
    const std::string text = "this is no archive at all, just text long enough to be sniffed";
    // Text and a null, zero-length buffer both give kSzErrorNoArchive, as a foreign file does.
    EXPECT_EQ(Vantor::Extract7zFromMemory(text.data(), text.size(), Target()),
              Vantor::kSzErrorNoArchive);
    EXPECT_EQ(Vantor::Extract7zFromMemory(nullptr, 0, Target()), Vantor::kSzErrorNoArchive);
}

TEST_F(Contest7zTest, BrokenMissingAndForeignFilesFail) {
    // Fills 64 KiB with bytes that vary with their index rather than one repeated value.
    std::string content(64 * 1024, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 2654435761u) >> 13);
    ASSERT_TRUE(Write7z(Archive(), {{"dozedurodar/index.html", content}}));
    std::string bytes = dir.Read("pack.7z");

    // Half the archive must fail; only a nonzero result is required.
    dir.Write("pack.7z", bytes.substr(0, bytes.size() / 2));
    EXPECT_NE(Vantor::Extract7z(ArchiveW(), Target()), 0) << "truncated";

    std::string damaged = bytes;
    // Flips bytes every 97 from offset 64 up to the middle.
    for (size_t i = 64; i < damaged.size() / 2; i += 97)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    dir.Write("pack.7z", damaged);
    EXPECT_NE(Vantor::Extract7z(ArchiveW(), Target()), 0) << "damaged";

    // A missing file gives 2 and a text file gives kSzErrorNoArchive, so the two failures are told
    // apart.
    EXPECT_EQ(Vantor::Extract7z(dir.Windows("missing.7z"), Target()), 2);
    dir.Write("pack.7z", "this is no archive at all, just text long enough to be sniffed");
    EXPECT_EQ(Vantor::Extract7z(ArchiveW(), Target()), Vantor::kSzErrorNoArchive);
}

}  // namespace
