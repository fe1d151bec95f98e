#include "modules/dgramlink/dgram_packet.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "public/base/md5.h"

namespace dgramlink {
namespace {

void PutBigEndian16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

// The text of every byte value in the dump, "xx " and a blank: four bytes, so that one store
// writes a byte's text (the blank is overwritten by the next byte's).
constexpr auto kHexTexts = [] {
    std::array<std::array<char, 4>, 256> texts{};
    constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 256; ++i)
        texts[i] = {kDigits[i >> 4], kDigits[i & 15], ' ', ' '};
    return texts;
}();

// The two lower-case hex digits of `byte` at `out`.
void PutHex(char* out, uint8_t byte) {
    std::memcpy(out, kHexTexts[byte].data(), 2);
}

}  // namespace

int32_t BuildRequest(const uint8_t* header, const uint8_t* payload, int32_t length, uint8_t* out) {
    // The packet is a fixed buffer: a longer payload would run past it, a negative one would
    // make every length field a lie.
    if (header == nullptr || length < 0 || length > kMaxPayload ||
        (length > 0 && payload == nullptr))
        return -1;
    std::memset(out, 0, kPacketSize);
    std::memcpy(out, header, kHeaderSize);
    PutBigEndian16(out + 3, static_cast<uint32_t>(kHeaderSize + length));
    PutBigEndian16(out + 20, static_cast<uint32_t>(length));
    if (length > 0)
        std::memcpy(out + kHeaderSize, payload, static_cast<size_t>(length));
    Vantor::Md5Context md5;
    Vantor::Md5Update(md5, out, static_cast<unsigned>(kHeaderSize + length));
    Vantor::Md5Final(md5);
    // The hex digest written in place, as for every request.
    char* check = reinterpret_cast<char*>(out + kHeaderSize + length);
    for (size_t i = 0; i < sizeof md5.digest; ++i)
        PutHex(check + 2 * i, md5.digest[i]);
    return static_cast<int32_t>(kHeaderSize + kCheckSize + length);
}

std::string HexBytes(const uint8_t* data, size_t length) {
    std::string text;
    AppendHexBytes(text, data, length);
    return text;
}

void AppendHexBytes(std::string& text, const uint8_t* data, size_t length) {
    // Written in place: the dump is formatted for every datagram each way. The last byte's
    // four-byte store needs one byte more, given back at the end.
    const size_t start = text.size();
    text.resize(start + length * 3 + 1);
    char* out = text.data() + start;
    for (size_t i = 0; i < length; ++i, out += 3)
        std::memcpy(out, kHexTexts[data[i]].data(), 4);
    text.pop_back();
}

const char* ResultText(int code) {
    switch (code) {
        case 0:
            return "SUCCESS\n";
        case 1:
            return "ERROR:"
                   "\xd0\xad\xd2\xe9\xd7\xd6\xb6\xce\xbb\xf2\xb8\xf1\xca\xbd\xb4\xed\xce\xf3\n";
        case 2:
            return "ERROR:\xb6\xd4\xd3\xa6\xd2\xb5\xce\xf1\xb2\xbb\xb4\xe6\xd4\xda\n";
        case 3:
            return "ERROR:"
                   "\xd3\xa6\xb4\xf0\xca\xfd\xbe\xdd\xb0\xfc\xb3\xa4\xb6\xc8\xb3\xac\xb9\xfd\xcf"
                   "\xde"
                   "\xd6\xc6\n";
        case 4:
            return "ERROR:\xb2\xd9\xd7\xf7\xb3\xac\xca\xb1\n";
        case 5:
            return "ERROR:\xb2\xd9\xd7\xf7\xca\xfd\xbe\xdd\xbf\xe2\xca\xb1\xd2\xec\xb3\xa3\n";
        case 6:
            return "ERROR:"
                   "\xb8\xc3\xd3\xc3\xbb\xa7\xd2\xd1\xbe\xad\xd4\xda\xbb\xa5\xb3\xe2\xd0\xcd\xd6"
                   "\xd5\xb6\xcb\xd7\xa2\xb2\xe1\n";
        default:
            return "ERROR:\xcf\xb5\xcd\xb3\xc6\xe4\xcb\xfc\xb4\xed\xce\xf3\n";
    }
}

bool IsQuietProto(uint32_t proto) {
    switch (proto) {
        case 0x1012:
        case 0x1014:
        case 0x1016:
        case 0x1018:
        case 0x101A:
        case 0x101C:
            return true;
        default:
            return false;
    }
}

std::string FormatReply(const uint8_t* reply) {
    static const char kStars[] = "*******************************\n";
    std::string text = kStars;
    AppendHexBytes(text, reply, 55);
    text += "\n";
    text += kStars;
    const int code = static_cast<int8_t>(reply[22]);
    char line[64];
    std::snprintf(line, sizeof line, "result = %d\n", code);
    text += line;
    text += ResultText(code);
    if (code == 0) {
        const uint32_t proto = (uint32_t(reply[16]) << 24) | (uint32_t(reply[17]) << 16) |
                               (uint32_t(reply[18]) << 8) | reply[19];
        std::snprintf(line, sizeof line, "dwProto = %x\n", proto);
        text += line;
        if (!IsQuietProto(proto))
            text += "xxxxxxxxxxxxxxx\n";
    }
    return text;
}

}  // namespace dgramlink
