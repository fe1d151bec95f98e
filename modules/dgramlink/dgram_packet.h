// The request datagram and the texts printed for replies: pure functions over byte buffers.
//
// Request layout: 22 header bytes (offsets 3 and 20 rewritten big-endian with 22 + n and n),
// n payload bytes, then 32 lower-case hex characters of the MD5 of the first 22 + n bytes.
// Replies share the header layout: byte 22 is a signed result code, `dwProto` sits big-endian
// at offset 16. Thread-safe; nothing allocates beyond the returned strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dgramlink {

constexpr size_t kHeaderSize = 22;
constexpr size_t kCheckSize = 32;
constexpr size_t kPacketSize = 4096;
constexpr int32_t kMaxPayload = static_cast<int32_t>(kPacketSize - kHeaderSize - kCheckSize);

// Lays the request out in `out` (kPacketSize bytes, zeroed first) and returns its length
// (54 + n), or -1 for a negative or oversize length or a missing header/payload.
int32_t BuildRequest(const uint8_t* header, const uint8_t* payload, int32_t length, uint8_t* out);

// "%02x " for each byte.
std::string HexBytes(const uint8_t* data, size_t length);
// The same appended to `text` (which keeps its capacity from one datagram to the next).
void AppendHexBytes(std::string& text, const uint8_t* data, size_t length);

// The code-page-936 text of a reply's result code, newline included.
const char* ResultText(int code);

// What `PrintReply` prints for a reply buffer of kPacketSize bytes.
std::string FormatReply(const uint8_t* replyBuffer);

// The protocol numbers whose success replies carry no marker line.
bool IsQuietProto(uint32_t proto);

}  // namespace dgramlink
