#include "outside/hubroster/script_service.h"

#include <string>

#include "outside/hubroster/user_manager.h"

namespace hubroster {

HRESULT ScriptService::GetTypeInfoCount(UINT*) {
    return E_NOTIMPL;
}

HRESULT ScriptService::GetTypeInfo(UINT, LCID, void**) {
    return E_NOTIMPL;
}

HRESULT ScriptService::GetIDsOfNames(const GUID&, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids || count == 0 || !names[0])
        return E_INVALIDARG;
    std::wstring name = names[0];
    ids[0] = name == L"getUserId"    ? kGetUserId
             : name == L"getVersion" ? kGetVersion
                                     : DISPID_UNKNOWN;
    return ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT ScriptService::Invoke(DISPID id, const GUID&, LCID, WORD, DISPPARAMS*, VARIANT* result,
                              EXCEPINFO*, UINT*) {
    std::wstring text;
    if (id == kGetUserId) {
        Vantor::ICurrentUser* user = nullptr;  // lent
        if (users_)
            users_->GetCurrentUser(&user);
        if (user)
            text = user->GetUserId();
    } else if (id == kGetVersion) {
        text = L"Hubroster 1.0";
    } else {
        return DISP_E_MEMBERNOTFOUND;
    }
    if (result) {
        VariantClear(result);
        result->vt = VT_BSTR;
        result->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    return S_OK;
}

HRESULT ScriptService::InternalQueryInterface(const GUID& iid, void** out) {
    if (iid == IID_IVantorUnknown || iid == IID_IDispatch) {
        *out = static_cast<IDispatch*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

}  // namespace hubroster
