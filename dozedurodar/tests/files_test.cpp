// The user and configuration files, their XML node reading, and the avatar.
#include <gtest/gtest.h>

#include "dozedurodar/hub_xml.h"
#include "dozedurodar/login.h"
#include "dozedurodar/tests/hub_test_support.h"
#include "platform/net/urlmon.h"
#include "public/base/text.h"

namespace Vantor::Hub {
namespace {

using testing::HubFolder;
using testing::Md5Name;
using testing::ReadFile;
using testing::WriteFile;

// The declaration the files begin with, ended by CRLF as the writer ends every line.
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// FindNode returns 1 only for elements at the current level, skipping comments, text and
// processing instructions. GetData decodes entities and CDATA and drops comments, so b gives
// "1<2>&3". c's child d is never visited, and c's own data is empty.
TEST(HubXml, NodeReadingSkipsNonElementsAndDecodesData) {
    HubXmlDocument doc;
    doc.SetText(
        L"<r><!-- note --> text <a>x &lt; y</a><?pi data?><b>1<![CDATA[<2>]]>&amp;3<!--c--></b>"
        L"<c><d/></c><e/><f></f></r>");
    ASSERT_TRUE(doc.FindElement(L"r"));
    ASSERT_TRUE(doc.EnterElement());
    std::vector<std::pair<std::wstring, std::wstring>> seen;
    while (doc.FindNode() == 1)
        seen.emplace_back(doc.GetTagName(), doc.GetData());
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"a", L"x < y"}, {L"b", L"1<2>&3"}, {L"c", L""}, {L"e", L""}, {L"f", L""}};
    EXPECT_EQ(seen, expected);
    // Past the last element FindNode gives 0, not 1.
    EXPECT_EQ(doc.FindNode(), 0);
    EXPECT_EQ(doc.GetTagName(), L"f");  // the position stays at the end
}

// An empty or null value is written as a self-closing tag, but Root gains children after
// EnterElement and so is written open and closed. Every node ends with CRLF, and text is escaped,
// so a<b becomes a&lt;b.
TEST(HubXml, TwoArgumentAddNodeWritesEmptyValuesAsSingleTags) {
    HubXmlDocument doc;
    doc.SetText(L"<?xml version=\"1.0\"?>\r\n");
    ASSERT_TRUE(doc.AddNode(L"Root", L""));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AddNode(L"A", L"a<b"));
    ASSERT_TRUE(doc.AddNode(L"B", nullptr));
    doc.LeaveElement();
    EXPECT_EQ(doc.GetText(),
              L"<?xml version=\"1.0\"?>\r\n<Root>\r\n<A>a&lt;b</A>\r\n<B/>\r\n</Root>\r\n");
}

class Files : public ::testing::Test {
protected:
    std::filesystem::path ConfigFile() const { return folder_.DataFolder() / Md5Name(L"config"); }
    std::unique_ptr<CLogin> MakeLogin() {
        HubSettings settings;
        return std::make_unique<CLogin>(settings, folder_.Paths());
    }
    HubFolder folder_;
};

// A CLogin built with no config file has state and autoLogin at -1. Saving writes them as
// IsAutoLogin 1 and nLoginState 0, and writes the empty account as <UserName/>.
TEST_F(Files, ConfigOfAPupilWhoClosedBeforeSigningIn) {
    auto login = MakeLogin();
    EXPECT_EQ(login->state, -1);
    EXPECT_EQ(login->autoLogin, -1);
    login->SaveLoginConfig();
    EXPECT_EQ(ReadFile(ConfigFile()), std::string(kDeclaration) +
                                          "<UserInfo>\r\n<IsAutoLogin>1</IsAutoLogin>\r\n"
                                          "<nLoginState>0</nLoginState>\r\n<UserName/>\r\n"
                                          "</UserInfo>\r\n");
    login->SaveUserInfo();  // not signed in: nothing written
    // A signed-out save would use the MD5 name of the empty account, so that file must not appear.
    EXPECT_FALSE(std::filesystem::exists(folder_.DataFolder() / Md5Name(L"")));
}

