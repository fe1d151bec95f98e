#include "testing/httpserver/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "testing/main/loopback_socket.h"

namespace vt::testing {
namespace {

// Unequal sizes fail before any character is compared, so std::equal never reads past the end of
// b.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips spaces and tabs from both ends, so "  5 \t" gives "5"; a string of blanks only gives an
// empty string.
std::string Trim(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return {};
    std::size_t e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

// Splits "name: value" lines; the name is what precedes the first colon.
std::string_view HeaderName(std::string_view line) {
    // A line without a colon yields an empty name, which matches only an empty query.
    std::size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::string_view{} : line.substr(0, colon);
}

bool IsLoopbackHost(std::string_view host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace

HttpReply HttpReply::Ok(std::string body) {
    return Status(200, std::move(body));
}

HttpReply HttpReply::Status(int status, std::string body) {
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// Serve drops the connection without writing anything when it draws this reply.
HttpReply HttpReply::Close() {
    HttpReply r;
    r.kind = Kind::CloseWithoutAnswer;
    return r;
}

// Serve holds the connection open and unanswered until Stop.
HttpReply HttpReply::Silent() {
    HttpReply r;
    r.kind = Kind::StaySilent;
    return r;
}

// Returns *this so calls chain; duplicate names are kept and written in insertion order.
HttpReply& HttpReply::Header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

// Returns the value of the first matching line, with surrounding blanks trimmed. The value starts
// at name.size()+1, just past the colon, because a matched name has exactly that length;
// "Content-Length:  12 " gives "12".
std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
    for (const std::string& line : headerLines) {
        if (EqualsIgnoringCase(HeaderName(line), name))
            return Trim(line.substr(name.size() + 1));
    }
    return std::nullopt;
}

// Returns whole lines, not values, in the order the request sent them.
std::vector<std::string> RecordedRequest::HeaderLines(std::string_view name) const {
    std::vector<std::string> out;
    for (const std::string& line : headerLines) {
        if (EqualsIgnoringCase(HeaderName(line), name))
            out.push_back(line);
    }
    return out;
}

// TLS is only turned on when the constructor finds both file names non-empty.
ServerOptions ServerOptions::Https(std::string certFile, std::string keyFile) {
    ServerOptions o;
    o.certFile = std::move(certFile);
    o.keyFile = std::move(keyFile);
    return o;
}

// An empty authorization turns off the Proxy-Authorization check in Serve.
ServerOptions ServerOptions::Proxy(std::string requiredAuthorization) {
    ServerOptions o;
    o.proxy = true;
    o.proxyAuthorization = std::move(requiredAuthorization);
    return o;
}

// One accepted connection; reads and writes go through TLS when the server has it.
struct LoopbackHttpServer::Connection {
    int fd = -1;
    SSL* ssl = nullptr;
    int number = 0;
    std::string pending;  // bytes read past the current request

    ~Connection() {
        if (ssl)
            SSL_free(ssl);
    }
    // Returns -1 both for end of stream and for an error, so callers treat any n <= 0 as the
    // connection ending.
    long Read(char* buf, std::size_t len) {
        if (ssl) {
            int n = SSL_read(ssl, buf, static_cast<int>(len));
            return n > 0 ? n : -1;
        }
        ssize_t n = ::recv(fd, buf, len, 0);
        return n > 0 ? static_cast<long>(n) : -1;
    }
    // Loops because send may write fewer bytes than asked; MSG_NOSIGNAL keeps a vanished
    // plain-socket peer from raising SIGPIPE.
    bool Write(std::string_view data) {
        while (!data.empty()) {
            long n = ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                         : static_cast<long>(::send(fd, data.data(), data.size(), MSG_NOSIGNAL));
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Reads one request head and its Content-Length body; false at end of stream.
    bool ReadRequest(RecordedRequest& out) {
        char buf[16384];
        std::size_t end;
        // Bytes left over from the previous request are searched first, so a pipelined request
        // already in pending is parsed without another read.
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            long n = Read(buf, sizeof buf);
            if (n <= 0)
                return false;
            pending.append(buf, static_cast<std::size_t>(n));
        }
        // head keeps the CRLF of the last header line but drops the blank line. For "GET /
        // HTTP/1.1\r\nHost: a\r\n\r\n", head ends with "Host: a\r\n" and pending resumes after the
        // blank line.
        out.head = pending.substr(0, end + 2);
        pending.erase(0, end + 4);
        std::size_t lineEnd = out.head.find("\r\n");
        std::string requestLine = out.head.substr(0, lineEnd);
        std::size_t sp1 = requestLine.find(' ');
        std::size_t sp2 = requestLine.rfind(' ');
        // The target lies between the first and last space; a request line with fewer than two
        // spaces is treated like end of stream.
        if (sp1 == std::string::npos || sp2 == sp1)
            return false;
        out.method = requestLine.substr(0, sp1);
        out.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        out.version = requestLine.substr(sp2 + 1);
        // The kept trailing CRLF guarantees find succeeds inside this loop; a head with no header
        // lines skips the loop entirely.
        for (std::size_t pos = lineEnd + 2; pos < out.head.size();) {
            std::size_t next = out.head.find("\r\n", pos);
            out.headerLines.push_back(out.head.substr(pos, next - pos));
            pos = next + 2;
        }
        std::size_t length = 0;
        // Only Content-Length sizes the body; without it the body is empty.
        if (auto value = out.Header("Content-Length"))
            length = std::stoul(*value);
        while (pending.size() < length) {
            long n = Read(buf, sizeof buf);
            if (n <= 0)
                return false;
            pending.append(buf, static_cast<std::size_t>(n));
        }
        out.body = pending.substr(0, length);
        pending.erase(0, length);
        return true;
    }
};

LoopbackHttpServer::LoopbackHttpServer(ServerOptions options) : options_(std::move(options)) {
    // OpenSSL writes with write(): a client that drops a TLS connection must not kill the test.
    static const bool sigpipeIgnored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)sigpipeIgnored;
    // TLS needs both files; if only one is given, the server serves plain HTTP.
    if (!options_.certFile.empty() && !options_.keyFile.empty()) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, options_.certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, options_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            SSL_CTX_free(ctx);
            throw std::runtime_error("loopback server: cannot load the certificate");
        }
        sslContext_ = ctx;
    }
    // LoopbackSocket writes the bound port into port; options_.port is passed separately.
    uint16_t port = 0;
    listenFd_ = vt::testing::LoopbackSocket(SOCK_STREAM | SOCK_CLOEXEC, port, 64, options_.port);
    if (listenFd_ < 0) {
        // The context is freed here because the destructor does not run when a constructor throws.
        SSL_CTX_free(static_cast<SSL_CTX*>(sslContext_));
        throw std::runtime_error("loopback server: cannot listen on 127.0.0.1");
    }
    port_ = port;
    // Started last, once listenFd_ and port_ are set, because AcceptLoop reads listenFd_ at once.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // Stop runs first so that no Serve thread still uses the context when it is freed.
    Stop();
    SSL_CTX_free(static_cast<SSL_CTX*>(sslContext_));
}

std::string LoopbackHttpServer::HostPort() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string LoopbackHttpServer::Url(std::string_view path) const {
    // The scheme follows whether TLS is on; path is appended as given, so it should start with
    // "/".
    return std::string(sslContext_ ? "https://" : "http://") + HostPort() + std::string(path);
}

void LoopbackHttpServer::Enqueue(HttpReply reply) {
    std::lock_guard lock(mutex_);
    // Queued replies are consumed first in, first out, before any route is consulted.
    queue_.push_back(std::move(reply));
}

void LoopbackHttpServer::SetRoute(std::string path, HttpReply reply) {
    std::lock_guard lock(mutex_);
    // Replaces any reply already set for this path; NextReply matches it against the target
    // without its query.
    routes_[std::move(path)] = std::move(reply);
}

void LoopbackHttpServer::SetDefault(HttpReply reply) {
    std::lock_guard lock(mutex_);
    default_ = std::move(reply);
}

std::vector<RecordedRequest> LoopbackHttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool LoopbackHttpServer::WaitForRequests(std::size_t count,
                                         std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Stop ends the wait early, but the final size check still returns false unless count requests
    // arrived.
    return recorded_.wait_for(lock, timeout, [&] {
        return requests_.size() >= count || stopping_;
    }) && requests_.size() >= count;
}

int LoopbackHttpServer::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void LoopbackHttpServer::Stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        // A second call returns here once the accept thread has been joined, so the destructor's
        // call after an explicit Stop does nothing.
        if (stopping_ && !acceptThread_.joinable())
            return;
        stopping_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        for (int fd : openFds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Wakes delayed and silent replies in WaitUnlessStopped, and any WaitForRequests caller.
    stopped_.notify_all();
    recorded_.notify_all();
    if (acceptThread_.joinable())
        acceptThread_.join();
    {
        std::lock_guard lock(mutex_);
        // The accept thread is already joined, so no thread can be added now. Joining outside the
        // lock matters because Serve threads lock mutex_ on their way out.
        threads.swap(threads_);
    }
    for (std::thread& t : threads)
        t.join();
    // Closed only after the accept thread has been joined, so accept4 never runs on a closed or
    // reused descriptor.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
}

void LoopbackHttpServer::AcceptLoop() {
    for (;;) {
        // accept4 blocks without the lock; the shutdown in Stop makes it return, and the stopping_
        // check under the lock then ends the loop.
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(mutex_);
        if (stopping_) {
            // A connection accepted in a race with Stop is closed without being served.
            if (fd >= 0)
                ::close(fd);
            return;
        }
        // A failed accept before Stop is simply retried.
        if (fd < 0)
            continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto conn = std::make_shared<Connection>();
        conn->fd = fd;
        // Numbers start at 1 and count every accepted connection; each request records the number
        // of its connection.
        conn->number = ++connections_;
        // Registered so that Stop can shut the socket down and unblock its Serve thread.
        openFds_.insert(fd);
        threads_.emplace_back([this, conn] { Serve(conn); });
    }
}

bool LoopbackHttpServer::WaitUnlessStopped(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    // A negative delay waits until Stop and returns false. Otherwise true means the whole delay
    // passed without Stop.
    if (delay.count() < 0) {
        stopped_.wait(lock, [this] { return stopping_; });
        return false;
    }
    return !stopped_.wait_for(lock, delay, [this] { return stopping_; });
}

HttpReply LoopbackHttpServer::NextReply(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) {
        HttpReply reply = std::move(queue_.front());
        queue_.erase(queue_.begin());
        return reply;
    }
    std::string path = request.target.substr(0, request.target.find('?'));
    if (std::size_t scheme = path.find("://"); scheme != std::string::npos) {
        std::size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    auto it = routes_.find(path);
    // Returns a copy, so a route or the default answers any number of requests.
    return it != routes_.end() ? it->second : default_;
}

void LoopbackHttpServer::Serve(std::shared_ptr<Connection> conn) {
    bool ok = true;
    if (sslContext_) {
        conn->ssl = SSL_new(static_cast<SSL_CTX*>(sslContext_));
        SSL_set_fd(conn->ssl, conn->fd);
        // A failed handshake skips the request loop and closes the socket without a TLS shutdown.
        ok = SSL_accept(conn->ssl) == 1;
        // Clears this thread's OpenSSL error queue so a handshake failure does not linger into
        // later calls.
        ERR_clear_error();
    }
    while (ok) {
        RecordedRequest request;
        request.connection = conn->number;
        if (!conn->ReadRequest(request))
            break;
        {
            std::lock_guard lock(mutex_);
            // The request is recorded before its answer is chosen, so a waiting test sees it even
            // when the reply is Close or Silent.
            requests_.push_back(request);
        }
        recorded_.notify_all();
        if (options_.proxy) {
            // Every request on a proxy is checked, CONNECT included; a mismatch gets 407 and the
            // connection stays open for a retry.
            if (!options_.proxyAuthorization.empty() &&
                request.Header("Proxy-Authorization").value_or("") != options_.proxyAuthorization) {
                HttpReply denied = HttpReply::Status(407);
                denied.Header("Proxy-Authenticate", "Basic realm=\"test\"");
                ok = Answer(*conn, denied, false);
                continue;
            }
            if (request.method == "CONNECT") {
                // Tunnel owns the connection until either side closes, after which the connection
                // ends.
                Tunnel(*conn, request);
                break;
            }
        }
        HttpReply reply = NextReply(request);
        // A delay comes before the answer; a Stop during it ends the connection unanswered.
        if (reply.delay.count() > 0 && !WaitUnlessStopped(reply.delay))
            break;
        if (reply.kind == HttpReply::Kind::CloseWithoutAnswer)
            break;
        if (reply.kind == HttpReply::Kind::StaySilent) {
            WaitUnlessStopped(std::chrono::milliseconds(-1));
            break;
        }
        // The connection is kept for another request only if the write succeeded and the reply set
        // neither closeAfter nor announcedLength. The client must also not have sent "Connection:
        // close".
        ok = Answer(*conn, reply, request.method == "HEAD") && !reply.closeAfter &&
             !reply.announcedLength &&
             !EqualsIgnoringCase(request.Header("Connection").value_or(""), "close");
    }
    {
        std::lock_guard lock(mutex_);
        openFds_.erase(conn->fd);
    }
    // A TLS close is sent only when ok is still true; after a failed handshake or write the socket
    // is just closed.
    if (conn->ssl && ok)
        SSL_shutdown(conn->ssl);
    ::close(conn->fd);
}

bool LoopbackHttpServer::Answer(Connection& conn, const HttpReply& reply, bool headOnly) {
    // Without an explicit reason, 200 gets "OK" and every other status gets "Status".
    std::string reason = !reply.reason.empty() ? reply.reason
                         : reply.status == 200 ? "OK"
                                               : "Status";
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason + "\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    if (reply.chunked) {
        out += "Transfer-Encoding: chunked\r\n\r\n";
        // Chunked replies ignore announcedLength and HEAD; a chunkSize of 0 becomes 1-byte chunks.
        // A 10-byte body with chunkSize 4 goes out as chunks of 4, 4 and 2, then "0".
        std::size_t step = std::max<std::size_t>(reply.chunkSize, 1);
        for (std::size_t pos = 0; pos < reply.body.size(); pos += step) {
            std::size_t n = std::min(step, reply.body.size() - pos);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", n);
            out += size;
            out.append(reply.body, pos, n);
            out += "\r\n";
        }
        out += "0\r\n\r\n";
    } else {
        // announcedLength replaces the real size in the header only; the body is still written in
        // full.
        out +=
            "Content-Length: " + std::to_string(reply.announcedLength.value_or(reply.body.size())) +
            "\r\n\r\n";
        // HEAD gets the same Content-Length header but no body.
        if (!headOnly)
            out += reply.body;
    }
    return conn.Write(out);
}

void LoopbackHttpServer::Tunnel(Connection& conn, const RecordedRequest& request) {
    // Splits at the last colon: "localhost:8443" gives host "localhost" and port 8443. Without a
    // colon, port stays 0 and the request is refused with 403.
    std::size_t colon = request.target.rfind(':');
    std::string host = request.target.substr(0, colon);
    int port = colon == std::string::npos ? 0 : std::atoi(request.target.c_str() + colon + 1);
    if (!IsLoopbackHost(host) || port <= 0 || port > 65535) {
        Answer(conn, HttpReply::Status(403), false);
        return;
    }
    int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(target, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(target);
        Answer(conn, HttpReply::Status(502), false);
        return;
    }
    {
        // Registered so that Stop can unblock the relay; the stopping_ check covers a Stop that
        // ran before this registration.
        std::lock_guard lock(mutex_);
        openFds_.insert(target);
        if (stopping_)
            ::shutdown(target, SHUT_RDWR);
    }
    // Bytes the client sent after the CONNECT head are forwarded before the relay starts.
    if (conn.Write("HTTP/1.1 200 Connection established\r\n\r\n") &&
        (conn.pending.empty() ||
         ::send(target, conn.pending.data(), conn.pending.size(), MSG_NOSIGNAL) > 0)) {
        pollfd fds[2] = {{conn.fd, POLLIN, 0}, {target, POLLIN, 0}};
        char buf[16384];
        bool open = true;
        // Relays both ways until a side closes or errors, or a send falls short. poll has no
        // timeout, so only a close or Stop's shutdown ends it.
        while (open && ::poll(fds, 2, -1) > 0) {
            for (int i = 0; i < 2 && open; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                open = n > 0 &&
                       ::send(fds[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
            }
        }
    }
    {
        std::lock_guard lock(mutex_);
        openFds_.erase(target);
    }
    ::close(target);
}

std::string GzipBytes(std::string_view bytes) {
    z_stream zs{};
    // windowBits 15+16 makes zlib write a gzip header and trailer instead of the zlib wrapper.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("gzip: init");
    // Sized from deflateBound with room to spare, so a single Z_FINISH call can complete the
    // stream.
    std::string out(deflateBound(&zs, bytes.size()) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("gzip: deflate");
    // Trims the buffer to the bytes actually produced.
    out.resize(zs.total_out);
    return out;
}

}  // namespace vt::testing
