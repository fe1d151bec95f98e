/*
 * Gives AppDetail its interface identity and copies one list entry into the members that its
 * getters return. Fill only assigns; it does not clear members first.
 */
#include "guarddesk/applist/app_detail.h"

#include "public/base/text.h"

namespace Vantor {

HRESULT AppDetail::InternalQueryInterface(const GUID& iid, void** out) {
    // Any other iid returns E_NOINTERFACE and leaves *out untouched.
    if (!IsEqualGUID(iid, IID_IVantorUnknown) && !IsEqualGUID(iid, IID_IAppArgs))
        return E_NOINTERFACE;
    *out = static_cast<IAppArgs*>(this);
    return S_OK;
}

// Each member takes whatever Get returns for its key. updateTime is never set here, so it keeps
// its current value.
void AppDetail::Fill(const guarddesk::ListEntry& entry) {
    id = entry.Get(L"id");
    name = entry.Get(L"name");
    version = entry.Get(L"version");
    icon = entry.Get(L"icon");
    type = entry.Get(L"type");
    uri = entry.Get(L"uri");
    exe = entry.Get(L"exe");
    description = entry.Get(L"description");
    height = entry.Get(L"height");
    width = entry.Get(L"width");
    maxButton = entry.Get(L"maxbutton");
    minButton = entry.Get(L"minbutton");
    sizeable = entry.Get(L"sizeable");
    hash = entry.Get(L"hash");
    categoryId = entry.Get(L"categordid");
    categoryName = entry.Get(L"categordname");
    needLogin = entry.Get(L"needlogin");
    allowUninstall = entry.Get(L"allowunintall");
    const std::wstring refnumText = entry.Get(L"refnum");
    // An empty field leaves refnum as it was, which is 0 on a new object.
    if (!refnumText.empty())
        refnum = Vantor::ReadLeadingInt(refnumText);
}

}  // namespace Vantor
