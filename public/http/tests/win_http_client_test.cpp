/*
 * Runs WinHttpClient against loopback servers. The tests check retries, redirects left unfollowed,
 * large and chunked bodies, charset decoding, received cookies, request headers sent as given,
 * refused arguments, time-outs, the proxy paths, download limits and certificate checks. The
 * client gives its results back through public fields such as statusCode, responseBody,
 * responseText and lastError, which SendHttpRequest or DownloadToFile fill. The Client fixture
 * gives each test an empty registry. Its TearDown clears the extra CA file and the ANSI code page,
 * which tests set through free functions and which would otherwise carry into later tests.
 */
#include "public/http/win_http_client.h"

#include "public/http/auto_proxy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "platform/core/file.h"
#include "platform/core/last_error.h"
#include "platform/core/text.h"
#include "platform/net/http_transfer.h"
#include "platform/net/tests/temp_registry.h"
#include "testing/httpserver/loopback_server.h"
#include "testing/httpserver/test_certs.h"

namespace {

using vt::testing::HttpReply;
using vt::testing::LoopbackHttpServer;
using vt::testing::ServerOptions;

std::wstring W(const std::string& s) {
    return vt::Utf8ToWideString(s);
}

// Every test gets an empty registry, so no proxy setting of the machine leaks in.
class Client : public ::testing::Test {
protected:
    // Single tests below change both settings; an empty path and code page 0 put them back.
    void TearDown() override {
        vt::net::SetExtraCaFile("");
        vt::SetAnsiCodePage(0);
    }
    // Holds the empty registry for the test, and the client sees the proxy settings written
    // through it.
    vt::net::testing::TempRegistry registry_;
};

// The server stops when this function returns, so the URL names a loopback port with no server
// behind it. Tests use it for sends that must fail.
std::string DeadUrl(const std::string& path) {
    LoopbackHttpServer gone;
    return gone.Url(path);
}

// Two dropped connections and then a reply, so the third attempt succeeds. A server that always
// drops gives a connection error after exactly three requests, so three attempts is the cap.
TEST_F(Client, RetriesUpToThreeAttempts) {
    LoopbackHttpServer server;
    server.Enqueue(HttpReply::Close());
    server.Enqueue(HttpReply::Close());
    server.Enqueue(HttpReply::Ok("third"));
    WinHttpClient ok(W(server.Url("/list")));
    ASSERT_TRUE(ok.SendHttpRequest(L"GET"));
    EXPECT_EQ(ok.responseBody, "third");
    EXPECT_EQ(ok.statusCode, L"200");
    EXPECT_EQ(server.ConnectionCount(), 3);

    LoopbackHttpServer closing;
    closing.SetDefault(HttpReply::Close());
    WinHttpClient failing(W(closing.Url("/list")));
    EXPECT_FALSE(failing.SendHttpRequest(L"GET"));
    EXPECT_EQ(failing.lastError, ERROR_WINHTTP_CONNECTION_ERROR);
    EXPECT_EQ(closing.Requests().size(), 3u);
}

// A 302 is returned as it is, with Location captured and only one request made; a lower-case verb
// is accepted.
TEST_F(Client, ReturnsARedirectUnfollowed) {
    LoopbackHttpServer server;
    server.Enqueue(
        HttpReply::Status(302, "moved").Header("Location", "http://127.0.0.1:1/next?a=1"));
    WinHttpClient client(W(server.Url("/old")));
    ASSERT_TRUE(client.SendHttpRequest(L"get"));
    EXPECT_EQ(client.statusCode, L"302");
    EXPECT_EQ(client.location, L"http://127.0.0.1:1/next?a=1");
    EXPECT_EQ(client.responseText, L"moved");
    EXPECT_EQ(client.host, L"127.0.0.1");
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(Client, ReadsLargeAndChunkedBodiesWhole) {
    // A repeating byte pattern that is not constant, so a lost or reordered piece would change the
    // body.
    std::string body(50000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('A' + i % 23);
    LoopbackHttpServer server;
    server.Enqueue(HttpReply::Ok(body));
    HttpReply chunked = HttpReply::Ok(body);
    chunked.chunked = true;
    chunked.chunkSize = 7000;
    server.Enqueue(chunked);
    server.Enqueue(HttpReply::Status(404, "not found"));

    WinHttpClient plain(W(server.Url("/a")));
    std::vector<double> progress;
    plain.progressCallback = [&](double p) { progress.push_back(p); };
    ASSERT_TRUE(plain.SendHttpRequest(L"GET"));
    EXPECT_EQ(plain.responseBody, body);
    EXPECT_EQ(plain.contentLength, 50000);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 100.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    WinHttpClient viaChunks(W(server.Url("/b")));
    ASSERT_TRUE(viaChunks.SendHttpRequest(L"GET"));
    EXPECT_EQ(viaChunks.responseBody, body);
    // A chunked reply carries no Content-Length, so contentLength stays 0 while the body still
    // arrives whole.
    EXPECT_EQ(viaChunks.contentLength, 0);
    EXPECT_EQ(viaChunks.responseText.size(), body.size());

    WinHttpClient missing(W(server.Url("/c")));
    EXPECT_TRUE(missing.SendHttpRequest(L"GET"));  // any status is an answer
    EXPECT_EQ(missing.statusCode, L"404");
}

TEST_F(Client, DecodesByTheAnnouncedCharset) {
    // Sets the ANSI code page that the charset-less case below falls back to, so plain GBK bytes
    // still decode.
    ASSERT_TRUE(vt::SetAnsiCodePage(936));
    const std::string gbk = "\xD6\xD0\xCE\xC4 ok";  // 中文 in GBK
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87 ok";
    struct Case {
        const char* contentType;
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"text/plain; charset=gbk", gbk, L"中文 ok"},
        {"text/plain; charset=UTF-8", utf8, L"中文 ok"},
        {"text/plain; charset=utf-8", utf8 + std::string("\0tail", 5), L"中文 ok"},
        {"text/plain", gbk, L"中文 ok"},
    };
    LoopbackHttpServer server;
    // In the third case the text stops at the NUL byte, while responseBody keeps every byte, the
    // tail included.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        server.Enqueue(HttpReply::Ok(c.bytes).Header("Content-Type", c.contentType));
        WinHttpClient client(W(server.Url("/text")));
        ASSERT_TRUE(client.SendHttpRequest(L"GET"));
        EXPECT_EQ(client.responseText, c.text);
        EXPECT_EQ(client.responseBody, c.bytes);
    }

    server.Enqueue(HttpReply::Ok(gbk).Header("Content-Type", "text/plain; charset=utf-8"));
    WinHttpClient fixed(W(server.Url("/text")));
    // With charsetFixed set, the charset given beforehand wins over the one the server announces,
    // and it stays in the field.
    fixed.charsetFixed = 1;
    fixed.charset = L"gbk";
    ASSERT_TRUE(fixed.SendHttpRequest(L"GET"));
    EXPECT_EQ(fixed.charset, L"gbk");
    EXPECT_EQ(fixed.responseText, L"中文 ok");
}

// Set-Cookie headers of either case are both gathered, joined with "; " and each followed by ';'.
// A gzip body stays compressed, and responseHeaders keeps the status line and the header names as
// the server wrote them.
TEST_F(Client, JoinsReceivedCookiesAndKeepsGzipBodies) {
    LoopbackHttpServer server;
    std::string gz = vt::testing::GzipBytes("{\"data\":[]}");
    server.Enqueue(HttpReply::Ok(gz)
                       .Header("Set-Cookie", "a=1")
                       .Header("set-cookie", "b=2")
                       .Header("Content-Encoding", "gzip"));
    WinHttpClient client(W(server.Url("/c")));
    client.requestHeaders = L"Accept-Encoding: gzip, deflate\r\n";
    ASSERT_TRUE(client.SendHttpRequest(L"GET"));
    EXPECT_EQ(client.receivedCookies, L"a=1; b=2;");
    EXPECT_EQ(client.responseBody, gz);
    EXPECT_EQ(client.responseHeaders.substr(0, 17), L"HTTP/1.1 200 OK\r\n");
    EXPECT_NE(client.responseHeaders.find(L"\r\nset-cookie: b=2\r\n"), std::wstring::npos);
}

// Each header line arrives once and exactly as written, the empty Referer and the Host line
// included. The cookies field is added to the given Cookie line after "; ", not sent as a second
// header.
TEST_F(Client, SendsExtraHeadersExactlyAsGiven) {
    LoopbackHttpServer server;
    WinHttpClient client(W(server.Url("/stat.htm?id=1&showp=1920x1080")));
    client.requestHeaders =
        L"Accept: image/png, image/svg+xml, image/*;q=0.8, */*;q=0.5\r\n"
        L"Referer:\r\n"
        L"User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)\r\n"
        L"Accept-Encoding: gzip, deflate\r\n"
        L"Host: report.example.test:45678\r\n"
        L"Connection: Keep-Alive\r\n"
        L"Cookie: cna=0123_2026_12\r\n\r\n\r\n";
    client.cookies = L"sid=7";
    ASSERT_TRUE(client.SendHttpRequest(L"GET"));
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& got = requests[0];
    EXPECT_EQ(got.target, "/stat.htm?id=1&showp=1920x1080");
    for (const char* line :
         {"Accept: image/png, image/svg+xml, image/*;q=0.8, */*;q=0.5", "Referer:",
          "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; "
          "Trident/5.0)",
          "Accept-Encoding: gzip, deflate", "Host: report.example.test:45678",
          "Connection: Keep-Alive", "Cookie: cna=0123_2026_12; sid=7"}) {
        std::string name(line, std::string_view(line).find(':'));
        EXPECT_EQ(got.HeaderLines(name), std::vector<std::string>{line});
    }
}

// Each bad argument maps to its own error, which is set both in lastError and for GetLastError. A
// path of 1300 characters is refused as too long for the client's buffer.
TEST_F(Client, RefusesBadArguments) {
    struct Case {
        const wchar_t* url;
        const wchar_t* verb;
        DWORD error;
    } cases[] = {
        {L"", L"GET", ERROR_PATH_NOT_FOUND},
        {L"http://127.0.0.1/", L"PUT", ERROR_INVALID_PARAMETER},
        {L"http://127.0.0.1/", L"", ERROR_INVALID_PARAMETER},
        {L"this is not a url", L"GET", ERROR_WINHTTP_INVALID_URL},
        {L"ftp://127.0.0.1/file", L"GET", ERROR_WINHTTP_UNRECOGNIZED_SCHEME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        WinHttpClient client(c.url);
        EXPECT_FALSE(client.SendHttpRequest(c.verb));
        EXPECT_EQ(client.lastError, c.error);
        EXPECT_EQ(GetLastError(), c.error);
    }
    WinHttpClient longPath(L"http://127.0.0.1/" + std::wstring(1300, L'a'));
    EXPECT_FALSE(longPath.SendHttpRequest(L"GET"));
    EXPECT_EQ(longPath.lastError, ERROR_INSUFFICIENT_BUFFER);
}

// The lower-case verb goes out as POST and the body as given, with no Content-Type added.
TEST_F(Client, PostsTheRequestBody) {
    LoopbackHttpServer server;
    WinHttpClient client(W(server.Url("/report")));
    client.requestBody = "k=v&n=1";
    ASSERT_TRUE(client.SendHttpRequest(L"post"));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].method, "POST");
    EXPECT_EQ(server.Requests()[0].body, "k=v&n=1");
    EXPECT_TRUE(server.Requests()[0].HeaderLines("Content-Type").empty());
}

