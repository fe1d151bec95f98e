// The contest start page download: a fresh copy of the page at each start, saved where the
// program then shows it from.
//
// Only a complete answer with status 200 and a non-empty body is written, so an error page or a
// transfer that ended early never replaces the page shown before (the page runs with the pupil's
// token through `window.external.getUser`). The endpoint must be https, or loopback for tests
// (page_request.h).
//
// Thread safety: any thread; blocks for the length of the transfer.
#pragma once

#include <string>

namespace Vantor::pagehost {

// Downloads the contest start page into `path` (an ANSI path); true when the file was written.
// On any failure no file is created or changed.
bool DownloadContestPage(const std::string& path);
// The same for any URL (the contest page's address comes from the settings).
bool DownloadPage(const std::wstring& url, const std::string& path);

// The start value's page: download into "<folder>\jingsai\02.html", move it over "01.html" when
// the download succeeded, and return "file://<folder>\jingsai\01.html".
std::wstring PrepareContestPage(const std::wstring& programFolder);

}  // namespace Vantor::pagehost
