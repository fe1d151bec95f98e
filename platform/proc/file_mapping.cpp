/*
 * Emulates memory-backed file mappings. An unnamed mapping is a private memfd. A named one joins a
 * cross-process presence and opens POSIX shared memory, creating and sizing it only when it is the
 * first holder. Either way the descriptor is wrapped in a MappingObject behind a handle.
 * MapViewOfFile mmaps that descriptor shared and records each view's address, length and mapping
 * in a process-wide map under one mutex. A view therefore keeps its mapping alive after the handle
 * is closed, until UnmapViewOfFile drops the record and unmaps it.
 */
#include "platform/proc/file_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/core/handle.h"
#include "platform/core/last_error.h"
#include "platform/proc/named_object.h"
#include "platform/proc/sync.h"

namespace vt {
namespace {

constexpr DWORD ERROR_INVALID_ADDRESS = 487;

class MappingObject final : public KernelObject {
public:
    MappingObject(int fd, uint64_t size, std::string shm_name,
                  std::unique_ptr<NamedPresence> presence)
        : fd_(fd), size_(size), shm_name_(std::move(shm_name)), presence_(std::move(presence)) {}
    // Runs once the last handle and the last view are gone. The presence is left with a callback
    // that unlinks the shared-memory name only when no other process still holds the name, and
    // that check is serialised with joins. Unnamed mappings have no presence and nothing to
    // unlink.
    ~MappingObject() override {
        close(fd_);
        if (presence_) {
            presence_->Leave([this] { shm_unlink(shm_name_.c_str()); });
        }
    }
    int fd() const { return fd_; }
    uint64_t size() const { return size_; }

private:
    const int fd_;
    const uint64_t size_;
    const std::string shm_name_;
    std::unique_ptr<NamedPresence> presence_;
};

// One mapped view: the length munmap needs, and a reference that keeps the mapping object, and so
// its descriptor, alive until the view is unmapped.
struct View {
    size_t length;
    std::shared_ptr<MappingObject> mapping;
};

// Heap-allocated and never deleted, so it outlives static destruction and stays usable from code
// that runs during exit.
std::mutex& ViewsMutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::map<const void*, View>& Views() {
    static auto* views = new std::map<const void*, View>;
    return *views;
}

// A named mapping belongs to the runtime folder its presence is kept in, like every named
// object: its memory is named after that folder too, so processes with runtime folders of their
// own (two sessions, two tests at once) never take over each other's.
std::string ShmName(std::wstring_view name) {
    struct stat folder {};
    // Example: uid 1000, folder device 2049 and inode 77, and encoded name Foo give
    // "/vantor-1000-2049.77-Foo".
    stat(RuntimeFolder().c_str(), &folder);
    return "/vantor-" + std::to_string(getuid()) + "-" + std::to_string(folder.st_dev) + "." +
           std::to_string(folder.st_ino) + "-" + ObjectNameToFileName(name);
}

// Opens the shared memory of a named mapping that is (or is made) current;
// sets `*size` to its size.
std::shared_ptr<MappingObject> JoinNamed(std::wstring_view name, bool create, uint64_t wanted,
                                         bool* existed) {
    const std::string shm = ShmName(name);
    int fd = -1;
    // Join runs this lambda only when no other process holds the name, under its gate lock, so the
    // unlink, create and size steps cannot interleave with another joiner or with the last leaver.
    // O_EXCL makes creation fail rather than reuse an object that appeared anyway.
    auto presence = NamedPresence::Join("section", name, create, existed, [&] {
        // First holder: whatever a dead holder left is stale.
        shm_unlink(shm.c_str());
        fd = shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // On failure the half-made object is closed and unlinked, so nothing of the wrong size
        // stays under the name. Returning false fails the whole join, with the last error taken
        // from errno.
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(wanted)) != 0) {
            SetLastErrorFromErrno(errno);
            if (fd >= 0) {
                close(fd);
                shm_unlink(shm.c_str());
                fd = -1;
            }
            return false;
        }
        return true;
    });
    if (!presence) {
        return nullptr;
    }
    // A descriptor still at -1 means another process already holds the name, so its existing
    // object is opened instead.
    if (fd < 0) {
        fd = shm_open(shm.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) {
            SetLastErrorFromErrno(errno);
            return nullptr;
        }
    }
    // The size is read back from the object, so whoever joins an existing mapping gets the
    // creator's size rather than the one it asked for, and MapViewOfFile checks views against it.
    struct stat st {};
    fstat(fd, &st);
    return std::make_shared<MappingObject>(fd, static_cast<uint64_t>(st.st_size), shm,
                                           std::move(presence));
}

}  // namespace
}  // namespace vt

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD, DWORD maximum_size_high,
                          DWORD maximum_size_low, LPCWSTR name) {
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // Example: high 1 and low 0x10 give 0x100000010 bytes.
    const uint64_t size = (static_cast<uint64_t>(maximum_size_high) << 32) | maximum_size_low;
    if (size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<vt::MappingObject> mapping;
    bool existed = false;
    // An empty name counts as unnamed: the memfd has no name other processes can open, and
    // `existed` stays false.
    if (name == nullptr || name[0] == 0) {
        const int fd = memfd_create("vantor-mapping", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
            vt::SetLastErrorFromErrno(errno);
            if (fd >= 0) {
                close(fd);
            }
            return nullptr;
        }
        mapping = std::make_shared<vt::MappingObject>(fd, size, "", nullptr);
    } else {
        mapping = vt::JoinNamed(name, true, size, &existed);
        if (!mapping) {
            return nullptr;
        }
    }
    // The last error is set only on success. ERROR_ALREADY_EXISTS tells the caller it got an
    // existing mapping, whose size may differ from the one requested.
    HANDLE h = vt::MakeHandle(mapping);
    if (h != nullptr) {
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    }
    return h;
}

HANDLE OpenFileMappingW(DWORD, BOOL, LPCWSTR name) {
    if (name == nullptr || name[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool existed = false;
    // With create false, Join fails with ERROR_FILE_NOT_FOUND when no process holds the name and
    // never calls a first-holder callback, so the wanted size of 0 is never used.
    auto mapping = vt::JoinNamed(name, false, 0, &existed);
    return mapping ? vt::MakeHandle(mapping) : nullptr;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low,
                     size_t bytes) {
    auto object = vt::HandleObject<vt::MappingObject>(mapping);
    if (!object) {
        return nullptr;
    }
    const uint64_t offset = (static_cast<uint64_t>(offset_high) << 32) | offset_low;
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // Take a 0x3000-byte mapping with 4096-byte pages: offset 0x1000 with 0x2000 bytes passes, and
    // 0x2001 bytes fails. The subtraction cannot wrap, because offset < size is tested before it.
    if (offset % page != 0 || offset >= object->size() || bytes > object->size() - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Example: offset 0x1000 of a 0x3000-byte mapping with bytes 0 maps 0x2000 bytes.
    const size_t length = bytes != 0 ? bytes : static_cast<size_t>(object->size() - offset);
    const int protection = (access & FILE_MAP_WRITE) != 0 ? PROT_READ | PROT_WRITE : PROT_READ;
    void* view =
        mmap(nullptr, length, protection, MAP_SHARED, object->fd(), static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        vt::SetLastErrorFromErrno(errno);
        return nullptr;
    }
    // A view is registered only after mmap succeeded. It is keyed by the returned address, which
    // is exactly what UnmapViewOfFile is given.
    std::lock_guard<std::mutex> lock(vt::ViewsMutex());
    vt::Views()[view] = vt::View{length, object};
    return view;
}

BOOL UnmapViewOfFile(LPCVOID address) {
    vt::View view;
    {
        std::lock_guard<std::mutex> lock(vt::ViewsMutex());
        auto it = vt::Views().find(address);
        if (it == vt::Views().end()) {
            SetLastError(vt::ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        // The record is moved out and erased under the lock, and munmap runs outside it. The
        // mapping reference in `view` is released only when the function returns, after munmap, so
        // the descriptor is never closed while this memory is still mapped. An address never
        // returned by MapViewOfFile, or one unmapped twice, fails with ERROR_INVALID_ADDRESS.
        view = std::move(it->second);
        vt::Views().erase(it);
    }
    munmap(const_cast<void*>(address), view.length);
    return TRUE;
}
