// The credentials guarddesk was started with: its first two command-line
// arguments, a user id and that user's credential. The shell logs the user in
// with them at start, and hands both on to the messenger's main program and,
// when it leaves, to notedrop. Both empty until the command line is read; the
// credential is emptied whenever a main window is made.
//
// Thread safety: written on the UI thread before the messenger starter thread
// starts; that thread only reads them.
#pragma once

#include <string>

namespace guarddesk {

struct Credentials {
    std::wstring userId;      // the first argument
    std::wstring credential;  // the second argument: the user's credential, never logged
};

// The process's one pair from the command line.
Credentials& CommandLineCredentials();

}  // namespace guarddesk
