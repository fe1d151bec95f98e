/*
 * Tests the fetch service end to end through its exported factory and a loopback HTTP server. Each
 * test loads the built library and checks that the factory refuses an unrelated interface. It then
 * points `VT_NETFETCH_APP_SERVICE` at the test server, which records each request so the tests can
 * count the requests and check their targets.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "folkbase/inetfetch.h"
#include "platform/core/module.h"
#include "testing/httpserver/loopback_server.h"

namespace {

using vt::testing::HttpReply;
using vt::testing::LoopbackHttpServer;

// The service as the app store window reaches it: the library's export, then slot 35.
class NetfetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Prefixing the build-time path with L"" makes the concatenated literal a wide string.
        module_ = LoadLibraryW(L"" NETFETCH_PATH);
        ASSERT_NE(module_, nullptr);
        auto create =
            reinterpret_cast<Vantor::CreateObjectFunc>(GetProcAddress(module_, "CreateObject"));
        ASSERT_NE(create, nullptr);
        void* object = nullptr;
        EXPECT_EQ(create(IID_IComponent, &object), E_NOINTERFACE);
        ASSERT_EQ(create(IID_INetfetch, &object), S_OK);
        fetch_ = static_cast<INetfetch*>(object);
        std::string base = server_.Url("/app/info");
        // The variable is set before each test and removed in `TearDown`, so one test's base never
        // carries into the next.
        setenv("VT_NETFETCH_APP_SERVICE", base.c_str(), 1);
    }
    void TearDown() override {
        if (fetch_)
            fetch_->Release();
        unsetenv("VT_NETFETCH_APP_SERVICE");
    }

    LoopbackHttpServer server_;
    HMODULE module_ = nullptr;
    INetfetch* fetch_ = nullptr;
};

TEST_F(NetfetchTest, FillsTheRecordFromTheAppService) {
    // Height arrives as the text "600" and width as the number 800, and both must come out as
    // integers. The id "a 1" must reach the server as "a%201".
    server_.SetDefault(
        HttpReply::Ok(R"({"appId":"a 1","appName":"画板","uri":"http://apps/a1","icon":"a1.png",)"
                      R"("height":"600","width":800,"maxbutton":"false","minbutton":"true"})"));
    Vantor::Parlo::AppRecord record;
    EXPECT_TRUE(fetch_->FetchApp(record, L"a 1"));
    EXPECT_EQ(record.appName, L"画板");
    EXPECT_EQ(record.uri, L"http://apps/a1");
    EXPECT_EQ(record.height, 600);
    EXPECT_EQ(record.width, 800);
    EXPECT_EQ(record.maxbutton, L"false");
    EXPECT_EQ(server_.Requests().at(0).target, "/app/info?appId=a%201");
}

TEST_F(NetfetchTest, LeavesTheRecordAloneOnAnyFailure) {
    // Four kinds of failure, each of which does reach the server: a 404 with an otherwise valid
    // body, a body that is not JSON, an object without "appId" and "uri", and nesting past the
    // reader's limit.
    server_.Enqueue(HttpReply::Status(404, R"({"appId":"x","uri":"u"})"));
    server_.Enqueue(HttpReply::Ok("not json"));
    server_.Enqueue(HttpReply::Ok(R"({"appName":"no id"})"));
    server_.Enqueue(HttpReply::Ok(std::string(5000, '[')));  // past the reader's nesting limit
    for (int i = 0; i < 4; ++i) {
        Vantor::Parlo::AppRecord record;
        record.appName = L"kept";
        EXPECT_FALSE(fetch_->FetchApp(record, L"x")) << i;
        EXPECT_EQ(record.appName, L"kept") << i;
    }
    // The service is reached over https only (plain http on this computer): the test server,
    // as a proxy, would answer a service elsewhere or one that only looks local.
    setenv("VT_WINHTTP_PROXY", server_.HostPort().c_str(), 1);
    server_.SetDefault(HttpReply::Ok(R"({"appId":"x","appName":"taken"})"));
    const std::string port = std::to_string(server_.Port());
    // Neither base is https or http to a loopback address, so both are refused before any request,
    // even though the proxy would answer them.
    for (const std::string& base : {std::string("http://apps.example.com/info"),
                                    "http://127.0.0.1.nip.io:" + port + "/info"}) {
        setenv("VT_NETFETCH_APP_SERVICE", base.c_str(), 1);
        Vantor::Parlo::AppRecord record;
        EXPECT_FALSE(fetch_->FetchApp(record, L"x")) << base;
    }
    unsetenv("VT_WINHTTP_PROXY");
    // Only the four queued replies were requested; the two refused bases added no requests.
    EXPECT_EQ(server_.Requests().size(), 4u);
}

}  // namespace
