// The two catalogue operations of the school edition's list build: whether the catalogue
// holds an app, and filing a new app into it.
//
// Contract: `IsAppInCatalog` reads any root, its `category` children and their child elements
// of any name, and compares ids as exact text; an unreadable file holds nothing.
// `AddAppToCatalog` needs a root named `applist` (else nothing is written), files the app
// under the first category of the record's category id (a new category after the last one
// when none matches), does not look for an existing entry of the same id, and replaces the
// file atomically (the old catalogue stays whole when the write fails). Returns whether the
// file was written. UI thread (it is not serialised against other writers in this process).
#pragma once

#include <string>

#include "public/base/hubroster_services.h"
#include "public/xml/xml_document.h"

namespace guarddesk {

bool IsAppInCatalog(const std::wstring& path, const std::wstring& appId);
bool AddAppToCatalog(Vantor::IAppArgs* record, const std::wstring& path);
// The filing alone, in a parsed catalogue document that the caller then saves; false when
// the document has no root named `applist` or an edit fails.
bool AddAppToCatalogDocument(Vantor::XmlDocument& doc, Vantor::IAppArgs* record);

}  // namespace guarddesk
