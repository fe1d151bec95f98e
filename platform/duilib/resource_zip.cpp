#include "platform/duilib/resource_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/core/paths.h"
#include "platform/core/text.h"

namespace DuiLib {

namespace {

std::string NormalEntryName(std::string name) {
    for (char& c : name) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    size_t start = name.find_first_not_of('/');
    return start == std::string::npos ? std::string() : name.substr(start);
}

// Skin archives hold small files; a bigger entry is not a skin file.
constexpr uLong kMaxEntryBytes = 64u << 20;

// A skin reads dozens of files out of one archive as a window is built and first painted:
// the archive stays open with its directory read once, rather than opened and walked entry by
// entry for every file. Each read compares the archive's central directory on disk (the
// names, sizes, places and checksums of all its entries) with the one kept: an archive
// rewritten or replaced is read anew, however close in time and size.
struct Archive {
    off_t size = 0;               // of the file
    off_t directoryAt = 0;        // where its central directory starts
    std::string directory;        // the file from there to its end
    unzFile zip = nullptr;
    std::unordered_map<std::string, unz64_file_pos> entries;  // the first entry of each name
};

// The bytes of the open file `fd` from `at` to `size`; false when they cannot all be read.
bool ReadTail(int fd, off_t at, off_t size, std::string& out) {
    out.resize(static_cast<size_t>(size - at));
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done,
                                  at + static_cast<off_t>(done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Kept archives are not handed to the programs the process starts.
voidpf OpenWithoutInheriting(voidpf, const void* path, int) {
    return std::fopen(static_cast<const char*>(path), "rbe");
}

// Reads the directory of the open archive `zip` into `entries`; gives where the directory
// starts (0 when unknown).
off_t ReadEntries(unzFile zip, std::unordered_map<std::string, unz64_file_pos>& entries) {
    off_t directoryAt = 0;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        if (entries.empty())
            directoryAt = static_cast<off_t>(unzGetOffset64(zip));
        char name[1024];
        unz64_file_pos position{};
        if (unzGetCurrentFileInfo64(zip, nullptr, name, sizeof(name), nullptr, 0, nullptr, 0) !=
                UNZ_OK ||
            unzGetFilePos64(zip, &position) != UNZ_OK)
            break;
        entries.emplace(NormalEntryName(name), position);
    }
    return directoryAt;
}

// The bytes of the entry at `position`; false when it is bigger than a skin file, cannot be
// read whole or fails its checksum.
bool ReadEntry(unzFile zip, unz64_file_pos position, std::string& bytes) {
    unz_file_info64 info{};
    if (unzGoToFilePos64(zip, &position) != UNZ_OK ||
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.uncompressed_size > kMaxEntryBytes || unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    std::string data(info.uncompressed_size, '\0');
    int read =
        data.empty() ? 0 : unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size()));
    // A short read or a CRC mismatch (reported by the close) is a damaged archive.
    bool complete = read == static_cast<int>(data.size());
    if (unzCloseCurrentFile(zip) != UNZ_OK || !complete)
        return false;
    bytes.swap(data);
    return true;
}

// Opens the archive at `native` (the same file as `fd`) into `archive` and reads its
// directory; false when it cannot be read.
bool OpenArchive(const std::string& native, int fd, Archive& archive) {
    zlib_filefunc64_def files;
    fill_fopen64_filefunc(&files);
    files.zopen64_file = OpenWithoutInheriting;
    archive.zip = unzOpen2_64(native.c_str(), &files);
    if (!archive.zip)
        return false;
    archive.directoryAt = ReadEntries(archive.zip, archive.entries);
    if (archive.directoryAt < 0 || archive.directoryAt > archive.size)
        archive.directoryAt = 0;
    return ReadTail(fd, archive.directoryAt, archive.size, archive.directory);
}

// An archive held in memory, for minizip's file functions.
struct MemoryFile {
    std::string_view bytes;
    uint64_t at = 0;
};

voidpf MemoryOpen(voidpf opaque, const void*, int) {
    return opaque;
}

uLong MemoryRead(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* file = static_cast<MemoryFile*>(stream);
    const uint64_t left = file->at < file->bytes.size() ? file->bytes.size() - file->at : 0;
    const uLong n = static_cast<uLong>(std::min<uint64_t>(size, left));
    std::memcpy(buffer, file->bytes.data() + file->at, n);
    file->at += n;
    return n;
}

uLong MemoryWrite(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T MemoryTell(voidpf, voidpf stream) {
    return static_cast<MemoryFile*>(stream)->at;
}

long MemorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<MemoryFile*>(stream);
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = file->at;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = file->bytes.size();
    if (offset > file->bytes.size() || base > file->bytes.size() - offset)
        return -1;
    file->at = base + offset;
    return 0;
}

int MemoryClose(voidpf, voidpf) {
    return 0;
}

int MemoryError(voidpf, voidpf) {
    return 0;
}

struct Archives {
    std::mutex mu;
    std::map<std::string, Archive> open;  // by native path
};

Archives& A() {
    static Archives* archives = new Archives;  // lives to the end: any thread may read late
    return *archives;
}

// A process reads a handful of skins; more than this many paths is not a skin's use.
constexpr size_t kMaxOpenArchives = 16;

void Drop(Archives& archives, std::map<std::string, Archive>::iterator it) {
    if (it->second.zip)
        unzClose(it->second.zip);
    archives.open.erase(it);
}

// The archive at `native` as it is on disk; nullptr when it cannot be read. Called with the
// lock held.
Archive* Current(Archives& archives, const std::string& native) {
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat file {};
    auto it = archives.open.find(native);
    if (fd < 0 || ::fstat(fd, &file) != 0) {
        if (fd >= 0)
            ::close(fd);
        if (it != archives.open.end())
            Drop(archives, it);
        return nullptr;
    }
    if (it != archives.open.end()) {
        Archive& kept = it->second;
        std::string directory;
        if (kept.size == file.st_size && ReadTail(fd, kept.directoryAt, kept.size, directory) &&
            directory == kept.directory) {
            ::close(fd);
            return &kept;
        }
        Drop(archives, it);
    }
    if (archives.open.size() >= kMaxOpenArchives) {
        while (!archives.open.empty())
            Drop(archives, archives.open.begin());
    }
    Archive archive;
    archive.size = file.st_size;
    const bool opened = OpenArchive(native, fd, archive);
    ::close(fd);
    if (!opened) {
        if (archive.zip)
            unzClose(archive.zip);
        return nullptr;
    }
    return &archives.open.emplace(native, std::move(archive)).first->second;
}

}  // namespace

bool ReadZipEntry(const std::wstring& zip_path, const std::wstring& entry, std::string& bytes) {
    const std::string native = vt::NativePath(zip_path);
    const std::string wanted = NormalEntryName(vt::WideToUtf8String(entry));
    Archives& archives = A();
    std::lock_guard<std::mutex> lock(archives.mu);
    Archive* archive = Current(archives, native);
    if (!archive)
        return false;
    auto found = archive->entries.find(wanted);
    return found != archive->entries.end() && ReadEntry(archive->zip, found->second, bytes);
}

void ReadZipEntriesFromBytes(
    std::string_view archive,
    const std::function<void(const std::string& name, const std::string& bytes)>& each) {
    MemoryFile file{archive};
    zlib_filefunc64_def files{MemoryOpen, MemoryRead,  MemoryWrite, MemoryTell,
                              MemorySeek, MemoryClose, MemoryError, &file};
    unzFile zip = unzOpen2_64("memory", &files);
    if (!zip)
        return;
    std::unordered_map<std::string, unz64_file_pos> entries;
    ReadEntries(zip, entries);
    std::string bytes;
    for (const auto& [name, position] : entries) {
        if (ReadEntry(zip, position, bytes))
            each(name, bytes);
    }
    unzClose(zip);
}

}  // namespace DuiLib
