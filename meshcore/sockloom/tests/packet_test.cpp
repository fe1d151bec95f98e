// The wire format byte for byte, checked against the test peer's own codec.
#include "meshcore/sockloom/packet.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <boost/property_tree/ptree.hpp>
#include <cstring>
#include <vector>

#include "meshcore/sockloom/config_mgr.h"
#include "meshcore/sockloom/tests/peer.h"
#include "meshcore/sockloom/work_socket.h"
#include "meshcore/sockloom/work_task.h"

namespace sockloom {
namespace {

// Each byte becomes two lowercase digits, high nibble first, so 0xAB gives "ab" and a zero length
// gives an empty string.
std::string hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

TEST(SockloomHeaderCipher, KeystreamKnownAnswers) {
    uint8_t zeros[16] = {};
    // XOR-ing zero bytes leaves the bare keystream in the buffer, because update works in place
    // and XOR with zero changes nothing.
    ARC4(crypto_keys[0].data()).update(zeros, 16);
    EXPECT_EQ(hex(zeros, 16), "78bdc46c6a7f41b529cf8a88f654532f");
    // The first update overwrote the buffer with keystream, so it is zeroed again before the
    // second key's keystream is taken.
    std::memset(zeros, 0, 16);
    ARC4(crypto_keys[1].data()).update(zeros, 16);
    EXPECT_EQ(hex(zeros, 16), "de188941a3375d3a8a061e67576e926d");
    // The peer's independent RC4 agrees.
    uint8_t peer_stream[16] = {};
    // The peer's default key giving the same stream as slot 0 ties that slot to the peer's key
    // without comparing key bytes.
    peer::rc4_xor(peer::kDefaultKey, peer_stream, 16);
    EXPECT_EQ(hex(peer_stream, 16), "78bdc46c6a7f41b529cf8a88f654532f");
}

TEST(SockloomHeaderCipher, KeyTableHoldsHeaderKeyInSlotsZeroAndEight) {
    for (size_t slot = 0; slot < CRYPTO_KEY_SLOTS; ++slot) {
        // Each slot is read in full, so a slot passes only if its length and every byte match;
        // slots other than 0 and 8 must be twenty zero bytes.
        std::string content(crypto_keys[slot].begin(), crypto_keys[slot].end());
        if (slot == 0 || slot == 8)
            EXPECT_EQ(content, DEFAULT_HEADER_KEY) << slot;
        else
            EXPECT_EQ(content, std::string(20, '\0')) << slot;
    }
    // A four-character key and a twenty-character key ending in a letter are both refused; setting
    // the default key again succeeds and leaves the table as the earlier checks found it.
    EXPECT_FALSE(set_header_key("1234"));
    EXPECT_FALSE(set_header_key("5820371649627140593x"));
    EXPECT_TRUE(set_header_key(DEFAULT_HEADER_KEY));
}

// Types 0 to 7 map to slots 8 to 15 and types 248 to 255 to slots 0 to 7; any other type gets -1,
// for example 7 maps to 15 and 255 to 7.
TEST(SockloomHeaderCipher, KeySlotRule) {
    struct Case {
        int type;
        int slot;
    } cases[] = {{0, 8}, {7, 15}, {8, -1}, {15, -1}, {17, -1}, {247, -1}, {248, 0}, {255, 7}};
    for (auto c : cases)
        EXPECT_EQ(receive_key_slot(uint8_t(c.type)), c.slot) << c.type;
}

TEST(SockloomPacketFormat, SealedPacketIsByteForByte) {
    // Arguments are body length, command and version, matching the expected packet below: five
    // body bytes, command 1000, version 1.
    auto pkg = Work_Socket::make_pkg(5, 1000, 1);
    std::memcpy(pkg->body(), "hello", 5);
    // A new packet's type byte is 16, as the next test's dump shows, so type 0 is set here to
    // bring in the cipher and the checksum.
    pkg->header()->crypto_type = 0;
    // Arguments after the packet are the session and pkg_rnd, which land in the header; 0 means
    // the packet was sealed.
    ASSERT_EQ(seal_pkg(*pkg, 0x1234, 1), 0);

    peer::Packet expected;
    expected.crypto_type = 0;
    expected.pkg_cmd = 1000;
    expected.ver = 1;
    expected.session = 0x1234;
    expected.pkg_rnd = 1;
    expected.body = {'h', 'e', 'l', 'l', 'o'};
    peer::Bytes wire = peer::encode(expected);
    // 21 header bytes plus the 5-byte body give 26, the 0x1a in the size field.
    ASSERT_EQ(wire.size(), pkg->size);
    EXPECT_EQ(hex(pkg->data(), pkg->size), hex(wire.data(), wire.size()));
    // Plain parts: size big-endian, type, body; Adler-32 of "hello" is 0x062c0215.
    EXPECT_EQ(hex(pkg->data(), 5), "0000001a00");
    auto decoded = peer::decode(wire);
    EXPECT_EQ(+decoded->alder_val, 0x062c0215u);
}

TEST(SockloomPacketFormat, PlainTypeSkipsChecksumAndCipher) {
    auto pkg = Work_Socket::make_pkg(2, 7, 1);
    pkg->body()[0] = 0xAB;
    ASSERT_EQ(seal_pkg(*pkg, 2, 3), 0);
    // Fields in order: size 23 (21 + 2), type 16, command 7, version 1, session 2, pkg_rnd 3,
    // checksum left zero, then the body; its second byte stays zero as make_pkg left it.
    EXPECT_EQ(hex(pkg->data(), pkg->size),
              "00000017"
              "10"
              "00000007"
              "00000001"
              "0002"
              "0003"
              "00000000"
              "ab00");
    // Type 17 has no key slot and is not 16, so sealing refuses it with -1.
    auto bad = Work_Socket::make_pkg(0, 7, 1);
    bad->header()->crypto_type = 17;
    EXPECT_EQ(seal_pkg(*bad, 0, 1), -1);
}

// The framework's Adler-32 (32-byte steps where the processor allows, 16 on any) and the peer's
// (32 lanes) agree with zlib's at the lengths where their runs, steps, lanes and tails meet,
// on all-0xFF bytes (the largest sums) and on varied bytes, from an aligned and an unaligned
// start; the peer's also continued from a split.
TEST(SockloomPacketFormat, AdlerOfFrameworkAndPeerMatchZlib) {
    // One byte more than the longest length, so a run of 70000 bytes starting at offset 1 stays
    // inside the buffer.
    std::vector<uint8_t> ones(70001, 0xFF), varied(70001);
    for (size_t i = 0; i < varied.size(); ++i)
        varied[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    for (const auto* bytes : {&ones, &varied})
        for (size_t offset : {0, 1})
        for (size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 1000, 5535, 5536, 5537, 5551, 5552,
                              5553, 5568, 11072, 65536, 70000}) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", offset " << offset);
            const uint8_t* data = bytes->data() + offset;
            // zlib's reference is built from its own initial value, which adler32 returns for a
            // null buffer.
            const uint32_t want = static_cast<uint32_t>(
                adler32(adler32(0L, Z_NULL, 0), data, static_cast<uInt>(length)));
            EXPECT_EQ(body_adler32(data, length), want);
            EXPECT_EQ(body_adler32_baseline(data, length), want);
            EXPECT_EQ(peer::adler32(data, length), want);
            // The peer's checksum of the first third is carried into the rest; for lengths 0 to 2
            // the first part is empty.
            const size_t third = length / 3;
            EXPECT_EQ(peer::adler32_update(peer::adler32(data, third), data + third,
                                           length - third),
                      want);
        }
}

