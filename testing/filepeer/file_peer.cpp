/*
 * Runs a loopback test server for the framed packet protocol with enciphered headers, listening on
 * two sockets: an entry socket that answers a service request with an address (by default the file
 * socket's), and a file socket that takes uploads and serves downloads. One accepting thread
 * starts a worker thread per connection; the worker reads packets through PacketStream, records
 * them when recording is on, and passes them to HandleEntry or HandleFile, whose replies
 * FrameHeader frames and WriteAllV sends as gathered writes. Stored files, settings, the fault to
 * act out and the recorded packets are shared under mutex_, and handlers copy what they need
 * before acting. A DigestThread hashes each upload while its connection goes on reading blocks.
 */
#include "testing/filepeer/file_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>

#include "meshcore/sockloom/tests/peer.h"
#include "testing/filepeer/filepeer_download.pb.h"
#include "testing/filepeer/filepeer_enter.pb.h"
#include "testing/filepeer/filepeer_upload.pb.h"
#include "testing/main/loopback_socket.h"

namespace filepeer {

namespace {

// Writes the pieces whole, in order.
bool WriteAllV(int fd, iovec* parts, int count) {
    // sendmsg may send only part of the pieces, so each round moves past what went out and sends
    // the rest; the caller's iovec array is changed in place.
    while (count > 0) {
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = static_cast<size_t>(count);
        ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        // Skips every piece sent whole. For example, with pieces of 21, 4 and 100 bytes and n =
        // 30, the first two are skipped, leaving n = 5.
        while (count > 0 && static_cast<size_t>(n) >= parts->iov_len) {
            n -= static_cast<ssize_t>(parts->iov_len);
            ++parts, --count;
        }
        // The piece sent in part keeps only its unsent tail: in the example above, the 100-byte
        // piece starts 5 bytes later and is 95 bytes long.
        if (count > 0) {
            parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + n;
            parts->iov_len -= static_cast<size_t>(n);
        }
    }
    return true;
}

// Big-endian, as the frame header stores its sizes, commands and checksum.
uint32_t Get32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// The header keystream restarts for every packet, so its 16 bytes are a
// constant of the key: taken once from the test codec's RC4.
struct HeaderMasks {
    std::array<uint8_t, 16> key{};   // the default key's keystream
    std::array<uint8_t, 16> zero{};  // a zero key's
    // XORing zeros with the RC4 keystream leaves the keystream itself, which is the mask.
    HeaderMasks() {
        peer::rc4_xor(peer::kDefaultKey, key.data(), key.size());
        peer::rc4_xor(std::string(20, '\0'), zero.data(), zero.size());
    }
};

const HeaderMasks& Masks() {
    static const HeaderMasks masks;
    return masks;
}

// The mask that deciphers a received header of `type` (as peer::decode pairs
// types with key slots: slots 0 and 8 hold the key, the others are zero).
const uint8_t* ReceiveMask(uint8_t type) {
    // Type 0 maps to slot 8 and type 248 to slot 0, so only those two types use the key mask.
    // Every other type gets the zero key's mask.
    const int slot = type <= 7 ? type + 8 : type - 248;
    return (slot == 0 || slot == 8) ? Masks().key.data() : Masks().zero.data();
}

// The packets of one connection, read through one large buffer: most reads
// bring many packets, and none is copied out of the buffer.
class PacketStream {
public:
    // Starts with a 1 MiB buffer; Fill grows it for any larger packet.
    PacketStream(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop), buf_(1 << 20) {}

