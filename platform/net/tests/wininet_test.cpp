/*
 * Tests the WinInet and URLMon calls against loopback servers. Each test has a TempRegistry, so
 * the user proxy settings are the test's own, and a URL cache folder inside that registry's
 * folder. SetUp points the cache there and TearDown resets it before the registry member's
 * destructor removes the folder. The cases cover redirects and full-body reads, error numbers and
 * handle checks, a proxy taken from the registry, cache file naming, and status queries.
 */
#include "platform/net/wininet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/file.h"
#include "platform/core/last_error.h"
#include "platform/net/tests/temp_registry.h"
#include "platform/net/urlmon.h"
#include "testing/httpserver/loopback_server.h"

namespace {

using vt::testing::HttpReply;
using vt::testing::LoopbackHttpServer;

class WinInet : public ::testing::Test {
protected:
    void SetUp() override {
        vt::net::SetUrlCacheDirectory((registry_.Folder() / "cache").string());
    }
    void TearDown() override { vt::net::SetUrlCacheDirectory(""); }
    // Each byte becomes one wide character, so only ASCII text, such as these URLs, converts
    // faithfully.
    std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }
    vt::net::testing::TempRegistry registry_;
};

// The reading the web windows do: size from the end, back to the start, read until full.
std::string ReadAll(HINTERNET url) {
    // Moving to the end returns the body length. A failure or a length of 0 yields an empty
    // string.
    DWORD size = InternetSetFilePointer(url, 0, nullptr, FILE_END, 0);
    if (size == INVALID_SET_FILE_POINTER || size == 0)
        return {};
    EXPECT_EQ(InternetSetFilePointer(url, 0, nullptr, FILE_BEGIN, 0), 0u);
    std::string out(size, '\0');
    DWORD offset = 0, read = 0;
    // Stops when the body is full, a read fails or a read returns 0 bytes; the result keeps only
    // what arrived.
    while (offset < size && InternetReadFile(url, out.data() + offset, 1000, &read) && read > 0) {
        offset += read;
    }
    out.resize(offset);
    return out;
}

