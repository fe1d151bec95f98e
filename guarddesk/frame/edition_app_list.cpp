// The school edition's app set: its apps join the catalogue, keep their
// icons and are protected from deletion.
#include "guarddesk/applist/app_detail.h"
#include "guarddesk/applist/app_downloader.h"
#include "guarddesk/applist/app_list_files.h"
#include "guarddesk/applist/catalogue_writer.h"
#include "guarddesk/frame/main_frame.h"
#include "platform/core/file.h"
#include "public/Helper/Helper.h"
#include "public/base/component.h"
#include "public/base/system_paths.h"

void CMainFrame::BuildEditionAppList() {
    // The downloader binds its components once and holds them while the shell runs; the
    // frame lets it go before the component manager (see the destructor).
    Vantor::AppDownloader::Shared(hubroster_);
    std::wstring appData = paths_.appData;
    if (appData.empty()) {
        const wchar_t* interactive = Vantor::GetInteractiveAppDataDir();
        appData = interactive != nullptr ? interactive : L"";
    }
    guarddesk::ListFolders folders{appData, paths_.instancePath};
    const auto entries =
        guarddesk::ReadAppList(guarddesk::AppListKind::SchoolEdition,
                               guarddesk::ListPath(guarddesk::AppListKind::SchoolEdition, folders));
    if (!entries)
        return;
    const std::wstring catalogue = appData + L"\\vantor\\app\\applist.xml";
    const std::wstring sourceIcons = paths_.instancePath + L"..\\app\\icon\\";
    const std::wstring targetIcons = appData + L"\\vantor\\app\\icon\\";
    auto* detail = new Vantor::ComObject<Vantor::AppDetail>();
    for (const guarddesk::ListEntry& entry : *entries) {
        const std::wstring id = entry.Get(L"id");
        const std::wstring icon = entry.Get(L"icon");
        if (guarddesk::IsSafeIconValue(icon) && Vantor::IsExistFile(sourceIcons + icon) &&
            !Vantor::IsExistFile(targetIcons + icon))
            CopyFileW((sourceIcons + icon).c_str(), (targetIcons + icon).c_str(), FALSE);
        ViewProtectApp(id);
        detail->Fill(entry);
        if (!guarddesk::IsAppInCatalog(catalogue, id))
            guarddesk::AddAppToCatalog(detail, catalogue);
    }
    detail->Release();
}