// With a 300 ms receive time-out, each silent attempt fails in time and all three attempts are
// made.
TEST_F(Client, ASilentServerHitsTheReceiveTimeOut) {
    LoopbackHttpServer server;
    server.SetDefault(HttpReply::Silent());
    WinHttpClient client(W(server.Url("/slow")));
    client.receiveTimeout = 300;
    EXPECT_FALSE(client.SendHttpRequest(L"GET"));
    EXPECT_EQ(client.lastError, ERROR_WINHTTP_TIMEOUT);
    EXPECT_EQ(server.Requests().size(), 3u);
}

// With the registry's user proxy enabled, the send first goes straight to the dead URL. Only after
// that fails does it go through the proxy, which receives the full URL as its target.
TEST_F(Client, FallsBackToTheUserProxyAfterAFailedSend) {
    LoopbackHttpServer proxy(ServerOptions::Proxy());
    proxy.SetDefault(HttpReply::Ok("via proxy"));
    std::wstring address = W(proxy.HostPort());
    registry_.SetInternetSetting(L"ProxyEnable", DWORD{1});
    registry_.SetInternetSetting(L"ProxyServer", address);

    std::string target = DeadUrl("/apps?userId=7");
    WinHttpClient client(W(target));
    ASSERT_TRUE(client.SendHttpRequest(L"GET"));
    EXPECT_EQ(client.responseBody, "via proxy");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].target, target);

    // A proxy set on the client is used from the first attempt.
    WinHttpClient named(W(DeadUrl("/x")));
    // A proxy with credentials sends them in a Basic Proxy-Authorization header.
    named.proxy = address;
    named.proxyUserName = L"u";
    named.proxyPassword = L"p";
    ASSERT_TRUE(named.SendHttpRequest(L"GET"));
    ASSERT_EQ(proxy.Requests().size(), 2u);
    EXPECT_EQ(proxy.Requests()[1].Header("Proxy-Authorization").value_or(""), "Basic dTpw");

    // So is the platform's default proxy.
    vt::net::SetDefaultProxy(proxy.HostPort());
    WinHttpClient byDefault(W(DeadUrl("/y")));
    EXPECT_TRUE(byDefault.SendHttpRequest(L"GET"));
    // Cleared at once, as the default proxy would otherwise stay for later tests.
    vt::net::SetDefaultProxy("");
    EXPECT_EQ(proxy.Requests().size(), 3u);
}

