// The wire format of sockloom: the 21-byte packet header, the packet in
// memory (`Pkg`), the header-key table (`crypto_keys`), the RC4 header cipher
// (`ARC4`, `crypto`, `decrypto`), the send-side sealing of a packet and the
// receive-side framing (`Packet_Reader`).
//
// The header cipher XORs the same 16 keystream bytes over every header sent
// with one key, and bodies travel in the clear: it keeps peers compatible and
// gives no confidentiality.
//
// Thread safety: `Pkg` and `Packet_Reader` are not synchronised (one owner at a
// time). `crypto_keys` is written before any connection exists and only read
// afterwards. `ARC4`, `crypto`, `decrypto` and the sealing steps share no
// state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace sockloom {

constexpr uint32_t PKG_HEAD_SIZE = 21;
constexpr uint8_t CRYPTO_PLAIN = 16;
constexpr uint32_t DEFAULT_MAX_PKG_SIZE = 5242880;
constexpr size_t CRYPTO_KEY_SLOTS = 16;
constexpr size_t CRYPTO_KEY_LENGTH = 20;
constexpr std::string_view DEFAULT_HEADER_KEY = "58203716496271405938";
// The setting that overrides the header key (exactly 20 ASCII digits).
constexpr const char* HEADER_KEY_SETTING = "sockloom.crypto.header_key";

// Packed, so that it can lie over the first 21 bytes of a packet buffer.
#pragma pack(push, 1)
struct PacketHeader {
    uint32_t pkg_size;
    uint8_t crypto_type;
    uint32_t pkg_cmd;
    uint32_t ver;
    uint16_t session;
    uint16_t pkg_rnd;
    uint32_t alder_val;
};
#pragma pack(pop)
static_assert(sizeof(PacketHeader) == PKG_HEAD_SIZE);

// One packet: a single buffer of `size` bytes, header then body. Until it is
// sealed for sending, and after it has been received, the header in the buffer
// is in host byte order.
class Pkg {
public:
    // Whether the buffer starts zeroed, or is left for its owner to write in
    // full before anything reads or sends it (a received packet, a body
    // serialised straight into place): zeroing it would touch every byte twice.
    enum class Fill { zeroed, written_by_owner };

    // A packet of `total_size` bytes. The packet, its shared count and its
    // bytes are one allocation (a packet is made for every block sent).
    static std::shared_ptr<Pkg> make(uint32_t total_size, Fill fill = Fill::zeroed);

private:
    struct Made {};

public:
    // Only through make (which gives it its bytes).
    Pkg(Made, uint32_t total_size) : size(total_size), cmd(0), ver(0) {}
    Pkg(const Pkg&) = delete;
    Pkg& operator=(const Pkg&) = delete;

    uint8_t* data() { return buffer_; }
    const uint8_t* data() const { return buffer_; }
    PacketHeader* header() { return reinterpret_cast<PacketHeader*>(buffer_); }
    const PacketHeader* header() const { return reinterpret_cast<const PacketHeader*>(buffer_); }
    uint8_t* body() { return buffer_ + PKG_HEAD_SIZE; }
    const uint8_t* body() const { return buffer_ + PKG_HEAD_SIZE; }
    uint32_t body_size() const { return size - PKG_HEAD_SIZE; }

    uint32_t size;
    uint32_t cmd;
    uint32_t ver;

private:
    uint8_t* buffer_ = nullptr;  // behind the packet, in its allocation
};

// 16 slots of 20 bytes. Slots 0 and 8 hold the header key, the others zeros.
using Crypto_Key_Table = std::array<std::array<uint8_t, CRYPTO_KEY_LENGTH>, CRYPTO_KEY_SLOTS>;
extern Crypto_Key_Table crypto_keys;

// Writes `key` into slots 0 and 8; false (table unchanged) unless it is exactly
// 20 ASCII digits.
bool set_header_key(std::string_view key);
// Applies the header-key setting when one is supplied; false when the setting
// is present but malformed (the table then keeps its key). The key is never logged.
bool load_header_key_setting();

// One RC4 state over a 20-byte key; each encipher or decipher step makes its own.
class ARC4 {
public:
    explicit ARC4(const uint8_t* key);
    ~ARC4();
    ARC4(const ARC4&) = delete;
    ARC4& operator=(const ARC4&) = delete;

