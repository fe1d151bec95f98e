/*
 * Tests ProxyForUrl with a table of proxy lists, bypass lists, schemes and hosts, and
 * GetUserProxyConfig against a registry of the test's own, so machine settings cannot leak in.
 */
#include "platform/net/proxy_config.h"

#include <gtest/gtest.h>

#include "platform/net/tests/temp_registry.h"

namespace vt::net {
namespace {

TEST(ProxyForUrl, PicksTheEntryForTheSchemeUnlessBypassed) {
    struct Case {
        const wchar_t* list;
        const wchar_t* bypass;
        const char* scheme;
        const char* host;
        const char* expected;
    } cases[] = {
        {L"127.0.0.1:8080", L"", "http", "a.test", "127.0.0.1:8080"},
        {L"127.0.0.1:8080", L"", "https", "a.test", "127.0.0.1:8080"},
        {L"http=h1:1;https=h2:2", L"", "https", "a.test", "h2:2"},
        {L"HTTP=h1:1 socks=s:9", L"", "http", "a.test", "h1:1"},
        {L"socks=s:9", L"", "http", "a.test", ""},
        {L"http://h1:81", L"", "http", "a.test", "h1:81"},
        {L"h:1", L"<local>", "http", "intranet", ""},
        {L"h:1", L"<local>", "http", "a.test", "h:1"},
        {L"h:1", L"*.Example.test;10.*", "http", "www.example.TEST", ""},
        {L"h:1", L"*.example.test;10.*", "http", "10.1.2.3", ""},
        {L"h:1", L"*.example.test", "http", "example.test.evil", "h:1"},
        {L"", L"", "http", "a.test", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(ProxyForUrl(c.list, c.bypass, c.scheme, c.host), c.expected);
    }
}

class UserProxy : public ::testing::Test {
protected:
    testing::TempRegistry registry_;
};

TEST_F(UserProxy, ReadsTheInternetSettingsOnlyWhenEnabled) {
    UserProxyConfig config;
    // A fresh temporary registry has no Internet Settings key, so the read succeeds with every
    // field empty.
    ASSERT_TRUE(GetUserProxyConfig(config));
    EXPECT_TRUE(config.proxy.empty() && config.autoConfigUrl.empty());

    registry_.SetInternetSetting(L"ProxyServer", L"127.0.0.1:3128");
    registry_.SetInternetSetting(L"ProxyOverride", L"<local>");
    registry_.SetInternetSetting(L"AutoConfigURL", L"http://wpad.test/proxy.pac");
    ASSERT_TRUE(GetUserProxyConfig(config));
    // ProxyServer is ignored while ProxyEnable is missing, yet AutoConfigURL is still read.
    EXPECT_TRUE(config.proxy.empty());  // ProxyEnable missing
    EXPECT_EQ(config.autoConfigUrl, L"http://wpad.test/proxy.pac");

    // Once ProxyEnable is 1, both the proxy and the bypass list appear.
    registry_.SetInternetSetting(L"ProxyEnable", DWORD{1});
    ASSERT_TRUE(GetUserProxyConfig(config));
    EXPECT_EQ(config.proxy, L"127.0.0.1:3128");
    EXPECT_EQ(config.proxyBypass, L"<local>");
}

}  // namespace
}  // namespace vt::net
