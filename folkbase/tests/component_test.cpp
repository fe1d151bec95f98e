/*
 * These tests cover the code around the store. They check the SQL quoting and text helpers, the
 * interface lookup and reference count, and how data and user folders are formed or refused. They
 * also check a store with no wrapper, two processes writing one system database, and folkbase.dll
 * loaded by name through its CreateObject entry. The library tests use two key sources: a host-set
 * password in an environment variable, and, without it, a sealed per-user database.key under
 * APPDATA. A wrong or replaced key opens nothing, logs what to do through the debug-output hook,
 * and leaves the database file byte for byte as it was.
 */
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "folkbase/tests/store_fixture.h"
#include "platform/core/debug_output.h"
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
    // Each case pairs a value with its expected literal. Only single quotes are doubled; %, _,
    // backslash, double quotes and characters outside the BMP pass through unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(SqlQuote(c.value), c.quoted);
}

TEST(TextHelpers, ConversionsAndLeadingIntegers) {
    // The conversions must round-trip in both directions, including a character that needs a
    // surrogate pair.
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
    // These cases cover leading zeros, blanks with a sign and trailing text, a leading "+", no
    // digits, and saturation at both ends of the int range.
    for (const auto& c : cases)
        EXPECT_EQ(LeadingInt(std::string(c.text)), c.value) << c.text;
}

TEST_F(StoreTest, LookupServesTheBaseAndTheStoreOnly) {
    // out is preset to 1, so the test can see that a failed lookup sets it to null.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(store_->QueryInterface(IID_IComponent, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(store_->QueryInterface(IID_IVantorUnknown, nullptr), E_INVALIDARG);
    ASSERT_EQ(store_->QueryInterface(IID_IVantorUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IFolkbase*>(store_));
    // A successful lookup adds one reference, giving 2, and the test releases it.
    EXPECT_EQ(store_->RefCount(), 2);
    store_->Release();
}

TEST_F(StoreTest, DataFolderEndsWithOneBackslash) {
    // A folder given with or without a trailing backslash gives a dataFolder ending in exactly one
    // backslash.
    for (const std::wstring& folder : {dir_.wstring(), dir_.wstring() + L"\\"}) {
        ASSERT_TRUE(store_->OpenSystemDb(folder));
        EXPECT_EQ(store_->dataFolder(), dir_.wstring() + L"\\");
    }
    EXPECT_TRUE(std::filesystem::exists(dir_ / "vtsys.db"));
    EXPECT_TRUE(sys_->db().TableExists(L"tb_login_info"));
    EXPECT_TRUE(sys_->db().TableExists(L"tb_apps_info"));
}

TEST_F(StoreTest, UserFolderIsOnePlainPathComponent) {
    // The refused ids are: empty, dot, dot-dot, a climbing path, a slash, an absolute path and a
    // drive-relative one. None of them reaches SetFolder, and no folder x is created.
    const wchar_t* refused[] = {L"", L".", L"..", L"..\\..\\x", L"a/b", L"/etc", L"C:x"};
    for (const wchar_t* id : refused)
        EXPECT_FALSE(store_->OpenUserDb(id)) << rowvault::ToUtf8(id);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path("x")));
    EXPECT_FALSE(user_->Called("SetFolder"));

    // Before the system database the id alone is the folder (relative).
    ASSERT_FALSE(user_->failWhen);
    // Before the system database is open, the bare id is the folder passed to SetFolder. SetFolder
    // is made to fail here, so nothing is created in the working directory.
    user_->failWhen = [](const std::string& call) { return call.rfind("SetFolder", 0) == 0; };
    EXPECT_FALSE(store_->OpenUserDb(L"1001"));
    EXPECT_EQ(user_->calls.back(), "SetFolder 1001");
    user_->failWhen = nullptr;

    ASSERT_TRUE(store_->OpenSystemDb(dir_.wstring()));
    ASSERT_TRUE(store_->OpenUserDb(L"1001"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "1001" / "vtuser.db"));
}

TEST(StoreWithoutWrapper, EveryOperationFailsQuietly) {
    // A store built with null wrappers answers each call with false, 0 or -1 as listed, and leaves
    // output vectors alone.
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
    // InsertFriendRow writes pinyin "_" and a nickname entry into the caller's map before it
    // fails.
    EXPECT_EQ(row["pinyin"], "_") << "the caller's map changes even without a database";
    EXPECT_EQ(row.count("nickname"), 1u);
    store->AddMessageNotify({});
    EXPECT_EQ(store->Release(), 0u);
}

