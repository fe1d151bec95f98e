// Files and folders with the Windows calls, names and error numbers.
//
// Every path goes through `vt::NativePath` ('\' -> '/', case-insensitive
// fallback of the last component). A file HANDLE is a `vt::FileObject` in the
// kernel handle table; other platform folders (pipes, ...) may create
// `FileObject`s over their own descriptors so that ReadFile/WriteFile serve
// them too. Sharing modes are accepted and not enforced. Paths of MAX_PATH
// characters or more fail with ERROR_FILENAME_EXCED_RANGE.
//
// `vt::WriteFileAtomically` is how any file that must not be lost is rewritten:
// a temporary file in the same folder, written, fsync'ed and renamed over the
// old one, so a reader sees the old or the new content and never a mix.
//
// Thread-safe: each handle may be used from one thread at a time (the file
// position is shared, as on Windows).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/handle.h"
#include "platform/core/win_types.h"

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

namespace vt {

// An open file descriptor owned by the handle table; closed with the object.
class FileObject : public KernelObject {
public:
    explicit FileObject(int fd);
    ~FileObject() override;
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// The descriptor behind a file handle, or -1 (ERROR_INVALID_HANDLE).
int FileDescriptor(HANDLE file);

// Reads a whole file. False with the last error set when it cannot.
bool ReadWholeFile(std::wstring_view path, std::string& bytes);
bool ReadWholeFile(std::string_view utf8_path, std::string& bytes);
// Temporary file in the same folder, fsync, rename over `path`, fsync of the
// folder. Keeps the mode of an existing file. A symbolic link at `path` keeps
// pointing at the rewritten file (a settings file may be one on purpose); where
// a planted link must not be followed, use `ReplacementFile`. False with the
// last error set; the old file is then untouched.
bool WriteFileAtomically(std::wstring_view path, std::string_view bytes);
bool WriteFileAtomically(std::string_view utf8_path, std::string_view bytes);

// A new content for the file at a path, written piece by piece into a
// temporary file beside it (locked, as `WriteFileAtomically`'s) and put in its
// place by `Commit`, a rename: whatever the name holds is replaced, a symbolic
// link planted there included, and nothing is ever written through a link (the
// path's folder is not taken through one either: a linked folder is refused).
// The new file gets the mode of the regular file it replaces, else a new file's
// (`SetMode` chooses another). Destroyed without `Commit`, the temporary file
// goes and the path is untouched. One thread at a time.
class ReplacementFile {
public:
    // Makes the temporary file; `IsOpen` false, with the last error set, when
    // it cannot.
    explicit ReplacementFile(std::string_view utf8_path);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Appends; false with the last error set.
    bool Write(std::string_view bytes);
    // Empties what was written so far.
    bool Clear();
    // A new descriptor reading the bytes written so far from their start (the
    // caller closes it), -1 when there is no file.
    int ReadDescriptor() const;
    void SetMode(unsigned mode) { mode_ = mode; }
    // Synced, renamed over the path, the folder synced. False with the last
    // error set, the path then untouched; either way the object is spent.
    bool Commit();

private:
    std::string target_;
    std::string name_;
    std::string temp_;
    int folder_ = -1;
    int fd_ = -1;
    unsigned mode_ = 0644;
};

// Writes all bytes to a descriptor, again after EINTR and short writes; a socket whose
// peer has gone fails instead of raising SIGPIPE. False with errno set on an error.
// Async-signal-safe (the crash report writes with it).
bool WriteAll(int fd, const void* data, size_t size);

// FILETIME (100 ns since 1601-01-01 UTC) from Unix seconds and nanoseconds.
FILETIME FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);

}  // namespace vt

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE template_file);
// CREATE_ALWAYS/OPEN_ALWAYS on an existing file succeed with last error
// ERROR_ALREADY_EXISTS, as on Windows.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, DWORD* read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, DWORD* written,
               LPOVERLAPPED overlapped);
DWORD GetFileSize(HANDLE file, DWORD* size_high);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write);

DWORD GetFileAttributesW(LPCWSTR path);
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
// ERROR_ALREADY_EXISTS when present, ERROR_PATH_NOT_FOUND when the parent is
// missing.
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryW(LPCWSTR path);
BOOL DeleteFileW(LPCWSTR path);
// Copies content and mode; fail_if_exists -> ERROR_FILE_EXISTS.
BOOL CopyFileW(LPCWSTR source, LPCWSTR dest, BOOL fail_if_exists);
BOOL MoveFileW(LPCWSTR source, LPCWSTR dest);
BOOL MoveFileExW(LPCWSTR source, LPCWSTR dest, DWORD flags);

// `pattern` is a folder plus a last component with '*' and '?' (case
// insensitive, "*.*" matches every name). "." and ".." are reported for a
// folder as Windows does. No match -> INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND when the folder is missing).
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
// FALSE with ERROR_NO_MORE_FILES at the end.
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);
