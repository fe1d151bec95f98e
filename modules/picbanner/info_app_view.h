// The advertisement view picbanner hands its host: a container holding the
// host's layout "xml\AdPanelView.xml", whose buttons named "advbtn_…" open the
// product page in the default browser.
//
// The view is a notifier of the host's paint manager from its construction
// until it is destroyed. The block that made it keeps only a weak link
// (ViewLink): the view empties the link when it goes, so the block never
// reaches a freed view.
//
// Thread safety: the host window's thread. Ownership: the host's control tree
// owns the view; the paint manager and the builder callback are lent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/duilib/UIlib.h"

namespace Vantor {

class IInfoAppView {
public:
    virtual ~IInfoAppView() = default;
    // The three texts are taken and not used.
    virtual void SetTexts(std::wstring first, std::wstring second, std::wstring third) = 0;
    virtual void ClearAds() = 0;
    virtual void SetAdPos(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual void SetValue(int64_t value) = 0;
};

class CInfoAppViewUI;

// What the block holds of its last view; empty once the view is gone.
struct ViewLink {
    CInfoAppViewUI* view = nullptr;
};

class CInfoAppViewUI : public DuiLib::CContainerUI, public IInfoAppView, public DuiLib::INotifyUI {
public:
    // Raises ArgumentNullException for a missing callback or paint manager.
    CInfoAppViewUI(DuiLib::CPaintManagerUI* pPM, DuiLib::IDialogBuilderCallback* pCallBack);
    ~CInfoAppViewUI() override;

    void SetTexts(std::wstring first, std::wstring second, std::wstring third) override;
    void ClearAds() override;
    void SetAdPos(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void SetValue(int64_t value) override { value_ = value; }
    void SetAdImage(const wchar_t* picture);
    void Notify(DuiLib::TNotifyUI& msg) override;

    // The link the block keeps; the view empties it when destroyed.
    std::shared_ptr<ViewLink> Link() const { return link_; }

private:
    DuiLib::CPaintManagerUI* paintManager_;
    DuiLib::CControlUI* horAd_ = nullptr;
    int64_t value_ = 0;
    std::shared_ptr<ViewLink> link_;
};

// The product page: the setting VT_PICBANNER_PRODUCT_HOST (an http or https
// address of the maker's product host, default "http://www.vantor.cn") with
// "/#bg_3". Empty when the setting is not a plain http or https address.
std::wstring ProductPageUrl();

// An address the view may hand to the shell: http or https, with a host, and
// without blanks, quotes or control characters.
bool IsOpenableUrl(const std::wstring& url);

}  // namespace Vantor
