/*
 * Registers the statistics-event argument object with the component manager as "StatMgrArgs" and
 * supplies the interface lookup that ComObject's QueryInterface wraps.
 */
#include "public/base/component.h"

#include "public/base/hubroster.h"

namespace Vantor {

void StatMgrArgs::Initialize(IHubroster* manager, void* /*reserved*/) {
    if (manager != nullptr)
        manager->RegisterObject(L"StatMgrArgs", static_cast<IComponent*>(this));
}

void StatMgrArgs::Uninitialize(IHubroster* manager) {
    if (manager != nullptr)
        manager->UnregisterObject(L"StatMgrArgs");
}

HRESULT StatMgrArgs::InternalQueryInterface(const GUID& iid, void** out) {
    // The two base GUIDs give the IComponent subobject and IID_IStatMgrArgs gives the other base's
    // subobject; no reference is added here.
    if (IsEqualGUID(iid, IID_IVantorUnknown) || IsEqualGUID(iid, IID_IComponent)) {
        *out = static_cast<IComponent*>(this);
        return S_OK;
    }
    if (IsEqualGUID(iid, IID_IStatMgrArgs)) {
        *out = static_cast<IStatMgrArgs*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

}  // namespace Vantor
