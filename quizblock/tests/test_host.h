// A host window in guarddesk's manner for the block tests: its layout's "PanelView" comes from
// the block it is given, with its own paint manager and itself as builder callback.
#pragma once

#include <string>

#include "platform/duilib/UIlib.h"
#include "public/base/component.h"

namespace quizblock_test {

class HostWindow : public DuiLib::CWindowWnd, public DuiLib::IDialogBuilderCallback {
public:
    explicit HostWindow(Vantor::IUIBlock* block) : block_(block) {}
    LPCTSTR GetWindowClassName() const override { return L"VtQuizblockHost"; }
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override {
        if (std::wstring(pstrClass) != L"PanelView")
            return nullptr;
        return block_->CreateControl(L"PanelView", &pm, this);
    }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_CREATE) {
            pm.Init(m_hWnd);
            DuiLib::CDialogBuilder builder;
            if (DuiLib::CControlUI* root =
                    builder.Create(L"host.xml", static_cast<UINT>(0), this, &pm))
                pm.AttachDialog(root);
            return 0;
        }
        LRESULT result = 0;
        if (pm.MessageHandler(uMsg, wParam, lParam, result))
            return result;
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
    DuiLib::CPaintManagerUI pm;

private:
    Vantor::IUIBlock* block_;
};

}  // namespace quizblock_test