    // The next packet: its deciphered command and its body, valid until the
    // next call. False when the connection ends, the peer stops or the size
    // is impossible.
    bool Next(uint32_t& cmd, const uint8_t*& body, size_t& body_size) {
        // Drops the packet handed out by the previous call, which is why its body pointer lasts
        // only until this call.
        begin_ += consumed_;
        consumed_ = 0;
        // The 21-byte header: size (4), type (1), then 16 enciphered bytes holding the command at
        // offset 5.
        if (!Fill(21))
            return false;
        uint8_t* h = buf_.data() + begin_;
        const uint32_t size = Get32(h);
        // The size counts the header, so anything under 21 cannot be a packet; the 64 MiB cap also
        // keeps body sizes within int for the protobuf parsers.
        if (size < 21 || size > (64u << 20))
            return false;
        if (!Fill(size))
            return false;
        // Fill may have moved or grown the buffer, so the header is found again.
        h = buf_.data() + begin_;
        uint8_t plain[16];
        std::memcpy(plain, h + 5, 16);
        // A header of type 16 is taken without deciphering.
        if (h[4] != 16) {
            const uint8_t* mask = ReceiveMask(h[4]);
            for (int i = 0; i < 16; ++i)
                plain[i] ^= mask[i];
        }
        cmd = Get32(plain);
        body = h + 21;
        body_size = size - 21;
        // The whole packet, header included, is dropped on the next call.
        consumed_ = size;
        return true;
    }

private:
    // Until `need` bytes from begin_ are in the buffer.
    bool Fill(size_t need) {
        // Compacts and reads only when the buffered bytes fall short. For example, with begin_ =
        // 1000, end_ = 1010 and need = 21, the 10 bytes move to the front and reads go on until
        // end_ reaches 21.
        if (end_ - begin_ >= need)
            return true;
        if (begin_ > 0) {
            std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (buf_.size() < need)
            buf_.resize(need);
        while (end_ < need) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms poll lets a stopping peer end the read even when no bytes come.
            const int r = ::poll(&p, 1, 50);
            if (stop_)
                return false;
            if (r <= 0)
                continue;
            // Reads as much as fits, not just `need`, so one recv often brings the following
            // packets too.
            const ssize_t got = ::recv(fd_, buf_.data() + end_, buf_.size() - end_, 0);
            // Zero means the other side closed; any error also ends the stream.
            if (got <= 0)
                return false;
            end_ += static_cast<size_t>(got);
        }
        return true;
    }

    int fd_;
    const std::atomic<bool>& stop_;
    std::vector<uint8_t> buf_;
    // Bytes [begin_, end_) are buffered; consumed_ is the size of the packet last handed out.
    size_t begin_ = 0, end_ = 0, consumed_ = 0;
};

// The sub-command word that every packet sent here carries first in its body.
const uint8_t kSubZero[4] = {0, 0, 0, 0};

using Pieces = std::initializer_list<std::pair<const void*, size_t>>;

// The enciphered header of a packet of `cmd` (type 0, version 1) whose body is
// sub-command 0 followed by the pieces.
void FrameHeader(uint8_t* header, uint32_t cmd, Pieces pieces) {
    // The body is the 4-byte sub-command plus every piece, and the checksum covers all of it,
    // starting from Adler-32's initial value 1.
    size_t body = 4;
    uint32_t adler = peer::adler32_update(1, kSubZero, 4);
    for (auto& [data, size] : pieces) {
        body += size;
        adler = peer::adler32_update(adler, static_cast<const uint8_t*>(data), size);
    }
    // Zeroing sets the type byte to 0 and leaves bytes 13 to 16 zero.
    std::memset(header, 0, 21);
    // The size includes the 21 header bytes.
    Put32(header, static_cast<uint32_t>(21 + body));
    Put32(header + 5, cmd);
    Put32(header + 9, 1);
    Put32(header + 17, adler);
    // Type 0 pairs with the key's mask on reading (ReceiveMask), so the same mask enciphers bytes
    // 5 to 20 here.
    const uint8_t* mask = Masks().key.data();
    for (int i = 0; i < 16; ++i)
        header[5 + i] ^= mask[i];
}

// Appends the packet's pieces, after its header, to a gathered write.
void AddPacket(std::vector<iovec>& parts, uint8_t* header, Pieces pieces) {
    // The iovecs point into `header` and the pieces, which must stay alive until the write is
    // done.
    parts.push_back({header, 21});
    // Empty pieces below are left out of the write; they add nothing to the size or the checksum
    // anyway.
    parts.push_back({const_cast<uint8_t*>(kSubZero), 4});
    for (auto& [data, size] : pieces)
        if (size > 0)
            parts.push_back({const_cast<void*>(data), size});
}

// Writes one packet without gathering its pieces into one buffer first.
bool SendPacket(int fd, uint32_t cmd, Pieces pieces) {
    uint8_t header[21];
    FrameHeader(header, cmd, pieces);
    std::vector<iovec> parts;
    AddPacket(parts, header, pieces);
    return WriteAllV(fd, parts.data(), static_cast<int>(parts.size()));
}

// A varint as protobuf writes it; returns the bytes used.
size_t PutVarint(uint8_t* out, uint64_t v) {
    // Seven bits at a time, lowest first, with the high bit marking that more follow. For example,
    // 300 becomes 0xAC 0x02; a uint64 takes at most 10 bytes.
    size_t n = 0;
    while (v >= 0x80) {
        out[n++] = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    out[n++] = static_cast<uint8_t>(v);
    return n;
}

std::string HexOf(const unsigned char* digest, unsigned len) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        // Two lowercase hex digits per byte, high nibble first.
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

// An MD5 fed in pieces; Hex finishes the digest, so it is taken once, after the last Update.
class Md5Stream {
public:
    Md5Stream() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr); }
    ~Md5Stream() { EVP_MD_CTX_free(ctx_); }
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;
    void Update(const void* data, size_t size) { EVP_DigestUpdate(ctx_, data, size); }
    std::string Hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx_, digest, &len);
        return HexOf(digest, len);
    }

