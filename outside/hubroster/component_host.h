// Making and ending one configured component: its library is loaded (relative names below the
// program folder), its `CreateObject` called with the configured GUID, the object initialised
// with the manager and, when the entry says so, published under its name. Every call into the
// component is guarded: a component that throws is logged and given up.
//
// The library of a component stays mapped until the process ends: controls and objects that
// its code made (controls in a host's layout, handlers held elsewhere) may outlive the manager.
//
// Not thread-safe by itself; callers serialise per entry and hold no lock while calling.
#pragma once

#include "outside/hubroster/hubroster_config.h"
#include "public/base/component.h"
#include "public/base/hubroster.h"

namespace hubroster {

// The initialised component with the one reference of its creation, or null.
Vantor::IComponent* CreateComponent(const ComponentEntry& entry, Vantor::IHubroster* manager);
// Uninitialize, unpublish, Release (each guarded).
void EndComponent(Vantor::IComponent* component, const ComponentEntry& entry,
                  Vantor::IHubroster* manager);

}  // namespace hubroster
