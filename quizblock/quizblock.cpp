/*
 * Holds the library-wide web form and the block's entry points. Initialize creates the form that
 * the frame's pop-up later fetches through GetContestWebForm. CreateControl makes one frame and
 * reuses it, and QueryBlockInterface answers three identities with the same IUIBlock pointer.
 */
#include "quizblock/quizblock.h"

#include "public/base/exception.h"
#include "quizblock/dozedurodar_frame.h"
#include "webhost/web_form.h"
#include "webhost/window_components.h"

namespace Vantor {

namespace {
const wchar_t kSource[] = L".\\Quizblock";
// Shared with the frame through GetContestWebForm; only Initialize and SetContestWebForm change
// it.
CWebForm* contestWebForm = nullptr;
}  // namespace

CWebForm* GetContestWebForm() {
    return contestWebForm;
}
void SetContestWebForm(CWebForm* form) {
    contestWebForm = form;
}

void Quizblock::Initialize(IHubroster* manager, void*) {
    if (manager == nullptr)
        throw ExceptionImpl(kSource, 18, L"Quizblock");
    manager->RegisterObject(L"Quizblock", static_cast<IUIBlock*>(this));
    manager->FindObject(L"UserManager");
    // The manager keeps its script object for the life of the process: the form borrows it.
    IDispatch* external = web::FindScriptService(manager);
    // The pointer is still handed to the form after this release.
    if (external)
        external->Release();
    manager->FindObject(L"WindowWnd");
    // A second Initialize replaces the form; the earlier one may still be shown by a frame.
    contestWebForm = new CWebForm(WebFormKind::Quizblock, external, nullptr, nullptr);
    manager->UnregisterObject(L"WindowWnd");
}

void Quizblock::Uninitialize(IHubroster* manager) {
    if (manager != nullptr)
        manager->UnregisterObject(L"Quizblock");
}

DuiLib::CControlUI* Quizblock::CreateControl(const std::wstring&,
                                             DuiLib::CPaintManagerUI* paintManager,
                                             DuiLib::IDialogBuilderCallback* callback) {
    if (paintManager == nullptr)
        throw ExceptionImpl(kSource, 45, L"QuizblockpaintManager");
    if (callback == nullptr)
        throw ExceptionImpl(kSource, 52, L"Quizblockcallback");
    // Only the first call's paint manager and callback are used; later arguments are checked but
    // otherwise ignored.
    if (_frame == nullptr)
        _frame = new DozedurodarFrame(paintManager, callback);
    return _frame;
}

HRESULT Quizblock::QueryBlockInterface(const GUID& iid, void** out) {
    // Any of the three identities gets the same pointer; every other one gets E_NOINTERFACE and
    // leaves out untouched.
    if (IsEqualGUID(iid, IID_IVantorUnknown) || IsEqualGUID(iid, IID_IComponent) ||
        IsEqualGUID(iid, IID_IUIBlock)) {
        *out = static_cast<IUIBlock*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

}  // namespace Vantor
