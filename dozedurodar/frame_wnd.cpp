/*
 * Runs the main frame: it builds its controls from a layout, fills the app panel once the window
 * reports it is initialised, and turns each control click into a launcher call through
 * ClassifyClick. Tray icon events and tray menu commands come in through HandleMessage and go on
 * to OnTrayIcon and OnTrayCommand. The sign-in record reached through stat_ is shared state: click
 * handlers change its fields and save it, and the panels shown follow it. The free helpers build
 * the tray menu, the balloon and the icon records handed to the shell.
 */
#include "dozedurodar/frame_wnd.h"

#include <cstring>

#include "dozedurodar/color_skin_wnd.h"
#include "dozedurodar/login_wnd.h"
#include "dozedurodar/skin_background.h"
#include "platform/core/module.h"
#include "platform/user/menu.h"
#include "platform/user/screen.h"

namespace Vantor::Hub {

using namespace DuiLib;

namespace {

constexpr wchar_t kTrayText[] = L"美式发音“Bookling”每天帮您报听写！";

// rfind starting at position 0 can only match at index 0, so this is true just when the text
// begins with the prefix, and always true for an empty prefix.
bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Copies at most capacity - 1 characters and always writes the terminator, so a longer text is cut
// short; capacity must be at least 1.
void CopyText(wchar_t* target, size_t capacity, const wchar_t* text) {
    std::wcsncpy(target, text, capacity - 1);
    target[capacity - 1] = L'\0';
}

// page is the app panel page the item goes on, and name is the control name that ClassifyClick
// later sees, so every name here starts with "extend_".
struct PanelItem {
    const wchar_t* icon;
    const wchar_t* label;
    uint32_t page;
    const wchar_t* name;
};

// Six items go on page 0 and six on page 1, added in this order.
constexpr PanelItem kPanelItems[] = {
    {L"sf.png", L"我的书房", 0, L"extend_wdsf"},
    {L"bj.png", L"班级空间", 0, L"extend_bjkj"},
    {L"zy.png", L"作业中心", 0, L"extend_zyzx"},
    {L"sx.png", L"玩转数学", 0, L"extend_wzsx"},
    {L"dc.png", L"玩转单词", 0, L"extend_wzdc"},
    {L"gxkt.png", L"高效课堂", 0, L"extend_gxkt"},
    {L"tl.png", L"在线听力", 1, L"extend_zxtl"},
    {L"app_02.png", L"智能口语", 1, L"extend_znky"},
    {L"app_04.png", L"学习闯关", 1, L"extend_xxcg"},
    {L"app_05.png", L"仿真实验", 1, L"extend_fzsy"},
    {L"app_06.png", L"电子书城", 1, L"extend_dzsc"},
    {L"app_07.png", L"智力游戏", 1, L"extend_zlyx"},
};

}  // namespace

// Only the first matching row counts, so the order of the checks is the rule. The five checks
// before signInButton go by name alone, so the sign-in control yields SignInOnly unless its name
// is one of those. "OptionUI7" becomes Enter before the "OptionUI" prefix is tried, and "adv_home"
// becomes ProductPage whatever follows the prefix.
FrameAction ClassifyClick(const std::wstring& name, bool signInButton) {
    if (name == L"skinbtn")
        return FrameAction::SkinWindow;
    if (StartsWith(name, L"adv_"))
        return FrameAction::ProductPage;
    if (name == L"closebtn")
        return FrameAction::CloseFrame;
    if (name == L"minbtn")
        return FrameAction::HideFrame;
    if (name == L"QuitPIBtn")
        return FrameAction::SignOut;
    if (signInButton)
        return FrameAction::SignInOnly;
    if (name == L"enterbtn" || name == L"OptionUI7")
        return FrameAction::Enter;
    if (name == L"dictationopt")
        return FrameAction::Dictation;
    if (StartsWith(name, L"AppPageOption_"))
        return FrameAction::PageDot;
    if (StartsWith(name, L"extend_bjkj"))
        return FrameAction::ClassSpace;
    if (StartsWith(name, L"extend_") || StartsWith(name, L"OptionUI") ||
        StartsWith(name, L"ButtonUI2") || StartsWith(name, L"namebtn"))
        return FrameAction::TablePage;
    if (name == L"updatebtn")
        return FrameAction::Update;
    if (name == L"feedbackbtn")
        return FrameAction::Feedback;
    return FrameAction::None;
}

// The popup's item ids are the kCmd values that OnTrayCommand switches on; the separator carries
// id 0.
void RegisterTrayMenu() {
    vt::MenuItemSpec tray;
    tray.text = L"tray";
    tray.popup = {{kCmdCheckUpdate, L"检查更新", 0, {}},
                  {kCmdHomePage, L"进入Vantor", 0, {}},
                  {0, L"", MF_SEPARATOR, {}},
                  {kCmdQuit, L"关闭", 0, {}}};
    vt::RegisterMenuResource(kTrayMenuResource, {tray});
}

// The whole record is zeroed first, so nothing the caller set in it survives. A null or empty text
// falls back to kTrayText, and message picks the Shell_NotifyIconW operation.
void ShowTrayBalloon(HWND window, const wchar_t* text, NOTIFYICONDATAW* record, DWORD message) {
    std::memset(record, 0, sizeof(*record));
    record->cbSize = 956;
    record->hWnd = window;
    record->uID = kTrayIconId;
    record->uFlags = NIF_INFO;
    record->uTimeout = 200;
    CopyText(record->szInfo, std::size(record->szInfo), text && *text ? text : kTrayText);
    CopyText(record->szInfoTitle, std::size(record->szInfoTitle), L"Vantor");
    record->hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kTrayIconResource));
    CopyText(record->szTip, std::size(record->szTip), L"Bookling");
    Shell_NotifyIconW(message, record);
}

