// The app-side named objects of the stand-in manager:
// - "AppManager": records what it is asked and keeps the users' app lists (app_lists.h):
//   `AddApp` lists an app that the catalogue knows (own or school list); an app it does not know
//   is first installed from the app store (the installation's app service, https or on this
//   computer): its record (`ReadStoreRecord`), its program (from the record's address, held to
//   the same rule, streamed to disk within `StoreMaxBytes`, into "..\app\store\<id>\"
//   beside the app host's folder, kept only when its MD5 is the record's "hash") and its
//   picture are fetched and the app filed in the catalogue, while the shell is told the
//   download's start,
//   its end and the new tile (copy-data 257, 258 with flag 1 or 0, 259); a failed download
//   leaves the catalogue as it was. `RemoveApp` takes it off the user's own list and then tells
//   its listener "applist_updated" with the app's catalogue entry, `SaveAppOrder` writes the new
//   order; `LaunchApp` starts the program
//   ("exe") that the catalogue names for the app id and, when the shell's main window is
//   there, opens the run in the user's app-use day file and reports the start to the shell
//   (public/apprecord/app_start.h); an app without a program that the app host has a page for
//   is started in the app host (outside/programs/apphost): a catalogue app as a "remote" app,
//   an app the catalogue does not hold (the app store, id 3) as a "local" one. A program that
//   cannot be started is logged with its path.
// - "AppUpdate": `Update` runs the configured update program and waits for it.
// - "HttpService": bound and released only ("JSServiceManager" is in script_service.h).
//
// Thread safety: any thread; configuration changes are guarded. Calls into a listener run on
// the caller's thread without a lock and are guarded against the exception family.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outside/hubroster/hubroster_config.h"
#include "public/base/hubroster_services.h"

namespace hubroster {

// An app as the store's record names it:
// <app id name icon version category categoryname program uri hash/>.
struct StoreRecord {
    std::wstring name;
    std::wstring icon;  // a plain file name: the picture's name here
    std::wstring version;
    std::wstring category;
    std::wstring categoryName;
    std::wstring program;  // a plain file name: the program's name here
    std::wstring uri;      // where the program is fetched: https, or http on this computer
    std::string hash;      // the program's MD5, 32 characters, lower case
};

// The record of app `appId` read from the store's answer. Nothing, with the reason in `why`,
// when it is no record of that app or breaks a rule that keeps a hostile store's record from
// reaching outside its place: the program and picture are plain file names (they become paths
// here), the program's address is https or on this computer (vt::net::IsHttpsOrLoopbackUrl),
// the digest has 32 characters. The app id itself is the caller's to check (decimal).
std::optional<StoreRecord> ReadStoreRecord(std::string_view bytes, const std::wstring& appId,
                                           std::wstring& why);

// The largest program the store may send: `HUBROSTER_STORE_MAX_BYTES` (bytes, decimal), else
// 256 MiB, ten times a large children's app, while the download goes to disk and never to
// memory. The record and the picture are held to 1 MiB each.
constexpr uint64_t kStoreMaxBytesDefault = 256ull << 20;
uint64_t StoreMaxBytes();

class AppManager : public Vantor::IAppManager {
public:
    AppManager();
    virtual ~AppManager() = default;

    void AddApp(const std::wstring& appId, const std::wstring& userId, void* owner,
                int list) override;
    void RemoveApp(const std::wstring& appId, const std::wstring& userId,
                   Vantor::IEventHandler* listener) override;
    void SaveAppOrder(std::vector<std::wstring> appIds, const std::wstring& userId) override;
    bool LaunchApp(const std::wstring& appId, const std::wstring& userId,
                   const int32_t* kind) override;

    // Whether the app is on the user's own list.
    bool IsListed(const std::wstring& appId, const std::wstring& userId);

    void SetCatalogue(const std::wstring& path);
    void SetUsersRoot(const std::wstring& path);
    // The app host program ("Pagehost.exe" in the program folder unless configured).
    void SetAppHost(const std::wstring& path);

    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out);

private:
    std::wstring Catalogue();
    // The app store: the installation's app service ("..\app\update.ini" [update] SynchroApp
    // beside the app host), with its trailing "/"; empty when none is named.
    std::wstring StoreService();
    std::wstring AppHost();
    // Fetches the app from the store and files it in the catalogue, telling the shell the
    // download's start (257) and end (258); its catalogue entry, or nothing when it failed.
    std::optional<std::map<std::wstring, std::wstring>> Install(const std::wstring& appId,
                                                                const std::wstring& userId);
    // Starts the app host on the page of the app id, when the installation has one.
    bool LaunchPage(const std::wstring& kind, const std::wstring& appId,
                    const std::wstring& userId);
    // Reads, changes and writes one user's list under the edit lock.
    template <class Change>
    void EditList(const std::wstring& userId, int list, Change&& change);

    std::mutex mutex_;
    std::wstring catalogue_;
    std::wstring usersRoot_;
    std::wstring appHost_;
    std::mutex editMutex_;
};

class AppUpdate : public Vantor::IAppUpdate {
public:
    AppUpdate() = default;
    virtual ~AppUpdate() = default;

    bool HasUpdate() override;
    HRESULT Update() override;

    void Configure(const UpdateEntry& update);

    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out);

private:
    std::mutex mutex_;
    std::optional<UpdateEntry> update_;
};

// An object that answers only the interfaces it is made with.
class PlainService : public Vantor::IUnknown {
public:
    PlainService(std::wstring name, std::vector<GUID> interfaces)
        : name_(std::move(name)), interfaces_(std::move(interfaces)) {}
    virtual ~PlainService() = default;

    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out);

private:
    const std::wstring name_;
    const std::vector<GUID> interfaces_;
};

}  // namespace hubroster
