/*
 * Runs the app store program: RunShopfront installs the crash filter, parses the command line and
 * has CParloWebWnd build one window, then runs the message loop. SetupWindow takes the title,
 * icon, page and size from the kind, creates the window, whose OnCreate attaches the component
 * manager and loads the skin, builds the ShopfrontForm and registers it with the manager as
 * "Pagehost". Components are made through the Components callbacks, and the library-backed ones
 * keep their libraries loaded for the process's life. Page functions are reached later through
 * ScriptForm, which looks the form up again by that name.
 */
#include "shopfront/parlo_web_wnd.h"

#include "platform/browser/browser_engine.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "public/base/component_library.h"
#include "public/base/exception.h"
#include "public/base/logger.h"
#include "public/base/system_paths.h"
#include "public/ui/window_helpers.h"
#include "shopfront/crash_dump.h"
#include "webhost/frame_window.h"
#include "webhost/web_settings.h"

namespace Vantor::shopfront {

// The app store's browser form: new windows go to the default browser, http and https only.
class ShopfrontForm final : public CWebForm {
public:
    ShopfrontForm(IDispatch* external, HWND host, IMain* owner,
                  std::function<void(const std::wstring&)> openInBrowser)
        : CWebForm(WebFormKind::Shopfront, external, host, owner),
          openInBrowser_(std::move(openInBrowser)) {}

