#include "guarddesk/lock/message_box.h"

#include "guarddesk/frame/ini_helpers.h"
#include "guarddesk/lock/dialog_window.h"
#include "public/Helper/Helper.h"
#include "public/base/system_paths.h"
#include "public/ui/window_helpers.h"

using namespace DuiLib;

namespace {

constexpr wchar_t kSkinArchive[] = L"messagebox.zip";
constexpr wchar_t kTitle[] = L"Bookling提示";
constexpr DWORD kDialogStyle = 0x96C80000;

}  // namespace

// An empty path selects bookling.ini under the application data folder; without that folder the
// path stays relative.
CMessageBoxUI::CMessageBoxUI(std::wstring settingsIni) : settingsIni_(std::move(settingsIni)) {
    if (settingsIni_.empty()) {
        const wchar_t* appData = Vantor::GetAppDataDir();
        settingsIni_ = std::wstring(appData ? appData : L"") + L"\\vantor\\user\\bookling.ini";
    }
}

CMessageBoxUI::~CMessageBoxUI() {
    // The resource archive is shared by every window of the process (a static setting), so the box
    // hands it back to skin.zip when it goes.
    CPaintManagerUI::SetResourceZip(L"skin.zip");
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
}

LRESULT CMessageBoxUI::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT answer = 0;
    if (guarddesk::AnswerDialogNonClient(manager_, m_hWnd, uMsg, wParam, lParam,
                                         {L"ButtonUI", L"OptionUI", L"ComboUI", L"EditUI"},
                                         &answer))
        return answer;
    switch (uMsg) {
        case WM_CREATE: {
            guarddesk::DropCaption(m_hWnd);
            manager_.Init(m_hWnd);
            // Set before the builder runs so that the layout and its images come from the box's
            // own archive.
            CPaintManagerUI::SetResourceZip(kSkinArchive);
            CDialogBuilder builder;
            CControlUI* root = builder.Create(L"messagebox.xml", nullptr, nullptr, &manager_);
            if (!root) {
                // A box that cannot be laid out could not be answered: it ends at once.
                Close(0);
                return 0;
            }
            manager_.AttachDialog(root);
            manager_.AddNotifier(this);
            icon_ = manager_.FindControl(L"LabelIcon");
            title_ = manager_.FindControl(L"TextTitle");
            content_ = manager_.FindControl(L"TextContent");
            first_ = manager_.FindControl(L"Btn_First");
            second_ = manager_.FindControl(L"Btn_Second");
            third_ = manager_.FindControl(L"Btn_Third");
            // Hidden until `ShowMessageBox` shows the ones the flags name; `DefaultButton` and
            // `CancelButton` look only at visible ones.
            for (CControlUI* button : {first_, second_, third_}) {
                if (button)
                    button->SetVisible(false);
            }
            if (auto* rich = dynamic_cast<CRichEditUI*>(content_))
                rich->SetWordWrap(true);
            return 0;
        }
        case WM_SIZE:
            vt::RoundWindowCorners(m_hWnd, manager_.GetRoundCorner());
            break;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<LPMINMAXINFO>(lParam);
            MONITORINFO monitor{};
            monitor.cbSize = sizeof(monitor);
            if (info &&
                GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
                // Maximizing fills the monitor's work area, leaving the taskbar uncovered.
                info->ptMaxPosition = POINT{0, 0};
                info->ptMaxSize = POINT{monitor.rcWork.right - monitor.rcWork.left,
                                        monitor.rcWork.bottom - monitor.rcWork.top};
            }
            break;
        }
        case WM_SYSCOMMAND:
            // Alt+F4 and the system menu close with 0, as "closebtn" does.
            if (wParam == SC_CLOSE) {
                Close(0);
                return 0;
            }
            return Vantor::HandleSysCommand(this, uMsg, wParam, lParam);
        case WM_KEYDOWN:
            // As the system's message box: Enter presses the default button (the first of the
            // row), Escape the cancel button (or OK where it stands alone).
            if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
                if (CControlUI* button = wParam == VK_RETURN ? DefaultButton() : CancelButton())
                    Press(button);
                // The key is eaten even when no button fits, so Escape on a Yes/No box does
                // nothing.
                return 0;
            }
            break;
        case WM_MOUSEMOVE:
            // Another window, or another box's destructor, may have switched the shared archive
            // back to skin.zip; it is selected again here so the box's images keep loading from
            // its own archive.
            if (CPaintManagerUI::GetResourceZip() != kSkinArchive)
                CPaintManagerUI::SetResourceZip(kSkinArchive);
            break;
        default:
            break;
    }
    LRESULT result = 0;
    if (manager_.MessageHandler(uMsg, wParam, lParam, result))
        return result;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CMessageBoxUI::OnFinalMessage(HWND) {
    manager_.RemoveNotifier(this);
    manager_.RemoveAllFonts();
    manager_.RemoveAllDefaultAttributeList();
}

void CMessageBoxUI::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
        SetMessageBoxBackground();
        return;
    }
    if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender)
        return;
    const CDuiString name = msg.pSender->GetName();
    if (name == L"Btn_First" || name == L"Btn_Second" || name == L"Btn_Third") {
        Press(msg.pSender);
    } else if (name == L"closebtn") {
        Close(0);
    }
}

