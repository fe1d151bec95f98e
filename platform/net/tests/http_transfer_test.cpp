/*
 * Tests PerformTransfer, SplitUrl and the Windows error mapping against a loopback HTTP server in
 * the same process. Each test starts its own server, queues replies or sets a default, runs
 * transfers, and checks both the result and the requests the server recorded. The TLS tests use
 * freshly made test certificates and point the extra CA file at their CA. TlsTransfer's TearDown
 * resets that file so later tests return to the environment default.
 */
#include "platform/net/http_transfer.h"

#include <gtest/gtest.h>

#include <thread>

#include "testing/httpserver/loopback_server.h"
#include "testing/httpserver/test_certs.h"

namespace vt::net {
namespace {

using vt::testing::HttpReply;
using vt::testing::LoopbackHttpServer;
using vt::testing::ServerOptions;

TransferRequest Get(const std::string& url) {
    TransferRequest r;
    r.url = url;
    // No resolve limit; 30 s each for connect, send and receive.
    r.timeouts = {0, 30000, 30000, 30000};  // generous: sanitizer builds run loaded
    return r;
}

// The cases show that the scheme is accepted in any letter case, that the host keeps its case, and
// that the port defaults to 80. An empty path becomes "/". A blank and the UTF-8 bytes of a
// non-ASCII character are percent-encoded in lower-case hex.
TEST(SplitUrl, SplitsAndRefuses) {
    struct Case {
        const char* url;
        DWORD error;
        const char* host;
        int port;
        const char* pathAndQuery;
    } cases[] = {
        {"http://example.test/a/b?x=1&y=2", 0, "example.test", 80, "/a/b?x=1&y=2"},
        {"HTTPS://Example.test:8443", 0, "Example.test", 8443, "/"},
        {"http://h.test/a b?q=中", 0, "h.test", 80, "/a%20b?q=%e4%b8%ad"},
        {"ftp://h.test/file", ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "", 0, ""},
        {"not a url", ERROR_WINHTTP_INVALID_URL, "", 0, ""},
        {"http://", ERROR_WINHTTP_INVALID_URL, "", 0, ""},
        {"", ERROR_WINHTTP_INVALID_URL, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        UrlParts parts;
        ASSERT_EQ(SplitUrl(c.url, parts), c.error);
        // For refused URLs only the error number is checked, not what `parts` holds.
        if (c.error)
            continue;
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.pathAndQuery, c.pathAndQuery);
    }
}

TEST(PerformTransfer, SendsHeaderLinesAsGivenReplacingItsOwn) {
    LoopbackHttpServer server;
    TransferRequest request = Get(server.Url("/beacon"));
    // The "User-Agent" line below must override this, so exactly one User-Agent header is
    // expected.
    request.userAgent = "WinHttpClient";
    // "Referer:" must arrive as an empty header rather than removing one. Each name must appear
    // exactly once, so a given line replaces the transport's own header and is not added beside
    // it.
    request.headerLines = {"Host: stats.example.test", "User-Agent: Mozilla/5.0 (test)",
                           "Referer:", "Cookie: cna=abc_2026_12", "Accept-Encoding: gzip, deflate"};
    TransferResult result = PerformTransfer(request);
    ASSERT_TRUE(result.Ok()) << result.curlCode;
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& got = requests[0];
    EXPECT_EQ(got.HeaderLines("Host"), std::vector<std::string>{"Host: stats.example.test"});
    EXPECT_EQ(got.HeaderLines("User-Agent"),
              std::vector<std::string>{"User-Agent: Mozilla/5.0 (test)"});
    EXPECT_EQ(got.HeaderLines("Referer"), std::vector<std::string>{"Referer:"});
    EXPECT_EQ(got.HeaderLines("Cookie"), std::vector<std::string>{"Cookie: cna=abc_2026_12"});
    EXPECT_EQ(got.HeaderLines("Accept-Encoding"),
              std::vector<std::string>{"Accept-Encoding: gzip, deflate"});
    // A body-less GET must not carry an Expect header.
    EXPECT_TRUE(got.HeaderLines("Expect").empty());
}

TEST(PerformTransfer, KeepsBodiesAsSentWithoutChunkFraming) {
    LoopbackHttpServer server;
    // 70000 patterned bytes in 999-byte chunks make 70 full chunks plus one of 70 bytes, so
    // de-chunking is checked across many boundaries and a short last chunk.
    std::string big(70000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    std::string gz = vt::testing::GzipBytes("compressed text");
    HttpReply chunked = HttpReply::Ok(big);
    chunked.chunked = true;
    chunked.chunkSize = 999;
    server.Enqueue(chunked);
    // The gzip reply must come back as the compressed bytes, even though the request advertises
    // gzip.
    server.Enqueue(HttpReply::Ok(gz).Header("Content-Encoding", "gzip"));

    TransferResult first = PerformTransfer(Get(server.Url("/big")));
    ASSERT_TRUE(first.Ok());
    EXPECT_EQ(first.body, big);
    // Framing is removed from the body, but the Transfer-Encoding header stays in rawHeaders.
    EXPECT_NE(first.rawHeaders.find("Transfer-Encoding: chunked\r\n"), std::string::npos);

    TransferRequest second = Get(server.Url("/gz"));
    second.headerLines = {"Accept-Encoding: gzip, deflate"};
    TransferResult result = PerformTransfer(second);
    ASSERT_TRUE(result.Ok());
    EXPECT_EQ(result.body, gz);
    // 17 is the length of "HTTP/1.1 200 OK\r\n"; the head must start with the status line and end
    // with an empty line.
    EXPECT_EQ(result.rawHeaders.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(result.rawHeaders.substr(result.rawHeaders.size() - 4), "\r\n\r\n");
}

TEST(PerformTransfer, FailuresCarryTheirStageAndWindowsNumber) {
    LoopbackHttpServer server;
    // The server closes after reading the request, so the exchange reaches Sent and maps to a
    // connection error.
    server.Enqueue(HttpReply::Close());
    TransferResult closed = PerformTransfer(Get(server.Url("/")));
    EXPECT_EQ(closed.stage, TransferStage::Sent);
    EXPECT_EQ(WinHttpErrorOf(closed), ERROR_WINHTTP_CONNECTION_ERROR);

    std::string deadUrl;
    {
        LoopbackHttpServer gone;
        deadUrl = gone.Url("/");
    }
    TransferResult refused = PerformTransfer(Get(deadUrl));
    EXPECT_EQ(refused.stage, TransferStage::NotSent);
    EXPECT_EQ(WinHttpErrorOf(refused), ERROR_WINHTTP_CANNOT_CONNECT);
}

TEST(PerformTransfer, TransfersFromAnotherThreadAreAwaited) {
    LoopbackHttpServer server;
    // The transfer runs on another thread; the main thread waits up to 60 s for the server to
    // record it.
    std::thread sender([&] { PerformTransfer(Get(server.Url("/queued"))); });
    EXPECT_TRUE(server.WaitForRequests(1, std::chrono::seconds(60)));
    sender.join();
    // After the join, a short wait checks that no second request, such as a retry, arrives.
    EXPECT_FALSE(server.WaitForRequests(2, std::chrono::milliseconds(20)));
    EXPECT_EQ(server.Requests()[0].target, "/queued");
}

TEST(PerformTransfer, ReceiveTimeOutEndsASilentExchange) {
    LoopbackHttpServer server;
    server.SetDefault(HttpReply::Silent());
    TransferRequest request = Get(server.Url("/"));
    // A 250 ms receive limit against a server that never answers must end at Sent with a time-out.
    // The single recorded request shows nothing was resent.
    request.timeouts = {0, 30000, 30000, 250};
    TransferResult result = PerformTransfer(request);
    EXPECT_EQ(result.stage, TransferStage::Sent);
    EXPECT_EQ(WinHttpErrorOf(result), ERROR_WINHTTP_TIMEOUT);
    EXPECT_EQ(server.Requests().size(), 1u);
}

class TlsTransfer : public ::testing::Test {
protected:
    void TearDown() override { SetExtraCaFile(""); }
    vt::testing::TestCertificates certs_ = vt::testing::MakeTestCertificates();
};

TEST_F(TlsTransfer, VerifiesTheCertificateAndTrustsTheExtraCa) {
    LoopbackHttpServer server(ServerOptions::Https(certs_.serverCertFile, certs_.serverKeyFile));
    server.SetDefault(HttpReply::Ok("secret"));

    // Without the extra CA the handshake fails before any request: NotSent, a secure failure, and
    // 12045 for WinINet. The server records nothing.
    TransferResult untrusted = PerformTransfer(Get(server.Url("/token")));
    EXPECT_EQ(untrusted.stage, TransferStage::NotSent);
    EXPECT_EQ(WinHttpErrorOf(untrusted), ERROR_WINHTTP_SECURE_FAILURE);
    EXPECT_EQ(WinInetErrorOf(untrusted), 12045u);
    EXPECT_TRUE(server.Requests().empty());

    SetExtraCaFile(certs_.caCertFile);
    TransferResult trusted = PerformTransfer(Get(server.Url("/token")));
    ASSERT_TRUE(trusted.Ok()) << trusted.curlCode;
    EXPECT_EQ(trusted.body, "secret");

    // The same server reached through the name "localhost" must also pass host-name verification.
    TransferResult byName =
        PerformTransfer(Get("https://localhost:" + std::to_string(server.Port()) + "/"));
    EXPECT_TRUE(byName.Ok()) << byName.curlCode;
}

TEST_F(TlsTransfer, RefusesACertificateForAnotherHost) {
    LoopbackHttpServer server(
        ServerOptions::Https(certs_.wrongHostCertFile, certs_.wrongHostKeyFile));
    // With the CA trusted, only the name mismatch remains, which WinINet reports as 12038.
    SetExtraCaFile(certs_.caCertFile);
    TransferResult result = PerformTransfer(Get(server.Url("/")));
    EXPECT_EQ(WinHttpErrorOf(result), ERROR_WINHTTP_SECURE_FAILURE);
    EXPECT_EQ(WinInetErrorOf(result), 12038u);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(TlsTransfer, TunnelsThroughAnAuthenticatingProxy) {
    LoopbackHttpServer origin(ServerOptions::Https(certs_.serverCertFile, certs_.serverKeyFile));
    origin.SetDefault(HttpReply::Ok("through"));
    // The '&' in the password checks that credentials reach the proxy unaltered.
    LoopbackHttpServer proxy(ServerOptions::Proxy("Basic dXNlcjpwJnNz"));  // user:p&ss
    SetExtraCaFile(certs_.caCertFile);

    TransferRequest request = Get(origin.Url("/x"));
    request.proxy = ProxyServer{proxy.HostPort(), "user", "p&ss"};
    TransferResult result = PerformTransfer(request);
    ASSERT_TRUE(result.Ok()) << result.curlCode;
    EXPECT_EQ(result.body, "through");
    EXPECT_EQ(result.rawHeaders.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    auto seen = proxy.Requests();
    ASSERT_EQ(seen.size(), 1u);
    // HTTPS through the proxy uses CONNECT to the origin's host and port. The GET inside the
    // tunnel is encrypted, so the proxy records just one request.
    EXPECT_EQ(seen[0].method, "CONNECT");
    EXPECT_EQ(seen[0].target, origin.HostPort());

    // A wrong password must make the same request fail.
    request.proxy->password = "wrong";
    EXPECT_FALSE(PerformTransfer(request).Ok());
}

}  // namespace
}  // namespace vt::net