    // `cancel` is always set, so the engine never opens a window of its own; a null URL becomes
    // empty, fails IsWebUrl and is only logged.
    void OnNewWindow3(IDispatch**, VARIANT_BOOL* cancel, DWORD, BSTR, BSTR url) override {
        std::wstring target = url ? std::wstring(url, SysStringLen(url)) : std::wstring();
        if (web::IsWebUrl(target) && openInBrowser_)
            openInBrowser_(target);
        else
            LogError(L"%s(%d)\t\t%s(%d)", L"new window refused (http and https only)", 0,
                     L".\\ParloWeb", __LINE__);
        if (cancel)
            *cancel = VARIANT_TRUE;
    }

private:
    std::function<void(const std::wstring&)> openInBrowser_;
};

namespace {

// The records of the libraries that made an object: kept for the life of the process.
std::vector<std::unique_ptr<ComponentLibrary>>& KeptLibraries() {
    // A function-local static, so the records are created on first use and live until exit.
    static std::vector<std::unique_ptr<ComponentLibrary>> libraries;
    return libraries;
}

// Loads `file` and asks its export for `iid`. If there is no entry point, the call fails or the
// object is null, the library is unloaded and null is returned; otherwise the library is kept
// loaded for the object's sake.
template <class Interface>
Interface* CreateFromLibrary(const wchar_t* file, const GUID& iid) {
    auto library = std::make_unique<ComponentLibrary>();
    library->Load(file);
    void* object = nullptr;
    if (!library->entry() || FAILED(library->CreateObject(iid, &object)) || !object) {
        library->Unload();
        return nullptr;
    }
    library->KeepLoadedUntilExit();
    KeptLibraries().push_back(std::move(library));
    return static_cast<Interface*>(object);
}

}  // namespace

Components DefaultComponents() {
    Components c;
    c.hubroster = CreateHubroster;
    c.folkbase = [] { return CreateFromLibrary<Parlo::IFolkbase>(L"folkbase.dll", IID_IFolkbase); };
    c.netfetch = [] { return CreateFromLibrary<INetfetch>(L"Netfetch.dll", IID_INetfetch); };
    c.openInBrowser = web::OpenInDefaultBrowser;
    return c;
}

// Fewer than three words gives an invalid result. For example "shopfront.exe app 42 7" gives kind
// "app", user id "42" and app id "7"; the app id stays empty when there is no fourth word.
ShopfrontArgs ParseShopfrontArgs(const std::wstring& commandLine) {
    std::vector<std::wstring> words = vt::SplitCommandLine(commandLine);
    ShopfrontArgs args;
    if (words.size() < 3)
        return args;
    args.valid = true;
    args.kind = words[1];
    args.userId = words[2];
    if (words.size() > 3)
        args.appId = words[3];
    return args;
}

// Rejects "", "." and "..", and any name containing \, / or :.
bool IsPlainFolderName(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(L"\\/:") == std::wstring::npos;
}

// Also rejects names containing "..", so "a..png" is refused even though it has no separator.
bool IsPlainFileName(const std::wstring& name) {
    return IsPlainFolderName(name) && name.find(L"..") == std::wstring::npos;
}

CParloWebWnd::CParloWebWnd(Components components, std::wstring programFolder)
    : CWebFrameBase(web::FrameShape{.quitOnDestroy = true}),
      components_(std::move(components)),
      programFolder_(std::move(programFolder)) {}

// Teardown runs in order: the window first, so no message reaches a half-destroyed object, then
// the form, then the components it may use.
CParloWebWnd::~CParloWebWnd() {
    // The window must not outlive the object its procedure calls.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    form_.reset();
    if (netfetch_)
        netfetch_->Release();
    if (store_)
        store_->Release();
    hosted_.Release();
}

CWebForm* CParloWebWnd::Form() const {
    return form_.get();
}

// Example: CenterSize(624, 930) gives width_ 934 and height_ 661, and x_ is half the full-screen
// width minus 467.
void CParloWebWnd::CenterSize(int height, int width) {
    width_ = width + 4;
    height_ = height + 37;
    x_ = GetSystemMetrics(SM_CXFULLSCREEN) / 2 - width_ / 2;
    y_ = GetSystemMetrics(SM_CYFULLSCREEN) / 2 - height_ / 2;
}

// userId_ and className_ are set even when the id check then fails.
bool CParloWebWnd::SetupWindow(const std::wstring& kind, const std::wstring& userId,
                               const std::wstring& appId) {
    userId_ = userId;
    className_ = L"APPSNAPORA&" + userId;
    if (!IsPlainFolderName(userId)) {
        LogError(L"%s(%d)\t\t%s(%d)", L"user id is not a plain folder name", 0, L".\\ParloWeb",
                 __LINE__);
        return false;
    }
    // The store and the fetcher are made only once, so a repeated call reuses them.
    if (!store_ && components_.folkbase) {
        store_ = components_.folkbase();
        if (store_) {
            store_->OpenSystemDb(vt::KnownFolder(CSIDL_PERSONAL) + L"\\parlo");
            store_->OpenUserDb(userId);
            store_->EnsureUserAppTable(userId);
        }
    }
    if (!netfetch_ && components_.netfetch)
        netfetch_ = components_.netfetch();
    // Any kind other than "appstore" or "app" sets nothing here: the window is created with the
    // title, page and size the object already holds.
    if (kind == L"appstore") {
        title_ = L"添加应用";
        icon_ = L"tianjia.png";
        maxShown_ = false;
        minShown_ = true;
        page_ = programFolder_ + L"\\config\\appstore\\index.html";
        CenterSize(624, 930);
    } else if (kind == L"app") {
        Parlo::AppRecord record;
        // A record already in the store is used as it is; only a fetched record is checked for an
        // app id and address before it is saved.
        if (store_ && store_->AppExists(appId)) {
            store_->GetApp(record, appId);
        } else {
            bool fetched = netfetch_ && netfetch_->FetchApp(record, appId);
            if (!fetched || record.appId.empty() || record.uri.empty()) {
                LogError(L"%s(%d)\t\t%s(%d)", L"FetchApp failed", 0, L".\\ParloWeb", __LINE__);
                return false;
            }
            if (store_)
                store_->SaveApp(record);
        }
        title_ = record.appName;
        if (IsPlainFileName(record.icon))
            icon_ = std::wstring(GetAppDataDir()) + L"\\vantor\\app\\icon\\" + record.icon;
        else if (!record.icon.empty())
            LogError(L"%s(%d)\t\t%s(%d)", L"icon name refused", 0, L".\\ParloWeb", __LINE__);
        page_ = record.uri;
        // Only the exact text "false" hides a caption button; anything else keeps the default.
        if (record.maxbutton == L"false")
            maxShown_ = false;
        if (record.minbutton == L"false")
            minShown_ = false;
        CenterSize(record.height, record.width);
    }
    // The form below uses hosted_, which OnCreate attaches during Create.
    if (!Create(nullptr, title_.c_str(), kStyle, 0, x_, y_, width_, height_))
        return false;
    form_ = std::make_unique<ShopfrontForm>(hosted_.ScriptService(), m_hWnd, this,
                                            components_.openInBrowser);
    // The app store's own pages; an app's page gets the script object only from a maker origin.
    form_->SetLocalPageFolders({vt::NativePath(programFolder_ + L"\\config\\appstore")});
    // Registering the form as "Pagehost" is what lets ScriptForm find it later for page calls.
    if (IHubroster* hubroster = hosted_.Manager())
        hubroster->RegisterObject(L"Pagehost", static_cast<CWebForm*>(form_.get()));
    form_->Open();
    form_->Resize(FormRect());
    if (!page_.empty())
        form_->Navigate(page_);
    // The controls exist only after the skin has loaded; each may be missing from the layout and
    // is then skipped.
    webIcon_ = manager_.FindControl(L"webIcon");
    webTitle_ = manager_.FindControl(L"webTitle");
    maxButton_ = manager_.FindControl(L"maxbtn");
    minButton_ = manager_.FindControl(L"minbtn");
    if (webIcon_)
        webIcon_->SetBkImage(icon_.c_str());
    if (webTitle_)
        webTitle_->SetText(title_.c_str());
    if (maxButton_)
        maxButton_->SetVisible(maxShown_);
    if (minButton_) {
        minButton_->SetVisible(minShown_);
        // With only the minimise button shown, it is moved into the maximise button's place.
        if (minShown_ && !maxShown_)
            minButton_->SetAttribute(L"pos", L"35,0,70,21");
    }
    CenterWindow();
    if (kind == L"appstore")
        SetWindowLongW(m_hWnd, GWL_STYLE, GetWindowLongW(m_hWnd, GWL_STYLE) & ~0x50000);
    return true;
}

// Without a hubroster callback, the window runs with no component manager, and ScriptForm then
// finds no form.
LRESULT CParloWebWnd::OnCreate() {
    if (components_.hubroster)
        hosted_.Attach(components_.hubroster(), &manager_, this,
                       programFolder_ + L"\\skin\\xml\\appweb\\pagehost.xml");
    LoadSkin(L"browser.xml");
    return 0;
}

RECT CParloWebWnd::FormRect() const {
    return web::InsetClientRect(m_hWnd, 5, 38, 5, 5);
}

// Returns true for the messages it handles, with `result` as their answer, and false to leave the
// rest to the base frame.
bool CParloWebWnd::OnFrameMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    switch (uMsg) {
        case WM_SYSCOMMAND:
            if (wParam == SC_CLOSE) {
                Close(1);
                return true;
            }
            // Every system command other than close, for example maximise or restore, is followed
            // by resizing the form to the new client area.
            result = HandleSysCommand(this, uMsg, wParam, lParam);
            if (form_)
                form_->Resize(FormRect());
            return true;
        // A child window being destroyed, such as the page's, closes the frame.
        case WM_PARENTNOTIFY:
            if (LOWORD(wParam) == WM_DESTROY)
                Close(1);
            return true;
        case WM_APPSTORE_ADDED:
            CallAddedAppDone(reinterpret_cast<IStoreApp*>(lParam));
            return true;
        case WM_APPSTORE_BUY:
            // wParam, when non-zero, points to the first price value, and lParam points to the
            // second value's 32 bits; both point into the sender's memory.
            CallBuy(wParam ? *reinterpret_cast<const float*>(wParam) : 0.0f,
                    reinterpret_cast<const int32_t*>(lParam));
            return true;
        default:
            return false;
    }
}

