/*
 * Holds the process-wide manager, file-transfer engine and chat client behind one mutex, and sets
 * the order in which they are made and torn down. StartNet starts sockloom's network, then makes
 * the engine and then the chat client. The accessors hand out shared copies taken under the lock,
 * and each copy pins its object for a call. Teardown moves each object out under the lock, then
 * waits outside it until it holds the only reference, serving messages sent to this thread
 * meanwhile, and then destroys the object. The chat client goes before the engine, and the manager
 * is stopped and deleted last.
 */
#include "meshcore/service/net_mgr.h"

#include <google/protobuf/stubs/common.h>
#include <google/protobuf/stubs/logging.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "meshcore/service/SnaporaIM/im_parser.h"
#include "meshcore/service/serve_sent.h"
#include "meshcore/sockloom/log.h"
#include "meshcore/sockloom/packet.h"
#include "meshcore/sockloom/services_mgr.h"
#include "meshcore/sockloom/settings_file.h"
#include "platform/core/module.h"
#include "platform/core/text.h"

namespace Vantor::Network {

namespace {

// Never destroyed: a host that ends without ReleaseNet must not have the
// client torn down by static destructors after the platform's own state.
std::mutex& g_mutex = *new std::mutex;
NetMgr* g_manager = nullptr;
std::shared_ptr<IMParser>& g_chat = *new std::shared_ptr<IMParser>;
std::shared_ptr<IFileTrans>& g_engine = *new std::shared_ptr<IFileTrans>;
// Set once the host chose window notices (SetNotifyWnd): a later StartNet
// makes no new chat client to take them away. Cleared by ReleaseNet.
bool g_chatRetired = false;

// Waits until the caller holds the only reference, so that the object is
// destroyed here and not under a call in progress on another thread. That
// call may be waiting for this thread's window to answer a sent message.
template <class T>
void DestroyWhenSole(std::shared_ptr<T> object) {
    // Each copy held by another thread raises use_count. Serving sent messages lets a holder that
    // is blocked sending to this thread's window finish and drop its copy.
    while (object && object.use_count() > 1) {
        ServeSentMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    object.reset();
}

// Installed by the constructor. ERROR and FATAL go to the error log; lower levels go to the debug
// log.
void ProtobufLog(google::protobuf::LogLevel level, const char* file, int line,
                 const std::string& message) {
    if (level >= google::protobuf::LOGLEVEL_ERROR)
        SL_LOG_ERROR("protobuf | " << file << ":" << line << " | " << message);
    else
        SL_LOG_DEBUG("protobuf | " << file << ":" << line << " | " << message);
}

// Once g_chat is emptied, ChatListener returns null, so the engine stops reaching the chat client
// while the client waits to be destroyed.
void ReleaseObjects() {
    std::shared_ptr<IMParser> chat;
    std::shared_ptr<IFileTrans> engine;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        chat = std::move(g_chat);
        // Cleared so that StartNet may make a chat client again after the next CreateObject.
        g_chatRetired = false;
    }
    DestroyWhenSole(std::move(chat));
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        engine = std::move(g_engine);
    }
    DestroyWhenSole(std::move(engine));
}

}  // namespace

// The returned copy pins the client until the caller drops it, and teardown waits for it.
std::shared_ptr<IMParser> CurrentIMParser() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_chat;
}

std::shared_ptr<IFileTransListener> ChatListener() {
    return CurrentIMParser();
}

std::shared_ptr<IFileTrans> FileTransInstance() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_engine;
}

IMParser* CreateIMParser() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Checked before construction so that no client is built needlessly. It is checked again
        // below because another thread may have installed or retired one meanwhile; the extra
        // client is then destroyed when chat goes out of scope.
        if (g_chat || g_chatRetired)
            return nullptr;
    }
    // Made outside the lock: the constructor reads the word list.
    auto chat = std::make_shared<IMParser>();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_chat || g_chatRetired)
        return nullptr;
    g_chat = chat;
    return chat.get();
}

