// The network manager: meshcore's public face. The host calls the library's
// one export, CreateObject, for the manager, starts the socket framework
// through it and takes the file-transfer engine and the chat client from it.
// The manager owns the process-wide instances of both and the order in which
// everything is started and torn down.
//
// Thread safety: the host calls CreateObject and the five operations from one
// thread. The instance accessors (here and in file_trans_api.h) may be called
// from any thread; ReleaseNet waits for calls in progress on other threads
// before destroying an object.
// Ownership: the manager is one object per process with no reference count;
// the getters hand out plain pointers the host never frees.
#pragma once

#include <string>

#include "meshcore/service/SnaporaIM/im_types.h"
#include "meshcore/service/file_trans_api.h"
#include "public/base/guid.h"

namespace Vantor::Network {

inline constexpr GUID IID_INetMgr =
    Vantor::GuidFromString("{58F71C39-B220-4C63-8E74-C9560D180F85}");

// The setting that overrides the header key shared with the servers.
inline constexpr const char* kHeaderKeySetting = "sockloom.crypto.header_key";
// The installation's settings file, beside the library: sockloom's dotted
// settings and the chat client's file-server allow list, "key = value" lines
// (see sockloom/settings_file.h). Read when the manager is made.
inline constexpr const char* kSettingsFile = "config/meshcore.conf";

class INetMgr {
public:
    virtual bool StartNet() = 0;
    virtual void StopNet() = 0;
    virtual IFileTrans* GetFileTrans() = 0;
    virtual IIMParser* GetIMParser() = 0;
    // The last call into meshcore in a process: it shuts protobuf down.
    virtual void ReleaseNet() = 0;

protected:
    ~INetMgr() = default;
};

class NetMgr final : public INetMgr {
public:
    NetMgr();
    bool StartNet() override;
    void StopNet() override;
    IFileTrans* GetFileTrans() override;
    IIMParser* GetIMParser() override;
    void ReleaseNet() override;

    bool started() const { return started_; }

private:
    bool started_ = false;
};

// Where the installation's settings file is looked for.
std::string SettingsFilePath();
// Reads a settings file into the framework's settings; false when it cannot be
// opened (the settings then stay as they were).
bool LoadSettingsFile(const std::string& path);
// CreateObject's work, callable without the export (tests link it directly).
HRESULT CreateNetMgr(const GUID& iid, void** out);
// The process-wide manager; null before CreateObject and after ReleaseNet.
NetMgr* CurrentNetMgr();
// Makes the engine when none exists (StartNet).
void CreateFileTrans();
// Puts `engine` in place of the process-wide engine (the old one is
// destroyed); lets tests stand a scripted engine behind the chat client.
void ReplaceFileTrans(std::shared_ptr<IFileTrans> engine);
// Destroys the engine and then the manager's framework state without
// shutting protobuf down, for tests that go on in the same process.
void ReleaseNetKeepProtobuf();

}  // namespace Vantor::Network
