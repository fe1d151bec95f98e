// The interfaces of the named objects that the component manager Hubroster serves, as the
// system calls them ("EventManager", "UserManager", "AppManager", "AppUpdate", "HttpService").
// `IHubroster` itself is declared in public/base/hubroster.h.
//
// Contract:
// - Every named object is a component-model object: `FindObject` lends its first interface,
//   callers `QueryInterface` it for the interface below and release only what that returns.
// - Slots are in declaration order; names of slots the system never calls are ours.
// - `ICurrentUser` and `IUserProfile` objects handed out by the user manager are lent: they
//   stay owned by the manager until its `Shutdown`; callers never release them.
// - `IEventManager::RaiseEvent` may be called from any thread; handlers run on the raising
//   thread, outside the manager's locks. `IAppManager` may raise "applist_updated" on the
//   listener of a removal from the calling thread.
// - Every operation is safe from any thread unless it says otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/win_types.h"
#include "public/base/component.h"

namespace Vantor {

// The argument object of an app event ("applist_updated"): one app entry, every getter a copy.
class IAppArgs : public IEventArgs {
public:
    virtual std::wstring GetId() = 0;              // 3
    virtual std::wstring GetName() = 0;            // 4
    virtual std::wstring GetVersion() = 0;         // 5
    virtual std::wstring GetType() = 0;            // 6
    virtual std::wstring GetIcon() = 0;            // 7
    virtual std::wstring GetUri() = 0;             // 8
    virtual std::wstring GetExe() = 0;             // 9
    virtual std::wstring GetDescription() = 0;     // 10
    virtual std::wstring GetHeight() = 0;          // 11
    virtual std::wstring GetWidth() = 0;           // 12
    virtual std::wstring GetMaxButton() = 0;       // 13
    virtual std::wstring GetMinButton() = 0;       // 14
    virtual std::wstring GetSizeable() = 0;        // 15
    virtual std::wstring GetHash() = 0;            // 16
    virtual std::wstring GetNeedLogin() = 0;       // 17
    virtual std::wstring GetAllowUninstall() = 0;  // 18
    virtual std::wstring GetCategoryId() = 0;      // 19
    virtual std::wstring GetCategoryName() = 0;    // 20
    virtual std::wstring GetUpdateTime() = 0;      // 21

protected:
    ~IAppArgs() = default;
};

// "EventManager", `IID_IEventManager`.
class IEventManager : public IUnknown {
public:
    // A subscriber gets every event raised; the manager holds one reference until it is
    // unsubscribed or the manager shuts down. Subscribing twice has no further effect.
    virtual void Subscribe(IEventHandler* handler) = 0;
    virtual void Unsubscribe(IEventHandler* handler) = 0;
    // Delivers the event synchronously to every subscriber; true when one of them returned
    // true. `reserved` is never read.
    virtual bool RaiseEvent(const std::wstring& eventName, void* reserved, IEventArgs* args) = 0;

protected:
    ~IEventManager() = default;
};

// The user object of `IUserManager::GetCurrentUser` (lent).
class ICurrentUser : public IUnknown {
public:
    virtual std::wstring GetUserId() = 0;
    // The user counts as logged in when both flags are non-zero.
    virtual int IsActive() = 0;
    virtual int IsLoggedIn() = 0;

protected:
    ~ICurrentUser() = default;
};

// A user's profile (lent). Every getter returns a copy.
class IUserProfile : public IUnknown {
public:
    virtual std::wstring GetUserId() = 0;        // 3
    virtual std::wstring GetAccessToken() = 0;   // 4
    virtual std::wstring GetRefreshToken() = 0;  // 5
    virtual std::wstring GetAccount() = 0;       // 6
    virtual std::wstring GetGender() = 0;        // 7
    virtual std::wstring GetOpenId() = 0;        // 8
    virtual std::wstring GetDisplayName() = 0;   // 9
    virtual std::wstring GetRealName() = 0;      // 10
    virtual std::wstring GetRole() = 0;          // 11
    virtual std::wstring GetGrade() = 0;         // 12
    virtual std::wstring GetClassId() = 0;       // 13
    virtual std::wstring GetClassName() = 0;     // 14
    virtual std::wstring GetSchoolId() = 0;      // 15
    virtual std::wstring GetSchoolName() = 0;    // 16
    virtual std::wstring GetHeadPicture() = 0;   // 17

protected:
    ~IUserProfile() = default;
};

// "UserManager", `IID_IUserManager`. Out pointers are set (null when there is nothing).
class IUserManager : public IUnknown {
public:
    // Shows the login dialog over `parent`; true with a profile when a user logged in.
    virtual bool Login(HWND parent, IUserProfile** profile) = 0;                   // 3
    virtual void Logout() = 0;                                                     // 4
    virtual void GetCurrentUser(ICurrentUser** user) = 0;                          // 5
    virtual void GetUserProfile(std::wstring userId, IUserProfile** profile) = 0;  // 6
    virtual void Reserved7() = 0;                                                  // 7
    // Tells the manager which user the caller took over at start.
    virtual void CurrentUserId(std::wstring* userId) = 0;     // 8
    virtual void Reserved9() = 0;                             // 9
    virtual void GetRememberedUser(ICurrentUser** user) = 0;  // 10
    // Told after an outside login message (with 1).
    virtual void SetLoginState(int state) = 0;  // 11
    virtual bool LoginWithCredentials(const std::wstring& value1, const std::wstring& value2,
                                      IUserProfile** profile) = 0;  // 12

protected:
    ~IUserManager() = default;
};

// "AppManager", `IID_IAppManager`.
class IAppManager : public IUnknown {
public:
    // `owner` points at an object whose first member is the main window's handle; `list` is 1
    // for the user's own list, 2 for the school list.
    virtual void AddApp(const std::wstring& appId, const std::wstring& userId, void* owner,
                        int list) = 0;
    // `listener` (may be null) hears "applist_updated" once the app is gone.
    virtual void RemoveApp(const std::wstring& appId, const std::wstring& userId,
                           IEventHandler* listener) = 0;
    virtual void SaveAppOrder(std::vector<std::wstring> appIds, const std::wstring& userId) = 0;
    // Starts the app's program; true when it started.
    virtual bool LaunchApp(const std::wstring& appId, const std::wstring& userId,
                           const int32_t* kind) = 0;

protected:
    ~IAppManager() = default;
};

// "AppUpdate", `IID_IAppUpdate` (the same GUID as `IID_IAppManager`, another object).
class IAppUpdate : public IUnknown {
public:
    // Whether an update is configured (never called by the system).
    virtual bool HasUpdate() = 0;
    // Runs the whole update and returns when it is done; raises `Vantor::Exception` when the
    // update program cannot be started.
    virtual HRESULT Update() = 0;

protected:
    ~IAppUpdate() = default;
};

// "HttpService", `IID_IHttpService`: bound and released only.
class IHttpService : public IUnknown {
protected:
    ~IHttpService() = default;
};

}  // namespace Vantor
