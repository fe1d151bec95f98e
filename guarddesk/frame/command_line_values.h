// The two process-wide command-line values of guarddesk: the credentials it
// was started with (value 1 a user id, value 2 its companion), passed on to
// the messenger's main program and to notedrop. Empty at start.
//
// Thread safety: written on the UI thread before the messenger starter thread
// starts; that thread only reads them.
#pragma once

#include <string>

std::wstring& CommandLineValue1();
std::wstring& CommandLineValue2();
