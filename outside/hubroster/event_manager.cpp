/*
 * Keeps a list of event handlers and calls them, in the order they subscribed, each time a named
 * event is raised. The list holds one reference per handler. Subscribe and Unsubscribe change the
 * list under the mutex and then adjust that reference outside it. RaiseEvent copies the list under
 * the lock and adds a reference to each copied handler, so handlers run with no lock held and stay
 * alive even if one unsubscribes during its call. Clear takes the whole list out and drops each
 * reference; the destructor does the same.
 */
#include "outside/hubroster/event_manager.h"

#include <algorithm>

#include "outside/hubroster/call_log.h"

namespace hubroster {

EventManager::~EventManager() {
    Clear();
}

void EventManager::Subscribe(Vantor::IEventHandler* handler) {
    if (handler == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A handler already in the list is ignored. Two Subscribe calls for one handler therefore
        // take one reference, and a single Unsubscribe removes it.
        if (std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end())
            return;
        handlers_.push_back(handler);
    }
    handler->AddRef();
}

void EventManager::Unsubscribe(Vantor::IEventHandler* handler) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find(handlers_.begin(), handlers_.end(), handler);
        if (it == handlers_.end())
            return;
        handlers_.erase(it);
    }
    // The reference is dropped only after the lock is released, so code run by this Release cannot
    // meet the held mutex.
    handler->Release();
}

void EventManager::Clear() {
    std::vector<Vantor::IEventHandler*> handlers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping empties handlers_ while the lock is held; the releases that follow run with the
        // lock free.
        handlers.swap(handlers_);
    }
    for (auto* handler : handlers)
        handler->Release();
}

bool EventManager::RaiseEvent(const std::wstring& eventName, void*, Vantor::IEventArgs* args) {
    RecordCall(L"EventManager.RaiseEvent " + eventName);
    std::vector<Vantor::IEventHandler*> handlers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers = handlers_;
        for (auto* handler : handlers)
            handler->AddRef();
    }
    bool handled = false;
    for (auto* handler : handlers) {
        Guarded(L"EventManager",
                [&] { handled = handler->OnEvent(eventName, nullptr, args) || handled; });
        // Drops the reference taken when the list was copied, also for a handler that unsubscribed
        // itself during the call.
        handler->Release();
    }
    return handled;
}

HRESULT EventManager::InternalQueryInterface(const GUID& iid, void** out) {
    if (IsEqualGUID(iid, IID_IVantorUnknown) || IsEqualGUID(iid, IID_IEventManager)) {
        *out = static_cast<Vantor::IEventManager*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

}  // namespace hubroster
