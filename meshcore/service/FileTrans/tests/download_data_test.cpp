/*
 * Builds protobuf wire-format messages by hand and checks that ReadDownloadData, which points at
 * the data field's bytes inside the message instead of copying them, agrees with the generated
 * FileTaskDownLoadTrans parser. Varint, Field and Bytes stack on one another to make tags and
 * payloads. Each case is then run through both readers, and the results are compared.
 */
#include <gtest/gtest.h>

#include <string>

#include "meshcore/service/FileTrans/Handler/file_handlers.h"
#include "meshcore/service/proto/download_extern.pb.h"

namespace Vantor::Network {
namespace {

// Base-128 encoding, low seven bits first, with the high bit set on every byte but the last: 300
// gives 0xAC then 0x02.
std::string Varint(uint64_t v) {
    std::string out;
    for (; v >= 0x80; v >>= 7)
        out += static_cast<char>(v | 0x80);
    return out + static_cast<char>(v);
}

// A tag is the field number shifted left three bits, OR'd with the wire type: field 4 with type 2
// gives tag 34.
std::string Field(int number, int type, const std::string& payload) {
    return Varint(static_cast<uint64_t>(number) << 3 | type) + payload;
}

// Wire type 2 is length-delimited: the content's size as a varint, then the content itself.
std::string Bytes(int number, const std::string& content) {
    return Field(number, 2, Varint(content.size()) + content);
}

// The in-place reader accepts exactly what the generated parser accepts, and
// names the same file bytes, on well-formed, unusual and broken messages.
TEST(DownloadData, ReadInPlaceAgreesWithTheGeneratedParser) {
    // The three leading varint fields that most cases share; the cases drop or retype them to see
    // both readers refuse.
    const std::string ids =
        Field(1, 0, Varint(7)) + Field(2, 0, Varint(1)) + Field(3, 0, Varint(0));
    const std::string chunk(3000, 'x');
    struct Case {
        const char* what;
        std::string message;
    } cases[] = {
        {"all fields", ids + Bytes(4, chunk)},
        {"data first", Bytes(4, "abc") + ids},
        {"empty data", ids + Bytes(4, "")},
        {"data twice: the last counts", ids + Bytes(4, "first") + Bytes(4, "second")},
        {"optional and unknown fields", ids + Field(5, 0, Varint(3)) + Bytes(6, "s") +
                                            Field(9, 5, "abcd") + Bytes(4, "d") +
                                            Field(10, 1, "12345678")},
        {"large varint", Field(1, 0, Varint(uint64_t{1} << 40)) + Field(2, 0, Varint(1)) +
                             Field(3, 0, Varint(0)) + Bytes(4, "d")},
        {"missing sid", Field(2, 0, Varint(1)) + Field(3, 0, Varint(0)) + Bytes(4, "d")},
        {"missing data", ids},
        {"data with the wrong type", ids + Field(4, 0, Varint(5))},
        {"sid with the wrong type",
         Bytes(1, "x") + Field(2, 0, Varint(1)) + Field(3, 0, Varint(0)) + Bytes(4, "d")},
        {"data longer than the message", ids + Field(4, 2, Varint(10)) + "abc"},
        {"truncated varint", ids + Bytes(4, "d") + Field(5, 0, "\x80")},
        {"zero tag", ids + Bytes(4, "d") + std::string(1, '\0')},
        {"stray end of group", ids + Bytes(4, "d") + Field(7, 4, "")},
        {"invalid wire type", ids + Bytes(4, "d") + Field(8, 7, "")},
        {"empty message", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadFile::FileTaskDownLoadTrans parsed;
        // The generated parser's verdict is the expected answer for every case, so the in-place
        // reader must fail exactly where it fails.
        const bool want = parsed.ParseFromString(c.message);
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.message.data());
        const uint8_t* data = nullptr;
        size_t size = 0;
        ASSERT_EQ(ReadDownloadData(bytes, c.message.size(), data, size), want);
        if (want) {
            // On success the view points into c.message. For a repeated data field, it must name
            // the last copy, as the parser does.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), parsed.data());
        }
    }
}

}  // namespace
}  // namespace Vantor::Network
