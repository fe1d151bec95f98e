// AppDetail: the argument object that describes one app entry with every attribute of the
// school-edition list; guarddesk fills one per entry and files it into the catalogue
// (catalogue_writer.h).
//
// Contract: create as `Vantor::ComObject<Vantor::AppDetail>` (count 1, the creator owns it);
// the creator writes the members directly (no setters), then only reads through the getters.
// `InternalQueryInterface` answers `IID_IVantorUnknown` and `IID_IAppArgs` only. Not
// thread-safe beyond the reference count.
#pragma once

#include <cstdint>
#include <string>

#include "guarddesk/applist/app_list_files.h"
#include "public/base/hubroster_services.h"

namespace Vantor {

class AppDetail : public IAppArgs {
public:
    AppDetail() = default;
    virtual ~AppDetail() = default;

    std::wstring GetId() override { return id; }
    std::wstring GetName() override { return name; }
    std::wstring GetVersion() override { return version; }
    std::wstring GetType() override { return type; }
    std::wstring GetIcon() override { return icon; }
    std::wstring GetUri() override { return uri; }
    std::wstring GetExe() override { return exe; }
    std::wstring GetDescription() override { return description; }
    std::wstring GetHeight() override { return height; }
    std::wstring GetWidth() override { return width; }
    std::wstring GetMaxButton() override { return maxButton; }
    std::wstring GetMinButton() override { return minButton; }
    std::wstring GetSizeable() override { return sizeable; }
    std::wstring GetHash() override { return hash; }
    std::wstring GetNeedLogin() override { return needLogin; }
    std::wstring GetAllowUninstall() override { return allowUninstall; }
    std::wstring GetCategoryId() override { return categoryId; }
    std::wstring GetCategoryName() override { return categoryName; }
    std::wstring GetUpdateTime() override { return updateTime; }

    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out);

    // Fills every member from an entry of the school-edition list ("refnum" only when it is
    // not empty).
    void Fill(const guarddesk::ListEntry& entry);

    std::wstring id;
    std::wstring name;
    std::wstring version;
    std::wstring icon;
    std::wstring type;
    std::wstring uri;
    std::wstring exe;
    std::wstring description;
    std::wstring height;
    std::wstring width;
    std::wstring maxButton;
    std::wstring minButton;
    std::wstring sizeable;
    std::wstring hash;
    std::wstring categoryId;
    std::wstring categoryName;
    std::wstring needLogin;
    std::wstring allowUninstall;
    std::wstring updateTime;
    int32_t refnum = 0;
};

}  // namespace Vantor
