/*
 * Reads and writes the fixed-offset little-endian record. Every read is bounded by the buffer
 * size, so a short record yields zeros and empty texts instead of reading past its end.
 * ParseCopyData and MakeCopyData share the same offsets, and CopyDataSizeNeeded tells a receiver
 * how much of the record a command's fields occupy.
 */
#include "public/apprecord/copy_data_record.h"

#include <cstring>

#include "platform/core/text.h"

namespace {

constexpr size_t kUserIdAt = 12;
// 532 - 12 = 520 bytes, which is 260 UTF-16 units, so each fixed text field is kFieldChars wide;
// 532 + 520 = 1052 is where the process id begins.
constexpr size_t kKindAt = 532;
constexpr size_t kFieldChars = 260;
constexpr size_t kProcessIdAt = 1052;
constexpr size_t kTextAt = 1056;

uint32_t ReadWord(const unsigned char* bytes, size_t size, size_t at) {
    // A word that would end past `size` reads as 0, even when part of it is present.
    if (at + 4 > size)
        return 0;
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// UTF-16 text from `at` up to its NUL, `maxChars` or the end of the record.
std::wstring ReadText(const unsigned char* bytes, size_t size, size_t at, size_t maxChars) {
    std::string units;
    // Both bytes of a unit must lie inside the record, so a lone odd trailing byte is dropped.
    for (size_t i = 0; i < maxChars && at + 2 * i + 1 < size; ++i) {
        const unsigned char lo = bytes[at + 2 * i];
        const unsigned char hi = bytes[at + 2 * i + 1];
        if (lo == 0 && hi == 0)
            break;
        units.push_back(static_cast<char>(lo));
        units.push_back(static_cast<char>(hi));
    }
    return vt::Utf16LeBytesToWide(units);
}

void PutWord(std::string& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutText(std::string& out, size_t at, const std::wstring& text, size_t maxChars) {
    std::string bytes = vt::WideToUtf16LeBytes(text);
    // Keeps at most maxChars - 1 units (259 units, 518 bytes), so the zero-filled buffer still
    // holds the field's NUL.
    bytes.resize(std::min(bytes.size(), 2 * (maxChars - 1)));
    std::memcpy(&out[at], bytes.data(), bytes.size());
}

}  // namespace

ZoroRivoCopyData ParseCopyData(const void* data, size_t size) {
    ZoroRivoCopyData record;
    if (data == nullptr)
        return record;
    const auto* bytes = static_cast<const unsigned char*>(data);
    record.command = static_cast<int32_t>(ReadWord(bytes, size, 0));
    record.appId = static_cast<int32_t>(ReadWord(bytes, size, 4));
    record.flag = static_cast<int32_t>(ReadWord(bytes, size, 8));
    record.userId = ReadText(bytes, size, kUserIdAt, kFieldChars);
    record.kind = ReadText(bytes, size, kKindAt, kFieldChars);
    record.processId = ReadWord(bytes, size, kProcessIdAt);
    // The text has no fixed width; passing the largest count for which 2 * i cannot overflow
    // leaves `size` as its only bound.
    record.text = ReadText(bytes, size, kTextAt, static_cast<size_t>(-1) / 2);
    return record;
}

size_t CopyDataSizeNeeded(int32_t command) {
    switch (command) {
        case CD_APP_DOWNLOADING:
        case CD_APP_DOWNLOADED:
            return kKindAt;
        case CD_APP_STARTED:
        case CD_APP_TITLE:
            return kTextAt;
        default:
            return 8;
    }
}

std::string MakeCopyData(const ZoroRivoCopyData& record) {
    // Zero-filled across the whole fixed part, so empty fields and every text terminator read back
    // as zero.
    std::string out(kTextAt, '\0');
    PutWord(out, 0, static_cast<uint32_t>(record.command));
    PutWord(out, 4, static_cast<uint32_t>(record.appId));
    PutWord(out, 8, static_cast<uint32_t>(record.flag));
    PutText(out, kUserIdAt, record.userId, kFieldChars);
    PutText(out, kKindAt, record.kind, kFieldChars);
    PutWord(out, kProcessIdAt, record.processId);
    out += vt::WideToUtf16LeBytes(record.text);
    // For example, the text "ab" gives 1056 + 4 + 2 = 1062 bytes.
    out.append(2, '\0');
    return out;
}