private:
    EVP_MD_CTX* ctx_;
};

std::string Md5Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
    return HexOf(digest, len);
}

// A download goes out in gathered writes of up to this many chunks and bytes.
constexpr size_t kSendBatchPackets = 16;
// A batch stops once it reaches this many bytes, so it can pass the limit by up to one chunk. For
// example, with 768 KiB chunks a batch holds two chunks, 1.5 MiB.
constexpr size_t kSendBatchBytes = 1 << 20;

// Upload bytes are digested in runs of this many.
constexpr size_t kDigestRun = 256 * 1024;

// The block of an upload block request that holds nothing but it (field 1,
// length-delimited, as the engine writes it): its bytes, read in place.
// False for any other layout, which the schema's parser then reads.
bool OnlyBlock(const uint8_t* message, size_t size, const uint8_t*& bytes, size_t& count) {
    // 0x0A is the tag of field 1 with wire type 2 (length-delimited).
    if (size < 2 || message[0] != 0x0A)
        return false;
    uint64_t length = 0;
    size_t at = 1;
    // Reads the length varint, at most five bytes (shift stays under 35).
    for (int shift = 0; at < size && shift < 35; shift += 7) {
        const uint8_t b = message[at++];
        length |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            // The block must fill the rest of the message exactly. For example, with size 7, the
            // bytes 0x0A 0x05 then 5 bytes give at = 2, and 5 == 7 - 2, so count is 5.
            if (length != size - at)
                return false;
            bytes = message + at;
            count = static_cast<size_t>(length);
            return true;
        }
    }
    return false;
}

int32_t Adler1M(const std::string& data) {
    // The checksum covers only the first 1 MiB (1048576 bytes); a 3 MiB file is checked on its
    // first third.
    const size_t n = std::min<size_t>(data.size(), 1048576);
    return static_cast<int32_t>(peer::adler32(reinterpret_cast<const uint8_t*>(data.data()), n));
}

}  // namespace

// The MD5 of an upload, taken on a thread of its own from runs of bytes
// handed to it, so the connection's thread goes on reading meanwhile. A run
// must stay in place until Wait() has returned.
class DigestThread {
public:
    // thread_ is the last member declared, so the queue, lock and digest already exist when Run
    // starts.
    DigestThread() : thread_([this] { Run(); }) {}
    ~DigestThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Run returns as soon as it sees stop_, so runs still queued are dropped, not
            // digested.
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    DigestThread(const DigestThread&) = delete;
    DigestThread& operator=(const DigestThread&) = delete;

    void Add(const char* data, size_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        runs_.push_back({data, size});
        wake_.notify_all();
    }
    // Until every run handed over is digested.
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        // busy_ covers the run Run has already taken off the queue but is still hashing.
        done_.wait(lock, [this] { return runs_.empty() && !busy_; });
    }
    std::string Hex() {
        Wait();
        return md5_.Hex();
    }

private:
    // The lock is held except while hashing, so Add can queue new runs during a long Update.
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !runs_.empty(); });
            if (stop_)
                return;
            const auto [data, size] = runs_.front();
            runs_.pop_front();
            busy_ = true;
            lock.unlock();
            md5_.Update(data, size);
            lock.lock();
            busy_ = false;
            // Wakes waiters only once the queue is empty; a Wait woken by a run that is still
            // hashing would see busy_ and go back to sleep.
            if (runs_.empty())
                done_.notify_all();
        }
    }

    Md5Stream md5_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::pair<const char*, size_t>> runs_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

