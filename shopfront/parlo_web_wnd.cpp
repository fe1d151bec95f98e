#include "shopfront/parlo_web_wnd.h"

#include "platform/browser/browser_engine.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "public/base/component_library.h"
#include "public/base/exception.h"
#include "public/base/logger.h"
#include "public/base/system_paths.h"
#include "shopfront/process_support.h"
#include "webhost/frame_window.h"

namespace Vantor::shopfront {

// The app store's browser form: new windows go to the default browser, http and https only.
class ShopfrontForm final : public CWebForm {
public:
    ShopfrontForm(IDispatch* external, HWND host, IMain* owner,
                  std::function<void(const std::wstring&)> openInBrowser)
        : CWebForm(WebFormKind::Shopfront, external, host, owner),
          openInBrowser_(std::move(openInBrowser)) {}

    void OnNewWindow3(IDispatch**, VARIANT_BOOL* cancel, DWORD, BSTR, BSTR url) override {
        std::wstring target = url ? std::wstring(url, SysStringLen(url)) : std::wstring();
        std::wstring scheme = vt::browser::UrlScheme(target);
        if ((scheme == L"http" || scheme == L"https") && openInBrowser_)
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
    static std::vector<std::unique_ptr<ComponentLibrary>> libraries;
    return libraries;
}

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
    c.hubroster = []() -> IHubroster* {
        ComponentLibrary* library = GetHubroster();
        void* object = nullptr;
        if (!library || !library->entry() || FAILED(library->CreateObject(IID_IHubroster, &object)))
            return nullptr;
        return static_cast<IHubroster*>(object);
    };
    c.folkbase = [] { return CreateFromLibrary<Parlo::IFolkbase>(L"folkbase.dll", IID_IFolkbase); };
    c.netfetch = [] { return CreateFromLibrary<INetfetch>(L"Netfetch.dll", IID_INetfetch); };
    c.openInBrowser = [](const std::wstring& url) { OpenInDefaultBrowser(url); };
    return c;
}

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

bool IsPlainFolderName(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(L"\\/:") == std::wstring::npos;
}

bool IsPlainFileName(const std::wstring& name) {
    return IsPlainFolderName(name) && name.find(L"..") == std::wstring::npos;
}

CParloWebWnd::CParloWebWnd(Components components, std::wstring programFolder)
    : components_(std::move(components)), programFolder_(std::move(programFolder)) {}

CParloWebWnd::~CParloWebWnd() {
    // The window must not outlive the object its procedure calls.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    form_.reset();
    if (external_)
        external_->Release();
    if (netfetch_)
        netfetch_->Release();
    if (store_)
        store_->Release();
    if (hubroster_) {
        hubroster_->Shutdown();
        hubroster_->Release();
    }
}

CWebForm* CParloWebWnd::Form() const {
    return form_.get();
}

void CParloWebWnd::CenterSize(int height, int width) {
    width_ = width + 4;
    height_ = height + 37;
    x_ = GetSystemMetrics(SM_CXFULLSCREEN) / 2 - width_ / 2;
    y_ = GetSystemMetrics(SM_CYFULLSCREEN) / 2 - height_ / 2;
}

bool CParloWebWnd::SetupWindow(const std::wstring& kind, const std::wstring& userId,
                               const std::wstring& appId) {
    userId_ = userId;
    className_ = L"APPSNAPORA&" + userId;
    if (!IsPlainFolderName(userId)) {
        LogError(L"%s(%d)\t\t%s(%d)", L"user id is not a plain folder name", 0, L".\\ParloWeb",
                 __LINE__);
        return false;
    }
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
    if (kind == L"appstore") {
        title_ = L"添加应用";
        icon_ = L"tianjia.png";
        maxShown_ = false;
        minShown_ = true;
        page_ = programFolder_ + L"\\config\\appstore\\index.html";
        CenterSize(624, 930);
    } else if (kind == L"app") {
        Parlo::AppRecord record;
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
        if (record.maxbutton == L"false")
            maxShown_ = false;
        if (record.minbutton == L"false")
            minShown_ = false;
        CenterSize(record.height, record.width);
    }
    if (!Create(nullptr, title_.c_str(), kStyle, 0, x_, y_, width_, height_))
        return false;
    if (hubroster_) {
        if (auto* found = static_cast<IUnknown*>(hubroster_->FindObject(L"JSServiceManager"))) {
            void* dispatch = nullptr;
            if (SUCCEEDED(found->QueryInterface(IID_IDispatch, &dispatch)))
                external_ = static_cast<IDispatch*>(dispatch);
        }
    }
    form_ = std::make_unique<ShopfrontForm>(external_, m_hWnd, this, components_.openInBrowser);
    // The app store's own pages; an app's page gets the script object only from a maker origin.
    form_->SetLocalPageFolders({vt::NativePath(programFolder_ + L"\\config\\appstore")});
    if (hubroster_)
        hubroster_->RegisterObject(L"Pagehost", static_cast<CWebForm*>(form_.get()));
    form_->Open();
    form_->Resize(FormRect());
    if (!page_.empty())
        form_->Navigate(page_);
    webIcon_ = manager_.FindControl(L"webIcon");
    webTitle_ = manager_.FindControl(L"webTitle");
    closeButton_ = manager_.FindControl(L"closebtn");
    maxButton_ = manager_.FindControl(L"maxbtn");
    restoreButton_ = manager_.FindControl(L"restorebtn");
    minButton_ = manager_.FindControl(L"minbtn");
    if (webIcon_)
        webIcon_->SetBkImage(icon_.c_str());
    if (webTitle_)
        webTitle_->SetText(title_.c_str());
    if (maxButton_)
        maxButton_->SetVisible(maxShown_);
    if (minButton_) {
        minButton_->SetVisible(minShown_);
        if (minShown_ && !maxShown_)
            minButton_->SetAttribute(L"pos", L"35,0,70,21");
    }
    CenterWindow();
    if (kind == L"appstore")
        SetWindowLongW(m_hWnd, GWL_STYLE, GetWindowLongW(m_hWnd, GWL_STYLE) & ~0x50000);
    return true;
}

void CParloWebWnd::InitComponents() {
    if (!components_.hubroster)
        return;
    hubroster_ = components_.hubroster();
    if (!hubroster_)
        return;
    hubroster_->RegisterObject(L"PaintManager", &manager_);
    hubroster_->RegisterObject(L"WindowWnd", static_cast<DuiLib::CWindowWnd*>(this));
    hubroster_->LoadConfig(programFolder_ + L"\\skin\\xml\\appweb\\pagehost.xml");
}

LRESULT CParloWebWnd::OnCreate() {
    InitComponents();
    LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
    SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~0x00C00000) | 0x06000000);
    manager_.Init(m_hWnd);
    DuiLib::CDialogBuilder builder;
    if (DuiLib::CControlUI* root = builder.Create(L"browser.xml", 0u, nullptr, &manager_))
        manager_.AttachDialog(root);
    manager_.AddNotifier(this);
    return 0;
}

