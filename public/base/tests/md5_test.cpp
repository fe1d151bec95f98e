/*
 * Checks the MD5 helpers against known digests and against OpenSSL's EVP digest. HexOf feeds data
 * through Md5Update in fixed-size pieces and reads Md5HexDigest, so each pairing of length and
 * chunk size exercises the 64-byte block buffering. Further tests cover taking a digest mid-stream
 * and digesting wide text through its UTF-8 form.
 */
#include "public/base/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string OpensslMd5Hex(const unsigned char* data, size_t length) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data, length, digest, &size, EVP_md5(), nullptr);
    // Only the digest bytes are formatted; size goes unused because an MD5 digest is always 16
    // bytes.
    return Vantor::Md5ToHex(digest);
}

std::string HexOf(const std::vector<unsigned char>& data, size_t chunk) {
    Vantor::Md5Context ctx;
    for (size_t i = 0; i < data.size(); i += chunk) {
        // The last piece may be shorter: 200 bytes in chunks of 63 go in as 63, 63, 63 and 11.
        size_t n = std::min(chunk, data.size() - i);
        Vantor::Md5Update(ctx, data.data() + i, static_cast<unsigned>(n));
    }
    return Vantor::Md5HexDigest(ctx);
}

TEST(Md5Test, Rfc1321Suite) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"", L"d41d8cd98f00b204e9800998ecf8427e"},
        {L"a", L"0cc175b9c0f1b6a831c399e269772661"},
        {L"abc", L"900150983cd24fb0d6963f7d28e17f72"},
        {L"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"},
        {L"abcdefghijklmnopqrstuvwxyz", L"c3fcd3d76192e4007dfb496cca67e13b"},
        {L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         L"d174ab98d277d9f5a5611c2c9f419d9f"},
        {L"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         L"57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, want] : cases) {
        std::wstring hex;
        Vantor::Md5HexOfText(hex, text);
        EXPECT_EQ(hex, want) << text;
    }
}

TEST(Md5Test, EveryLengthAndChunkingMatchesOpenssl) {
    // A fixed seed keeps the input the same on every run, so a failure can be reproduced.
    std::mt19937 random(1321);
    std::vector<unsigned char> data(200);
    for (auto& byte : data)
        byte = static_cast<unsigned char>(random());
    // Lengths 0 through 200 cover every padding case: 55, where the length field still fits in the
    // final block; 56, where it spills into an extra block; and 64, 128 and 192, which end on a
    // block boundary.
    for (size_t length = 0; length <= data.size(); ++length) {
        std::vector<unsigned char> prefix(data.begin(), data.begin() + length);
        std::string want = OpensslMd5Hex(prefix.data(), prefix.size());
        for (size_t chunk :
             {size_t{1}, size_t{7}, size_t{63}, size_t{64}, size_t{65}, size_t{200}}) {
            ASSERT_EQ(HexOf(prefix, chunk), want) << "length " << length << " chunk " << chunk;
        }
    }
}

TEST(Md5Test, DigestInMidStreamDoesNotSpoilTheRest) {
    std::vector<unsigned char> data(150);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    Vantor::Md5Context ctx;
    Vantor::Md5Update(ctx, data.data(), 60);  // 60: padding would overwrite the buffered tail
    std::string first = Vantor::Md5HexDigest(ctx);
    EXPECT_EQ(first, OpensslMd5Hex(data.data(), 60));
    EXPECT_EQ(Vantor::Md5HexDigest(ctx), first);  // finalized once, same text
    // Updating after a digest continues the original stream, and the result equals the digest of
    // all 150 bytes, so taking a digest leaves the running state unchanged.
    Vantor::Md5Update(ctx, data.data() + 60, 90);
    EXPECT_EQ(Vantor::Md5HexDigest(ctx), OpensslMd5Hex(data.data(), data.size()));
}

TEST(Md5Test, WideTextDigestsItsUtf8) {
    std::wstring hex;
    Vantor::Md5HexOfText(hex, L"中文密码");
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAF\x86\xE7\xA0\x81";
    std::string want =
        OpensslMd5Hex(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
    // The narrow hex is widened one character at a time, which is exact because hex digits are
    // ASCII.
    EXPECT_EQ(hex, std::wstring(want.begin(), want.end()));
    EXPECT_EQ(hex.size(), 32u);
}

}  // namespace
