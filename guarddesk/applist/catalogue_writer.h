// The two catalogue operations of the school edition's list build: whether the catalogue
// holds an app (here), and filing a new app into it (public/apprecord/catalogue_filing.h).
//
// Contract: `IsAppInCatalog` reads any root, its `category` children and their child elements
// of any name, and compares ids as exact text; an unreadable file holds nothing.
#pragma once

#include <string>

#include "public/apprecord/catalogue_filing.h"

namespace guarddesk {

bool IsAppInCatalog(const std::wstring& path, const std::wstring& appId);

}  // namespace guarddesk
