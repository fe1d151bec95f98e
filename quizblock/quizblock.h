// Quizblock: the contest block. The component manager makes it (CreateObject for
// IID_IComponent); `Initialize` registers it as "Quizblock", builds the library-wide web form
// (with the manager's "JSServiceManager" as the page's `window.external`) and takes the host
// window's name "WindowWnd" out of the manager. `CreateControl` makes the contest frame on its
// first call and hands the same frame out on every later one.
//
// A null manager, paint manager or callback raises Vantor::ExceptionImpl (".\Quizblock", lines
// 18, 45 and 52, the paint manager checked first) out of the call; the host catches it.
//
// Thread safety: the host window's thread. Ownership: the frame belongs to the host's layout
// once added there; the web form lives until the process ends.
#pragma once

#include <cstdint>

#include "public/base/component.h"
#include "public/base/hubroster.h"
#include "webhost/imain.h"

class CWebForm;

namespace Vantor {

class DozedurodarFrame;

// The library-wide web form that the contest frame's pop-up shows its page in; null until the
// first `Initialize`.
CWebForm* GetContestWebForm();
void SetContestWebForm(CWebForm* form);

class Quizblock : public IUIBlock, public IMain {
public:
    Quizblock() = default;
    ~Quizblock() override = default;

    void Initialize(IHubroster* manager, void* reserved) override;
    void Uninitialize(IHubroster* manager) override;
    DuiLib::CControlUI* CreateControl(const std::wstring& name,
                                      DuiLib::CPaintManagerUI* paintManager,
                                      DuiLib::IDialogBuilderCallback* callback) override;
    void Refresh() override {}
    // Kept for the table's layout; nothing calls it.
    virtual void Reserved(uint32_t, uint32_t, uint32_t) {}

    virtual HRESULT QueryBlockInterface(const GUID& iid, void** out);

private:
    DozedurodarFrame* _frame = nullptr;
};

}  // namespace Vantor
