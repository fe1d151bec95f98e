/*
 * Shows a message box as a modal window of the UI library, with a layout built in code from the
 * call's type flags, and returns the id of the button that closed it. ButtonsOf and IconOf turn
 * the flags into buttons and a badge; each button is named "button" plus its id, which Notify
 * parses back into the close code. ShowMessageBoxWindow shows the box directly when this thread
 * can start the display, else queues it on GLib's default context and blocks until that thread
 * stores the answer in the shared CrossThread.
 */
#include "platform/render/message_box_window.h"

#include <glib.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/sysinfo.h"
#include "platform/render/display_host.h"
#include "platform/render/text.h"
#include "platform/user/window.h"

namespace vt::render {
namespace {

using namespace DuiLib;

// id is the value the box returns for the button; text is its label.
struct Button {
    int id;
    const wchar_t* text;
};

std::vector<Button> ButtonsOf(UINT type) {
    // Only the type bits pick the set; any other value gives OK alone.
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {{IDOK, L"确定"}, {IDCANCEL, L"取消"}};
        case MB_ABORTRETRYIGNORE:
            return {{IDABORT, L"中止"}, {IDRETRY, L"重试"}, {IDIGNORE, L"忽略"}};
        case MB_YESNOCANCEL:
            return {{IDYES, L"是"}, {IDNO, L"否"}, {IDCANCEL, L"取消"}};
        case MB_YESNO:
            return {{IDYES, L"是"}, {IDNO, L"否"}};
        case MB_RETRYCANCEL:
            return {{IDRETRY, L"重试"}, {IDCANCEL, L"取消"}};
        default:
            return {{IDOK, L"确定"}};
    }
}

// What closing the box without a button answers: Cancel where there is one,
// OK for a box with OK alone; 0 where the box cannot be dismissed.
int DismissAnswer(const std::vector<Button>& buttons) {
    // YES/NO and ABORT/RETRY/IGNORE have no Cancel and more than one button, so they give 0; an OK
    // box gives IDOK.
    for (const Button& b : buttons) {
        if (b.id == IDCANCEL)
            return IDCANCEL;
    }
    return buttons.size() == 1 ? buttons[0].id : 0;
}

struct Icon {
    const wchar_t* glyph;
    const wchar_t* color;
};

// The icon of the type flags: a coloured badge with its sign; none without one.
const Icon* IconOf(UINT type) {
    // Static, so the pointers returned stay valid for the layout and sizing code.
    static const Icon kError{L"×", L"#FFD03B35"}, kQuestion{L"?", L"#FF2F6FD0"},
        kWarning{L"!", L"#FFE0A020"}, kInformation{L"i", L"#FF2F6FD0"};
    // Only the icon bits count; any value but the four gives no icon.
    switch (type & 0xF0) {
        case MB_ICONERROR:
            return &kError;
        case MB_ICONQUESTION:
            return &kQuestion;
        case MB_ICONWARNING:
            return &kWarning;
        case MB_ICONINFORMATION:
            return &kInformation;
        default:
            return nullptr;
    }
}

// InitWindow sizes by these, while Layout's XML repeats the caption, icon and button bar heights
// as literals, so both must change together.
constexpr int kCaptionHeight = 32, kButtonBar = 50, kButtonWidth = 84, kIconSize = 36,
              kTextMaxWidth = 420, kMinWidth = 280;

class MessageBoxWindow : public WindowImplBase {
public:
    explicit MessageBoxWindow(const vt::MessageBoxCall& call)
        : call_(call), buttons_(ButtonsOf(call.type)) {
        // The default-button bits give a 0-based index: MB_DEFBUTTON2 gives 1. An index past the
        // buttons falls back to the first: MB_YESNO with MB_DEFBUTTON3 gives 2, so Yes.
        const UINT def = (call.type & MB_DEFMASK) >> 8;
        default_ = buttons_[def < buttons_.size() ? def : 0].id;
    }

    LPCTSTR GetWindowClassName() const override { return kMessageBoxClass; }
    CDuiString GetSkinFolder() override { return _T(""); }
    // The skin is the XML text itself, with no folder.
    CDuiString GetSkinFile() override { return CDuiString(Layout().c_str()); }