// An announced length of 100 with fewer bytes sent fails the attempt, and the next connection
// brings the whole body. When every reply is cut, the request fails and no partial body is kept.
TEST_F(Client, ABodyCutShortIsAFailedAttempt) {
    LoopbackHttpServer server;
    HttpReply cut = HttpReply::Ok("<data>partial");
    cut.announcedLength = 100;
    server.Enqueue(cut);
    server.Enqueue(HttpReply::Ok("<data>whole</data>"));
    WinHttpClient client(W(server.Url("/data.xml")));
    ASSERT_TRUE(client.SendHttpRequest(L"GET"));
    EXPECT_EQ(client.responseBody, "<data>whole</data>");
    EXPECT_EQ(server.ConnectionCount(), 2);

    server.SetDefault(cut);
    WinHttpClient failing(W(server.Url("/data.xml")));
    EXPECT_FALSE(failing.SendHttpRequest(L"GET"));
    EXPECT_EQ(failing.lastError, ERROR_WINHTTP_CONNECTION_ERROR);
    EXPECT_TRUE(failing.responseBody.empty());
}

// A download goes to its file, never to memory: an attempt cut short leaves nothing of itself,
// another status gives no file, and a body past the limit, as announced or as sent, ends the
// request at once, without another attempt.
TEST_F(Client, DownloadsToAFileWithinItsLimit) {
    // A name per process keeps parallel runs apart.
    const std::string path = ::testing::TempDir() + "/download_" + std::to_string(getpid());
    LoopbackHttpServer server;
    HttpReply cut = HttpReply::Ok("par");
    cut.announcedLength = 5;
    server.Enqueue(cut);
    server.Enqueue(HttpReply::Ok("whole"));
    {
        // The download lands at the path only once Commit succeeds. The failing cases below never
        // commit, so the path keeps "whole".
        vt::ReplacementFile file(path);
        WinHttpClient client(W(server.Url("/program")));
        // A limit equal to the five-byte body is still within it, and the cut first reply is
        // retried as it is in memory.
        client.maxBodyBytes = 5;
        ASSERT_TRUE(client.DownloadToFile(file));
        EXPECT_TRUE(client.responseBody.empty());
        ASSERT_TRUE(file.Commit());
    }
    std::string bytes;
    ASSERT_TRUE(vt::ReadWholeFile(std::string_view(path), bytes));
    EXPECT_EQ(bytes, "whole");

    server.Enqueue(HttpReply::Status(404, "gone"));
    vt::ReplacementFile missing(path);
    WinHttpClient notThere(W(server.Url("/program")));
    // Any other status fails the download, and nothing is committed.
    EXPECT_FALSE(notThere.DownloadToFile(missing));
    EXPECT_EQ(notThere.lastError, 13u);

    // Told, though what comes is short; sent, in chunks without a length.
    HttpReply announced = HttpReply::Ok("six");
    announced.announcedLength = 1000;
    HttpReply chunked = HttpReply::Ok("sixsix");
    chunked.chunked = true;
    chunked.chunkSize = 2;
    // A length announced above the limit, or a chunked body growing past it, ends the request
    // after a single request with no retry. This holds both for a download and in memory, where no
    // part of the body is kept.
    for (const HttpReply& large : {announced, chunked}) {
        server.Enqueue(large);
        const std::size_t before = server.Requests().size();
        vt::ReplacementFile file(path);
        WinHttpClient client(W(server.Url("/program")));
        client.maxBodyBytes = 5;
        EXPECT_FALSE(client.DownloadToFile(file));
        EXPECT_EQ(client.lastError, 223u);
        EXPECT_EQ(server.Requests().size(), before + 1);
        server.Enqueue(large);
        WinHttpClient inMemory(W(server.Url("/record")));
        inMemory.maxBodyBytes = 5;
        EXPECT_FALSE(inMemory.SendHttpRequest(L"GET"));
        EXPECT_EQ(inMemory.lastError, 223u);
        EXPECT_TRUE(inMemory.responseBody.empty());
    }
    ASSERT_TRUE(vt::ReadWholeFile(std::string_view(path), bytes));
    EXPECT_EQ(bytes, "whole");
    std::remove(path.c_str());
}

