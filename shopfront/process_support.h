// What shopfront needs of the process layer, kept apart from the window code: the crash filter
// and opening an address in the default browser.
//
// The crash filter writes "<application data>\parlo\dump\iexplore<stamp>.dmp" and hands the crash
// back to the system. It runs in a signal handler, so the folder is made and the path prepared
// when it is installed, and the crash line is not logged there (the logger is not safe in a
// signal handler).
#pragma once

#include <string>

namespace Vantor::shopfront {

void InstallCrashDump();
void OpenInDefaultBrowser(const std::wstring& url);

}  // namespace Vantor::shopfront