    // The box is the system's, laid out from its own text: the program's skin folder, which a
    // laid-out window sets as it is made, stays the program's for the windows it makes next.
    LRESULT OnCreate(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
        // The folder is saved before the base creates the window and restored after it.
        const CDuiString folder = CPaintManagerUI::GetResourcePath();
        const LRESULT result = WindowImplBase::OnCreate(msg, wParam, lParam, bHandled);
        CPaintManagerUI::SetResourcePath(folder);
        return result;
    }

    void InitWindow() override {
        CPaintManagerUI& pm = m_PaintManager;
        if (CControlUI* caption = pm.FindControl(L"caption"))
            caption->SetText(call_.caption.c_str());
        if (CControlUI* text = pm.FindControl(L"text"))
            text->SetText(call_.text.c_str());
        // The box fits its text, up to a readable line length.
        const SIZE text = MeasureText(pm, call_.text, -1, kTextMaxWidth);
        const int icon = IconOf(call_.type) ? kIconSize + 14 : 0;
        const int buttons = static_cast<int>(buttons_.size()) * (kButtonWidth + 8) + 16;
        // Width is the largest of the minimum, the text plus icon plus 48 of inset and border, and
        // the button row: two buttons need 2 * 92 + 16 = 200; 300 of text with an icon needs 300 +
        // 50 + 48 = 398.
        const int width = std::max({kMinWidth, static_cast<int>(text.cx) + icon + 48, buttons});
        const int body = std::max(static_cast<int>(text.cy), IconOf(call_.type) ? kIconSize : 0);
        // Height adds the body's 22 + 22 inset to caption, body and button bar.
        ResizeClient(width, kCaptionHeight + body + 44 + kButtonBar);
        CenterWindow();
    }

    void Notify(TNotifyUI& msg) override {
        if (msg.sType == L"click" && msg.pSender) {
            const std::wstring name = msg.pSender->GetName().str();
            // A prefix test; the digits after the six letters of "button" are the id, so "button2"
            // closes with 2.
            if (name.rfind(L"button", 0) == 0) {
                Close(static_cast<UINT>(std::wcstol(name.c_str() + 6, nullptr, 10)));
                return;
            }
        }
        WindowImplBase::Notify(msg);
    }

    bool ResponseDefaultKeyEvent(WPARAM key) override {
        if (key == VK_RETURN) {
            Close(static_cast<UINT>(default_));
            return true;
        }
        if (key == VK_ESCAPE) {
            // Escape is consumed even where the box has no dismiss answer and stays open.
            if (const int answer = DismissAnswer(buttons_))
                Close(static_cast<UINT>(answer));
            return true;
        }
        return false;
    }

    LRESULT OnClose(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
        // The window manager's close: only where the box can be dismissed.
        if (wParam == 0 && DismissAnswer(buttons_) == 0) {
            bHandled = TRUE;
            return 0;
        }
        return WindowImplBase::OnClose(msg, wParam, lParam, bHandled);
    }

    int Answer(UINT code) const {
        // A close code of 0 becomes the dismiss answer.
        return code != 0 ? static_cast<int>(code) : DismissAnswer(buttons_);
    }

private:
    // The empty Control ahead of the buttons takes the row's free width; font="1" on the icon
    // picks the second Font declared.
    std::wstring Layout() const {
        std::wstring xml =
            L"<Window size=\"300,160\" caption=\"0,0,0,32\">"
            L"<Font name=\"" +
            std::wstring(L"Microsoft YaHei") +
            L"\" size=\"14\" default=\"true\"/>"
            L"<Font name=\"Microsoft YaHei\" size=\"22\" bold=\"true\"/>"
            L"<VerticalLayout bkcolor=\"#FFFFFFFF\" bordersize=\"1\" bordercolor=\"#FF9A9A9A\">"
            L"<Label name=\"caption\" height=\"32\" bkcolor=\"#FFEDEFF3\" textcolor=\"#FF202020\" "
            L"textpadding=\"12,0,12,0\" endellipsis=\"true\"/>"
            L"<HorizontalLayout inset=\"20,22,20,22\" childpadding=\"14\">";
        if (const Icon* icon = IconOf(call_.type)) {
            xml += L"<Label name=\"icon\" width=\"36\" height=\"36\" align=\"center\" font=\"1\" "
                   L"textcolor=\"#FFFFFFFF\" bkcolor=\"" +
                   std::wstring(icon->color) + L"\" text=\"" + icon->glyph + L"\"/>";
        }
        xml += L"<Label name=\"text\" textcolor=\"#FF202020\" valign=\"top\" wordbreak=\"true\"/>"
               L"</HorizontalLayout>"
               L"<HorizontalLayout height=\"50\" bkcolor=\"#FFF3F4F6\" inset=\"12,10,12,10\" "
               L"childpadding=\"8\"><Control/>";
        for (const Button& b : buttons_) {
            const bool isDefault = b.id == default_;
            xml += L"<Button name=\"button" + std::to_wstring(b.id) + L"\" width=\"" +
                   std::to_wstring(kButtonWidth) + L"\" text=\"" + b.text +
                   L"\" bordersize=\"1\" bordercolor=\"" +
                   (isDefault ? L"#FF2F6FD0" : L"#FFA8A8A8") + L"\" bkcolor=\"" +
                   (isDefault ? L"#FFE3ECFA" : L"#FFFFFFFF") + L"\" textcolor=\"#FF202020\"/>";
        }
        xml += L"</HorizontalLayout></VerticalLayout></Window>";
        return xml;
    }

