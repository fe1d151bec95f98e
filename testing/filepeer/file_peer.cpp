#include "testing/filepeer/file_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "meshcore/sockloom/tests/peer.h"
#include "testing/filepeer/filepeer_download.pb.h"
#include "testing/filepeer/filepeer_enter.pb.h"
#include "testing/filepeer/filepeer_upload.pb.h"

namespace filepeer {

namespace {

int Listen(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 16);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

bool ReadExact(int fd, uint8_t* out, size_t n, const std::atomic<bool>& stop) {
    size_t have = 0;
    while (have < n) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        if (stop)
            return false;
        if (r <= 0)
            continue;
        const ssize_t got = ::recv(fd, out + have, n - have, 0);
        if (got <= 0)
            return false;
        have += static_cast<size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const peer::Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string Md5Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

int32_t Adler1M(const std::string& data) {
    const size_t n = std::min<size_t>(data.size(), 1048576);
    return static_cast<int32_t>(peer::adler32(reinterpret_cast<const uint8_t*>(data.data()), n));
}

}  // namespace

FilePeer::FilePeer() {
    entry_fd_ = Listen(entry_port_);
    file_fd_ = Listen(file_port_);
    entry_answer_ = "127.0.0.1:" + std::to_string(file_port_);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

FilePeer::~FilePeer() {
    stop_ = true;
    acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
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
    chunk_ = std::max<size_t>(1, bytes);
}

void FilePeer::SetPartialUpload(std::string prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    partial_ = std::move(prefix);
}

void FilePeer::PutFile(const std::string& key, std::string content) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[key] = std::move(content);
}

std::optional<std::string> FilePeer::File(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(key);
    if (it == files_.end())
        return std::nullopt;
    return it->second;
}

void FilePeer::ForgetFiles() {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.clear();
}

std::string FilePeer::KeyFor(const std::string& content) {
    return "fk" + Md5Hex(content);
}

std::vector<Received> FilePeer::Packets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
}

std::vector<Received> FilePeer::Packets(uint32_t cmd, uint32_t sub) const {
    std::vector<Received> out;
    for (auto& r : Packets())
        if (r.cmd == cmd && r.sub == sub)
            out.push_back(r);
    return out;
}

bool FilePeer::WaitForPackets(uint32_t cmd, uint32_t sub, size_t count,
                              std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
        return static_cast<size_t>(std::count_if(packets_.begin(), packets_.end(), [&](auto& r) {
                   return r.cmd == cmd && r.sub == sub;
               })) >= count;
    });
}

void FilePeer::Record(Received r) {
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.push_back(std::move(r));
    cv_.notify_all();
}

void FilePeer::AcceptLoop() {
    while (!stop_) {
        pollfd fds[2] = {{entry_fd_, POLLIN, 0}, {file_fd_, POLLIN, 0}};
        if (::poll(fds, 2, 50) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const bool entry = i == 0;
            const int connection = entry ? ++entry_connections_ : ++file_connections_;
            std::lock_guard<std::mutex> lock(mutex_);
            workers_.emplace_back([this, fd, entry, connection] { Serve(fd, entry, connection); });
        }
    }
}

void FilePeer::Serve(int fd, bool entry, int connection) {
    Upload up;
    if (!entry) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (fault_ == Fault::drop_file_at_once) {
            lock.unlock();
            ::close(fd);
            return;
        }
    }
    for (;;) {
        peer::Bytes wire(21);
        if (!ReadExact(fd, wire.data(), 21, stop_))
            break;
        auto head = peer::decode(wire);
        if (!head || head->pkg_size < 21 || head->pkg_size > (64u << 20))
            break;
        wire.resize(head->pkg_size);
        if (!ReadExact(fd, wire.data() + 21, head->pkg_size - 21, stop_))
            break;
        auto packet = peer::decode(wire);
        if (!packet)
            break;
        if (packet->pkg_cmd == 1 || packet->pkg_cmd == 3)
            continue;  // keep-alive and open notice
        Received r;
        r.cmd = packet->pkg_cmd;
        r.entry = entry;
        r.connection = connection;
        if (packet->body.size() >= 4) {
            const uint8_t* b = packet->body.data();
            r.sub = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
            r.message.assign(packet->body.begin() + 4, packet->body.end());
        }
        Record(r);
        const bool go_on =
            entry ? HandleEntry(fd, r.cmd) : HandleFile(fd, r.cmd, r.sub, r.message, up);
        if (!go_on)
            break;
    }
    ::close(fd);
}

