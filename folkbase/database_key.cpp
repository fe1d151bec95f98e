/*
 * Finds or makes the password for the user store's databases. DatabasePassword takes the
 * environment variable when it is set and otherwise calls UserKey. UserKey reads the key file,
 * makes and stores a new sealed key only when the file is truly missing, and opens the sealed text
 * with the login key. ReadStored tells a missing file apart from one that exists but cannot be
 * read, so an unreadable file never gets a new key made over it. After storing a new key, UserKey
 * reads the file back rather than using the key it just made, so a process that lost the race to
 * create the file takes the winner's key.
 */
#include "folkbase/database_key.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "folkbase/login_secret.h"
#include "folkbase/store_text.h"
#include "platform/core/paths.h"
#include "public/base/logger.h"
#include "public/base/user_secret.h"

namespace Vantor::Parlo {

namespace {

// The same context string must be passed to both SealForUser and OpenForUser, or the stored key
// will not open.
constexpr char kSealContext[] = "folkbase database key";
constexpr size_t kKeyBytes = 32;

enum class Stored { kMissing, kRead, kUnreadable };

// A failed open is told apart by stat: if stat also fails the file counts as missing, and if stat
// works (for example, no read permission) it counts as unreadable.
Stored ReadStored(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        struct stat info {};
        return ::stat(path.c_str(), &info) != 0 ? Stored::kMissing : Stored::kUnreadable;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.bad() ? Stored::kUnreadable : Stored::kRead;
}

// Returns an empty string if RAND_bytes fails. Otherwise it returns 64 lowercase hex digits, two
// per byte; for example, byte 0xa3 gives "a3".
std::string NewKeyText() {
    unsigned char bytes[kKeyBytes];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    OPENSSL_cleanse(bytes, sizeof bytes);
    return text;
}

// Writes the sealed key to a private temporary file and links it into place: a process that
// loses the race to another finds the winner's file there and uses that.
bool StoreSealed(const std::string& path, const std::string& sealed) {
    const std::string folder = path.substr(0, path.rfind('/'));
    ::mkdir(folder.c_str(), 0700);
    // The pid in the name, together with O_EXCL, keeps two processes from writing into the same
    // temporary file.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written =
        ::write(fd, sealed.data(), sealed.size()) == static_cast<ssize_t>(sealed.size()) &&
        ::fsync(fd) == 0;
    ::close(fd);
    // link fails if the path already exists, so the first key stored stays in place. The return
    // value reports only whether the write succeeded, which is why UserKey reads the file back
    // afterwards.
    if (written)
        ::link(temp.c_str(), path.c_str());
    ::unlink(temp.c_str());
    return written;
}

std::optional<std::wstring> UserKey() {
    const std::string path = DatabaseKeyPath();
    std::string stored;
    Stored found = ReadStored(path, stored);
    if (found == Stored::kMissing) {
        std::string key = NewKeyText();
        const std::string sealed =
            key.empty() ? std::string() : SealForUser(key, LoginKeyPath(), kSealContext);
        OPENSSL_cleanse(key.data(), key.size());
        if (sealed.empty() || !StoreSealed(path, sealed)) {
            LogError(L"the user store's database key could not be made in %hs", path.c_str());
            return std::nullopt;
        }
        // On a first start this is all there is; after a lost key, the line that explains why
        // the store's files no longer open.
        LogInfo(L"the user store had no database key in %hs; a new one was made (files written "
                L"with an earlier key open only with that key put back)",
                path.c_str());
        found = ReadStored(path, stored);
    }
    // Only a sealed key is taken: a plain one would be a key kept in the clear.
    std::string key = found == Stored::kRead && IsSealedValue(stored)
                          ? OpenForUser(stored, LoginKeyPath(), kSealContext)
                          : std::string();
    // Anything but 64 characters covers an unreadable file, a plain value, a failed open and a
    // wrong-length key.
    if (key.size() != 2 * kKeyBytes) {
        LogError(L"the user store's database key in %hs does not open (another user's key, a "
                 L"damaged one, or one sealed with a %hs that is gone): the store opens nothing "
                 L"and its files are left as they are; put back this user's own database.key and "
                 L"login.key to open them again",
                 path.c_str(), LoginKeyPath().c_str());
        return std::nullopt;
    }
    std::wstring password = Utf8ToWide(key);
    OPENSSL_cleanse(key.data(), key.size());
    return password;
}

}  // namespace

std::string DatabaseKeyPath() {
    return vt::NativePath(vt::KnownFolder(CSIDL_APPDATA) + L"/parlo/database.key");
}

std::optional<std::wstring> DatabasePassword() {
    // The variable's value is used as it is, even when it is empty.
    if (const char* value = std::getenv(kDatabasePasswordVariable))
        return Utf8ToWide(value);
    return UserKey();
}

}  // namespace Vantor::Parlo
