// AppEvent: guarddesk's listener on the component manager's "AppManager" object, and the
// carrier of the main window's calls to it (remove, save order, launch).
//
// Contract:
// - Create as `Vantor::ComObject<Vantor::AppEvent>` (count 1, owned by the main window) with
//   the component manager and the main window's paint manager, both lent and outliving it.
// - "AppManager" is looked up before each call until it is found; a call made while it is
//   missing does nothing.
// - `OnEvent` may run on any thread (whichever raises the event). It acts only on the exact
//   name "applist_updated" with arguments that answer `IID_IAppArgs`: it sends message
//   `WM_SD_APPLIST_UPDATED` to the main window with lParam pointing at a `std::wstring` holding
//   the app's name. The string belongs to the sender and lives only while the message is
//   handled (SendMessage is synchronous): the receiver copies it and never frees it.
// - `RemoveApp`, `SaveAppOrder`, `LaunchApp` run on the UI thread.
#pragma once

#include <string>
#include <vector>

#include "public/base/hubroster_services.h"
#include "platform/core/win_types.h"
#include "public/base/hubroster.h"

namespace DuiLib {
class CPaintManagerUI;
}

namespace Vantor {

class AppEvent : public IEventHandler {
public:
    AppEvent(IHubroster* hubroster, DuiLib::CPaintManagerUI* paintManager);
    virtual ~AppEvent();

    bool OnEvent(const std::wstring& eventName, void* reserved, IEventArgs* args) override;
    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out);

    void RemoveApp(const std::wstring& appId, const std::wstring& userId);
    void SaveAppOrder(const std::vector<std::wstring>& appIds, const std::wstring& userId);
    // False when the app manager is missing or did not start the app.
    bool LaunchApp(const std::wstring& appId, const std::wstring& userId, int32_t kind);

private:
    IAppManager* FindAppManager();

    IHubroster* hubroster_;
    IAppManager* appManager_ = nullptr;  // one reference once found
    DuiLib::CPaintManagerUI* paintManager_;
};

}  // namespace Vantor