void DestroyChatClient() {
    std::shared_ptr<IMParser> chat;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        chat = std::move(g_chat);
        // Keeps StartNet from making a replacement. A caller holding its own copy from
        // CurrentIMParser must drop it first, because the wait below counts that copy too.
        g_chatRetired = true;
    }
    DestroyWhenSole(std::move(chat));
}

void CreateFileTrans() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_engine)
            return;
    }
    // Made outside the lock. If another thread installed an engine meanwhile, this one is dropped.
    auto engine = MakeFileTransEngine();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_engine)
        g_engine = std::move(engine);
}

void ReplaceFileTrans(std::shared_ptr<IFileTrans> engine) {
    std::shared_ptr<IFileTrans> old;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        old = std::exchange(g_engine, std::move(engine));
    }
    DestroyWhenSole(std::move(old));
}

std::string SettingsFilePath() {
    // The installation's file lies beside the library that holds this code.
    std::wstring library = vt::ModulePath(vt::ModuleFromAddress(
        reinterpret_cast<const void*>(&SettingsFilePath)));
    // Worked example: a library at C:\app\meshcore.dll gives C:\app/config/meshcore.conf. With no
    // separator in the path, the current folder is used.
    const size_t slash = library.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? L"." : library.substr(0, slash);
    return vt::WideToUtf8String(folder) + "/" + kSettingsFile;
}

bool LoadSettingsFile(const std::string& path) {
    static const std::vector<sockloom::Setting_Rule> service_rules = {
        {kFileServerHostsSetting, sockloom::Setting_Rule::text},
    };
    return sockloom::load_settings_file(path, service_rules);
}

NetMgr::NetMgr() {
    // Settings are read first so that load_header_key_setting can take an override from them.
    // set_header_key puts the default in place for when no override is set.
    LoadSettingsFile(SettingsFilePath());
    sockloom::set_header_key(sockloom::DEFAULT_HEADER_KEY);
    sockloom::load_header_key_setting();
    google::protobuf::SetLogHandler(&ProtobufLog);
}

bool NetMgr::StartNet() {
    // A second call does nothing and returns true. CreateIMParser returns null when a client
    // already exists or was retired, and that result is ignored here, so a restart after StopNet
    // keeps the same client.
    if (started_)
        return true;
    if (sockloom::Services_Mgr::instance().start_network() == -1)
        return false;
    started_ = true;
    CreateFileTrans();
    CreateIMParser();
    return started_;
}

void NetMgr::StopNet() {
    // Only stops the framework; the engine and the chat client stay for a later StartNet.
    if (!started_)
        return;
    sockloom::Services_Mgr::instance().stop_network();
    started_ = false;
}

// The shared copy is dropped on return. The pointer stays valid because the globals keep the
// object until teardown.
IFileTrans* NetMgr::GetFileTrans() {
    return FileTransInstance().get();
}

IIMParser* NetMgr::GetIMParser() {
    return CurrentIMParser().get();
}

void ReleaseNetKeepProtobuf() {
    ReleaseObjects();
    // Taking the manager out under the lock makes a second release find null and skip the rest.
    NetMgr* manager = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        manager = std::exchange(g_manager, nullptr);
    }
    if (manager) {
        manager->StopNet();
        delete manager;
    }
}

void NetMgr::ReleaseNet() {
    ReleaseObjects();
    NetMgr* manager = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        manager = std::exchange(g_manager, nullptr);
    }
    // The objects are released even when no manager exists. Protobuf is shut down only together
    // with a manager.
    if (!manager)
        return;
    manager->StopNet();
    // The handler is removed before shutdown, so protobuf no longer calls ProtobufLog.
    google::protobuf::SetLogHandler(nullptr);
    google::protobuf::ShutdownProtobufLibrary();
    delete manager;
}

NetMgr* CurrentNetMgr() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_manager;
}

HRESULT CreateNetMgr(const GUID& iid, void** out) {
    // Any other interface id is refused without touching out. Repeated calls return the same
    // manager, and out may be null.
    if (!IsEqualGUID(iid, IID_INetMgr))
        return E_NOINTERFACE;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_manager)
        g_manager = new (std::nothrow) NetMgr();
    if (out)
        *out = static_cast<INetMgr*>(g_manager);
    return 0;
}

}  // namespace Vantor::Network