RECT CParloWebWnd::FormRect() const {
    return web::InsetClientRect(m_hWnd, 5, 38, 5, 5);
}

LRESULT CParloWebWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    bool wasZoomed = IsZoomed(m_hWnd);
    LRESULT result = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    bool zoomed = IsZoomed(m_hWnd);
    if (wasZoomed != zoomed) {
        if (maxButton_)
            maxButton_->SetVisible(!zoomed);
        if (restoreButton_)
            restoreButton_->SetVisible(zoomed);
    }
    if (form_)
        form_->Resize(FormRect());
    return result;
}

LRESULT CParloWebWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE:
            return OnCreate();
        case WM_DESTROY:
            PostQuitMessage(0);
            break;
        case WM_SIZE:
            if (wParam != SIZE_MINIMIZED) {
                web::ApplyRoundRegion(m_hWnd, web::InsetClientRect(m_hWnd, 0, 0, 0, 0), 0, 0);
            }
            break;
        case WM_NCCALCSIZE:
        case WM_NCPAINT:
            return 0;
        case WM_NCHITTEST:
            return web::FramelessHitTest(manager_, m_hWnd, lParam, false, false);
        case WM_NCACTIVATE:
            if (IsIconic(m_hWnd))
                break;
            return wParam == 0 ? TRUE : FALSE;
        case WM_SYSCOMMAND:
            if (wParam == SC_CLOSE) {
                Close(1);
                return 0;
            }
            return OnSysCommand(uMsg, wParam, lParam);
        case WM_PARENTNOTIFY:
            if (LOWORD(wParam) == WM_DESTROY)
                Close(1);
            return 0;
        case WM_APPSTORE_ADDED:
            CallAddedAppDone(reinterpret_cast<IStoreApp*>(lParam));
            return 0;
        case WM_APPSTORE_BUY:
            CallBuy(wParam ? *reinterpret_cast<const float*>(wParam) : 0.0f,
                    reinterpret_cast<const int32_t*>(lParam));
            return 0;
        default:
            break;
    }
    LRESULT result = 0;
    if (manager_.MessageHandler(uMsg, wParam, lParam, result))
        return result;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CParloWebWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType != L"click" || !msg.pSender)
        return;
    std::wstring name = msg.pSender->GetName().GetData();
    if (name == L"closebtn")
        Close(1);
    else if (name == L"minbtn")
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (name == L"maxbtn")
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (name == L"restorebtn")
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
}

void CParloWebWnd::CallAddedAppDone(IStoreApp* app) {
    if (!hubroster_ || !app)
        return;
    auto* form = static_cast<CWebForm*>(hubroster_->FindObject(L"Pagehost"));
    if (!form)
        return;
    if (!form->Engine()) {
        LogError(L"%s(%d)\t\t%s(%d)", L"_dispatch为空! ", 0, L".\\ParloWeb", 487);
        return;
    }
    std::wstring id = app->GetAppId();
    form->CallPageFunction(
        L"addedAppDone",
        {vt::browser::Variant::Text(id), vt::browser::Variant::Int4(app->GetAddedState()),
         vt::browser::Variant::Text(app->GetAddedText())},
        [id](vt::browser::CallOutcome outcome, const vt::browser::Variant&) {
            if (outcome == vt::browser::CallOutcome::Done)
                LogInfo(L"Invoke addedAppDone Successed! appId(%s)", id.c_str());
            else if (outcome == vt::browser::CallOutcome::Failed)
                LogInfo(L"Failed to Invoke addedAppDone! appId(%s)", id.c_str());
        });
}

void CParloWebWnd::CallBuy(float first, const int32_t* second) {
    if (!hubroster_)
        return;
    auto* form = static_cast<CWebForm*>(hubroster_->FindObject(L"Pagehost"));
    if (!form)
        return;
    if (!form->Engine()) {
        LogError(L"%s(%d)\t\t%s(%d)", L"_dispatch为空! ", 0, L".\\ParloWeb", 562);
        return;
    }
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
