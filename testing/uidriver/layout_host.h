// LayoutHost: a window of the UI library for tests, built the way the
// programs build theirs. On WM_CREATE its paint manager takes the window and
// attaches the root that MakeRoot gives: by default the dialog builder's tree
// of the layout (a file of the resource path or archive the test set, or XML
// text), with the host as builder callback; every later message goes to the
// paint manager first. Classes the UI library does not know come from the
// control factory (none without one). A host whose tree is made in code
// overrides MakeRoot.
//
// Thread safety: the window's thread. Ownership: the paint manager owns the
// tree; the host object outlives its window (destroy the window first).
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/duilib/UIlib.h"

namespace vt {

class LayoutHost : public DuiLib::CWindowWnd, public DuiLib::IDialogBuilderCallback {
public:
    using ControlFactory = std::function<DuiLib::CControlUI*(LPCTSTR className, LayoutHost& host)>;

    explicit LayoutHost(std::wstring windowClass, std::wstring layout = {},
                        ControlFactory factory = {})
        : windowClass_(std::move(windowClass)),
          layout_(std::move(layout)),
          factory_(std::move(factory)) {}

    LPCTSTR GetWindowClassName() const override { return windowClass_.c_str(); }
    DuiLib::CControlUI* CreateControl(LPCTSTR className) override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    DuiLib::CPaintManagerUI pm;
    DuiLib::CControlUI* root = nullptr;  // null until made, or when the layout did not build

protected:
    virtual DuiLib::CControlUI* MakeRoot();

private:
    std::wstring windowClass_;
    std::wstring layout_;
    ControlFactory factory_;
};

// A host's factory in guarddesk's manner: the layout's "PanelView" is made by
// `block` (a UI block, or the component manager's block manager) with the
// host's paint manager and the host as builder callback.
template <typename Block>
LayoutHost::ControlFactory PanelViewFrom(Block* block) {
    return [block](LPCTSTR className, LayoutHost& host) -> DuiLib::CControlUI* {
        if (std::wstring(className) != L"PanelView")
            return nullptr;
        return block->CreateControl(L"PanelView", &host.pm, &host);
    };
}

}  // namespace vt
