/*
 * Both directions of password protection go through LoginKeyPath, so sealing and opening always
 * use the same per-user key file.
 */
#include "folkbase/login_secret.h"

#include "platform/core/paths.h"
#include "public/base/user_secret.h"

namespace Vantor::Parlo {

std::string LoginKeyPath() {
    return vt::NativePath(vt::KnownFolder(CSIDL_APPDATA) + L"/parlo/login.key");
}

std::string ProtectLoginSecret(const std::string& plain) {
    return SealForUser(plain, LoginKeyPath());
}

std::string UnprotectLoginSecret(const std::string& stored) {
    return OpenForUser(stored, LoginKeyPath());
}

}  // namespace Vantor::Parlo
