#include "quizblock/extract_7z.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_set>
#include <vector>

#include "platform/core/file.h"
#include "platform/core/handle.h"
#include "platform/core/last_error.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"
#include "public/base/text.h"

namespace Vantor {

namespace {

constexpr size_t kMaxPath = 260;
// libarchive reports "not an archive of a format it reads" with this errno.
constexpr int kFileFormatErrno = EILSEQ;

// Entry names in the archive are UTF-16; libarchive hands them out as UTF-8 only under a
// UTF-8 text locale, so the calling thread uses one while the archive is read.
class Utf8Locale {
public:
    Utf8Locale() {
        locale_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (locale_ != static_cast<locale_t>(0))
            previous_ = uselocale(locale_);
    }
    ~Utf8Locale() {
        if (locale_ != static_cast<locale_t>(0)) {
            uselocale(previous_);
            freelocale(locale_);
        }
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t locale_ = static_cast<locale_t>(0);
    locale_t previous_ = static_cast<locale_t>(0);
};

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// The archive's file, or its bytes already in memory.
struct ArchiveSource {
    const std::wstring* path = nullptr;
    const void* data = nullptr;
    size_t size = 0;
};

// Opens the archive for reading; `result` holds the error when null comes back.
ArchivePtr OpenArchive(const ArchiveSource& source, int32_t& result) {
    ArchivePtr a(archive_read_new());
    if (!a) {
        result = kSzErrorData;
        return nullptr;
    }
    archive_read_support_format_7zip(a.get());
    const int opened =
        source.path != nullptr
            ? archive_read_open_filename(a.get(), vt::NativePath(*source.path).c_str(), 64 * 1024)
            : archive_read_open_memory(a.get(), source.data, source.size);
    if (opened != ARCHIVE_OK) {
        const int err = archive_errno(a.get());
        result = err == kFileFormatErrno || err <= 0
                     ? kSzErrorNoArchive
                     : static_cast<int32_t>(vt::ErrorFromErrno(err));
        return nullptr;
    }
    return a;
}

struct Entry {
    std::wstring relative;
    bool folder = false;
    uint64_t declared = 0;  // the size the header gives a file
};

// Reads the next header; 1 at the end, 0 with `entry` filled, otherwise an error result.
int32_t NextEntry(archive* a, const std::wstring& target, Entry& entry) {
    archive_entry* header = nullptr;
    int rc = archive_read_next_header(a, &header);
    if (rc == ARCHIVE_EOF)
        return -1;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
        return archive_errno(a) == kFileFormatErrno ? kSzErrorNoArchive : kSzErrorArchive;
    const char* name = archive_entry_pathname_utf8(header);
    if (name == nullptr || archive_entry_hardlink(header) != nullptr ||
        archive_entry_symlink(header) != nullptr)
        return kSzErrorData;
    const mode_t type = archive_entry_filetype(header);
    if (type != AE_IFREG && type != AE_IFDIR)
        return kSzErrorData;
    if (!SplitEntryName(Utf8ToWide(name), entry.relative))
        return kSzErrorData;
    if (entry.relative.empty() && type == AE_IFREG)
        return kSzErrorData;
    if (target.size() + 1 + entry.relative.size() >= kMaxPath)
        return kSzErrorData;
    entry.folder = type == AE_IFDIR;
    if (!entry.folder && archive_entry_size_is_set(header) && archive_entry_size(header) > 0)
        entry.declared = static_cast<uint64_t>(archive_entry_size(header));
    return 0;
}

// Runs `step(archive, entry)` on every entry in archive order: the first error of the reader or
// non-zero result of `step` ends the walk and is returned; 0 at the end of the archive.
template <class Step>
int32_t ForEachEntry(const ArchiveSource& source, const std::wstring& target, Step step) {
    int32_t result = 0;
    ArchivePtr a = OpenArchive(source, result);
    if (!a)
        return result;
    for (;;) {
        Entry entry;
        int32_t rc = NextEntry(a.get(), target, entry);
        if (rc < 0)
            return 0;
        if (rc != 0)
            return rc;
        rc = step(a.get(), entry);
        if (rc != 0)
            return rc;
    }
}

bool InFolder(const std::wstring& relative, const std::wstring& folder) {
    if (folder.empty())
        return true;
    if (relative.size() < folder.size() ||
        vt::CompareNoCase(std::wstring_view(relative).substr(0, folder.size()), folder) != 0)
        return false;
    return relative.size() == folder.size() || relative[folder.size()] == L'\\';
}

// Every entry must be one that may be written, and the whole within the limits, before
// anything is written.
int32_t CheckEntries(const ArchiveSource& source, const std::wstring& target,
                     const UnpackLimits& limits) {
    size_t count = 0;
    uint64_t total = 0;
    return ForEachEntry(source, target, [&](archive*, const Entry& entry) {
        if (++count > limits.maxEntries || !InFolder(entry.relative, limits.folder) ||
            entry.declared > limits.maxEntryBytes)
            return kSzErrorData;
        total += entry.declared;
        return total > limits.maxTotalBytes ? kSzErrorData : 0;
    });
}

bool IsLink(const std::wstring& path) {
    struct stat st;
    return lstat(vt::NativePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Writes the entries below the target, counting what they hold against the limits.
class Writer {
public:
    Writer(const std::wstring& target, const UnpackLimits& limits)
        : target_(target), limits_(limits) {}

    int32_t Write(archive* a, const Entry& entry) {
        MakeFolders(entry.relative, entry.folder);
        return entry.folder ? 0 : WriteFile(a, target_ + L"\\" + entry.relative);
    }

private:
    void MakeFolder(const std::wstring& path) {
        if (made_.count(path) != 0)
            return;
        // A link where a folder goes would take every file below it elsewhere.
        if (IsLink(path))
            DeleteFileW(path.c_str());
        CreateDirectoryW(path.c_str(), nullptr);
        made_.insert(path);
    }

    void MakeFolders(const std::wstring& relative, bool lastToo) {
        for (size_t cut = relative.find(L'\\'); cut != std::wstring::npos;
             cut = relative.find(L'\\', cut + 1))
            MakeFolder(target_ + L"\\" + relative.substr(0, cut));
        if (lastToo && !relative.empty())
            MakeFolder(target_ + L"\\" + relative);
    }

    int32_t WriteFile(archive* a, const std::wstring& path) {
        // A new file is made, never an existing one opened: whatever stands there (a file, or a
        // link that must not be written through) is removed first.
        HANDLE file = CreateNew(path);
        if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS &&
            DeleteFileW(path.c_str()))
            file = CreateNew(path);
        if (file == INVALID_HANDLE_VALUE)
            return kSzErrorData;
        const uint64_t allowed =
            std::min(limits_.maxEntryBytes, limits_.maxTotalBytes - std::min(total_,
                                                                              limits_.maxTotalBytes));
        int32_t result = 0;
        int64_t written = 0;
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int rc = archive_read_data_block(a, &block, &size, &offset);
            if (rc == ARCHIVE_EOF)
                break;
            if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
                result = kSzErrorData;
                break;
            }
            // 7z has no holes; a block out of order means the stream is not what it claims.
            // Data past the limits means the header's size was not the truth.
            if (offset != written || static_cast<uint64_t>(written) + size > allowed) {
                result = kSzErrorData;
                break;
            }
            DWORD done = 0;
            if (size > 0 && (!::WriteFile(file, block, static_cast<DWORD>(size), &done, nullptr) ||
                             done != size)) {
                result = kSzErrorData;
                break;
            }
            written += static_cast<int64_t>(size);
        }
        CloseHandle(file);
        total_ += static_cast<uint64_t>(written);
        if (result != 0)
            DeleteFileW(path.c_str());
        return result;
    }