bool FilePeer::Reply(int fd, uint32_t cmd, const std::string& message) {
    peer::Packet p;
    p.crypto_type = 0;
    p.pkg_cmd = cmd;
    p.ver = 1;
    p.body = {0, 0, 0, 0};
    p.body.insert(p.body.end(), message.begin(), message.end());
    return WriteAll(fd, peer::encode(p));
}

bool FilePeer::HandleEntry(int fd, uint32_t cmd) {
    if (cmd != 102)
        return true;
    Fault fault;
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fault = fault_;
        answer = entry_answer_;
    }
    if (fault == Fault::silent_entry)
        return true;
    if (fault == Fault::empty_entry_body)
        return Reply(fd, 103, std::string());
    FilePeerEnter::ServiceEnterAck ack;
    ack.set_serveripport(answer);
    return Reply(fd, 103, ack.SerializeAsString());
}

bool FilePeer::HandleFile(int fd, uint32_t cmd, uint32_t sub, const std::string& message,
                          Upload& up) {
    Fault fault;
    size_t chunk;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fault = fault_;
        chunk = chunk_;
    }
    if (cmd == 100 && sub == 1) {
        FilePeerUpload::UploadFileHeadReq head;
        if (!head.ParseFromString(message))
            return false;
        FilePeerUpload::UploadFileAck ack;
        if (fault == Fault::refuse_upload) {
            ack.set_iresult(1);
            return Reply(fd, 101, ack.SerializeAsString());
        }
        ack.set_iresult(0);
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [key, content] : files_) {
            if (content.size() == head.filesize() && Md5Hex(content) == head.md5()) {
                ack.set_filekey(key);
                return Reply(fd, 101, ack.SerializeAsString());
            }
        }
        up = Upload{};
        up.active = true;
        up.size = head.filesize();
        up.md5 = head.md5();
        up.adler = head.alder32verifycode();
        up.data = std::exchange(partial_, std::string());
        ack.set_existfilesize(up.data.size());
        return Reply(fd, 101, ack.SerializeAsString());
    }
    if (cmd == 100 && sub == 2) {
        FilePeerUpload::UploadFileBlockReq block;
        if (!up.active || !block.ParseFromString(message))
            return false;
        up.data += block.fileblock();
        return fault != Fault::drop_upload;
    }
    if (cmd == 100 && sub == 3) {
        FilePeerUpload::UploadFileAck ack;
        const bool good = up.active && up.data.size() == up.size && Md5Hex(up.data) == up.md5 &&
                          Adler1M(up.data) == up.adler;
        ack.set_iresult(good ? 0 : 2);
        if (good && fault != Fault::keyless_finish) {
            const std::string key = KeyFor(up.data);
            ack.set_filekey(key);
            PutFile(key, std::move(up.data));
        }
        up = Upload{};
        return Reply(fd, 101, ack.SerializeAsString());
    }
    if (cmd == 105) {
        FilePeerDownload::FileTaskDownLoadRequest request;
        if (!request.ParseFromString(message))
            return false;
        FilePeerDownload::FileTaskDownLoadResponse response;
        response.set_sid(request.sid() + 1);
        auto content = File(request.key());
        if (!content || fault == Fault::refuse_download) {
            response.set_response(1);
            return Reply(fd, 106, response.SerializeAsString());
        }
        response.set_response(0);
        response.set_fsize(static_cast<uint32_t>(content->size()));
        response.set_md5(fault == Fault::wrong_md5 ? std::string(32, '0') : Md5Hex(*content));
        response.set_alder32verifycode(Adler1M(*content));
        if (!Reply(fd, 106, response.SerializeAsString()))
            return false;
        for (size_t at = std::min<size_t>(request.beginfileindex(), content->size());
             at < content->size(); at += chunk) {
            FilePeerDownload::FileTaskDownLoadTrans trans;
            trans.set_sid(response.sid());
            trans.set_trans(0);
            trans.set_encrypttype(0);
            trans.set_data(content->substr(at, chunk));
            if (!Reply(fd, 107, trans.SerializeAsString()))
                return false;
            if (fault == Fault::drop_download)
                return false;
        }
        return true;
    }
    return true;
}

}  // namespace filepeer
