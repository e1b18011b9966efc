// The daemon's wire: whole frames and hello payloads against their bytes,
// and the frame reader against every way a peer can get a frame wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bytes.h"
#include "gcc_false_positive.h"
#include "emud/chassis.h"
#include "emud/control.h"
#include "emud/frame.h"

namespace {

using emud::Bytes;

TEST(Frame, RequestAndReplyBytes) {
    emud::Header req;
    req.kind = emud::Kind::request;
    req.node = 0x0102;
    req.sap = 906;
    req.opcode = 701;
    req.token = 7;
    req.segment = 1;
    const uint8_t header[] = {0xaa, 0xbb}, entries[] = {0xcc};
    const std::span<const uint8_t> pieces[] = {header, entries};
    Bytes frame;
    emud::append_frame(frame, req, pieces);
    // The length word does not count itself: 24 header bytes and 3 payload bytes give 27, or 0x1b.
    // The two pieces follow each other with nothing between them.
    EXPECT_EQ(frame, hex("0000001b 01 00 0000 00000102 0000038a 000002bd 00000007 00000001 aabbcc"));

    emud::Header rep;
    rep.kind = emud::Kind::reply;
    rep.flags = emud::kFlagNoPayload;
    rep.node = 0x0102;
    rep.sap = 906;
    rep.opcode = 701;
    rep.token = 7;
    frame.clear();
    emud::append_frame(frame, rep);
    // With no payload the length word is the bare 24 header bytes, 0x18, and the flag travels in
    // the 16-bit field after the kind byte.
    EXPECT_EQ(frame, hex("00000018 01 01 0001 00000102 0000038a 000002bd 00000007 00000000"));
}

// A stream of two frames, fed in pieces cut at every offset, gives the same
// two frames.
TEST(FrameReader, FramesSurviveAnySplit) {
    Bytes stream;
    emud::Header a;
    a.kind = emud::Kind::request;
    a.opcode = 700;
    a.token = 1;
    const Bytes pa = {1, 2, 3, 4, 5};
    emud::append_frame(stream, a, pa);
    emud::Header b;
    b.kind = emud::Kind::control;
    b.opcode = 1;
    emud::append_frame(stream, b);
    // Both ends are included, so one of the two parts is empty at cut 0 and at the full size;
    // appending nothing must change nothing.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        emud::FrameReader r(emud::kClientKinds, 0);
        std::vector<emud::Frame> got;
        emud::Frame f;
        for (auto part : {std::span<const uint8_t>(stream).first(cut), std::span<const uint8_t>(stream).subspan(cut)}) {
            // A loop, since one append can complete both frames: at cut 0 the second part holds
            // the whole stream.
            r.append(part);
            while (r.next(f) == emud::FrameReader::Result::frame) got.push_back(f);
        }
        ASSERT_EQ(got.size(), 2u) << "cut at " << cut;
        EXPECT_EQ(got[0].header.opcode, 700u);
        EXPECT_EQ(got[0].header.token, 1u);
        EXPECT_EQ(got[0].payload, pa);
        EXPECT_EQ(got[1].header.kind, emud::Kind::control);
        EXPECT_TRUE(got[1].payload.empty());
        EXPECT_FALSE(r.mid_frame());
    }
}

