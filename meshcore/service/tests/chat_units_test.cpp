// The chat client's rules that need no connection: word filter, log path,
// status numbers, time-out, file keys, queue bound, schemas, network manager.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "meshcore/service/SnaporaIM/word_filter.h"
#include "meshcore/service/proto/messContent.pb.h"
#include "meshcore/service/proto/tapwire.pb.h"
#include "meshcore/service/tests/chat_fixture.h"
#include "meshcore/sockloom/config_mgr.h"
#include "meshcore/sockloom/packet.h"

namespace Vantor::Network::testing {
namespace {

// The five-byte case pins the odd-length rule: with h = 2 only the first four bytes are swapped
// and XORed with their index, and the middle-after-halves byte at index 4 is left as it was.
TEST(WordFilter, UnscrambleOfFiveBytesSwapsHalvesAndKeepsTheOddByte) {
    uint8_t bytes[5] = {0x10, 0x20, 0x30, 0x40, 0x50};
    UnscrambleFilter(5, bytes);
    // h = 2: bytes[0] = old[2]^0, bytes[1] = old[3]^1, bytes[2] = old[0]^2, bytes[3] = old[1]^3.
    const uint8_t expected[5] = {0x30, 0x41, 0x12, 0x23, 0x50};
    EXPECT_EQ(0, std::memcmp(bytes, expected, 5));
    // The round trip on a 12-byte string checks that the fixture's Scramble and UnscrambleFilter
    // undo each other, so the list cases below can be written as plain text.
    std::string round = Scramble("hello world!");
    UnscrambleFilter(round.size(), reinterpret_cast<uint8_t*>(round.data()));
    EXPECT_EQ(round, "hello world!");
}

// CR, LF and tab all split words while a space does not ("very bad" stays one word), empty pieces
// are dropped, and a leading UTF-8 byte-order mark is not stripped, so it stays at the front of
// the first word.
TEST(WordFilter, WordListTable) {
    struct Case {
        std::string plain;
        std::vector<std::wstring> words;
    } cases[] = {
        {"", {}},
        {"\r\n\t\r\n", {}},
        {"bad\r\nvery bad\tugly\n\n", {L"bad", L"very bad", L"ugly"}},
        {"\xEF\xBB\xBF"
         "first\nsecond",
         {L"\xFEFF"
          L"first",
          L"second"}},
        {"\xE5\x9D\x8F\xE8\x9B\x8B", {L"坏蛋"}},
    };
    // Each plain text is scrambled first, so ParseFilterBytes is tested on the same byte form it
    // reads from the list file.
    for (const auto& c : cases)
        EXPECT_EQ(ParseFilterBytes(Scramble(c.plain)), c.words) << c.plain;
}

// Every match becomes exactly three stars whatever its length, so "very bad" also turns into
// "***". Matching is case-sensitive and exact: a doubled space stops a match.
TEST(WordFilter, ReplacementRules) {
    struct Case {
        std::vector<std::wstring> words;
        std::wstring text, expected;
    } cases[] = {
        {{L"bad"}, L"bad and bad", L"*** and ***"},
        // The earlier, shorter word masks the longer one.
        {{L"b", L"bad"}, L"bad", L"***ad"},
        {{L"very bad"}, L"very  bad very bad", L"very  bad ***"},
        {{L"Bad"}, L"bad", L"bad"},
        {{}, L"bad", L"bad"},
        // A later word may match inside an earlier replacement.
        {{L"x", L"**"}, L"x", L"****"},
    };
    // Words are applied one after another in list order, and the scan resumes after each inserted
    // "***". For {"x", "**"}, "x" becomes "***", then the "**" at its start becomes "***", giving
    // "****"; the trailing "*" no longer matches.
    for (const auto& c : cases) {
        std::wstring text = c.text;
        ApplyWords(c.words, text);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(ChatRules, LogPathTable) {
    struct Case {
        std::wstring folder, expected;
    } cases[] = {
        {L"C:\\data\\user\\files", L"C:\\data\\user\\7.log"},
        {L"C:\\data\\user\\files\\", L"C:\\data\\user\\7.log"},
        {L"files", L"7.log"},
        {L"", L"7.log"},
        {L"\\", L"7.log"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IMParser::LogPath(c.folder, 7), c.expected) << vt::WideToUtf8String(c.folder);
}

// The two mappings are not inverses. Caller 2 goes out as 3, but wire 2 comes back as 3. Every
// caller value outside 0 to 3 is sent as 4, and every wire value outside 0, 1, 3 and 4 is read as
// 3.
TEST(ChatRules, StatusNumbers) {
    const int to_wire[][2] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {7, 4}, {-1, 4}};
    for (auto [caller, wire] : to_wire)
        EXPECT_EQ(IMParser::ToWireStatus(caller), wire) << caller;
    const int from_wire[][2] = {{0, 0}, {1, 1}, {3, 2}, {4, 3}, {2, 3}, {9, 3}};
    for (auto [wire, caller] : from_wire)
        EXPECT_EQ(IMParser::MapStatus(wire), caller) << wire;
}

// The content is "host:port|key". If no file name is given, the key gets an extension chosen by
// kind: 1 gives .png, 2 gives .mp3, 3 gives .vtpk. A missing colon or pipe, or an empty host, port
// or key, fails the parse. On failure the file name is left as it was.
TEST(ChatRules, FileKeyTable) {
    struct Case {
        std::wstring text, fileName;
        int kind;
        bool ok;
        std::wstring expectedName;
    } cases[] = {
        {L"127.0.0.1:9000|abc", L"", 1, true, L"abc.png"},
        {L"h:1|k", L"", 2, true, L"k.mp3"},
        {L"h:1|k", L"", 3, true, L"k.vtpk"},
        {L"h:1|k", L"given.jpg", 1, true, L"given.jpg"},
        {L"no colon", L"", 1, false, L""},
        {L":1|k", L"", 1, false, L""},
        {L"h:", L"", 1, false, L""},
        {L"h:1|", L"", 1, false, L""},
        {L"h:1k", L"", 1, false, L""},
        {L"h:|k", L"", 1, false, L""},
    };
    for (const auto& c : cases) {
        RecvMessage m;
        m.msgContent = c.text;
        m.fileName = c.fileName;
        m.cContentType = c.kind;
        EXPECT_EQ(IMParser::ParseFileKey(m), c.ok) << vt::WideToUtf8String(c.text);
        EXPECT_EQ(m.fileName, c.ok ? c.expectedName : c.fileName);
    }
}

// The port must be decimal digits in 1 to 65535, any CR or LF rejects the text, and text after a
// second pipe is accepted. With no host list configured, these cases show that only the address's
// shape decides.
TEST(ChatRules, FileServerAddressIsCheckedBeforeAnyConnection) {
    struct Case {
        std::wstring text;
        bool ok;
    } cases[] = {
        {L"127.0.0.1:9000|abc", true},
        {L"files.example:1|k|x.png", true},
        {L"h:0|k", false},
        {L"h:65536|k", false},
        {L"h:80a|k", false},
        {L"h:-1|k", false},
        {L"h\r\nX:80|k", false},
        {L"h:80|k\n", false},
        {L":80|k", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IMParser::FileServerAllowed(c.text), c.ok) << vt::WideToUtf8String(c.text);

    // Once the setting holds a comma-separated host list, only hosts named in it pass, even when
    // the address is well formed.
    auto tree = std::make_shared<boost::property_tree::ptree>();
    tree->put(kFileServerHostsSetting, "10.0.0.5,files.local");
    sockloom::Config_Mgr::instance().set_tree(tree);
    EXPECT_TRUE(IMParser::FileServerAllowed(L"files.local:80|k"));
    EXPECT_FALSE(IMParser::FileServerAllowed(L"evil.example:80|k"));
    // The config tree is a process-wide singleton, so it is cleared to keep the list out of later
    // tests.
    sockloom::Config_Mgr::instance().set_tree(nullptr);
}

// The installation's settings file gives the header key and the file-server
// list; a bad key leaves the built-in one.
TEST(ChatRules, SettingsFileSetsTheHeaderKeyAndTheFileServerList) {
    const std::string path = ::testing::TempDir() + "meshcore_settings_test.conf";
    const std::string own_key = "11111111112222222222";
    std::ofstream(path) << "# site settings\n"
                        << "sockloom.crypto.header_key = " << own_key << "\n"
                        << kFileServerHostsSetting << " = files.local\n";
    // The keys are copied into the crypto slots when CreateNetMgr runs, so the settings file has
    // to be loaded before it.
    ASSERT_TRUE(LoadSettingsFile(path));
    void* out = nullptr;
    ASSERT_EQ(CreateNetMgr(IID_INetMgr, &out), 0);
    // Only slots 0 and 8 take the header key.
    for (size_t slot : {0, 8})
        EXPECT_EQ(std::string(sockloom::crypto_keys[slot].begin(), sockloom::crypto_keys[slot].end()),
                  own_key);
    EXPECT_TRUE(IMParser::FileServerAllowed(L"files.local:80|k"));
    EXPECT_FALSE(IMParser::FileServerAllowed(L"evil.example:80|k"));
    // Tearing the manager down lets the next CreateNetMgr read the settings again.
    ReleaseNetKeepProtobuf();

    // A 4-character key is refused, and slot 0 keeps DEFAULT_HEADER_KEY.
    std::ofstream(path) << "sockloom.crypto.header_key = 1234\n";
    ASSERT_TRUE(LoadSettingsFile(path));
    ASSERT_EQ(CreateNetMgr(IID_INetMgr, &out), 0);
    EXPECT_EQ(std::string(sockloom::crypto_keys[0].begin(), sockloom::crypto_keys[0].end()),
              std::string(sockloom::DEFAULT_HEADER_KEY));
    ReleaseNetKeepProtobuf();

    // A missing file returns false rather than leaving a partly loaded tree.
    EXPECT_FALSE(LoadSettingsFile(path + ".missing"));
    // SettingsFilePath has to end with kSettingsFile's own name, which is the file placed beside
    // the program.
    const std::string beside = SettingsFilePath();
    EXPECT_EQ(beside.substr(beside.size() - std::strlen(kSettingsFile)), kSettingsFile);
    sockloom::Config_Mgr::instance().set_tree(nullptr);
    std::remove(path.c_str());
}

// The bound is 4097 items. A rejected Push returns false and leaves the size unchanged, and Pop
// still returns the oldest item first.
TEST(ChatRules, BoundedQueueTakesAtMost4097) {
    BoundedQueue<int> q;
    for (int i = 0; i < 4097; ++i)
        ASSERT_TRUE(q.Push(std::make_unique<int>(i)));
    EXPECT_FALSE(q.Push(std::make_unique<int>(-1)));
    EXPECT_EQ(q.Size(), 4097u);
    EXPECT_EQ(*q.Pop(), 0);
}

TEST(ChatWire, SchemaEdgeCases) {
    // A status outside UserStatus leaves the required field unset.
    Tapwire::NoticeUserStatChangeReq notice;
    auto* head = notice.mutable_head();
    head->set_dwuserid(1);
    head->set_ctermtype(Tapwire::TermType_PC);
    head->set_dwsessionid(0);
    head->set_ddwrndnum(1);
    auto* st = notice.mutable_statuschangebody()->mutable_status();
    st->set_dwuserid(5);
    st->set_ctermtype(Tapwire::TermType_PC);
    st->set_cstatus(Tapwire::UserStatus_Busy);
    std::string bytes = notice.SerializeAsString();
    Tapwire::NoticeUserStatChangeReq parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    // Each forged copy swaps in a value the test treats as outside UserStatus, so parsing must
    // fail instead of keeping a default.
    for (int bad : {2, 7}) {
        std::string forged = bytes;
        // cStatus is the last varint of the nested message: 0x18 0x04.
        auto pos = forged.rfind(std::string("\x18\x04", 2));
        ASSERT_NE(pos, std::string::npos);
        // Only the value byte is overwritten. The field tag stays, so the message keeps its length
        // and the rest of its layout.
        forged[pos + 1] = static_cast<char>(bad);
        EXPECT_FALSE(parsed.ParseFromString(forged)) << bad;
    }

    Tapwire::SendMessageAck ack;
    *ack.mutable_head() = *head;
    // SerializePartialAsString lets the ack be written with only its head set, and the strict
    // parse then rejects the missing required fields.
    EXPECT_FALSE(Tapwire::SendMessageAck().ParseFromString(ack.SerializePartialAsString()));

    Tapwire::CommonHead plain = *head;
    // Without csubcommand no 0x28 byte may appear anywhere. After setting it to 1, the pair 0x28
    // 0x01 must appear.
    EXPECT_EQ(plain.SerializeAsString().find('\x28'), std::string::npos);
    plain.set_csubcommand(1);
    EXPECT_NE(plain.SerializeAsString().find(std::string("\x28\x01", 2)), std::string::npos);

    // An unset TermType reads as the PC terminal, an unset UserStatus as online.
    EXPECT_EQ(Tapwire::CommonHead().ctermtype(), Tapwire::TermType_PC);
    EXPECT_EQ(Tapwire::UserOnlineStatus().cstatus(), Tapwire::UserStatus_Online);
}

// A wrong interface id returns E_NOINTERFACE, leaves the out pointer untouched and creates no
// manager. Every later call with the right id hands back the same object.
TEST(NetMgr, CreateObjectContract) {
    void* out = reinterpret_cast<void*>(0x1234);
    GUID other = IID_INetMgr;
    other.Data4[7] ^= 1;
    EXPECT_EQ(CreateNetMgr(other, &out), E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(CurrentNetMgr(), nullptr);

    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(CreateNetMgr(IID_INetMgr, &first), 0);
    ASSERT_EQ(CreateNetMgr(IID_INetMgr, &second), 0);
    EXPECT_EQ(first, second);
    auto* mgr = static_cast<INetMgr*>(first);

    const std::string key = "58203716496271405938";
    for (size_t slot = 0; slot < sockloom::CRYPTO_KEY_SLOTS; ++slot) {
        const auto& k = sockloom::crypto_keys[slot];
        // Creating the manager fills slots 0 and 8 with the expected header key and leaves every
        // other slot as 20 zero bytes.
        if (slot == 0 || slot == 8)
            EXPECT_EQ(std::string(k.begin(), k.end()), key) << slot;
        else
            EXPECT_EQ(std::string(k.begin(), k.end()), std::string(20, '\0')) << slot;
    }

    EXPECT_EQ(mgr->GetFileTrans(), nullptr);
    EXPECT_EQ(mgr->GetIMParser(), nullptr);
    mgr->StopNet();  // never started: nothing happens
    // StartNet can be called again and still returns true. The engine and chat client live across
    // Stop and Start, and CreateIMParser refuses a second client while one exists.
    ASSERT_TRUE(mgr->StartNet());
    ASSERT_TRUE(mgr->StartNet());
    auto* engine = mgr->GetFileTrans();
    auto* client = mgr->GetIMParser();
    EXPECT_NE(engine, nullptr);
    EXPECT_NE(client, nullptr);
    EXPECT_EQ(CreateIMParser(), nullptr);  // one already exists
    EXPECT_EQ(mgr->GetIMParser(), client);
    mgr->StopNet();
    ASSERT_TRUE(mgr->StartNet());
    EXPECT_EQ(mgr->GetFileTrans(), engine);
    EXPECT_EQ(mgr->GetIMParser(), client);

    // The engine's SetNotifyWnd ends the chat client, also across a restart.
    engine->SetNotifyWnd(nullptr);
    EXPECT_EQ(mgr->GetIMParser(), nullptr);
    mgr->StopNet();
    ASSERT_TRUE(mgr->StartNet());
    // After SetNotifyWnd(nullptr), a restart does not rebuild the chat client.
    EXPECT_EQ(mgr->GetIMParser(), nullptr);

    // Release clears both the manager and the file-transfer singleton, so the next CreateNetMgr
    // starts fresh.
    ReleaseNetKeepProtobuf();
    EXPECT_EQ(CurrentNetMgr(), nullptr);
    EXPECT_EQ(FileTransInstance(), nullptr);
}

class ChatOffline : public ChatTest {};

TEST_F(ChatOffline, RequestsBeforeTheConnectSendNothing) {
    // With no connection every request fails: the bool calls return false, SendIM and
    // PullOfflineMessage return -1, and every Pop returns null.
    EXPECT_FALSE(client_->Login(1, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(client_->ChangeStatus(1));
    EXPECT_FALSE(client_->OnlineTest({1}));
    EXPECT_FALSE(client_->Recommend(1, 2, nullptr));
    EXPECT_EQ(client_->SendIM(nullptr, {5}, 1, 0, L"hi", 0, 0, 0), -1);
    EXPECT_EQ(client_->PullOfflineMessage(30), -1);
    EXPECT_EQ(client_->PopMessage(false), nullptr);
    EXPECT_EQ(client_->PopMessage(true), nullptr);
    EXPECT_EQ(client_->PopOnlineStatus(), nullptr);
    EXPECT_EQ(client_->PopRecommend(), nullptr);

    // Timeouts are clamped to 100000, and smaller values such as 5 are kept as given.
    client_->SetTimeout(100001);
    EXPECT_EQ(Impl().Timeout(), 100000u);
    client_->SetTimeout(5);
    EXPECT_EQ(Impl().Timeout(), 5u);
}

TEST_F(ChatOffline, SnsCountFromOneAcrossThreads) {
    // Sequence numbers start at 1. This call and the next use 1 and 2, so the 2000 threaded calls
    // must get 3 to 2002 with no gaps and no duplicates. MakeHead(0) leaves csubcommand unset.
    EXPECT_EQ(Impl().MakeHead(0)->ddwrndnum(), 1);
    EXPECT_FALSE(Impl().MakeHead(0)->has_csubcommand());
    std::vector<std::thread> threads;
    std::vector<std::vector<int64_t>> seen(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
                seen[t].push_back(Impl().MakeHead(1)->ddwrndnum());
        });
    for (auto& th : threads)
        th.join();
    std::set<int64_t> all;
    for (auto& v : seen)
        all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), 2000u);
    EXPECT_EQ(*all.begin(), 3);
    EXPECT_EQ(*all.rbegin(), 2002);
}

// The inbound queue keeps the same 4097 bound as BoundedQueue. The extra packet is dropped without
// an error, and the count stays the same.
TEST_F(ChatOffline, InboundQueueBound) {
    for (int i = 0; i < 4097; ++i) {
        auto p = std::make_unique<InboundPacket>();
        p->sn = i;
        Impl().PushData(std::move(p));
    }
    EXPECT_EQ(Impl().InboundCount(), 4097u);
    Impl().PushData(std::make_unique<InboundPacket>());
    EXPECT_EQ(Impl().InboundCount(), 4097u);
}

// WriteWords is the fixture hook that writes the list before the client is built, so the client
// can only have read it in its constructor.
class ChatWordList : public ChatTest {
    void WriteWords() override { WriteFilter("bad\r\nugly\n"); }
};

TEST_F(ChatWordList, TheClientLoadsTheListAtConstruction) {
    EXPECT_EQ(Impl().Words(), (std::vector<std::wstring>{L"bad", L"ugly"}));
}

}  // namespace
}  // namespace Vantor::Network::testing
