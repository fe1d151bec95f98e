// The page controls the installation carries beside the web windows: the learning engine's port
// control (bin/engine/hearken.dll). A page of a fresh installation creates it as on a machine
// where the engine's installer ran: the first browser host of a process registers such a
// control (its library's DllRegisterServer) when its class cannot be created, that is when it
// is not registered or its registered library is gone. A class that is registered and works,
// from this installation or another, is left as it is.
//
// Thread safety: the host window's thread. Errors: a library that is missing or does not
// register leaves its class as it was (pages then get no such control).
#pragma once

#include <string>

namespace Vantor::web {

// Registers the controls of the installation whose programs are in `programFolder` (no
// trailing separator) that pages cannot create yet.
void RegisterInstalledControls(const std::wstring& programFolder);

}  // namespace Vantor::web
