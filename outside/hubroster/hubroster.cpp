/*
 * Implements the component manager, a reference-counted object that owns a fixed set of named
 * service objects, a name table of lent pointers, and the components it makes from configuration
 * files. The constructor makes the services and publishes them in the table. LoadConfig reads each
 * distinct file once; Apply then configures the services, passes block entries to the UI block
 * manager, makes the other components and records them. Shutdown runs once, whether called
 * directly or from the last Release. It ends blocks, then the made components in reverse order,
 * then clears subscribers, users and the table; the destructor then releases the services. One
 * mutex guards the table, the set of loaded files, the made list and the shutdown flag, and it is
 * not held while component code runs.
 */
#include "outside/hubroster/hubroster.h"

#include <filesystem>

#include "outside/hubroster/app_services.h"
#include "outside/hubroster/call_log.h"
#include "outside/hubroster/component_host.h"
#include "outside/hubroster/event_manager.h"
#include "outside/hubroster/program_folder.h"
#include "outside/hubroster/script_service.h"
#include "outside/hubroster/ui_block_manager.h"
#include "outside/hubroster/user_manager.h"
#include "platform/core/paths.h"
#include "public/base/text.h"

namespace hubroster {
namespace {

// The same file reached by different spellings is one file.
std::wstring FileKey(const std::wstring& path) {
    // weakly_canonical resolves "." and ".." in the part of the path that exists. For example,
    // "dir/./twice.xml" and "dir/twice.xml" give one key. On error the path as given becomes the
    // key.
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(vt::NativePath(std::wstring_view(path)), ec);
    if (ec)
        return path;
    return Vantor::Utf8ToWide(canonical.string());
}

}  // namespace

template <class T>
Vantor::ComObject<T>* Hubroster::AddService(const std::wstring& name,
                                            Vantor::ComObject<T>* object) {
    // The count callback reads the service's reference count at shutdown, to name services that
    // someone else still holds. The creation reference kept here is the one the destructor
    // releases.
    services_.push_back({name, object, [object] { return object->RefCount(); }});
    // The same pointer is published by name, so FindObject hands out each service. Shutdown's
    // table_.clear() unpublishes it, while services_ keeps it alive until the destructor runs.
    table_[name] = static_cast<Vantor::IUnknown*>(object);
    return object;
}

Hubroster::Hubroster() {
    RecordCall(L"Hubroster.Create");
    // The block manager receives the manager itself. The script service receives users_ and apps_,
    // so those two must be made before it.
    blocks_ = AddService(L"UIBlockManager", new Vantor::ComObject<UIBlockManager>(this));
    events_ = AddService(L"EventManager", new Vantor::ComObject<EventManager>());
    users_ = AddService(L"UserManager", new Vantor::ComObject<UserManager>());
    apps_ = AddService(L"AppManager", new Vantor::ComObject<AppManager>());
    update_ = AddService(L"AppUpdate", new Vantor::ComObject<AppUpdate>());
    AddService(L"HttpService", new Vantor::ComObject<PlainService>(
                                   L"HttpService", std::vector<GUID>{IID_IHttpService}));
    AddService(L"JSServiceManager", new Vantor::ComObject<ScriptService>(users_, apps_));
}

Hubroster::~Hubroster() {
    // Released here rather than by Shutdown, so that a call racing with the shutdown still
    // finds its named object alive.
    for (auto& service : services_)
        service.object->Release();
}

HRESULT Hubroster::QueryInterface(const GUID& iid, void** out) {
    return Vantor::internal::QueryThroughLookup(this, iid, out);
}

HRESULT Hubroster::InternalQueryInterface(const GUID& iid, void** out) {
    if (IsEqualGUID(iid, IID_IVantorUnknown) || IsEqualGUID(iid, IID_IHubroster)) {
        *out = static_cast<Vantor::IHubroster*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG Hubroster::AddRef() {
    // fetch_add returns the old value, so adding 1 gives the new count. The count starts at 1, the
    // reference that CreateObject's caller owns.
    return static_cast<ULONG>(count_.fetch_add(1) + 1);
}

ULONG Hubroster::Release() {
    int32_t n = count_.fetch_sub(1) - 1;
    if (n != 0)
        return static_cast<ULONG>(n);
    RecordCall(L"Hubroster.Release 0");
    // Components ended by the shutdown may take and drop references on the manager; the count
    // stays clear of 0 so that none of them destroys it a second time.
    count_ = 1 << 30;
    // If an explicit Shutdown already ran, this call returns at once.
    Shutdown();
    // The destructor releases the service objects after the shutdown above.
    delete this;
    return 0;
}

void Hubroster::LoadConfig(const std::wstring& path) {
    RecordCall(L"Hubroster.LoadConfig " + path);
    // Environment references are expanded and relative paths placed below the program folder
    // first, so keys compare full paths.
    std::wstring full = InProgramFolder(path);
    std::wstring key = FileKey(full);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // insert returns false for a key that is already present. A file therefore reaches Apply
        // at most once, and nothing is loaded after shutdown.
        if (shutDown_ || !loadedFiles_.insert(key).second)
            return;
    }
    // The file is read outside the lock. A concurrent LoadConfig of the same file has already
    // returned early, because the key is inserted.
    std::optional<HubrosterConfig> config = ReadHubrosterConfig(full);
    if (!config) {
        // A file that appears later is loaded then.
        std::lock_guard<std::mutex> lock(mutex_);
        loadedFiles_.erase(key);
        return;
    }
    Apply(*config);
}

void Hubroster::Apply(const HubrosterConfig& config) {
    // Only sections present in the file are applied, so a later file can set one section without
    // touching what an earlier file set.
    if (config.update)
        update_->Configure(*config.update);
    if (config.catalogue)
        apps_->SetCatalogue(*config.catalogue);
    if (config.usersRoot)
        apps_->SetUsersRoot(*config.usersRoot);
    if (config.appHost)
        apps_->SetAppHost(*config.appHost);
    if (config.users)
        users_->Configure(*config.users);
    for (const auto& entry : config.components) {
        if (!entry.blockClasses.empty()) {
            // Block entries go to the block manager, which makes them on demand; they never enter
            // made_.
            blocks_->AddBlock(entry);
            continue;
        }
        // Made outside the lock: the component registers itself from Initialize.
        Vantor::IComponent* component = CreateComponent(entry, this);
        if (component == nullptr)
            continue;
        std::unique_lock<std::mutex> lock(mutex_);
        // A Shutdown that ran while this component was being made has already taken made_. The
        // component is therefore ended here rather than left unrecorded.
        if (shutDown_) {
            lock.unlock();
            EndComponent(component, entry, this);
            continue;
        }
        // made_ keeps creation order; Shutdown walks it backwards.
        made_.push_back({component, entry});
    }
}

void Hubroster::Shutdown() {
    std::vector<Made> made;
    std::vector<Service> services;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // This check keeps the shutdown single: both an explicit call and the final Release arrive
        // here.
        if (shutDown_)
            return;
        shutDown_ = true;
        made.swap(made_);
        // services_ is copied, not swapped, because the destructor still releases its objects.
        services = services_;
    }
    std::wstring line = L"Hubroster.Shutdown";
    for (const auto& service : services) {
        // A count above 1 means a holder besides the manager. For example, a caller that kept the
        // EventManager appears as " held:EventManager" in the record.
        if (service.count() > 1)
            line += L" held:" + service.name;
    }
    RecordCall(line);

    // Blocks end first, then made components in the reverse of the order they were made.
    blocks_->EndBlocks();
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        EndComponent(it->component, it->entry, this);
    // Subscribers and users are cleared only after every component has ended.
    events_->Clear();
    users_->Clear();

    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared last: this removes the service names and any lent pointers callers registered, so
    // FindObject gives null for all of them afterwards.
    table_.clear();
}

void Hubroster::RegisterObject(const std::wstring& name, void* object) {
    RecordCall(L"Hubroster.RegisterObject " + name);
    std::lock_guard<std::mutex> lock(mutex_);
    // An existing name is overwritten. No reference is taken on the new pointer or dropped on the
    // old one.
    table_[name] = object;
}

void Hubroster::UnregisterObject(const std::wstring& name) {
    RecordCall(L"Hubroster.UnregisterObject " + name);
    std::lock_guard<std::mutex> lock(mutex_);
    table_.erase(name);
}

void* Hubroster::FindObject(const std::wstring& name) {
    RecordCall(L"Hubroster.FindObject " + name);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = table_.find(name);
    return it == table_.end() ? nullptr : it->second;
}

}  // namespace hubroster

// The exported entry point accepts only IID_IHubroster. For any other GUID, or a null out, *out is
// left untouched. The new manager carries the single reference from its construction, and the
// caller owns it.
extern "C" VT_EXPORT HRESULT CreateObject(const GUID& iid, void** out) {
    if (!IsEqualGUID(iid, IID_IHubroster))
        return E_NOINTERFACE;
    if (out == nullptr)
        return E_INVALIDARG;
    auto* manager = new (std::nothrow) hubroster::Hubroster();
    *out = static_cast<Vantor::IHubroster*>(manager);
    return manager != nullptr ? S_OK : E_OUTOFMEMORY;
}
