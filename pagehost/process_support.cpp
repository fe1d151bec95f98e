/*
 * Installs an unhandled-exception filter that ends the process at once with exit code 0, and
 * starts a command line through StartProcess.
 */
#include "pagehost/process_support.h"

#include <unistd.h>

#include "platform/proc/crash.h"
#include "public/process/process_helpers.h"

namespace Vantor::pagehost {
namespace {

LONG EndAtOnce(EXCEPTION_POINTERS*) {
    _exit(0);
}

}  // namespace

void InstallEndAtOnceFilter() {
    SetUnhandledExceptionFilter(EndAtOnce);
}

void StartProgram(const std::wstring& commandLine) {
    Vantor::StartProcess(commandLine);
}

}  // namespace Vantor::pagehost
