#include "platform/duilib/resource_zip.h"

#include <unzip.h>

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

}  // namespace

bool ReadZipEntry(const std::wstring& zip_path, const std::wstring& entry, std::string& bytes) {
    std::string native = vt::NativePath(zip_path);
    unzFile zip = unzOpen(native.c_str());
    if (!zip)
        return false;
    std::string wanted = NormalEntryName(vt::WideToUtf8String(entry));
    bool found = false;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        char name[1024];
        unz_file_info info{};
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        if (NormalEntryName(name) != wanted)
            continue;
        if (info.uncompressed_size > kMaxEntryBytes || unzOpenCurrentFile(zip) != UNZ_OK)
            break;
        std::string data(info.uncompressed_size, '\0');
        int read = data.empty()
                       ? 0
                       : unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size()));
        // A short read or a CRC mismatch (reported by the close) is a damaged archive.
        bool complete = read == static_cast<int>(data.size());
        if (unzCloseCurrentFile(zip) == UNZ_OK && complete) {
            bytes.swap(data);
            found = true;
        }
        break;
    }
    unzClose(zip);
    return found;
}

}  // namespace DuiLib
