/*
 * Shows a single app page in its own framed web window. `RunAppHost` parses the command line and,
 * if a window of the same class already exists, brings it forward instead of opening a second.
 * Otherwise it checks that the page file exists, creates an `AppHostWindow` and runs the message
 * loop until that window is destroyed. The window attaches the component manager in `OnCreate`,
 * and `Show` relies on that attachment to look up the user's display name before creating and
 * navigating the `AppHostForm`.
 */
#include "outside/programs/apphost/apphost.h"

#include <cstdio>
#include <memory>

#include "platform/browser/browser_engine.h"
#include "platform/core/ini.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "public/Helper/Helper.h"
#include "public/base/component_library.h"
#include "public/base/hubroster_services.h"
#include "public/base/text.h"
#include "public/ui/window_helpers.h"
#include "webhost/frame_window.h"
#include "webhost/web_form.h"
#include "webhost/web_settings.h"
#include "webhost/window_components.h"

namespace apphost {
namespace {

// Every diagnostic goes to standard error as UTF-8, prefixed with the program name.
void Say(const std::wstring& line) {
    std::fprintf(stderr, "Pagehost: %s\n", vt::WideToUtf8String(line).c_str());
}

// New windows of an app page go to the desktop's browser, http and https only.
class AppHostForm final : public CWebForm {
public:
    AppHostForm(IDispatch* external, HWND host, IMain* owner)
        : CWebForm(WebFormKind::Pagehost, external, host, owner) {}

    // The request is always cancelled, so the page never opens a window of its own; addresses that
    // are not http or https are dropped with no notice.
    void OnNewWindow3(IDispatch**, VARIANT_BOOL* cancel, DWORD, BSTR, BSTR url) override {
        std::wstring target = url ? std::wstring(url, SysStringLen(url)) : std::wstring();
        if (Vantor::web::IsWebUrl(target))
            Vantor::web::OpenInDefaultBrowser(target);
        if (cancel)
            *cancel = VARIANT_TRUE;
    }
};

class AppHostWindow final : public Vantor::web::CWebFrameBase, public IMain {
public:
    static constexpr DWORD kStyle = 0x10CF0000;  // WS_VISIBLE | WS_OVERLAPPEDWINDOW

    AppHostWindow(std::wstring programFolder, std::wstring windowClass)
        : CWebFrameBase(Vantor::web::FrameShape{.sizeBorders = true, .quitOnDestroy = true}),
          programFolder_(std::move(programFolder)),
          windowClass_(std::move(windowClass)) {}
    // The window is destroyed first, then the form, then the hosted components: the reverse of the
    // order in which `OnCreate` and `Show` set them up.
    ~AppHostWindow() override {
        if (m_hWnd && IsWindow(m_hWnd))
            DestroyWindow(m_hWnd);
        form_.reset();
        hosted_.Release();
    }

    LPCTSTR GetWindowClassName() const override { return windowClass_.c_str(); }
    UINT GetClassStyle() const override { return CS_DBLCLKS; }

    bool Show(const std::wstring& page, const std::wstring& userId, const std::wstring& service,
              const std::wstring& title) {
        // Shown once it is centred, not at the screen's corner first.
        if (!Create(nullptr, title.c_str(), kStyle & ~WS_VISIBLE, 0, 0, 0, 934, 661))
            return false;
        const std::wstring address = PageAddress(page, userId, service, DisplayName(userId));
        form_ = std::make_unique<AppHostForm>(hosted_.ScriptService(), m_hWnd, this);
        // Everything before the last separator is allowed as the page's local folder; a path with
        // no separator keeps the whole text.
        std::wstring folder = page.substr(0, page.find_last_of(L"\\/"));
        form_->SetLocalPageFolders({vt::NativePath(folder)});
        form_->Open();
        // Sizing the form before navigating gives the page its final area from the first load.
        form_->Resize(FormRect());
        form_->Navigate(address);
        if (DuiLib::CControlUI* label = manager_.FindControl(L"webTitle"))
            label->SetText(title.c_str());
        CenterWindow();
        ShowWindow(true, true);
        return true;
    }