struct FilePeer::Upload {
    Upload() = default;
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;
    // The digest stops before the bytes it reads go.
    ~Upload() { digest.reset(); }
    void Clear() {
        // Joins the digest thread before `data` changes under the bytes it may still be reading.
        digest.reset();
        data.clear();
        size = 0;
        md5.clear();
        adler = 0;
        active = false;
        digested = 0;
    }

    std::string data;
    uint64_t size = 0;
    std::string md5;
    int32_t adler = 0;
    bool active = false;
    // Null until an upload head starts an upload; CatchUpDigest and Append need it set.
    std::unique_ptr<DigestThread> digest;  // handed the first `digested` bytes of `data`
    size_t digested = 0;
    void CatchUpDigest() {
        // Hands over the bytes received since the last hand-over, which may be none.
        digest->Add(data.data() + digested, data.size() - digested);
        digested = data.size();
    }
    void Append(const uint8_t* bytes, size_t count) {
        // Growing past the capacity moves the bytes the digest may still read.
        if (data.size() + count > data.capacity())
            digest->Wait();
        // With the reserve made at the upload head, growth past capacity only comes once the data
        // passes the announced size or 512 MiB.
        data.append(reinterpret_cast<const char*>(bytes), count);
        // The digest takes the blocks in runs: one hand-over per block would
        // cost as much again in calls as in hashing.
        if (data.size() - digested >= kDigestRun)
            CatchUpDigest();
    }
};

FilePeer::FilePeer() {
    // The file socket's port becomes the default entry answer, so an entry request points the
    // client at this peer's own file socket.
    entry_fd_ = vt::testing::LoopbackSocket(SOCK_STREAM | SOCK_CLOEXEC, entry_port_, 16);
    file_fd_ = vt::testing::LoopbackSocket(SOCK_STREAM | SOCK_CLOEXEC, file_port_, 16);
    entry_answer_ = "127.0.0.1:" + std::to_string(file_port_);
    // Started last, once both sockets and the answer are set.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

FilePeer::~FilePeer() {
    stop_ = true;
    // Joining the acceptor first means no worker is added after the swap below.
    acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Workers are joined outside the lock because they take mutex_ themselves. Each one
        // notices stop_ within about 50 ms through its poll.
        workers.swap(workers_);
    }
    for (auto& t : workers)
        t.join();
    ::close(entry_fd_);
    ::close(file_fd_);
}

void FilePeer::SetFault(Fault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = fault;
}

void FilePeer::SetEntryAnswer(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    entry_answer_ = std::move(text);
}

void FilePeer::SetChunkSize(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A chunk size of zero would keep the download loop from moving forward, so 1 is the least.
    chunk_ = std::max<size_t>(1, bytes);
}

void FilePeer::SetPartialUpload(std::string prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    partial_ = std::move(prefix);
}

void FilePeer::PutFile(const std::string& key, std::string content) {
    // The digest is taken here, on the caller's time, not at the first
    // download of the file.
    std::string md5 = Md5Hex(content);
    std::lock_guard<std::mutex> lock(mutex_);
    // A key not yet present gets an empty entry with no data, which takes the else branch.
    Stored& stored = files_[key];
    // A file put again under its key goes into the memory it had, when no
    // download holds that: memory that was just mapped is slow to send from
    // the first time over, which a benchmark putting its file each run would time.
    if (stored.data && stored.data.use_count() == 1 && stored.data->capacity() >= content.size())
        stored.data->assign(content);
    else
        stored.data = std::make_shared<std::string>(std::move(content));
    stored.md5 = std::move(md5);
}

std::optional<std::string> FilePeer::File(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(key);
    if (it == files_.end())
        return std::nullopt;
    // Returns a copy, so the caller's string does not change if the file is put again.
    return *it->second.data;
}

void FilePeer::ForgetFiles() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps the largest buffer that no download holds in spare_; the next upload head writes into
    // that memory.
    for (auto& [key, stored] : files_)
        if (stored.data.use_count() == 1 && stored.data->capacity() > spare_.capacity())
            spare_ = std::move(*stored.data);
    files_.clear();
}

void FilePeer::KeepPackets(bool keep) {
    std::lock_guard<std::mutex> lock(mutex_);
    keep_packets_ = keep;
}

