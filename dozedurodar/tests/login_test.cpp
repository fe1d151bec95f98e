// Sign-in and renewal against a loopback HTTPS open platform: what is sent,
// what each answer leads to, and what reaches the files and the log.
#include "dozedurodar/login.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dozedurodar/tests/hub_test_support.h"

namespace Vantor::Hub {
namespace {

using testing::HubFolder;
using testing::LogCapture;
using testing::Md5Name;
using testing::OpenPlatform;
using testing::ReadFile;
using vt::testing::HttpReply;

// Token answer with errcode 0. Its access and refresh token strings are what later checks look for
// in the user file, in the log and in a reloaded login.
const std::string kTokenBody =
    R"({"errcode":0,"access_token":"AT-secret-1","expires_in":7200,)"
    R"("refresh_token":"RT-secret-1","token_type":"bearer","openid":"OID9"})";
// User-info answer. Its userId, not the typed name, becomes the account and names the user file,
// and the Chinese fields check that UTF-8 text survives the trip into the files and back.
const std::string kInfoBody =
    R"({"errcode":0,"data":{"userId":"u1001","realName":"小明","sex":"1","userRole":"2",)"
    R"("avatar":"","classInfo":"123:三年级二班","schoolInfo":"7:实验小学"}})";

// Each test gets its own data folder and loopback HTTPS platform. A second MakeLogin call acts as
// the next program start, reading whatever the first CLogin left in that folder.
class SignIn : public ::testing::Test {
protected:
    std::unique_ptr<CLogin> MakeLogin() {
        return std::make_unique<CLogin>(platform_.Settings(), folder_.Paths());
    }
    // A call replaces both routes at once. The server's request list keeps growing across calls,
    // which is why the renewal test counts from a saved size.
    void Serve(HttpReply token, HttpReply info) {
        platform_.Server().SetRoute("/oauth/token", std::move(token));
        platform_.Server().SetRoute("/user/info", std::move(info));
    }
    // A pupil who signed in with auto-login on, as the sign-in window leaves it.
    void SignInOnce() {
        Serve(HttpReply::Ok(kTokenBody), HttpReply::Ok(kInfoBody));
        auto login = MakeLogin();
        login->autoLogin = 1;
        int32_t result = -1;
        ASSERT_EQ(login->OnLogin(L"pupil", L"pw", &result), 1);
    }
    // User files are named by Md5Name of the account, so after a sign-in the file sits under the
    // userId u1001, not under the name typed.
    std::filesystem::path UserFile(const std::wstring& account) const {
        return folder_.DataFolder() / Md5Name(account);
    }

