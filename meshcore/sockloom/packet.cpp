#include "meshcore/sockloom/packet.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "meshcore/sockloom/config_mgr.h"
#include "meshcore/sockloom/log.h"

namespace sockloom {

namespace {

// RC4 lives in OpenSSL's legacy provider. Loading it into the default library
// context would change the host's global OpenSSL state, so the framework keeps
// a private context and fetches the cipher once.
class Rc4_Cipher {
public:
    Rc4_Cipher() {
        libctx_ = OSSL_LIB_CTX_new();
        if (libctx_) {
            legacy_ = OSSL_PROVIDER_load(libctx_, "legacy");
            default_ = OSSL_PROVIDER_load(libctx_, "default");
            cipher_ = EVP_CIPHER_fetch(libctx_, "RC4", nullptr);
        }
        if (!cipher_)
            SL_LOG_ERROR("ARC4::ARC4|RC4 cipher unavailable (OpenSSL legacy provider missing)");
    }
    ~Rc4_Cipher() {
        EVP_CIPHER_free(cipher_);
        if (default_)
            OSSL_PROVIDER_unload(default_);
        if (legacy_)
            OSSL_PROVIDER_unload(legacy_);
        OSSL_LIB_CTX_free(libctx_);
    }
    const EVP_CIPHER* get() const { return cipher_; }

private:
    OSSL_LIB_CTX* libctx_ = nullptr;
    OSSL_PROVIDER* legacy_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
    EVP_CIPHER* cipher_ = nullptr;
};

const EVP_CIPHER* rc4_cipher() {
    static Rc4_Cipher cipher;
    return cipher.get();
}

Crypto_Key_Table default_key_table() {
    Crypto_Key_Table table{};
    for (size_t slot : {size_t{0}, size_t{8}})
        std::copy(DEFAULT_HEADER_KEY.begin(), DEFAULT_HEADER_KEY.end(), table[slot].begin());
    return table;
}

uint32_t load_u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t load_u16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void store_u32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
void store_u16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}

// Field offsets of the header.
constexpr size_t OFF_SIZE = 0, OFF_TYPE = 4, OFF_CMD = 5, OFF_VER = 9, OFF_SESSION = 13,
                 OFF_RND = 15, OFF_ALDER = 17;
constexpr size_t CIPHERED_BYTES = PKG_HEAD_SIZE - OFF_CMD;

// The keystream restarts for every header, so the 16 bytes XORed over a header
// are a constant of the key: they are computed once per slot (again after the
// key changes) instead of running a new RC4 state per packet.
struct Header_Masks {
    std::mutex mutex;
    std::atomic<bool> ready{false};
    std::array<std::array<uint8_t, CIPHERED_BYTES>, CRYPTO_KEY_SLOTS> masks{};
};

Header_Masks& header_masks() {
    static Header_Masks masks;
    return masks;
}

const uint8_t* header_mask(size_t slot) {
    Header_Masks& m = header_masks();
    if (!m.ready.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(m.mutex);
        if (!m.ready.load(std::memory_order_relaxed)) {
            for (size_t i = 0; i < CRYPTO_KEY_SLOTS; ++i) {
                m.masks[i].fill(0);
                if (!ARC4(crypto_keys[i].data()).update(m.masks[i].data(), CIPHERED_BYTES))
                    return nullptr;
            }
            m.ready.store(true, std::memory_order_release);
        }
    }
    return m.masks[slot].data();
}

int cipher_header(uint8_t* header, size_t slot) {
    const uint8_t* mask = header_mask(slot);
    if (!mask)
        return -1;
    for (size_t i = 0; i < CIPHERED_BYTES; ++i)
        header[OFF_CMD + i] ^= mask[i];
    return 0;
}

}  // namespace

Crypto_Key_Table crypto_keys = default_key_table();

