// What pagehost needs of the process layer, kept apart from the window code: the crash filter
// (any unhandled crash ends the process at once with exit code 0, no dump, no message) and the
// start of a further copy of a program.
#pragma once

#include <string>

namespace Vantor::pagehost {

void InstallEndAtOnceFilter();
// Starts the Windows command line without waiting (StartProcess).
void StartProgram(const std::wstring& commandLine);

}  // namespace Vantor::pagehost
