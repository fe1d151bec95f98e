/*
 * Joins a browser engine to a host window and turns the engine's BrowserSite callbacks into the
 * control's IDispatch event calls. BeforeNavigate, NavigateComplete, DocumentComplete and
 * NewWindow build DISPPARAMS with the last argument first and pass them through Invoke, which
 * unpacks them for the virtual On* handlers. Navigate, ExecScript and CallPageFunction do nothing
 * useful until Open has run. The first Open in the process also registers the installed controls
 * once. window.external goes only to callers that FrameTrusted accepts.
 */
#include "webhost/pagehost_base.h"

#include <atomic>

#include "platform/core/module.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "webhost/installed_controls.h"

namespace Vantor::web {

HRESULT ContextMenuAnswer(int mode, DWORD menuId) {
    // Mode 0 answers S_OK (no menu). Mode 2 lets the control show its menu only for controls and
    // text selections; with another menu id it gives S_OK. Any other mode lets every menu show.
    if (mode == 0)
        return S_OK;
    if (mode == 2)
        return menuId == vt::browser::kMenuControl || menuId == vt::browser::kMenuTextSelection
                   ? S_FALSE
                   : S_OK;
    return S_FALSE;
}

}  // namespace Vantor::web

namespace {

// A by-reference VARIANT argument pointing at `target`.
VARIANT ByRef(VARIANT* target) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = target;
    return v;
}

// The VARIANT an argument stands for: by-reference VARIANTs are followed once.
VARIANT* Deref(VARIANT& arg) {
    // Only one level of VT_BYREF|VT_VARIANT is followed; other VARIANTs, including by-reference
    // ones of other types, come back as they are.
    return arg.vt == (VT_BYREF | VT_VARIANT) ? arg.pvarVal : &arg;
}

}  // namespace

// The count starts at 0. The engine may be null when none could be made, which Open and the other
// calls check.
CPagehostBase::CPagehostBase() : HostDispatch(0), engine_(vt::browser::CreateBrowserEngine()) {}

CPagehostBase::~CPagehostBase() = default;

