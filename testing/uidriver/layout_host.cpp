/*
 * Implements LayoutHost: WM_CREATE binds the paint manager to the window and attaches whatever
 * root MakeRoot returns, and every other message goes to the paint manager before the base window.
 */
#include "testing/uidriver/layout_host.h"

namespace vt {

DuiLib::CControlUI* LayoutHost::CreateControl(LPCTSTR className) {
    // Without a factory, no unknown class can be made.
    return factory_ ? factory_(className, *this) : nullptr;
}

DuiLib::CControlUI* LayoutHost::MakeRoot() {
    DuiLib::CDialogBuilder builder;
    return builder.Create(layout_.c_str(), DuiLib::STRINGorID(0u), this, &pm);
}

LRESULT LayoutHost::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        pm.Init(m_hWnd);
        root = MakeRoot();
        // A layout that failed to build leaves root null and attaches nothing.
        if (root)
            pm.AttachDialog(root);
        return 0;
    }
    LRESULT result = 0;
    if (pm.MessageHandler(msg, wParam, lParam, result))
        return result;
    return CWindowWnd::HandleMessage(msg, wParam, lParam);
}

}  // namespace vt