namespace {

// Allocates what allocate_shared asks for (the packet with its shared count)
// and `tail` bytes behind it in one piece, and says where those bytes start.
template <class T>
struct Tail_Allocator {
    using value_type = T;
    Tail_Allocator(size_t tail_bytes, uint8_t** tail_at) : tail(tail_bytes), at(tail_at) {}
    template <class U>
    Tail_Allocator(const Tail_Allocator<U>& other) : tail(other.tail), at(other.at) {}
    T* allocate(size_t n) {
        constexpr size_t kAlign = alignof(std::max_align_t);
        const size_t head = (n * sizeof(T) + kAlign - 1) / kAlign * kAlign;
        auto* block = static_cast<uint8_t*>(::operator new(head + tail));
        *at = block + head;
        return reinterpret_cast<T*>(block);
    }
    void deallocate(T* block, size_t) { ::operator delete(block); }
    template <class U>
    bool operator==(const Tail_Allocator<U>&) const {
        return true;
    }
    template <class U>
    bool operator!=(const Tail_Allocator<U>&) const {
        return false;
    }

    size_t tail;
    uint8_t** at;  // only read while allocate_shared runs
};

}  // namespace

std::shared_ptr<Pkg> Pkg::make(uint32_t total_size, Fill fill) {
    uint8_t* bytes = nullptr;
    auto pkg = std::allocate_shared<Pkg>(Tail_Allocator<Pkg>(total_size, &bytes), Made{},
                                         total_size);
    pkg->buffer_ = bytes;
    if (fill == Fill::zeroed)
        std::memset(bytes, 0, total_size);
    return pkg;
}

bool set_header_key(std::string_view key) {
    if (key.size() != CRYPTO_KEY_LENGTH ||
        !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    for (size_t slot : {size_t{0}, size_t{8}})
        std::copy(key.begin(), key.end(), crypto_keys[slot].begin());
    header_masks().ready.store(false, std::memory_order_release);
    return true;
}

bool load_header_key_setting() {
    std::string key;
    if (!Config_Mgr::instance().get_string(HEADER_KEY_SETTING, key))
        return true;
    if (set_header_key(key))
        return true;
    SL_LOG_ERROR("crypto_keys|malformed " << HEADER_KEY_SETTING << " setting ignored");
    return false;
}

ARC4::ARC4(const uint8_t* key) : ctx_(nullptr) {
    const EVP_CIPHER* cipher = rc4_cipher();
    if (!cipher)
        return;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return;
    if (EVP_EncryptInit_ex2(ctx, cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(ctx, CRYPTO_KEY_LENGTH) != 1 ||
        EVP_EncryptInit_ex2(ctx, nullptr, key, nullptr, nullptr) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        return;
    }
    ctx_ = ctx;
}

ARC4::~ARC4() {
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_));
}

bool ARC4::update(uint8_t* data, size_t length) {
    if (!ctx_)
        return false;
    while (length > 0) {
        int chunk = static_cast<int>(std::min<size_t>(length, 1u << 30));
        int out = 0;
        if (EVP_EncryptUpdate(static_cast<EVP_CIPHER_CTX*>(ctx_), data, &out, data, chunk) != 1)
            return false;
        data += chunk;
        length -= chunk;
    }
    return true;
}

#if defined(__SSE2__)
// Adler-32 W bytes a step in vector registers (W = 16 with SSE2, 32 with AVX2); the sums are
// reduced modulo 65521 once per run of at most 5552 bytes, the most that cannot overflow them.
// Over a run of n steps of W bytes v_k[0..W-1], starting from (a, b):
//   a' = a + sum_k S_k, with S_k = sum_i v_k[i];
//   b' = b + W * (n * a + sum_k P_k) + sum_k sum_i (W - i) * v_k[i],
// with P_k = S_0 + ... + S_(k-1), the bytes of the run before step k. A run's kernel returns
// the three sums; the bytes after the last whole step are added one at a time.
struct Adler_Run {
    uint64_t bytes;     // sum_k S_k
    uint64_t before;    // sum_k P_k
    uint64_t weighted;  // sum_k sum_i (W - i) * v_k[i]
};

template <size_t W, class Kernel>
static uint32_t adler32_in_runs(uint32_t value, const uint8_t* data, size_t length,
                                Kernel kernel) {
    constexpr uint32_t kBase = 65521;
    constexpr size_t kRunSteps = 5552 / W;
    uint64_t a = value & 0xFFFF, b = value >> 16;
    while (length >= W) {
        const size_t steps = std::min(length / W, kRunSteps);
        const Adler_Run run = kernel(data, steps);
        data += steps * W;
        length -= steps * W;
        b = (b + W * (steps * a + run.before) + run.weighted) % kBase;
        a = (a + run.bytes) % kBase;
    }
    for (; length > 0; --length) {
        a += *data++;
        b += a;
    }
    return static_cast<uint32_t>((b % kBase) << 16 | (a % kBase));
}

