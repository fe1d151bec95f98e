// A received datagram lands in the zeroed 4096-byte reply buffer (a longer one is cut and
// dropped); the reply text is then read from fixed offsets of that buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "modules/dgramlink/dgram_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> reply(dgramlink::kPacketSize, 0);
    if (size <= reply.size())
        std::memcpy(reply.data(), data, size);
    std::string text = dgramlink::FormatReply(reply.data());
    if (text.empty())
        __builtin_trap();
    // The same bytes as a payload: the builder must refuse or fit them.
    std::vector<uint8_t> packet(dgramlink::kPacketSize);
    if (size >= dgramlink::kHeaderSize) {
        int32_t n = static_cast<int32_t>(size - dgramlink::kHeaderSize);
        int32_t length =
            dgramlink::BuildRequest(data, data + dgramlink::kHeaderSize, n, packet.data());
        if (length > static_cast<int32_t>(dgramlink::kPacketSize))
            __builtin_trap();
    }
    return 0;
}