// Unlike ShowTrayBalloon this does not clear the record, so fields not set here keep the caller's
// values. The callback message is kTrayMessage, which is what HandleMessage routes to OnTrayIcon.
void ModifyTrayIcon(HWND window, NOTIFYICONDATAW* record) {
    record->cbSize = 956;
    record->hWnd = window;
    record->uID = kTrayIconId;
    record->uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    record->uCallbackMessage = kTrayMessage;
    record->hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kTrayIconResource));
    CopyText(record->szTip, std::size(record->szTip), kTrayText);
    Shell_NotifyIconW(NIM_MODIFY, record);
}

// Splits at the first colon only: "a:b:c" gives "b:c", "abc" gives "abc", and "abc:" gives an
// empty string.
std::wstring TextAfterColon(const std::wstring& text) {
    const size_t colon = text.find(L':');
    return colon == std::wstring::npos ? text : text.substr(colon + 1);
}

// Members are set up in declaration order (stat_, starter_, launcher_), so starter_ copies the
// starter before it is moved into launcher_; OnTrayCommand relies on that copy.
CDozedurodarFrameWnd::CDozedurodarFrameWnd(CLoginStat& stat, ProgramStarter starter)
    : stat_(stat), starter_(starter), launcher_(stat.Login(), *this, std::move(starter)) {}

CDozedurodarFrameWnd::~CDozedurodarFrameWnd() = default;

// Only the "PanelView" class is made here; null for every other class leaves it to the dialog
// builder.
CControlUI* CDozedurodarFrameWnd::CreateControl(LPCTSTR pstrClass) {
    if (pstrClass != nullptr && std::wcscmp(pstrClass, L"PanelView") == 0)
        return new CAppViewUI(&pm_, this);
    return nullptr;
}

// Cases that return never reach the paint manager; those that break go on to it and then to the
// default handling.
LRESULT CDozedurodarFrameWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE:
            return OnCreate();
        case WM_DESTROY:
            // The quit message ends the message loop, so destroying the frame ends the program.
            PostQuitMessage(0);
            return 0;
        case WM_NCCALCSIZE:
        case WM_NCPAINT:
            return 0;
        case WM_SIZE:
            // Breaks rather than returns, so the paint manager also sees the size change.
            vt::RoundWindowCorners(m_hWnd, pm_.GetRoundCorner());
            break;
        case WM_CLOSE:
            // Closing only hides the frame; the window and its tray icon stay.
            CWindowWnd::ShowWindow(false, false);
            return 0;
        case WM_NCHITTEST:
            return DuiLib::CaptionHitTest(m_hWnd, pm_, lParam, {L"ButtonUI", L"OptionUI", L"TextUI"});
        case WM_NCACTIVATE:
            if (!IsIconic(m_hWnd))
                return wParam == 0 ? 1 : 0;
            break;
        case WM_COMMAND:
            // The low word is taken as a tray menu command id, and every WM_COMMAND is consumed
            // here.
            OnTrayCommand(LOWORD(wParam));
            return 0;
        case kTrayMessage:
            return OnTrayIcon(wParam, lParam);
        default:
            break;
    }
    LRESULT lRes = 0;
    if (pm_.MessageHandler(uMsg, wParam, lParam, lRes))
        return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CDozedurodarFrameWnd::OnCreate() {
    // The caption style is removed before the paint manager is attached; Init runs last because it
    // looks up controls that exist only after AttachDialog.
    SetWindowLongW(m_hWnd, GWL_STYLE, GetWindowLongW(m_hWnd, GWL_STYLE) & ~WS_CAPTION);
    pm_.Init(m_hWnd);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(L"dozedurodar.xml", STRINGorID(0u), this, &pm_);
    pm_.AttachDialog(root);
    pm_.AddNotifier(this);
    Init();
    return 0;
}