static uint64_t lanes_sse2(__m128i v) {
    alignas(16) uint32_t lane[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), v);
    return uint64_t(lane[0]) + lane[1] + lane[2] + lane[3];
}

static Adler_Run adler_run_sse2(const uint8_t* data, size_t steps) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i first_weights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i last_weights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    __m128i sums = zero, before = zero, weighted = zero;
    for (size_t k = 0; k < steps; ++k, data += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
        before = _mm_add_epi32(before, sums);
        sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
        weighted =
            _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), first_weights));
        weighted =
            _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), last_weights));
    }
    return {lanes_sse2(sums), lanes_sse2(before), lanes_sse2(weighted)};
}
#endif

#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SOCKLOOM_ADLER_AVX2 1
// Where the processor has AVX2 (checked once at run time), 32 bytes a step: a step's bytes
// are multiplied by their weights (32 down to 1) and paired in one instruction, a quarter of
// the SSE2 kernel's work per byte.
__attribute__((target("avx2"))) static uint64_t lanes_avx2(__m256i v) {
    alignas(32) uint32_t lane[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lane), v);
    uint64_t sum = 0;
    for (uint32_t x : lane)
        sum += x;
    return sum;
}

__attribute__((target("avx2"))) static Adler_Run adler_run_avx2(const uint8_t* data,
                                                                size_t steps) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i weights =
        _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                         14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    __m256i sums = zero, before = zero, weighted = zero;
    for (size_t k = 0; k < steps; ++k, data += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
        before = _mm256_add_epi32(before, sums);
        sums = _mm256_add_epi32(sums, _mm256_sad_epu8(v, zero));
        weighted = _mm256_add_epi32(weighted,
                                    _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
    }
    return {lanes_avx2(sums), lanes_avx2(before), lanes_avx2(weighted)};
}
#endif

uint32_t body_adler32(const uint8_t* data, size_t length) {
#if defined(SOCKLOOM_ADLER_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return adler32_in_runs<32>(1, data, length, adler_run_avx2);
#endif
    return body_adler32_baseline(data, length);
}

uint32_t body_adler32_baseline(const uint8_t* data, size_t length) {
#if defined(__SSE2__)
    return adler32_in_runs<16>(1, data, length, adler_run_sse2);
#else
    uLong value = adler32(0L, Z_NULL, 0);  // 1
    while (length > 0) {
        uInt chunk = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
        value = adler32(value, data, chunk);
        data += chunk;
        length -= chunk;
    }
    return static_cast<uint32_t>(value);
#endif
}

int receive_key_slot(uint8_t crypto_type) {
    if (crypto_type <= 7)
        return crypto_type + 8;
    if (crypto_type >= 248)
        return crypto_type + 8 - 256;
    return -1;
}

int crypto(uint8_t* header) {
    uint8_t type = header[OFF_TYPE];
    if (type >= CRYPTO_KEY_SLOTS)
        return -1;
    return cipher_header(header, type);
}

int decrypto(uint8_t* header) {
    int slot = receive_key_slot(header[OFF_TYPE]);
    if (slot < 0)
        return -1;
    return cipher_header(header, static_cast<size_t>(slot));
}

// Byte-order conversion is its own inverse, so one routine serves both ways.
static void swap_header_fields(uint8_t* h, bool skip_first_fields) {
    if (!skip_first_fields) {
        store_u32(h + OFF_SIZE, htonl(load_u32(h + OFF_SIZE)));
        store_u32(h + OFF_CMD, htonl(load_u32(h + OFF_CMD)));
        store_u32(h + OFF_VER, htonl(load_u32(h + OFF_VER)));
    }
    store_u16(h + OFF_SESSION, htons(load_u16(h + OFF_SESSION)));
    store_u16(h + OFF_RND, htons(load_u16(h + OFF_RND)));
    store_u32(h + OFF_ALDER, htonl(load_u32(h + OFF_ALDER)));
}

void header_to_network(uint8_t* h, bool partly_converted) {
    swap_header_fields(h, partly_converted);
}

void header_to_host(uint8_t* h) {
    swap_header_fields(h, false);
}

