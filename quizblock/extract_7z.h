// Extract7z: unpacks a 7z archive into a folder, over libarchive.
//
// Contract:
// - The archive is read twice: first every entry is checked, then written. An archive holding
//   any entry that would leave the target folder (absolute names, drive letters, ".."
//   components, with "/" or "\" as separator), a link or device entry, a name that cannot be
//   read as text, or a path of MAX_PATH (260) characters or more is refused as a whole:
//   nothing is written and the result is 1.
// - The limits refuse the archive as a whole in the same way: more entries than `maxEntries`,
//   a file declaring more than `maxEntryBytes`, declared sizes adding up to more than
//   `maxTotalBytes`, or, when `folder` is set, an entry that does not lie in that folder below
//   the target (letter case ignored). A file whose data runs past the limits while it is
//   written is removed and the unpack ends with 1, so a package never fills the disk.
// - Entries are written in the archive's order: folders are made below the target (failures
//   ignored), each file is created anew (existing files are replaced) and streamed in blocks,
//   so a declared size never decides an allocation. A link standing below the target where a
//   file or folder goes is removed first and never followed: everything written stays below
//   the target.
// - Result: 0 when every entry was written; otherwise the first error: the system error
//   number when the archive cannot be opened, 17 for a file that is not a 7z archive, 16 for
//   a damaged header, 1 for failed decoding, a refused archive or a file that cannot be
//   created or fully written. An unpack that fails part-way may leave the files written so far.
//
// Thread safety: reentrant; the text locale is switched for the calling thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vantor {

inline constexpr int32_t kSzOk = 0;
inline constexpr int32_t kSzErrorData = 1;
inline constexpr int32_t kSzErrorArchive = 16;
inline constexpr int32_t kSzErrorNoArchive = 17;

// What one unpack may write.
struct UnpackLimits {
    size_t maxEntries = 50000;
    uint64_t maxEntryBytes = 32ull << 20;
    uint64_t maxTotalBytes = 128ull << 20;
    std::wstring folder;  // the one folder below the target the entries must lie in; empty: any
};

// `archive` and `target` are Windows-style paths.
int32_t Extract7z(const std::wstring& archive, const std::wstring& target,
                  const UnpackLimits& limits = {});
// The same for an archive whose bytes are in memory (17 when they are not a 7z archive).
int32_t Extract7zFromMemory(const void* data, size_t size, const std::wstring& target,
                            const UnpackLimits& limits = {});

// The entry name as components below the target ('/' and '\' both separate, "." and empty
// components dropped), or false when the name must not be unpacked.
bool SplitEntryName(const std::wstring& name, std::wstring& relative);

}  // namespace Vantor