// A header-only packet has size 21, and the checksum of an empty body is Adler-32's starting value
// 1.
TEST(SockloomPacketFormat, ControlPacketCarriesAdlerOne) {
    auto pkg = Work_Socket::make_pkg(0, 1, 0);
    pkg->header()->crypto_type = 0;
    ASSERT_EQ(seal_pkg(*pkg, 9, 4), 0);
    auto decoded = peer::decode(peer::Bytes(pkg->data(), pkg->data() + pkg->size));
    EXPECT_EQ(+decoded->pkg_size, 21u);
    EXPECT_EQ(+decoded->pkg_cmd, 1u);
    EXPECT_EQ(+decoded->ver, 0u);
    EXPECT_EQ(+decoded->alder_val, 1u);
    // Same key, same keystream: every type-0 header is its plain bytes XOR one mask.
    auto other = Work_Socket::make_pkg(0, 1, 0);
    other->header()->crypto_type = 0;
    ASSERT_EQ(seal_pkg(*other, 9, 4), 0);
    // All 21 bytes match, so each seal restarts the cipher from the key instead of carrying its
    // state on from the previous packet.
    EXPECT_EQ(0, std::memcmp(pkg->data(), other->data(), 21));
}

// Reads a whole stream, returning the events in order. `into_body`: as a
// connection does with large bodies, bytes of a body being collected go
// straight to the reader's body space, the rest through next().
struct Read_Result {
    // Every event except need_more is recorded, in the order the reader gave them.
    std::vector<Packet_Reader::Event> events;
    // One entry per packet event, taken from the reader as soon as that event appears.
    std::vector<std::shared_ptr<Pkg>> packets;
};

