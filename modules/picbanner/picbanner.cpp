/*
 * Registers the block with the IHubroster manager and makes one advertisement view per
 * CreateControl. It keeps only the link to the newest view, and Refresh uses that link.
 */
#include "modules/picbanner/picbanner.h"

#include "public/base/exception.h"

namespace Vantor {

namespace {
const wchar_t kSource[] = L".\\Picbanner";
}

void Picbanner::Initialize(IHubroster* manager, void*) {
    if (manager == nullptr)
        throw ArgumentNullExceptionImpl(kSource, 13, L"manager");
    // The block is registered through its IUIBlock base, so FindObject hands back that interface.
    manager->RegisterObject(L"Picbanner", static_cast<IUIBlock*>(this));
}

void Picbanner::Uninitialize(IHubroster* manager) {
    if (manager == nullptr)
        throw ArgumentNullExceptionImpl(kSource, 25, L"manager");
    manager->UnregisterObject(L"Picbanner");
}

DuiLib::CControlUI* Picbanner::CreateControl(const std::wstring&,
                                             DuiLib::CPaintManagerUI* paintManager,
                                             DuiLib::IDialogBuilderCallback* callback) {
    // The paint manager is checked first, so with both missing the error names paintManager.
    if (paintManager == nullptr)
        throw ArgumentNullExceptionImpl(kSource, 39, L"paintManager");
    if (callback == nullptr)
        throw ArgumentNullExceptionImpl(kSource, 46, L"callback");
    auto* view = new CInfoAppViewUI(paintManager, callback);
    // Each new view replaces the link, so Refresh reaches only the latest view.
    _capAppView = view->Link();
    return view;
}

void Picbanner::Refresh() {
    CInfoAppViewUI* view = LastView();
    if (view == nullptr)
        throw NullExceptionImpl(kSource, 61, L"_capAppView");
    view->SetAdImage(L"leftbtn\\adv.jpg");
}

HRESULT Picbanner::QueryBlockInterface(const GUID& iid, void** out) {
    return LookUpUIBlock(this, iid, out);
}

}  // namespace Vantor
