// The linecard service emulator, fed hand-built request bytes: the entry
// tables each request leaves, the replies byte for byte, segment
// reassembly, malformed input and faults on demand.
#include <chrono>

#include "emu_requests.h"

namespace {

using namespace emu_requests;

// Gen-6 kind-0 record: field 0 and additional field 0 (22 bytes).
const Bytes kRecG = hex("00000016 01000000 00000000 01000000 00000000 07 09");

class EmuTest : public EmuRequestTest {};

TEST_F(EmuTest, ProgramDeleteAndDumpReadBack) {
    EXPECT_EQ(ask(kLc, 906, 701, program_req(7, 3, {kRecA, kRecB, kRecA})),
              cat({be32(0), be32(0), be32(7), be32(0)}));
    EXPECT_EQ(table(3), (std::vector<Bytes>{kRecA, kRecB, kRecA}));
    EXPECT_TRUE(table(3, kLc2).empty());

    // Dump from the fixed node: slot 0, instance 0, region 3, from index 1.
    const Bytes dump = cat({be32(9), hex("00 00 03"), be32(1), be32(0)});
    EXPECT_EQ(ask(0xfe000000, 906, 706, dump),
              cat({be32(0), be32(0), be32(9), Bytes(16, 0), be32(2), be32(3), kRecB, kRecA}));

    // Delete removes every equal record; a record that matches nothing
    // fails the whole request.
    EXPECT_EQ(ask(kLc, 906, 703, delete_req(4, 3, {kRecB, kRecC})), basic(emu::kNotFound, 4));
    EXPECT_EQ(table(3).size(), 3u);
    EXPECT_EQ(ask(kLc, 940, 703, delete_req(5, 3, {kRecA})), basic(0, 5));
    EXPECT_EQ(table(3), (std::vector<Bytes>{kRecB}));
    // Flag 4: the header's count is 0, the records come from the payload.
    EXPECT_EQ(ask(kLc, 906, 703, delete_req(6, 3, {kRecB}, 4)), basic(0, 6));
    EXPECT_TRUE(table(3).empty());
}

TEST_F(EmuTest, ClearForgetsEveryRecordAndTablesFillAgain) {
    ASSERT_EQ(ask(kLc, 906, 701, program_req(1, 3, {kRecA, kRecB})), cat({basic(0, 1), be32(0)}));
    ASSERT_EQ(ask(kLc2, 906, 701, program_req(2, 4, {kRecC, kRecC})), cat({basic(0, 2), be32(0)}));
    svc_->clear();
    EXPECT_TRUE(table(3).empty());
    EXPECT_TRUE(table(4, kLc2).empty());
    // The records that come next are kept as they came, whatever held
    // their room before.
    EXPECT_EQ(ask(kLc2, 906, 701, program_req(3, 4, {kRecB, kRecA})), cat({basic(0, 3), be32(0)}));
    EXPECT_EQ(ask(kLc, 906, 701, program_req(4, 3, {kRecC})), cat({basic(0, 4), be32(0)}));
    EXPECT_EQ(table(4, kLc2), (std::vector<Bytes>{kRecB, kRecA}));
    EXPECT_EQ(table(3), (std::vector<Bytes>{kRecC}));
    EXPECT_EQ(ask(kLc2, 906, 703, delete_req(5, 4, {kRecA})), basic(0, 5));
    EXPECT_EQ(table(4, kLc2), (std::vector<Bytes>{kRecB}));
}

TEST_F(EmuTest, ProgramAndDeleteAtLocation) {
    ASSERT_EQ(ask(kLc, 906, 701, program_req(1, 0, {kRecA, kRecB})), cat({basic(0, 1), be32(0)}));
    auto at = [](uint32_t top2bottom, uint32_t location, std::initializer_list<Bytes> recs) {
        return at_location_req(2, 0, top2bottom, location, recs);
    };
    EXPECT_EQ(ask(kLc, 906, 710, at(1, 1, {kRecC})), basic(0, 2));  // before index 1
    EXPECT_EQ(table(0), (std::vector<Bytes>{kRecA, kRecC, kRecB}));
    EXPECT_EQ(ask(kLc, 906, 710, at(0, 0, {kRecC})), basic(0, 2));  // from the bottom: at the end
    EXPECT_EQ(table(0), (std::vector<Bytes>{kRecA, kRecC, kRecB, kRecC}));
    EXPECT_EQ(ask(kLc, 906, 710, at(1, 5, {kRecC})), basic(emu::kBadLocation, 2));

    // 44-byte delete at location: direction (instance) 0, location 1, aux
    // byte (region) 0; the record carried must be the one there.
    auto del_at = [](uint32_t location, const Bytes &rec) {
        return cat({be32(3), u8v(0), u8v(0), be32(8), be32(1), be32(0x11), be32(4097), be32(0),
                    be32(3), u8v(0), be32(location), u8v(0), be32(0x11), be32(8), rec});
    };
    EXPECT_EQ(ask(kLc, 906, 703, del_at(1, kRecB)), basic(emu::kNotFound, 3));
    EXPECT_EQ(ask(kLc, 906, 703, del_at(1, kRecC)), basic(0, 3));
    EXPECT_EQ(ask(kLc, 906, 703, del_at(0, {})), basic(0, 3));
    EXPECT_EQ(table(0), (std::vector<Bytes>{kRecB, kRecC}));
    EXPECT_EQ(ask(kLc, 906, 703, del_at(2, {})), basic(emu::kBadLocation, 3));
}

TEST_F(EmuTest, MatchBasedRequestsActOnEqualRecords) {
    ASSERT_TRUE(ask(kLc, 906, 701, program_req(1, 4, {kRecA, kRecB, kRecA})));
    // Update matching: pairs (match, replacement); the TLV carries the
    // region's size.
    const Bytes upd = cat({be32(8), u8v(0), u8v(4), be32(0x11), be32(0), be32(2), kRecA, kRecC});
    EXPECT_EQ(ask(kLc, 906, 709, upd),
              cat({match_reply(2, 0, 8), swplat::tlv_array({swplat::tlv_u32(1, 3)})}));
    EXPECT_EQ(table(4), (std::vector<Bytes>{kRecC, kRecB, kRecC}));
    EXPECT_EQ(ask(kLc, 906, 709, upd), match_reply(0, emu::kNotFound, 8));

    // Move matching from region 4 to region 5 (19-byte header).
    const Bytes move = cat({be32(9), hex("00 04 05"), be32(0x11), be32(0), be32(1), kRecC});
    EXPECT_EQ(ask(kLc, 906, 715, move), match_reply(2, 0, 9));
    EXPECT_EQ(table(4), (std::vector<Bytes>{kRecB}));
    EXPECT_EQ(table(5), (std::vector<Bytes>{kRecC, kRecC}));

    // Update-match-and-program: delete kRecB, program kRecA (42-byte header).
    const Bytes ump = cat({be32(10), be32(1), be32(42 + 17 + 19), be32(1), u8v(0), u8v(4),
                           be32(0x11), be32(1), be32(0), be32(1), be32(1), be32(17), kRecB, kRecA});
    EXPECT_EQ(ask(kLc, 906, 713, ump), match_reply(1, 0, 10));
    EXPECT_EQ(table(4), (std::vector<Bytes>{kRecA}));

    // Search and overwrite: kRecA becomes kRecB (46-byte header).
    const Bytes so = cat({be32(11), be32(1), be32(46 + 19 + 17), be32(1), u8v(0), u8v(4),
                          be32(0x11), be32(0), be32(1), be32(1), be32(1), be32(0), be32(19), kRecA,
                          kRecB});
    EXPECT_EQ(ask(kLc, 906, 704, so), match_reply(1, 0, 11));
    EXPECT_EQ(table(4), (std::vector<Bytes>{kRecB}));
    EXPECT_EQ(ask(kLc, 906, 704, so), match_reply(0, emu::kNotFound, 11));
}

TEST_F(EmuTest, SegmentsAreReassembledPerSenderAndSequenceNumber) {
    const Bytes body = cat({kRecA, kRecB, kRecC});  // 53 bytes, sent as 19 + 34
    const uint32_t total = 38 + 53;
    auto seg = [&](mts_handle, uint32_t seq, uint32_t n, uint32_t final_seg, size_t off, size_t len,
                   uint32_t tot) {
        return cat({program_hdr(seq, n, tot, final_seg, 1, 3),
                    Bytes(body.begin() + static_cast<std::ptrdiff_t>(off),
                          body.begin() + static_cast<std::ptrdiff_t>(off + len))});
    };
    // Two senders interleave requests with the same sequence number.
    mts_handle other = swplat::open_handle();
    post(701, seg(handle_, 5, 1, 0, 0, 19, total));
    post(701, seg(other, 5, 1, 0, 0, 19, total), kLc, other);
    EXPECT_EQ(ask(kLc, 906, 701, seg(handle_, 5, 2, 1, 19, 34, total)), cat({basic(0, 5), be32(0)}));
    EXPECT_EQ(ask(kLc, 906, 701, seg(other, 5, 2, 1, 19, 34, total), other),
              cat({basic(0, 5), be32(0)}));
    swplat::close_handle(other);
    EXPECT_EQ(table(1), (std::vector<Bytes>{kRecA, kRecB, kRecC, kRecA, kRecB, kRecC}));
    // The first segment got no reply of its own.
    ASSERT_GE(svc_->handled().size(), 4u);
    EXPECT_FALSE(svc_->handled()[0].replied);

    struct Case {
        const char *name;
        std::vector<Bytes> before;  // posted without a reference
        Bytes last;
    };
    const Case cases[] = {
        {"gap", {seg(handle_, 6, 1, 0, 0, 19, total)}, seg(handle_, 6, 3, 1, 19, 34, total)},
        {"duplicate", {seg(handle_, 6, 1, 0, 0, 19, total), seg(handle_, 6, 2, 0, 19, 0, total)},
         seg(handle_, 6, 2, 1, 19, 34, total)},
        {"no first segment", {}, seg(handle_, 6, 2, 1, 19, 34, total)},
        {"total changes", {seg(handle_, 6, 1, 0, 0, 19, total)},
         seg(handle_, 6, 2, 1, 19, 34, total + 1)},
        {"final segment short", {seg(handle_, 6, 1, 0, 0, 19, total)},
         seg(handle_, 6, 2, 1, 19, 33, total)},
        {"more than total", {seg(handle_, 6, 1, 0, 0, 19, total - 1)},
         seg(handle_, 6, 2, 1, 19, 34, total - 1)},
        {"total below the header", {}, seg(handle_, 6, 1, 1, 0, 0, 37)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const Bytes &b : c.before) post(701, b);
        EXPECT_EQ(ask(kLc, 906, 701, c.last), cat({basic(emu::kBadSegment, 6), be32(0)}));
        EXPECT_EQ(table(1).size(), 6u);
        // The partial request is gone: a fresh one goes through.
        post(701, seg(handle_, 6, 1, 0, 0, 19, total));
        EXPECT_EQ(ask(kLc, 906, 701, seg(handle_, 6, 2, 1, 19, 34, total)),
                  cat({basic(0, 6), be32(0)}));
        ASSERT_EQ(table(1).size(), 9u);
        ASSERT_EQ(ask(kLc, 906, 703, delete_req(1, 1, {kRecA, kRecB, kRecC})), basic(0, 1));
        ASSERT_TRUE(ask(kLc, 906, 701, program_req(1, 1, {kRecA, kRecB, kRecC, kRecA, kRecB, kRecC})));
    }
}

// Every later segment repeats the first one's header but for its number and
// final flag; one that differs (or is longer or shorter: the gen-6 flag sets
// the length per segment) ends the request with a bad segment.
TEST_F(EmuTest, LaterSegmentsMustRepeatTheFirstHeader) {
    const Bytes body = cat({kRecA, kRecB});  // 36 bytes, sent as 19 + 17
    const uint32_t total = 38 + 36;
    const Bytes first = cat({program_hdr(3, 1, total, 0, 1, 2), kRecA});
    const Bytes second = cat({program_hdr(3, 2, total, 1, 1, 2), kRecB});
    struct Case {
        const char *name;
        size_t at;  // byte of the second segment's header to change
    };
    const Case cases[] = {{"instance", 16}, {"region", 17},  {"flags", 21},   {"reserved", 25},
                          {"count", 29},    {"if_index", 33}, {"vsan", 37}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes other = second;
        other[c.at] ^= 0x01;
        post(701, first);
        EXPECT_EQ(ask(kLc, 906, 701, other), cat({basic(emu::kBadSegment, 3), be32(0)}));
        EXPECT_TRUE(table(1).empty());
        EXPECT_EQ(svc_->partial_requests(), 0u);
    }
    // A gen-6 second segment (42-byte header) after a 38-byte first one, and
    // the other way round: the lengths differ, nothing is compared past the
    // shorter header.
    const Bytes gen6_first = cat({program_hdr(3, 1, total + 4, 0, 1, 2, 0x00400000), be32(0), kRecA});
    Bytes gen6_second = cat({program_hdr(3, 2, total, 1, 1, 2, 0x00400000), be32(0), kRecB});
    post(701, first);
    EXPECT_EQ(ask(kLc, 906, 701, gen6_second), cat({basic(emu::kBadSegment, 3), be32(0)}));
    post(701, gen6_first);
    EXPECT_EQ(ask(kLc, 906, 701, second), cat({basic(emu::kBadSegment, 3), be32(0)}));
    EXPECT_TRUE(table(1).empty());
    // The unchanged pair goes through.
    post(701, first);
    EXPECT_EQ(ask(kLc, 906, 701, second), cat({basic(0, 3), be32(0)}));
    EXPECT_EQ(table(1), (std::vector<Bytes>{kRecA, kRecB}));
}

// A request that failed or was refused half way leaves nothing behind: the
// sender's next request under the same key starts afresh.
TEST_F(EmuTest, AStalePartialRequestIsReplacedByANewFirstSegment) {
    const uint32_t total = 38 + 36;
    const Bytes first = cat({program_hdr(0, 1, total, 0, 1, 2), kRecA});
    const Bytes second = cat({program_hdr(0, 2, total, 1, 1, 2), kRecB});
    post(701, first);  // its final segment never comes
    EXPECT_EQ(svc_->partial_requests(), 1u);
    post(701, first);
    EXPECT_EQ(ask(kLc, 906, 701, second), cat({basic(0, 0), be32(0)}));
    EXPECT_EQ(table(1), (std::vector<Bytes>{kRecA, kRecB}));

    // clear_faults and initialisation drop partial requests too.
    post(701, first);
    svc_->clear_faults(kLc);
    EXPECT_EQ(svc_->partial_requests(), 0u);
    EXPECT_EQ(ask(kLc, 906, 701, second), cat({basic(emu::kBadSegment, 0), be32(0)}));
    post(701, first);
    std::vector<uint8_t> init(6 + 73, 0);
    init[5] = 1;
    EXPECT_EQ(ask(kLc, 906, 700, init), basic(0, 0));
    EXPECT_EQ(svc_->partial_requests(), 0u);
}

// The N-th request fault counts requests: a segmented one is answered with
// the status on its final segment, where the caller waits, and nothing of
// it is applied.
TEST_F(EmuTest, TheNthRequestFaultAnswersAWholeSegmentedRequest) {
    const uint32_t total = 38 + 36;
    const Bytes first = cat({program_hdr(2, 1, total, 0, 1, 2), kRecA});
    const Bytes second = cat({program_hdr(2, 2, total, 1, 1, 2), kRecB});
    for (size_t nth : {1u, 2u}) {
        SCOPED_TRACE(nth);
        svc_->fail_nth(kLc, nth, 0x4c4300ee);
        if (nth == 2) {
            ASSERT_EQ(ask(kLc, 906, 701, program_req(1, 2, {kRecC})), cat({basic(0, 1), be32(0)}));
        }
        post(701, first);
        EXPECT_EQ(ask(kLc, 906, 701, second), cat({basic(0x4c4300ee, 2), be32(0)}));
        EXPECT_TRUE(table(1).empty());
        EXPECT_EQ(svc_->partial_requests(), 0u);
    }
    // The fault is spent: the same request goes through.
    post(701, first);
    EXPECT_EQ(ask(kLc, 906, 701, second), cat({basic(0, 2), be32(0)}));
    EXPECT_EQ(table(1), (std::vector<Bytes>{kRecA, kRecB}));
}

TEST_F(EmuTest, FullTablesRefuseTheWholeRequest) {
    svc_->set_capacity(kLc, 0, 2, 2);
    EXPECT_EQ(svc_->capacity(kLc, 0, 2), 2u);
    EXPECT_EQ(svc_->capacity(kLc, 0, 9), emu::kDefaultCapacity);
    EXPECT_EQ(ask(kLc, 906, 701, program_req(1, 2, {kRecA, kRecB, kRecC})),
              cat({basic(emu::kTableFull, 1), be32(0)}));
    EXPECT_TRUE(table(2).empty());
    EXPECT_EQ(ask(kLc, 906, 701, program_req(1, 2, {kRecA, kRecB})), cat({basic(0, 1), be32(0)}));
    EXPECT_EQ(ask(kLc, 906, 701, program_req(2, 2, {kRecC})),
              cat({basic(emu::kTableFull, 2), be32(0)}));
    EXPECT_EQ(table(2).size(), 2u);
    // A region holds at most kMostCapacity records, whatever is asked.
    svc_->set_capacity(kLc, 0, 3, emu::kMostCapacity + 1);
    EXPECT_EQ(svc_->capacity(kLc, 0, 3), emu::kMostCapacity);
    svc_->set_capacity(kLc, 0, 3, SIZE_MAX);
    EXPECT_EQ(svc_->capacity(kLc, 0, 3), emu::kMostCapacity);
}

TEST_F(EmuTest, InitialisationResetsOneInstance) {
    ASSERT_TRUE(ask(kLc, 906, 701, program_req(1, 2, {kRecA})));
    Bytes second = program_req(1, 2, {kRecB});
    second[16] = 1;  // instance 1
    ASSERT_EQ(ask(kLc, 906, 701, second), cat({basic(0, 1), be32(0)}));
    const Bytes init0 = cat({be32(0xabcd), u8v(0), u8v(1), Bytes(73, 0x5a)});
    EXPECT_EQ(ask(kLc, 906, 700, init0), basic(0, 0));
    EXPECT_TRUE(table(2).empty());
    EXPECT_EQ(table(2, kLc, 1), (std::vector<Bytes>{kRecB}));
    EXPECT_EQ(svc_->inits(kLc, 0), 1u);

    Bytes bad = init0;
    bad[4] = 2;
    EXPECT_EQ(ask(kLc, 906, 700, bad), basic(emu::kBadInstance, 0));
    bad[4] = 1;
    bad[5] = 2;  // says two records, carries one
    EXPECT_EQ(ask(kLc, 1472, 700, bad), basic(emu::kMalformed, 0));
    EXPECT_EQ(table(2, kLc, 1).size(), 1u);
}

// Every truncation of a valid request, and records whose size disagrees with
// their mask, are answered with an error and change nothing.
TEST_F(EmuTest, MalformedRequestsAreAnsweredAndChangeNothing) {
    ASSERT_TRUE(ask(kLc, 906, 701, program_req(1, 0, {kRecA, kRecB})));
    struct Case {
        uint32_t node, sap, opcode;
        Bytes req;
        size_t status_at;  // where the reply's status word is
    };
    const Bytes upd = cat({be32(8), u8v(0), u8v(0), be32(0x11), be32(0), be32(2), kRecB, kRecA});
    const Bytes at = cat({be32(2), u8v(0), u8v(0), be32(0), be32(1), be32(0x11), be32(0), be32(1), kRecC});
    const Case cases[] = {
        {kLc, 906, 701, program_req(3, 0, {kRecC}), 0},
        {kLc, 906, 703, delete_req(3, 0, {kRecA}), 0},
        {kLc, 906, 709, upd, 4},
        {kLc, 906, 710, at, 0},
        {kLc, 906, 715, cat({be32(9), hex("00 00 05"), be32(0x11), be32(0), be32(1), kRecA}), 4},
        {kLc, 906, 716, cat({be32(1), hex("00 00"), be32(2), be32(3), be32(4), be32(5), be32(6),
                             be32(7), be32(8), hex("09 01"), be32(10), be32(0)}), 4},
        {kLc, 906, 708, cat({Bytes(16, 0), be32(1), be32(2), Bytes(8, 0)}), 0},
        {kLc, 906, 714, cat({be32(1), hex("00 01 02 03"), be32(4)}), 0},
        {kLc, 906, 718, cat({u8v(0), be32(9), be32(1)}), 0},
        {kLc, 906, 1333, Bytes(12, 1), 0},
        {0xfe000000, 906, 706, cat({be32(9), hex("00 00 00"), be32(0), be32(0)}), 0},
        {0xfe000000, 906, 707, cat({be32(9), be32(1), hex("00 00"), be32(0), be32(0)}), 0},
        {0xfe000000, 906, 1340, cat({be32(1), be32(2), u8v(3), be32(4)}), 0},
        {0xfe000000, 906, 1341, cat({be32(9), hex("00 00"), be32(0), be32(0)}), 0},
        {0xfe000000, 906, 1343, cat({be32(1), be32(2), be32(3)}), 0},
        {0xfe000000, 940, 717, cat({be32(0), be32(3), be32(1), be32(10), Bytes(512, 0), be32(0), be32(0)}), 0},
        {0xfe000000, 0, 1342, cat({be32(1), be32(2), be32(3)}), 0},
        {0xfe000001, 22, 1324, cat({be32(1), be32(12), be32(2)}), 0},
    };
    auto status_in = [](const Bytes &reply, size_t at) {
        return (uint32_t{reply[at]} << 24) | (uint32_t{reply[at + 1]} << 16) |
               (uint32_t{reply[at + 2]} << 8) | reply[at + 3];
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opcode);
        const auto before = std::make_pair(table(0), table(5));
        for (size_t len = 0; len < c.req.size(); ++len) {
            const Bytes cut(c.req.begin(), c.req.begin() + static_cast<std::ptrdiff_t>(len));
            const auto reply = ask(c.node, c.sap, c.opcode, cut);
            ASSERT_TRUE(reply) << len;
            ASSERT_GE(reply->size(), c.status_at + 4);
            const uint32_t st = status_in(*reply, c.status_at);
            EXPECT_TRUE(st == emu::kMalformed || st == emu::kBadSegment) << len << ": " << std::hex << st;
        }
        EXPECT_EQ(std::make_pair(table(0), table(5)), before);
        const auto reply = ask(c.node, c.sap, c.opcode, c.req);
        ASSERT_TRUE(reply);
        ASSERT_GE(reply->size(), c.status_at + 4);
        EXPECT_EQ(status_in(*reply, c.status_at), 0u) << "the whole request";
    }
    // program C, delete A, update B to A, insert C at the top, move A away.
    EXPECT_EQ(table(0), (std::vector<Bytes>{kRecC, kRecC}));
    EXPECT_EQ(table(5), (std::vector<Bytes>{kRecA}));