TEST_F(StoreTest, TwoProcessesShareTheSystemDatabase) {
    ASSERT_TRUE(store_->OpenSystemDb(dir_.wstring()));
    // The child process opens its own Store on the same folder, saves 30 logins, and leaves
    // through _exit with 0 only if every save worked. The parent saves 30 of its own, and a total
    // of 60 rows shows that no writes were lost.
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
    // Round 0 saves a login and round 1, in a new store, reads it back. The password "0123" keeps
    // its leading zero, so it is stored as text.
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
    // A failed lookup through CreateObject leaves out unchanged. The member QueryInterface, by
    // contrast, sets it to null.
    EXPECT_EQ(create(IID_IComponent, &out), E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void*>(1));

    ExpectLoginRoundTrip(create, dir);
    ::setenv(kDatabasePasswordVariable, "wrong999", 1);
    ASSERT_EQ(create(IID_IFolkbase, &out), S_OK);
    auto* store = static_cast<IFolkbase*>(out);
    std::string lines;
    vt::DebugOutputHook previous =
        vt::SetDebugOutputHook([&](std::string_view text) { lines.append(text).append("\n"); });
    EXPECT_FALSE(store->OpenSystemDb(dir.wstring())) << "a wrong password does not open the file";
    vt::SetDebugOutputHook(previous);
    EXPECT_NE(lines.find((dir / "vtsys.db").string() +
                         " does not open with the database password the host set "
                         "(FOLKBASE_DATABASE_PASSWORD)"),
              std::string::npos)
        << lines;
    store->Release();
    ::unsetenv(kDatabasePasswordVariable);
    FreeLibrary(module);
    std::filesystem::remove_all(dir);
}

// folkbase.dll as a host binds it, without the password setting: each user's own key, in an
// application-data folder of the test's own.
class UserKeyLibrary : public ::testing::Test {
protected:
    // SetUp remembers APPDATA and points it into the temporary folder with the password variable
    // unset. TearDown restores the old value, or unsets it if there was none.
    void SetUp() override {
        dir_ = FreshTempDir("userkey");
        if (const char* saved = std::getenv("APPDATA"))
            savedAppData_ = saved;
        UseAppData(dir_ / "appdata");
        ::unsetenv(kDatabasePasswordVariable);
        module_ = LoadLibraryW(L"folkbase.dll");
        ASSERT_NE(module_, nullptr);
        create_ = reinterpret_cast<Vantor::CreateObjectFunc>(GetProcAddress(module_, "CreateObject"));
        ASSERT_NE(create_, nullptr);
    }
    void TearDown() override {
        if (module_)
            FreeLibrary(module_);
        if (savedAppData_)
            ::setenv("APPDATA", savedAppData_->c_str(), 1);
        else
            ::unsetenv("APPDATA");
        std::filesystem::remove_all(dir_);
    }

    void UseAppData(const std::filesystem::path& folder) {
        ::setenv("APPDATA", folder.c_str(), 1);
    }
    // A new store with its system database opened on `folder`.
    std::pair<IFolkbase*, bool> Open(const std::filesystem::path& folder) {
        void* out = nullptr;
        EXPECT_EQ(create_(IID_IFolkbase, &out), S_OK);
        auto* store = static_cast<IFolkbase*>(out);
        const bool opened = store->OpenSystemDb(folder.wstring());
        return {store, opened};
    }
    static std::string FileText(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteFile(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    std::filesystem::path KeyFile() const { return dir_ / "appdata" / "parlo" / "database.key"; }

    std::filesystem::path dir_;
    std::optional<std::string> savedAppData_;
    HMODULE module_ = nullptr;
    Vantor::CreateObjectFunc create_ = nullptr;
};

// Made once, kept sealed, the same for every store of the user; the files are not readable
// without it; a store written unencrypted before still opens; a key file that does not open
// opens nothing and stays as it was.
TEST_F(UserKeyLibrary, TheUsersOwnKeyEncryptsTheStore) {
    // After a round trip, the key file starts with "vtsec1:" and has owner read and write only.
    // The database lacks the SQLite header, and a plain wrapper with no password cannot open it.
    ExpectLoginRoundTrip(create_, dir_ / "data");
    const std::string sealed = FileText(KeyFile());
    EXPECT_EQ(sealed.rfind("vtsec1:", 0), 0u) << sealed;
    EXPECT_EQ(std::filesystem::status(KeyFile()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(FileText(dir_ / "data" / "vtsys.db").rfind("SQLite format 3", 0), 0u);
    rowvault::Database plain;
    ASSERT_TRUE(plain.SetFolder((dir_ / "data").wstring()));
    EXPECT_FALSE(plain.Open(L"vtsys.db", L"")) << "the store opens without its key";

    // An unencrypted store from before the key.
    {
        rowvault::Database before;
        ASSERT_TRUE(before.SetFolder((dir_ / "old").wstring()));
        ASSERT_TRUE(before.Open(L"vtsys.db", L""));
    }
    auto [old, oldOpened] = Open(dir_ / "old");
    EXPECT_TRUE(oldOpened);
    EXPECT_TRUE(old->SaveLogin({L"7", L"pw"}));
    old->Release();

    // A key file that does not open: nothing opens, nothing is made, the file stays.
    WriteFile(KeyFile(), "vtsec1:AAAAAAAAAAAAAAAAAAAAAAAA");
    auto [damaged, damagedOpened] = Open(dir_ / "fresh");
    EXPECT_FALSE(damagedOpened);
    damaged->Release();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "fresh" / "vtsys.db"));
    EXPECT_EQ(FileText(KeyFile()), "vtsec1:AAAAAAAAAAAAAAAAAAAAAAAA");

    // A plain key put in its place (by a program that would then know it) is not taken.
    const std::string planted(64, 'a');
    WriteFile(KeyFile(), planted);
    auto [unsealed, unsealedOpened] = Open(dir_ / "planted");
    EXPECT_FALSE(unsealedOpened);
    unsealed->Release();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "planted" / "vtsys.db"));
    EXPECT_EQ(FileText(KeyFile()), planted);
}

