/*
 * Creates a component from its library and ends it again. Creation loads the library for the
 * process's lifetime, creates the object, initializes it with the manager and publishes it under
 * its name; EndComponent runs these in reverse. Every outcome is written to the call record, and
 * each call into the component runs under Guarded.
 */
#include "outside/hubroster/component_host.h"

#include "outside/hubroster/call_log.h"
#include "outside/hubroster/program_folder.h"
#include "public/base/component_library.h"

namespace hubroster {

Vantor::IComponent* CreateComponent(const ComponentEntry& entry, Vantor::IHubroster* manager) {
    // Kept for the life of the process (see the header); the record itself is not needed again.
    Vantor::ComponentLibrary library;
    library.KeepLoadedUntilExit();
    if (!library.Load(InProgramFolder(entry.library).c_str())) {
        RecordCall(L"Component.Missing " + entry.library);
        return nullptr;
    }
    void* object = nullptr;
    HRESULT hr = E_FAIL;
    // A thrown exception, a negative HRESULT or a null object all count as a refusal.
    if (!Guarded(L"CreateObject", [&] { hr = library.CreateObject(entry.guid, &object); }) ||
        hr < 0 || object == nullptr) {
        RecordCall(L"Component.Refused " + entry.library);
        return nullptr;
    }
    // What CreateObject hands out is the object's first interface; components derive it from
    // IComponent.
    auto* component = static_cast<Vantor::IComponent*>(object);
    if (!Guarded(L"Initialize", [&] { component->Initialize(manager, nullptr); })) {
        // An object that failed to initialize is released before returning and is never published.
        Guarded(L"Release", [&] { component->Release(); });
        RecordCall(L"Component.InitializeFailed " + entry.library);
        return nullptr;
    }
    if (!entry.publishName.empty())
        manager->RegisterObject(entry.publishName, component);
    RecordCall(L"Component.Created " + entry.library);
    return component;
}

void EndComponent(Vantor::IComponent* component, const ComponentEntry& entry,
                  Vantor::IHubroster* manager) {
    if (component == nullptr)
        return;
    Guarded(L"Uninitialize", [&] { component->Uninitialize(manager); });
    // The name is unregistered only while it still points at this component, so an object
    // registered later under the same name stays.
    if (!entry.publishName.empty() && manager->FindObject(entry.publishName) == component)
        manager->UnregisterObject(entry.publishName);
    Guarded(L"Release", [&] { component->Release(); });
    RecordCall(L"Component.Ended " + entry.library);
}

}  // namespace hubroster
