// The stored forms of the lock: end times, durations, digests and verifiers.
#include "guarddesk/lock/lock_store.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "guarddesk/lock/tests/lock_fixture.h"
#include "platform/core/text.h"

namespace locktest {
namespace {

// End times are parsed strictly: plain decimal digits only, with no sign, no spaces and no
// trailing text. Values that overflow or pass the bound in the last case are rejected, 0 is
// accepted, and nullopt marks a damaged value.
TEST(LockStore, EndTimesAreSixtyFourBitAndDamagedOnesAreRecognised) {
    struct Case {
        const wchar_t* text;
        std::optional<int64_t> value;
    } cases[] = {
        {L"1768464000", 1768464000},  // before 2038: the old text
        {L"4102444800", 4102444800},  // 2100: no 32-bit wrap
        {L"0", 0},
        {L"", std::nullopt},
        {L"-5", std::nullopt},
        {L"17684x", std::nullopt},
        {L" 1768464000", std::nullopt},
        {L"99999999999999999999", std::nullopt},
        {L"253402300800", std::nullopt},  // after year 9999
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseLockEndTime(c.text), c.value) << c.text;
}

// Durations are read leniently instead. Leading spaces are skipped, a sign is taken, digits are
// read up to the first other character, and out-of-range values are clamped to INT_MAX or INT_MIN.
// Text with no digits gives 0.
TEST(LockStore, DurationsReadLikeWtoi) {
    struct Case {
        const wchar_t* text;
        int value;
    } cases[] = {{L"30", 30},
                 {L"  45abc", 45},
                 {L"abc", 0},
                 {L"", 0},
                 {L"-3", -3},
                 {L"+7", 7},
                 {L"99999999999", INT_MAX},
                 {L"-99999999999", INT_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(WtoiLikeWindows(c.text), c.value) << c.text;
}

// The expected values fix the exact lower-case hex form stored as lockvalue. The third case checks
// that non-ASCII text is hashed from its UTF-8 bytes.
TEST(LockStore, DigestsAreLowerCaseMd5OfUtf8) {
    EXPECT_EQ(LockDigest(L"123456"), L"e10adc3949ba59abbe56e057f20f883e");
    EXPECT_EQ(LockDigest(L"marblefoxes"), L"bc22883d0c0fe340af27afad4af7eaac");
    EXPECT_EQ(LockDigest(L"密码"), L"a8105204604a0b11e916f3879aae3b0b");
}

TEST(LockStore, VerifiersAreSaltedSlowHashesAndOldDigestsStillMatch) {
    // Two verifiers of the same password, built to compare their salts.
    const std::wstring first = LockVerifier(L"4321");
    const std::wstring second = LockVerifier(L"4321");
    // The verifier carries the argon2id prefix and stays under 128 characters. It holds neither
    // the password nor its MD5 digest in plain.
    ASSERT_EQ(first.rfind(L"$argon2id$v=19$", 0), 0u) << first;
    EXPECT_LT(first.size(), 128u);
    EXPECT_NE(first, second) << "each lock has a salt of its own";
    EXPECT_EQ(first.find(L"4321"), std::wstring::npos);
    EXPECT_EQ(first.find(LockDigest(L"4321")), std::wstring::npos);

    // Matching is exact, with no trimming and no prefix or longer match. The 32-hex MD5 form
    // matches in either letter case. An empty, short or malformed verifier matches nothing, not
    // even an empty password, and a truncated verifier fails.
    struct Case {
        std::wstring verifier;
        const wchar_t* password;
        bool matches;
    } cases[] = {
        {first, L"4321", true},
        {second, L"4321", true},
        {first, L"432", false},
        {first, L"43210", false},
        {first, L"4321 ", false},
        {first, L"", false},
        {LockVerifier(L"密码"), L"密码", true},
        // The form every lock wrote before: MD5 hex, in either case.
        {L"81dc9bdb52d04dc20036dbd8313ed055", L"1234", true},
        {L"81DC9BDB52D04DC20036DBD8313ED055", L"1234", true},
        {L"81dc9bdb52d04dc20036dbd8313ed055", L"4321", false},
        {L"", L"", false},
        {L"00", L"", false},
        {L"$argon2id$v=19$m=4096,t=4,p=1$garbage", L"4321", false},
        {first.substr(0, first.size() - 2), L"4321", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vt::WideToUtf8String(c.verifier) + " / " + vt::WideToUtf8String(c.password));
        EXPECT_EQ(LockPasswordMatches(c.verifier, c.password), c.matches);
    }
}

using LockStoreFiles = LockFixture;

// The verifier's "$", "=" and "," survive the ini write and read, so the stored value still
// verifies.
TEST_F(LockStoreFiles, AVerifierComesBackWholeFromSysdata) {
    const std::wstring verifier = LockVerifier(L"4321");
    ASSERT_TRUE(files_.EnsureSysdataFolder());
    EXPECT_TRUE(files_.WriteLockValue(L"lockvalue", verifier));
    EXPECT_EQ(files_.ReadLockValue(L"lockvalue"), verifier);
    EXPECT_TRUE(LockPasswordMatches(files_.ReadLockValue(L"lockvalue"), L"4321"));
}

TEST_F(LockStoreFiles, TheMasterPasswordIsASettingInTheSlowOrTheOlderFormWithABuiltInDefault) {
    // Each call builds the verifier from config.ini again, so every case's WriteConfig takes
    // effect.
    auto opens = [&](const wchar_t* password) {
        return LockPasswordMatches(MasterPasswordVerifier(files_), password);
    };
    // Without config.ini the built-in default opens.
    EXPECT_TRUE(opens(L"marblefoxes")) << "no config.ini";

    const std::string slow = vt::WideToUtf8String(LockVerifier(L"Parent 7"));
    const std::string md5 = "masterpw_md5=e10adc3949ba59abbe56e057f20f883e\r\n";
    // masterpw_md5 is used, in either letter case, when masterpw is absent or empty. A
    // masterpw_md5 that is not a digest falls back to the default. A valid slow masterpw wins over
    // masterpw_md5. Any other non-empty masterpw, including a bare MD5 digest or a damaged
    // verifier, opens nothing and blocks both fallbacks.
    struct Case {
        std::string config;
        const wchar_t* password;
        bool opens;
    } cases[] = {
        {"masterpw_md5=E10ADC3949BA59ABBE56E057F20F883E\r\n", L"123456", true},
        {"masterpw_md5=E10ADC3949BA59ABBE56E057F20F883E\r\n", L"marblefoxes", false},
        {"masterpw_md5=notadigest\r\n", L"marblefoxes", true},
        {"masterpw=" + slow + "\r\n", L"Parent 7", true},
        {"masterpw=" + slow + "\r\n", L"Parent7", false},
        {"masterpw=" + slow + "\r\n", L"marblefoxes", false},
        // Both set: the slow form is the setting.
        {"masterpw=" + slow + "\r\n" + md5, L"Parent 7", true},
        {"masterpw=" + slow + "\r\n" + md5, L"123456", false},
        // Anything else under "masterpw" opens nothing, and the older setting and the
        // default do not stand in for it.
        {"masterpw=Parent 7\r\n" + md5, L"Parent 7", false},
        {"masterpw=Parent 7\r\n" + md5, L"123456", false},
        {"masterpw=Parent 7\r\n", L"marblefoxes", false},
        {"masterpw=e10adc3949ba59abbe56e057f20f883e\r\n", L"123456", false},
        {"masterpw=" + slow.substr(0, slow.size() - 3) + "\r\n", L"Parent 7", false},
        {"masterpw=" + slow.substr(0, slow.size() - 3) + "\r\n", L"marblefoxes", false},
        {"masterpw=$argon2id$v=19$m=4096,t=4,p=1$garbage\r\n", L"marblefoxes", false},
        {"masterpw=\r\n" + md5, L"123456", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config + " typed " + vt::WideToUtf8String(c.password));
        WriteConfig("[general]\r\n" + c.config);
        EXPECT_EQ(opens(c.password), c.opens);
    }
}

// What the administrator's tool writes is what "masterpw" takes.
TEST_F(LockStoreFiles, LockhashWritesAMasterPasswordTheLockTakes) {
    // Feeds the input to LOCKHASH_PATH's standard input through a file and collects all of its
    // standard output. status gets the pclose result, or -1 if popen failed.
    auto run = [&](const std::string& input, int& status) {
        WriteText(folder_ + "/typed", input);
        FILE* out = ::popen((std::string(LOCKHASH_PATH) + " < " + folder_ + "/typed").c_str(), "r");
        std::string text;
        char buffer[256];
        while (out && std::fgets(buffer, sizeof buffer, out))
            text += buffer;
        status = out ? ::pclose(out) : -1;
        return text;
    };
    int status = -1;
    // A password with non-ASCII characters and a space. The tool's single output line, newline
    // included, becomes the masterpw line as written.
    const std::string written = run("密码 7\n", status);
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), '\n');
    WriteConfig("[general]\r\nmasterpw=" + written);
    EXPECT_TRUE(LockPasswordMatches(MasterPasswordVerifier(files_), L"密码 7"));
    EXPECT_FALSE(LockPasswordMatches(MasterPasswordVerifier(files_), L"marblefoxes"));

    // An empty line gives no output and a non-zero exit status.
    EXPECT_EQ(run("\n", status), "");
    EXPECT_NE(status, 0) << "an empty password is refused";
}

// The first write creates sysdata.ini. "30 " reads back as "30", and a key never written reads
// back empty.
TEST_F(LockStoreFiles, WritingCreatesSysdataAndReportsWhatWasStored) {
    EXPECT_FALSE(files_.SysdataExists());
    ASSERT_TRUE(files_.EnsureSysdataFolder());
    EXPECT_TRUE(files_.WriteLockValue(L"item", L"30 "));
    EXPECT_TRUE(files_.SysdataExists());
    EXPECT_EQ(files_.ReadLockValue(L"item"), L"30");
    EXPECT_EQ(files_.ReadLockValue(L"missing"), L"");
}

// The registry value as stored ("" when missing).
std::wstring StoredRecord() {
    // Any failure to open the key gives "".
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kLockRecordKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return L"";
    // The buffer starts zeroed and the size given is one wchar short of it, so the result is
    // always terminated. A missing value, whose query result is ignored, leaves it empty.
    wchar_t data[1024] = {};
    DWORD size = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    RegQueryValueExW(key, kLockRecordValue, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return data;
}

void StoreRecord(const std::wstring& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kLockRecordKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and counts the terminating zero.
    RegSetValueExW(key, kLockRecordValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// A record is read back only when it was sealed with the key in recordKeyFile.
TEST_F(LockStoreFiles, TheSecondRecordIsSealedAndOnlyASealedOneIsTrusted) {
    EXPECT_FALSE(files_.ReadLockRecord()) << "none yet";
    LockRecord record;
    record.endTime = kStartSeconds + 1800;
    record.item = L"30";
    record.lockValue = LockDigest(L"123456");
    ASSERT_TRUE(files_.WriteLockRecord(record));
    const std::wstring stored = StoredRecord();
    // A sealed value starts with "vtsec1:" and never shows the digest in plain.
    EXPECT_EQ(stored.rfind(L"vtsec1:", 0), 0u);
    EXPECT_EQ(stored.find(record.lockValue), std::wstring::npos) << "the digest is not in clear";
    auto read = files_.ReadLockRecord();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->endTime, record.endTime);
    EXPECT_EQ(read->item, L"30");
    EXPECT_EQ(read->lockValue, record.lockValue);

    // Sealed with another key (the key file replaced), or written in clear: not trusted.
    LockFiles other = files_;
    other.recordKeyFile = folder_ + "/other.key";
    EXPECT_FALSE(other.ReadLockRecord());
    // A record in clear text, newline-separated, is rejected even though its values are valid.
    StoreRecord(L"4102444800\n30\n" + record.lockValue);
    EXPECT_FALSE(files_.ReadLockRecord());

    // ClearLockRecord deletes the value, so nothing reads back and the raw value is empty.
    ASSERT_TRUE(files_.WriteLockRecord(record));
    files_.ClearLockRecord();
    EXPECT_FALSE(files_.ReadLockRecord());
    EXPECT_EQ(StoredRecord(), L"");
}

}  // namespace
}  // namespace locktest
