// A component manager for tests: a name -> object map, an "AppManager" that records the
// calls it gets (and the first member of the owner an AddApp passes) and a counted
// "HttpService".
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "public/base/hubroster_services.h"
#include "platform/core/win_types.h"
#include "public/base/hubroster.h"

namespace guarddesk::testing {

// Lookups go by exact name, and registering a name again replaces its pointer. QueryInterface
// always fails and AddRef and Release always return 1, so nothing taken from here is counted.
class FakeHubroster : public Vantor::IHubroster {
public:
    HRESULT QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void LoadConfig(const std::wstring& path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        configs.push_back(path);
    }
    void Shutdown() override {}
    void RegisterObject(const std::wstring& name, void* object) override {
        std::lock_guard<std::mutex> lock(mutex_);
        objects_[name] = object;
    }
    void UnregisterObject(const std::wstring& name) override {
        std::lock_guard<std::mutex> lock(mutex_);
        objects_.erase(name);
    }
    void* FindObject(const std::wstring& name) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = objects_.find(name);
        return it == objects_.end() ? nullptr : it->second;
    }

    // Each LoadConfig path in call order. It is public and read without the lock, so a test reads
    // it only after the calls have finished.
    std::vector<std::wstring> configs;

private:
    std::mutex mutex_;
    // The pointers are neither owned nor reference-counted, so an object must outlive its
    // registration.
    std::map<std::wstring, void*> objects_;
};

// An "HttpService" object that counts its references, so a test sees who holds it.
class CountedHttpService : public Vantor::IHttpService {
public:
    // Only IID_IHttpService is answered, and a success counts a reference just as AddRef does. A
    // QueryInterface followed by a Release therefore leaves refs where it started. The count is
    // unlocked, unlike the app manager's.
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (!IsEqualGUID(iid, IID_IHttpService))
            return E_NOINTERFACE;
        *out = static_cast<Vantor::IHttpService*>(this);
        ++refs;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // Starts at 1 for the creator's own reference.
    int refs = 1;
};

class RecordingAppManager : public Vantor::IAppManager {
public:
    // Two interface ids are accepted, and AddRef goes through the locked counter.
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (!IsEqualGUID(iid, IID_IAppManager) && !IsEqualGUID(iid, IID_IVantorUnknown))
            return E_NOINTERFACE;
        *out = static_cast<Vantor::IAppManager*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return ++refs;
    }
    ULONG Release() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return --refs;
    }
    void AddApp(const std::wstring& appId, const std::wstring& userId, void* owner,
                int list) override {
        std::lock_guard<std::mutex> lock(mutex_);
        calls.push_back(L"AddApp " + appId + L" " + userId + L" " + std::to_wstring(list));
        // The owner's first member is the main window's handle.
        ownerWindows.push_back(owner ? *static_cast<HWND*>(owner) : nullptr);
    }
    void RemoveApp(const std::wstring& appId, const std::wstring& userId,
                   Vantor::IEventHandler* listener) override {
        std::lock_guard<std::mutex> lock(mutex_);
        calls.push_back(L"RemoveApp " + appId + L" " + userId);
        // Recorded even when null, in step with the matching calls entry.
        listeners.push_back(listener);
    }
    void SaveAppOrder(std::vector<std::wstring> appIds, const std::wstring& userId) override {
        // The line is built before locking because it only touches the by-value copy. For example,
        // ids {"3","9"} and user "5" give "SaveAppOrder 5 3 9".
        std::wstring line = L"SaveAppOrder " + userId;
        for (const auto& id : appIds)
            line += L" " + id;
        std::lock_guard<std::mutex> lock(mutex_);
        calls.push_back(line);
    }
    bool LaunchApp(const std::wstring& appId, const std::wstring& userId,
                   const int32_t* kind) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // A null kind is written as "-". For example, kind 2 for app 7 and user 5 gives "LaunchApp
        // 7 5 2". The call always reports success.
        calls.push_back(L"LaunchApp " + appId + L" " + userId + L" " +
                        (kind ? std::to_wstring(*kind) : L"-"));
        return true;
    }

    // Returns a copy taken under the lock, so a test can read while other threads still record.
    // The public fields are read directly, without the lock.
    std::vector<std::wstring> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls;
    }

    std::vector<std::wstring> calls;
    std::vector<HWND> ownerWindows;
    std::vector<Vantor::IEventHandler*> listeners;
    int refs = 1;

private:
    std::mutex mutex_;
};

}  // namespace guarddesk::testing