// Only clicks on named controls matter: the close button closes the frame, and the other caption
// buttons go to the base frame.
void CParloWebWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType != L"click" || !msg.pSender)
        return;
    std::wstring name = msg.pSender->GetName().GetData();
    if (name == L"closebtn")
        Close(1);
    else
        CaptionButtonClicked(name);
}

// Returns null with no manager or no registered form; a form whose engine is gone is logged with
// `logLine` and also yields null.
CWebForm* CParloWebWnd::ScriptForm(int logLine) {
    IHubroster* hubroster = hosted_.Manager();
    auto* form = hubroster ? static_cast<CWebForm*>(hubroster->FindObject(L"Pagehost")) : nullptr;
    if (form && !form->Engine()) {
        LogError(L"%s(%d)\t\t%s(%d)", L"_dispatch为空! ", 0, L".\\ParloWeb", logLine);
        return nullptr;
    }
    return form;
}

void CParloWebWnd::CallAddedAppDone(IStoreApp* app) {
    if (!app)
        return;
    CWebForm* form = ScriptForm(487);
    if (!form)
        return;
    std::wstring id = app->GetAppId();
    // The id is copied into the completion callback, so it stays valid whenever the outcome is
    // reported; outcomes other than Done and Failed are not logged.
    form->CallPageFunction(
        L"addedAppDone",
        {vt::browser::Variant::Text(id), vt::browser::Variant::Int4(app->GetAddedState()),
         vt::browser::Variant::Text(app->GetAddedText())},
        [id = vt::TextForLog(id)](vt::browser::CallOutcome outcome, const vt::browser::Variant&) {
            if (outcome == vt::browser::CallOutcome::Done)
                LogInfo(L"Invoke addedAppDone Successed! appId(%s)", id.c_str());
            else if (outcome == vt::browser::CallOutcome::Failed)
                LogInfo(L"Failed to Invoke addedAppDone! appId(%s)", id.c_str());
        });
}

