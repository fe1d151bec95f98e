/*
 * Tracks cross-process presence and ownership of a named object through open-file-description byte
 * locks on one lock file per kind and name. Join and Leave both hold the exclusive gate lock while
 * they test for other holders' presence locks and run the caller's first-holder or last-holder
 * callback. Creating and removing whatever backs the object therefore cannot interleave. TryOwn,
 * CanOwn and Disown work on the owner byte and on a marker byte that records whether an owner is
 * inside.
 */
#include "platform/proc/named_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/last_error.h"
#include "platform/proc/sync.h"

namespace vt {
namespace {

constexpr off_t kOwnerByte = 0;
constexpr off_t kPresenceByte = 1;
constexpr off_t kGateByte = 2;
constexpr off_t kOwnedMarker = 16;

// Locks belong to the open file description, not the process, so two presences of one name in the
// same process conflict like two processes would. EINTR is retried. Any other failure returns
// false, such as the byte being taken when `wait` is false.
bool LockByte(int fd, off_t at, short type, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// Whether an open file description other than ours holds a lock on the byte.
bool OthersHold(int fd, off_t at) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    // F_OFD_GETLK reports only locks that conflict with this description, so our own shared lock
    // on the byte is ignored. Testing with F_WRLCK finds both shared and exclusive locks of
    // others. A failed query reads as nobody holding.
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
        return false;
    }
    return fl.l_type != F_UNLCK;
}

}  // namespace

std::unique_ptr<NamedPresence> NamedPresence::Join(std::string_view kind, std::wstring_view name,
                                                   bool create, bool* existed,
                                                   const std::function<bool()>& on_first) {
    const std::string folder = RuntimeFolder();
    if (folder.empty()) {
        return nullptr;
    }
    const std::string path =
        folder + "/" + std::string(kind) + "-" + ObjectNameToFileName(name) + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    std::unique_ptr<NamedPresence> presence(new NamedPresence(fd));
    // The gate stays held across the presence test, the callback and the taking of the presence
    // lock. A concurrent last leaver therefore cannot run its cleanup between our test and our
    // join.
    LockByte(fd, kGateByte, F_WRLCK, true);
    const bool others = OthersHold(fd, kPresenceByte);
    bool ok = true;
    if (!others && create) {
        // A new life of the name: forget an owner that died in an earlier one.
        const char marker = 0;
        (void)!pwrite(fd, &marker, 1, kOwnedMarker);
    }
    if (!others && !create) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        ok = false;
    } else if (!others && on_first && !on_first()) {
        ok = false;
    }
    if (ok) {
        // A shared lock, so any number of holders coexist, and the kernel drops it when a holder's
        // process dies.
        LockByte(fd, kPresenceByte, F_RDLCK, true);
    }
    LockByte(fd, kGateByte, F_UNLCK, false);
    if (!ok) {
        // Marked as left, so the destructor neither unlocks nor runs Leave for a presence that was
        // never taken.
        presence->left_ = true;
        return nullptr;
    }
    *existed = others;
    return presence;
}

NamedPresence::~NamedPresence() {
    if (!left_) {
        Leave(nullptr);
    }
    close(fd_);
}

void NamedPresence::Leave(const std::function<void()>& on_last) {
    if (left_) {
        return;
    }
    left_ = true;
    LockByte(fd_, kGateByte, F_WRLCK, true);
    // Our own presence lock is dropped before the test, so the test sees only other holders.
    LockByte(fd_, kPresenceByte, F_UNLCK, false);
    if (!OthersHold(fd_, kPresenceByte) && on_last) {
        on_last();
    }
    LockByte(fd_, kGateByte, F_UNLCK, false);
}

DWORD NamedPresence::TryOwn() {
    if (!LockByte(fd_, kOwnerByte, F_WRLCK, false)) {
        return WAIT_TIMEOUT;
    }
    char marker = 0;
    // A marker of 1 found on taking the lock means the previous owner never reached Disown: it
    // died holding the lock and the kernel released the byte. A creating Join that finds no other
    // holder clears the marker.
    const bool abandoned = pread(fd_, &marker, 1, kOwnedMarker) == 1 && marker == 1;
    marker = 1;
    (void)!pwrite(fd_, &marker, 1, kOwnedMarker);
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

bool NamedPresence::CanOwn() {
    return !OthersHold(fd_, kOwnerByte);
}

void NamedPresence::Disown() {
    const char marker = 0;
    (void)!pwrite(fd_, &marker, 1, kOwnedMarker);
    LockByte(fd_, kOwnerByte, F_UNLCK, false);
}

}  // namespace vt
