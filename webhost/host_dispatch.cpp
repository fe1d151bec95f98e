/*
 * Answers IUnknown, IDispatch and the component IUnknown with the object's IDispatch part. It
 * keeps an atomic count that never frees the object, and offers no type information.
 */
#include "webhost/host_dispatch.h"

#include "public/base/component.h"
#include "public/base/guid.h"

HRESULT HostDispatch::QueryInterface(const GUID& iid, void** out) {
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IVantorUnknown) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG HostDispatch::AddRef() {
    return static_cast<ULONG>(refs_.fetch_add(1) + 1);
}

ULONG HostDispatch::Release() {
    // At zero the object is not deleted; its host decides its lifetime.
    return static_cast<ULONG>(refs_.fetch_sub(1) - 1);
}

HRESULT HostDispatch::GetTypeInfoCount(UINT*) {
    return E_NOTIMPL;
}

HRESULT HostDispatch::GetTypeInfo(UINT, LCID, void**) {
    return E_NOTIMPL;
}
