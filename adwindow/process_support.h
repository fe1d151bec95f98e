// What adwindow needs of the process layer, kept apart from the window code: starting a program
// without waiting.
#pragma once

#include <string>

namespace Vantor::adwindow {

void StartProgram(const std::wstring& commandLine);

}  // namespace Vantor::adwindow
