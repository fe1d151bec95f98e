// The seam between the chat client and the file-transfer engine.
//
// `IFileTrans` is the engine's interface as the host and the chat client call
// it; `UploadTask` and `DownloadTask` are the engine's task records, which the
// chat client reads when a transfer of one of its messages ends. The engine
// reports the end of every transfer to the chat client through
// `IFileTransListener` while a chat client exists (`ChatListener()`), and to
// its own notify window otherwise.
//
// The process-wide instances are owned by the network manager. Accessors
// return shared references that pin the object for the length of a call, so
// that `ReleaseNet` (or `SetNotifyWnd`) destroying an object waits for calls
// already in progress on worker threads instead of freeing it under them.
//
// Thread safety: the accessors may be called from any thread. The engine's
// own operations follow its contract (host thread, upload and download
// threads, sockloom's worker thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/win_types.h"

namespace sockloom {
class Work_Connector;
}

namespace Vantor::Network {

struct UploadTask {
    int32_t id = 0;
    // The entry server given by the caller; replaced by the file server during
    // the transfer.
    std::string host;
    std::string port;
    std::wstring path;
    int32_t encryptType = 0;
    int32_t toUserId = 0;
    // The file key that the file server gave for the stored file.
    std::wstring key;
    uint32_t size = 0;
    // 0 waiting, 1 sending blocks, 2 all blocks sent or finished.
    std::atomic<int32_t> state{0};
};

struct DownloadTask {
    int32_t id = 0;
    std::string host;
    std::string port;
    std::wstring key;
    std::wstring localPath;
    uint32_t sid = 0;
    uint32_t ftype = 0;
    uint32_t fuid = 0;
    std::shared_ptr<sockloom::Work_Connector> connector;
    uint32_t fsize = 0;
    std::string md5;
    int32_t alder32 = 0;
};

// Slot order is the host's binary contract.
class IFileTrans {
public:
    virtual void SetNotifyWnd(HWND window) = 0;
    virtual void SetUserInfo(int userId, int termType) = 0;
    virtual void SetTimeout(unsigned ms) = 0;
    // Task id (from 1, per direction) or -1.
    virtual int AddUploadTask(const std::string& host, const std::string& port,
                              const std::wstring& path, int encryptType, int toUserId) = 0;
    virtual void SetDownloadDir(const std::wstring& folder) = 0;
    // `url` is UTF-8 "host:port|key", optionally followed by "|" and more.
    virtual int AddDownloadTask(const std::string& url, const std::wstring& fileName, unsigned sid,
                                unsigned ftype, unsigned fuid) = 0;
    virtual ~IFileTrans() = default;
};

// What the engine calls on the chat client; runs on the engine's threads.
class IFileTransListener {
public:
    virtual void UploadDone(UploadTask& task) = 0;
    virtual void DownloadDone(DownloadTask& task) = 0;
    // `error` is the engine's error message number (0xFEA and up).
    virtual void FileTransError(int taskId, int error, bool upload) = 0;

protected:
    ~IFileTransListener() = default;
};

// The chat client as the engine sees it; null when none exists.
std::shared_ptr<IFileTransListener> ChatListener();
// The engine; null before the first successful StartNet and after ReleaseNet.
std::shared_ptr<IFileTrans> FileTransInstance();
// Destroys the chat client (the engine's SetNotifyWnd); waits for calls in
// progress on other threads, never for the caller's own. No later StartNet
// makes a new one (until ReleaseNet): results stay with the window.
void DestroyChatClient();

// Made by the engine's code: a new engine with its threads running. The
// network manager calls it once, from StartNet.
std::shared_ptr<IFileTrans> MakeFileTransEngine();

}  // namespace Vantor::Network
