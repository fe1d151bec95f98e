/*
 * Looks up an app's icon path and name by id, first in the user's catalogue and then in the
 * installation's. Each catalogue is loaded into a kept document on its first lookup and walked
 * again for every later one.
 */
#include "dayline/app_catalog.h"

#include "public/xml/xml_document.h"

namespace dayline {

AppCatalog::AppCatalog(std::wstring appDataFolder, std::wstring installFolder) {
    user_.file = appDataFolder + L"\\vantor\\app\\applist.xml";
    user_.iconFolder = appDataFolder + L"\\vantor\\app\\icon\\";
    // `installFolder` already ends in a separator, so "..\\" climbs to its parent.
    install_.file = installFolder + L"..\\app\\applist.xml";
    install_.iconFolder = installFolder + L"..\\app\\icon\\";
}

AppCatalog::~AppCatalog() = default;

bool AppCatalog::FindApp(const std::wstring& appId, std::wstring& icon, std::wstring& name) {
    if (Find(user_, appId, icon, name))
        return true;
    // An unreadable user catalogue ends the search without consulting the installation's.
    if (!user_.readable)
        return false;
    return Find(install_, appId, icon, name);
}

bool AppCatalog::Find(Source& source, const std::wstring& appId, std::wstring& icon,
                      std::wstring& name) {
    if (!source.loaded) {
        // Set before loading, so a failed load is remembered and never retried.
        source.loaded = true;
        source.doc = std::make_unique<Vantor::XmlDocument>();
        source.readable = source.doc->LoadFile(source.file.c_str());
    }
    if (!source.readable)
        return false;
    Vantor::XmlDocument& doc = *source.doc;
    // The document is reused across lookups, so each search restarts from the root.
    doc.ResetPos();
    if (!doc.FindElement())
        return false;
    while (doc.FindChildElement(L"category")) {
        doc.EnterElement();
        // Any child tag under a category counts as an app entry.
        while (doc.FindChildElement()) {
            if (doc.GetChildAttribute(L"id") == appId) {
                icon = source.iconFolder + doc.GetChildAttribute(L"icon");
                name = doc.GetChildAttribute(L"name");
                return true;
            }
        }
        doc.LeaveElement();
    }
    return false;
}

}  // namespace dayline
