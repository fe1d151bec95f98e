/*
 * Builds and parses the 21-byte packet header that the tests' loopback peer uses, and runs a
 * one-connection TCP server that exchanges those packets. encode writes the fields big-endian,
 * fills in the size and the body's Adler-32, and enciphers header bytes 5..20 with RC4; decode
 * undoes this and picks the key from the type byte. Server::read_packet reads the plain first 21
 * bytes, decodes them only to learn pkg_size, then reads the rest and decodes the whole packet.
 * Every blocking read waits through poll with a timeout, so a silent peer makes the call fail
 * instead of hang.
 */
#include "meshcore/sockloom/tests/peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "testing/main/loopback_socket.h"

namespace peer {

// The same call enciphers and deciphers, because it XORs data with the keystream. Each call runs
// the key schedule again, so every call starts from the first keystream byte.
void rc4_xor(const std::string& key, uint8_t* data, size_t length) {
    uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<uint8_t>(key[i % key.size()])) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (size_t n = 0, i = 0, j = 0; n < length; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 0xFF];
    }
}

uint32_t adler32_update(uint32_t value, const uint8_t* data, size_t length) {
    // The blocked form: the sums are reduced once per run of at most 5552
    // bytes (the longest run after which b cannot overflow 32 bits), and a run
    // is taken 32 bytes at a time in lanes that the compiler turns into vector
    // code. Over a run of n bytes d[0..n-1] starting from (a, b):
    //   a' = a + sum d[i],   b' = b + n*a + sum (n - i) * d[i].
    // With lane j holding s[j] = sum of the run's bytes at j mod 32 and p[j] =
    // the running sum of s[j] after each 32-byte step, sum (n - i) * d[i]
    // over the whole steps is 32 * sum p[j] - sum j * s[j].
    constexpr size_t kRun = 5536;  // a multiple of 32, at most 5552
    constexpr size_t kLanes = 32;
    // a, the byte sum, sits in the low 16 bits and b, the sum of sums, in the high 16 bits.
    uint32_t a = value & 0xFFFF, b = value >> 16;
    while (length > 0) {
        const size_t n = length < kRun ? length : kRun;
        // Full 32-byte steps go through the lanes and the rest goes byte by byte: for n = 100,
        // whole is 96 and the last 4 bytes take the loop below. kRun is a multiple of 32, so only
        // the final run can leave such a tail.
        const size_t whole = n / kLanes * kLanes;
        if (whole > 0) {
            uint32_t s[kLanes] = {}, p[kLanes] = {};
            for (size_t at = 0; at < whole; at += kLanes)
                for (size_t j = 0; j < kLanes; ++j) {
                    s[j] += data[at + j];
                    p[j] += s[j];
                }
            uint64_t sum_s = 0, sum_p = 0, weighted = 0;
            for (size_t j = 0; j < kLanes; ++j) {
                sum_s += s[j];
                sum_p += p[j];
                weighted += uint64_t(j) * s[j];
            }
            // Worked in 64 bits because b + whole*a and the lane terms can pass 32 bits before the
            // modulo.
            const uint64_t bb = b + uint64_t(whole) * a + kLanes * sum_p - weighted;
            a = uint32_t((a + sum_s) % 65521);
            b = uint32_t(bb % 65521);
        }
        // a and b are below 65521 here, so the at most 31 tail bytes cannot overflow before the
        // reduction below.
        for (size_t i = whole; i < n; ++i) {
            a += data[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        data += n;
        length -= n;
    }
    // With no input the loop never runs, so adler32 of zero bytes returns its start value 1.
    return (b << 16) | a;
}

uint32_t adler32(const uint8_t* data, size_t length) {
    return adler32_update(1, data, length);
}

namespace {
// Big-endian writers and readers for the header fields.
void put32(uint8_t* p, uint32_t v) {
    p[0] = v >> 24;
    p[1] = v >> 16;
    p[2] = v >> 8;
    p[3] = v;
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = v >> 8;
    p[1] = v;
}
uint32_t get32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t get16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}
// The receiving side pairs type t with the sender's slot; slots 0 and 8 hold
// the key, every other slot is 20 zero bytes.
std::string key_for_received_type(uint8_t type, const std::string& key) {
    // Types 0..7 map to slots 8..15 and types 248..255 to slots 0..7, so only types 0 and 248 get
    // the key: type 0 gives slot 8 and the key, type 3 gives slot 11 and 20 zero bytes.
    int slot = type <= 7 ? type + 8 : type - 248;
    return (slot == 0 || slot == 8) ? key : std::string(20, '\0');
}
}  // namespace

// p is taken by value, so the size and checksum filled in here never reach the caller's packet.
// Example: a 4-byte body with pkg_size 0 gets pkg_size 25. The body is appended as given, without
// encipherment.
Bytes encode(Packet p, const std::string& key, uint32_t alder_delta) {
    if (p.pkg_size == 0)
        p.pkg_size = 21 + p.body.size();
    Bytes out(21);
    if (p.crypto_type != 16)
        p.alder_val = adler32(p.body.data(), p.body.size()) + alder_delta;
    put32(&out[0], p.pkg_size);
    out[4] = p.crypto_type;
    put32(&out[5], p.pkg_cmd);
    put32(&out[9], p.ver);
    put16(&out[13], p.session);
    put16(&out[15], p.pkg_rnd);
    put32(&out[17], p.alder_val);
    // Bytes 0..4 (size and type) stay plain, so a receiver can learn the length and choose the key
    // before deciphering. Only type 0 uses key; the other types except 16 use 20 zero bytes.
    if (p.crypto_type != 16)
        rc4_xor(p.crypto_type == 0 ? key : std::string(20, '\0'), &out[5], 16);
    out.insert(out.end(), p.body.begin(), p.body.end());
    return out;
}

std::optional<Packet> decode(const Bytes& wire, const std::string& key) {
    if (wire.size() < 21)
        return std::nullopt;
    // Only the copied header is deciphered and wire stays as it was, so the same buffer can be
    // decoded twice, as read_packet does.
    Bytes h(wire.begin(), wire.begin() + 21);
    if (h[4] != 16)
        rc4_xor(key_for_received_type(h[4], key), &h[5], 16);
    Packet p;
    p.pkg_size = get32(&h[0]);
    p.crypto_type = h[4];
    p.pkg_cmd = get32(&h[5]);
    p.ver = get32(&h[9]);
    p.session = get16(&h[13]);
    p.pkg_rnd = get16(&h[15]);
    p.alder_val = get32(&h[17]);
    p.body.assign(wire.begin() + 21, wire.end());
    return p;
}

Bytes cmd4_body(const std::string& host, const std::string& path, const std::string& key) {
    Bytes body;
    body.reserve(4 + host.size() + path.size());
    body.resize(4);
    put16(&body[0], uint16_t(host.size()));
    put16(&body[2], uint16_t(path.size()));
    body.insert(body.end(), host.begin(), host.end());
    body.insert(body.end(), path.begin(), path.end());
    // The two length fields are enciphered along with host and path in one keystream run.
    rc4_xor(key, body.data(), body.size());
    return body;
}

Server::Server(int backlog) {
    listen_fd_ = vt::testing::LoopbackSocket(SOCK_STREAM, port_, backlog);
    if (listen_fd_ < 0)
        throw std::runtime_error("peer: cannot listen");
}

Server::~Server() {
    close_connection();
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
}

void Server::close_connection() {
    if (conn_fd_ >= 0)
        ::close(conn_fd_);
    // Set to -1 even when nothing was open, so a second call, or the destructor after one, closes
    // nothing.
    conn_fd_ = -1;
}

static bool wait_readable(int fd, int timeout_ms) {
    pollfd pfd{fd, POLLIN, 0};
    // True only when poll reports the descriptor ready; a timeout or a poll error gives false. A
    // peer that closes also wakes poll, and the recv that follows returns 0.
    return ::poll(&pfd, 1, timeout_ms) > 0;
}

bool Server::accept(int timeout_ms) {
    close_connection();
    if (!wait_readable(listen_fd_, timeout_ms))
        return false;
    conn_fd_ = ::accept(listen_fd_, nullptr, nullptr);
    int one = 1;
    ::setsockopt(conn_fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return conn_fd_ >= 0;
}

bool Server::read_exact(uint8_t* out, size_t n, int timeout_ms) {
    size_t have = 0;
    while (have < n) {
        // Each wait gets the full timeout, so a peer that trickles bytes can keep one call going
        // longer than timeout_ms. On false, any bytes already received stay in out.
        if (!wait_readable(conn_fd_, timeout_ms))
            return false;
        ssize_t got = ::recv(conn_fd_, out + have, n - have, 0);
        if (got <= 0)
            return false;
        have += size_t(got);
    }
    return true;
}

std::optional<Packet> Server::read_packet(int timeout_ms) {
    Bytes wire(21);
    if (!read_exact(wire.data(), 21, timeout_ms))
        return std::nullopt;
    auto head = decode(wire);
    // The first decode sees the header and an empty body and serves only to read pkg_size. Sizes
    // below 21 or above 64 MiB end the read. The second decode deciphers the header again from the
    // unchanged wire.
    if (!head || head->pkg_size < 21 || head->pkg_size > (64u << 20))
        return std::nullopt;
    wire.resize(head->pkg_size);
    if (!read_exact(wire.data() + 21, head->pkg_size - 21, timeout_ms))
        return std::nullopt;
    return decode(wire);
}

std::string Server::read_http_request(int timeout_ms) {
    std::string text;
    char c;
    // One byte per read, so nothing after the blank line is taken from the socket. On a timeout or
    // a close, the partial text is returned.
    while (text.find("\r\n\r\n") == std::string::npos) {
        if (!read_exact(reinterpret_cast<uint8_t*>(&c), 1, timeout_ms))
            break;
        text.push_back(c);
    }
    return text;
}

void Server::write(const Bytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; after such an
        // error the remaining bytes are dropped without notice.
        ssize_t n = ::send(conn_fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += size_t(n);
    }
}

void Server::write(const std::string& text) {
    write(Bytes(text.begin(), text.end()));
}

void Server::write_bytewise(const Bytes& bytes) {
    // Send results are not checked. One call per byte lets the other side see the data arrive in
    // many small reads.
    for (uint8_t b : bytes)
        ::send(conn_fd_, &b, 1, MSG_NOSIGNAL);
}

bool Server::wait_closed(int timeout_ms) {
    uint8_t buf[4096];
    // Incoming data is read and thrown away. The timeout restarts after each read, and false means
    // nothing arrived within one full timeout.
    while (wait_readable(conn_fd_, timeout_ms)) {
        ssize_t got = ::recv(conn_fd_, buf, sizeof(buf), 0);
        if (got <= 0)
            return true;
    }
    return false;
}

}  // namespace peer
