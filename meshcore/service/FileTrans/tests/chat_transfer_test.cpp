// A picture message through the chat client: sending uploads the file and
// then sends the chat message with the file's address and key; receiving an
// offer downloads the file and hands the host a message with the local path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "meshcore/service/FileTrans/file_trans.h"
#include "meshcore/service/FileTrans/transfer_names.h"
#include "meshcore/service/net_mgr.h"
#include "testing/chatpeer/chat_peer.h"
#include "testing/chatpeer/chatpeer_content.pb.h"
#include "testing/filepeer/file_peer.h"
#include "testing/hostwindow/host_window.h"

namespace Vantor::Network {
namespace {

namespace fs = std::filesystem;

TEST(ChatTransfer, PictureMessageBothWays) {
    const fs::path tmp = fs::temp_directory_path() / ("ft_chat_" + std::to_string(::getpid()));
    fs::remove_all(tmp);
    fs::create_directories(tmp / "recv");
    chatpeer::ChatPeer chat;
    filepeer::FilePeer files;
    vt::testing::HostWindow window;
    window.SetReply(IM_MSG_FILE_OFFER, 1);

    void* out = nullptr;
    ASSERT_EQ(CreateNetMgr(IID_INetMgr, &out), 0);
    auto* manager = static_cast<INetMgr*>(out);
    ASSERT_TRUE(manager->StartNet());
    IIMParser* im = manager->GetIMParser();
    ASSERT_NE(im, nullptr);
    im->Init(window.hwnd(), L"127.0.0.1", chat.port_text(), L"127.0.0.1",
             std::to_wstring(files.entry_port()), 77, 1, (tmp / "recv").wstring(), 0, 1);
    auto connected = window.WaitFor(IM_MSG_CONNECT);
    ASSERT_TRUE(connected);
    ASSERT_EQ(connected->wparam, 1u);
    ASSERT_TRUE(im->Login(1, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    ASSERT_TRUE(window.WaitFor(IM_MSG_LOGIN));

    // Send: entry server, file server, then the chat message with the key.
    const std::string picture = "\x89PNG fake picture bytes";
    const fs::path path = tmp / "pic.png";
    std::ofstream(path, std::ios::binary) << picture;
    ASSERT_GT(im->SendIM(window.hwnd(), {5}, 0, 1, path.wstring(), 0, 0, 0), 0);
    const std::string key = filepeer::FilePeer::KeyFor(picture);
    const std::string keyText = "127.0.0.1:" + files.file_port_text() + "|" + key;
    auto sent = chat.WaitFor(2002, [&](const chatpeer::Received& r) {
        return r.body.find(keyText) != std::string::npos;
    });
    ASSERT_TRUE(sent);
    EXPECT_EQ(files.File(key), picture);
    // The engine's own window messages never reach the host while a chat client exists.
    EXPECT_TRUE(window.Records(FT_MSG_UPLOAD_DONE).empty());

    // Receive: an offer from another user is downloaded into the chat folder.
    files.PutFile("remote-key", "remote picture");
    ChatPeerWire::MessageComeReq push;
    *push.mutable_body()->mutable_record() = chatpeer::ChatPeer::FileRecord(
        "m1", 5, 77, 1, "127.0.0.1:" + files.file_port_text() + "|remote-key", "../../from.png");
    ASSERT_TRUE(chat.Push(2004, push.mutable_head(), push));
    ASSERT_TRUE(window.WaitFor(IM_MSG_RECV, nullptr, std::chrono::seconds(20)));
    std::unique_ptr<RecvMessage> message(im->PopMessage(false));
    ASSERT_NE(message, nullptr);
    const fs::path local = FsPath(message->msgContent);
    EXPECT_EQ(local.filename(), "from.png");
    EXPECT_EQ(fs::canonical(local.parent_path()), fs::canonical(tmp / "recv"));
    std::ifstream in(local, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "remote picture");
    EXPECT_TRUE(window.Records(FT_MSG_DOWNLOAD_DONE).empty());

    ReleaseNetKeepProtobuf();
    fs::remove_all(tmp);
}

}  // namespace
}  // namespace Vantor::Network