    bool ok() const { return ctx_ != nullptr; }
    // Enciphers (or deciphers: RC4 is its own inverse) in place.
    bool update(uint8_t* data, size_t length);

private:
    void* ctx_;
};

// Adler-32 with starting value 1 (an empty body gives 1).
uint32_t body_adler32(const uint8_t* data, size_t length);
// The same without the processor's widest vector path (the one every machine
// can take); tests compare both.
uint32_t body_adler32_baseline(const uint8_t* data, size_t length);

// Slot that deciphers a received header of `crypto_type` (0..7 -> +8,
// 248..255 -> +8-256); -1 for a type that is refused. Not for type 16.
int receive_key_slot(uint8_t crypto_type);

// Enciphers bytes 5..20 of a header in network order with the slot named by
// its crypto_type; -1 when the type is above 15. The keystream restarts for
// every header, so each slot's 16 header bytes of keystream are computed once
// and XORed; `set_header_key` renews them (call it before any connection).
int crypto(uint8_t* header);
// Deciphers a received header by the key-slot rule; 0, or -1 when refused.
int decrypto(uint8_t* header);

// Header field conversions between host order (as `PacketHeader` in memory)
// and network order, in place. With `partly_converted`, only session, pkg_rnd
// and alder_val are converted (the rest already is).
void header_to_network(uint8_t* header, bool partly_converted = false);
void header_to_host(uint8_t* header);

// Sealing a packet for sending, in two steps: seal_body writes the body's
// checksum (unless the type is 16), the long step, which needs no packet
// number; -1 (packet unusable) when the crypto_type is above 16. seal_header,
// for a packet that seal_body took, stamps session and pkg_rnd, converts the
// header to network order and enciphers it: a few bytes' work, short enough
// for a sender to do while it holds the number and queues the packet.
int seal_body(Pkg& pkg);
void seal_header(Pkg& pkg, uint16_t session, uint16_t pkg_rnd, bool partly_converted = false);
// Both steps; -1 as seal_body.
int seal_pkg(Pkg& pkg, uint16_t session, uint16_t pkg_rnd, bool partly_converted = false);

// Receive-side framing over a byte stream: collects a header, deciphers and
// checks it, collects the body and checks its Adler-32. A connection feeds it
// every byte it reads and acts on the events; after an error event the stream
// cannot be resynchronised and the connection is to be closed.
class Packet_Reader {
public:
    enum class Event {
        need_more,        // all bytes consumed, packet incomplete
        header,           // a valid header was decoded; header() holds it
        packet,           // a whole packet; take it with take_packet()
        bad_crypto_type,  // header type refused by the key-slot rule
        bad_size,         // pkg_size outside 21 .. max
        bad_checksum,     // body Adler-32 differs; computed_alder() has ours
    };

    explicit Packet_Reader(uint32_t max_pkg_size = DEFAULT_MAX_PKG_SIZE);

    // Consumes bytes from the front of [data, data + length) up to the next
    // event and advances both.
    Event next(const uint8_t*& data, size_t& length);

    // While a body is being collected, where its missing bytes go (null, and
    // `length` 0, otherwise): a connection may read a large body straight into
    // the packet instead of through its own buffer, then report the bytes with
    // body_arrived and call next (with no new bytes) for the event.
    uint8_t* body_space(size_t& length);
    // Takes `n` bytes (at most the length body_space gave) as written there.
    void body_arrived(size_t n);

    // The last decoded header in host order (after a bad_crypto_type event only
    // crypto_type is meaningful).
    const PacketHeader& header() const { return header_; }
    uint32_t computed_alder() const { return computed_alder_; }
    std::shared_ptr<Pkg> take_packet() { return std::move(pkg_); }
    // Bytes of the current header still missing (21 between packets).
    uint32_t header_missing() const { return PKG_HEAD_SIZE - head_have_; }

private:
    enum class State { head, body, ready, failed };
    Event finish_packet();

    uint32_t max_pkg_size_;
    State state_ = State::head;
    uint8_t head_[PKG_HEAD_SIZE] = {};
    uint32_t head_have_ = 0;
    uint32_t body_have_ = 0;
    PacketHeader header_{};
    uint32_t computed_alder_ = 0;
    std::shared_ptr<Pkg> pkg_;
};

}  // namespace sockloom
