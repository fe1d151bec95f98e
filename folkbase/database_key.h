// The password of the user store's two databases.
//
// FOLKBASE_DATABASE_PASSWORD, when set, is the password as it stands (empty: unencrypted files),
// for hosts and tests that bring their own. Otherwise each OS user has a key of their own: 32
// random bytes written as 64 hexadecimal digits, made on first use and kept only sealed for the
// user (public/base/user_secret.h, under the saved logins' key file) in
// "<application data>/parlo/database.key" (mode 0600). Two processes making it at once end up with
// one key.
//
// A key file that exists but does not open (another user's, damaged, its sealing key lost) gives
// no password at all: the store then opens nothing, rather than a new unencrypted file beside
// the encrypted ones, and the key file is left as it is.
//
// Thread-safe.
#pragma once

#include <optional>
#include <string>

namespace Vantor::Parlo {

inline constexpr const char kDatabasePasswordVariable[] = "FOLKBASE_DATABASE_PASSWORD";

// "<application data>/parlo/database.key".
std::string DatabaseKeyPath();
std::optional<std::wstring> DatabasePassword();

}  // namespace Vantor::Parlo
