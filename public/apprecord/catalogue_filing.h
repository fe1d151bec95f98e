// Filing a new app into the catalogue, for the shell's school list build and for the component
// manager's app downloads.
//
// Contract: `AddAppToCatalog` needs a root named `applist` (else nothing is written), files the
// app under the first category of the record's category id (a new category after the last one
// when none matches), does not look for an existing entry of the same id, and replaces the
// file atomically (the old catalogue stays whole when the write fails). Returns whether the
// file was written. The caller's thread; not serialised against other writers in the process.
#pragma once

#include <string>

#include "public/base/hubroster_services.h"
#include "public/xml/xml_document.h"

namespace guarddesk {

bool AddAppToCatalog(Vantor::IAppArgs* record, const std::wstring& path);
// The filing alone, in a parsed catalogue document that the caller then saves; false when
// the document has no root named `applist` or an edit fails.
bool AddAppToCatalogDocument(Vantor::XmlDocument& doc, Vantor::IAppArgs* record);

}  // namespace guarddesk
