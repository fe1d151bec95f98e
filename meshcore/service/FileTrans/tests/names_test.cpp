/*
 * Checks transfer naming and engine settings without any network. It covers splitting
 * "host:port|key" addresses, choosing a local name that stays inside the download folder, masking
 * keys in logs, typing files by extension, the task queue's bound, and the timeout and
 * download-folder setters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "meshcore/service/FileTrans/file_trans.h"
#include "meshcore/service/FileTrans/transfer_names.h"

namespace Vantor::Network {
namespace {

// The address splits at ':' and the first '|'. Text after a second '|' is ignored, and missing
// parts come back empty.
TEST(TransferNames, SplitsDownloadAddresses) {
    struct Case {
        const wchar_t* url;
        const wchar_t* host;
        const wchar_t* port;
        const wchar_t* key;
    } cases[] = {
        {L"h:80|k", L"h", L"80", L"k"}, {L"h:80|k|x.png", L"h", L"80", L"k"},
        {L"h:80", L"h", L"80", L""},    {L"h", L"h", L"", L""},
        {L"h:80|", L"h", L"80", L""},
    };
    for (const Case& c : cases) {
        const DownloadUrl u = SplitDownloadUrl(c.url);
        EXPECT_EQ(u.host, c.host) << c.url;
        EXPECT_EQ(u.port, c.port) << c.url;
        EXPECT_EQ(u.key, c.key) << c.url;
    }
}

// Only the name's last component survives, with either slash. When nothing usable remains, the key
// is used with spaces and colons made '_'; if the key is unusable too, the name is "download".
TEST(TransferNames, DownloadNamesStayInsideTheFolder) {
    struct Case {
        const wchar_t* name;
        const wchar_t* key;
        const wchar_t* want;
    } cases[] = {
        {L"photo.png", L"k1", L"photo.png"},
        {L"../../etc/passwd", L"k1", L"passwd"},
        {L"..\\..\\win.ini", L"k1", L"win.ini"},
        {L"/etc/shadow", L"k1", L"shadow"},
        {L"C:evil.exe", L"k1", L"k1"},
        {L"..", L"k/../2", L"2"},
        {L".", L"abc", L"abc"},
        {L"", L"a b:c", L"a_b_c"},
        {L"dir/", L"key", L"key"},
        {L"bad\nname", L"key", L"key"},
        {L"", L"..", L"download"},
        {L"", L"", L"download"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeDownloadName(c.name, c.key), c.want) << c.name << " / " << c.key;
}

TEST(TransferNames, KeysAreMaskedInLogs) {
    // The first four characters are kept and the rest becomes "***"; a key of three characters is
    // masked whole.
    EXPECT_EQ(MaskKey(std::string("abcdefgh")), "abcd***");
    EXPECT_EQ(MaskKey(std::string("abc")), "***");
    // Only the key segment after the first '|' is masked; host, port and file name pass through.
    EXPECT_EQ(MaskUrl("h:1|secretkey|x.png"), "h:1|secr***|x.png");
    EXPECT_EQ(MaskUrl("h:1|secretkey"), "h:1|secr***");
    // What a peer names reaches the log escaped and bounded.
    EXPECT_EQ(MaskUrl("h\n:1|s\033cretkey|x\r.png"), "h\\n:1|s\\x1bcr***|x\\r.png");
    // A 200000-character address must log as fewer than 400 characters.
    EXPECT_LT(MaskUrl(std::string(100000, 'h') + "|key|" + std::string(100000, 'n')).size(), 400u);
    // The partial name depends on the key, so two downloads never share a partial file.
    EXPECT_NE(PartialDownloadName(L"a"), PartialDownloadName(L"b"));
}

// Matching ignores case, and only the last extension counts; no extension, or an empty one, gives
// 0.
TEST(TransferNames, FileTypesByExtension) {
    struct Case {
        const wchar_t* path;
        int type;
    } cases[] = {{L"a.PNG", 1}, {L"x.bmp", 1}, {L"c:\\m.Mp3", 2}, {L"v.vtpk", 3},
                 {L"v.avi", 3}, {L"noext", 0}, {L"a.png.txt", 0}, {L"a.", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(FileTrans::GetFileType(c.path), c.type) << c.path;
}

// Pushes 0 through kMaxQueuedTasks inclusive succeed, which is 4097 items. The next push is
// refused.
TEST(TaskQueueTest, RefusesOnlyAboveTheBound) {
    TaskQueue<int> queue;
    size_t size = 0;
    for (size_t i = 0; i <= kMaxQueuedTasks; ++i) {
        auto item = std::make_unique<int>(static_cast<int>(i));
        ASSERT_TRUE(queue.Push(item, size)) << i;
    }
    EXPECT_EQ(queue.Size(), 4097u);
    auto extra = std::make_unique<int>(-1);
    EXPECT_FALSE(queue.Push(extra, size));
    EXPECT_NE(extra, nullptr);    // a refused task stays with the caller
    EXPECT_EQ(*queue.Take(), 0);  // oldest first
}

TEST(FileTransSettings, TimeoutIsCappedAndFoldersFallBack) {
    FileTrans engine;
    struct Case {
        unsigned set;
        unsigned want;
    } cases[] = {{0, 0}, {5000, 5000}, {100000, 100000}, {100001, 100000}, {0xFFFFFFFF, 100000}};
    for (const Case& c : cases) {
        engine.SetTimeout(c.set);
        EXPECT_EQ(engine.timeout(), c.want) << c.set;
    }

    const auto tmp =
        std::filesystem::temp_directory_path() / ("ft_dir_" + std::to_string(::getpid()));
    std::filesystem::create_directories(tmp);
    const auto previous = std::filesystem::current_path();
    // The fallback folder is relative, so the working directory is moved into tmp to catch it
    // there.
    std::filesystem::current_path(tmp);
    engine.SetDownloadDir(tmp.wstring());
    // The stored folder always ends in a backslash.
    EXPECT_EQ(engine.downloadDir(), tmp.wstring() + L"\\");
    engine.SetDownloadDir((tmp / "new").wstring());
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "new"));
    EXPECT_EQ(engine.downloadDir(), (tmp / "new").wstring() + L"\\");
    // One missing level is created, but two are not, so the engine falls back to "download\\"
    // under the working directory.
    engine.SetDownloadDir((tmp / "a" / "b" / "c").wstring());  // two levels missing
    EXPECT_EQ(engine.downloadDir(), L"download\\");
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "download"));
    // The previous directory is restored before tmp is removed, so the process is not left inside
    // a deleted folder.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(tmp);
}

}  // namespace
}  // namespace Vantor::Network
