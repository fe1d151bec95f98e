// Zip archives as tests write them: skins packed from committed files or from bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vt::testing {

// Writes a new archive at `path` holding `entries` (name in the archive, bytes), deflated, in
// that order; false when it cannot be written.
bool WriteZipArchive(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace vt::testing
