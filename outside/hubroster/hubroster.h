// The stand-in component manager: the object that Hubroster's `CreateObject` hands out for
// `IID_IHubroster`.
//
// - A name table of lent pointers (`RegisterObject` takes no reference, the manager never
//   calls or releases what callers register; `FindObject` returns it as given).
// - Its own named objects, made with the manager: "UIBlockManager", "EventManager",
//   "UserManager", "AppManager", "AppUpdate", "HttpService", "JSServiceManager".
// - `LoadConfig` reads our own format (hubroster_config.h); a file already loaded (the same
//   full path) is not loaded again, so nothing is made twice. Relative paths are taken below
//   the program folder. A missing file is silent and may be loaded once it is there.
// - `Shutdown` ends every component it made (`Uninitialize`, `Release`), drops its named
//   objects' subscribers and users and clears the table; the final `Release` shuts down when
//   that has not happened, then releases the named objects.
//
// Thread safety: every operation from any thread. The table's lock is never held while a
// component runs, so components may use the manager from inside their own calls.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "outside/hubroster/hubroster_config.h"
#include "public/base/component.h"
#include "public/base/hubroster.h"

namespace hubroster {

class UIBlockManager;
class EventManager;
class UserManager;
class AppManager;
class AppUpdate;
class PlainService;

class Hubroster final : public Vantor::IHubroster {
public:
    Hubroster();
    ~Hubroster();

    HRESULT QueryInterface(const GUID& iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    void LoadConfig(const std::wstring& path) override;
    void Shutdown() override;
    void RegisterObject(const std::wstring& name, void* object) override;
    void UnregisterObject(const std::wstring& name) override;
    void* FindObject(const std::wstring& name) override;

    HRESULT InternalQueryInterface(const GUID& iid, void** out);

private:
    struct Service {
        std::wstring name;
        Vantor::IUnknown* object;
        std::function<int32_t()> count;  // for the shutdown record
    };
    struct Made {
        Vantor::IComponent* component;
        ComponentEntry entry;
    };

    void Apply(const HubrosterConfig& config);

    template <class T>
    Vantor::ComObject<T>* AddService(const std::wstring& name, Vantor::ComObject<T>* object);

    std::atomic<int32_t> count_{1};

    std::mutex mutex_;  // guards everything below
    std::map<std::wstring, void*> table_;
    std::set<std::wstring> loadedFiles_;
    std::vector<Made> made_;
    std::vector<Service> services_;
    bool shutDown_ = false;

    // The named objects, each with the manager's one reference (owned through services_).
    Vantor::ComObject<UIBlockManager>* blocks_ = nullptr;
    Vantor::ComObject<EventManager>* events_ = nullptr;
    Vantor::ComObject<UserManager>* users_ = nullptr;
    Vantor::ComObject<AppManager>* apps_ = nullptr;
    Vantor::ComObject<AppUpdate>* update_ = nullptr;
};

}  // namespace hubroster