TEST_F(WinInet, OpensFollowsRedirectsAndReadsTheWholeBody) {
    LoopbackHttpServer server;
    std::string body(5000, 'x');
    // The appended UTF-8 characters make the length differ from the character count, so the size
    // must be counted in bytes.
    body += "中文";
    server.SetRoute("/start", HttpReply::Status(302).Header("Location", "/page"));
    server.SetRoute("/page", HttpReply::Ok(body));

    HINTERNET internet = InternetOpenW(L"HTTP", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    ASSERT_NE(internet, nullptr);
    HINTERNET url = InternetOpenUrlW(internet, W(server.Url("/start")).c_str(), nullptr, 0,
                                     INTERNET_FLAG_RELOAD, 0);
    ASSERT_NE(url, nullptr) << GetLastError();
    DWORD two = 2000;
    // Setting a time-out on an already opened URL handle must succeed.
    EXPECT_TRUE(InternetSetOptionW(url, INTERNET_OPTION_CONNECT_TIMEOUT, &two, sizeof two));
    EXPECT_EQ(ReadAll(url), body);
    // The 7 lets the test see that a read at the end succeeds and sets the count to 0.
    DWORD read = 7;
    char c;
    EXPECT_TRUE(InternetReadFile(url, &c, 1, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(InternetCloseHandle(url));
    EXPECT_TRUE(InternetCloseHandle(internet));

    auto requests = server.Requests();
    // One request for the redirect and one for the page. The agent name given to InternetOpenW
    // must reach the followed request too.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("User-Agent").value_or(""), "HTTP");
}

TEST_F(WinInet, ReportsWinInetErrors) {
    std::string deadUrl;
    {
        LoopbackHttpServer gone;
        deadUrl = gone.Url("/");
    }
    HINTERNET internet = InternetOpenA("Vantor", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    DWORD retries = 2;
    // 4 is the size of the DWORD.
    ASSERT_TRUE(InternetSetOptionW(internet, INTERNET_OPTION_CONNECT_RETRIES, &retries, 4));
    struct Case {
        std::string url;
        DWORD error;
    } cases[] = {
        {deadUrl, ERROR_INTERNET_CANNOT_CONNECT},
        {"ftp://127.0.0.1/x", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"no url", ERROR_INTERNET_INVALID_URL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        SetLastError(0);
        // Every case uses the same flags and must return null with its WinInet error: a refused
        // port, a scheme other than http(s), and a malformed URL.
        EXPECT_EQ(InternetOpenUrlA(internet, c.url.c_str(), nullptr, 0, 0x84000001u, 0), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    DWORD read = 0;
    char buf[4];
    // A session handle is not a URL handle, so reading from it fails with the handle-type error.
    EXPECT_FALSE(InternetReadFile(internet, buf, 4, &read));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    EXPECT_TRUE(InternetCloseHandle(internet));
    // Closing the same handle twice fails the second time with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(InternetCloseHandle(internet));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(WinInet, PreconfiguredAccessUsesTheUserProxy) {
    LoopbackHttpServer proxy(vt::testing::ServerOptions::Proxy());
    proxy.SetDefault(HttpReply::Ok("from proxy"));
    registry_.SetInternetSetting(L"ProxyEnable", DWORD{1});
    registry_.SetInternetSetting(L"ProxyServer", W(proxy.HostPort()));

    HINTERNET internet = InternetOpenW(L"HTTP", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    // The origin host is never resolved here. The request goes to the proxy with the absolute URL
    // as its target, as plain http through a proxy does, rather than through CONNECT.
    HINTERNET url = InternetOpenUrlW(internet, L"http://origin.test/data", nullptr, 0, 0, 0);
    ASSERT_NE(url, nullptr) << GetLastError();
    EXPECT_EQ(ReadAll(url), "from proxy");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].target, "http://origin.test/data");
    InternetCloseHandle(url);
    InternetCloseHandle(internet);
}

TEST_F(WinInet, DownloadsToANewCacheFile) {
    LoopbackHttpServer server;
    server.SetRoute("/avatar/12.png", HttpReply::Ok("PNGDATA"));
    server.SetRoute("/missing.png", HttpReply::Status(404, "not here"));
    wchar_t name[260];
    ASSERT_EQ(URLDownloadToCacheFileW(nullptr, W(server.Url("/avatar/12.png?v=1")).c_str(), name,
                                      260, 0, nullptr),
              S_OK);
    std::filesystem::path first(name);
    // The cache name comes from the last path segment, without the query, plus a counter in
    // brackets. A second download of the same name gets "12[2].png".
    EXPECT_EQ(first.filename(), "12[1].png");
    std::ifstream in(first);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "PNGDATA");

    ASSERT_EQ(URLDownloadToCacheFileW(nullptr, W(server.Url("/avatar/12.png")).c_str(), name, 260,
                                      0, nullptr),
              S_OK);
    EXPECT_EQ(std::filesystem::path(name).filename(), "12[2].png");

    // A 404 gives INET_E_OBJECT_NOT_FOUND rather than a cached error page.
    EXPECT_EQ(URLDownloadToCacheFileW(nullptr, W(server.Url("/missing.png")).c_str(), name, 260, 0,
                                      nullptr),
              INET_E_OBJECT_NOT_FOUND);
    // A 5-character buffer is too short for the path, and the call fails with this HRESULT.
    EXPECT_EQ(URLDownloadToCacheFileW(nullptr, W(server.Url("/avatar/12.png")).c_str(), name, 5, 0,
                                      nullptr),
              static_cast<HRESULT>(0x8007007Au));
    // Only the two successful downloads leave files; the 404 and the short-buffer call add none.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(registry_.Folder() / "cache"),
                            std::filesystem::directory_iterator()),
              2);
}

TEST_F(WinInet, TellsTheStatusCodeOfAnOpenedUrl) {
    LoopbackHttpServer server;
    server.SetRoute("/missing", HttpReply::Status(404, "not here"));
    HINTERNET session = InternetOpenW(L"t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET file = InternetOpenUrlW(session, W(server.Url("/missing")).c_str(), nullptr, 0, 0, 0);
    ASSERT_NE(file, nullptr);
    DWORD status = 0;
    DWORD length = sizeof status;
    // Opening a URL that answers 404 still gives a handle, and the status reads back as a number.
    EXPECT_TRUE(HttpQueryInfoW(file, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                               &length, nullptr));
    EXPECT_EQ(status, 404u);
    // A session handle has no response, so the query fails on it.
    EXPECT_FALSE(HttpQueryInfoW(session, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                                &length, nullptr));
    InternetCloseHandle(file);
    InternetCloseHandle(session);
}

}  // namespace
