// picbanner: the image advertisement block. The component manager makes it
// (CreateObject for IID_IComponent), it registers itself as "Picbanner", and
// for every CreateControl it makes a new advertisement view for the host's
// layout; Refresh puts the advertisement picture on the last view's first
// button.
//
// Missing arguments raise ArgumentNullException, a missing (or destroyed)
// view NullException, with the source and line the block's callers know;
// nothing is caught inside the block.
//
// Thread safety: the host window's thread. Ownership: the views belong to the
// hosts' control trees; the block keeps a weak link to the last one.
#pragma once

#include <memory>

#include "modules/picbanner/info_app_view.h"
#include "public/base/component.h"
#include "public/base/hubroster.h"

namespace Vantor {

class Picbanner : public IUIBlock {
public:
    Picbanner() = default;
    virtual ~Picbanner() = default;

    void Initialize(IHubroster* manager, void* reserved) override;
    void Uninitialize(IHubroster* manager) override;
    DuiLib::CControlUI* CreateControl(const std::wstring& name,
                                      DuiLib::CPaintManagerUI* paintManager,
                                      DuiLib::IDialogBuilderCallback* callback) override;
    void Refresh() override;

    virtual HRESULT QueryBlockInterface(const GUID& iid, void** out);

    // The last view made, or null when there is none or it was destroyed.
    CInfoAppViewUI* LastView() const { return _capAppView ? _capAppView->view : nullptr; }

private:
    std::shared_ptr<ViewLink> _capAppView;
};

}  // namespace Vantor
