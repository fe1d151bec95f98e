/*
 * Implements CWebForm's page-host overrides. The constructor fixes the context-menu mode and, for
 * Shopfront and Adwindow, reads cookie.dat once. Each before-navigate event then passes its URL to
 * ApplyCookies, and each navigate-complete event silences the engine and runs the error-swallowing
 * script. Access to window.external is judged per calling frame by the maker-origin and local-page
 * checks.
 */
#include "webhost/web_form.h"

#include "platform/browser/automation.h"
#include "public/base/logger.h"
#include "webhost/saved_cookies.h"
#include "webhost/web_settings.h"

CWebForm::CWebForm(WebFormKind kind, IDispatch* external, HWND hostWindow, IMain* owner)
    : kind_(kind), hostWindow_(hostWindow), owner_(owner), external_(external) {
    // In the ContextMenuAnswer table, mode 2 answers S_FALSE only for menu ids 2 and 4.
    contextMenuMode_ = 2;
    LoadCookieFile();
}

void CWebForm::LoadCookieFile() {
    // Other kinds keep cookieFileFound_ false and cookieText_ empty. The file is read only from
    // the constructor, so later changes to it never reach this form.
    if (kind_ != WebFormKind::Shopfront && kind_ != WebFormKind::Adwindow)
        return;
    cookieFileFound_ = Vantor::web::ReadCookieFile(Vantor::web::CookieFilePath(), cookieText_);
}

bool CWebForm::HandlesEvent(DISPID id) const {
    // Quizblock declines the new-window event, so the control opens such windows itself.
    return !(kind_ == WebFormKind::Quizblock && id == Vantor::web::DISPID_NEWWINDOW3);
}

void CWebForm::OnNavigateComplete2(IDispatch*, VARIANT*) {
    if (auto* engine = Engine())
        engine->SetSilent(true);
    ExecScript(kOnErrorScript);
}

void CWebForm::OnBeforeNavigate2(IDispatch*, VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*,
                                 VARIANT_BOOL*) {
    if (kind_ == WebFormKind::Shopfront || kind_ == WebFormKind::Adwindow)
        ApplyCookies(vt::browser::VariantText(url));
}

HRESULT CWebForm::ShowContextMenu(DWORD menuId) {
    return Vantor::web::ContextMenuAnswer(contextMenuMode_, menuId);
}

HRESULT CWebForm::GetHostInfo(DWORD* flags) {
    if (flags)
        *flags |=
            kind_ == WebFormKind::Pagehost ? kNo3DOuterBorder : kNo3DOuterBorder | kNo3DBorder;
    return S_OK;
}

HRESULT CWebForm::GetExternal(IDispatch** out) {
    if (!out)
        return E_POINTER;
    *out = external_;
    // The caller receives its own reference, so the lent object is AddRef'd. A null external
    // yields a null pointer with S_OK.
    if (external_)
        external_->AddRef();
    return S_OK;
}

bool CWebForm::FrameTrusted(const std::wstring& caller) const {
    return Vantor::web::IsMakerUrl(caller) || Vantor::web::IsLocalPage(caller, localFolders_);
}

std::vector<std::wstring> CWebForm::BridgeFrames() {
    return Vantor::web::BridgePatterns(localFolders_);
}

void CWebForm::ApplyCookies(const std::wstring& url) {
    if (!cookieFileFound_) {
        // Without a file, Shopfront blanks the three login cookies for this URL and Adwindow sets
        // nothing.
        if (kind_ == WebFormKind::Shopfront) {
            for (const wchar_t* empty : {L"AuthID=", L"uin=", L"skey="})
                SetCookie(url, empty);
        }
        return;
    }
    if (cookieText_.empty()) {
        Vantor::LogError(L"%s(%d)\t\t%s(%d)", L"加载cookie数据失败!", 0, L"web_form.cpp", __LINE__);
        return;
    }
    for (const auto& cookie : Vantor::web::ParseSavedCookies(cookieText_)) {
        // Each saved cookie is checked against the URL, so a page outside the cookie's hosts gets
        // none.
        if (Vantor::web::CookieAppliesTo(cookie, url))
            SetCookie(url, cookie);
    }
}
