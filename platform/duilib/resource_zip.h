// Reading one file out of a zip skin archive. Internal to the library.
// Entry names match with '\' and '/' alike and without regard to letter case,
// as skins name their files either way. An archive stays open between reads, with
// its directory; one changed on disk is read anew. Thread safety: any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace DuiLib {

// The bytes of `entry` in the archive at `zip_path` (a Windows-style path);
// false when the archive or the entry cannot be read.
bool ReadZipEntry(const std::wstring& zip_path, const std::wstring& entry, std::string& bytes);

// An archive held in memory, read the same way (its directory, then each entry under the same
// limits and checks); calls `each` with every entry that reads whole, by its matching name.
// For fuzzing.
void ReadZipEntriesFromBytes(
    std::string_view archive,
    const std::function<void(const std::string& name, const std::string& bytes)>& each);

}  // namespace DuiLib