    HubFolder folder_;
    OpenPlatform platform_;
};

TEST_F(SignIn, PasswordSignInSendsEncodedQueriesAndWritesSealedFiles) {
    Serve(HttpReply::Ok(kTokenBody), HttpReply::Ok(kInfoBody));
    auto login = MakeLogin();
    login->autoLogin = 1;
    int32_t result = -1;
    // The password holds reserved query characters, a space and non-ASCII text. Each must arrive
    // as %XX of its UTF-8 bytes: for example & becomes %26 and 密 becomes %E5%AF%86.
    EXPECT_EQ(login->OnLogin(L"pupil one", L"p&=#+ 密码/?", &result), 1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(login->state, 1);
    EXPECT_EQ(login->account, L"u1001");
    EXPECT_EQ(login->expires_in, L"7200");
    EXPECT_EQ(login->classInfo, L"123:三年级二班");

    // Exactly two requests are made, token first. The user-info query reuses access_token and
    // openid from the token answer.
    const auto requests = platform_.Server().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target,
              "/oauth/token?client_id=274330&grant_type=password&scope=all&username=pupil%20one"
              "&password=p%26%3D%23%2B%20%E5%AF%86%E7%A0%81%2F%3F");
    EXPECT_EQ(requests[1].target,
              "/user/info?client_id=274330&access_token=AT-secret-1&openid=OID9"
              "&oauth_version=2.a&scope=all&clientip=10.0.0.1&grant_type=password");

    // The data folder must be owner-only (0700) and the user file owner read/write only (0600).
    struct stat st {};
    ASSERT_EQ(::stat(folder_.DataFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const auto userFile = UserFile(L"u1001");
    ASSERT_EQ(::stat(userFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Neither token may appear in the clear. The access token is stored behind a vtsec1: prefix,
    // while expires_in and realName are written plain.
    const std::string user = ReadFile(userFile);
    EXPECT_EQ(user.find("AT-secret-1"), std::string::npos);
    EXPECT_EQ(user.find("RT-secret-1"), std::string::npos);
    EXPECT_NE(user.find("<access_tokenW>vtsec1:"), std::string::npos);
    EXPECT_NE(user.find("<expires_inW>7200</expires_inW>"), std::string::npos);
    EXPECT_NE(user.find("<realNameW>小明</realNameW>"), std::string::npos);

    // The config file is compared byte for byte, CRLF line ends included. It records auto-login,
    // the state and the account taken from userId.
    EXPECT_EQ(ReadFile(folder_.DataFolder() / Md5Name(L"config")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<UserInfo>\r\n"
              "<IsAutoLogin>1</IsAutoLogin>\r\n<nLoginState>1</nLoginState>\r\n"
              "<UserName>u1001</UserName>\r\n</UserInfo>\r\n");

    // The next start reads the pupil back, tokens opened.
    auto next = MakeLogin();
    // Constructing a CLogin already reads state and account from config, but the tokens and user
    // fields come only from LoadUserInfo.
    EXPECT_EQ(next->state, 1);
    EXPECT_EQ(next->account, L"u1001");
    ASSERT_TRUE(next->LoadUserInfo());
    EXPECT_EQ(next->access_token, L"AT-secret-1");
    EXPECT_EQ(next->refresh_token, L"RT-secret-1");
    EXPECT_EQ(next->schoolInfo, L"7:实验小学");
}

// Code 1 is success, 0 a numeric nonzero errcode on the token answer, and 2 everything else. A
// missing errcode still counts as success, while a text errcode does not.
TEST_F(SignIn, AnswersAndTheirOutcome) {
    HttpReply cut = HttpReply::Ok(kTokenBody);
    // The reply promises 40 more bytes than it sends, so the body is cut short.
    cut.announcedLength = kTokenBody.size() + 40;
    HttpReply slow = HttpReply::Ok(kTokenBody);
    // A five-second delay is expected to end in code 2, like a broken connection.
    slow.delay = std::chrono::milliseconds(5000);
    // A nonzero errcode from user info gives 2, not 0; only the token answer's errcode maps to 0.
    const std::string infoFailure = R"({"errcode":40001,"data":{"userId":"x"}})";
    struct Case {
        const char* name;
        HttpReply token;
        HttpReply info;
        int32_t code;
    } cases[] = {
        {"errcode 1", HttpReply::Ok(R"({"errcode":1})"), HttpReply::Ok(kInfoBody), 0},
        {"errcode missing", HttpReply::Ok(R"({"access_token":"a","openid":"o"})"),
         HttpReply::Ok(kInfoBody), 1},
        {"errcode 0", HttpReply::Ok(kTokenBody), HttpReply::Ok(kInfoBody), 1},
        {"errcode as text", HttpReply::Ok(R"({"errcode":"0","access_token":"a"})"),
         HttpReply::Ok(kInfoBody), 2},
        {"array root", HttpReply::Ok("[1,2]"), HttpReply::Ok(kInfoBody), 2},
        {"status 500", HttpReply::Status(500, kTokenBody), HttpReply::Ok(kInfoBody), 2},
        {"empty body", HttpReply::Ok(""), HttpReply::Ok(kInfoBody), 2},
        {"cut-off body", cut, HttpReply::Ok(kInfoBody), 2},
        {"slow answer", slow, HttpReply::Ok(kInfoBody), 2},
        {"user info 500", HttpReply::Ok(kTokenBody), HttpReply::Status(500, kInfoBody), 2},
        {"user info errcode", HttpReply::Ok(kTokenBody), HttpReply::Ok(infoFailure), 2},
        {"user info errcode text", HttpReply::Ok(kTokenBody),
         HttpReply::Ok(R"({"errcode":"bad","data":{}})"), 2},
        {"user info data array", HttpReply::Ok(kTokenBody),
         HttpReply::Ok(R"({"errcode":0,"data":[1]})"), 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case keeps one case's config from deciding the next.
        HubFolder folder;
        Serve(c.token, c.info);
        CLogin login(platform_.Settings(), folder.Paths());
        int32_t result = -1;
        // OnLogin returns 1 only on success, while result and state both carry the three-way code.
        EXPECT_EQ(login.OnLogin(L"pupil", L"pw", &result), c.code == 1 ? 1 : 0);
        EXPECT_EQ(result, c.code);
        EXPECT_EQ(login.state, c.code);
        // Config is written only on success.
        const bool written = std::filesystem::exists(folder.DataFolder() / Md5Name(L"config"));
        EXPECT_EQ(written, c.code == 1);
        // On failure the account stays the typed name, since no userId arrived.
        if (c.code != 1) {
            EXPECT_EQ(login.account, L"pupil");
        }
    }
}

TEST_F(SignIn, RenewalAtTheNextStart) {
    SignInOnce();
    const auto userFile = UserFile(L"u1001");
    struct Case {
        const char* name;
        HttpReply reply;
        std::wstring access;  // afterwards, in memory and in the file
    } cases[] = {
        {"platform down", HttpReply::Close(), L"AT-secret-1"},
        {"refused", HttpReply::Ok(R"({"errcode":40001})"), L"AT-secret-1"},
        {"not JSON", HttpReply::Ok("<html>"), L"AT-secret-1"},
        {"renewed", HttpReply::Ok(R"({"errcode":0,"access_token":"AT-2","refresh_token":"RT-2"})"),
         L"AT-2"},
    };
    // The cases share one folder, so order matters: the renewing case must come last because it
    // replaces the stored refresh token.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = platform_.Server().Requests().size();
        // User info answers 500, so a passing case cannot owe its success to a user-info call.
        Serve(c.reply, HttpReply::Status(500));
        auto login = MakeLogin();
        ASSERT_EQ(login->state, 1);
        int32_t result = -1;
        // A saved account with an empty password makes OnLogin use the refresh_token grant with
        // the stored refresh token. The result is 1 even when the platform is down or refuses, and
        // the old access token is kept.
        EXPECT_EQ(login->OnLogin(login->account.c_str(), L"", &result), 1);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(login->state, 1);
        EXPECT_EQ(login->access_token, c.access);
        const auto requests = platform_.Server().Requests();
        ASSERT_GT(requests.size(), before);
        EXPECT_EQ(
            requests[before].target,
            "/oauth/token?client_id=274330&grant_type=refresh_token&refresh_token=RT-secret-1");
        // A re-read shows the file holds the same access token as memory.
        auto reread = MakeLogin();
        ASSERT_TRUE(reread->LoadUserInfo());
        EXPECT_EQ(reread->access_token, c.access);
        if (c.access == L"AT-2")
            break;  // the refresh token changed with it
    }
}

// Tag names in other letter case are still read, giving state 1 and account ghost. With no user
// file there is no refresh token, so sign-in falls back to the password grant with an empty
// password.
TEST_F(SignIn, SavedStateWithoutUserFileSignsInWithAnEmptyPassword) {
    testing::WriteFile(folder_.DataFolder() / Md5Name(L"config"),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<UserInfo>\r\n"
                       "<isautologin>1</isautologin>\r\n<NLOGINSTATE>1</NLOGINSTATE>\r\n"
                       "<username>ghost</username>\r\n</UserInfo>\r\n");
    Serve(HttpReply::Ok(R"({"errcode":1})"), HttpReply::Ok(kInfoBody));
    auto login = MakeLogin();
    ASSERT_EQ(login->state, 1);
    int32_t result = -1;
    login->OnLogin(login->account.c_str(), L"", &result);
    // The platform's errcode 1 gives result 0, and no second request follows.
    EXPECT_EQ(result, 0);
    const auto requests = platform_.Server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(
        requests[0].target,
        "/oauth/token?client_id=274330&grant_type=password&scope=all&username=ghost&password=");
}

TEST_F(SignIn, SealedTokensThatDoNotOpenReadEmptyAndPlainOnesStillRead) {
    SignInOnce();
    const auto userFile = UserFile(L"u1001");
    std::string text = ReadFile(userFile);
    // Change one sealed byte of the access token; give the refresh token as an
    // older version wrote it, in the clear.
    const size_t access = text.find("<access_tokenW>vtsec1:") + 30;
    // The offset is the 15 characters of <access_tokenW> plus the 7 of vtsec1:, which is 22, plus
    // 8 more, landing inside the sealed text. Swapping between A and B always changes the byte.
    text[access] = text[access] == 'A' ? 'B' : 'A';
    // 16 is the length of <refresh_tokenW>.
    const size_t refreshStart = text.find("<refresh_tokenW>") + 16;
    const size_t refreshEnd = text.find("</refresh_tokenW>");
    text.replace(refreshStart, refreshEnd - refreshStart, "RT-plain");
    testing::WriteFile(userFile, text);

    auto login = MakeLogin();
    ASSERT_TRUE(login->LoadUserInfo());
    // A sealed value that fails to open reads as empty without making LoadUserInfo fail, while a
    // plain value is taken as written.
    EXPECT_EQ(login->access_token, L"");
    EXPECT_EQ(login->refresh_token, L"RT-plain");

    // Sealed tokens are bound to their account: a copy under another name does not open.
    SignInOnce();
    std::string copied = ReadFile(userFile);
    const size_t name = copied.find("<UserName>u1001</UserName>");
    // 26 is the length of <UserName>u1001</UserName>: 10 + 5 + 11.
    copied.replace(name, 26, "<UserName>u2</UserName>");
    testing::WriteFile(UserFile(L"u2"), copied);
    auto other = MakeLogin();
    // The account is set before LoadUserInfo because it chooses which file is read.
    other->account = L"u2";
    ASSERT_TRUE(other->LoadUserInfo());
    EXPECT_EQ(other->access_token, L"");
    EXPECT_EQ(other->refresh_token, L"");

    // Without the key nothing sealed opens.
    SignInOnce();
    std::filesystem::remove(folder_.Paths().keyFile);
    auto keyless = MakeLogin();
    ASSERT_TRUE(keyless->LoadUserInfo());
    EXPECT_EQ(keyless->access_token, L"");
    EXPECT_EQ(keyless->refresh_token, L"");
}

TEST_F(SignIn, LogsNeitherQueriesNorSecrets) {
    LogCapture capture;
    Serve(HttpReply::Status(500, kTokenBody), HttpReply::Ok(kInfoBody));
    auto login = MakeLogin();
    int32_t result = -1;
    // A 500 on the password sign-in gives result 2.
    login->OnLogin(L"pupil", L"hunter2", &result);
    EXPECT_EQ(result, 2);
    SignInOnce();
    // After a fresh sign-in, renewal meets a 503.
    Serve(HttpReply::Status(503), HttpReply::Ok(kInfoBody));
    auto renewing = MakeLogin();
    renewing->OnLogin(L"u1001", L"", &result);

    const std::string log = capture.All();
    // The log line carries the address without its query and with the status code.
    const std::string base = platform_.Server().Url("/oauth/token");
    EXPECT_NE(log.find("HttpGetResWinHttp: URL(" + base + ") StatusCode(500)"), std::string::npos)
        << log;
    EXPECT_NE(log.find("HttpGetResWinHttp: URL(" + base + ") StatusCode(503)"), std::string::npos);
    // A "?" anywhere in the log would mean a query string was logged.
    for (const char* secret : {"?", "hunter2", "AT-secret-1", "RT-secret-1", "vtsec1"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(SignIn, APlainHttpPlatformIsNeverAsked) {
    vt::testing::LoopbackHttpServer plain;
    plain.SetDefault(HttpReply::Ok(kTokenBody));
    HubSettings settings = platform_.Settings();
    settings.openPlatform = L"http://127.0.0.1:" + std::to_wstring(plain.Port());
    CLogin login(settings, folder_.Paths());
    int32_t result = -1;
    EXPECT_EQ(login.OnLogin(L"pupil", L"pw", &result), 0);
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(plain.Requests().empty());
}

TEST(EncodeQueryValue, KeepsOnlyUnreservedCharacters) {
    // Only letters, digits and -._~ pass through unchanged.
    EXPECT_EQ(EncodeQueryValue(L"aZ09-._~"), L"aZ09-._~");
    // % itself is escaped too, so an encoded value cannot be mistaken for one already encoded.
    EXPECT_EQ(EncodeQueryValue(L"a b&c=d#e+f%"), L"a%20b%26c%3Dd%23e%2Bf%25");
    EXPECT_EQ(EncodeQueryValue(L"密"), L"%E5%AF%86");
    EXPECT_EQ(AddressForLog(L"https://h/p?password=x"), L"https://h/p");
    // AddressForLog drops the query, and it writes CR and LF as literal \r and \n so an address
    // cannot start a new log line.
    EXPECT_EQ(AddressForLog(L"http://h/\r\nforged?token=x"), L"http://h/\\r\\nforged");
}

}  // namespace
}  // namespace Vantor::Hub