// The auto-configuration script names the way per host: one through the
// loopback proxy, another direct. A script that cannot be had fails the
// attempts.
TEST_F(Client, FollowsTheAutoConfigurationScriptPerHost) {
    // The real helper runs the script, and the setting is reset to empty at the end.
    vt::http::SetAutoProxyHelper(VT_AUTO_PROXY_HELPER);
    LoopbackHttpServer proxy(ServerOptions::Proxy());
    proxy.SetDefault(HttpReply::Ok("via proxy"));
    LoopbackHttpServer scripts;
    scripts.SetRoute("/proxy.pac",
                     HttpReply::Ok("function FindProxyForURL(url, host) {\n"
                                   "  if (host == \"127.0.0.1\") return \"PROXY " +
                                   proxy.HostPort() +
                                   "\";\n"
                                   "  return \"DIRECT\";\n"
                                   "}\n")
                         .Header("Content-Type", "application/x-ns-proxy-autoconfig"));
    registry_.SetInternetSetting(L"AutoConfigURL", W(scripts.Url("/proxy.pac")));

    const std::string target = DeadUrl("/apps?userId=7");
    // The script names the proxy for 127.0.0.1. The direct send to the dead port fails, then one
    // script fetch sends the request through the proxy.
    WinHttpClient viaProxy(W(target));
    ASSERT_TRUE(viaProxy.SendHttpRequest(L"GET"))
        << "error " << viaProxy.lastError << "; the proxy got " << proxy.Requests().size()
        << " requests, the script's server " << scripts.Requests().size();
    EXPECT_EQ(viaProxy.responseBody, "via proxy");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].target, target);
    EXPECT_EQ(scripts.Requests().size(), 1u) << "one failed send, one look-up";

    // Direct for this host: sent again straight to it, which stays unreachable.
    std::string elsewhere = target;
    // For localhost the script says DIRECT, so each of the three attempts looks the script up
    // again and connects straight to the dead port: four script requests in all.
    elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "localhost");
    WinHttpClient direct(W(elsewhere));
    EXPECT_FALSE(direct.SendHttpRequest(L"GET"));
    EXPECT_EQ(direct.lastError, ERROR_WINHTTP_CANNOT_CONNECT);
    EXPECT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(scripts.Requests().size(), 4u) << "a look-up in each attempt";

    // A script that cannot be fetched means direct (libproxy's rule, as a
    // browser's); without the look-up's helper there is no answer at all.
    registry_.SetInternetSetting(L"AutoConfigURL", L"http://127.0.0.1:1/proxy.pac");
    WinHttpClient unscripted(W(target));
    EXPECT_FALSE(unscripted.SendHttpRequest(L"GET"));
    EXPECT_EQ(unscripted.lastError, ERROR_WINHTTP_CANNOT_CONNECT);
    vt::http::SetAutoProxyHelper("/nonexistent/vtautoproxy");
    WinHttpClient helperless(W(target));
    EXPECT_FALSE(helperless.SendHttpRequest(L"GET"));
    EXPECT_EQ(helperless.lastError, 12167u);  // ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT
    // Neither failure reaches the proxy; its count is still the one request from the first client.
    EXPECT_EQ(proxy.Requests().size(), 1u);
    vt::http::SetAutoProxyHelper("");
}

