/*
 * Hosts a window's component manager and caches the script object it exposes. Attach stores the
 * manager, registers the paint manager and window under fixed names and loads the config.
 * ScriptService looks up "JSServiceManager" once and keeps the resulting IDispatch. Release drops
 * that reference before it shuts down and releases the manager.
 */
#include "webhost/window_components.h"

namespace Vantor::web {

IDispatch* FindScriptService(IHubroster* manager) {
    if (!manager)
        return nullptr;
    auto* found = static_cast<IUnknown*>(manager->FindObject(L"JSServiceManager"));
    void* dispatch = nullptr;
    if (!found || FAILED(found->QueryInterface(IID_IDispatch, &dispatch)))
        return nullptr;
    return static_cast<IDispatch*>(dispatch);
}

void WindowComponents::Attach(IHubroster* manager, DuiLib::CPaintManagerUI* paintManager,
                              DuiLib::CWindowWnd* window, const std::wstring& configFile) {
    manager_ = manager;
    if (!manager_)
        return;
    manager_->RegisterObject(L"PaintManager", paintManager);
    manager_->RegisterObject(L"WindowWnd", window);
    manager_->LoadConfig(configFile);
}

IDispatch* WindowComponents::ScriptService() {
    if (!looked_ && manager_) {
        // looked_ is set before the lookup, so a failed lookup is not retried and its null result
        // stays cached.
        looked_ = true;
        script_ = FindScriptService(manager_);
    }
    return script_;
}

void WindowComponents::Release() {
    if (script_)
        script_->Release();
    script_ = nullptr;
    if (manager_) {
        manager_->Shutdown();
        manager_->Release();
    }
    manager_ = nullptr;
}

}  // namespace Vantor::web