// A store whose key went (removed, replaced by a new one, or another user's put in its place)
// does not open, says so in the log with what to do, and is left as it is: with its own key
// back it opens with everything in it.
TEST_F(UserKeyLibrary, ALostKeyIsLoggedAndTheStoreOpensWithItPutBack) {
    ExpectLoginRoundTrip(create_, dir_ / "data");
    // The own key and the database bytes are kept so they can be compared and put back later.
    const std::string ownKey = FileText(KeyFile());
    const std::string stored = FileText(dir_ / "data" / "vtsys.db");
    ASSERT_FALSE(stored.empty());

    // Another user's key: theirs, sealed with their own login.key.
    UseAppData(dir_ / "other");
    ExpectLoginRoundTrip(create_, dir_ / "otherdata");
    const std::string othersKey = FileText(dir_ / "other" / "parlo" / "database.key");
    UseAppData(dir_ / "appdata");

    std::vector<std::string> lines;
    vt::DebugOutputHook previous =
        vt::SetDebugOutputHook([&](std::string_view text) { lines.emplace_back(text); });
    // logged is true when a single captured line contains every part given.
    auto logged = [&](const std::vector<std::string>& parts) {
        for (const std::string& line : lines) {
            bool all = true;
            for (const std::string& part : parts)
                all = all && line.find(part) != std::string::npos;
            if (all)
                return true;
        }
        return false;
    };
    const std::string key = KeyFile().string();
    const std::string file = (dir_ / "data" / "vtsys.db").string();
    const std::string notOpening = file + " does not open with the user store's database key " + key;
    const std::string whatToDo = "The file is left as it is; put back the database.key it was "
                                 "written with, and the login.key beside it that seals it";
    // The cases run in order and share state. The first removes the key, and the open makes a new
    // one that cannot open the file. The second changes nothing and meets that new key. The third
    // writes the other user's key in its place. Each case expects a failed open, its log lines,
    // and unchanged database bytes.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::vector<std::string>> lines;
    } cases[] = {
        {"key removed", [&] { std::filesystem::remove(KeyFile()); },
         {{"the user store had no database key in " + key + "; a new one was made"},
          {notOpening, whatToDo}}},
        {"the key made in its place", [] {}, {{notOpening, whatToDo}}},
        {"another user's key", [&] { WriteFile(KeyFile(), othersKey); },
         {{"the user store's database key in " + key + " does not open (another user's key",
           "put back this user's own database.key and login.key"},
          {file + " is not opened: the user store has no database key it can use",
           "the file is left as it is"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        lines.clear();
        auto [store, opened] = Open(dir_ / "data");
        EXPECT_FALSE(opened);
        store->Release();
        for (const auto& line : c.lines)
            EXPECT_TRUE(logged(line)) << line.front() << "\n" << testing::PrintToString(lines);
        EXPECT_TRUE(FileText(dir_ / "data" / "vtsys.db") == stored) << "the store was changed";
    }
    // Where there is no store yet, there is nothing to tell about it.
    lines.clear();
    // A folder with no database fails to open without any log line naming it.
    auto [none, noneOpened] = Open(dir_ / "none");
    EXPECT_FALSE(noneOpened);
    none->Release();
    EXPECT_FALSE(logged({(dir_ / "none").string()})) << testing::PrintToString(lines);
    vt::SetDebugOutputHook(previous);

    // With the own key written back, the store opens and still holds login 42.
    WriteFile(KeyFile(), ownKey);
    auto [store, opened] = Open(dir_ / "data");
    EXPECT_TRUE(opened);
    LoginRecord login;
    EXPECT_TRUE(store->GetLastLogin(login));
    EXPECT_EQ(login.vt_id, L"42");
    store->Release();
}

}  // namespace
}  // namespace folkbase_test