void CDozedurodarFrameWnd::Init() {
    const LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
    // Clears the bits of that mask from the current style and adds the two clipping flags.
    SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~0x00CF0000) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    loginButton_ = pm_.FindControl(L"Btn_Login");
    signedOutPanel_ = pm_.FindControl(L"VerticalLayoutUI8");
    userPanel_ = pm_.FindControl(L"VerticalLayoutUI6");
    // The cast yields null when AppView1 is not a CAppViewUI, and every later use checks appView_
    // for null.
    if (CControlUI* view = pm_.FindControl(L"AppView1"))
        appView_ = dynamic_cast<CAppViewUI*>(view);
    // The user panel starts hidden and is shown only by SetUserWidgets.
    if (userPanel_ != nullptr)
        userPanel_->SetVisible(false);
    // The background name is read from the frame's layout file in the program folder and applied
    // as a path relative to the skin folder.
    backgroundName_ =
        ReadLayoutBackground(stat_.Login().InstancePath() + L"skin\\dozedurodar\\dozedurodar.xml");
    if (CControlUI* layout = pm_.FindControl(L"VerticalLayoutUI1"))
        layout->SetAttribute(L"bkimage", (L"..\\background\\" + backgroundName_).c_str());
}

void CDozedurodarFrameWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT)
        FillAppPanel();
    else if (msg.sType == DUI_MSGTYPE_CLICK)
        OnClick(msg);
}

// Adds the items in table order, then builds one page option per page the view ended up with. Auto
// sign-in runs only when both autoLogin and state equal 1, and it passes a copy of the account
// rather than login.account itself. The statistics hook is handed to the launcher even when it is
// null, but it is started only when it is not.
void CDozedurodarFrameWnd::FillAppPanel() {
    if (appView_ == nullptr)
        return;
    for (const PanelItem& item : kPanelItems)
        appView_->AddPanelItem(item.icon, item.label, nullptr, item.page, item.name);
    appView_->Navigator().BuildPageOptions(static_cast<int>(appView_->Pages().size()));
    CLogin& login = stat_.Login();
    if (login.autoLogin == 1 && login.state == 1) {
        int32_t result = 0;
        const std::wstring account = login.account;
        login.OnLogin(account.c_str(), L"", &result);
        ShowUserInfo();
    }
    statCnzz_ = stat_.StatCnzz();
    launcher_.SetStatCnzz(statCnzz_);
    if (statCnzz_ != nullptr)
        statCnzz_->StartCnzzOnline(36, 1, 60);
}

// A click with no sender is ignored; the name is copied once and used for both the classification
// and TablePage.
void CDozedurodarFrameWnd::OnClick(TNotifyUI& msg) {
    if (msg.pSender == nullptr)
        return;
    const std::wstring name = msg.pSender->GetName().str();
    CLogin& login = stat_.Login();
    switch (ClassifyClick(name, msg.pSender == loginButton_)) {
        case FrameAction::SkinWindow: {
            RECT frame{};
            GetWindowRect(m_hWnd, &frame);
            // The popup owns itself, so the pointer is not kept; its position comes from the
            // frame's screen rectangle and the button's position.
            new ColorSkinWindow(&pm_, ColorSkinWindow::PopupRect(frame, msg.pSender->GetPos()),
                                login.InstancePath());
            break;
        }
        case FrameAction::ProductPage:
            launcher_.OpenProductPage();
            break;
        case FrameAction::CloseFrame:
            // Only the close button saves the sign-in record before hiding; the minimise button
            // just hides.
            login.SaveLoginConfig();
            HideFrame();
            break;
        case FrameAction::HideFrame:
            HideFrame();
            break;
        // Shows the signed-out panel and saves state 0, so the state == 1 check in FillAppPanel
        // skips auto sign-in from then on.
        case FrameAction::SignOut:
            if (signedOutPanel_ != nullptr)
                signedOutPanel_->SetVisible(true);
            if (userPanel_ != nullptr)
                userPanel_->SetVisible(false);
            login.state = 0;
            login.SaveLoginConfig();
            break;
        // Both paths open the home page and differ only in the signInOnly value set just before.
        case FrameAction::SignInOnly:
            login.signInOnly = 1;
            launcher_.OpenHomePage();
            break;
        case FrameAction::Enter:
            login.signInOnly = 0;
            launcher_.OpenHomePage();
            break;
        case FrameAction::Dictation:
            launcher_.StartDictation();
            break;
        case FrameAction::PageDot:
            if (appView_ != nullptr)
                appView_->Navigator().OnOptionClick(msg);
            break;
        case FrameAction::ClassSpace:
            launcher_.OpenClassSpace();
            break;
        case FrameAction::TablePage:
            launcher_.OpenTablePage(name);
            break;
        case FrameAction::Update:
            launcher_.CheckForUpdate();
            break;
        case FrameAction::Feedback:
            launcher_.OpenFeedbackPage();
            break;
        case FrameAction::None:
            break;
    }
}

