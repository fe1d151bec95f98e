#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "folkbase/tests/store_fixture.h"
#include "platform/core/module.h"

namespace folkbase_test {
namespace {

using namespace Vantor::Parlo;

TEST(SqlQuote, HostileValuesStayOneLiteral) {
    struct Case {
        const wchar_t* value;
        const wchar_t* quoted;
    } cases[] = {
        {L"", L"''"},
        {L"plain", L"'plain'"},
        {L"it's", L"'it''s'"},
        {L"'; drop table x; --", L"'''; drop table x; --'"},
        {L"''", L"''''''"},
        {L"100%_\\", L"'100%_\\'"},
        {L"\U0001F600\"", L"'\U0001F600\"'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SqlQuote(c.value), c.quoted);
}

TEST(TextHelpers, ConversionsAndLeadingIntegers) {
    EXPECT_EQ(Utf8ToWide("\xE5\xBC\xA0\xF0\x9F\x98\x80"), L"\u5F20\U0001F600");
    EXPECT_EQ(WideToUtf8(L"\u5F20\U0001F600"), "\xE5\xBC\xA0\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), L"ab") << "ends at the first NUL";
    EXPECT_EQ(WideToUtf8(L""), "");
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"007", 7},
                 {"  -12x", -12},
                 {"+3", 3},
                 {"", 0},
                 {"x1", 0},
                 {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases)
        EXPECT_EQ(LeadingInt(std::string(c.text)), c.value) << c.text;
}

TEST_F(StoreTest, LookupServesTheBaseAndTheStoreOnly) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(store_->QueryInterface(IID_IComponent, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(store_->QueryInterface(IID_IVantorUnknown, nullptr), E_INVALIDARG);
    ASSERT_EQ(store_->QueryInterface(IID_IVantorUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IFolkbase*>(store_));
    EXPECT_EQ(store_->RefCount(), 2);
    store_->Release();
}

TEST_F(StoreTest, DataFolderEndsWithOneBackslash) {
    for (const std::wstring& folder : {dir_.wstring(), dir_.wstring() + L"\\"}) {
        ASSERT_TRUE(store_->OpenSystemDb(folder));
        EXPECT_EQ(store_->dataFolder(), dir_.wstring() + L"\\");
    }
    EXPECT_TRUE(std::filesystem::exists(dir_ / "vtsys.db"));
    EXPECT_TRUE(sys_->db().TableExists(L"tb_login_info"));
    EXPECT_TRUE(sys_->db().TableExists(L"tb_apps_info"));
}

TEST_F(StoreTest, UserFolderIsOnePlainPathComponent) {
    const wchar_t* refused[] = {L"", L".", L"..", L"..\\..\\x", L"a/b", L"/etc", L"C:x"};
    for (const wchar_t* id : refused)
        EXPECT_FALSE(store_->OpenUserDb(id)) << rowvault::ToUtf8(id);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path("x")));
    EXPECT_FALSE(user_->Called("SetFolder"));

    // Before the system database the id alone is the folder (relative).
    ASSERT_FALSE(user_->failWhen);
    user_->failWhen = [](const std::string& call) { return call.rfind("SetFolder", 0) == 0; };
    EXPECT_FALSE(store_->OpenUserDb(L"1001"));
    EXPECT_EQ(user_->calls.back(), "SetFolder 1001");
    user_->failWhen = nullptr;

    ASSERT_TRUE(store_->OpenSystemDb(dir_.wstring()));
    ASSERT_TRUE(store_->OpenUserDb(L"1001"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "1001" / "vtuser.db"));
}

TEST(StoreWithoutWrapper, EveryOperationFailsQuietly) {
    auto* store = new Store(nullptr, nullptr, L"");
    std::vector<ChatRecord> chats(1);
    std::vector<LoginRecord> logins;
    EXPECT_FALSE(store->OpenSystemDb(L"/tmp"));
    EXPECT_FALSE(store->OpenUserDb(L"1001"));
    EXPECT_FALSE(store->BeginUserTransaction());
    EXPECT_FALSE(store->EndUserTransaction(true));
    EXPECT_FALSE(store->InitUserTables(L"1001"));
    EXPECT_EQ(store->CountConfigRows(), -1);
    EXPECT_EQ(store->CountChatRecords(L"1", L"0"), 0);
    EXPECT_FALSE(store->GetChatRecordPage(10, 1, chats, L"1", L"0", true));
    EXPECT_EQ(chats.size(), 1u);
    EXPECT_FALSE(store->GetLogins(logins));
    EXPECT_EQ(store->CountFavorites(1), -1);
    EXPECT_EQ(store->CountUnreadNotices(L""), -1);
    EXPECT_EQ(store->CountClassMembers(L"c", 0, L"me"), 0);
    EXPECT_EQ(store->GetSkinAvatar(), L"");
    Utf8Row row = {{"vt_id", "7"}};
    EXPECT_FALSE(store->InsertFriendRow(row));
    EXPECT_EQ(row["pinyin"], "_") << "the caller's map changes even without a database";
    EXPECT_EQ(row.count("nickname"), 1u);
    store->AddMessageNotify({});
    EXPECT_EQ(store->Release(), 0u);
}

TEST_F(StoreTest, TwoProcessesShareTheSystemDatabase) {
    ASSERT_TRUE(store_->OpenSystemDb(dir_.wstring()));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto* other = new Store(new Vault(), new Vault(), L"");
        bool ok = other->OpenSystemDb(dir_.wstring());
        for (int i = 0; ok && i < 30; ++i)
            ok = other->SaveLogin({L"child" + std::to_wstring(i), L"pw"});
        other->Release();
        _exit(ok ? 0 : 1);
    }
    bool ok = true;
    for (int i = 0; ok && i < 30; ++i)
        ok = store_->SaveLogin({L"parent" + std::to_wstring(i), L"pw"});
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(sys_->db().QueryInt(L"select count(*) from tb_login_info"), 60);
}

// Two stores of the library one after the other on `folder`: the first saves a login, the
// second reads it back.
void ExpectLoginRoundTrip(Vantor::CreateObjectFunc create, const std::filesystem::path& folder) {
    for (int round = 0; round < 2; ++round) {
        void* out = nullptr;
        ASSERT_EQ(create(IID_IFolkbase, &out), S_OK);
        auto* store = static_cast<IFolkbase*>(out);
        EXPECT_TRUE(store->OpenSystemDb(folder.wstring()));
        LoginRecord login;
        if (round == 0) {
            EXPECT_TRUE(store->SaveLogin({L"42", L"0123"}));
        } else {
            EXPECT_TRUE(store->GetLastLogin(login));
            EXPECT_EQ(login.passwd, L"0123");
        }
        store->Release();
    }
}

// The libraries as a host binds them: folkbase.dll by name, which loads
// rowvault.dll from the same folder and opens the files with the password
// setting.
TEST(ComponentLibraryTest, CreateObjectAndAnEncryptedRoundTrip) {
    const auto dir = FreshTempDir("library");
    ::setenv(kDatabasePasswordVariable, "abcd1234", 1);
    HMODULE module = LoadLibraryW(L"folkbase.dll");
    ASSERT_NE(module, nullptr);
    auto create =
        reinterpret_cast<Vantor::CreateObjectFunc>(GetProcAddress(module, "CreateObject"));
    ASSERT_NE(create, nullptr);

    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(create(IID_IComponent, &out), E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void*>(1));

    ExpectLoginRoundTrip(create, dir);
    ::setenv(kDatabasePasswordVariable, "wrong999", 1);
    ASSERT_EQ(create(IID_IFolkbase, &out), S_OK);
    auto* store = static_cast<IFolkbase*>(out);
    EXPECT_FALSE(store->OpenSystemDb(dir.wstring())) << "a wrong password does not open the file";
    store->Release();
    ::unsetenv(kDatabasePasswordVariable);
    FreeLibrary(module);
    std::filesystem::remove_all(dir);
}

// Without the setting, each user's own key: made once, kept sealed, the same for every store
// of the user; the files are not readable without it; a store written unencrypted before still
// opens; a key file that does not open opens nothing and stays as it was.
TEST(ComponentLibraryTest, TheUsersOwnKeyEncryptsTheStore) {
    const auto dir = FreshTempDir("userkey");
    const char* savedAppData = std::getenv("APPDATA");
    const std::string appData = savedAppData ? savedAppData : "";
    ::setenv("APPDATA", (dir / "appdata").c_str(), 1);
    ::unsetenv(kDatabasePasswordVariable);
    HMODULE module = LoadLibraryW(L"folkbase.dll");
    ASSERT_NE(module, nullptr);
    auto create =
        reinterpret_cast<Vantor::CreateObjectFunc>(GetProcAddress(module, "CreateObject"));
    ASSERT_NE(create, nullptr);
    auto open = [&](const std::filesystem::path& folder) {
        void* out = nullptr;
        EXPECT_EQ(create(IID_IFolkbase, &out), S_OK);
        auto* store = static_cast<IFolkbase*>(out);
        bool opened = store->OpenSystemDb(folder.wstring());
        return std::make_pair(store, opened);
    };
    auto fileText = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    ExpectLoginRoundTrip(create, dir / "data");
    const auto keyFile = dir / "appdata" / "parlo" / "database.key";
    const std::string sealed = fileText(keyFile);
    EXPECT_EQ(sealed.rfind("vtsec1:", 0), 0u) << sealed;
    EXPECT_EQ(std::filesystem::status(keyFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(fileText(dir / "data" / "vtsys.db").rfind("SQLite format 3", 0), 0u);
    rowvault::Database plain;
    ASSERT_TRUE(plain.SetFolder((dir / "data").wstring()));
    EXPECT_FALSE(plain.Open(L"vtsys.db", L"")) << "the store opens without its key";

    // An unencrypted store from before the key.
    {
        rowvault::Database before;
        ASSERT_TRUE(before.SetFolder((dir / "old").wstring()));
        ASSERT_TRUE(before.Open(L"vtsys.db", L""));
    }
    auto [old, oldOpened] = open(dir / "old");
    EXPECT_TRUE(oldOpened);
    EXPECT_TRUE(old->SaveLogin({L"7", L"pw"}));
    old->Release();

    // A key file that does not open: nothing opens, nothing is made, the file stays.
    std::ofstream(keyFile, std::ios::binary | std::ios::trunc) << "vtsec1:AAAAAAAAAAAAAAAAAAAAAAAA";
    auto [damaged, damagedOpened] = open(dir / "fresh");
    EXPECT_FALSE(damagedOpened);
    damaged->Release();
    EXPECT_FALSE(std::filesystem::exists(dir / "fresh" / "vtsys.db"));
    EXPECT_EQ(fileText(keyFile), "vtsec1:AAAAAAAAAAAAAAAAAAAAAAAA");

    // A plain key put in its place (by a program that would then know it) is not taken.
    const std::string planted(64, 'a');
    std::ofstream(keyFile, std::ios::binary | std::ios::trunc) << planted;
    auto [unsealed, unsealedOpened] = open(dir / "planted");
    EXPECT_FALSE(unsealedOpened);
    unsealed->Release();
    EXPECT_FALSE(std::filesystem::exists(dir / "planted" / "vtsys.db"));
    EXPECT_EQ(fileText(keyFile), planted);

    FreeLibrary(module);
    if (savedAppData)
        ::setenv("APPDATA", appData.c_str(), 1);
    else
        ::unsetenv("APPDATA");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace folkbase_test