    // A record whose size does not fit its mask, one that runs past the
    // end, one with a zero size word.
    for (const Bytes &rec : {hex("00000014 09020000 00000000 03 fffcff00 00cc 00"),
                             hex("00000020 09020000 00000000 03 fffcff00 00cc"),
                             hex("00000000")}) {
        EXPECT_EQ(ask(kLc, 906, 701, program_req(4, 0, {rec})),
                  cat({basic(emu::kMalformed, 4), be32(0)}));
    }
    // The count in the header must match the records.
    Bytes miscount = program_req(5, 0, {kRecA});
    miscount[29] = 2;
    EXPECT_EQ(ask(kLc, 906, 701, miscount), cat({basic(emu::kMalformed, 5), be32(0)}));
    EXPECT_EQ(table(0).size(), 2u);
}

// Random bytes of random lengths at every opcode and place: always an
// answer, never a read outside the request (the sanitizer builds check).
TEST_F(EmuTest, RandomBytesAreAlwaysAnswered) {
    const std::pair<uint32_t, uint32_t> places[] = {{kLc, 906}, {kLc, 1473}, {0xff000001, 906},
                                                    {0xfe000000, 906}, {0xfe000000, 940},
                                                    {0xfe000000, 0}, {0xfe000001, 22}};
    const uint32_t opcodes[] = {217, 700, 701, 703, 704, 706, 707, 708, 709, 710, 713,
                                714, 715, 716, 717, 718, 1324, 1333, 1340, 1341, 1342, 1343};
    uint32_t x = 12345;
    auto next = [&] { return x = x * 1103515245u + 12345u; };
    for (const auto &[node, sap] : places) {
        for (uint32_t opcode : opcodes) {
            for (int i = 0; i < 20; ++i) {
                Bytes req(next() % 160);
                for (auto &b : req) b = static_cast<uint8_t>(next() >> 16);
                if (!req.empty() && i % 2 == 0) req[0] = 0;  // small sizes and counts
                ASSERT_TRUE(ask(node, sap, opcode, req)) << node << " " << opcode;
            }
        }
    }
}

