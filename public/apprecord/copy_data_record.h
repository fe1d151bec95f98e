// ZoroRivoCopyData: the WM_COPYDATA record guarddesk's main window accepts,
// little-endian with UTF-16 texts:
//   0 command, 4 app id, 8 flag (int32 each); 12 user id and 532 app kind
//   (wchar[260] each, NUL-terminated); 1052 process id (int32); 1056 text
//   (NUL-terminated, to the end of the record).
//
// Contract: ParseCopyData reads nothing beyond `size`; a field the record
// does not reach reads as 0 or empty, and a text without its NUL ends with the
// record. A receiver acts on a record only when it holds every field its
// command needs (CopyDataSizeNeeded). MakeCopyData builds the record (tests
// and senders).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int32_t CD_APP_DOWNLOADING = 257;
inline constexpr int32_t CD_APP_DOWNLOADED = 258;
inline constexpr int32_t CD_APP_ADD_BOTTOM = 259;
inline constexpr int32_t CD_APP_STARTED = 262;
inline constexpr int32_t CD_APP_TITLE = 2045;

struct ZoroRivoCopyData {
    int32_t command = 0;
    int32_t appId = 0;
    int32_t flag = 0;
    std::wstring userId;
    std::wstring kind;
    uint32_t processId = 0;
    std::wstring text;
};

ZoroRivoCopyData ParseCopyData(const void* data, size_t size);
// The bytes a record of `command` must hold: the command and the app id (8)
// for any command, through the user id (532) for 257 and 258, through the
// process id (1056) for 262 and 2045.
size_t CopyDataSizeNeeded(int32_t command);
std::string MakeCopyData(const ZoroRivoCopyData& record);
