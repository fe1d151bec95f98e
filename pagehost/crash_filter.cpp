/*
 * Installs a process-wide unhandled-exception filter whose handler calls _exit(0), with no
 * unwinding or cleanup.
 */
#include "pagehost/crash_filter.h"

#include <unistd.h>

#include "platform/proc/crash.h"

namespace Vantor::pagehost {
namespace {

LONG EndAtOnce(EXCEPTION_POINTERS*) {
    _exit(0);
}

}  // namespace

void InstallEndAtOnceFilter() {
    SetUnhandledExceptionFilter(EndAtOnce);
}

}  // namespace Vantor::pagehost