int seal_body(Pkg& pkg) {
    PacketHeader* h = pkg.header();
    const uint8_t type = h->crypto_type;
    if (type == CRYPTO_PLAIN)
        return 0;
    // The header's keystream is made here if it is not yet, so that
    // seal_header cannot fail.
    if (type > CRYPTO_PLAIN || !header_mask(type)) {
        SL_LOG_ERROR("Work_Socket::crypto|crypto_type=" << unsigned(type));
        return -1;
    }
    h->alder_val = body_adler32(pkg.body(), pkg.body_size());
    return 0;
}

void seal_header(Pkg& pkg, uint16_t session, uint16_t pkg_rnd, bool partly_converted) {
    PacketHeader* h = pkg.header();
    const uint8_t type = h->crypto_type;
    h->session = session;
    h->pkg_rnd = pkg_rnd;
    header_to_network(pkg.data(), partly_converted);
    if (type != CRYPTO_PLAIN)
        crypto(pkg.data());
}

int seal_pkg(Pkg& pkg, uint16_t session, uint16_t pkg_rnd, bool partly_converted) {
    if (seal_body(pkg) != 0)
        return -1;
    seal_header(pkg, session, pkg_rnd, partly_converted);
    return 0;
}

Packet_Reader::Packet_Reader(uint32_t max_pkg_size) : max_pkg_size_(max_pkg_size) {}

Packet_Reader::Event Packet_Reader::next(const uint8_t*& data, size_t& length) {
    switch (state_) {
        case State::failed:
            length = 0;
            return Event::need_more;
        case State::ready:
            return finish_packet();
        case State::head: {
            uint32_t take = std::min<size_t>(length, PKG_HEAD_SIZE - head_have_);
            std::memcpy(head_ + head_have_, data, take);
            head_have_ += take;
            data += take;
            length -= take;
            if (head_have_ < PKG_HEAD_SIZE)
                return Event::need_more;
            if (head_[OFF_TYPE] != CRYPTO_PLAIN && decrypto(head_) != 0) {
                header_ = PacketHeader{};
                header_.crypto_type = head_[OFF_TYPE];
                state_ = State::failed;
                return Event::bad_crypto_type;
            }
            header_to_host(head_);
            std::memcpy(&header_, head_, PKG_HEAD_SIZE);
            if (header_.pkg_size <= 20 || header_.pkg_size > max_pkg_size_) {
                state_ = State::failed;
                return Event::bad_size;
            }
            // The header is copied in now and the body as it arrives: the packet is
            // handed out only when every byte has been written.
            pkg_ = Pkg::make(header_.pkg_size, Pkg::Fill::written_by_owner);
            std::memcpy(pkg_->data(), head_, PKG_HEAD_SIZE);
            pkg_->cmd = header_.pkg_cmd;
            pkg_->ver = header_.ver;
            body_have_ = 0;
            state_ = header_.pkg_size == PKG_HEAD_SIZE ? State::ready : State::body;
            return Event::header;
        }
        case State::body: {
            uint32_t want = pkg_->body_size() - body_have_;
            uint32_t take = std::min<size_t>(length, want);
            if (take > 0)
                std::memcpy(pkg_->body() + body_have_, data, take);
            body_have_ += take;
            data += take;
            length -= take;
            if (body_have_ < pkg_->body_size())
                return Event::need_more;
            return finish_packet();
        }
    }
    return Event::need_more;
}

uint8_t* Packet_Reader::body_space(size_t& length) {
    if (state_ != State::body) {
        length = 0;
        return nullptr;
    }
    length = pkg_->body_size() - body_have_;
    return pkg_->body() + body_have_;
}

void Packet_Reader::body_arrived(size_t n) {
    if (state_ == State::body)
        body_have_ += static_cast<uint32_t>(std::min<size_t>(n, pkg_->body_size() - body_have_));
}

Packet_Reader::Event Packet_Reader::finish_packet() {
    head_have_ = 0;
    if (header_.crypto_type != CRYPTO_PLAIN && pkg_->body_size() > 0) {
        computed_alder_ = body_adler32(pkg_->body(), pkg_->body_size());
        if (computed_alder_ != header_.alder_val) {
            state_ = State::failed;
            return Event::bad_checksum;
        }
    }
    state_ = State::head;
    return Event::packet;
}

}  // namespace sockloom