    // Only clicks are handled. The close button closes the window, and after a caption button the
    // form is fitted again to the new client area.
    void Notify(DuiLib::TNotifyUI& msg) override {
        if (msg.sType != L"click" || !msg.pSender)
            return;
        std::wstring name = msg.pSender->GetName().GetData();
        if (name == L"closebtn")
            Close(1);
        else if (CaptionButtonClicked(name) && form_)
            form_->Resize(FormRect());
    }

protected:
    LRESULT OnCreate() override {
        hosted_.Attach(Vantor::CreateHubroster(), &manager_, this,
                       programFolder_ + L"\\skin\\xml\\appweb\\pagehost.xml");
        LoadSkin(L"browser.xml");
        return 0;
    }
    void OnResized() override {
        if (form_)
            form_->Resize(FormRect());
    }
    bool OnFrameMessage(UINT uMsg, WPARAM wParam, LPARAM, LRESULT& result) override {
        // The page closing itself (the browser's window going) closes the app.
        if (uMsg == WM_PARENTNOTIFY && LOWORD(wParam) == WM_DESTROY) {
            // Returning true with result 0 marks the notification handled. The frame was made with
            // `quitOnDestroy`, so closing it also ends the message loop.
            Close(1);
            result = 0;
            return true;
        }
        return false;
    }

private:
    // The same inset rectangle is used on show, on resize and after caption clicks.
    RECT FormRect() const { return Vantor::web::InsetClientRect(m_hWnd, 5, 38, 5, 5); }

    // The user's display name as the component manager's "UserManager" knows it; empty when it
    // does not.
    std::wstring DisplayName(const std::wstring& userId) {
        // If there is no component manager, no "UserManager" object, no answer to the user-manager
        // interface, or no profile for the id, the name is empty and the address carries no name.
        Vantor::IHubroster* manager = hosted_.Manager();
        if (manager == nullptr)
            return {};
        auto* object = static_cast<Vantor::IUnknown*>(manager->FindObject(L"UserManager"));
        void* found = nullptr;
        if (object == nullptr || object->QueryInterface(IID_IUserManager, &found) < 0)
            return {};
        auto* users = static_cast<Vantor::IUserManager*>(found);
        Vantor::IUserProfile* profile = nullptr;  // lent by the manager
        users->GetUserProfile(userId, &profile);
        std::wstring name = profile != nullptr ? profile->GetDisplayName() : std::wstring();
        // Balances the reference taken by QueryInterface; the profile is lent by the manager and
        // is not released.
        users->Release();
        return name;
    }

    std::wstring programFolder_;
    std::wstring windowClass_;
    Vantor::web::WindowComponents hosted_;
    std::unique_ptr<AppHostForm> form_;
};

}  // namespace

// Example: user "u 1" with an empty service and an empty name gives the page URL followed by
// "?userid=u%201". A non-empty service or name adds its parameter in that order, and userid is
// present even when empty.
std::wstring PageAddress(const std::wstring& pagePath, const std::wstring& userId,
                         const std::wstring& service, const std::wstring& name) {
    std::wstring address =
        vt::browser::NormalizeUrl(pagePath) + L"?userid=" + Vantor::PercentEncode(userId);
    if (!service.empty())
        address += L"&service=" + Vantor::PercentEncode(service);
    if (!name.empty())
        address += L"&name=" + Vantor::PercentEncode(name);
    return address;
}

int RunAppHost(const std::wstring& commandLine, const std::wstring& programFolder) {
    std::optional<AppHostArgs> args = ParseAppHostArgs(commandLine);
    if (!args) {
        Say(L"usage: Pagehost.exe -type:KIND -id:ID -userid:USER (KIND and ID letters, digits, - "
            L"and _), not: " +
            commandLine);
        return 1;
    }
    const std::wstring windowClass = AppWindowClass(*args);
    // A window of this class means the app is already open. It is restored if minimised, shown and
    // brought to the front, and this start exits with 0.
    if (HWND running = FindWindowW(windowClass.c_str(), nullptr)) {
        if (IsIconic(running))
            ShowWindow(running, SW_SHOWNORMAL);
        ShowWindow(running, SW_SHOW);
        SetForegroundWindow(running);
        return 0;
    }
    const std::wstring page = AppPagePath(programFolder, *args);
    if (!Vantor::IsExistFile(page)) {
        Say(L"no page for " + args->kind + L" " + args->id + L": " + page + L" is missing");
        return 1;
    }
    // The resource path must be set before the window loads its skin in `OnCreate`.
    DuiLib::CPaintManagerUI::SetInstance(nullptr);
    DuiLib::CPaintManagerUI::SetResourcePath((programFolder + L"\\skin\\webwnd\\").c_str());
    AppHostWindow window(programFolder, windowClass);
    if (!window.Show(page, args->userId, AppService(programFolder), PageTitle(page))) {
        Say(L"the window of " + windowClass + L" could not be made");
        return 1;
    }
    // The loop runs until the window is destroyed, because the frame was made with
    // `quitOnDestroy`.
    DuiLib::CPaintManagerUI::MessageLoop();
    return 0;
}

}  // namespace apphost
