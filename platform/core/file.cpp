/*
 * Provides the Windows file calls over POSIX descriptors, plus helpers that read a whole file or
 * replace one atomically. Path arguments pass CheckPath, become native paths through NativePath,
 * and errno values are turned into Windows last errors, with SetErrorForPath telling a missing
 * file from a missing folder. Open files live in FileObjects and directory searches in
 * FindObjects, reached through handles from MakeHandle and found again with HandleObject.
 * ReplacementFile writes into a locked temporary file beside the target and renames it over the
 * target on Commit; WriteFileAtomically resolves links, then runs that open, write and commit
 * sequence.
 */
#include "platform/core/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"

namespace vt {
namespace {

// Checks a path argument the way the Windows calls do; false with the last
// error set when it is unusable.
bool CheckPath(LPCWSTR path) {
    // Checked in this order: null gives invalid parameter, an empty string path-not-found, an
    // over-long path filename-exceeds-range.
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (*path == L'\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (IsPathTooLong(path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

std::string ParentOf(const std::string& path) {
    // For example "/a/b" gives "/a", "/a" gives "/", "a" gives "." and "/a/" gives "/a".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Windows tells a missing file (2) from a missing folder on the way (3).
DWORD SetErrorForPath(int err, const std::string& native) {
    // For example a missing "/tmp/x" with /tmp present gives ERROR_FILE_NOT_FOUND, while "/nope/x"
    // gives ERROR_PATH_NOT_FOUND because its parent is missing.
    if (err == ENOENT) {
        struct stat st;
        std::string parent = ParentOf(native);
        DWORD error = stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                            : ERROR_PATH_NOT_FOUND;
        SetLastError(error);
        return error;
    }
    if (err == ENOTDIR) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return ERROR_PATH_NOT_FOUND;
    }
    return SetLastErrorFromErrno(err);
}

// Pipes and sockets count as streams: ReadFile stops after the first read on them and reports end
// of data as a broken pipe.
bool IsStream(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// Writes to a pipe whose reader is gone must fail with an error, not end the
// process with SIGPIPE: the signal is blocked for this thread during the write
// and a pending one is consumed before the mask is restored.
ssize_t WriteNoSigpipe(int fd, const void* data, size_t size) {
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    // Taken before blocking so that a SIGPIPE already pending from elsewhere is left alone; only
    // one raised by this write is consumed.
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    ssize_t n = write(fd, data, size);
    int saved = errno;
    if (n < 0 && saved == EPIPE && !was_pending) {
        timespec zero{0, 0};
        // A zero timeout takes the pending SIGPIPE without waiting; the wait is repeated only when
        // a signal interrupts it.
        while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    // The write's errno is put back because the mask and wait calls can change it and callers test
    // it for EPIPE and EINTR.
    errno = saved;
    return n;
}

DWORD AttributesOf(const struct stat& st, const std::string& name) {
    // Everything that is not a directory reports archive; read-only means the owner's write bit is
    // clear, and a dot name such as ".profile" is hidden while "." and ".." are not.
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if ((st.st_mode & S_IWUSR) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t NewFileMode() {
    // umask() cannot be read without changing it; /proc tells it safely.
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof(line), status)) {
            unsigned value;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

// Case-insensitive wildcard match: '*' any run, '?' one character.
bool WildcardMatch(std::wstring_view pattern, std::wstring_view name) {
    // Matching backtracks to the last '*': star is its pattern index and mark the name position it
    // has absorbed up to. For "a*c" against "abbc", 'a' matches, '*' sets mark to 1, 'c' fails on
    // 'b', so mark moves to 2, fails again, moves to 3, and 'c' matches the last character.
    size_t p = 0, n = 0, star = std::wstring_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == L'?' || CompareNoCase(pattern.substr(p, 1), name.substr(n, 1)) == 0)) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            mark = n;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match the empty rest of the name.
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

void FillFindData(const std::string& folder, const std::string& name, WIN32_FIND_DATAW* data) {
    std::memset(data, 0, sizeof(*data));
    std::string full = folder + "/" + name;
    struct stat st;
    // stat follows links and lstat reports a dangling link itself; if both fail the entry is
    // zeroed, so it shows as a read-only file of size 0.
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0)
        std::memset(&st, 0, sizeof(st));
    data->dwFileAttributes = AttributesOf(st, name);
    // The creation time is filled from the modification time.
    data->ftCreationTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    data->ftLastAccessTime = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    data->ftLastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    auto size = S_ISDIR(st.st_mode) ? 0ull : static_cast<unsigned long long>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    std::wstring wide = Utf8ToWideString(name);
    // A name longer than MAX_PATH - 1 UTF-16 units is cut so the terminator still fits.
    size_t n = std::min(wide.size(), static_cast<size_t>(MAX_PATH - 1));
    std::wmemcpy(data->cFileName, wide.data(), n);
    data->cFileName[n] = L'\0';
}

// Holds one search: the native folder, the matching names sorted, and next, the index of the name
// FindNextFileW returns; FindFirstFileW returns names[0] and sets next to 1.
class FindObject : public KernelObject {
public:
    std::string folder;
    std::vector<std::string> names;
    size_t next = 0;
};

// GENERIC_ALL counts as both read and write, and neither right opens read-only. For example
// GENERIC_WRITE with CREATE_ALWAYS gives O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC; an unknown
// disposition sets ok to false.
int OpenFlags(DWORD access, DWORD disposition, bool& ok) {
    ok = true;
    int flags = O_CLOEXEC;
    bool read = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
    bool write = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
    flags |= read && write ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
    switch (disposition) {
        case CREATE_NEW:
            flags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            flags |= O_CREAT | O_TRUNC;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            flags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            flags |= O_TRUNC;
            break;
        default:
            ok = false;
    }
    return flags;
}

}  // namespace

// Takes ownership of fd; the destructor closes it when the last handle reference goes.
FileObject::FileObject(int fd) : fd_(fd) {}

FileObject::~FileObject() {
    if (fd_ >= 0)
        close(fd_);
}

// -1 when the handle is unknown or not a file.
int FileDescriptor(HANDLE file) {
    auto object = HandleObject<FileObject>(file);
    return object ? object->fd() : -1;
}

FILETIME FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
    constexpr int64_t kEpochDifference = 11644473600LL;  // 1601-01-01 to 1970-01-01
    // FILETIME counts 100-nanosecond ticks; for example seconds 0, nanoseconds 0 gives 11644473600
    // × 10,000,000 = 116444736000000000 ticks, split into low and high 32 bits.
    auto ticks =
        static_cast<uint64_t>((seconds + kEpochDifference) * 10000000LL + nanoseconds / 100);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

bool ReadWholeFile(std::string_view utf8_path, std::string& bytes) {
    std::string native = NativePath(utf8_path);
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetErrorForPath(errno, native);
        return false;
    }
    // Cleared only once open succeeds, so a failed open leaves the caller's bytes as they were; a
    // read error after that leaves what was read so far.
    bytes.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            SetLastErrorFromErrno(errno);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    close(fd);
    return true;
}

bool ReadWholeFile(std::wstring_view path, std::string& bytes) {
    return ReadWholeFile(std::string_view(WideToUtf8String(path)), bytes);
}

namespace {

// A writer's temporary file is "." + name + ".tmp." and six characters, in the
// target's folder. The writer holds an exclusive flock on it from before it
// has that name until it is renamed over the target, so a temporary file that
// nobody holds was left by a writer that died, and the next writer removes it.
// Everything happens relative to the folder's descriptor, opened once.
constexpr char kTempInfix[] = ".tmp.";
// Six random characters; for target "/d/conf.ini" a temporary name looks like
// ".conf.ini.tmp.Ab3x9Z".
constexpr size_t kTempSuffixLength = 6;

std::string TempPrefix(const std::string& target) {
    return "." + BaseName(target) + kTempInfix;
}

void RemoveDeadTempFiles(int folder, const std::string& prefix) {
    // The listing is opened through the folder descriptor, so it lists the same folder even if its
    // path now names something else.
    int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            close(listing);
        return;
    }
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // Only names exactly the prefix plus six characters are candidates, so other writers'
        // targets that share a beginning are not touched.
        if (name.size() != prefix.size() + kTempSuffixLength ||
            name.compare(0, prefix.size(), prefix))
            continue;
        // O_NONBLOCK keeps the open from waiting on a FIFO of that name and O_NOFOLLOW refuses a
        // link.
        int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held, named;
        // Still the same file under that name (a writer may just have renamed
        // it over its target and let go of it).
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            unlinkat(folder, name.c_str(), 0);
        close(fd);
    }
    closedir(dir);
}

std::string RandomSuffix() {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string suffix;
    for (size_t k = 0; k < kTempSuffixLength; ++k)
        suffix += kChars[random() % (sizeof(kChars) - 1)];
    return suffix;
}

// Creates this writer's temporary file in the folder, locked before anyone can
// find it: an unnamed file given its name once locked where the file system
// allows it, otherwise a new name locked at once. `name` receives its name.
int CreateLockedTemp(int folder, const std::string& prefix, std::string& name) {
    // An O_TMPFILE file has no name until linkat gives it one, so nobody can find it before it is
    // locked; where the file system refuses O_TMPFILE the open fails and the named path below is
    // used.
    int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (flock(fd, LOCK_EX) == 0) {
            std::string self = "/proc/self/fd/" + std::to_string(fd);
            // Up to 16 names are tried; only a taken name (EEXIST) tries another, any other
            // failure falls through to the named path.
            for (int attempt = 0; attempt < 16; ++attempt) {
                name = prefix + RandomSuffix();
                // linkat refuses a name that exists.
                if (linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                    return fd;
                if (errno != EEXIST)
                    break;
            }
        }
        close(fd);
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = prefix + RandomSuffix();
        // O_EXCL makes the name new and O_NOFOLLOW refuses a link under it; the lock is taken
        // right after, before any content is written.
        fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
        if (fd >= 0) {
            flock(fd, LOCK_EX);
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    return -1;
}

// The file behind `file` for moving `size` bytes from or to `buffer`, after
// zeroing `*count`; nullptr, with the error set, when either is unusable.
std::shared_ptr<FileObject> TransferFile(HANDLE file, const void* buffer, DWORD size,
                                         DWORD* count) {
    // Zeroed before any check, so every failure also reports 0 bytes moved.
    if (count != nullptr)
        *count = 0;
    auto object = HandleObject<FileObject>(file);
    if (!object)
        return nullptr;
    // A null buffer is allowed when nothing is to be moved.
    if (buffer == nullptr && size > 0)
        return vt::FailWith(ERROR_NOACCESS, nullptr);
    return object;
}

}  // namespace

ReplacementFile::ReplacementFile(std::string_view utf8_path) {
    target_ = NativePath(utf8_path);
    // A path ending in '/' names a folder, which cannot be the file to replace.
    if (target_.empty() || target_.back() == '/') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return;
    }
    name_ = BaseName(target_);
    // The folder itself is not taken through a link either.
    const std::string folder = ParentOf(target_);
    folder_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_ < 0) {
        const int err = errno;
        struct stat link;
        // A folder that is a symbolic link is refused as access denied; other open errors are
        // mapped against the target path.
        if (lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            SetLastError(ERROR_ACCESS_DENIED);
        else
            SetErrorForPath(err, target_);
        return;
    }
    // A new file gets 0666 less the umask; an existing regular file keeps its own permission bits,
    // set on the replacement in Commit.
    mode_ = NewFileMode();
    struct stat st;
    if (fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return;
        }
        if (S_ISREG(st.st_mode))
            mode_ = st.st_mode & 07777;
    }
    const std::string prefix = TempPrefix(target_);
    // Dead temporary files of this target are removed before this writer creates its own.
    RemoveDeadTempFiles(folder_, prefix);
    fd_ = CreateLockedTemp(folder_, prefix, temp_);
    if (fd_ < 0)
        SetErrorForPath(errno, target_);
}

ReplacementFile::~ReplacementFile() {
    if (fd_ >= 0) {
        // Without a Commit the temporary file is discarded; unlinking before closing keeps the
        // lock held until the name is gone, so no one sees it unlocked.
        unlinkat(folder_, temp_.c_str(), 0);
        close(fd_);
    }
    if (folder_ >= 0)
        close(folder_);
}

bool ReplacementFile::Write(std::string_view bytes) {
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!WriteAll(fd_, bytes.data(), bytes.size())) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool ReplacementFile::Clear() {
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Writes go on from the current offset, so the file is both emptied and rewound.
    if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

int ReplacementFile::ReadDescriptor() const {
    if (fd_ < 0)
        return -1;
    // Reopening through /proc gives a descriptor with its own offset, so reading does not move the
    // write position; the caller closes it.
    return open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_RDONLY | O_CLOEXEC);
}

bool ReplacementFile::Commit() {
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Permissions first, then the data is synced, then the rename; the first step to fail stops
    // the rest and errno is its error.
    bool ok = fchmod(fd_, mode_) == 0 && fsync(fd_) == 0 &&
              renameat(folder_, temp_.c_str(), folder_, name_.c_str()) == 0;
    int err = errno;
    if (!ok)
        unlinkat(folder_, temp_.c_str(), 0);
    // Closing lets go of the lock, once the name is gone or taken over; the
    // bytes were synced before, so nothing is left to fail here.
    close(fd_);
    fd_ = -1;
    if (!ok) {
        SetLastErrorFromErrno(err);
        return false;
    }
    // Syncing the folder makes the rename itself durable; its result does not change the outcome.
    fsync(folder_);
    return true;
}

bool WriteFileAtomically(std::string_view utf8_path, std::string_view bytes) {
    std::string target = NativePath(utf8_path);
    if (target.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // Replace the file a symbolic link points to, not the link; a new file goes
    // into the folder a link to a folder points to.
    if (char* real = realpath(target.c_str(), nullptr)) {
        target = real;
        std::free(real);
    } else if (char* folder = realpath(ParentOf(target).c_str(), nullptr)) {
        target = std::string(folder) + "/" + BaseName(target);
        std::free(folder);
    }
    ReplacementFile file(target);
    // Each step runs only if the previous succeeded; on any failure the ReplacementFile destructor
    // removes the temporary file.
    return file.IsOpen() && file.Write(bytes) && file.Commit();
}

bool WriteFileAtomically(std::wstring_view path, std::string_view bytes) {
    return WriteFileAtomically(std::string_view(WideToUtf8String(path)), bytes);
}

bool WriteAll(int fd, const void* data, size_t size) {
    auto* p = static_cast<const char*>(data);
    // send with MSG_NOSIGNAL makes a closed socket fail with EPIPE instead of raising SIGPIPE;
    // ENOTSOCK switches to write for the rest of the data.
    bool socket = true;  // until the descriptor says otherwise
    while (size > 0) {
        ssize_t n = socket ? ::send(fd, p, size, MSG_NOSIGNAL) : ::write(fd, p, size);
        if (n < 0 && socket && errno == ENOTSOCK) {
            socket = false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as failure, so the loop cannot spin without progress.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace vt

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE template_file) {
    if (!vt::CheckPath(path))
        return INVALID_HANDLE_VALUE;
    bool ok;
    int open_flags = vt::OpenFlags(access, disposition, ok);
    if (!ok)
        return vt::FailWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    std::string native = vt::NativePath(std::wstring_view(path));
    struct stat before;
    // Whether the name existed is recorded before opening: it decides the directory handling,
    // whether NoteNameAdded is called and the ERROR_ALREADY_EXISTS report.
    bool existed = stat(native.c_str(), &before) == 0;
    if (existed && S_ISDIR(before.st_mode) && (flags & FILE_FLAG_BACKUP_SEMANTICS) == 0)
        return vt::FailWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS, and then read-only without create or
    // truncate flags.
    if (existed && S_ISDIR(before.st_mode))
        open_flags = (open_flags & ~(O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) | O_RDONLY;
    int fd;
    do {
        fd = open(native.c_str(), open_flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == EEXIST) {
            SetLastError(ERROR_FILE_EXISTS);
        } else {
            vt::SetErrorForPath(errno, native);
        }
        return INVALID_HANDLE_VALUE;
    }
    // Reported only when this call created the name.
    if (!existed && (open_flags & O_CREAT) != 0)
        vt::NoteNameAdded(native);
    HANDLE handle = vt::MakeHandle(std::make_shared<vt::FileObject>(fd));
    bool reports_existing = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    // For example OPEN_ALWAYS on an existing file returns a valid handle with
    // ERROR_ALREADY_EXISTS, and on a new file with ERROR_SUCCESS.
    SetLastError(existed && reports_existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, DWORD* read_count,
              LPOVERLAPPED overlapped) {
    auto object = vt::TransferFile(file, buffer, to_read, read_count);
    if (!object)
        return FALSE;
    // Regular files are read until to_read bytes or end of file; streams return after the first
    // read that gives data.
    bool stream = vt::IsStream(object->fd());
    auto* out = static_cast<char*>(buffer);
    DWORD total = 0;
    while (total < to_read) {
        ssize_t n = read(object->fd(), out + total, to_read - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            vt::SetLastErrorFromErrno(errno);
            if (read_count != nullptr)
                *read_count = total;
            return FALSE;
        }
        if (n == 0) {
            // The count stays 0 here, as TransferFile zeroed it.
            if (stream && total == 0 && to_read > 0) {
                // The writing end is closed: Windows reports a broken pipe.
                return vt::FailWith(ERROR_BROKEN_PIPE);
            }
            break;
        }
        total += static_cast<DWORD>(n);
        if (stream)
            break;  // a pipe returns what is there, as on Windows
    }
    if (read_count != nullptr)
        *read_count = total;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, DWORD* written,
               LPOVERLAPPED overlapped) {
    auto object = vt::TransferFile(file, buffer, to_write, written);
    if (!object)
        return FALSE;
    const auto* in = static_cast<const char*>(buffer);
    DWORD total = 0;
    while (total < to_write) {
        // Written with SIGPIPE held off, so a pipe whose reader is gone gives EPIPE, reported as
        // ERROR_NO_DATA with the bytes written so far.
        ssize_t n = vt::WriteNoSigpipe(object->fd(), in + total, to_write - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            SetLastError(errno == EPIPE ? ERROR_NO_DATA : vt::ErrorFromErrno(errno));
            if (written != nullptr)
                *written = total;
            return FALSE;
        }
        total += static_cast<DWORD>(n);
    }
    if (written != nullptr)
        *written = total;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
    auto object = vt::HandleObject<vt::FileObject>(file);
    if (!object)
        return FALSE;
    struct stat st;
    if (fstat(object->fd(), &st) != 0) {
        vt::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    if (size != nullptr)
        size->QuadPart = st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* size_high) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
        return INVALID_FILE_SIZE;
    // The high part goes to size_high; ERROR_SUCCESS lets a caller tell a real low part of
    // 0xFFFFFFFF from INVALID_FILE_SIZE on failure.
    if (size_high != nullptr)
        *size_high = static_cast<DWORD>(static_cast<uint64_t>(size.QuadPart) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size.QuadPart);
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
    auto object = vt::HandleObject<vt::FileObject>(file);
    if (!object)
        return INVALID_SET_FILE_POINTER;
    // With distance_high the two parts form one signed 64-bit offset, for example high 1 and low 0
    // give 4294967296; without it distance is a signed 32-bit value.
    int64_t offset =
        distance_high != nullptr
            ? static_cast<int64_t>(
                  (static_cast<uint64_t>(static_cast<uint32_t>(*distance_high)) << 32) |
                  static_cast<uint32_t>(distance))
            : distance;
    int whence = method == FILE_BEGIN     ? SEEK_SET
                 : method == FILE_CURRENT ? SEEK_CUR
                 : method == FILE_END     ? SEEK_END
                                          : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // The base is 0, the current position or the end, found by a separate seek; for example at 100
    // with FILE_CURRENT and -150 the sum is -50, giving ERROR_NEGATIVE_SEEK.
    off_t base = method == FILE_BEGIN ? 0 : lseek(object->fd(), 0, whence);
    if (base < 0 || (offset < 0 && base + offset < 0)) {
        SetLastError(base < 0 ? vt::ErrorFromErrno(errno) : ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    off_t position = lseek(object->fd(), base + offset, SEEK_SET);
    if (position < 0) {
        vt::SetLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    // The high part of the new position is written back when the caller gave room for it.
    if (distance_high != nullptr)
        *distance_high = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

BOOL SetEndOfFile(HANDLE file) {
    auto object = vt::HandleObject<vt::FileObject>(file);
    if (!object)
        return FALSE;
    off_t position = lseek(object->fd(), 0, SEEK_CUR);
    // ftruncate to the current position cuts the file there or extends it with zeros.
    if (position < 0 || ftruncate(object->fd(), position) != 0) {
        vt::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    auto object = vt::HandleObject<vt::FileObject>(file);
    if (!object)
        return FALSE;
    // EINVAL, a descriptor that cannot be synced such as a pipe, counts as success.
    if (fsync(object->fd()) != 0 && errno != EINVAL) {
        vt::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write) {
    auto object = vt::HandleObject<vt::FileObject>(file);
    if (!object)
        return FALSE;
    struct stat st;
    if (fstat(object->fd(), &st) != 0) {
        vt::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    if (creation)
        *creation = vt::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (access)
        *access = vt::FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    if (write)
        *write = vt::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
    if (!vt::CheckPath(path))
        return INVALID_FILE_ATTRIBUTES;
    std::string native = vt::NativePath(std::wstring_view(path));
    struct stat st;
    if (stat(native.c_str(), &st) != 0) {
        vt::SetErrorForPath(errno, native);
        return INVALID_FILE_ATTRIBUTES;
    }
    // stat follows a link, so a link reports its target's attributes under its own last name
    // component.
    return vt::AttributesOf(st, vt::BaseName(native));
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
    if (!vt::CheckPath(path))
        return FALSE;
    std::string native = vt::NativePath(std::wstring_view(path));
    struct stat st;
    if (stat(native.c_str(), &st) != 0) {
        vt::SetErrorForPath(errno, native);
        return FALSE;
    }
    mode_t mode = st.st_mode & 07777;
    // Only READONLY has an effect: setting it clears every write bit, clearing it adds the
    // owner's; for example 0644 becomes 0444, then 0644 again.
    mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? mode & ~0222 : mode | S_IWUSR;
    if (chmod(native.c_str(), mode) != 0) {
        vt::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
    if (!vt::CheckPath(path))
        return FALSE;
    std::string native = vt::NativePath(std::wstring_view(path));
    // Trailing slashes are dropped, keeping "/" itself.
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    if (mkdir(native.c_str(), 0777) != 0) {
        // mkdir's ENOENT always means a missing folder on the way.
        if (errno == ENOENT) {
            SetLastError(ERROR_PATH_NOT_FOUND);
        } else {
            vt::SetErrorForPath(errno, native);
        }
        return FALSE;
    }
    vt::NoteNameAdded(native);
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
    if (!vt::CheckPath(path))
        return FALSE;
    std::string native = vt::NativePath(std::wstring_view(path));
    if (rmdir(native.c_str()) != 0) {
        int err = errno;
        struct stat st;
        // ENOTDIR on a name that exists means it is a file, which Windows reports as
        // ERROR_DIRECTORY.
        if (err == ENOTDIR && stat(native.c_str(), &st) == 0) {
            SetLastError(ERROR_DIRECTORY);  // the name is a file
        } else {
            vt::SetErrorForPath(err, native);
        }
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
    if (!vt::CheckPath(path))
        return FALSE;
    std::string native = vt::NativePath(std::wstring_view(path));
    struct stat st;
    // lstat, so a link to a folder is deleted as a link while a real folder is refused.
    if (lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return vt::FailWith(ERROR_ACCESS_DENIED);
    if (unlink(native.c_str()) != 0) {
        vt::SetErrorForPath(errno, native);
        return FALSE;
    }
    return TRUE;
}

BOOL CopyFileW(LPCWSTR source, LPCWSTR dest, BOOL fail_if_exists) {
    if (!vt::CheckPath(source) || !vt::CheckPath(dest))
        return FALSE;
    std::string from = vt::NativePath(std::wstring_view(source));
    std::string to = vt::NativePath(std::wstring_view(dest));
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        vt::SetErrorForPath(errno, from);
        return FALSE;
    }
    struct stat src_st, dst_st;
    if (fstat(in, &src_st) != 0 || S_ISDIR(src_st.st_mode)) {
        close(in);
        return vt::FailWith(ERROR_ACCESS_DENIED);
    }
    if (stat(to.c_str(), &dst_st) == 0) {
        if (fail_if_exists) {
            close(in);
            return vt::FailWith(ERROR_FILE_EXISTS);
        }
        // Copying a file onto itself would truncate it before reading it.
        if (dst_st.st_dev == src_st.st_dev && dst_st.st_ino == src_st.st_ino) {
            close(in);
            return vt::FailWith(ERROR_SHARING_VIOLATION);
        }
    }
    // Created with the source's basic permission bits; O_EXCL makes a file that appeared after the
    // check above still fail.
    int out =
        open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (fail_if_exists ? O_EXCL : 0),
             src_st.st_mode & 0777);
    if (out < 0) {
        int err = errno;
        close(in);
        if (err == EEXIST) {
            SetLastError(ERROR_FILE_EXISTS);
        } else {
            vt::SetErrorForPath(err, to);
        }
        return FALSE;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!vt::WriteAll(out, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    int err = errno;
    if (ok) {
        // Full mode bits and both times are copied only after a complete copy; their failures do
        // not fail the call.
        fchmod(out, src_st.st_mode & 07777);
        // Windows keeps the last-write time on a copy.
        timespec times[2] = {src_st.st_atim, src_st.st_mtim};
        futimens(out, times);
    }
    close(in);
    // Closing the destination can report a deferred write error, which then fails the copy.
    if (close(out) != 0 && ok) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        vt::SetLastErrorFromErrno(err);
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileExW(LPCWSTR source, LPCWSTR dest, DWORD flags) {
    if (dest == nullptr || (flags & MOVEFILE_DELAY_UNTIL_REBOOT) != 0) {
        // There is no reboot-time rename queue here.
        return vt::FailWith(ERROR_NOT_SUPPORTED);
    }
    if (!vt::CheckPath(source) || !vt::CheckPath(dest))
        return FALSE;
    std::string from = vt::NativePath(std::wstring_view(source));
    std::string to = vt::NativePath(std::wstring_view(dest));
    struct stat src_st;
    if (lstat(from.c_str(), &src_st) != 0) {
        vt::SetErrorForPath(errno, from);
        return FALSE;
    }
    bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    // RENAME_NOREPLACE refuses an existing destination in the same step as the rename.
    int rc = replace ? rename(from.c_str(), to.c_str())
                     : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    // EINVAL means the file system lacks RENAME_NOREPLACE.
    if (rc != 0 && !replace && errno == EINVAL) {
        // The file system cannot refuse atomically; check, then rename.
        struct stat st;
        if (lstat(to.c_str(), &st) == 0)
            return vt::FailWith(ERROR_ALREADY_EXISTS);
        rc = rename(from.c_str(), to.c_str());
    }
    if (rc == 0) {
        if ((flags & MOVEFILE_WRITE_THROUGH) != 0)
            sync();
        return TRUE;
    }
    int err = errno;
    if (err == EEXIST)
        return vt::FailWith(ERROR_ALREADY_EXISTS);
    if (err == EXDEV) {
        // A move across devices becomes copy and delete, only with MOVEFILE_COPY_ALLOWED and never
        // for folders; without replacing, the copy fails on an existing destination.
        if ((flags & MOVEFILE_COPY_ALLOWED) == 0 || S_ISDIR(src_st.st_mode))
            return vt::FailWith(ERROR_NOT_SAME_DEVICE);
        if (!CopyFileW(source, dest, replace ? FALSE : TRUE))
            return FALSE;
        return DeleteFileW(source);
    }
    if (err == EISDIR || err == ENOTEMPTY || err == EEXIST)
        return vt::FailWith(ERROR_ACCESS_DENIED);
    // ENOENT is judged against the destination, since lstat has just found the source.
    vt::SetErrorForPath(err, err == ENOENT ? to : from);
    return FALSE;
}

BOOL MoveFileW(LPCWSTR source, LPCWSTR dest) {
    // Allows copying across devices but never replaces an existing destination.
    return MoveFileExW(source, dest, MOVEFILE_COPY_ALLOWED);
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
    if (data == nullptr)
        return vt::FailWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    if (!vt::CheckPath(pattern))
        return INVALID_HANDLE_VALUE;
    std::wstring path = vt::ForwardSlashes(pattern);
    size_t slash = path.rfind(L'/');
    std::wstring folder_part =
        slash == std::wstring::npos ? L"." : (slash == 0 ? L"/" : path.substr(0, slash));
    std::wstring name_pattern = slash == std::wstring::npos ? path : path.substr(slash + 1);
    // "*.*" is read as "*", so names without a dot match too.
    if (name_pattern == L"*.*")
        name_pattern = L"*";
    std::string folder = vt::NativePath(std::wstring_view(folder_part));
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                         : vt::ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<vt::FindObject>();
    find->folder = folder;
    // All matching names are collected now; later changes to the folder are not seen by
    // FindNextFileW.
    while (dirent* entry = readdir(dir)) {
        // A pattern ending in '/' leaves an empty name pattern, which matches nothing and ends in
        // ERROR_FILE_NOT_FOUND.
        if (!name_pattern.empty() &&
            vt::WildcardMatch(name_pattern, vt::Utf8ToWideString(entry->d_name))) {
            find->names.emplace_back(entry->d_name);
        }
    }
    closedir(dir);
    if (find->names.empty())
        return vt::FailWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    // A stable order ("." and ".." first), as NTFS lists names sorted.
    std::sort(find->names.begin(), find->names.end(),
              [](const std::string& a, const std::string& b) {
                  int c = vt::CompareNoCase(vt::Utf8ToWideString(a), vt::Utf8ToWideString(b));
                  // Names equal apart from case are ordered bytewise, so "A" comes before "a"
                  // every time.
                  return c != 0 ? c < 0 : a < b;
              });
    vt::FillFindData(find->folder, find->names[0], data);
    find->next = 1;
    SetLastError(ERROR_SUCCESS);
    return vt::MakeHandle(find);
}

BOOL FindNextFileW(HANDLE find_handle, WIN32_FIND_DATAW* data) {
    auto find = vt::HandleObject<vt::FindObject>(find_handle);
    if (!find)
        return FALSE;
    // Past the last name every further call fails with ERROR_NO_MORE_FILES.
    if (find->next >= find->names.size())
        return vt::FailWith(ERROR_NO_MORE_FILES);
    vt::FillFindData(find->folder, find->names[find->next++], data);
    return TRUE;
}

BOOL FindClose(HANDLE find_handle) {
    // Only a search handle is closed here; any other kind fails without being closed.
    if (!vt::HandleObject<vt::FindObject>(find_handle))
        return FALSE;
    return CloseHandle(find_handle);
}
