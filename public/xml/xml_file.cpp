// XmlDocument files: UTF-8 text without byte-order mark, read whole and rewritten atomically.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/core/file.h"
#include "platform/core/last_error.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"
#include "public/xml/xml_document.h"

namespace Vantor {
namespace {

// The run-time library's text for the current errno, cut at its first line break.
std::wstring ErrnoText() {
    const int error = errno;
    char buffer[256];
    const char* message = strerror_r(error, buffer, sizeof buffer);
    std::string text(message ? message : "");
    const size_t cut = text.find_first_of("\r\n");
    if (cut != std::string::npos)
        text.resize(cut);
    return vt::Utf8ToWideString(text);
}

// errno after a platform call that reports through the last error: kept when it tells the same
// failure, else the closest errno to the last error (errno may be stale on some failure paths).
void SyncErrnoWithLastError() {
    const DWORD error = GetLastError();
    if (errno != 0 && vt::ErrorFromErrno(errno) == error)
        return;
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
            errno = EACCES;
            break;
        case ERROR_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_WRITE_PROTECT:
            errno = EROFS;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            errno = ENAMETOOLONG;
            break;
        default:
            errno = EIO;
    }
}

}  // namespace

bool XmlDocument::ReadTextFile(const wchar_t* path, std::wstring& text, std::wstring* note,
                               int* flags) {
    errno = EINVAL;
    FILE* file = path ? std::fopen(vt::NativePath(std::wstring_view(path)).c_str(), "rb") : nullptr;
    if (!file) {
        if (note)
            *note = ErrnoText();
        return false;
    }
    std::string bytes;
    struct stat info {};
    bool ok = fstat(fileno(file), &info) == 0;
    if (ok && info.st_size > 0) {
        bytes.resize(static_cast<size_t>(info.st_size));
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    } else if (ok) {
        // A size of 0 may still hide content (pipes, some pseudo-files): read what there is.
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            bytes.append(chunk, got);
        ok = !std::ferror(file);
    }
    if (!ok) {
        if (note)
            *note = ErrnoText();
        std::fclose(file);
        return false;
    }
    std::fclose(file);
    text = bytes.empty() ? std::wstring() : vt::Utf8ToWideString(bytes);
    if (note) {
        *note = std::to_wstring(bytes.size()) + L" bytes to " + std::to_wstring(text.size()) +
                L" wide chars";
    }
    return true;
}

// The file is replaced through a temporary file in the same folder, so a failed write (disk
// full, no permission) leaves the old file as it was.
bool XmlDocument::WriteTextFile(const wchar_t* path, const std::wstring& text, std::wstring* note,
                                int* flags) {
    const std::string bytes = text.empty() ? std::string() : vt::WideToUtf8String(text);
    errno = EINVAL;
    if (!path) {
        if (note)
            *note = ErrnoText();
        return false;
    }
    errno = 0;
    if (!vt::WriteFileAtomically(std::wstring_view(path), bytes)) {
        SyncErrnoWithLastError();
        if (note)
            *note = ErrnoText();
        return false;
    }
    if (note) {
        *note = std::to_wstring(text.size()) + L" wide chars to " + std::to_wstring(bytes.size()) +
                L" bytes";
    }
    return true;
}

bool XmlDocument::LoadFile(const wchar_t* path) {
    if (!reader_->Read(path, text_, &error_, &flags_))
        return false;
    return Parse();
}

bool XmlDocument::SaveFile(const wchar_t* path) {
    return WriteTextFile(path, text_, &error_, &flags_);
}

bool Utf8TextReader::Read(const wchar_t* path, std::wstring& text, std::wstring* note,
                          int* flags) const {
    return XmlDocument::ReadTextFile(path, text, note, flags);
}

}  // namespace Vantor
