// "EventManager": delivers named events to its subscribers.
//
// Thread safety: every operation from any thread. The subscriber list is copied (with a
// reference on each handler) under the lock and the handlers run outside it, so a handler may
// subscribe, unsubscribe or raise again. A handler's `Vantor::Exception` is caught and logged.
// Ownership: one reference per subscriber, dropped by `Unsubscribe` or `Clear`.
#pragma once

#include <mutex>
#include <vector>

#include "public/base/hubroster_services.h"

namespace hubroster {

class EventManager : public Vantor::IEventManager {
public:
    EventManager() = default;
    virtual ~EventManager();

    void Subscribe(Vantor::IEventHandler* handler) override;
    void Unsubscribe(Vantor::IEventHandler* handler) override;
    bool RaiseEvent(const std::wstring& eventName, void* reserved,
                    Vantor::IEventArgs* args) override;

    // Drops every subscriber (the manager's shutdown).
    void Clear();

    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out);

private:
    std::mutex mutex_;
    std::vector<Vantor::IEventHandler*> handlers_;
};

}  // namespace hubroster
