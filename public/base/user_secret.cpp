/*
 * Seals secrets with AES-256-GCM under a 32-byte per-user key kept in a key file, and opens them
 * again. `SealForUser` gets the key through `LoadKey`, which makes one when it is missing or of
 * the wrong size, draws a random nonce, binds `context` as associated data and stores marker plus
 * Base64 of nonce, ciphertext and tag. `OpenForUser` only reads an existing key through `ReadKey`,
 * splits the decoded bytes back into these three parts and checks the tag before it returns
 * anything. Keys and failed plaintext are wiped with OPENSSL_cleanse after use.
 */
#include "public/base/user_secret.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <set>

#include "public/base/logger.h"

namespace Vantor {

namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

// kUnreadable: the file is there but cannot be opened (no permission...): it
// is left alone, since replacing it would lose everything sealed with it.
enum class KeyFile { kRead, kMissing, kDamaged, kUnreadable };

KeyFile ReadKey(const std::string& path, unsigned char* key) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? KeyFile::kMissing : KeyFile::kUnreadable;
    struct stat st;
    // A key counts as read only when the file is exactly 32 bytes and all 32 come back; any other
    // size is damaged.
    const bool whole = ::fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(kKeyBytes) &&
                       ::read(fd, key, kKeyBytes) == static_cast<ssize_t>(kKeyBytes);
    ::close(fd);
    return whole ? KeyFile::kRead : KeyFile::kDamaged;
}

// Each damaged key file is reported once per process, however often it is met.
void ReportDamagedKey(const std::string& path) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> lock(mutex);
    if (reported.insert(path).second)
        LogError(L"user key file %hs is damaged; a new key replaces it", path.c_str());
}

// Reads the user's key, making it when it does not exist yet: the new key is
// written to a private temporary file and linked into place, so a process that
// loses the race reads the winner's key. A key file of the wrong size (cut
// short by a full disk or a crash) would stop every seal until someone removed
// it: it is reported and replaced, and what was sealed with the old key reads
// as empty, as it does when the key is lost.
bool LoadKey(const std::string& path, unsigned char* key) {
    const KeyFile found = ReadKey(path, key);
    if (found == KeyFile::kRead)
        return true;
    if (found == KeyFile::kUnreadable)
        return false;
    if (found == KeyFile::kDamaged)
        ReportDamagedKey(path);
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string parent = folder.substr(0, folder.rfind('/'));
    ::mkdir(parent.c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    unsigned char fresh[kKeyBytes];
    if (RAND_bytes(fresh, sizeof(fresh)) != 1)
        return false;
    // The process id in the name keeps processes from sharing a temporary file, and O_EXCL refuses
    // one already there.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, fresh, sizeof(fresh)) == static_cast<ssize_t>(sizeof(fresh)) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    if (written) {
        // rename replaces a damaged file; link fails when the path already exists, so a process
        // that lost the race keeps the winner's key.
        if (found == KeyFile::kDamaged)
            ::rename(temp.c_str(), path.c_str());
        else
            ::link(temp.c_str(), path.c_str());
    }
    ::unlink(temp.c_str());
    OPENSSL_cleanse(fresh, sizeof(fresh));
    // Reads back from the path, so winner and loser alike return the key that is now on disk.
    return ReadKey(path, key) == KeyFile::kRead;
}

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

std::string Base64(const std::string& bytes) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes: 40 bytes need 57.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

bool FromBase64(std::string_view text, std::string& bytes) {
    if (text.empty() || text.size() % 4 != 0)
        return false;
    bytes.assign(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return false;
    size_t size = static_cast<size_t>(n);
    // EVP_DecodeBlock counts padding as zero bytes; "QQ==" gives 3 bytes, and the two '=' bring it
    // back to 1.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        --size;  // padding decodes as zero bytes
    bytes.resize(size);
    return true;
}

bool AddContext(EVP_CIPHER_CTX* ctx, std::string_view context, bool encrypt) {
    // Skipping an empty context makes a value sealed with one open without one, and the other way
    // round.
    if (context.empty())
        return true;
    int len = 0;
    const auto* aad = reinterpret_cast<const unsigned char*>(context.data());
    const int size = static_cast<int>(context.size());
    return encrypt ? EVP_EncryptUpdate(ctx, nullptr, &len, aad, size) == 1
                   : EVP_DecryptUpdate(ctx, nullptr, &len, aad, size) == 1;
}

}  // namespace

bool IsSealedValue(std::string_view stored) {
    // substr clamps to the shorter length, so a value shorter than the marker compares unequal.
    return stored.substr(0, kSealedMarker.size()) == kSealedMarker;
}

std::string SealForUser(std::string_view plain, const std::string& keyPath,
                        std::string_view context) {
    if (plain.empty())
        return {};
    unsigned char key[kKeyBytes];
    unsigned char nonce[kNonceBytes];
    if (!LoadKey(keyPath, key) || RAND_bytes(nonce, sizeof(nonce)) != 1)
        return {};
    Cipher ctx(EVP_CIPHER_CTX_new());
    std::string sealed(reinterpret_cast<const char*>(nonce), sizeof(nonce));
    // GCM ciphertext is as long as the plaintext, so a 4-byte secret takes 12 + 4 + 16 = 32 bytes,
    // 44 in Base64.
    sealed.resize(sizeof(nonce) + plain.size() + kTagBytes);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data()) + sizeof(nonce);
    int len = 0, tail = 0;
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
        AddContext(ctx.get(), context, true) &&
        EVP_EncryptUpdate(ctx.get(), out, &len,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), out + len, &tail) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, out + plain.size()) == 1;
    OPENSSL_cleanse(key, sizeof(key));
    return ok ? std::string(kSealedMarker) + Base64(sealed) : std::string();
}

std::string OpenForUser(std::string_view stored, const std::string& keyPath,
                        std::string_view context) {
    if (!IsSealedValue(stored))
        return std::string(stored);
    std::string sealed;
    if (!FromBase64(stored.substr(kSealedMarker.size()), sealed) ||
        sealed.size() < kNonceBytes + kTagBytes)
        return {};
    unsigned char key[kKeyBytes];
    // Reading and never making the key means a lost key gives "" instead of a new key that could
    // not open anything.
    if (ReadKey(keyPath, key) != KeyFile::kRead)
        return {};
    const size_t size = sealed.size() - kNonceBytes - kTagBytes;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    const auto* cipher = nonce + kNonceBytes;
    std::string plain(size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    Cipher ctx(EVP_CIPHER_CTX_new());
    int len = 0, tail = 0;
    const bool ok = ctx &&
                    EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
                    AddContext(ctx.get(), context, false) &&
                    EVP_DecryptUpdate(ctx.get(), out, &len, cipher, static_cast<int>(size)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes,
                                        const_cast<unsigned char*>(cipher + size)) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), out + len, &tail) == 1;
    OPENSSL_cleanse(key, sizeof(key));
    if (!ok) {
        // The buffer holds bytes whose tag did not match, so they are wiped before the empty
        // result.
        OPENSSL_cleanse(plain.data(), plain.size());
        return {};
    }
    return plain;
}

}  // namespace Vantor