TEST_F(EmuTest, UnknownOpcodesAndWrongPlaces) {
    EXPECT_EQ(ask(kLc, 906, 999, be32(1)), basic(emu::kUnknownOpcode, 0));
    // An opcode sent where it is not served is answered in its own layout,
    // so that the caller's decoder finds the status where it looks for it.
    const Bytes dump = cat({be32(5), Bytes(11, 0)});  // dump goes to 0xfe000000
    EXPECT_EQ(ask(kLc, 906, 706, dump),
              cat({basic(emu::kUnknownOpcode, 5), Bytes(16, 0), be32(0), be32(0)}));
    EXPECT_EQ(ask(0xfe000000, 906, 701, program_req(1, 0, {kRecA})),
              cat({basic(emu::kUnknownOpcode, 1), be32(0)}));
    EXPECT_EQ(ask(0xfe000000, 906, 709, cat({be32(8), Bytes(14, 0)})), match_reply(0, emu::kUnknownOpcode, 8));
    EXPECT_EQ(ask(0xfe000001, 22, 700, Bytes(6, 0)), basic(emu::kUnknownOpcode, 0));
    EXPECT_TRUE(table(0, 0xfe000000).empty());
    EXPECT_STREQ(emu::status_name(emu::kUnknownOpcode), "unknown opcode");
    EXPECT_EQ(emu::status_name(0x1234), nullptr);
}