// The stream is fed in pieces of `chunk` bytes, and `max` is the largest packet size the reader
// accepts.
Read_Result read_all(const peer::Bytes& wire, size_t chunk, uint32_t max = DEFAULT_MAX_PKG_SIZE,
                     bool into_body = false) {
    Packet_Reader reader(max);
    Read_Result result;
    for (size_t offset = 0; offset < wire.size(); offset += chunk) {
        const uint8_t* data = wire.data() + offset;
        size_t length = std::min(chunk, wire.size() - offset);
        // The loop depends on next advancing data and length past what it consumed; need_more
        // means this piece is used up and the next one is fetched.
        while (true) {
            size_t space = 0;
            // A null result means no body is being collected, so the bytes go through next
            // instead.
            if (uint8_t* body = into_body ? reader.body_space(space) : nullptr) {
                const size_t n = std::min(space, length);
                std::memcpy(body, data, n);
                // The reader is told how many bytes were copied into its space, and they are
                // dropped from this piece before next sees the rest.
                reader.body_arrived(n);
                data += n;
                length -= n;
            }
            auto event = reader.next(data, length);
            if (event == Packet_Reader::Event::need_more)
                break;
            result.events.push_back(event);
            if (event == Packet_Reader::Event::packet)
                result.packets.push_back(reader.take_packet());
            // Any event other than header or packet is an error, and reading stops there, as a
            // connection would stop.
            if (event != Packet_Reader::Event::header && event != Packet_Reader::Event::packet)
                return result;
        }
    }
    return result;
}

// The encoded packets are placed back to back, the way they would arrive on one connection.
peer::Bytes stream_of(std::initializer_list<peer::Packet> packets) {
    peer::Bytes out;
    for (auto& p : packets) {
        auto wire = peer::encode(p);
        out.insert(out.end(), wire.begin(), wire.end());
    }
    return out;
}

TEST(SockloomPacketReader, JoinsPacketsAcrossAnySplit) {
    peer::Packet a;
    a.pkg_cmd = 2003;
    a.ver = 1;
    a.session = 77;
    a.pkg_rnd = 5;
    a.body = peer::Bytes(300, 0x5A);
    peer::Packet b;  // header only
    b.pkg_cmd = 1;
    peer::Packet c = a;
    c.pkg_cmd = 2004;
    c.body = {1, 2, 3};
    auto wire = stream_of({a, b, c});
    for (bool into_body : {false, true})
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{21}, size_t{22}, wire.size()}) {
        SCOPED_TRACE(testing::Message() << "chunk " << chunk << ", into body " << into_body);
        auto result = read_all(wire, chunk, DEFAULT_MAX_PKG_SIZE, into_body);
        ASSERT_EQ(result.packets.size(), 3u);
        EXPECT_EQ(result.packets[0]->cmd, 2003u);
        EXPECT_EQ(+result.packets[0]->header()->session, 77);
        EXPECT_EQ(+result.packets[0]->header()->pkg_rnd, 5);
        EXPECT_EQ(peer::Bytes(result.packets[0]->body(), result.packets[0]->body() + 300), a.body);
        // The header-only packet comes out as exactly 21 bytes with an empty body.
        EXPECT_EQ(result.packets[1]->size, 21u);
        EXPECT_EQ(result.packets[2]->cmd, 2004u);
        EXPECT_EQ(result.packets[2]->body()[2], 3);
    }
}

