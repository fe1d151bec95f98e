// The proxy auto-configuration helper as a hostile script meets it, and what
// the lookup takes from a helper's answer and its end.
#include "public/http/auto_proxy.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/httpserver/loopback_server.h"

namespace {

using vt::testing::HttpReply;
using vt::testing::LoopbackHttpServer;

struct HelperRun {
    int exitCode = -1;  // -1: ended by a signal
    std::string out;
};

// Runs the helper with `args`, its environment changed by `settings` ("NAME=value ...", as the
// shell reads them).
HelperRun RunHelper(const std::string& args, const std::string& settings = "") {
    HelperRun run;
    FILE* pipe =
        popen((settings + " " + std::string(VT_AUTO_PROXY_HELPER) + " " + args).c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

HttpReply Script(const std::string& body) {
    return HttpReply::Ok("function FindProxyForURL(url, host) {\n" + body + "\n}\n")
        .Header("Content-Type", "application/x-ns-proxy-autoconfig");
}

// A script that loops, one that allocates without end and one with a long list: the helper
// ends at its time limit (3 s here, 4) and its memory budget (32 MiB here, 3), and prints only
// the first proxies of a list, none longer than its line limit.
TEST(AutoProxyHelper, EndsAtItsLimitsAndCapsItsAnswer) {
    using namespace vt::http::auto_proxy_limits;
    LoopbackHttpServer scripts;
    scripts.SetRoute("/loop.pac", Script("for (;;) {}"));
    // Arrays filled with numbers take their memory at once (8 MiB each): the budget is passed
    // in a few steps. The budget is small (the helper holds about 30 MiB before the script runs,
    // twice the budget is allowed with sanitizers) as taking memory costs processor time, which
    // a loaded machine hands out slowly: with 64 MiB the helper took more than its 10 s.
    scripts.SetRoute("/alloc.pac", Script("var a = [];\n"
                                          "for (;;) a.push(new Array(1 << 20).fill(a.length));"));
    scripts.SetRoute("/list.pac", Script("var list = 'PROXY ' + 'h'.repeat(600) + ':1; ';\n"
                                         "for (var i = 0; i < 40; i++) list += 'PROXY h' + i + "
                                         "':' + (i + 1) + '; ';\n"
                                         "return list + 'DIRECT';"));

    EXPECT_EQ(RunHelper(scripts.Url("/loop.pac") + " http://a/ 3000").exitCode, 4);
    const HelperRun alloc = RunHelper(scripts.Url("/alloc.pac") + " http://a/ 60000 32");
    EXPECT_EQ(alloc.exitCode, 3);
    EXPECT_EQ(alloc.out, "");

    const HelperRun list = RunHelper(scripts.Url("/list.pac") + " http://a/");
    ASSERT_EQ(list.exitCode, 0);
    std::string expected;
    for (int i = 0; i < kMaxAnswerLines; ++i)
        expected += "http://h" + std::to_string(i) + ":" + std::to_string(i + 1) + "\n";
    EXPECT_EQ(list.out, expected) << "the long entry is passed over, the list is cut";

    // Limits are only ever lowered by the arguments.
    EXPECT_EQ(RunHelper(scripts.Url("/list.pac") + " http://a/ 0").exitCode, 2);
    EXPECT_EQ(RunHelper(scripts.Url("/list.pac") + " http://a/ 100 x").exitCode, 2);
}

// The script engine (libproxy's module) keeps threads of its own running once a script has run,
// and the helper keeps the engine loaded to its end. A library put before the helper's own ends
// it (99) should it unload the engine while it runs: a helper that frees the engine's factory
// before it ends fails here every time, where a plain run of it crashed about once in ten.
TEST(AutoProxyHelper, KeepsTheScriptEngineToItsEnd) {
    ASSERT_TRUE(std::filesystem::exists(VT_AUTO_PROXY_ENGINE_WATCH));
    LoopbackHttpServer scripts;
    scripts.SetRoute("/p.pac", Script("return 'PROXY p:8; DIRECT';"));
    // A sanitizer's runtime would otherwise refuse a library loaded before it.
    const HelperRun run = RunHelper(scripts.Url("/p.pac") + " http://a/",
                                    "LD_PRELOAD=" VT_AUTO_PROXY_ENGINE_WATCH
                                    " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\"");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "http://p:8\ndirect://\n");
}

// Helpers that are not the real one: what the lookup takes from the way one ends and what it
// prints. Only a helper that ended by itself with 0 and printed no more than the real one ever
// does gives an answer.
TEST(AutoProxyLookup, TakesAnAnswerOnlyFromAHelperThatEndedWell) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("auto_proxy_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string overlong(vt::http::auto_proxy_limits::kMaxAnswerBytes / 10 + 1, 'x');
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> proxy;
    } cases[] = {
        {"answers", "printf 'socks://s:1\\nhttp://p:8/\\ndirect://\\n'", "p:8"},
        {"direct", "echo direct://", ""},
        // The caller's 90 s is more than the helper is given.
        {"limit", "test \"$3\" = 10000 && echo direct://", ""},
        {"failed", "echo http://p:8; exit 3", std::nullopt},
        {"crashed", "echo http://p:8; kill -SEGV $$", std::nullopt},
        {"overlong",
         "for i in 1 2 3 4 5 6 7 8 9 10 11; do echo " + overlong + "; done; echo direct://",
         std::nullopt},
    };
    for (const Case& c : cases) {
        const std::filesystem::path helper = folder / c.name;
        std::ofstream(helper) << "#!/bin/sh\n" << c.body << "\n";
        std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
        vt::http::SetAutoProxyHelper(helper.string());
        EXPECT_EQ(vt::http::ProxyFromAutoConfig("http://127.0.0.1:1/p.pac", "http://a/", 90000),
                  c.proxy)
            << c.name;
    }
    vt::http::SetAutoProxyHelper("");
    std::filesystem::remove_all(folder);
}

TEST(AutoProxyLookup, ReadsTheFirstProxyATransferCanTake) {
    struct Case {
        const char* answer;
        std::optional<std::string> proxy;
    } cases[] = {
        {"http://p:8080\n", "p:8080"},
        {"http://p:8080/path\nhttp://q:1\n", "p:8080"},
        {"socks5://s:1\nhttps://t:2\ndirect://\nhttp://p:1\n", ""},
        {"http://\nhttp://q:1", "q:1"},
        {"direct:// \nDIRECT://\nftp://f\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vt::http::ProxyFromHelperAnswer(c.answer), c.proxy) << c.answer;
}

}  // namespace