TEST_F(EmuTest, GroupNodesReachEveryLinecard) {
    EXPECT_EQ(ask(0xff000001, 906, 701, program_req(2, 6, {kRecA})), cat({basic(0, 2), be32(0)}));
    EXPECT_EQ(table(6, kLc), (std::vector<Bytes>{kRecA}));
    EXPECT_EQ(table(6, kLc2), (std::vector<Bytes>{kRecA}));
    // One member full: its failure is the reply; the other still took it.
    svc_->set_capacity(kLc2, 0, 6, 1);
    EXPECT_EQ(ask(0xff000009, 940, 701, program_req(3, 6, {kRecB})),
              cat({basic(emu::kTableFull, 3), be32(0)}));
    EXPECT_EQ(table(6, kLc).size(), 2u);
    EXPECT_EQ(table(6, kLc2).size(), 1u);
}

TEST_F(EmuTest, ShadowPrintListsRecordsFieldByField) {
    ASSERT_TRUE(ask(kLc, 906, 701, program_req(1, 2, {kRecA, kRecB})));
    // Kind-1 region: field 38 is a byte in a 2-byte slot.
    svc_->set_entry_kind(kLc, 0, 7, 1);
    const Bytes k1 = hex("0000000e 00000000 40000000 2a00");
    ASSERT_EQ(ask(kLc, 906, 701, program_req(1, 7, {k1})), cat({basic(0, 1), be32(0)}));
    // Gen-6 record (flags 0x00400000, 42-byte header).
    const Bytes g6 = cat({be32(1), be32(1), be32(42 + 22), be32(1), u8v(0), u8v(8),
                          be32(0x00400000), be32(0), be32(0), be32(1), be32(0x11), be32(1), kRecG});
    ASSERT_EQ(ask(kLc, 906, 701, g6), cat({basic(0, 1), be32(0)}));

    const std::string text =
        "shadow TCAM: node 0x102, TCAM instance 0\n"
        "region 2 (kind 0): 2 of 4096 entries\n"
        "  [0] 19 bytes: f0=3 f3=fcid:0xfffcff f9=204\n"
        "  [1] 17 bytes: f0=5 f1=vsan:10\n"
        "region 7 (kind 1): 1 of 4096 entries\n"
        "  [0] 14 bytes: f38=42\n"
        "region 8 (kind 0): 1 of 4096 entries\n"
        "  [0] 22 bytes: f0=7 a0=9\n";
    auto expect = [](uint32_t seq, const std::string &t) {
        return cat({be32(0), be32(0), be32(seq), Bytes(8, 0), Bytes(t.begin(), t.end()), u8v(0)});
    };
    // print_all from the fixed node, slot 0.
    EXPECT_EQ(ask(0xfe000000, 906, 707, cat({be32(4), be32(1), hex("00 00"), be32(0), be32(0)})),
              expect(4, text));
    // One region, at the linecard node itself.
    EXPECT_EQ(ask(kLc, 906, 707, cat({be32(5), be32(0), hex("63 00"), be32(0), be32(7)})),
              expect(5, "shadow TCAM: node 0x102, TCAM instance 0\n"
                        "region 7 (kind 1): 1 of 4096 entries\n  [0] 14 bytes: f38=42\n"));
    EXPECT_EQ(ask(kLc, 906, 707, cat({be32(5), be32(0), hex("00 01"), be32(0), be32(7)})),
              expect(5, "shadow TCAM: node 0x102, TCAM instance 1\nregion 7 (kind 0): 0 of 4096 entries\n"));
    // No linecard in slot 9.
    EXPECT_EQ(ask(0xfe000000, 906, 707, cat({be32(6), be32(1), hex("09 00"), be32(0), be32(0)})),
              cat({basic(emu::kNotFound, 6), Bytes(9, 0)}));
}

