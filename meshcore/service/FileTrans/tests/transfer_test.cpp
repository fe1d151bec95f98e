// Whole transfers through the network manager's engine against the loopback
// entry and file servers, with results reported to a recording host window.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "meshcore/service/FileTrans/file_trans.h"
#include "meshcore/service/FileTrans/transfer_names.h"
#include "meshcore/service/net_mgr.h"
#include "meshcore/sockloom/work_socket.h"
#include "testing/filepeer/file_peer.h"
#include "testing/filepeer/filepeer_download.pb.h"
#include "testing/filepeer/filepeer_upload.pb.h"
#include "testing/hostwindow/host_window.h"
#include "testing/main/loopback_socket.h"
#include "testing/main/time_limit.h"

namespace Vantor::Network {
namespace {

namespace fs = std::filesystem;
using filepeer::Fault;
using filepeer::FilePeer;

std::string Bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(gen());
    return out;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

class Transfer : public ::testing::Test {
protected:
    void SetUp() override {
        tmp_ = fs::temp_directory_path() /
               ("ft_e2e_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(tmp_);
        fs::create_directories(tmp_ / "dl");
        void* out = nullptr;
        ASSERT_EQ(CreateNetMgr(IID_INetMgr, &out), 0);
        manager_ = static_cast<INetMgr*>(out);
        ASSERT_TRUE(manager_->StartNet());
        engine_ = CurrentFileTrans();
        ASSERT_NE(engine_, nullptr);
        window_ = std::make_unique<vt::testing::HostWindow>();
        window_->SetTextCopier(FT_MSG_UPLOAD_DONE, vt::testing::WideTextAtWParam);
        window_->SetTextCopier(FT_MSG_DOWNLOAD_DONE, vt::testing::WideTextAtWParam);
        engine_->SetNotifyWnd(window_->hwnd());
        engine_->SetUserInfo(77, 1);
        engine_->SetDownloadDir((tmp_ / "dl").wstring());
    }

    void TearDown() override {
        engine_.reset();
        ReleaseNetKeepProtobuf();
        window_.reset();
        fs::remove_all(tmp_);
    }

    fs::path MakeFile(const std::string& name, const std::string& data) {
        WriteFile(tmp_ / name, data);
        return tmp_ / name;
    }

    int Upload(const fs::path& path) {
        return engine_->AddUploadTask("127.0.0.1", peer_.entry_port_text(), path.wstring(), 0, 9);
    }

    std::string Url(const std::string& key) {
        return "127.0.0.1:" + peer_.file_port_text() + "|" + key;
    }

    // Waits for the `n`th message of `msg` (counted from 1). The window's
    // predicate may see a record more than once, so the count is read whole.
    std::optional<vt::testing::HostRecord> WaitNth(UINT msg, size_t n) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < give_up) {
            auto records = window_->Records(msg);
            if (records.size() >= n)
                return records[n - 1];
            window_->WaitFor(
                msg, [&](const vt::testing::HostRecord&) { return false; },
                std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    // Starts an upload (task 1) and a download (task 1) that the peer holds in flight, their
    // first bytes moved, until their connections close.
    void HoldAnUploadAndADownload() {
        peer_.PutFile("held-down", Bytes(100000, 21));
        peer_.SetChunkSize(1000);
        peer_.SetFault(Fault::hold_transfers);
        EXPECT_EQ(Upload(MakeFile("held-up.bin", Bytes(100000, 22))), 1);
        EXPECT_EQ(engine_->AddDownloadTask(Url("held-down"), L"held.bin", 0, 0, 0), 1);
        ASSERT_TRUE(WaitNth(FT_MSG_UPLOAD_PROGRESS, 2));
        ASSERT_TRUE(WaitNth(FT_MSG_DOWNLOAD_PROGRESS, 2));
    }

    std::vector<size_t> BlockSizes() {
        std::vector<size_t> sizes;
        for (auto& r : peer_.Packets(kCmdUpload, kSubUploadBlock)) {
            FilePeerUpload::UploadFileBlockReq block;
            EXPECT_TRUE(block.ParseFromString(r.message));
            sizes.push_back(block.fileblock().size());
        }
        return sizes;
    }

    fs::path tmp_;
    FilePeer peer_;
    INetMgr* manager_ = nullptr;
    std::shared_ptr<FileTrans> engine_;
    std::unique_ptr<vt::testing::HostWindow> window_;
};

TEST_F(Transfer, UploadsInBlocksAndReusesTheFileServer) {
    struct Case {
        size_t size;
        std::vector<size_t> blocks;
    } cases[] = {
        {1, {1}},
        {999, {999}},
        {1000, {1000}},
        {2500, {1000, 1000, 500}},
    };
    size_t done = 0;
    size_t blocksBefore = 0;
    for (const Case& c : cases) {
        const std::string data = Bytes(c.size, static_cast<unsigned>(c.size));
        const fs::path path = MakeFile("up" + std::to_string(c.size) + ".png", data);
        window_->Clear();
        const int id = Upload(path);
        EXPECT_EQ(id, static_cast<int>(done + 1));
        auto rec = WaitNth(FT_MSG_UPLOAD_DONE, 1);
        ASSERT_TRUE(rec) << c.size;
        ++done;
        const std::string key = FilePeer::KeyFor(data);
        EXPECT_EQ(rec->text, L"127.0.0.1:" + peer_.port_wide() + L"|" +
                                 std::wstring(key.begin(), key.end()) + L"|" +
                                 path.filename().wstring());
        EXPECT_EQ(peer_.File(key), data);
        std::vector<size_t> sizes = BlockSizes();
        EXPECT_EQ(std::vector<size_t>(sizes.begin() + static_cast<long>(blocksBefore), sizes.end()),
                  c.blocks)
            << c.size;
        blocksBefore = sizes.size();
        // Progress before each block and before the finish request.
        EXPECT_EQ(window_->Records(FT_MSG_UPLOAD_PROGRESS).size(), c.blocks.size() + 1);
    }
    // Only the first task went through the entry server.
    EXPECT_EQ(peer_.Packets(kCmdServiceEnter, 0).size(), 1u);
    auto head = peer_.Packets(kCmdUpload, kSubUploadHead).back();
    FilePeerUpload::UploadFileHeadReq parsed;
    ASSERT_TRUE(parsed.ParseFromString(head.message));
    EXPECT_EQ(parsed.filesize(), 2500u);
    EXPECT_EQ(parsed.fromuserid(), 77);
    EXPECT_EQ(parsed.touserid(), 9);
    EXPECT_EQ(parsed.filetype(), 1);
    EXPECT_EQ(parsed.appid(), "chatclient");
    // The last progress of a file above 100 bytes reads 100 of 100.
    auto progress = window_->Records(FT_MSG_UPLOAD_PROGRESS);
    EXPECT_EQ(progress.back().wparam, 100u);
    EXPECT_EQ(progress.back().lparam, 100);
}

TEST_F(Transfer, LargeUploadAndDownloadRoundTrip) {
    const std::string data = Bytes(3 * 1048576 + 17, 5);
    const fs::path path = MakeFile("big.bin", data);
    Upload(path);
    ASSERT_TRUE(WaitNth(FT_MSG_UPLOAD_DONE, 1));
    const std::string key = FilePeer::KeyFor(data);
    EXPECT_TRUE(peer_.File(key) == data);
    EXPECT_EQ(BlockSizes().size(), (data.size() + 999) / 1000);

    peer_.SetChunkSize(65536);
    EXPECT_EQ(engine_->AddDownloadTask(Url(key), L"big.bin", 0, 0, 5), 1);
    auto rec = WaitNth(FT_MSG_DOWNLOAD_DONE, 1);
    ASSERT_TRUE(rec);
    EXPECT_TRUE(ReadFile(tmp_ / "dl" / "big.bin") == data);
}

TEST_F(Transfer, EmptyFileSendsNothingAndTheNextTaskProceeds) {
    const fs::path empty = MakeFile("empty.txt", "");
    const fs::path one = MakeFile("one.txt", "x");
    EXPECT_EQ(Upload(empty), 1);
    EXPECT_EQ(Upload(one), 2);
    ASSERT_TRUE(WaitNth(FT_MSG_UPLOAD_DONE, 1));
    EXPECT_EQ(window_->Records(FT_MSG_UPLOAD_DONE).size(), 1u);
    EXPECT_EQ(peer_.Packets(kCmdUpload, kSubUploadHead).size(), 1u);
}

TEST_F(Transfer, UploadResumesWhereTheServerStopped) {
    const std::string data = Bytes(2500, 7);
    peer_.SetPartialUpload(data.substr(0, 2000));
    Upload(MakeFile("resume.dat", data));
    ASSERT_TRUE(WaitNth(FT_MSG_UPLOAD_DONE, 1));
    EXPECT_EQ(BlockSizes(), std::vector<size_t>{500});
    EXPECT_EQ(peer_.File(FilePeer::KeyFor(data)), data);
}

TEST_F(Transfer, ServerClaimingMoreThanTheFileFailsTheUpload) {
    const std::string data = Bytes(1200, 12);
    peer_.SetPartialUpload(Bytes(5000, 13));
    Upload(MakeFile("short.dat", data));
    ASSERT_TRUE(WaitNth(FT_ERR_DOWNLOAD, 1));
    EXPECT_TRUE(BlockSizes().empty());
    // The next upload starts cleanly from the beginning.
    // A finish answered without a key fails too, instead of starting over.
    peer_.SetFault(Fault::keyless_finish);
    Upload(MakeFile("keyless.dat", data));
    ASSERT_TRUE(WaitNth(FT_ERR_DOWNLOAD, 2));
    EXPECT_EQ(BlockSizes(), (std::vector<size_t>{1000, 200}));
    peer_.SetFault(Fault::none);
    Upload(MakeFile("next.dat", data));
    ASSERT_TRUE(WaitNth(FT_MSG_UPLOAD_DONE, 1));
    EXPECT_EQ(BlockSizes(), (std::vector<size_t>{1000, 200, 1000, 200}));
}

TEST_F(Transfer, KnownFileGetsItsKeyWithoutBlocks) {
    const std::string data = Bytes(1500, 8);
    peer_.PutFile("known-key", data);
    Upload(MakeFile("known.jpg", data));
    auto rec = WaitNth(FT_MSG_UPLOAD_DONE, 1);
    ASSERT_TRUE(rec);
    EXPECT_NE(rec->text.find(L"|known-key|known.jpg"), std::wstring::npos);
    EXPECT_TRUE(BlockSizes().empty());
    EXPECT_TRUE(peer_.Packets(kCmdUpload, kSubUploadFinish).empty());
}

TEST_F(Transfer, EntryFailuresAreReported) {
    const fs::path path = MakeFile("e.txt", "entry");
    peer_.SetEntryAnswer("127.0.0.1-no-port");
    Upload(path);
    ASSERT_TRUE(WaitNth(FT_ERR_ENTRY_CONNECT, 1));

    peer_.SetFault(Fault::empty_entry_body);
    Upload(path);
    ASSERT_TRUE(WaitNth(FT_ERR_ENTRY_CONNECT, 2));

    peer_.SetFault(Fault::silent_entry);
    engine_->SetTimeout(0);
    Upload(path);
    ASSERT_TRUE(WaitNth(FT_ERR_ENTRY_TIMEOUT, 1));
    EXPECT_TRUE(window_->Records(FT_MSG_UPLOAD_DONE).empty());
}

TEST_F(Transfer, UnreachableServersFailAfterTenAttempts) {
    // A port bound but not listening refuses every connection, and stays ours
    // for the test: a closed port could be taken by another process meanwhile.
    uint16_t closedPort = 0;
    const int refusing = vt::testing::LoopbackSocket(SOCK_STREAM, closedPort);
    ASSERT_GE(refusing, 0);
    engine_->AddUploadTask("127.0.0.1", std::to_string(closedPort),
                           MakeFile("u.txt", "u").wstring(), 0, 1);
    ASSERT_TRUE(WaitNth(FT_ERR_ENTRY_CONNECT, 1));
    engine_->AddDownloadTask("127.0.0.1:" + std::to_string(closedPort) + "|k", L"x", 0, 0, 0);
    ASSERT_TRUE(WaitNth(FT_ERR_FILE_CONNECT, 1));
    close(refusing);
}

TEST_F(Transfer, RefusedAndDroppedUploadsFailAndTheNextOneWorks) {
    const std::string data = Bytes(2500, 9);
    const fs::path path = MakeFile("d.bin", data);
    peer_.SetFault(Fault::refuse_upload);
    Upload(path);
    // A refused upload ends without a message; the drop is reported.
    peer_.WaitForPackets(kCmdUpload, kSubUploadHead, 1);
    peer_.SetFault(Fault::drop_upload);
    Upload(path);
    ASSERT_TRUE(WaitNth(FT_ERR_SOCKET_CLOSED, 1));
    peer_.SetFault(Fault::none);
    Upload(path);
    ASSERT_TRUE(WaitNth(FT_MSG_UPLOAD_DONE, 1));
    EXPECT_EQ(peer_.File(FilePeer::KeyFor(data)), data);
    EXPECT_EQ(window_->Records(FT_ERR_SOCKET_CLOSED).size(), 1u);
}

// A file server that closes each connection as it takes it fails the task
// twice over (the head cannot be sent, and the connection closes): the host
// still hears of each task once.
TEST_F(Transfer, AFileServerDroppingAtOnceFailsEachTaskOnce) {
    const std::string data = Bytes(1500, 11);
    const fs::path path = MakeFile("e.bin", data);
    peer_.SetFault(Fault::drop_file_at_once);
    constexpr size_t kTasks = 6;
    for (size_t i = 0; i < kTasks; ++i)
        Upload(path);
    // Each task is over before the next starts; the last one's error is
    // followed by the good upload's result.
    ASSERT_TRUE(WaitNth(FT_ERR_SOCKET_CLOSED, kTasks));
    peer_.SetFault(Fault::none);
    Upload(path);
    ASSERT_TRUE(WaitNth(FT_MSG_UPLOAD_DONE, 1));
    size_t errors = 0;
    for (UINT code = FT_ERR_FIRST; code <= FT_ERR_ENTRY_TIMEOUT; ++code)
        errors += window_->Records(code).size();
    EXPECT_EQ(errors, kTasks);
}

// Stopping the network midway ends the transfers in flight with the closed
// connection's error, each direction once; after a new start both directions
// run again. The peer holds both transfers open until the stop.
TEST_F(Transfer, StopNetEndsTransfersInFlightAndARestartRunsTheNext) {
    HoldAnUploadAndADownload();
    manager_->StopNet();
    ASSERT_TRUE(WaitNth(FT_ERR_SOCKET_CLOSED, 2));
    EXPECT_TRUE(window_->Records(FT_MSG_UPLOAD_DONE).empty());
    EXPECT_TRUE(window_->Records(FT_MSG_DOWNLOAD_DONE).empty());

    peer_.SetFault(Fault::none);
    ASSERT_TRUE(manager_->StartNet());
    // The window the host chose keeps the results.
    EXPECT_EQ(manager_->GetIMParser(), nullptr);
    const std::string small = "0123456789";
    peer_.PutFile("small-down", small);
    Upload(MakeFile("small.txt", small + "!"));
    engine_->AddDownloadTask(Url("small-down"), L"small.bin", 0, 0, 0);
    ASSERT_TRUE(WaitNth(FT_MSG_UPLOAD_DONE, 1));
    ASSERT_TRUE(WaitNth(FT_MSG_DOWNLOAD_DONE, 1));
    EXPECT_EQ(peer_.File(FilePeer::KeyFor(small + "!")), small + "!");
    EXPECT_EQ(ReadFile(tmp_ / "dl" / "small.bin"), small);
    EXPECT_EQ(window_->Records(FT_ERR_SOCKET_CLOSED).size(), 2u);
}

// A connection closing that is not the running task's (an earlier task's,
// closing late) neither fails the task nor reports anything; the task's own
// connection's close does.
TEST_F(Transfer, OnlyTheRunningTasksOwnConnectionFailsItByClosing) {
    peer_.SetFault(Fault::silent_upload);
    Upload(MakeFile("wait.bin", Bytes(1500, 40)));
    ASSERT_TRUE(peer_.WaitForPackets(kCmdUpload, kSubUploadHead, 1));
    auto stranger = std::make_shared<sockloom::Work_Socket>(false, nullptr);
    engine_->OnSocketClosed(true, stranger);
    // A marker posted now arrives after anything the close posted.
    constexpr UINT kMarker = WM_USER + 77;
    PostMessageW(window_->hwnd(), kMarker, 0, 0);
    ASSERT_TRUE(window_->WaitFor(kMarker));
    EXPECT_TRUE(window_->Records(FT_ERR_SOCKET_CLOSED).empty());
    manager_->StopNet();
    ASSERT_TRUE(WaitNth(FT_ERR_SOCKET_CLOSED, 1));
}

TEST_F(Transfer, DownloadsInChunksAndResumesOnlyItsOwnPartialFile) {
    const std::string data = Bytes(2500, 10);
    peer_.PutFile("key-a", data);
    peer_.SetChunkSize(700);
    // An unrelated file of the same name is neither appended to nor replaced.
    WriteFile(tmp_ / "dl" / "pic.png", "older picture");
    // A partial download of this key resumes at its size.
    WriteFile(tmp_ / "dl" / PartialDownloadName(L"key-a"), data.substr(0, 1000));
    engine_->AddDownloadTask(Url("key-a") + "|pic.png", L"pic.png", 3, 1, 5);
    auto rec = WaitNth(FT_MSG_DOWNLOAD_DONE, 1);
    ASSERT_TRUE(rec);
    const fs::path got = FsPath(rec->text);
    EXPECT_EQ(fs::path(got).filename(), "pic(1).png");
    EXPECT_TRUE(ReadFile(got) == data);
    EXPECT_EQ(ReadFile(tmp_ / "dl" / "pic.png"), "older picture");
    auto request = peer_.Packets(kCmdDownload, 0).back();
    FilePeerDownload::FileTaskDownLoadRequest parsed;
    ASSERT_TRUE(parsed.ParseFromString(request.message));
    EXPECT_EQ(parsed.beginfileindex(), 1000u);
    EXPECT_EQ(parsed.key(), "key-a");
    EXPECT_EQ(parsed.tuid(), 77u);
    EXPECT_EQ(parsed.fuid(), 5u);
    // 1500 bytes in chunks of 700: progress after the two that do not finish.
    EXPECT_EQ(window_->Records(FT_MSG_DOWNLOAD_PROGRESS).size(), 2u);
    EXPECT_FALSE(fs::exists(tmp_ / "dl" / PartialDownloadName(L"key-a")));
}

TEST_F(Transfer, DownloadNameFromOutsideStaysInTheFolder) {
    peer_.PutFile("key-b", "payload");
    engine_->AddDownloadTask(Url("key-b"), L"../../escape.txt", 0, 0, 0);
    auto rec = WaitNth(FT_MSG_DOWNLOAD_DONE, 1);
    ASSERT_TRUE(rec);
    EXPECT_EQ(ReadFile(tmp_ / "dl" / "escape.txt"), "payload");
    EXPECT_FALSE(fs::exists(tmp_ / "escape.txt"));
    EXPECT_FALSE(fs::exists(tmp_.parent_path() / "escape.txt"));
}

TEST_F(Transfer, DownloadFailures) {
    peer_.PutFile("key-c", Bytes(3000, 11));
    peer_.PutFile("empty", "");
    // A wrong digest fails the task and leaves no file.
    peer_.SetFault(Fault::wrong_md5);
    engine_->AddDownloadTask(Url("key-c"), L"c.bin", 0, 0, 0);
    ASSERT_TRUE(WaitNth(FT_ERR_DOWNLOAD, 1));
    // Refused: the refusal, then the close of the task's connection as the
    // task ends (the download is still running), in that order.
    peer_.SetFault(Fault::refuse_download);
    engine_->AddDownloadTask(Url("key-c"), L"c.bin", 0, 0, 0);
    ASSERT_TRUE(WaitNth(FT_ERR_SOCKET_CLOSED, 1));
    {
        std::vector<UINT> errors;
        for (const auto& r : window_->Records())
            if (r.msg >= FT_ERR_FIRST && r.msg <= FT_ERR_ENTRY_TIMEOUT)
                errors.push_back(r.msg);
        EXPECT_EQ(errors, (std::vector<UINT>{FT_ERR_DOWNLOAD, FT_ERR_DOWNLOAD,
                                             FT_ERR_SOCKET_CLOSED}));
    }
    // Dropped mid-transfer: the drop once, though the task's close follows it.
    peer_.SetFault(Fault::drop_download);
    peer_.SetChunkSize(1000);
    engine_->AddDownloadTask(Url("key-c"), L"c.bin", 0, 0, 0);
    ASSERT_TRUE(WaitNth(FT_ERR_SOCKET_CLOSED, 2));
    // An empty file delivers nothing; the next task resumes the dropped one.
    peer_.SetFault(Fault::none);
    engine_->AddDownloadTask(Url("empty"), L"e.bin", 0, 0, 0);
    engine_->AddDownloadTask(Url("key-c"), L"c.bin", 0, 0, 0);
    auto rec = WaitNth(FT_MSG_DOWNLOAD_DONE, 1);
    ASSERT_TRUE(rec);
    EXPECT_TRUE(ReadFile(tmp_ / "dl" / "c.bin") == *peer_.File("key-c"));
    EXPECT_FALSE(fs::exists(tmp_ / "dl" / "e.bin"));
    EXPECT_FALSE(fs::exists(tmp_ / "dl" / PartialDownloadName(L"empty")));
    EXPECT_EQ(window_->Records(FT_MSG_DOWNLOAD_DONE).size(), 1u);
    EXPECT_EQ(window_->Records(FT_ERR_DOWNLOAD).size(), 2u);
    EXPECT_EQ(window_->Records(FT_ERR_SOCKET_CLOSED).size(), 2u) << "each error once per task";
    auto requests = peer_.Packets(kCmdDownload, 0);
    FilePeerDownload::FileTaskDownLoadRequest last;
    ASSERT_TRUE(last.ParseFromString(requests.back().message));
    EXPECT_EQ(last.beginfileindex(), 1000u);
}

// The host releases the library on its window thread just as the upload
// thread, done with the last block, sends that window the upload's result:
// the release serves that message and both go on.
TEST_F(Transfer, ReleasingWhileTheUploadThreadSendsToTheHostDoesNotHang) {
    const fs::path path = MakeFile("last.bin", Bytes(2500, 30));
    IFileTrans* engine = manager_->GetFileTrans();
    engine_.reset();  // the manager's is the only one left
    bool released = false;
    window_->RunOnThread([&] {
        engine->AddUploadTask("127.0.0.1", peer_.entry_port_text(), path.wstring(), 0, 9);
        // Wait (bounded) until the upload thread is blocked sending to this
        // thread's window, which is busy here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(GetQueueStatus(QS_ALLINPUT) & 0x0040) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_TRUE(GetQueueStatus(QS_ALLINPUT) & 0x0040);
        // A release that does not serve the send waits for the upload thread for good.
        vt::testing::TimeLimit limit(std::chrono::seconds(30),
                                     "the release while the upload thread sends to its window");
        ReleaseNetKeepProtobuf();
        released = true;
    });
    EXPECT_TRUE(released);
    EXPECT_EQ(CurrentNetMgr(), nullptr);
    // The blocked message was served while the engine was being destroyed.
    EXPECT_EQ(window_->Records(FT_MSG_UPLOAD_DONE).size(), 1u);
}

// A queued task belongs to its direction's thread, which may run and delete it before
// the call that queued it returns: the call still answers with the task's id, and the ids
// go on in order.
TEST_F(Transfer, ATaskDeletedAsSoonAsItIsQueuedStillGetsItsId) {
    HoldAnUploadAndADownload();
    engine_->DeleteQueuedTasksAtOnce(true);
    const fs::path path = MakeFile("gone.txt", "gone");
    EXPECT_EQ(Upload(path), 2);
    EXPECT_EQ(Upload(path), 3);
    EXPECT_EQ(engine_->AddDownloadTask(Url("held-down"), L"gone.bin", 0, 0, 0), 2);
}

TEST_F(Transfer, DestroyingTheEngineDropsQueuedTasksSilently) {
    const fs::path path = MakeFile("q.txt", "queued");
    peer_.SetFault(Fault::silent_entry);
    for (int i = 0; i < 50; ++i)
        Upload(path);
    for (int i = 0; i < 50; ++i)
        engine_->AddDownloadTask(Url("none"), L"n", 0, 0, 0);
    engine_.reset();
    ReleaseNetKeepProtobuf();
    EXPECT_TRUE(window_->Records(FT_MSG_UPLOAD_DONE).empty());
    EXPECT_TRUE(window_->Records(FT_ERR_ENTRY_TIMEOUT).empty());
}

}  // namespace
}  // namespace Vantor::Network
