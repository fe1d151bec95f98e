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

// Writes a 7z archive (LZMA1) holding the entries in order; false when libarchive refused.
bool Write7z(const std::string& path, const std::vector<ArchiveEntry>& entries);

}  // namespace quizblock_test