void CParloWebWnd::CallBuy(float first, const int32_t* second) {
    CWebForm* form = ScriptForm(562);
    if (!form)
        return;
    // A null `second` or a value of -1 sends zeros for all three arguments. Otherwise the page
    // gets `first`, the same 32 bits read as a float, and the bits as an integer.
    int32_t bits = second ? *second : -1;
    float asFloat = 0.0f;
    std::memcpy(&asFloat, &bits, sizeof asFloat);
    std::vector<vt::browser::Variant> args =
        bits == -1 ? std::vector<vt::browser::Variant>{vt::browser::Variant::Float(0.0f),
                                                       vt::browser::Variant::Float(0.0f),
                                                       vt::browser::Variant::Int(0)}
                   : std::vector<vt::browser::Variant>{vt::browser::Variant::Float(first),
                                                       vt::browser::Variant::Float(asFloat),
                                                       vt::browser::Variant::Int(bits)};
    form->CallPageFunction(L"buy", args,
                           [](vt::browser::CallOutcome outcome, const vt::browser::Variant&) {
                               if (outcome == vt::browser::CallOutcome::Done)
                                   LogInfo(L"Invoke buy Successed! ");
                               else if (outcome == vt::browser::CallOutcome::Failed)
                                   LogInfo(L"Failed to Invoke buy! ");
                           });
}

// The crash filter is installed before anything else can fail. An invalid command line, a refused
// setup and a logged exception all end with 0, and the message loop runs until the frame quits on
// destroy.
int RunShopfront(const std::wstring& commandLine, const std::wstring& programFolder) {
    InstallCrashDump();
    DuiLib::CPaintManagerUI::SetInstance(nullptr);
    DuiLib::CPaintManagerUI::SetResourcePath((programFolder + L"\\skin\\webwnd\\").c_str());
    ShopfrontArgs args = ParseShopfrontArgs(commandLine);
    if (!args.valid)
        return 0;
    try {
        CParloWebWnd window(DefaultComponents(), programFolder);
        if (!window.SetupWindow(args.kind, args.userId, args.appId))
            return 0;
        window.SetIcon(101);
        DuiLib::CPaintManagerUI::MessageLoop();
    } catch (Exception& e) {
        LogError(L"%s(%d)\t\t%s(%d)", e.GetMessageText().c_str(), e.GetErrorCode(),
                 e.GetFile().c_str(), e.GetLine());
    }
    return 0;
}

}  // namespace Vantor::shopfront