// A failed Create deletes the window and returns false. ShowModal blocks until the window closes,
// so loginWnd_ points at it only while it is open and is cleared afterwards.
bool CDozedurodarFrameWnd::RunSignInWindow() {
    auto* window = new CLoginFrameWnd(stat_.Login(), &stat_);
    if (window->Create(m_hWnd, L"", 0x96C80000, 0, 0, 0, 0, 0) == nullptr) {
        delete window;
        return false;
    }
    loginWnd_ = window;
    window->CenterWindow();
    window->ShowModal();
    loginWnd_ = nullptr;  // gone with its window
    return true;
}

// Falls back to a fixed avatar image when the record has no avatar file; class and school show
// only the text after their first colon.
void CDozedurodarFrameWnd::ShowUserInfo() {
    CLogin& login = stat_.Login();
    std::wstring avatar = login.GetAvatarFile();
    if (avatar.empty())
        avatar = L"xiaoxiong17a.png";
    SetUserWidgets(avatar, login.realName, TextAfterColon(login.classInfo),
                   TextAfterColon(login.schoolInfo));
}

// Swaps the signed-out panel for the user panel, then fills each widget that exists; a missing
// control is skipped.
void CDozedurodarFrameWnd::SetUserWidgets(const std::wstring& avatar, const std::wstring& name,
                                          const std::wstring& classText,
                                          const std::wstring& schoolText) {
    if (signedOutPanel_ != nullptr)
        signedOutPanel_->SetVisible(false);
    if (userPanel_ != nullptr)
        userPanel_->SetVisible(true);
    if (CControlUI* control = pm_.FindControl(L"ButtonUI2"))
        control->SetAttribute(L"bkimage", avatar.c_str());
    if (CControlUI* control = pm_.FindControl(L"namebtn"))
        control->SetText(name.c_str());
    if (CControlUI* control = pm_.FindControl(L"LabelUI3"))
        control->SetText(classText.c_str());
    if (CControlUI* control = pm_.FindControl(L"LabelUI4"))
        control->SetText(schoolText.c_str());
}

void CDozedurodarFrameWnd::ShowFrame() {
    CenterWindow();
    CWindowWnd::ShowWindow(true, true);
    SetForegroundWindow(m_hWnd);
}

// Events for other icon ids are ignored; lParam carries the mouse message. The frame is made
// foreground before TrackPopupMenu so the menu closes when the user clicks elsewhere. The chosen
// item arrives later as WM_COMMAND, so the menu can be destroyed as soon as the call returns.
LRESULT CDozedurodarFrameWnd::OnTrayIcon(WPARAM wParam, LPARAM lParam) {
    if (wParam != kTrayIconId)
        return 0;
    if (lParam == WM_LBUTTONDOWN || lParam == WM_LBUTTONDBLCLK) {
        ShowFrame();
    } else if (lParam == WM_RBUTTONDOWN) {
        POINT pt{};
        GetCursorPos(&pt);
        HMENU menu = LoadMenuW(CPaintManagerUI::GetInstance(), MAKEINTRESOURCEW(kTrayMenuResource));
        if (menu != nullptr) {
            HMENU popup = GetSubMenu(menu, 0);
            SetForegroundWindow(m_hWnd);
            TrackPopupMenu(popup, TPM_RIGHTBUTTON, pt.x, pt.y, 0, m_hWnd, nullptr);
            DestroyMenu(menu);
        }
    }
    return 0;
}

// Quit posts the quit message straight away without hiding or destroying the frame. The home page
// opens only when a shellExecute callback was supplied. The update check uses a fresh zeroed
// record with NIM_MODIFY to show its balloon.
void CDozedurodarFrameWnd::OnTrayCommand(UINT command) {
    switch (command) {
        case kCmdQuit:
            PostQuitMessage(0);
            break;
        case kCmdHomePage:
            if (starter_.shellExecute)
                starter_.shellExecute(L"open", stat_.Login().Settings().homePage, L"");
            break;
        case kCmdCheckUpdate: {
            launcher_.CheckForUpdate();
            NOTIFYICONDATAW record{};
            ShowTrayBalloon(m_hWnd, L"Bookling正在检测是否有更新", &record, NIM_MODIFY);
            break;
        }
        case kCmdShowFrame:
            ShowFrame();
            break;
        default:
            break;
    }
}

}  // namespace Vantor::Hub