// The caller holds mutex_. The digest is taken only when the entry has none.
const std::string& FilePeer::Md5Locked(Stored& stored) {
    if (stored.md5.empty())
        stored.md5 = Md5Hex(*stored.data);
    return stored.md5;
}

std::string FilePeer::KeyFor(const std::string& content) {
    // The same form as the key an upload's finish gives ("fk" plus the MD5 in hex), so a test can
    // predict that key.
    return "fk" + Md5Hex(content);
}

std::vector<Received> FilePeer::Packets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
}

std::vector<Received> FilePeer::Packets(uint32_t cmd, uint32_t sub) const {
    std::vector<Received> out;
    // Filters a copy taken under the lock, so the lock is not held while filtering.
    for (auto& r : Packets())
        if (r.cmd == cmd && r.sub == sub)
            out.push_back(r);
    return out;
}

bool FilePeer::WaitForPackets(uint32_t cmd, uint32_t sub, size_t count,
                              std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts every matching packet recorded so far, including ones from before this call, and only
    // while recording is on.
    auto arrived = [&] {
        return static_cast<size_t>(std::count_if(packets_.begin(), packets_.end(), [&](auto& r) {
            return r.cmd == cmd && r.sub == sub;
        }));
    };
    // Record notifies cv_ for each packet it keeps, and the predicate is checked again on each
    // wake.
    if (cv_.wait_for(lock, timeout, [&] { return arrived() >= count; }))
        return true;
    std::fprintf(stderr, "FilePeer: %zu of %zu packets %u/%u arrived within %lld ms\n", arrived(),
                 count, cmd, sub, static_cast<long long>(timeout.count()));
    return false;
}

void FilePeer::Record(Received r) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With recording off, packets are dropped and waiters are not woken.
    if (!keep_packets_)
        return;
    packets_.push_back(std::move(r));
    cv_.notify_all();
}

void FilePeer::AcceptLoop() {
    while (!stop_) {
        pollfd fds[2] = {{entry_fd_, POLLIN, 0}, {file_fd_, POLLIN, 0}};
        // The 50 ms timeout lets the loop see stop_ even when no client connects.
        if (::poll(fds, 2, 50) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            int one = 1;
            // Turns off Nagle's delay, so small replies and keep-alives go out at once.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const bool entry = i == 0;
            // Each socket counts its own connections.
            const int connection = entry ? ++entry_connections_ : ++file_connections_;
            // workers_ is taken under the lock because the destructor swaps it out under the same
            // lock.
            std::lock_guard<std::mutex> lock(mutex_);
            workers_.emplace_back([this, fd, entry, connection] { Serve(fd, entry, connection); });
        }
    }
}

void FilePeer::Serve(int fd, bool entry, int connection) {
    // Upload state lasts as long as the connection, so one upload's head, blocks and finish must
    // come over the same connection.
    Upload up;
    if (!entry) {
        std::unique_lock<std::mutex> lock(mutex_);
        // This fault closes a file connection before reading any packet from it.
        if (fault_ == Fault::drop_file_at_once) {
            lock.unlock();
            ::close(fd);
            return;
        }
    }
    PacketStream stream(fd, stop_);
    uint32_t cmd;
    const uint8_t* body;
    size_t size;
    while (stream.Next(cmd, body, size)) {
        // These two commands are neither recorded nor answered.
        if (cmd == 1 || cmd == 3)
            continue;  // keep-alive and open notice
        Received r;
        r.cmd = cmd;
        r.entry = entry;
        r.connection = connection;
        const uint8_t* message = body;
        size_t message_size = 0;
        // A body shorter than 4 bytes has no sub-command and leaves the message empty.
        if (size >= 4) {
            r.sub = Get32(body);
            message = body + 4;
            message_size = size - 4;
        }
        bool keep;
        Fault fault;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            keep = keep_packets_;
            fault = fault_;
        }
        if (keep) {
            r.message.assign(reinterpret_cast<const char*>(message), message_size);
            Record(r);
        }
        const bool go_on = entry ? HandleEntry(fd, r.cmd, fault)
                                 : HandleFile(fd, r.cmd, r.sub, fault, message, message_size, up);
        // A handler that returns false ends the connection, which is closed below.
        if (!go_on)
            break;
    }
    ::close(fd);
}

