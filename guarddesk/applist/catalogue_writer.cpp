/*
 * Answers whether a catalogue lists an app by reading it in lookup mode and comparing each entry's
 * id text exactly. An unreadable file lists nothing.
 */
#include "guarddesk/applist/catalogue_writer.h"

#include "guarddesk/applist/app_list_files.h"
#include "public/xml/xml_document.h"

namespace guarddesk {

bool IsAppInCatalog(const std::wstring& path, const std::wstring& appId) {
    auto catalogue = ReadAppList(AppListKind::Catalogue, path);
    if (!catalogue)
        return false;
    for (const ListEntry& entry : *catalogue) {
        if (entry.Get(L"id") == appId)
            return true;
    }
    return false;
}

}  // namespace guarddesk