    vt::MessageBoxCall call_;
    std::vector<Button> buttons_;
    int default_ = IDOK;
};

// Shows the box on this thread, GTK's.
int ShowHere(const vt::MessageBoxCall& call) {
    // The owner is kept only if it is a live window of this thread.
    HWND owner = call.owner;
    if (owner && (!IsWindow(owner) || GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId()))
        owner = nullptr;  // a window of another thread cannot own it
    // On the stack: ShowModal returns before the box goes out of scope.
    MessageBoxWindow box(call);
    DWORD exstyle = WS_EX_DLGMODALFRAME;
    if (call.type & MB_TOPMOST)
        exstyle |= WS_EX_TOPMOST;
    // 300 x 160 matches the layout's size; InitWindow resizes it to the text.
    if (!box.Create(owner, call.caption.c_str(), WS_POPUP | WS_CLIPCHILDREN, exstyle, 0, 0, 300,
                    160))
        return vt::DefaultMessageBoxAnswer(call.type);
    const UINT code = box.ShowModal();
    return box.Answer(code);
}

// Shared by the asking thread and GTK's thread; the shared_ptr keeps it alive for whichever
// finishes last.
struct CrossThread {
    std::mutex mu;
    std::condition_variable done_cv;
    bool done = false;
    vt::MessageBoxCall call;
    int answer = 0;
};

gboolean ShowOnGtkThread(gpointer data) {
    // data is the heap shared_ptr that the destroy notify below deletes.
    CrossThread* job = static_cast<std::shared_ptr<CrossThread>*>(data)->get();
    const int answer = ShowHere(job->call);
    // The answer is stored and announced under the lock the waiter holds between checks.
    std::lock_guard<std::mutex> lock(job->mu);
    job->answer = answer;
    job->done = true;
    job->done_cv.notify_all();
    return G_SOURCE_REMOVE;
}

}  // namespace

std::optional<int> ShowMessageBoxWindow(const vt::MessageBoxCall& call) {
    // Without a wanted display the caller gets nothing and can fall back.
    if (!DisplayWanted())
        return std::nullopt;
    // Starting the display here makes this thread GTK's, so the box is shown directly.
    if (StartDisplay())
        return ShowHere(call);
    if (!DisplayStarted())
        return std::nullopt;  // no display could be opened
    // GTK runs on another thread: that thread shows the box while this one waits.
    auto job = std::make_shared<CrossThread>();
    job->call = call;
    // The callback and its shared_ptr copy go to GLib; the destroy notify frees that copy once the
    // callback is done.
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_DEFAULT, ShowOnGtkThread,
        new std::shared_ptr<CrossThread>(job),
        [](gpointer data) { delete static_cast<std::shared_ptr<CrossThread>*>(data); });
    std::unique_lock<std::mutex> lock(job->mu);
    // The predicate rechecks done, so a spurious wake does not return early.
    job->done_cv.wait(lock, [&] { return job->done; });
    return job->answer;
}

}  // namespace vt::render