TEST_F(EmuTest, OtherMessagesAreKeptAsState) {
    auto ok0 = basic(0, 0);
    EXPECT_EQ(ask(kLc, 906, 714, cat({be32(3), hex("00 01 02 03"), be32(4)})), basic(0, 3));
    EXPECT_EQ(ask(kLc2, 906, 217, cat({be32(0), hex("00 05 06 07"), be32(8)})), ok0);
    EXPECT_EQ(ask(kLc, 940, 708, cat({Bytes(16, 0), be32(1), be32(2), Bytes(8, 0)})), ok0);
    EXPECT_EQ(ask(kLc, 940, 716, cat({be32(1), hex("00 02"), be32(0x11), be32(3), be32(4), be32(5),
                                      be32(6), be32(7), be32(8), hex("09 02"), be32(10), be32(11),
                                      be32(0)})),
              match_reply(0, 0, 1));
    Bytes bitmap(512, 0);
    bitmap[0] = 0x40;    // VSAN 1
    bitmap[511] = 0x02;  // VSAN 4094
    EXPECT_EQ(ask(0xfe000000, 940, 717,
                  cat({be32(0), be32(0x22), be32(0), be32(512), bitmap, be32(0x30), be32(0)})),
              ok0);
    EXPECT_EQ(ask(0xfe000000, 906, 1343, cat({be32(1), be32(2), be32(0x33)})), ok0);
    EXPECT_EQ(ask(kLc, 1472, 1333, hex("0102030405060708090a0b0c")), ok0);
    EXPECT_EQ(ask(0xfe000000, 0, 1342, cat({be32(3), be32(1), be32(0x10)})), ok0);
    EXPECT_EQ(ask(0xfe000000, 906, 1340, cat({be32(1), be32(20), u8v(7), be32(1)})), ok0);
    EXPECT_EQ(ask(0xfe000000, 906, 1340, cat({be32(2), be32(20), u8v(8), be32(0)})),
              basic(emu::kNotFound, 0));
    EXPECT_EQ(ask(0xfe000001, 22, 1324, cat({be32(5), be32(12), be32(6)})), ok0);
    EXPECT_EQ(ask(kLc2, 906, 718, cat({u8v(2), be32(77), be32(1)})), ok0);
    EXPECT_EQ(ask(0xfe000000, 906, 1341, cat({be32(4), hex("00 00"), be32(0), be32(0)})),
              cat({basic(0, 4), be32(0), be32(4096)}));

    const auto vm = svc_->vsan_mask(kLc);
    ASSERT_TRUE(vm);
    EXPECT_EQ(std::vector<uint32_t>({vm->byte1, vm->byte2, vm->byte3, vm->flags}),
              (std::vector<uint32_t>{1, 2, 3, 4}));
    ASSERT_TRUE(svc_->ivr_trap(kLc2));
    EXPECT_EQ(svc_->ivr_trap(kLc2)->flags, 8u);
    EXPECT_FALSE(svc_->ivr_trap(kLc));
    ASSERT_TRUE(svc_->share_adj(kLc));
    EXPECT_EQ(svc_->share_adj(kLc)->flags, 2u);
    ASSERT_EQ(svc_->adjacencies(kLc).size(), 1u);
    EXPECT_EQ(svc_->adjacencies(kLc)[0].if_indexes, (std::vector<uint32_t>{10, 11}));
    EXPECT_EQ(svc_->adjacencies(kLc)[0].byte, 9u);
    ASSERT_EQ(svc_->adj_drops().count(0x22), 1u);
    EXPECT_EQ(svc_->adj_drops().at(0x22).vsans, (std::vector<uint16_t>{1, 4094}));
    ASSERT_EQ(svc_->redirects().size(), 1u);
    EXPECT_EQ(svc_->redirects()[0].if_index, 0x33u);
    EXPECT_EQ(svc_->fcoe_interfaces(kLc), (std::vector<Bytes>{hex("0102030405060708090a0b0c")}));
    ASSERT_EQ(svc_->fib_notices().size(), 1u);
    EXPECT_EQ(svc_->fib_notices()[0].flags, 0x10u);
    EXPECT_EQ(svc_->interop4_routes().size(), 1u);
    EXPECT_EQ(svc_->interop4_routes().count({20, 7}), 1u);
    ASSERT_EQ(svc_->downloads().size(), 1u);
    EXPECT_EQ(svc_->downloads()[0].arg2, 6u);
    ASSERT_TRUE(svc_->usage(kLc2));
    EXPECT_EQ(svc_->usage(kLc2)->value, 77u);
}

