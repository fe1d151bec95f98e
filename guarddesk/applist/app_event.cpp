/*
 * Forwards "applist_updated" events to the main window and passes the window's remove, order and
 * launch requests to the "AppManager" object. FindAppManager caches that interface on first
 * success, and the destructor releases it. Every request goes through FindAppManager, so a missing
 * manager is looked up again next time.
 */
#include "guarddesk/applist/app_event.h"

#include "guarddesk/frame/main_window_messages.h"
#include "platform/duilib/paint_manager.h"
#include "platform/user/message.h"

namespace Vantor {

AppEvent::AppEvent(IHubroster* hubroster, DuiLib::CPaintManagerUI* paintManager)
    : hubroster_(hubroster), paintManager_(paintManager) {}

AppEvent::~AppEvent() {
    if (appManager_ != nullptr)
        appManager_->Release();
}

HRESULT AppEvent::InternalQueryInterface(const GUID& iid, void** out) {
    if (!IsEqualGUID(iid, IID_IEventHandler))
        return E_NOINTERFACE;
    *out = static_cast<IEventHandler*>(this);
    return S_OK;
}

bool AppEvent::OnEvent(const std::wstring& eventName, void* /*reserved*/, IEventArgs* args) {
    // An exact, case-sensitive match; a null args pointer gives false.
    if (eventName != L"applist_updated" || args == nullptr)
        return false;
    // Any event argument may arrive here; only an app record has a name to pass on.
    IAppArgs* app = nullptr;
    if (args->QueryInterface(IID_IAppArgs, reinterpret_cast<void**>(&app)) < 0 || app == nullptr)
        return false;
    // The name is copied into a local first, so the app reference is released before the
    // synchronous send.
    std::wstring name = app->GetName();
    app->Release();
    if (paintManager_ == nullptr)
        return false;
    // lParam points at the local name, which stays valid because SendMessageW returns only after
    // the window handles the message. The result is true only when the handler returns nonzero.
    const LRESULT result = SendMessageW(paintManager_->GetPaintWindow(), guarddesk::WM_SD_APPLIST_UPDATED, 0,
                                        reinterpret_cast<LPARAM>(&name));
    return result != 0;
}

IAppManager* AppEvent::FindAppManager() {
    // With no component manager, this returns null without a lookup.
    if (appManager_ != nullptr || hubroster_ == nullptr)
        return appManager_;
    auto* object = static_cast<IUnknown*>(hubroster_->FindObject(L"AppManager"));
    if (object == nullptr)
        return nullptr;
    IAppManager* manager = nullptr;
    // A failed query leaves appManager_ null, so the next call tries again.
    if (object->QueryInterface(IID_IAppManager, reinterpret_cast<void**>(&manager)) >= 0)
        appManager_ = manager;
    return appManager_;
}

void AppEvent::RemoveApp(const std::wstring& appId, const std::wstring& userId) {
    if (IAppManager* manager = FindAppManager())
        manager->RemoveApp(appId, userId, this);
}

void AppEvent::SaveAppOrder(const std::vector<std::wstring>& appIds, const std::wstring& userId) {
    if (IAppManager* manager = FindAppManager())
        manager->SaveAppOrder(appIds, userId);
}

bool AppEvent::LaunchApp(const std::wstring& appId, const std::wstring& userId, int32_t kind) {
    IAppManager* manager = FindAppManager();
    // kind is this function's own copy, so whatever the manager does through the pointer never
    // reaches the caller's value.
    return manager != nullptr && manager->LaunchApp(appId, userId, &kind);
}

}  // namespace Vantor
