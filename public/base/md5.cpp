/*
 * Computes MD5 digests and renders them as lowercase hex. Md5Update streams bytes into a context:
 * it buffers a partial 64-byte block, runs Transform on each full block and keeps a 64-bit bit
 * count in two 32-bit halves. Md5Final pads a copy of the context and writes the 16-byte digest.
 * Md5HexDigest runs Md5Final only while the finalized flag is clear, and Md5Update clears that
 * flag. Md5HexOfBytes and Md5HexOfText are one-shot wrappers; the latter hashes the UTF-8 form of
 * a wide text.
 */
#include "public/base/md5.h"

#include <cstring>

#include "public/base/text.h"

namespace Vantor {
namespace {

// Every caller passes n from 4 to 23, so neither shift reaches 32, where a shift of a 32-bit value
// would be undefined.
inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Little-endian whatever the host order: the bytes 01 02 03 04 read as 0x04030201.
inline uint32_t Load32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The inverse of Load32; the digest and the length trailer are both written little-endian.
inline void Store32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// One step adds the round function, the message word and the constant to a, rotates the sum, then
// adds b. Callers rotate the roles of a, b, c and d, so each run of four steps updates every
// variable once.
#define VT_MD5_STEP(f, a, b, c, d, x, t, s) \
    a += f(b, c, d) + (x) + (t);            \
    a = Rotl(a, s) + (b)

// VT_F yields y where a bit of x is set and z elsewhere, using one operation fewer than the and-or
// form. VT_G does the same with z as the selector.
#define VT_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define VT_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define VT_H(x, y, z) ((x) ^ (y) ^ (z))
#define VT_I(x, y, z) ((y) ^ ((x) | ~(z)))

// The RFC 1321 block transform, unrolled: this is the hot loop of every digest.
void Transform(uint32_t state[4], const unsigned char block[64]) {
    // The 64-byte block is read as sixteen little-endian words before the 64 steps.
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = Load32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    VT_MD5_STEP(VT_F, a, b, c, d, x[0], 0xd76aa478, 7);
    VT_MD5_STEP(VT_F, d, a, b, c, x[1], 0xe8c7b756, 12);
    VT_MD5_STEP(VT_F, c, d, a, b, x[2], 0x242070db, 17);
    VT_MD5_STEP(VT_F, b, c, d, a, x[3], 0xc1bdceee, 22);
    VT_MD5_STEP(VT_F, a, b, c, d, x[4], 0xf57c0faf, 7);
    VT_MD5_STEP(VT_F, d, a, b, c, x[5], 0x4787c62a, 12);
    VT_MD5_STEP(VT_F, c, d, a, b, x[6], 0xa8304613, 17);
    VT_MD5_STEP(VT_F, b, c, d, a, x[7], 0xfd469501, 22);
    VT_MD5_STEP(VT_F, a, b, c, d, x[8], 0x698098d8, 7);
    VT_MD5_STEP(VT_F, d, a, b, c, x[9], 0x8b44f7af, 12);
    VT_MD5_STEP(VT_F, c, d, a, b, x[10], 0xffff5bb1, 17);
    VT_MD5_STEP(VT_F, b, c, d, a, x[11], 0x895cd7be, 22);
    VT_MD5_STEP(VT_F, a, b, c, d, x[12], 0x6b901122, 7);
    VT_MD5_STEP(VT_F, d, a, b, c, x[13], 0xfd987193, 12);
    VT_MD5_STEP(VT_F, c, d, a, b, x[14], 0xa679438e, 17);
    VT_MD5_STEP(VT_F, b, c, d, a, x[15], 0x49b40821, 22);

    // Rounds two to four take the words in other orders, all mod 16: round two starts at 1 and
    // steps by 5, round three starts at 5 and steps by 3, round four starts at 0 and steps by 7.
    VT_MD5_STEP(VT_G, a, b, c, d, x[1], 0xf61e2562, 5);
    VT_MD5_STEP(VT_G, d, a, b, c, x[6], 0xc040b340, 9);
    VT_MD5_STEP(VT_G, c, d, a, b, x[11], 0x265e5a51, 14);
    VT_MD5_STEP(VT_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    VT_MD5_STEP(VT_G, a, b, c, d, x[5], 0xd62f105d, 5);
    VT_MD5_STEP(VT_G, d, a, b, c, x[10], 0x02441453, 9);
    VT_MD5_STEP(VT_G, c, d, a, b, x[15], 0xd8a1e681, 14);
    VT_MD5_STEP(VT_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    VT_MD5_STEP(VT_G, a, b, c, d, x[9], 0x21e1cde6, 5);
    VT_MD5_STEP(VT_G, d, a, b, c, x[14], 0xc33707d6, 9);
    VT_MD5_STEP(VT_G, c, d, a, b, x[3], 0xf4d50d87, 14);
    VT_MD5_STEP(VT_G, b, c, d, a, x[8], 0x455a14ed, 20);
    VT_MD5_STEP(VT_G, a, b, c, d, x[13], 0xa9e3e905, 5);
    VT_MD5_STEP(VT_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    VT_MD5_STEP(VT_G, c, d, a, b, x[7], 0x676f02d9, 14);
    VT_MD5_STEP(VT_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    VT_MD5_STEP(VT_H, a, b, c, d, x[5], 0xfffa3942, 4);
    VT_MD5_STEP(VT_H, d, a, b, c, x[8], 0x8771f681, 11);
    VT_MD5_STEP(VT_H, c, d, a, b, x[11], 0x6d9d6122, 16);
    VT_MD5_STEP(VT_H, b, c, d, a, x[14], 0xfde5380c, 23);
    VT_MD5_STEP(VT_H, a, b, c, d, x[1], 0xa4beea44, 4);
    VT_MD5_STEP(VT_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    VT_MD5_STEP(VT_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    VT_MD5_STEP(VT_H, b, c, d, a, x[10], 0xbebfbc70, 23);
    VT_MD5_STEP(VT_H, a, b, c, d, x[13], 0x289b7ec6, 4);
    VT_MD5_STEP(VT_H, d, a, b, c, x[0], 0xeaa127fa, 11);
    VT_MD5_STEP(VT_H, c, d, a, b, x[3], 0xd4ef3085, 16);
    VT_MD5_STEP(VT_H, b, c, d, a, x[6], 0x04881d05, 23);
    VT_MD5_STEP(VT_H, a, b, c, d, x[9], 0xd9d4d039, 4);
    VT_MD5_STEP(VT_H, d, a, b, c, x[12], 0xe6db99e5, 11);
    VT_MD5_STEP(VT_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    VT_MD5_STEP(VT_H, b, c, d, a, x[2], 0xc4ac5665, 23);

    VT_MD5_STEP(VT_I, a, b, c, d, x[0], 0xf4292244, 6);
    VT_MD5_STEP(VT_I, d, a, b, c, x[7], 0x432aff97, 10);
    VT_MD5_STEP(VT_I, c, d, a, b, x[14], 0xab9423a7, 15);
    VT_MD5_STEP(VT_I, b, c, d, a, x[5], 0xfc93a039, 21);
    VT_MD5_STEP(VT_I, a, b, c, d, x[12], 0x655b59c3, 6);
    VT_MD5_STEP(VT_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    VT_MD5_STEP(VT_I, c, d, a, b, x[10], 0xffeff47d, 15);
    VT_MD5_STEP(VT_I, b, c, d, a, x[1], 0x85845dd1, 21);
    VT_MD5_STEP(VT_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    VT_MD5_STEP(VT_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    VT_MD5_STEP(VT_I, c, d, a, b, x[6], 0xa3014314, 15);
    VT_MD5_STEP(VT_I, b, c, d, a, x[13], 0x4e0811a1, 21);
    VT_MD5_STEP(VT_I, a, b, c, d, x[4], 0xf7537e82, 6);
    VT_MD5_STEP(VT_I, d, a, b, c, x[11], 0xbd3af235, 10);
    VT_MD5_STEP(VT_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    VT_MD5_STEP(VT_I, b, c, d, a, x[9], 0xeb86d391, 21);

    // Adding the block's result onto the incoming state, rather than replacing it, chains each
    // block to the ones before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef VT_MD5_STEP
#undef VT_F
#undef VT_G
#undef VT_H
#undef VT_I

}  // namespace

void Md5Update(Md5Context& ctx, const unsigned char* data, unsigned length) {
    // Any call, even one with no data, clears the flag, so the next Md5HexDigest pads afresh.
    ctx.finalized = 0;
    if (length == 0)
        return;
    // The bytes already waiting in the block are the byte count mod 64. After 100 bytes,
    // bitCountLow is 800 and fill is 100 & 63 = 36.
    unsigned fill = (ctx.bitCountLow >> 3) & 63;
    // The low half gains length times eight, wrapping on overflow. A wrap shows as a sum smaller
    // than the addend and is carried into the high half, and the top three bits that the shift
    // dropped enter through length >> 29.
    uint32_t addedLow = length << 3;
    ctx.bitCountLow += addedLow;
    if (ctx.bitCountLow < addedLow)
        ++ctx.bitCountHigh;
    ctx.bitCountHigh += length >> 29;

    uint32_t state[4] = {ctx.a, ctx.b, ctx.c, ctx.d};
    unsigned space = 64 - fill;
    unsigned i = 0;
    // This branch runs only when the new data completes the waiting block. With fill 36 and length
    // 100, space is 28: the block is topped up and transformed, the loop transforms bytes 28 to
    // 91, and the last 8 bytes are buffered at offset 0.
    if (length >= space) {
        std::memcpy(ctx.block + fill, data, space);
        Transform(state, ctx.block);
        for (i = space; i + 63 < length; i += 64)
            Transform(state, data + i);
        fill = 0;
    }
    std::memcpy(ctx.block + fill, data + i, length - i);
    ctx.a = state[0];
    ctx.b = state[1];
    ctx.c = state[2];
    ctx.d = state[3];
}

void Md5Final(Md5Context& ctx) {
    // Finalize on a copy: padding overwrites the block buffer, and a digest taken in the middle
    // of a stream must not spoil the data that follows.
    Md5Context work = ctx;
    // The bit count is captured before padding, because padding advances the count.
    unsigned char length[8];
    Store32(length, work.bitCountLow);
    Store32(length + 4, work.bitCountHigh);
    static const unsigned char kPadding[64] = {0x80};
    unsigned fill = (work.bitCountLow >> 3) & 63;
    // Padding leaves exactly 56 bytes used in the last block, with 8 left for the length. With
    // fill 36 it pads 20 bytes; with fill 60 it pads 60 bytes, spilling into a second block. The
    // pad is 0x80 followed by zeros.
    unsigned padLength = fill < 56 ? 56 - fill : 120 - fill;
    Md5Update(work, kPadding, padLength);
    Md5Update(work, length, 8);
    // Only the digest is written back; the state, count and buffer of ctx stay as they were, so
    // updates can continue.
    Store32(ctx.digest, work.a);
    Store32(ctx.digest + 4, work.b);
    Store32(ctx.digest + 8, work.c);
    Store32(ctx.digest + 12, work.d);
}

// Each byte gives two characters, high nibble first.
std::string Md5ToHex(const unsigned char digest[16]) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex(32, '0');
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 15];
    }
    return hex;
}

std::string Md5HexDigest(Md5Context& ctx) {
    // Repeated calls without new data reuse the stored digest.
    if (!ctx.finalized) {
        Md5Final(ctx);
        ctx.finalized = 1;
    }
    return Md5ToHex(ctx.digest);
}

std::string Md5HexOfBytes(std::string_view bytes) {
    Md5Context ctx;
    Md5Update(ctx, reinterpret_cast<const unsigned char*>(bytes.data()),
              static_cast<unsigned>(bytes.size()));
    return Md5HexDigest(ctx);
}

// A null text hashes as an empty text. The hex digits are ASCII, so widening each character into
// out keeps the same digits.
void Md5HexOfText(std::wstring& out, const wchar_t* text) {
    std::string hex =
        Md5HexOfBytes(WideToUtf8(text != nullptr ? std::wstring(text) : std::wstring()));
    out.assign(hex.begin(), hex.end());
}

}  // namespace Vantor
