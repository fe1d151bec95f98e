// Protection of saved login passwords for the current OS user: AES-256-GCM
// with a per-user key file (mode 0600) under the application-data folder,
// made on first use. Protected values carry a marker prefix, so values saved
// before (plain text) still read as they are.
//
// A value that cannot be opened (another user's key, damaged text) reads as
// empty: the saved password is then simply not offered.
// Thread-safe; the key file is created atomically when two processes race.
#pragma once

#include <string>

namespace Vantor::Parlo {

// The key file: "<application data>/parlo/login.key".
std::string LoginKeyPath();
// "" stays ""; anything else becomes the marker and the sealed text.
std::string ProtectLoginSecret(const std::string& plain);
// Opens a protected value; a value without the marker is returned unchanged.
std::string UnprotectLoginSecret(const std::string& stored);

}  // namespace Vantor::Parlo
