/*
 * Implements the sign-in window: builds its controls from login.xml, fills the account from the
 * record and sends typed input to each observer in turn. The window has no caption; dragging and
 * hit testing go through the paint manager's caption area, skipping buttons. DoLogin checks the
 * fields, runs the observers and maps result_ to a message box. Notify closes the window after a
 * successful sign-in, on the close button, or on cancel.
 */
#include "dozedurodar/login_wnd.h"

#include "dozedurodar/hub_message.h"
#include "dozedurodar/skin_background.h"
#include "platform/core/ini.h"
#include "public/Helper/Helper.h"

namespace Vantor::Hub {

using namespace DuiLib;

CLoginFrameWnd::CLoginFrameWnd(CLogin& record, ILoginWndEvent* second) : record_(record) {
    // AddObserver ignores null and duplicates, so a null `second` or the record passed twice
    // leaves a single entry.
    AddObserver(&record);
    AddObserver(second);
}

void CLoginFrameWnd::AddObserver(ILoginWndEvent* observer) {
    if (observer == nullptr)
        return;
    for (ILoginWndEvent* known : observers_) {
        if (known == observer)
            return;
    }
    observers_.push_back(observer);
}

std::wstring CLoginFrameWnd::ReadIniString(const std::wstring& file, const wchar_t* section,
                                           const wchar_t* key, const wchar_t* defaultValue) {
    // Values longer than MAX_PATH minus one characters come back cut short by the profile API.
    wchar_t buffer[MAX_PATH] = {};
    GetPrivateProfileStringW(section, key, defaultValue, buffer, MAX_PATH, file.c_str());
    return buffer;
}

LRESULT CLoginFrameWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE:
            return OnCreate();
        case WM_SIZE:
            // The window region is rounded again at each resize, since the region depends on the
            // size.
            vt::RoundWindowCorners(m_hWnd, pm_.GetRoundCorner());
            break;
        case WM_NCCALCSIZE:
        case WM_NCPAINT:
            // These two are swallowed so Windows draws no frame of its own.
            return 0;
        case WM_NCHITTEST:
            return DuiLib::CaptionHitTest(m_hWnd, pm_, lParam, {L"ButtonUI"});
        case WM_NCACTIVATE:
            if (!IsIconic(m_hWnd))
                return wParam == 0 ? 1 : 0;
            break;
        default:
            break;
    }
    LRESULT lRes = 0;
    if (pm_.MessageHandler(uMsg, wParam, lParam, lRes))
        return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CLoginFrameWnd::OnCreate() {
    LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
    // Removes the caption that the class style brings, keeping the window borderless.
    style &= ~WS_CAPTION;
    SetWindowLongW(m_hWnd, GWL_STYLE, style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    pm_.Init(m_hWnd);
    CDialogBuilder builder;
    // The layout comes from the skin's login.xml, and the controls exist only after AttachDialog.
    CControlUI* root = builder.Create(L"login.xml", STRINGorID(0u), nullptr, &pm_);
    pm_.AttachDialog(root);
    pm_.AddNotifier(this);
    InitControls();
    return 0;
}

void CLoginFrameWnd::InitControls() {
    account_ = pm_.FindControl(L"EditAccount");
    if (account_ != nullptr)
        account_->SetText(record_.account.c_str());
    password_ = pm_.FindControl(L"EditPwd");
    if (password_ != nullptr) {
        password_->SetText(L"");
        if (auto* edit = static_cast<CEditUI*>(password_->GetInterface(L"Edit")))
            edit->SetPasswordMode(true);
    }
    // Focus goes to the account when it is empty, otherwise to the password.
    if (account_ != nullptr && account_->GetText().IsEmpty())
        account_->SetFocus();
    else if (password_ != nullptr)
        password_->SetFocus();
    CControlUI* box = pm_.FindControl(L"autologin");
    // Null when the layout has no "autologin" control; DoLogin then records auto-login as 0.
    autoLogin_ = box ? static_cast<COptionUI*>(box->GetInterface(L"Option")) : nullptr;
    InitWindow();
}

void CLoginFrameWnd::InitWindow() {
    LoadLoginBackground();
    CControlUI* layout = pm_.FindControl(L"VerticalLogin");
    if (layout == nullptr)
        return;
    // A name from the ini file or the layout is taken relative to the skin folder's sibling
    // "background"; a background chosen in this run wins.
    if (CurrentBackgroundPath().empty())
        layout->SetAttribute(L"bkimage", (L"..\\background\\" + backgroundName_).c_str());
    else
        layout->SetAttribute(L"bkimage", CurrentBackgroundPath().c_str());
}

void CLoginFrameWnd::LoadLoginBackground() {
    const std::wstring ini = record_.Paths().appData + L"\\vantorlisten" + L"\\bookling.ini";
    // The ini file wins whenever it exists, even when its value is empty.
    if (IsExistFile(ini)) {
        backgroundName_ = ReadIniString(ini, L"bkimage", L"imagename", L"");
        return;
    }
    backgroundName_ =
        ReadLayoutBackground(record_.InstancePath() + L"skin\\dozedurodar\\login.xml");
}

int CLoginFrameWnd::DoLogin() {
    const std::wstring account = account_ ? account_->GetText().str() : std::wstring();
    const std::wstring password = password_ ? password_->GetText().str() : std::wstring();
    if (account.empty() || password.empty()) {
        ShowHubMessage(m_hWnd, L"用户名和密码不能为空!", MB_OK);
        return -1;
    }
    // Set before the observers run, so the record holds the choice when a successful sign-in saves
    // its configuration.
    record_.autoLogin = autoLogin_ != nullptr && autoLogin_->IsSelected() ? 1 : 0;
    // Each observer may write result_, so the code that counts is the last write; CLoginStat's
    // OnLogin leaves it alone.
    for (ILoginWndEvent* observer : observers_)
        observer->OnLogin(account.c_str(), password.c_str(), &result_);
    if (result_ == 1)
        return 1;
    if (result_ == 0)
        ShowHubMessage(m_hWnd, L"用户名或密码错误!", MB_OK | MB_ICONINFORMATION);
    else if (result_ == 2)
        ShowHubMessage(m_hWnd, L"服务器超时,请检查网络是否连接!", MB_OK | MB_ICONINFORMATION);
    return 0;
}

void CLoginFrameWnd::Notify(TNotifyUI& msg) {
    const std::wstring name = msg.pSender ? msg.pSender->GetName().str() : std::wstring();
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        if (name == L"Login_BtnClose") {
            // Closes without notifying observers or touching result_.
            Close(1);
        } else if (name == L"Login_BtnCancel") {
            for (ILoginWndEvent* observer : observers_)
                observer->OnCancel();
            result_ = 0;
            Close(1);
        } else if (name == L"Login_BtnLogin") {
            if (DoLogin() == 1)
                Close(1);
        }
    } else if (msg.sType == DUI_MSGTYPE_RETURN) {
        // Enter is handled like the login button.
        if (DoLogin() == 1)
            Close(1);
    }
}

}  // namespace Vantor::Hub