bool FilePeer::Reply(int fd, uint32_t cmd, const std::string& message) {
    // One packet with sub-command 0 and the message as its only piece.
    return SendPacket(fd, cmd, {{message.data(), message.size()}});
}

// Reads and drops whatever the client sends, never answering, until it closes or the peer stops;
// this keeps a transfer stalled.
void FilePeer::HoldUntilClosed(int fd) {
    char dropped[65536];
    while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        if (::recv(fd, dropped, sizeof dropped, 0) <= 0)
            return;
    }
}

bool FilePeer::HandleEntry(int fd, uint32_t cmd, Fault fault) {
    // Only the service request (102) is answered; other commands are ignored and the connection
    // stays open.
    if (cmd != 102)
        return true;
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answer = entry_answer_;
    }
    // The request is read but never answered, and the connection stays open.
    if (fault == Fault::silent_entry)
        return true;
    if (fault == Fault::empty_entry_body)
        return Reply(fd, 103, std::string());
    FilePeerEnter::ServiceEnterAck ack;
    ack.set_serveripport(answer);
    return Reply(fd, 103, ack.SerializeAsString());
}

bool FilePeer::HandleFile(int fd, uint32_t cmd, uint32_t sub, Fault fault,
                          const uint8_t* message, size_t size, Upload& up) {
    size_t chunk;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        chunk = chunk_;
    }
    // The int cast holds because PacketStream caps packets at 64 MiB.
    const int length = static_cast<int>(size);
    if (cmd == 100 && sub == 1) {
        FilePeerUpload::UploadFileHeadReq head;
        // A head that fails to parse ends the connection.
        if (!head.ParseFromArray(message, length))
            return false;
        if (fault == Fault::silent_upload)
            return true;
        FilePeerUpload::UploadFileAck ack;
        if (fault == Fault::refuse_upload) {
            ack.set_iresult(1);
            return Reply(fd, 101, ack.SerializeAsString());
        }
        ack.set_iresult(0);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& [key, stored] : files_) {
                // A file already stored with the same size and MD5 is answered with its key at
                // once, and no blocks follow.
                if (stored.data->size() == head.filesize() && Md5Locked(stored) == head.md5()) {
                    ack.set_filekey(key);
                    return Reply(fd, 101, ack.SerializeAsString());
                }
            }
            up.Clear();
            up.active = true;
            up.size = head.filesize();
            up.md5 = head.md5();
            up.adler = head.alder32verifycode();
            // The spare memory left by ForgetFiles becomes the upload's buffer.
            up.data = std::move(spare_);
            // A set partial prefix counts as bytes already received, for a single upload only.
            // existfilesize below tells the client how many bytes the peer already holds.
            up.data.assign(partial_);
            partial_.clear();
            spare_.clear();
        }
        // The reserve is capped at 512 MiB, so a huge announced size does not reserve that much
        // memory at once.
        up.data.reserve(std::min<uint64_t>(up.size, 512u << 20));
        up.digest = std::make_unique<DigestThread>();
        // Hands the prefix, if any, to the new digest thread.
        up.CatchUpDigest();
        ack.set_existfilesize(up.data.size());
        return Reply(fd, 101, ack.SerializeAsString());
    }
    if (cmd == 100 && sub == 2) {
        // A block with no upload head before it ends the connection.
        if (!up.active)
            return false;
        const uint8_t* bytes;
        size_t count;
        FilePeerUpload::UploadFileBlockReq block;
        // Blocks in the plain layout are appended from the packet buffer without parsing.
        if (!OnlyBlock(message, size, bytes, count)) {
            if (!block.ParseFromArray(message, length))
                return false;
            bytes = reinterpret_cast<const uint8_t*>(block.fileblock().data());
            count = block.fileblock().size();
        }
        up.Append(bytes, count);
        if (fault == Fault::hold_transfers)
            HoldUntilClosed(fd);
        // Under either fault the block is kept but the connection then ends.
        return fault != Fault::drop_upload && fault != Fault::hold_transfers;
    }
    if (cmd == 100 && sub == 3) {
        FilePeerUpload::UploadFileAck ack;
        if (up.active)
            up.CatchUpDigest();
        // Hex waits for every handed-over run. With no active upload, the empty MD5 makes the
        // result bad.
        const std::string md5 = up.active ? up.digest->Hex() : std::string();
        // All three checks must pass: the size announced at the head, its MD5, and the checksum of
        // the first 1 MiB.
        const bool good = up.active && up.data.size() == up.size && md5 == up.md5 &&
                          Adler1M(up.data) == up.adler;
        ack.set_iresult(good ? 0 : 2);
        // keyless_finish reports success but gives no key and stores nothing.
        if (good && fault != Fault::keyless_finish) {
            const std::string key = "fk" + md5;
            ack.set_filekey(key);
            std::lock_guard<std::mutex> lock(mutex_);
            // A finished upload replaces any file stored under the same key.
            files_[key] = Stored{std::make_shared<std::string>(std::move(up.data)), md5};
        }
        up.Clear();
        return Reply(fd, 101, ack.SerializeAsString());
    }
    if (cmd == 105) {
        FilePeerDownload::FileTaskDownLoadRequest request;
        if (!request.ParseFromArray(message, length))
            return false;
        FilePeerDownload::FileTaskDownLoadResponse response;
        // The response's sid is the request's plus one, and every chunk below carries that sid.
        response.set_sid(request.sid() + 1);
        std::shared_ptr<const std::string> content;
        std::string md5;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = files_.find(request.key());
            if (it != files_.end()) {
                // Holding the shared content lets PutFile or ForgetFiles change files_ while the
                // download goes on.
                content = it->second.data;
                md5 = Md5Locked(it->second);
            }
        }
        if (!content || fault == Fault::refuse_download) {
            response.set_response(1);
            return Reply(fd, 106, response.SerializeAsString());
        }
        response.set_response(0);
        response.set_fsize(static_cast<uint32_t>(content->size()));
        // wrong_md5 sends a digest that has the right length but does not match.
        response.set_md5(fault == Fault::wrong_md5 ? std::string(32, '0') : md5);
        response.set_alder32verifycode(Adler1M(*content));
        if (!Reply(fd, 106, response.SerializeAsString()))
            return false;
        // FileTaskDownLoadTrans {sid, trans 0, encryptType 0, data}, written
        // in field order as protobuf writes it, the data straight from the
        // file. Several chunks go out in one gathered write (a dropping
        // server sends one and closes).
        const size_t batch = fault == Fault::drop_download ? 1 : kSendBatchPackets;
        // One header and one field buffer per slot in the batch, since the gathered write points
        // into all of them until it is done.
        std::vector<std::array<uint8_t, 21>> headers(batch);
        // 32 bytes is enough: the tag and varint sid take at most 11, the two zero fields 4, and
        // the data tag and varint length at most 11, so 26 in all.
        std::vector<std::array<uint8_t, 32>> fields(batch);
        std::vector<iovec> parts;
        // Resumes from the requested offset, kept within the file; an offset at or past the end
        // sends no chunks after the response.
        size_t at = std::min<size_t>(request.beginfileindex(), content->size());
        while (at < content->size()) {
            parts.clear();
            size_t bytes = 0;
            for (size_t i = 0; i < batch && at < content->size() && bytes < kSendBatchBytes; ++i) {
                // For example, a 10000-byte file with 4096-byte chunks goes out as 4096, 4096 and
                // 1808 bytes in one batch.
                const size_t n = std::min(chunk, content->size() - at);
                uint8_t* f = fields[i].data();
                size_t used = 0;
                // Tags: 0x08 is field 1, 0x10 field 2 and 0x18 field 3 (all varints); 0x22 is
                // field 4, length-delimited.
                f[used++] = 0x08;
                used += PutVarint(f + used, response.sid());
                f[used++] = 0x10;
                f[used++] = 0;
                f[used++] = 0x18;
                f[used++] = 0;
                f[used++] = 0x22;
                used += PutVarint(f + used, n);
                const Pieces pieces = {{f, used}, {content->data() + at, n}};
                FrameHeader(headers[i].data(), 107, pieces);
                AddPacket(parts, headers[i].data(), pieces);
                at += n;
                bytes += n;
            }
            if (!WriteAllV(fd, parts.data(), static_cast<int>(parts.size())))
                return false;
            // Stalls after the first batch is written, then ends the connection.
            if (fault == Fault::hold_transfers)
                HoldUntilClosed(fd);
            if (fault == Fault::drop_download || fault == Fault::hold_transfers)
                return false;
        }
        return true;
    }
    // Any other command is ignored and the connection stays open.
    return true;
}

}  // namespace filepeer
