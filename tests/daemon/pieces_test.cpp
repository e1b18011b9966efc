// Replies larger than a frame: the pieces the daemon cuts them into, byte
// for byte, and a client joining them again however the bytes arrive, or
// refusing pieces that do not join.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bytes.h"
#include "emud/frame.h"
#include "emud/pieces.h"

namespace {

using emud::Bytes;

emud::Header reply_header() {
    emud::Header h;
    h.kind = emud::Kind::reply;
    h.node = 0x0102;
    h.sap = 906;
    h.opcode = 706;
    h.token = 9;
    return h;
}

// Reads a byte stream, as a client does, cut at `cut`: the whole frames that
// come out of the joiner, or none when it fails.
std::vector<emud::Frame> read_joined(std::span<const uint8_t> stream, size_t cut, const char **why = nullptr) {
    emud::FrameReader r(emud::kDaemonKinds, emud::kKnownFlags);
    emud::PieceJoiner j;
    std::vector<emud::Frame> got;
    emud::Frame f;
    for (auto part : {stream.first(cut), stream.subspan(cut)}) {
        r.append(part);
        while (r.next(f) == emud::FrameReader::Result::frame) {
            const auto res = j.add(f);
            if (res == emud::PieceJoiner::Result::error) {
                if (why != nullptr) *why = j.error();
                return {};
            }
            if (res == emud::PieceJoiner::Result::whole) got.push_back(f);
        }
    }
    EXPECT_FALSE(j.mid_reply());
    return got;
}

TEST(Pieces, ReplyCutIntoPiecesBytes) {
    // Seven bytes in two payload pieces, cut three bytes a frame: 3, 3 and 1,
    // the first two flagged.
    const uint8_t a[] = {0xa1, 0xa2}, b[] = {0xb1, 0xb2, 0xb3, 0xb4, 0xb5};
    const std::span<const uint8_t> payload[] = {a, b};
    Bytes out;
    EXPECT_EQ(emud::append_reply(out, reply_header(), payload, 3), 3u);
    EXPECT_EQ(out, hex("0000001b 01 01 0004 00000102 0000038a 000002c2 00000009 00000000 a1a2b1"
                       "0000001b 01 01 0004 00000102 0000038a 000002c2 00000009 00000000 b2b3b4"
                       "00000019 01 01 0000 00000102 0000038a 000002c2 00000009 00000000 b5"));
    // What fits is one frame, unflagged, as append_frame writes it.
    Bytes one, plain;
    EXPECT_EQ(emud::append_reply(one, reply_header(), payload, 7), 1u);
    emud::append_frame(plain, reply_header(), payload);
    EXPECT_EQ(one, plain);
    // An empty reply (and one without payload) is one frame.
    Bytes empty;
    emud::Header none = reply_header();
    none.flags = emud::kFlagNoPayload;
    EXPECT_EQ(emud::append_reply(empty, none, std::span<const uint8_t>(), 3), 1u);
    EXPECT_EQ(empty, hex("00000018 01 01 0001 00000102 0000038a 000002c2 00000009 00000000"));
    // No piece size: nothing written.
    Bytes nothing;
    EXPECT_EQ(emud::append_reply(nothing, reply_header(), payload, 0), 0u);
    EXPECT_TRUE(nothing.empty());
}

// A large reply between two small frames, read in two parts cut at every
// offset: the small frames as they were and the large reply whole.
TEST(Pieces, JoinedWhateverTheSplit) {
    Bytes big(100);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    emud::Header result;
    result.kind = emud::Kind::send_result;
    result.token = 9;
    emud::Header control;
    control.kind = emud::Kind::control_reply;
    control.opcode = 2;
    Bytes stream;
    emud::append_frame(stream, result, hex("00000000"));
    emud::append_reply(stream, reply_header(), big, 16);  // 7 pieces
    emud::append_reply(stream, control, big, 33);         // 4 pieces
    emud::append_frame(stream, result, hex("00000000"));
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        const auto got = read_joined(stream, cut);
        ASSERT_EQ(got.size(), 4u) << "cut at " << cut;
        EXPECT_EQ(got[0].header.kind, emud::Kind::send_result);
        EXPECT_EQ(got[1].header.kind, emud::Kind::reply);
        EXPECT_EQ(got[1].header.flags, 0u);
        EXPECT_EQ(got[1].header.token, 9u);
        EXPECT_EQ(got[1].payload, big) << "cut at " << cut;
        EXPECT_EQ(got[2].header.kind, emud::Kind::control_reply);
        EXPECT_EQ(got[2].payload, big) << "cut at " << cut;
        EXPECT_EQ(got[3].payload, hex("00000000"));
    }
}

// Pieces that do not make one reply break the connection: the joiner fails
// and stays failed.
TEST(Pieces, PiecesThatDoNotJoinAreRefused) {
    const std::string head = "01 01 0004 00000102 0000038a 000002c2 00000009 00000000";
    const std::string last = "01 01 0000 00000102 0000038a 000002c2 00000009 00000000";
    struct Case {
        const char *name;
        std::string stream;
        const char *why;
    };
    const Case cases[] = {
        {"a send result between pieces",
         "00000019 " + head + " aa 0000001c 01 02 0000 00000000 00000000 00000000 00000009 00000000 00000000",
         "a frame between the pieces of a reply"},
        {"the next piece for another token",
         "00000019 " + head + " aa 00000019 01 01 0000 00000102 0000038a 000002c2 0000000a 00000000 bb",
         "a frame between the pieces of a reply"},
        {"a piece of a send result", "0000001c 01 02 0004 00000000 00000000 00000000 00000009 00000000 00000000",
         "a piece of a frame that is no reply"},
        {"an empty first piece", "00000018 " + head, "an empty piece of a reply"},
        {"an empty later piece", "00000019 " + head + " aa 00000018 " + head, "an empty piece of a reply"},
        {"a piece without payload", "00000019 01 01 0005 00000102 0000038a 000002c2 00000009 00000000 aa",
         "an empty piece of a reply"},
    };
    for (const Case &c : cases) {
        const Bytes bytes = hex(c.stream + " 00000019 " + last + " cc");
        const char *why = nullptr;
        EXPECT_TRUE(read_joined(bytes, 0, &why).empty()) << c.name;
        EXPECT_STREQ(why, c.why) << c.name;
    }
    // Once failed, a whole frame is refused too.
    emud::PieceJoiner j;
    emud::Frame f;
    f.header.kind = emud::Kind::hello;
    f.header.flags = emud::kFlagMore;
    EXPECT_EQ(j.add(f), emud::PieceJoiner::Result::error);
    f.header.flags = 0;
    EXPECT_EQ(j.add(f), emud::PieceJoiner::Result::error);
}

// A reply several times the frame limit crosses as frames within it.
TEST(Pieces, LargestFramesHoldTheLimit) {
    Bytes big(2 * emud::kMaxPayload + 5, 0x3c);
    Bytes out;
    EXPECT_EQ(emud::append_reply(out, reply_header(), big), 3u);
    const auto got = read_joined(out, out.size() / 2);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].payload.size(), big.size());
    EXPECT_EQ(got[0].payload, big);
}

}  // namespace
