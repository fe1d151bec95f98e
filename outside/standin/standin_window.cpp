#include "outside/standin/standin_window.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/module.h"
#include "platform/core/text.h"
#include "platform/duilib/UIlib.h"
#include "platform/proc/process.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

namespace standin {
namespace {

// The texts are set after the build, so nothing of them needs escaping here.
constexpr wchar_t kLayout[] = LR"(<Window caption="0,0,0,40">
  <Font name="Noto Sans CJK SC" size="13" default="true"/>
  <Font name="Noto Sans CJK SC" size="17" bold="true"/>
  <VerticalLayout name="standinroot" bkcolor="#FFF4F7FB" bordercolor="#FF9FB7D2" bordersize="1">
    <HorizontalLayout name="standincaption" height="40" bkcolor="#FF3C8EDB">
      <Label name="standintitle" textcolor="#FFFFFFFF" textpadding="14,0,0,0"/>
      <Button name="closebtn" width="40" height="32" padding="0,4,0,0" tooltip="关闭" hotimage="file='frame\close_hot.png' corner='4,4,4,4'" pushedimage="file='frame\close_hot.png' corner='4,4,4,4'" foreimage="file='frame\close.png' dest='12,8,28,24'"/>
    </HorizontalLayout>
    <VerticalLayout inset="22,18,22,18" childpadding="10">
      <Label name="standinheading" font="1" height="30" textcolor="#FF2B3A4A"/>
      <Label name="standintext" wordbreak="true" textcolor="#FF7A8794"/>
      <HorizontalLayout height="34">
        <Control/>
        <Button name="okbtn" text="关闭" width="100" height="34" textcolor="#FFFFFFFF" bkcolor="#FF3C8EDB" borderround="7,7"/>
      </HorizontalLayout>
    </VerticalLayout>
  </VerticalLayout>
</Window>)";

// The frame is both the window (CWindowWnd) and the receiver of control notifications (INotifyUI).
// Its paint manager is bound to the HWND only while WM_CREATE is handled.
class StandInFrame : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    // Copies the descriptor, so the caller's StandInWindow may go away once the frame is
    // constructed.
    StandInFrame(const StandInWindow& window) : window_(window) {}

    // The registered class name is the descriptor's windowClass, so another program can find this
    // window by its class.
    LPCTSTR GetWindowClassName() const override { return window_.windowClass.c_str(); }
    UINT GetClassStyle() const override { return CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS; }

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_CREATE: {
                // The layout draws the caption, so the client gets the window's whole size.
                const LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
                // Clears the WS_CAPTION that Create set and keeps the clipping styles, so no
                // system caption is drawn and the layout's own caption row takes its place.
                SetWindowLongW(m_hWnd, GWL_STYLE,
                               (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
                // The manager is bound to the window before the dialog is built into it.
                manager_.Init(m_hWnd);
                DuiLib::CDialogBuilder builder;
                // If the layout cannot be built, no root is attached; the SetText calls below then
                // find no controls and change nothing.
                if (DuiLib::CControlUI* root = builder.Create(kLayout, 0u, nullptr, &manager_))
                    manager_.AttachDialog(root);
                SetText(L"standintitle", window_.title);
                SetText(L"standinheading", window_.heading);
                SetText(L"standintext", window_.text);
                manager_.AddNotifier(this);
                return 0;
            }
            case WM_NCHITTEST:
                // Hit-testing is delegated to CaptionHitTest, which gets the manager (holding the
                // layout's caption area) and ButtonUI as the class list it is given.
                return DuiLib::CaptionHitTest(m_hWnd, manager_, lParam, {L"ButtonUI"});
            case WM_KEYDOWN:
                // Escape and Enter both close the window; any other key falls through to the
                // manager and the default handling.
                if (wParam == VK_ESCAPE || wParam == VK_RETURN) {
                    Close();
                    return 0;
                }
                break;
            case WM_DESTROY:
                // Ending the message loop here is what lets RunStandInWindow return 0. The message
                // still reaches the manager below.
                PostQuitMessage(0);
                break;
            default:
                break;
        }
        // Messages the paint manager does not consume go to the base window procedure.
        LRESULT result = 0;
        if (manager_.MessageHandler(message, wParam, lParam, result))
            return result;
        return CWindowWnd::HandleMessage(message, wParam, lParam);
    }

    void Notify(DuiLib::TNotifyUI& msg) override {
        // Only click notifications from a known sender matter; every other notification type is
        // ignored.
        if (msg.sType != L"click" || msg.pSender == nullptr)
            return;
        const std::wstring name = msg.pSender->GetName().GetData();
        // The caption's close button and the body's button both close the window, the same way
        // Escape does.
        if (name == L"closebtn" || name == L"okbtn")
            Close();
    }

private:
    // A control that is missing, for example because the layout did not build, is skipped without
    // error.
    void SetText(const wchar_t* name, const std::wstring& text) {
        if (DuiLib::CControlUI* control = manager_.FindControl(name))
            control->SetText(text.c_str());
    }

    // Read during WM_CREATE, which arrives while Create is still running.
    StandInWindow window_;
    DuiLib::CPaintManagerUI manager_;
};

}  // namespace

int RunStandInWindow(const StandInWindow& window, const std::wstring& skinFolder,
                     const std::function<void()>& shown) {
    // The instance and the resource path are process-wide library settings. They are set before
    // the frame is created, because the layout's images are named relative to the skin folder.
    DuiLib::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
    DuiLib::CPaintManagerUI::SetResourcePath(skinFolder.c_str());
    StandInFrame frame(window);
    // Created at 0,0 with the descriptor's size and centred afterwards. A null handle means no
    // window, and the exit code is 1.
    if (frame.Create(nullptr, window.title.c_str(),
                     WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                     0, window.width, window.height) == nullptr)
        return 1;
    frame.CenterWindow();
    frame.ShowWindow(true, true);
    // The callback runs after the window is shown but before any of its messages are processed.
    if (shown)
        shown();
    // Blocks until WM_DESTROY posts the quit message; the StandInFrame object stays alive on this
    // stack for that whole time.
    DuiLib::CPaintManagerUI::MessageLoop();
    return 0;
}

void NoteRun(const char* name) {
    const char* record = std::getenv("VT_HUB_STANDIN_RECORD");
    // An unset or empty variable means recording is off.
    if (record == nullptr || *record == '\0')
        return;
    // Append mode keeps the lines of earlier runs. If the file cannot be opened, the run is simply
    // not recorded.
    if (FILE* file = std::fopen(record, "ab")) {
        // Writes the name, a space and the whole command line converted to UTF-8; a name of
        // "update" gives "update " followed by the command line.
        std::fprintf(file, "%s %s\n", name, vt::WideToUtf8String(GetCommandLineW()).c_str());
        std::fclose(file);
    }
}

}  // namespace standin
