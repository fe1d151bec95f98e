// XmlDocument files: UTF-8 without byte-order mark, result notes, and the atomic rewrite.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "public/xml/xml_document.h"

namespace Vantor {
namespace {

// Each test gets its own fresh folder from mkdtemp, and TearDown removes it with everything
// inside.
class XmlFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vt_xml_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so the buffer of pattern (writable through data()
        // since C++17) ends up holding the real folder name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // Owner permissions are restored first because one test makes the folder read-only, and
        // remove_all could not delete its entries otherwise.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string Native(const std::string& name) const { return dir_ + "/" + name; }
    // The path as the suite writes it, with backslashes.
    std::wstring Path(const std::string& name) const {
        std::wstring path;
        // Each byte is widened to one wchar_t, which gives the right path only for ASCII folder
        // names.
        for (char c : dir_ + "/" + name)
            path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
        return path;
    }
    void Write(const std::string& name, const std::string& bytes) const {
        // Binary mode writes the bytes exactly as given, with no newline translation.
        std::ofstream(Native(name), std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(Native(name), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::string dir_;
};

TEST_F(XmlFile, ChineseTextRoundTripsAsUtf8WithoutBom) {
    const std::wstring text =
        L"<applist>\r\n<app name=\"\u8BED\u6587\U0001F600\"/>\r\n</applist>\r\n";
    std::wstring note;
    ASSERT_TRUE(XmlDocument::WriteTextFile(Path("list.xml").c_str(), text, &note, nullptr));
    const std::string bytes = Read("list.xml");
    // CR LF pairs are kept byte for byte, and no byte-order mark is written before the first '<'.
    EXPECT_EQ(bytes,
              "<applist>\r\n<app name=\"\xE8\xAF\xAD\xE6\x96\x87\xF0\x9F\x98\x80\"/>\r\n"
              "</applist>\r\n");
    // The write note counts the wide characters taken and the bytes written.
    EXPECT_EQ(note, std::to_wstring(text.size()) + L" wide chars to " +
                        std::to_wstring(bytes.size()) + L" bytes");

    std::wstring read;
    // flags is passed in as 8 and must come back unchanged.
    int flags = 8;
    ASSERT_TRUE(XmlDocument::ReadTextFile(Path("list.xml").c_str(), read, &note, &flags));
    EXPECT_EQ(read, text);
    EXPECT_EQ(flags, 8);
    // The read note gives the same two counts in the other direction.
    EXPECT_EQ(note, std::to_wstring(bytes.size()) + L" bytes to " + std::to_wstring(text.size()) +
                        L" wide chars");
}

TEST_F(XmlFile, MissingFileGivesTheSystemText) {
    std::wstring text = L"old", note;
    // A failed read leaves the caller's text untouched and puts the system's error text in the
    // note.
    EXPECT_FALSE(XmlDocument::ReadTextFile(Path("none.xml").c_str(), text, &note, nullptr));
    EXPECT_EQ(note, L"No such file or directory");
    EXPECT_EQ(text, L"old");

    XmlDocument doc;
    EXPECT_FALSE(doc.LoadFile(Path("none.xml").c_str()));
    // LoadFile passes the read note on through GetError, and the document stays empty.
    EXPECT_EQ(doc.GetError(), L"No such file or directory");
    EXPECT_FALSE(doc.FindElement(nullptr));
}

TEST_F(XmlFile, LoadNotesTheReadThenTheParseProblem) {
    struct Case {
        std::string bytes;
        bool result;
        std::wstring error;
    };
    for (const Case& c : {
             // The read note comes first, then any parse error after ", ". In the third case,
             // seven ASCII bytes plus one three-byte sequence give 10 bytes and 8 wide characters.
             Case{"<a/><b/>", false, L"8 bytes to 8 wide chars, Root element has sibling"},
             Case{"", false, L"0 bytes to 0 wide chars, Empty document"},
             Case{"<a>\xE4\xB8\xAD</a>", true, L"10 bytes to 8 wide chars"},
             // A byte-order mark stays in the text, as a text node before the root.
             Case{"\xEF\xBB\xBF<a/>", true, L"7 bytes to 5 wide chars"},
         }) {
        Write("doc.xml", c.bytes);
        XmlDocument doc;
        EXPECT_EQ(doc.LoadFile(Path("doc.xml").c_str()), c.result) << c.bytes;
        EXPECT_EQ(doc.GetError(), c.error) << c.bytes;
    }
    // This loads the file left by the last case, the one with the byte-order mark.
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(Path("doc.xml").c_str()));
    EXPECT_EQ(doc.GetText()[0], L'\uFEFF');
}

TEST_F(XmlFile, SaveFileWritesTheDocumentAndItsNote) {
    XmlDocument doc;
    doc.SetText(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    ASSERT_TRUE(doc.AddNode(L"applist", 0, nullptr));
    ASSERT_TRUE(doc.AddNode(L"app", kAddChild, nullptr));
    ASSERT_TRUE(doc.SetChildAttribute(L"name", L"\u4E2D"));
    ASSERT_TRUE(doc.SaveFile(Path("applist.xml").c_str()));
    EXPECT_EQ(
        Read("applist.xml"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<applist>\r\n<app name=\"\xE4\xB8\xAD\"/>"
        "\r\n</applist>\r\n");
    // The single non-ASCII character takes three bytes, so 80 wide characters become 82 bytes.
    EXPECT_EQ(doc.GetError(), L"80 wide chars to 82 bytes");

    XmlDocument back;
    ASSERT_TRUE(back.LoadFile(Path("applist.xml").c_str()));
    ASSERT_TRUE(back.FindChildElement(L"app"));
    EXPECT_EQ(back.GetChildAttribute(L"name"), L"\u4E2D");
}

// A write that fails half-way (here: the file size limit, as a full disk would) must leave the
// old file as it was.
TEST_F(XmlFile, FailedWriteKeepsTheOldFile) {
    Write("applist.xml", "<applist/>");
    const std::wstring big(100000, L'x');

    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // 4096 bytes is far below the roughly 100000 bytes the write needs. SIGXFSZ is ignored so that
    // the oversized write fails with EFBIG ("File too large") instead of ending the test process.
    small.rlim_cur = 4096;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::wstring note;
    const bool written = XmlDocument::WriteTextFile(
        Path("applist.xml").c_str(), L"<applist>" + big + L"</applist>", &note, nullptr);
    // The limit and the handler are restored right after the call, so the checks below and later
    // tests run without them.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(note, L"File too large");
    EXPECT_EQ(Read("applist.xml"), "<applist/>");
    // The only entry must be the old file; a temporary file left by the write would make the count
    // 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left behind
}

TEST_F(XmlFile, ReadOnlyFolderKeepsTheOldFile) {
    // Permission bits do not restrict root, so this test would not fail the write there.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    Write("applist.xml", "<applist/>");
    // With no write permission on the folder, nothing new can be created in it, so the write must
    // fail and leave the old file as it was.
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
    std::wstring note;
    EXPECT_FALSE(
        XmlDocument::WriteTextFile(Path("applist.xml").c_str(), L"<new/>", &note, nullptr));
    EXPECT_EQ(note, L"Permission denied");
    EXPECT_EQ(Read("applist.xml"), "<applist/>");
}

TEST_F(XmlFile, WritingOverAFolderFails) {
    std::filesystem::create_directory(Native("sub"));
    std::wstring note;
    // A path naming a folder fails with "Permission denied".
    EXPECT_FALSE(XmlDocument::WriteTextFile(Path("sub").c_str(), L"<a/>", &note, nullptr));
    EXPECT_EQ(note, L"Permission denied");
    // A null path fails too; the note is not checked here.
    EXPECT_FALSE(XmlDocument::WriteTextFile(nullptr, L"<a/>", &note, nullptr));
    EXPECT_FALSE(
        XmlDocument::WriteTextFile(Path("no/such/x.xml").c_str(), L"<a/>", &note, nullptr));
    EXPECT_EQ(note, L"No such file or directory");
}

}  // namespace
}  // namespace Vantor
