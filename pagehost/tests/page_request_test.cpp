/*
 * Checks the pagehost request helpers without a display. It covers how a /param command line
 * becomes a PageRequest, the title key, URL encoding and the new-window command, and starting a
 * copy from a folder whose name holds a blank. It also checks the https-or-loopback rule for the
 * token and contest endpoints, and that the shown contest page is replaced only by a complete,
 * non-empty, successful download.
 */
#include "pagehost/page_request.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pagehost/contest_download.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "public/process/process_helpers.h"
#include "testing/httpserver/loopback_server.h"

namespace {

using namespace Vantor::pagehost;
using vt::testing::HttpReply;
using vt::testing::LoopbackHttpServer;

// The fields after /param= are split at '|', and the expected values show the whole line
// lower-cased (C1 becomes c1, TOK becomes tok). A #fankui_bookling# line is Feedback with every
// field empty, and an access_token line is OAuth, with the whole text after '=' as its token.
TEST(PageRequest, CommandLineForms) {
    struct Case {
        const wchar_t* line;
        PageKind kind;
        const wchar_t* client;
        const wchar_t* user;
        const wchar_t* token;
        const wchar_t* name;
    } cases[] = {
        {L"pagehost.exe /param=C1|U2|TOK|Ming|s", PageKind::Start, L"c1", L"u2", L"tok", L"ming"},
        // An empty user id shifts the later fields forward.
        {L"pagehost.exe /param=C1||TOK|Ming|s", PageKind::Start, L"c1", L"tok", L"ming", L"s"},
        {L"pagehost.exe /param=c1|未登录用户||||#fankui_bookling#", PageKind::Feedback, L"", L"",
         L"", L""},
        {L"pagehost.exe /param=access_token=T&callback=http://x/#txt=Loading", PageKind::OAuth, L"",
         L"", L"access_token=t&callback=http://x/#txt=loading", L""},
        {L"pagehost.exe", PageKind::Missing, L"", L"", L"", L""},
        {L"/param=x", PageKind::Missing, L"", L"", L"", L""},  // "/param" within two characters
    };
    for (const auto& c : cases) {
        PageRequest r = ReadPageRequest(c.line);
        EXPECT_EQ(r.kind, c.kind) << vt::WideToUtf8String(c.line);
        EXPECT_EQ(r.clientId, c.client);
        EXPECT_EQ(r.userId, c.user);
        EXPECT_EQ(r.accessToken, c.token);
        EXPECT_EQ(r.name, c.name);
    }
    // loadingText is the text after #txt=, lower-cased; keyText is the line from "param=" on, also
    // lower-cased.
    PageRequest oauth = ReadPageRequest(L"p.exe /param=access_token=T&callback=http://x/#txt=Hi");
    EXPECT_EQ(oauth.loadingText, L"hi");
    EXPECT_EQ(oauth.keyText, L"param=access_token=t&callback=http://x/#txt=hi");
}

// keyText is already lower-cased, so lines that differ only in letter case give the same title
// key.
TEST(PageRequest, TitleKeyIgnoresLetterCaseOfTheLine) {
    PageRequest upper = ReadPageRequest(L"pagehost.exe /PARAM=C1|U2|TOK");
    PageRequest lower = ReadPageRequest(L"pagehost.exe /param=c1|u2|tok");
    EXPECT_EQ(MakeTitleKey(upper.keyText), MakeTitleKey(lower.keyText));
    // MD5 of the ANSI bytes: "param=" alone.
    EXPECT_EQ(MakeTitleKey(L"param="), L"Bookling展示程序:bd2be100be6d320725d6e4c1b21b23ec");
}

// The ANSI code page is set to 936 first, so "中" becomes two bytes encoded as %D6%D0. The cases
// show that only ASCII letters and digits are kept, a blank becomes '+', and every other byte,
// even -_.~, is percent-encoded in upper-case hex.
TEST(PageRequest, UrlEncodeAndNewWindowCommand) {
    vt::SetAnsiCodePage(936);
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {{"aZ09", "aZ09"},
                 {"a b", "a+b"},
                 {"http://x/?q=1&r=2", "http%3A%2F%2Fx%2F%3Fq%3D1%26r%3D2"},
                 {vt::WideToAnsiString(L"中"), "%D6%D0"},
                 {"-_.~", "%2D%5F%2E%7E"}};
    for (const auto& c : cases)
        EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;

    // The token is the value of access_token= up to the next '&'; text without that form is
    // returned whole.
    EXPECT_EQ(NewWindowToken(L"access_token=tok1&callback=http://a/#txt=x"), L"tok1");
    EXPECT_EQ(NewWindowToken(L"plaintoken"), L"plaintoken");
    // The command joins the folder and pagehost.exe with a backslash, then adds the token, the
    // URL-encoded target as callback (using the ANSI bytes, so 936 still applies) and a fixed #txt
    // loading text.
    EXPECT_EQ(NewWindowCommand(L"/opt/app", L"access_token=tok1&callback=http://a/",
                               L"http://www.vantor.cn/中 x"),
              L"/opt/app\\pagehost.exe /param=access_token=tok1&callback="
              L"http%3A%2F%2Fwww%2Evantor%2Ecn%2F%D6%D0+x#txt=Bookling正在为您努力加载...");
}

TEST(PageRequest, NewWindowFromAFolderWithABlankStartsTheCopy) {
    // A stand-in for the program in a folder with a blank: it records the line it was given.
    auto folder = std::filesystem::temp_directory_path() /
                  ("pagehost new window " + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto record = folder / "started.txt";
    // The script writes $VANTOR_CMDLINE into started.txt, so comparing that file with command
    // shows whether the whole line reached the child unchanged.
    std::ofstream(folder / "pagehost") << "#!/bin/sh\nprintf '%s' \"$VANTOR_CMDLINE\" > \""
                                       << record.string() << "\"\n";
    // owner_all gives the script its execute bit.
    std::filesystem::permissions(folder / "pagehost", std::filesystem::perms::owner_all);
    std::wstring command = NewWindowCommand(vt::Utf8ToWideString(folder.string()),
                                            L"access_token=tok1", L"https://www.vantor.cn/a");
    // Because the folder name holds a blank, the program path comes quoted in the command.
    EXPECT_EQ(command.rfind(L"\"" + vt::Utf8ToWideString(folder.string()) +
                                L"\\pagehost.exe\" /param=access_token=tok1&callback=",
                            0),
              0u);
    Vantor::StartProcess(command);
    // Waiting for the child first ensures the script has finished writing before the record is
    // read.
    vt::WaitForChildren();
    std::ifstream in(record);
    ASSERT_TRUE(in) << "the copy did not start";
    std::stringstream line;
    line << in.rdbuf();
    EXPECT_EQ(vt::Utf8ToWideString(line.str()), command);
    std::filesystem::remove_all(folder);
}

TEST(PageRequest, TokenEndpointsMustBeHttpsOrLoopback) {
    struct Case {
        const wchar_t* base;
        bool allowed;
    } cases[] = {{L"https://open.vantor.cn", true},
                 {L"http://open.vantor.cn", false},
                 {L"http://127.0.0.1:8080", true},
                 {L"ftp://127.0.0.1", false},
                 {L"https://", false},
                 {L"http://localhost", true},
                 {L"http://[::1]:8080", true},
                 // Look-alikes of this computer are other computers.
                 {L"http://127.0.0.1.nip.io", false},
                 {L"http://127.0.0.1@example.invalid", false},
                 {L"http://localhost.example.invalid", false},
                 {L"http://127.0.0.2", false}};
    for (const auto& c : cases)
        EXPECT_EQ(EndpointAllowed(c.base), c.allowed) << vt::WideToUtf8String(c.base);
    // A refused base makes OAuthPageUrl return an empty string. With an allowed base, the trailing
    // slash is not doubled, clientip comes from VT_PAGEHOST_CLIENT_IP, and the /param text is
    // appended last.
    setenv("VT_PAGEHOST_OAUTH_BASE", "http://open.vantor.cn/", 1);
    EXPECT_EQ(OAuthPageUrl(L"access_token=t"), L"");
    setenv("VT_PAGEHOST_OAUTH_BASE", "https://open.vantor.cn/", 1);
    setenv("VT_PAGEHOST_CLIENT_IP", "10.1.2.3", 1);
    EXPECT_EQ(OAuthPageUrl(L"access_token=t"),
              L"https://open.vantor.cn/oauth/jump?client_id=274330&clientip=10.1.2.3&"
              L"oauth_version=2.a&access_token=t");
    unsetenv("VT_PAGEHOST_OAUTH_BASE");
    unsetenv("VT_PAGEHOST_CLIENT_IP");
}

// The file is read in binary mode, so the comparisons are byte for byte.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(ContestDownload, OnlyACompleteGoodAnswerReplacesTheShownPage) {
    LoopbackHttpServer server;
    std::string base = server.Url("/");
    base.pop_back();
    setenv("VT_PAGEHOST_CONTEST_BASE", base.c_str(), 1);
    auto folder = std::filesystem::path(::testing::TempDir()) / "contest_download";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "jingsai");
    std::ofstream(folder / "jingsai" / "01.html") << "old page";
    std::wstring program = vt::Utf8ToWideString(folder.string());

