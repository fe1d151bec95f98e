// Test support for the chat client: a scrambler for word lists, a scripted
// file-transfer engine, and a fixture that runs one chat client against the
// loopback chat peer with a recording host window.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "meshcore/service/SnaporaIM/im_parser.h"
#include "meshcore/service/net_mgr.h"
#include "platform/core/text.h"
#include "testing/chatpeer/chat_peer.h"
#include "testing/hostwindow/host_window.h"

namespace Vantor::Network::testing {

// The inverse of UnscrambleFilter.
inline std::string Scramble(const std::string& plain) {
    // Each output byte at i + h is input byte i ^ i, and each output byte at i is input byte i + h
    // ^ (i + h). UnscrambleFilter's swap and XOR restore both; with an odd length the last byte
    // stays where it is.
    std::string s = plain;
    const size_t n = plain.size(), h = n / 2;
    for (size_t i = 0; i < h; ++i) {
        s[i + h] = static_cast<char>(static_cast<uint8_t>(plain[i]) ^ (i & 0xFF));
        s[i] = static_cast<char>(static_cast<uint8_t>(plain[i + h]) ^ ((i + h) & 0xFF));
    }
    return s;
}

// Records the tasks the chat client queues; the test ends them.
class ScriptedEngine final : public IFileTrans {
public:
    struct Upload {
        std::string host, port;
        std::wstring path;
        int toUserId;
    };
    struct Download {
        std::string url;
        std::wstring fileName;
        unsigned ftype, fuid;
    };
    void SetNotifyWnd(HWND) override { DestroyChatClient(); }
    void SetUserInfo(int, int) override {}
    void SetTimeout(unsigned) override {}
    // Ids count from 1 in queue order. A refused task is not recorded.
    int AddUploadTask(const std::string& host, const std::string& port, const std::wstring& path,
                      int, int toUserId) override {
        std::lock_guard<std::mutex> lock(mu);
        if (refuse)
            return -1;
        uploads.push_back({host, port, path, toUserId});
        return static_cast<int>(uploads.size());
    }
    void SetDownloadDir(const std::wstring& folder) override {
        std::lock_guard<std::mutex> lock(mu);
        downloadDir = folder;
    }
    int AddDownloadTask(const std::string& url, const std::wstring& fileName, unsigned,
                        unsigned ftype, unsigned fuid) override {
        std::lock_guard<std::mutex> lock(mu);
        if (refuse)
            return -1;
        downloads.push_back({url, fileName, ftype, fuid});
        return static_cast<int>(downloads.size());
    }

    std::mutex mu;
    bool refuse = false;
    std::wstring downloadDir;
    std::vector<Upload> uploads;
    std::vector<Download> downloads;
};

class ChatTest : public ::testing::Test {
protected:
    static constexpr int kUser = 4242;

    void SetUp() override {
        // The folder is named by process id and a counter, so parallel and repeated runs never
        // share it.
        dir_ = std::filesystem::temp_directory_path() /
               ("chat_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter_));
        std::filesystem::create_directories(dir_ / "config");
        std::filesystem::create_directories(dir_ / "user" / "files");
        old_cwd_ = std::filesystem::current_path();
        // The current folder changes before the word list is written and before StartNet, because
        // the chat client made there reads config\filter.ini relative to that folder.
        std::filesystem::current_path(dir_);
        WriteWords();
        void* out = nullptr;
        ASSERT_EQ(CreateNetMgr(IID_INetMgr, &out), 0);
        mgr_ = static_cast<INetMgr*>(out);
        ASSERT_TRUE(mgr_->StartNet());
        auto engine = std::make_shared<ScriptedEngine>();
        engine_ = engine.get();
        // Replaces the engine that StartNet made, after StartNet, so the chat client's file tasks
        // reach the scripted engine.
        ReplaceFileTrans(std::move(engine));
        client_ = mgr_->GetIMParser();
        ASSERT_NE(client_, nullptr);
    }

    void TearDown() override {
        // Releases before restoring the folder. The release destroys the engine, so engine_ would
        // dangle and is cleared.
        ReleaseNetKeepProtobuf();
        engine_ = nullptr;
        std::filesystem::current_path(old_cwd_);
        std::error_code ec;
        // Setting CHAT_KEEP keeps the folder and its log; errors while removing it are ignored.
        if (!getenv("CHAT_KEEP"))
            std::filesystem::remove_all(dir_, ec);
    }

    // The word list the client loads at construction (before StartNet).
    virtual void WriteWords() {}

    void WriteFilter(const std::string& utf8) {
        // Scrambled so that the client's unscrambling yields exactly the given UTF-8 text.
        std::ofstream(dir_ / "config" / "filter.ini", std::ios::binary) << Scramble(utf8);
    }

    // As a Windows host passes it.
    std::wstring Folder() const {
        std::wstring folder = vt::Utf8ToWideString((dir_ / "user" / "files").string());
        std::replace(folder.begin(), folder.end(), L'/', L'\\');
        return folder;
    }

    void InitAndConnect() {
        client_->Init(host_.hwnd(), L"127.0.0.1", peer_.port_text(), L"127.0.0.1", L"9", kUser, 77,
                      Folder(), 0, 1);
        auto connected = host_.WaitFor(IM_MSG_CONNECT);
        ASSERT_TRUE(connected);
        ASSERT_EQ(connected->wparam, 1u);
    }

    void LoginOk() {
        InitAndConnect();
        // Status 1 is online. A LOGIN notice with wparam 0 means success.
        ASSERT_TRUE(client_->Login(1, 0, 0, 0, 0, 0, 0, 0, 0, 0));
        auto login = host_.WaitFor(IM_MSG_LOGIN);
        ASSERT_TRUE(login);
        ASSERT_EQ(login->wparam, 0u);
    }

    // Valid while the manager holds the client; the temporary copy ends with the statement.
    IMParser& Impl() { return *CurrentIMParser(); }

    inline static int counter_ = 0;
    std::filesystem::path dir_;
    std::filesystem::path old_cwd_;
    INetMgr* mgr_ = nullptr;
    IIMParser* client_ = nullptr;
    // Owned by the network manager (which waits for every other reference).
    ScriptedEngine* engine_ = nullptr;
    // The peer and the window are destroyed after TearDown has already released the client that
    // talks to them.
    chatpeer::ChatPeer peer_;
    vt::testing::HostWindow host_;
};

}  // namespace Vantor::Network::testing