// What the daemon refuses from a client, and the reason it logs.  Each is
// refused as soon as the length and header are in, before a body is read.
TEST(FrameReader, RefusesBadFramesEarly) {
    struct Case {
        const char *name;
        std::string bytes;
        const char *why;
    };
    const Case cases[] = {
        {"length shorter than the header", "00000017 01 00 0000", "frame length 23, shorter than its header"},
        {"oversized", "00800019", "oversized frame (8388633 bytes, at most 8388632)"},
        {"huge", "ffffffff", "oversized frame (4294967295 bytes, at most 8388632)"},
        {"version 2", "00000018 02 00 0000 00000000 00000000 00000000 00000000 00000000",
         "frame of version 2 (expected 1)"},
        {"unknown kind", "00010000 01 09 0000 00000000 00000000 00000000 00000000 00000000",
         "frame of unknown kind 9"},
        {"a reply from a client", "00000018 01 01 0000 00000000 00000000 00000000 00000000 00000000",
         "frame of unknown kind 1"},
        {"a hello from a client", "00000018 01 03 0000 00000000 00000000 00000000 00000000 00000000",
         "frame of unknown kind 3"},
        {"flags from a client", "00000018 01 00 0002 00000000 00000000 00000000 00000000 00000000",
         "frame with unknown flags 0x2"},
    };
    for (const Case &c : cases) {
        emud::FrameReader r(emud::kClientKinds, 0);
        r.append(hex(c.bytes));
        // What a reader asks room for before it has looked at the frame
        // stays within the largest frame there may be.
        EXPECT_LE(r.wanted() + r.held(), emud::kLengthLen + emud::kHeaderLen + emud::kMaxPayload) << c.name;
        emud::Frame f;
        EXPECT_EQ(r.next(f), emud::FrameReader::Result::error) << c.name;
        EXPECT_STREQ(r.error(), c.why) << c.name;
        // A failed reader stays failed.
        EXPECT_EQ(r.next(f), emud::FrameReader::Result::error) << c.name;
    }
    // The largest frame there may be is taken.
    emud::FrameReader r(emud::kClientKinds, 0);
    Bytes big;
    emud::append_frame(big, emud::Header{}, Bytes(emud::kMaxPayload, 0x5a));
    r.append(big);
    emud::Frame f;
    ASSERT_EQ(r.next(f), emud::FrameReader::Result::frame);
    EXPECT_EQ(f.payload.size(), emud::kMaxPayload);
}

TEST(FrameReader, CutFrameIsHeldNotTaken) {
    Bytes frame;
    emud::append_frame(frame, emud::Header{}, Bytes{1, 2, 3});
    // Starts at 1, because with no byte held there is no frame to be in the middle of.
    for (size_t n = 1; n < frame.size(); ++n) {
        emud::FrameReader r(emud::kClientKinds, 0);
        r.append(std::span<const uint8_t>(frame).first(n));
        emud::Frame f;
        EXPECT_EQ(r.next(f), emud::FrameReader::Result::need_more) << n;
        EXPECT_TRUE(r.mid_frame()) << n;
        // Until the length word is in, the bytes of the length word.
        EXPECT_EQ(r.wanted(), n < emud::kLengthLen ? emud::kLengthLen - n : frame.size() - n) << n;
    }
}

emud::Hello small_hello() {
    emud::Hello h;
    h.client = 3;
    // g++ 12 at -O3 takes this assignment of a literal for an overlapping
    // copy of 2^63 bytes (its bug 105329 in std::string).
    GCC_FALSE_POSITIVE_BEGIN("-Wrestrict")
    h.chassis.name = "t";
    GCC_FALSE_POSITIVE_END
    h.chassis.linecards.push_back({0x0102, 0, 0x05, {{0, 1, 8192, 1}}});
    emud::Interface i;
    i.if_index = 0x01000000;
    i.type = 1;
    i.eth_field2 = 1;
    i.node = 0x0102;
    h.chassis.interfaces.push_back(i);
    h.chassis.port_channels.push_back({0x04000001, {{0x01000000, 7}}, 2});
    h.chassis.vfcs.push_back({0x1e000001, {{0x01000000, 9}}, 1});
    h.chassis.paths.push_back({5, 0x04000001});
    h.chassis.modules.push_back({0, 0x05});
    return h;
}

TEST(Hello, Bytes) {
    const Bytes expected = hex(
        "00000003 00000001 74"                                     // client 3, name "t"
        "00000001 00000102 00 0005 00000001 00 01 00002000 01"     // linecard, one region
        "00000001 01000000 01 00 00 00 01 00 01 00 00000102 00000000 0000 0000"  // interface
        "00000001 04000001 00000002 00000001 01000000 07"          // port channel
        "00000001 1e000001 0001 00000001 01000000 09"              // vfc
        "00000001 00000005 04000001"                               // path
        "00000001 00 0005");                                       // module
    // Encoding is held to fixed bytes before decoding is tried, so matching mistakes in the two
    // directions cannot cancel out as they could in a plain round trip.
    EXPECT_EQ(emud::encode_hello(small_hello()), expected);
    const auto back = emud::decode_hello(expected);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->client, 3u);
    EXPECT_EQ(back->chassis, small_hello().chassis);
}