void CMessageBoxUI::SetMessageBoxBackground() {
    if (Vantor::IsExistFile(settingsIni_)) {
        backgroundName_ = ReadIniString(settingsIni_, L"bkimage", L"imagename", L"");
        // An empty or missing name, or any name not starting "bg_", falls back to the default
        // image; without the settings file the previous name is kept.
        if (backgroundName_.compare(0, 3, L"bg_") != 0)
            backgroundName_ = L"bg_aqzs.png";
    }
    if (CControlUI* background = manager_.FindControl(L"VerticalLayoutUI1"))
        background->SetBkImage((L"background\\" + backgroundName_).c_str());
}

void CMessageBoxUI::Press(CControlUI* button) {
    // The tag is the IDOK, IDCANCEL, IDYES, IDNO or IDRETRY value that `ShowButton` gave it.
    result_ = static_cast<int>(button->GetTag());
    Close(static_cast<UINT>(result_));
}

// The first visible slot in order first, second, third; for the lone OK of flags 0 that is the
// middle button.
CControlUI* CMessageBoxUI::DefaultButton() const {
    for (CControlUI* button : {first_, second_, third_}) {
        if (button && button->IsVisible())
            return button;
    }
    return nullptr;
}

CControlUI* CMessageBoxUI::CancelButton() const {
    CControlUI* only = nullptr;
    int shown = 0;
    for (CControlUI* button : {first_, second_, third_}) {
        if (!button || !button->IsVisible())
            continue;
        if (button->GetTag() == IDCANCEL)
            return button;
        only = button;
        ++shown;
    }
    // Returns OK only when it stands alone. For example, OK/Cancel gives Cancel, a single OK gives
    // OK, and Yes/No gives nothing.
    return shown == 1 && only->GetTag() == IDOK ? only : nullptr;
}

void CMessageBoxUI::ShowButton(CControlUI* button, const wchar_t* text, UINT_PTR tag) {
    if (!button)
        return;
    button->SetText(text);
    button->SetTag(tag);
    button->SetVisible(true);
}

int ShowMessageBox(HWND parent, CMessageBoxUI& box, const std::wstring& text, unsigned flags) {
    // Reset so that a reused box does not return the answer of its last showing.
    box.result_ = 0;
    if (!box.Create(parent, kTitle, kDialogStyle, 0))
        return 0;
    if (box.content_)
        box.content_->SetText(text.c_str());
    if (box.title_)
        box.title_->SetText(kTitle);
    // The low four bits follow the system's MB_ button values: 0 OK, 1 OK/Cancel, 3 Yes/No/Cancel,
    // 4 Yes/No, 5 Retry/Cancel. Any other value shows no button, leaving only "closebtn", Alt+F4
    // and the system menu.
    switch (flags & 0xF) {
        case 0:
            box.ShowButton(box.second_, L"确定", IDOK);
            break;
        case 1:
            box.ShowButton(box.first_, L"确定", IDOK);
            box.ShowButton(box.third_, L"取消", IDCANCEL);
            break;
        case 3: {
            const struct {
                CControlUI* button;
                const wchar_t* text;
                UINT_PTR tag;
                RECT pos;
            } row[] = {{box.first_, L"是", IDYES, {40, 95, 110, 119}},
                       {box.second_, L"否", IDNO, {112, 95, 182, 119}},
                       {box.third_, L"取消", IDCANCEL, {184, 95, 254, 119}}};
            // The three-button row gets fixed places: buttons 70 wide and 24 high with 2-pixel
            // gaps at y 95, so the first spans x 40 to 110 and the third 184 to 254.
            for (const auto& cell : row) {
                box.ShowButton(cell.button, cell.text, cell.tag);
                if (!cell.button)
                    continue;
                // Fixed as well as placed, so that the next layout keeps the row.
                cell.button->SetFloat(true);
                cell.button->SetFixedXY(SIZE{cell.pos.left, cell.pos.top});
                cell.button->SetFixedWidth(cell.pos.right - cell.pos.left);
                cell.button->SetFixedHeight(cell.pos.bottom - cell.pos.top);
                cell.button->SetPos(cell.pos);
            }
            break;
        }
        case 4:
            box.ShowButton(box.first_, L"是", IDYES);
            box.ShowButton(box.third_, L"否", IDNO);
            break;
        case 5:
            box.ShowButton(box.first_, L"重试", IDRETRY);
            box.ShowButton(box.third_, L"取消", IDCANCEL);
            break;
        default:
            break;
    }
    if (box.icon_) {
        // The bits 0x40 and 0x10 are the system's information and error icon flags; any other icon
        // flag keeps the skin's own icon.
        if ((flags & 0xF0) == 0x40)
            box.icon_->SetBkImage(L"12.png");
        else if ((flags & 0xF0) == 0x10)
            box.icon_->SetBkImage(L"34.png");
    }
    box.CenterWindow();
    // ShowModal returns once `Close` has run, so `result_` then holds the pressed button's tag or
    // 0.
    box.ShowModal();
    return box.result_;
}
