// The component manager a web window hosts, and the script object ("JSServiceManager") that the
// manager lends the window's pages as `window.external`.
//
// Contract:
// - `FindScriptService` asks the manager for "JSServiceManager" and its IDispatch; the caller owns
//   the reference it returns (null without a manager or without the object).
// - `WindowComponents::Attach` takes the manager's reference (null allowed: the window then runs
//   without components), registers the window's paint manager as "PaintManager" and the window
//   as "WindowWnd", then loads `configFile`. `ScriptService` looks the script object up on its
//   first call and keeps it. `Release` (also run by the destructor) releases the script object,
//   then shuts the manager down and releases it.
//
// Thread safety: the window's thread.
#pragma once

#include <string>

#include "platform/browser/automation.h"
#include "platform/duilib/UIlib.h"
#include "public/base/hubroster.h"

namespace Vantor::web {

IDispatch* FindScriptService(IHubroster* manager);

class WindowComponents {
public:
    WindowComponents() = default;
    ~WindowComponents() { Release(); }
    WindowComponents(const WindowComponents&) = delete;
    WindowComponents& operator=(const WindowComponents&) = delete;

    void Attach(IHubroster* manager, DuiLib::CPaintManagerUI* paintManager,
                DuiLib::CWindowWnd* window, const std::wstring& configFile);
    IHubroster* Manager() const { return manager_; }
    IDispatch* ScriptService();
    void Release();

private:
    IHubroster* manager_ = nullptr;
    IDispatch* script_ = nullptr;
    bool looked_ = false;
};

}  // namespace Vantor::web
