// Test fixtures: 7z archives written in-process with libarchive's writer.
#pragma once

#include <string>
#include <vector>

namespace quizblock_test {

struct ArchiveEntry {
    enum class Kind { File, Folder, Symlink, Hardlink };
    std::string name;  // UTF-8, as stored
    std::string data;  // file bytes, or the link's target
    Kind kind = Kind::File;
};

// A 7z archive holding the entries in order, compressed with `compression` ("lzma1" at the
// fastest level, or any other method libarchive's 7z writer names, such as "store"); empty
// when libarchive refused an entry.
std::string Make7z(const std::vector<ArchiveEntry>& entries, const char* compression = "lzma1");
// Writes Make7z's archive (LZMA1) to `path`; false when libarchive refused or the file failed.
bool Write7z(const std::string& path, const std::vector<ArchiveEntry>& entries);

}  // namespace quizblock_test