TEST_F(EmuTest, FaultsOnDemand) {
    // Refused sends: the next two to this node only.
    svc_->refuse_sends(kLc, 105, 2);
    int rc = 0;
    EXPECT_FALSE(ask(kLc, 906, 701, program_req(1, 0, {kRecA}), nullptr, &rc));
    EXPECT_LT(rc, 0);
    EXPECT_EQ(mts_errno_get(handle_), 105);
    EXPECT_TRUE(ask(kLc2, 906, 701, program_req(1, 0, {kRecA})));
    EXPECT_FALSE(ask(kLc, 940, 701, program_req(1, 0, {kRecA})));
    EXPECT_TRUE(ask(kLc, 906, 701, program_req(1, 0, {kRecA})));
    EXPECT_EQ(table(0).size(), 1u);

    // Never replying: the request is not taken and the wait times out.
    svc_->never_reply(kLc);
    EXPECT_FALSE(ask(kLc, 906, 701, program_req(2, 0, {kRecB}), nullptr, &rc));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(errno, 62);
    EXPECT_EQ(table(0).size(), 1u);
    svc_->never_reply(kLc, false);

    // The second request from now is answered with status 9 and changes
    // nothing; the third is taken again.
    svc_->fail_nth(kLc, 2, 9);
    EXPECT_EQ(ask(kLc, 906, 701, program_req(3, 0, {kRecB})), cat({basic(0, 3), be32(0)}));
    EXPECT_EQ(ask(kLc, 906, 709, cat({be32(8), u8v(0), u8v(0), be32(0), be32(0), be32(2), kRecA, kRecC})),
              match_reply(0, 9, 8));
    EXPECT_EQ(ask(kLc, 906, 701, program_req(4, 0, {kRecC})), cat({basic(0, 4), be32(0)}));
    EXPECT_EQ(table(0), (std::vector<Bytes>{kRecA, kRecB, kRecC}));

    // A late answer still arrives.
    svc_->answer_late(kLc, std::chrono::milliseconds(30));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(ask(kLc, 906, 703, delete_req(5, 0, {kRecC})));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
    svc_->clear_faults(kLc);
    EXPECT_EQ(table(0).size(), 2u);
}

}  // namespace