    static HANDLE CreateNew(const std::wstring& path) {
        return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    const std::wstring& target_;
    const UnpackLimits& limits_;
    uint64_t total_ = 0;
    std::unordered_set<std::wstring> made_;
};

}  // namespace

bool SplitEntryName(const std::wstring& name, std::wstring& relative) {
    relative.clear();
    if (name.empty() || name[0] == L'/' || name[0] == L'\\')
        return false;
    size_t at = 0;
    while (at <= name.size()) {
        size_t cut = name.find_first_of(L"/\\", at);
        if (cut == std::wstring::npos)
            cut = name.size();
        std::wstring part = name.substr(at, cut - at);
        at = cut + 1;
        if (part.empty() || part == L".")
            continue;
        // ".." climbs out; ':' names a drive or a stream; control characters are no file names.
        if (part == L"..")
            return false;
        for (wchar_t c : part)
            if (c == L':' || c < 0x20)
                return false;
        if (!relative.empty())
            relative += L'\\';
        relative += part;
    }
    return true;
}

namespace {

int32_t Extract(const ArchiveSource& source, const std::wstring& target,
                const UnpackLimits& limits) {
    Utf8Locale utf8;
    int32_t result = CheckEntries(source, target, limits);
    if (result != 0)
        return result;
    Writer writer(target, limits);
    return ForEachEntry(source, target,
                        [&writer](archive* a, const Entry& entry) { return writer.Write(a, entry); });
}

}  // namespace

int32_t Extract7z(const std::wstring& archivePath, const std::wstring& target,
                  const UnpackLimits& limits) {
    ArchiveSource source;
    source.path = &archivePath;
    return Extract(source, target, limits);
}

int32_t Extract7zFromMemory(const void* data, size_t size, const std::wstring& target,
                            const UnpackLimits& limits) {
    ArchiveSource source;
    source.data = data;
    source.size = size;
    return Extract(source, target, limits);
}

}  // namespace Vantor
