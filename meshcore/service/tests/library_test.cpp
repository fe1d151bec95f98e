// meshcore as a host loads it: meshcore.dll through the platform loader, the
// network manager from CreateObject, and the chat road against the loopback
// chat peer. ReleaseNet shuts protobuf down for the whole process, so the road
// that ends with it runs in a child process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "meshcore/service/SnaporaIM/im_types.h"
#include "meshcore/service/net_mgr.h"
#include "platform/core/module.h"
#include "platform/core/text.h"
#include "testing/chatpeer/chat_peer.h"
#include "testing/hostwindow/host_window.h"

namespace {

using namespace Vantor::Network;
using CreateObjectFn = HRESULT (*)(const GUID&, void**);

// The module handle is static, so the library is loaded once per process and shared by both tests.
// A failed load or missing export returns null.
CreateObjectFn LoadMeshcore() {
    static HMODULE module =
        LoadLibraryW(vt::Utf8ToWideString(MESHCORE_DLL_DIR "/meshcore.dll").c_str());
    if (!module)
        return nullptr;
    return reinterpret_cast<CreateObjectFn>(GetProcAddress(module, "CreateObject"));
}

// The same contract as CreateNetMgr is checked across the library boundary: an all-zero GUID is
// rejected without touching the out pointer.
TEST(MeshcoreLibrary, CreateObjectHandsOutOneManager) {
    auto create = LoadMeshcore();
    ASSERT_NE(create, nullptr);
    void* out = reinterpret_cast<void*>(1);
    GUID other{};
    EXPECT_EQ(create(other, &out), E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void*>(1));
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(create(IID_INetMgr, &first), 0);
    ASSERT_EQ(create(IID_INetMgr, &second), 0);
    EXPECT_EQ(first, second);
    auto* mgr = static_cast<INetMgr*>(first);
    EXPECT_EQ(mgr->GetIMParser(), nullptr);
    EXPECT_EQ(mgr->GetFileTrans(), nullptr);
    ASSERT_TRUE(mgr->StartNet());
    EXPECT_NE(mgr->GetIMParser(), nullptr);
    EXPECT_NE(mgr->GetFileTrans(), nullptr);
    // StopNet rather than ReleaseNet keeps protobuf alive for the rest of this process.
    mgr->StopNet();
}

// The host's whole road; the exit code names the first step that failed.
int HostRoad() {
    auto create = LoadMeshcore();
    if (!create)
        return 10;
    void* out = nullptr;
    if (create(IID_INetMgr, &out) != 0)
        return 11;
    auto* mgr = static_cast<INetMgr*>(out);
    if (!mgr->StartNet())
        return 12;
    IIMParser* chat = mgr->GetIMParser();
    if (!chat)
        return 13;
    {
        // The peer and window live in this block, so both are destroyed before ReleaseNet runs.
        auto peer = std::make_unique<chatpeer::ChatPeer>();
        peer->SetOffline({chatpeer::ChatPeer::TextRecord("x1", 5, 42, "hello")});
        auto host = std::make_unique<vt::testing::HostWindow>();
        chat->SetTimeout(3000);
        const std::string parent = ::testing::TempDir() + "meshcore_road";
        std::filesystem::create_directories(parent);
        // LogPath puts the log in the parent of this folder, which is why the parent directory is
        // created.
        const std::string folder = parent + "\\files";
        chat->Init(host->hwnd(), L"127.0.0.1", peer->port_text(), L"127.0.0.1", L"9", 42, 1,
                   vt::Utf8ToWideString(folder), 0, 1);
        auto connected = host->WaitFor(IM_MSG_CONNECT);
        if (!connected || connected->wparam != 1)
            return 20;
        if (!chat->Login(1, 0, 0, 0, 0, 0, 0, 0, 0, 0))
            return 21;
        auto login = host->WaitFor(IM_MSG_LOGIN);
        if (!login || login->wparam != 0)
            return 22;
        // The offline record is delivered after login as an ordinary receive.
        if (!host->WaitFor(IM_MSG_RECV))
            return 23;
        std::unique_ptr<RecvMessage> m(chat->PopMessage(true));
        if (!m || m->msgContent != L"hello")
            return 24;
        const int64_t sn = chat->SendIM(host->hwnd(), {5}, 1, 0, L"hi", 0, 0, 0);
        if (sn <= 0)
            return 25;
        auto ok = host->WaitFor(IM_MSG_SEND_OK);
        // The send-OK message carries the sequence number that SendIM returned.
        if (!ok || ok->wparam != static_cast<WPARAM>(sn))
            return 26;
        if (!peer->WaitFor(2001))
            return 27;
    }
    mgr->ReleaseNet();
    // A manager can be created again after ReleaseNet.
    if (create(IID_INetMgr, &out) != 0)  // the manager pointer was cleared
        return 30;
    return 0;
}

TEST(MeshcoreLibraryDeathTest, TheHostRoadEndsWithReleaseNet) {
    // The threadsafe style runs the road in a fresh child process. _Exit skips static destructors,
    // so output is flushed first and the exit code reaches the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int code = HostRoad();
            std::fflush(nullptr);
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
