// The contest package and data: when the package is unpacked and the record written (with the
// stand-in Setbook keeping the record), and the contest data fetched from a loopback server.
#include "quizblock/contest_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "public/base/setbook.h"
#include "platform/core/debug_output.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/core/text.h"
#include "public/base/component_library.h"
#include "public/base/exception.h"
#include "quizblock/tests/seven_zip_writer.h"
#include "testing/httpserver/loopback_server.h"

namespace {

using quizblock_test::Write7z;
namespace fs = std::filesystem;

// Error lines as the log mirrors them to the debugger output.
class LogLines {
public:
    // Installs a hook that appends each debug line under mutex_ and keeps the hook it replaced, so
    // the destructor can put that one back; an inner LogLines therefore hands lines back to an
    // outer one once it ends.
    LogLines() {
        previous_ = vt::SetDebugOutputHook([this](std::string_view line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    // The hook captures this, so it is replaced here, in the destructor body, before mutex_ and
    // lines_ are destroyed.
    ~LogLines() { vt::SetDebugOutputHook(previous_); }
    // Returns a copy taken under the lock, so the caller can index it while the hook may still
    // append.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    vt::DebugOutputHook previous_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Gives each test a fresh tree with prog/bin, prog/local and appdata/vantor, and points files at
// prog\bin and appdata; the tests put the package and its ini in prog/local and expect
// files.Package() to name that package.
class ContestFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(fs::path(dir.path()) / "prog" / "bin");
        fs::create_directories(fs::path(dir.path()) / "prog" / "local");
        fs::create_directories(fs::path(dir.path()) / "appdata" / "vantor");
        files.programDir = dir.Windows("prog\\bin");
        files.appDataDir = dir.Windows("appdata");
    }
    vt::testing::TempDir dir;
    Vantor::ContestFiles files;
};

class ContestUnpackTest : public ContestFilesTest {
protected:
    // ASSERT in SetUp ends the test when the Setbook library or object cannot be made; setbook
    // then stays null, which TearDown checks before releasing.
    void SetUp() override {
        ContestFilesTest::SetUp();
        ASSERT_TRUE(library.Load(vt::Utf8ToWideString(SETBOOK_PATH).c_str()));
        void* out = nullptr;
        ASSERT_GE(library.CreateObject(IID_ISetbook, &out), 0);
        setbook = static_cast<Vantor::ISetbook*>(out);
    }
    void TearDown() override {
        // Drops the one reference CreateObject handed out.
        if (setbook != nullptr)
            setbook->Release();
    }
    // The second entry lets a test tell a fresh unpack of js/a.js (its content is other, "data" by
    // default) from a hand edit left in place.
    void WritePackage(const std::string& index, const std::string& other = "data") {
        ASSERT_TRUE(Write7z(dir.Native("prog/local/dozedurodar.7z"),
                            {{"dozedurodar/index.html", index}, {"dozedurodar/js/a.js", other}}));
    }
    std::string Unpacked(const std::string& name) {
        return dir.Read("appdata/vantor/local/dozedurodar/" + name);
    }
    std::wstring Record(const wchar_t* key) {
        std::wstring value;
        setbook->Load(files.Record());
        setbook->GetString(value, L"dozedurodarframe", key, L"<none>");
        return value;
    }
    Vantor::ComponentLibrary library;
    Vantor::ISetbook* setbook = nullptr;
};

// The first digest is the well-known MD5 of "abc" in lower-case hex; the 10000-byte file spans
// many 64-byte MD5 blocks and only its 32-character length is checked.
TEST(ContestFileMd5, LowerCaseDigestAndEmptyForMissingFile) {
    vt::testing::TempDir dir;
    dir.Write("abc", "abc");
    EXPECT_EQ(Vantor::FileMd5Hex(dir.Windows("abc")), L"900150983cd24fb0d6963f7d28e17f72");
    std::string long_text(10000, 'q');
    dir.Write("long", long_text);
    EXPECT_EQ(Vantor::FileMd5Hex(dir.Windows("long")).size(), 32u);
    EXPECT_EQ(Vantor::FileMd5Hex(dir.Windows("missing")), L"");
}

TEST_F(ContestUnpackTest, UnpacksWhenMissingOrChangedAndRecordsOnlyThen) {
    WritePackage("v1");
    // Digest of the package as written, taken before any unpack, to compare with the record.
    const std::wstring md5 = Vantor::FileMd5Hex(files.Package());

    // First run: no folder, no record.
    Vantor::UnpackContestPackage(setbook, files);
    EXPECT_EQ(Unpacked("index.html"), "v1");
    EXPECT_EQ(Record(L"md5"), md5);
    EXPECT_EQ(Record(L"name"), files.Package());

    // Each step changes one thing; the loop then plants a marker name and an edited a.js, and an
    // unpack is seen by both being replaced.
    struct Step {
        const char* what;
        std::function<void()> before;
        bool unpacks;
    } steps[] = {
        {"unchanged, record in upper case",
         [&] {
             // Rewriting the recorded digest in upper case must still count as unchanged, so the
             // comparison ignores case.
             std::wstring upper = md5;
             for (auto& c : upper)
                 c = static_cast<wchar_t>(std::towupper(c));
             setbook->SetString(L"dozedurodarframe", L"md5", upper);
         },
         false},
        {"index.html deleted",
         [&] { fs::remove(dir.Native("appdata/vantor/local/dozedurodar/index.html")); }, true},
        {"record deleted", [&] { fs::remove(dir.Native("appdata/vantor/data.ini")); }, true},
        {"package changed", [&] { WritePackage("v2", "data"); }, true},
    };
    // Steps run in order on shared state: each starts from what the previous one left, and only
    // the last writes v2.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.before();
        setbook->SetString(L"dozedurodarframe", L"name", L"marker");
        dir.Write("appdata/vantor/local/dozedurodar/js/a.js", "edited");
        Vantor::UnpackContestPackage(setbook, files);
        EXPECT_EQ(Unpacked("js/a.js"), s.unpacks ? "data" : "edited");
        EXPECT_EQ(Record(L"name"), s.unpacks ? files.Package() : L"marker");
        if (s.unpacks) {
            EXPECT_EQ(Record(L"md5"), Vantor::FileMd5Hex(files.Package()));
        }
    }
    EXPECT_EQ(Unpacked("index.html"), "v2");
}

// Cutting the last 20 bytes breaks the archive; the failed unpack must leave no md5, so the next
// run tries again.
TEST_F(ContestUnpackTest, FailedUnpackIsNotRecordedAndIsRetried) {
    WritePackage("v1");
    std::string bytes = dir.Read("prog/local/dozedurodar.7z");
    dir.Write("prog/local/dozedurodar.7z", bytes.substr(0, bytes.size() - 20));
    Vantor::UnpackContestPackage(setbook, files);
    EXPECT_EQ(Record(L"md5"), L"<none>");

    // A package writing beside the contest folder is refused like a broken one.
    ASSERT_TRUE(Write7z(dir.Native("prog/local/dozedurodar.7z"),
                        {{"dozedurodar/index.html", "v1"}, {"data.ini", "[dozedurodarframe]"}}));
    // data.ini sits beside the dozedurodar folder in this archive; the whole package is refused,
    // no record is made and nothing lands in local.
    Vantor::UnpackContestPackage(setbook, files);
    EXPECT_EQ(Record(L"md5"), L"<none>");
    EXPECT_FALSE(fs::exists(dir.Native("appdata/vantor/local/data.ini")));

    // After two failures a good package unpacks and is recorded, so no failure left a record that
    // would stop a retry.
    WritePackage("v1");
    Vantor::UnpackContestPackage(setbook, files);
    EXPECT_EQ(Unpacked("index.html"), "v1");
    EXPECT_EQ(Record(L"md5"), Vantor::FileMd5Hex(files.Package()));
}

// Without a package the call raises before touching the disk, and the local folder is not created.
TEST_F(ContestUnpackTest, MissingPackageRaisesAndNoSetbookStillUnpacks) {
    try {
        Vantor::UnpackContestPackage(setbook, files);
        ADD_FAILURE() << "no exception";
    } catch (Vantor::Exception& e) {
        EXPECT_EQ(e.GetTypeName(), L"Vantor::ArgumentException");
        EXPECT_EQ(e.GetMessageText(), L"dozedurodar.7z不存在!");
        EXPECT_EQ(e.GetFile(), L".\\DozedurodarFrame");
        EXPECT_EQ(e.GetLine(), 264);
        EXPECT_EQ(e.GetErrorCode(), 0);
    }
    EXPECT_FALSE(fs::exists(dir.Native("appdata/vantor/local")));

    WritePackage("v1");
    // A null setbook still unpacks, but no record file is written.
    Vantor::UnpackContestPackage(nullptr, files);
    EXPECT_EQ(Unpacked("index.html"), "v1");
    EXPECT_FALSE(fs::exists(dir.Native("appdata/vantor/data.ini")));
}

// Starts each test with an existing data.xml holding "<old/>", so a kept or replaced file can be
// told apart.
class ContestDataTest : public ContestFilesTest {
protected:
    void SetUp() override {
        ContestFilesTest::SetUp();
        fs::create_directories(fs::path(dir.path()) / "appdata/vantor/local/dozedurodar");
        dir.Write(kData, "<old/>");
    }
    void SetDataUrl(const std::string& url) {
        // Writes the ini that names dataUrl under the [dozedurodar] section, with CRLF line ends.
        dir.Write("prog/local/dozedurodar.ini", "[dozedurodar]\r\ndataUrl=" + url + "\r\n");
    }
    static constexpr const char* kData = "appdata/vantor/local/dozedurodar/data.xml";
    static constexpr const char* kDown = "appdata/vantor/local/dozedurodar/down.xml";
    vt::testing::LoopbackHttpServer server;
};

// Error statuses and a cut-off body log one line and keep the old data; an empty 200 body keeps it
// without logging; down.xml never remains.
TEST_F(ContestDataTest, OnlyACompleteOkAnswerReplacesTheData) {
    struct Case {
        const char* what;
        vt::testing::HttpReply reply;
        std::string expected;
        size_t errorLines;
    } cases[] = {
        {"error page", vt::testing::HttpReply::Status(500, "<h1>oops</h1>"), "<old/>", 1},
        {"not found", vt::testing::HttpReply::Status(404, "missing"), "<old/>", 1},
        {"empty body", vt::testing::HttpReply::Ok(""), "<old/>", 0},
        {"cut off",
         [] {
             auto r = vt::testing::HttpReply::Ok("<partial");
             // Announces 500 bytes but sends 8, so the body ends short of its length.
             r.announcedLength = 500;
             return r;
         }(),
         "<old/>", 1},
        {"fresh data", vt::testing::HttpReply::Ok("<contest round=\"2\"/>"),
         "<contest round=\"2\"/>", 0},
    };
    SetDataUrl(server.Url("/data.xml"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.SetDefault(c.reply);
        // A new LogLines per case keeps each case's error count apart.
        LogLines log;
        Vantor::RefreshContestData(files);
        EXPECT_EQ(dir.Read(kData), c.expected);
        EXPECT_FALSE(fs::exists(dir.Native(kDown)));
        EXPECT_EQ(log.Lines().size(), c.errorLines);
    }
    // The last request of the loop shows how the data is asked for: a GET of the path in dataUrl.
    EXPECT_EQ(server.Requests().back().method, "GET");
    EXPECT_EQ(server.Requests().back().target, "/data.xml");
}

// No ini is written here, so the address is empty; the failure is logged once and the old data
// stays.
TEST_F(ContestDataTest, MissingAddressIsLoggedWithTheClientsError) {
    LogLines log;
    Vantor::RefreshContestData(files);
    ASSERT_EQ(log.Lines().size(), 1u);
    // rfind from position 0 only matches at the start, so this checks that the line begins with
    // the text.
    EXPECT_EQ(log.Lines()[0].rfind("RefreshToken请求失败 url=!(3)\t.\\DozedurodarFrame(235)", 0),
              0u)
        << log.Lines()[0];
    EXPECT_EQ(dir.Read(kData), "<old/>");
}

}  // namespace