class SecureClient : public Client {
protected:
    // Certificates are made afresh for each test: a CA, a server pair for the loopback host, and a
    // pair that does not fit that host.
    vt::testing::TestCertificates certs_ = vt::testing::MakeTestCertificates();
};

TEST_F(SecureClient, VerifiesCertificatesAndTrustsTheConfiguredCa) {
    LoopbackHttpServer server(ServerOptions::Https(certs_.serverCertFile, certs_.serverKeyFile));
    server.SetDefault(HttpReply::Ok("{\"access_token\":\"t\"}"));
    WinHttpClient untrusted(W(server.Url("/oauth/token?password=x")));
    // Until the CA is trusted the handshake fails, and no request reaches the server.
    EXPECT_FALSE(untrusted.SendHttpRequest(L"GET"));
    EXPECT_EQ(untrusted.lastError, ERROR_WINHTTP_SECURE_FAILURE);
    EXPECT_TRUE(server.Requests().empty());

    vt::net::SetExtraCaFile(certs_.caCertFile);
    WinHttpClient trusted(W(server.Url("/oauth/token?password=x")));
    ASSERT_TRUE(trusted.SendHttpRequest(L"GET"));
    EXPECT_EQ(trusted.statusCode, L"200");
    EXPECT_EQ(trusted.responseText, L"{\"access_token\":\"t\"}");

    LoopbackHttpServer wrongHost(
        ServerOptions::Https(certs_.wrongHostCertFile, certs_.wrongHostKeyFile));
    WinHttpClient mismatch(W(wrongHost.Url("/")));
    // The CA is still trusted here, yet a certificate that does not match the host fails, and the
    // server sees no request.
    EXPECT_FALSE(mismatch.SendHttpRequest(L"GET"));
    EXPECT_EQ(mismatch.lastError, ERROR_WINHTTP_SECURE_FAILURE);
    EXPECT_TRUE(wrongHost.Requests().empty());
}

}  // namespace
