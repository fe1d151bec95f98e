// shopfront's crash filter: it writes "<application data>\parlo\dump\iexplore<stamp>.dmp" and hands
// the crash back to the system. It runs in a signal handler, so the folder is made and the path
// prepared when it is installed, and the crash line is not logged there (the logger is not safe in
// a signal handler).
#pragma once

namespace Vantor::shopfront {

void InstallCrashDump();

}  // namespace Vantor::shopfront
