// Loopback HTTP and HTTPS servers for tests, and a small HTTP proxy stub.
//
// A server binds 127.0.0.1 on a port the system picks (or one it is given), answers each request
// from a script (a queue of replies, then per-path replies, then a default),
// and records every request it received byte for byte. A reply can also close
// the connection without an answer or stay silent until the server stops, so
// tests drive retries and time-outs without sleeping.
//
// In proxy mode the server accepts CONNECT to loopback targets only and tunnels
// the bytes; requests in absolute form are answered from the script, so a test
// sees the request line and headers the proxy received.
//
// The first server made ignores SIGPIPE for the process: OpenSSL writes to a
// socket the client may already have closed.
//
// Thread safety: every public method may be called from any thread while the
// server runs; each connection is served on its own thread. Ownership: the
// destructor stops the server, closes every connection and joins its threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vt::testing {

struct HttpReply {
    enum class Kind { Answer, CloseWithoutAnswer, StaySilent };
    Kind kind = Kind::Answer;
    int status = 200;
    std::string reason;  // empty: "OK" for 200, "Status" otherwise
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;
    bool chunked = false;  // Transfer-Encoding: chunked instead of Content-Length
    std::size_t chunkSize = 4096;
    std::chrono::milliseconds delay{0};  // waited before answering; Stop ends the wait
    bool closeAfter = false;             // close the connection once answered
    // Announces this Content-Length whatever the body holds, then closes once
    // the body is sent: a response cut off in its body.
    std::optional<std::size_t> announcedLength;

    static HttpReply Ok(std::string body = {});
    static HttpReply Status(int status, std::string body = {});
    static HttpReply Close();   // read the request, then close without a byte
    static HttpReply Silent();  // read the request, then say nothing until Stop
    HttpReply& Header(std::string name, std::string value);
};

struct RecordedRequest {
    int connection = 0;  // 1-based number of the connection it came on
    std::string method;
    std::string target;  // as on the request line (absolute form through a proxy)
    std::string version;
    std::vector<std::string> headerLines;  // each line as received, without CR LF
    std::string body;
    std::string head;  // request line and headers as received, up to the empty line

    // The value of the first header of that name (ignoring case), trimmed.
    std::optional<std::string> Header(std::string_view name) const;
    // Every header line of that name, as received.
    std::vector<std::string> HeaderLines(std::string_view name) const;
};

struct ServerOptions {
    std::string certFile;  // certificate and key both set: HTTPS
    std::string keyFile;
    bool proxy = false;
    std::string proxyAuthorization;  // in proxy mode: required Proxy-Authorization value
    uint16_t port = 0;  // 0: a port the system picks (tests); else that port or an exception

    static ServerOptions Https(std::string certFile, std::string keyFile);
    static ServerOptions Proxy(std::string requiredAuthorization = {});
};

class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(ServerOptions options = {});
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    uint16_t Port() const { return port_; }
    std::string HostPort() const;                        // "127.0.0.1:<port>"
    std::string Url(std::string_view path = "/") const;  // scheme, host, port, path

    void Enqueue(HttpReply reply);                     // used once, in order
    void SetRoute(std::string path, HttpReply reply);  // for that path (query ignored)
    void SetDefault(HttpReply reply);                  // when nothing else applies

    std::vector<RecordedRequest> Requests() const;
    int ConnectionCount() const;
    // Waits until at least `count` requests were recorded (for clients that send
    // from their own threads); false when the time ran out or the server stopped.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Stops accepting, wakes silent and delayed replies, closes every connection
    // and joins the threads. Called by the destructor; safe to call twice.
    void Stop();

private:
    struct Connection;
    void AcceptLoop();
    void Serve(std::shared_ptr<Connection> conn);
    HttpReply NextReply(const RecordedRequest& request);
    bool Answer(Connection& conn, const HttpReply& reply, bool headOnly);
    void Tunnel(Connection& conn, const RecordedRequest& request);
    bool WaitUnlessStopped(std::chrono::milliseconds delay);  // false when stopped

    ServerOptions options_;
    void* sslContext_ = nullptr;  // SSL_CTX*, kept opaque so tests need no OpenSSL headers
    int listenFd_ = -1;
    uint16_t port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    mutable std::condition_variable recorded_;
    bool stopping_ = false;
    std::vector<HttpReply> queue_;
    std::map<std::string, HttpReply> routes_;
    HttpReply default_;
    std::vector<RecordedRequest> requests_;
    int connections_ = 0;
    std::set<int> openFds_;
    std::vector<std::thread> threads_;
    std::thread acceptThread_;
};

// gzip-compresses the bytes (for replies whose body the client must keep compressed).
std::string GzipBytes(std::string_view bytes);

}  // namespace vt::testing
