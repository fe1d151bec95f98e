// MD5 digest (RFC 1321) with a lower-case hexadecimal form.
//
// Contract: a context is used by one thread at a time. `Md5Final` leaves the running state
// untouched, so data may be added after a digest and the next digest covers the whole stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Vantor {

struct Md5Context {
    uint32_t a = 0x67452301;
    uint32_t b = 0xEFCDAB89;
    uint32_t c = 0x98BADCFE;
    uint32_t d = 0x10325476;
    uint32_t bitCountLow = 0;
    uint32_t bitCountHigh = 0;
    unsigned char block[64] = {};
    unsigned char digest[16] = {};
    unsigned char finalized = 0;
};

void Md5Update(Md5Context& context, const unsigned char* data, unsigned length);
// Writes the digest of everything added so far into `context.digest`.
void Md5Final(Md5Context& context);
std::string Md5ToHex(const unsigned char digest[16]);
// Finalizes once (while the flag is clear) and returns the hex digest.
std::string Md5HexDigest(Md5Context& context);
// Hex digest of the bytes.
std::string Md5HexOfBytes(std::string_view bytes);
// Hex digest of the UTF-8 bytes of `text` (up to its first NUL); null digests "".
void Md5HexOfText(std::wstring& out, const wchar_t* text);

}  // namespace Vantor