TEST(SockloomPacketReader, SizeBounds) {
    using E = Packet_Reader::Event;
    struct Case {
        uint32_t size;
        E expected;
    } cases[] = {{20, E::bad_size},
                 {21, E::header},
                 {1000, E::header},
                 {1001, E::bad_size},
                 {0, E::bad_size}};
    for (auto c : cases) {
        peer::Packet p;
        p.pkg_cmd = 9;
        // A case size of 0 is written as 0xFFFFFFFF, the largest value the size field holds, which
        // must also be refused.
        p.pkg_size = c.size == 0 ? 0xFFFFFFFFu : c.size;
        auto wire = peer::encode(p);
        // With a limit of 1000, sizes below the 21-byte header or above the limit are rejected as
        // soon as the header is read.
        auto result = read_all(wire, wire.size(), 1000);
        ASSERT_FALSE(result.events.empty()) << c.size;
        EXPECT_EQ(result.events[0], c.expected) << c.size;
    }
}

TEST(SockloomPacketReader, CipherTypesAndChecksum) {
    using E = Packet_Reader::Event;
    peer::Packet p;
    p.pkg_cmd = 42;
    p.ver = 1;
    p.body = {9, 8, 7};

    // Types 8 and 100 have no key slot and are not 16, so the reader refuses them at the header.
    p.crypto_type = 8;
    EXPECT_EQ(read_all(peer::encode(p), 64).events.at(0), E::bad_crypto_type);
    p.crypto_type = 100;
    EXPECT_EQ(read_all(peer::encode(p), 64).events.at(0), E::bad_crypto_type);

    p.crypto_type = 255;  // read with slot 7: twenty zero bytes
    auto result = read_all(peer::encode(p), 64);
    ASSERT_EQ(result.packets.size(), 1u);
    EXPECT_EQ(result.packets[0]->cmd, 42u);
    // The type byte reads back as 255 after the header is deciphered, so the packet keeps the type
    // it arrived with.
    EXPECT_EQ(+result.packets[0]->header()->crypto_type, 255);

    p.crypto_type = 16;  // plain header, checksum field ignored
    p.alder_val = 0xDEADBEEF;
    result = read_all(peer::encode(p), 64);
    ASSERT_EQ(result.packets.size(), 1u);
    EXPECT_EQ(result.packets[0]->cmd, 42u);

    p.crypto_type = 0;
    for (bool into_body : {false, true}) {
        // A 22-byte piece splits each packet after its first body byte, so the checksum is checked
        // over a body that arrived in parts, both through next and through the body space.
        result = read_all(peer::encode(p, peer::kDefaultKey), 22, DEFAULT_MAX_PKG_SIZE, into_body);
        EXPECT_EQ(result.events.back(), E::packet);
        // The extra argument yields a packet whose checksum does not match its body, as the
        // expected bad_checksum event shows.
        result = read_all(peer::encode(p, peer::kDefaultKey, 1), 22, DEFAULT_MAX_PKG_SIZE,
                          into_body);
        EXPECT_EQ(result.events.back(), E::bad_checksum);
    }
}

// A task whose loop never runs: sends queue up without being written.
struct SockloomIdle_Task_Fixture : ::testing::Test {
    void SetUp() override { task = std::make_shared<Work_Task>(nullptr); }
    // The config tree is cleared and the limits reloaded, so a queue bound set here does not carry
    // over to other tests.
    void TearDown() override {
        Config_Mgr::instance().set_tree(nullptr);
        Work_Socket::load_limits();
    }
    void set_queue_bound(uint32_t bound) {
        auto tree = std::make_shared<boost::property_tree::ptree>();
        tree->put("sockloom.Work_Socket.max_send_queue_size", bound);
        Config_Mgr::instance().set_tree(tree);
        // Limits are loaded again after the new tree is in place, so sockets made after this call
        // use the new bound.
        Work_Socket::load_limits();
    }
    std::shared_ptr<Work_Task> task;
};

