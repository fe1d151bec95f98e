// "JSServiceManager": the script object the web windows hand to their pages as
// `window.external`. An automation object (IDispatch) with three script methods:
//   getUserId()  -> the current user's id ("" when nobody is logged in)
//   getVersion() -> the component manager's version text
//   addApp(appId[, userId]) -> whether the app is now on the user's own list (the current user
//                  when no user id is given): the app manager's AddApp, which installs an app
//                  that the catalogue does not hold yet from the store (app_services.h)
// Names are exact; an unknown name gives DISP_E_UNKNOWNNAME, so the page's call throws.
//
// Thread safety: any thread (the managers guard themselves). Ownership: made and released by
// the manager; the user and app managers are lent by it and outlive this object.
#pragma once

#include "platform/browser/automation.h"

namespace hubroster {

class UserManager;
class AppManager;

class ScriptService : public IDispatch {
public:
    static constexpr DISPID kGetUserId = 1;
    static constexpr DISPID kGetVersion = 2;
    static constexpr DISPID kAddApp = 3;

    ScriptService(UserManager* users, AppManager* apps) : users_(users), apps_(apps) {}
    virtual ~ScriptService() = default;

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, void** typeInfo) override;
    HRESULT GetIDsOfNames(const GUID& iid, LPOLESTR* names, UINT count, LCID locale,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID id, const GUID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out);

private:
    std::wstring CurrentUserId();

    UserManager* users_;
    AppManager* apps_;
};

}  // namespace hubroster