    // An error status, an answer cut off in its body, an empty body: the old page stays.
    server.Enqueue(HttpReply::Status(404, "not found page"));
    HttpReply cut = HttpReply::Ok("partial");
    // The header announces 1000 bytes but the body holds 7, so the answer ends short.
    cut.announcedLength = 1000;
    server.Enqueue(cut);
    server.Enqueue(HttpReply::Ok(""));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PrepareContestPage(program), L"file://" + program + L"\\jingsai\\01.html");
        EXPECT_EQ(ReadAll(folder / "jingsai" / "01.html"), "old page") << i;
        EXPECT_FALSE(std::filesystem::exists(folder / "jingsai" / "02.html")) << i;
    }
    server.Enqueue(HttpReply::Ok("<title>new</title>"));
    PrepareContestPage(program);
    EXPECT_EQ(ReadAll(folder / "jingsai" / "01.html"), "<title>new</title>");
    EXPECT_FALSE(std::filesystem::exists(folder / "jingsai" / "02.html"));
    auto requests = server.Requests();
    // Four requests means one per call, and the first shows the fixed path and the "Vantor"
    // User-Agent.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].target, "/anquan/test/ipad_index.html");
    EXPECT_EQ(requests[0].Header("User-Agent").value_or(""), "Vantor");

    // The endpoint setting must be https (or loopback): nothing is fetched otherwise.
    setenv("VT_PAGEHOST_CONTEST_BASE", "http://www.vantor.cn", 1);
    EXPECT_FALSE(DownloadContestPage((folder / "jingsai" / "02.html").string()));
    unsetenv("VT_PAGEHOST_CONTEST_BASE");
}

}  // namespace