TEST_F(SockloomIdle_Task_Fixture, SendQueueBoundAndPacketCounterWrap) {
    set_queue_bound(2048);
    auto socket = std::make_shared<Work_Socket>(false, task);
    // With a bound of 2048, 2049 sends are accepted and only the next one is refused, so the queue
    // can grow to one past the bound.
    for (int i = 0; i < 2049; ++i)
        ASSERT_EQ(socket->send_pkg(Work_Socket::make_pkg(0, 5, 1)), 0) << i;
    EXPECT_EQ(socket->send_queue_size(), 2049u);
    EXPECT_EQ(socket->send_pkg(Work_Socket::make_pkg(0, 5, 1)), -1);

    // The bound is raised so that 65536 queued packets fit.
    set_queue_bound(70000);
    auto counted = std::make_shared<Work_Socket>(false, task);
    std::shared_ptr<Pkg> last;
    // Each send stamps the socket's next pkg_rnd into the header; by the 65536th packet the 16-bit
    // counter has wrapped to zero.
    for (int i = 0; i < 65536; ++i) {
        last = Work_Socket::make_pkg(0, 5, 1);
        ASSERT_EQ(counted->send_pkg(last), 0);
    }
    // Plain header: pkg_rnd at offset 15, big-endian.
    EXPECT_EQ(last->data()[15], 0);
    EXPECT_EQ(last->data()[16], 0);
}

TEST_F(SockloomIdle_Task_Fixture, ClosedSocketRefusesSendsAndClosesOnce) {
    struct Close_Counter : Cmd_Handler_Base {
        using Cmd_Handler_Base::Cmd_Handler_Base;
        int do_handle_command(std::shared_ptr<Pkg>) override { return 0; }
        void on_socket_close() override { ++closes; }
        int closes = 0;
    };
    auto socket = std::make_shared<Work_Socket>(false, task);
    auto handler = std::make_shared<Close_Counter>(socket, 1);
    socket->socket_close_handlers.push_back(handler);
    // A second close must not run the close handlers again.
    socket->close();
    socket->close();
    EXPECT_EQ(handler->closes, 1);
    // A closed socket refuses every send and queues nothing.
    EXPECT_EQ(socket->send_pkg(Work_Socket::make_pkg(0, 5, 1)), -1);
    EXPECT_EQ(socket->send_pkg(Work_Socket::make_pkg(0, 5, 1)), -1);
    EXPECT_EQ(socket->send_queue_size(), 0u);

    auto taskless = std::make_shared<Work_Socket>(false, nullptr);
    // A socket made without a task refuses the send when the second argument is true.
    EXPECT_EQ(taskless->send_pkg(Work_Socket::make_pkg(0, 5, 1), true), -1);
}

TEST(SockloomPacketFormat, Cmd4BroadcastPacket) {
    auto pkg = Work_Task::make_cmd4_pkg("a.b", "/p");
    ASSERT_EQ(seal_pkg(*pkg, 0x0102, 3, true), 0);
    peer::Bytes wire(pkg->data(), pkg->data() + pkg->size);
    auto decoded = peer::decode(wire);
    // 21 header bytes plus a 4-byte part, the 3 bytes of "a.b" and the 2 bytes of "/p" give 30.
    EXPECT_EQ(+decoded->pkg_size, 21u + 4 + 3 + 2);
    // With the fourth argument true, the sealed packet keeps the plain type 16 and its header is
    // not enciphered.
    EXPECT_EQ(+decoded->crypto_type, 16);
    EXPECT_EQ(+decoded->pkg_cmd, 4u);
    EXPECT_EQ(+decoded->ver, 1u);
    EXPECT_EQ(+decoded->session, 0x0102);
    EXPECT_EQ(+decoded->pkg_rnd, 3);
    EXPECT_EQ(decoded->body, peer::cmd4_body("a.b", "/p"));
}

}  // namespace
}  // namespace sockloom
