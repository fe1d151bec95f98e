/*
 * Builds the advertisement view from the host's layout and turns clicks on buttons named advbtn_…
 * into a shell open of the product page. The view fills the shared ViewLink and joins the paint
 * manager's notifiers when built, and undoes both when destroyed. ProductPageUrl joins the
 * configured or default host with a fixed fragment and returns the result only if IsOpenableUrl
 * accepts it.
 */
#include "modules/picbanner/info_app_view.h"

#include <cstdlib>
#include <cwctype>

#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "public/base/exception.h"

using namespace DuiLib;

namespace Vantor {

namespace {

const wchar_t kSource[] = L".\\AppViewUI";
const wchar_t kDefaultHost[] = L"http://www.vantor.cn";

// Only the text is lowercased, so the prefix must be given in lower case. A text shorter than the
// prefix fails.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    for (size_t i = 0; prefix[i] != 0; ++i) {
        if (i >= text.size() || static_cast<wchar_t>(std::towlower(text[i])) != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

bool IsOpenableUrl(const std::wstring& url) {
    size_t rest = 0;
    if (StartsWithNoCase(url, L"http://"))
        rest = 7;
    else if (StartsWithNoCase(url, L"https://"))
        rest = 8;
    else
        return false;
    if (rest >= url.size() || url[rest] == L'/' || url[rest] == L'#' || url[rest] == L'?')
        return false;
    for (wchar_t c : url) {
        if (c <= L' ' || c == 0x7F || c == L'"' || c == L'\'' || c == L'\\' || c == L'<' ||
            c == L'>' || c == L'`')
            return false;
    }
    return true;
}

std::wstring ProductPageUrl() {
    std::wstring host = kDefaultHost;
    if (const char* setting = std::getenv("VT_PICBANNER_PRODUCT_HOST"); setting && *setting)
        host = vt::Utf8ToWideString(setting);
    // Trailing slashes are dropped so the join gives a single slash: a setting ending in "/" or
    // "//" still yields one slash before "#bg_3".
    while (!host.empty() && host.back() == L'/')
        host.pop_back();
    const std::wstring url = host + L"/#bg_3";
    return IsOpenableUrl(url) ? url : std::wstring();
}

// The callback is checked before the paint manager, so with both missing the error names
// pCallBack.
CInfoAppViewUI::CInfoAppViewUI(CPaintManagerUI* pPM, IDialogBuilderCallback* pCallBack)
    : paintManager_(pPM), link_(std::make_shared<ViewLink>()) {
    if (pCallBack == nullptr)
        throw ArgumentNullExceptionImpl(kSource, 13, L"pCallBack");
    if (pPM == nullptr)
        throw ArgumentNullExceptionImpl(kSource, 21, L"pPM");
    CDialogBuilder builder;
    CControlUI* root =
        builder.Create(L"xml\\AdPanelView.xml", static_cast<UINT>(0), pCallBack, pPM);
    pPM->AddNotifier(this);
    if (root != nullptr)
        Add(root);
    else
        RemoveAll();
    link_->view = this;
}

// Emptying the link and leaving the notifiers means Refresh raises and clicks go unanswered once
// the view is gone.
CInfoAppViewUI::~CInfoAppViewUI() {
    link_->view = nullptr;
    paintManager_->RemoveNotifier(this);
}

void CInfoAppViewUI::SetTexts(std::wstring, std::wstring, std::wstring) {}

void CInfoAppViewUI::ClearAds() {
    if (auto* ads = static_cast<CContainerUI*>(paintManager_->FindControl(L"HorAD")))
        ads->RemoveAll();
}

void CInfoAppViewUI::SetAdPos(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    horAd_ = paintManager_->FindControl(L"HorAD");
    if (horAd_ == nullptr)
        return;
    horAd_->SetFloat(true);
    CDuiString pos;
    pos.Format(L"%d,%d,%d,%d", left, top, right, bottom);
    horAd_->SetAttribute(L"pos", pos);
}

void CInfoAppViewUI::SetAdImage(const wchar_t* picture) {
    if (CControlUI* button = paintManager_->FindControl(L"advbtn_1"))
        button->SetAttribute(L"bkimage", picture);
}

void CInfoAppViewUI::Notify(TNotifyUI& msg) {
    if (msg.sType != L"click" || msg.pSender == nullptr)
        return;
    // Find returns 0 only when the name starts with advbtn_, so a name like xadvbtn_1 is ignored.
    if (msg.pSender->GetName().Find(L"advbtn_") != 0)
        return;
    const std::wstring url = ProductPageUrl();
    // The page goes to the shell as one argument; anything but a plain web
    // address is refused rather than handed to the desktop's opener.
    if (url.empty())
        return;
    ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOW);
}

}  // namespace Vantor