// Every cut of a hello, and a hello with a byte too many, is refused whole.
TEST(Hello, TruncatedOrLongerIsRefused) {
    const Bytes b = emud::encode_hello(small_hello());
    for (size_t n = 0; n < b.size(); ++n) {
        EXPECT_FALSE(emud::decode_hello(std::span<const uint8_t>(b).first(n)).has_value()) << n;
    }
    Bytes longer = b;
    longer.push_back(0);
    EXPECT_FALSE(emud::decode_hello(longer).has_value());
    // A count larger than the bytes could hold is refused without allocating.
    Bytes hostile = hex("00000001 00000000 ffffffff");
    EXPECT_FALSE(emud::decode_hello(hostile).has_value());
}

TEST(Control, FaultAndDumpCodecs) {
    emud::FaultRequest f{0x0202, emud::FaultKind::nth, 3, 0x4c430001};
    EXPECT_EQ(emud::encode(f), hex("00000202 04 00000003 4c430001"));
    const auto back = emud::decode_fault(emud::encode(f));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->kind, emud::FaultKind::nth);
    EXPECT_FALSE(emud::decode_fault(hex("00000202 05 00000000 00000000")).has_value());  // no fault 5

    emud::DumpReply d;
    d.kind = 1;
    d.capacity = 16;
    d.total = 5;
    d.records.push_back({true, {0xde, 0xad}});
    EXPECT_EQ(emud::encode(d), hex("01 00000010 00000005 00000001 01 00000002 dead"));
    const Bytes enc = emud::encode(d);
    for (size_t n = 0; n < enc.size(); ++n) {
        EXPECT_FALSE(emud::decode_dump(std::span<const uint8_t>(enc).first(n)).has_value()) << n;
    }

    // The request: node, instance, region, first record and count.
    const emud::DumpRequest q{0x0102, 1, 7, 65536, 10};
    const Bytes qb = hex("00000102 01 07 00010000 0000000a");
    EXPECT_EQ(emud::encode(q), qb);
    const auto qback = emud::decode_dump_request(qb);
    ASSERT_TRUE(qback.has_value());
    EXPECT_EQ(emud::encode(*qback), qb);
    for (size_t n = 0; n < qb.size(); ++n) {
        EXPECT_FALSE(emud::decode_dump_request(std::span<const uint8_t>(qb).first(n)).has_value()) << n;
    }
    Bytes longer = qb;
    longer.push_back(0);
    EXPECT_FALSE(emud::decode_dump_request(longer).has_value());
}

// The request log's answer: the log's size, then each request's node, SAP,
// opcode, status and whether it was answered; cut anywhere it does not parse.
TEST(Control, RequestLogCodec) {
    emud::RequestLog log;
    log.total = 70000;
    log.requests.push_back({0x0102, 906, 701, 0, true});
    log.requests.push_back({0x0302, 940, 702, 0x4c430001, false});
    const Bytes enc = emud::encode(log);
    EXPECT_EQ(enc, hex("00011170 00000002"
                       "00000102 0000038a 000002bd 00000000 01"
                       "00000302 000003ac 000002be 4c430001 00"));
    const auto back = emud::decode_requests(enc);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(emud::encode(*back), enc);
    for (size_t n = 0; n < enc.size(); ++n) {
        EXPECT_FALSE(emud::decode_requests(std::span<const uint8_t>(enc).first(n)).has_value()) << n;
    }
    Bytes longer = enc;
    longer.push_back(0);
    EXPECT_FALSE(emud::decode_requests(longer).has_value());
}

}  // namespace
