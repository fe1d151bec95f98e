/*
 * Checks the packet helpers against independent references: request layout and its MD5 check value
 * against OpenSSL, reply text against iconv's GBK conversion of UTF-8 expectations, the lower-case
 * hex dump, and drive-letter mapping through environment settings. Each test builds its own
 * buffers and restores the settings it changes.
 */
#include <gtest/gtest.h>
#include <iconv.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "modules/dgramlink/dgram_packet.h"
#include "modules/dgramlink/diagnostics.h"

namespace {

std::string OpenSslMd5Hex(const uint8_t* data, size_t length) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // EVP_Digest with EVP_md5 writes 16 bytes, which become 32 lower-case hex characters, the form
    // the request carries.
    EVP_Digest(data, length, digest, &size, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

std::string Gbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    std::string in = utf8;
    // GBK never takes more bytes than UTF-8 (2 for a 3-byte character, 1 for ASCII), so this size
    // always suffices; a failed conversion is reported and the partial output returned.
    std::string out(in.size() * 2 + 8, '\0');
    char* inp = in.data();
    size_t inLeft = in.size();
    char* outp = out.data();
    size_t outLeft = out.size();
    EXPECT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

std::vector<uint8_t> SampleHeader() {
    std::vector<uint8_t> header(22);
    for (size_t i = 0; i < header.size(); ++i)
        header[i] = static_cast<uint8_t>(0xA0 + i);
    return header;
}

TEST(DgramPacket, RequestLayoutForPayloadLengths) {
    const auto header = SampleHeader();
    // Covers the empty payload, a single byte, a mid size and the largest allowed.
    for (int32_t n : {0, 1, 300, dgramlink::kMaxPayload}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> payload(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            payload[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
        // Prefilled with 0xEE so the zero check below proves the builder clears everything after
        // the check value.
        std::vector<uint8_t> packet(dgramlink::kPacketSize, 0xEE);
        ASSERT_EQ(dgramlink::BuildRequest(header.data(), payload.data(), n, packet.data()), 54 + n);
        // Bytes 3-4 and 20-21 hold lengths written by the builder, so they are left out of the
        // copied list below.
        EXPECT_EQ((packet[3] << 8) | packet[4], 22 + n);
        EXPECT_EQ((packet[20] << 8) | packet[21], n);
        // Every byte the host owns is copied unchanged.
        for (size_t i : {0, 1, 2, 5, 8, 9, 12, 13, 14, 15, 16, 17, 18, 19})
            EXPECT_EQ(packet[i], header[i]) << i;
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), packet.begin() + 22));
        std::string check(reinterpret_cast<const char*>(packet.data()) + 22 + n, 32);
        EXPECT_EQ(check, OpenSslMd5Hex(packet.data(), 22 + static_cast<size_t>(n)));
        // Nothing after the check value: the rest of the buffer is zero.
        for (size_t i = 54 + static_cast<size_t>(n); i < packet.size(); ++i)
            ASSERT_EQ(packet[i], 0) << i;
    }
}

TEST(DgramPacket, RefusesWhatDoesNotFitOrIsMissing) {
    const auto header = SampleHeader();
    std::vector<uint8_t> payload(5000);
    std::vector<uint8_t> packet(dgramlink::kPacketSize);
    // Refused with -1: one byte over the limit, a negative length, a null header, and a null
    // payload with a non-zero length; a null payload of length 0 builds the bare 54-byte request.
    EXPECT_EQ(dgramlink::BuildRequest(header.data(), payload.data(), dgramlink::kMaxPayload + 1,
                                      packet.data()),
              -1);
    EXPECT_EQ(dgramlink::BuildRequest(header.data(), payload.data(), -1, packet.data()), -1);
    EXPECT_EQ(dgramlink::BuildRequest(nullptr, payload.data(), 4, packet.data()), -1);
    EXPECT_EQ(dgramlink::BuildRequest(header.data(), nullptr, 4, packet.data()), -1);
    EXPECT_EQ(dgramlink::BuildRequest(header.data(), nullptr, 0, packet.data()), 54);
}

TEST(DgramPacket, ReplyTextByResultCode) {
    struct Case {
        int8_t code;
        uint32_t proto;
        std::string tail;  // UTF-8, converted to code page 936 for the comparison
    };
    const Case cases[] = {
        {0, 0x1013, "result = 0\nSUCCESS\ndwProto = 1013\nxxxxxxxxxxxxxxx\n"},
        {0, 0x101A, "result = 0\nSUCCESS\ndwProto = 101a\n"},
        {1, 0, "result = 1\nERROR:协议字段或格式错误\n"},
        {2, 0, "result = 2\nERROR:对应业务不存在\n"},
        {3, 0x1013, "result = 3\nERROR:应答数据包长度超过限制\n"},
        {4, 0, "result = 4\nERROR:操作超时\n"},
        {5, 0, "result = 5\nERROR:操作数据库时异常\n"},
        {6, 0, "result = 6\nERROR:该用户已经在互斥型终端注册\n"},
        {7, 0, "result = 7\nERROR:系统其它错误\n"},
        {-1, 0, "result = -1\nERROR:系统其它错误\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        std::vector<uint8_t> reply(dgramlink::kPacketSize, 0);
        // Bytes 0..54 hold their own index, so the 55-byte hex dump is checked against distinct
        // values.
        for (int i = 0; i < 55; ++i)
            reply[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        reply[16] = static_cast<uint8_t>(c.proto >> 24);
        reply[17] = static_cast<uint8_t>(c.proto >> 16);
        reply[18] = static_cast<uint8_t>(c.proto >> 8);
        reply[19] = static_cast<uint8_t>(c.proto);
        reply[22] = static_cast<uint8_t>(c.code);
        std::string stars = "*******************************\n";
        // The expected text is a star line, the hex of the first 55 bytes, another star line, then
        // the GBK tail chosen by the code at byte 22 and the proto at 16..19.
        std::string expected =
            stars + dgramlink::HexBytes(reply.data(), 55) + "\n" + stars + Gbk(c.tail);
        EXPECT_EQ(dgramlink::FormatReply(reply.data()), expected);
    }
}

TEST(DgramPacket, HexBytesIsLowerCaseWithBlanks) {
    const uint8_t bytes[] = {0x00, 0xAB, 0x7f};
    // Each byte is two lower-case hex digits followed by a blank, including the last.
    EXPECT_EQ(dgramlink::HexBytes(bytes, 3), "00 ab 7f ");
}

TEST(DgramDiagnostics, DriveLettersMapThroughTheirSetting) {
    unsetenv("VT_DRIVE_D");
    // With VT_DRIVE_D unset the drive maps to nothing, giving "".
    EXPECT_EQ(dgramlink::MapDrivePath("d:\\mirodel.log"), "");
    setenv("VT_DRIVE_D", "/tmp/vt-drive-d", 1);
    EXPECT_EQ(dgramlink::MapDrivePath("d:\\mirodel.log"), "/tmp/vt-drive-d/mirodel.log");
    EXPECT_EQ(dgramlink::MapDrivePath("D:mirodel.log"), "/tmp/vt-drive-d/mirodel.log");
    unsetenv("VT_DRIVE_D");
    // A path without a drive letter passes through unchanged.
    EXPECT_EQ(dgramlink::MapDrivePath("/var/tmp/x.log"), "/var/tmp/x.log");
}

}  // namespace
