/*
 * Forwards a command line unchanged to the process layer's StartProcess, adding nothing.
 */
#include "adwindow/process_support.h"

#include "public/process/process_helpers.h"

namespace Vantor::adwindow {

void StartProgram(const std::wstring& commandLine) {
    Vantor::StartProcess(commandLine);
}

}  // namespace Vantor::adwindow
