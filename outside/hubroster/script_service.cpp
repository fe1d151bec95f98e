/*
 * Script object that answers pages through IDispatch with three methods. GetIDsOfNames maps an
 * exact name to one of the fixed DISPIDs, and Invoke acts on that id. The text methods return a
 * BSTR, and addApp returns a VT_BOOL. The user and app managers are reached through the pointers
 * given at construction, and no type information is offered.
 */
#include "outside/hubroster/script_service.h"

#include <string>

#include "outside/hubroster/app_lists.h"
#include "outside/hubroster/app_services.h"
#include "outside/hubroster/user_manager.h"

namespace hubroster {

HRESULT ScriptService::GetTypeInfoCount(UINT*) {
    return E_NOTIMPL;
}

HRESULT ScriptService::GetTypeInfo(UINT, LCID, void**) {
    return E_NOTIMPL;
}

HRESULT ScriptService::GetIDsOfNames(const GUID&, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    // Only the first name is looked up; any named-argument names after it get no ids.
    if (!names || !ids || count == 0 || !names[0])
        return E_INVALIDARG;
    std::wstring name = names[0];
    // Matching is case-sensitive, so "GetUserId" is unknown.
    ids[0] = name == L"getUserId"    ? kGetUserId
             : name == L"getVersion" ? kGetVersion
             : name == L"addApp"     ? kAddApp
                                     : DISPID_UNKNOWN;
    return ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
}

std::wstring ScriptService::CurrentUserId() {
    Vantor::ICurrentUser* user = nullptr;  // lent
    if (users_)
        users_->GetCurrentUser(&user);
    // No user manager, or no current user, gives the empty id.
    return user ? user->GetUserId() : std::wstring();
}

HRESULT ScriptService::Invoke(DISPID id, const GUID&, LCID, WORD, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO*, UINT*) {
    if (id == kAddApp) {
        // Arguments come last first.
        const UINT count = params ? params->cArgs : 0;
        if (count < 1 || count > 2)
            return DISP_E_BADPARAMCOUNT;
        // DISPPARAMS stores arguments in reverse order. rgvarg[count - 1] is the first script
        // argument, the app id; with two arguments, rgvarg[0] is the user id.
        const std::wstring appId = vt::browser::VariantText(&params->rgvarg[count - 1]);
        std::wstring userId =
            count == 2 ? vt::browser::VariantText(&params->rgvarg[0]) : std::wstring();
        // An empty second argument counts as absent and falls back to the current user.
        if (userId.empty())
            userId = CurrentUserId();
        bool listed = false;
        if (apps_ && !appId.empty() && !userId.empty()) {
            apps_->AddApp(appId, userId, nullptr, 1);
            // The answer is read back from the list, not taken from AddApp. An app that is not
            // listed afterwards, such as one unknown to the catalogue, gives false.
            listed = apps_->IsListed(appId, userId);
        }
        if (result) {
            // The result variant is cleared before it is overwritten. The new BSTR then belongs to
            // the caller.
            VariantClear(result);
            result->vt = VT_BOOL;
            result->boolVal = listed ? VARIANT_TRUE : VARIANT_FALSE;
        }
        return S_OK;
    }
    std::wstring text;
    if (id == kGetUserId) {
        text = CurrentUserId();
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
