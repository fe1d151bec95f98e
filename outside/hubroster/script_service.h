// "JSServiceManager": the script object the web windows hand to their pages as
// `window.external`. An automation object (IDispatch) with two script methods:
//   getUserId()  -> the current user's id ("" when nobody is logged in)
//   getVersion() -> the component manager's version text
// Names are exact; an unknown name gives DISP_E_UNKNOWNNAME, so the page's call throws.
//
// Thread safety: any thread (the user manager guards itself). Ownership: made and released by
// the manager; the user manager is lent by it and outlives this object.
#pragma once

#include "platform/browser/automation.h"

namespace hubroster {

class UserManager;

class ScriptService : public IDispatch {
public:
    static constexpr DISPID kGetUserId = 1;
    static constexpr DISPID kGetVersion = 2;

    explicit ScriptService(UserManager* users) : users_(users) {}
    virtual ~ScriptService() = default;

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, void** typeInfo) override;
    HRESULT GetIDsOfNames(const GUID& iid, LPOLESTR* names, UINT count, LCID locale,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID id, const GUID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out);

private:
    UserManager* users_;
};

}  // namespace hubroster
