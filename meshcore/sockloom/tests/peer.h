// A loopback peer for sockloom's tests. It speaks the packet format with its
// own small codec (its own RC4, Adler-32 and byte order code, no OpenSSL, zlib
// or sockloom), so that a fault shared by both sides of a test cannot hide.
//
// Thread safety: one test thread drives a peer. Every wait is bounded and
// returns as soon as the awaited bytes or event arrive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace peer {

using Bytes = std::vector<uint8_t>;

inline const std::string kDefaultKey = "58203716496271405938";

// RC4 keystream XOR, written from the algorithm's definition.
void rc4_xor(const std::string& key, uint8_t* data, size_t length);
uint32_t adler32(const uint8_t* data, size_t length);
// Continues an Adler-32 `value` over more bytes (adler32 starts from 1).
uint32_t adler32_update(uint32_t value, const uint8_t* data, size_t length);

struct Packet {
    uint32_t pkg_size = 0;
    uint8_t crypto_type = 0;
    uint32_t pkg_cmd = 0;
    uint32_t ver = 0;
    uint16_t session = 0;
    uint16_t pkg_rnd = 0;
    uint32_t alder_val = 0;
    Bytes body;
};

// Wire bytes of a packet. Type 16 leaves the header plain and alder_val as
// given; other types get the body's Adler-32 (plus `alder_delta`, to forge a
// mismatch) and a header enciphered with `key`. pkg_size 0 means 21 + body.
Bytes encode(Packet p, const std::string& key = kDefaultKey, uint32_t alder_delta = 0);
// Decodes one whole packet from wire bytes (header deciphered with `key`
// unless the type is 16). Empty when the bytes are too short.
std::optional<Packet> decode(const Bytes& wire, const std::string& key = kDefaultKey);

// A command-4 body: u16 host length, u16 path length, host, path, all
// enciphered with `key`.
Bytes cmd4_body(const std::string& host, const std::string& path,
                const std::string& key = kDefaultKey);

// A TCP listener on 127.0.0.1, port 0, accepting one connection at a time.
class Server {
public:
    explicit Server(int backlog = 8);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    uint16_t port() const { return port_; }
    std::string port_text() const { return std::to_string(port_); }
    int listen_fd() const { return listen_fd_; }
    // Accepts the next connection (closing a previous one).
    bool accept(int timeout_ms = 5000);
    // Reads exactly n bytes.
    bool read_exact(uint8_t* out, size_t n, int timeout_ms = 5000);
    // Reads one packet (header deciphered with the default key).
    std::optional<Packet> read_packet(int timeout_ms = 5000);
    // Reads until a header line "\r\n\r\n" has arrived; returns what came.
    std::string read_http_request(int timeout_ms = 5000);
    void write(const Bytes& bytes);
    void write(const std::string& text);
    // Writes one byte per send call.
    void write_bytewise(const Bytes& bytes);
    // True once the other side has closed (read returns 0 or an error).
    bool wait_closed(int timeout_ms = 5000);
    void close_connection();

private:
    int listen_fd_ = -1;
    int conn_fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace peer
