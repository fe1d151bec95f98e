// guarddesk's process entry: the crash road, the skin, the main window and
// the message loop.
//
// Contract: returns 0 in every case. An exception that ends the program is
// logged ("%s(%d)\t%s(%d)": message, code, source file, line) and the crash
// road's leave step runs, so the child is never left on the separate desktop
// without a shell.
#pragma once

#include "platform/core/win_types.h"

int wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);