HRESULT CPagehostBase::GetIDsOfNames(const GUID&, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

HRESULT CPagehostBase::Invoke(DISPID id, const GUID&, LCID, WORD, DISPPARAMS* params, VARIANT*,
                              EXCEPINFO*, UINT*) {
    // An event the subclass declines, or a call without params, returns E_NOTIMPL to whoever
    // called Invoke.
    if (!HandlesEvent(id) || !params)
        return E_NOTIMPL;
    // Arguments arrive last first: for BeforeNavigate2, a[6] is the dispatch and a[0] the cancel
    // pointer.
    VARIANT* a = params->rgvarg;
    switch (id) {
        case Vantor::web::DISPID_BEFORENAVIGATE2: {
            if (params->cArgs < 7)
                return E_INVALIDARG;
            VARIANT* post = Deref(a[2]);
            // Post data holding VT_EMPTY reaches the handler as a null pointer, so a navigation
            // without a body shows as nullptr.
            OnBeforeNavigate2(a[6].pdispVal, Deref(a[5]), Deref(a[4]), Deref(a[3]),
                              post->vt == VT_EMPTY ? nullptr : post, Deref(a[1]), a[0].pboolVal);
            return S_OK;
        }
        case Vantor::web::DISPID_NAVIGATECOMPLETE2:
            if (params->cArgs < 2)
                return E_INVALIDARG;
            OnNavigateComplete2(a[1].pdispVal, Deref(a[0]));
            return S_OK;
        case Vantor::web::DISPID_DOCUMENTCOMPLETE:
            if (params->cArgs < 2)
                return E_INVALIDARG;
            OnDocumentComplete(a[1].pdispVal, Deref(a[0]));
            return S_OK;
        case Vantor::web::DISPID_NEWWINDOW3:
            if (params->cArgs < 5)
                return E_INVALIDARG;
            // NewWindow3's arguments are read without Deref: the flags as a VT_I4 value and both
            // URLs as BSTRs held directly.
            OnNewWindow3(a[4].ppdispVal, a[3].pboolVal, static_cast<DWORD>(a[2].lVal), a[1].bstrVal,
                         a[0].bstrVal);
            return S_OK;
        default:
            return E_NOTIMPL;
    }
}

HWND CPagehostBase::GetHostWindow() {
    return nullptr;
}

void CPagehostBase::OnDocumentComplete(IDispatch*, VARIANT*) {}
void CPagehostBase::OnNavigateComplete2(IDispatch*, VARIANT*) {}
void CPagehostBase::OnBeforeNavigate2(IDispatch*, VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*,
                                      VARIANT_BOOL*) {}
void CPagehostBase::OnNewWindow3(IDispatch**, VARIANT_BOOL*, DWORD, BSTR, BSTR) {}

bool CPagehostBase::Open() {
    if (!engine_)
        return false;
    // A zero width or height, such as the initial {0,0,0,0}, is replaced by the host window's
    // client area. This check runs on every Open, even when already open.
    if (rect_.right - rect_.left == 0 || rect_.bottom - rect_.top == 0)
        GetClientRect(GetHostWindow(), &rect_);
    if (open_)
        return true;
    open_ = true;
    // Before the first page of the process: the controls its pages may create.
    static const bool registered = [] {
        Vantor::web::RegisterInstalledControls(vt::ProgramDirectory());
        return true;
    }();
    (void)registered;
    // The engine is attached with this object as its site, then sized to rect_.
    if (!engine_->Attach(GetHostWindow(), this))
        return false;
    engine_->SetBounds(rect_);
    return true;
}

bool CPagehostBase::Resize(const RECT& rect) {
    if (open_ && engine_)
        engine_->SetBounds(rect);
    // The rectangle is stored even before Open, so Open then uses it instead of the client area.
    rect_ = rect;
    return true;
}

bool CPagehostBase::Navigate(const std::wstring& url) {
    return engine_ && open_ && engine_->Navigate(url);
}

HRESULT CPagehostBase::ShowContextMenu(DWORD) {
    return E_NOTIMPL;
}

HRESULT CPagehostBase::GetHostInfo(DWORD*) {
    // Answers S_OK and leaves the flags as the caller passed them.
    return S_OK;
}

HRESULT CPagehostBase::GetExternal(IDispatch** out) {
    if (out)
        *out = nullptr;
    // By default there is no external object, so External gives nothing unless a subclass
    // overrides this.
    return E_NOTIMPL;
}

std::wstring CPagehostBase::DocumentTitle() const {
    return engine_ ? engine_->Title() : std::wstring();
}

std::wstring CPagehostBase::DocumentUrl() const {
    return engine_ ? engine_->LocationUrl() : std::wstring();
}

bool CPagehostBase::ExecScript(const std::wstring& code) {
    return engine_ && open_ && engine_->ExecScript(code);
}

void CPagehostBase::CallPageFunction(const std::wstring& name,
                                     const std::vector<vt::browser::Variant>& args,
                                     vt::browser::CallDone done) {
    if (!engine_ || !open_) {
        // Without an open engine, a given callback still runs with NoSuchFunction and an empty
        // value, so the caller hears back.
        if (done)
            done(vt::browser::CallOutcome::NoSuchFunction, vt::browser::Variant());
        return;
    }
    engine_->CallFunction(name, args, std::move(done));
}

bool CPagehostBase::SetCookie(const std::wstring& url, const std::wstring& cookieText) {
    return engine_ && engine_->SetCookie(url, cookieText);
}

void CPagehostBase::BeforeNavigate(const std::wstring& url, const std::wstring& frameName,
                                   bool topLevel, bool& cancel) {
    using vt::browser::Variant;
    Variant urlValue = Variant::Text(url);
    Variant flags = Variant::Int4(0);
    Variant frame = Variant::Text(frameName);
    Variant post;
    Variant headers = Variant::Text(L"");
    VARIANT_BOOL cancelFlag = VARIANT_FALSE;
    // Slots are filled in the order Invoke reads them. The by-reference entries point at the
    // locals above and are valid only for the synchronous Invoke call.
    VARIANT args[7];
    VariantInit(&args[6]);
    args[6].vt = VT_DISPATCH;
    args[6].pdispVal = this;
    args[5] = ByRef(urlValue.get());
    args[4] = ByRef(flags.get());
    args[3] = ByRef(frame.get());
    args[2] = ByRef(post.get());
    args[1] = ByRef(headers.get());
    VariantInit(&args[0]);
    args[0].vt = VT_BYREF | VT_BOOL;
    args[0].pboolVal = &cancelFlag;
    DISPPARAMS params{args, nullptr, 7, 0};
    Invoke(Vantor::web::DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
           nullptr, nullptr);
    // The handler writes through args[0].pboolVal into cancelFlag; any nonzero value cancels.
    cancel = cancelFlag != VARIANT_FALSE;
}

void CPagehostBase::UrlEvent(DISPID id, const std::wstring& url) {
    vt::browser::Variant urlValue = vt::browser::Variant::Text(url);
    VARIANT args[2];
    VariantInit(&args[1]);
    args[1].vt = VT_DISPATCH;
    args[1].pdispVal = this;
    // The URL goes by reference, so Deref on the Invoke side yields the text VARIANT.
    args[0] = ByRef(urlValue.get());
    DISPPARAMS params{args, nullptr, 2, 0};
    Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

// The top-level flag is dropped; the control's event carries only the dispatch and the URL.
void CPagehostBase::NavigateComplete(const std::wstring& url, bool) {
    UrlEvent(Vantor::web::DISPID_NAVIGATECOMPLETE2, url);
}

void CPagehostBase::DocumentComplete(const std::wstring& url, bool) {
    UrlEvent(Vantor::web::DISPID_DOCUMENTCOMPLETE, url);
}

void CPagehostBase::NewWindow(const std::wstring& url, const std::wstring& referrer, bool& cancel) {
    using vt::browser::Variant;
    Variant urlValue = Variant::Text(url);
    Variant context = Variant::Text(referrer);
    IDispatch* newDispatch = nullptr;
    VARIANT_BOOL cancelFlag = VARIANT_FALSE;
    // The flags slot is set to 0, and the referrer fills the URL-context slot.
    VARIANT args[5];
    VariantInit(&args[4]);
    args[4].vt = VT_BYREF | VT_DISPATCH;
    args[4].ppdispVal = &newDispatch;
    VariantInit(&args[3]);
    args[3].vt = VT_BYREF | VT_BOOL;
    args[3].pboolVal = &cancelFlag;
    VariantInit(&args[2]);
    args[2].vt = VT_I4;
    args[2].lVal = 0;
    args[1] = *context.get();  // lent
    args[0] = *urlValue.get();
    DISPPARAMS params{args, nullptr, 5, 0};
    Invoke(Vantor::web::DISPID_NEWWINDOW3, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
           nullptr);
    // cancel reflects only cancelFlag; a dispatch the handler writes into newDispatch is not used
    // here.
    cancel = cancelFlag != VARIANT_FALSE;
}

void CPagehostBase::WindowClosing() {
    if (HWND host = GetHostWindow())
        PostMessageW(host, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, 0), 0);
}

bool CPagehostBase::AllowContextMenu(DWORD kind) {
    // Any answer other than S_OK allows the menu, including the default E_NOTIMPL.
    return ShowContextMenu(kind) != S_OK;
}

IDispatch* CPagehostBase::External(const std::wstring& caller) {
    if (!FrameTrusted(caller))
        return nullptr;
    IDispatch* external = nullptr;
    if (FAILED(GetExternal(&external)) || !external)
        return nullptr;
    // The pointer is returned after its count is dropped, so the engine receives it without a
    // reference of its own.
    external->Release();  // lent by the owner, which keeps it alive
    return external;
}
