// shopfront's crash filter: it writes "<application data>\parlo\dump\iexplore<stamp>.dmp", adds the
// line "wow! crash address = 0x..." to the program's log file and hands the crash back to the
// system. It runs in a signal handler, so the folder is made, the path prepared and the log file
// (the one the log configuration names) opened when it is installed; the line is written with
// plain write calls, not through the logger, which is not safe in a signal handler.
#pragma once

namespace Vantor::shopfront {

void InstallCrashDump();

}  // namespace Vantor::shopfront