// The cases pin down the reading rules. Tag names match in any letter case. The state is 1 only
// when IsAutoLogin is 1 and nLoginState is 1; a 2 gives 0. A non-number reads as 0. Text that is
// not XML keeps autoLogin at -1 with state 0. Entities in the name are decoded.
TEST_F(Files, ConfigValuesAndTheStateTheyGive) {
    struct Case {
        const char* body;
        int32_t autoLogin;
        int32_t state;
        const wchar_t* account;
    } cases[] = {
        {"<UserInfo><IsAutoLogin>1</IsAutoLogin><nLoginState>1</nLoginState>"
         "<UserName>a&amp;b</UserName></UserInfo>",
         1, 1, L"a&b"},
        {"<UserInfo><IsAutoLogin>0</IsAutoLogin><nLoginState>1</nLoginState></UserInfo>", 0, 0,
         L""},
        {"<UserInfo><ISAUTOLOGIN>1</ISAUTOLOGIN><nloginstate>2</nloginstate></UserInfo>", 1, 0,
         L""},
        {"<UserInfo><IsAutoLogin>yes</IsAutoLogin><nLoginState>1</nLoginState></UserInfo>", 0, 0,
         L""},
        {"not xml at all", -1, 0, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        WriteFile(ConfigFile(), std::string(kDeclaration) + c.body);
        auto login = MakeLogin();
        EXPECT_EQ(login->autoLogin, c.autoLogin);
        EXPECT_EQ(login->state, c.state);
        EXPECT_EQ(login->account, c.account);
    }
}

// Values with markup are escaped on write and decoded on read. A field never set (sexW) and an
// empty one (token_typeW) both appear as self-closing tags. The file is named by the MD5 of the
// account.
TEST_F(Files, UserFileRoundTripKeepsEveryValue) {
    auto login = MakeLogin();
    login->state = 1;
    login->account = L"u7";
    login->access_token = L"tok<&>";
    login->expires_in = L"7200";
    login->refresh_token = L"ref";
    login->token_type = L"";
    login->openid = L"oid";
    login->realName = L"小<明>";
    login->classInfo = L"1:一班";
    login->strUserIcon = L"icon";
    login->SaveUserInfo();
    const std::string text = ReadFile(folder_.DataFolder() / Md5Name(L"u7"));
    EXPECT_NE(text.find("<realNameW>小&lt;明&gt;</realNameW>\r\n<sexW/>"), std::string::npos);
    EXPECT_NE(text.find("<token_typeW/>"), std::string::npos);

    auto reread = MakeLogin();
    reread->account = L"u7";
    ASSERT_TRUE(reread->LoadUserInfo());
    EXPECT_EQ(reread->access_token, L"tok<&>");
    EXPECT_EQ(reread->refresh_token, L"ref");
    EXPECT_EQ(reread->realName, L"小<明>");
    EXPECT_EQ(reread->classInfo, L"1:一班");
    EXPECT_EQ(reread->strUserIcon, L"icon");

    // No file exists under that account's MD5 name, so loading fails.
    reread->account = L"nobody";
    EXPECT_FALSE(reread->LoadUserInfo());
}

// The avatar is saved in the program's skin folder under the account name and fetched once per
// account. An account that is not one plain name is stored under its MD5 name instead. A non-HTTP
// address or a failed download gives the default icon, and an empty account gives "" without a
// request.
TEST_F(Files, AvatarIsDownloadedOnceUnderASafeName) {
    vt::testing::LoopbackHttpServer server;
    server.SetDefault(vt::testing::HttpReply::Ok("PNGDATA"));
    // The URL cache is pointed into the temporary folder and cleared at the end, so no other test
    // shares it.
    vt::net::SetUrlCacheDirectory((folder_.Path() / "cache").string());
    auto login = MakeLogin();
    login->avatar = Utf8ToWide(server.Url("/a/face.png"));

    login->account = L"";
    EXPECT_EQ(login->GetAvatarFile(), L"");
    EXPECT_TRUE(server.Requests().empty());

    login->account = L"u1001";
    EXPECT_EQ(login->GetAvatarFile(), L"u1001");
    // The second call finds the file and makes no second request.
    EXPECT_EQ(login->GetAvatarFile(), L"u1001");
    EXPECT_EQ(server.Requests().size(), 1u);
    const auto skin = folder_.Program() / "skin" / "dozedurodar";
    EXPECT_EQ(ReadFile(skin / "u1001"), "PNGDATA");

    // An account from the server that is not one plain name never becomes a path.
    login->account = L"..\\..\\evil/x";
    const std::wstring name = login->GetAvatarFile();
    EXPECT_EQ(WideToUtf8(name), Md5Name(L"..\\..\\evil/x"));
    EXPECT_TRUE(std::filesystem::exists(skin / WideToUtf8(name)));

    login->account = L"u2";
    login->avatar = L"file:///etc/passwd";
    EXPECT_EQ(login->GetAvatarFile(), L"defaultICon.png");
    login->avatar = Utf8ToWide(server.Url("/missing"));
    server.SetDefault(vt::testing::HttpReply::Status(404));
    EXPECT_EQ(login->GetAvatarFile(), L"defaultICon.png");
    vt::net::SetUrlCacheDirectory("");
}

}  // namespace
}  // namespace Vantor::Hub
