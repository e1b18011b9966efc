// Match-based requests: update (both priorities), move and
// update-match-and-program, checked on the messages the service received,
// the console, the reply decoders and the synchronous calls.
#include <array>
#include <functional>

#include "requests_support.h"

namespace {

// The most entry bytes one segment may carry. The headers are not counted in it, so a full segment
// is kSeg bytes plus its header.
constexpr uint32_t kSeg = ACL_TCAM_SEG_MAX;
constexpr uint32_t kNode = 0x302;           // slot 2, given as a node address
// For the values used here the conversion moves the top byte to the bottom, which is not a full
// byte swap: 0x00000302 becomes 0x00030200, and 0x0d0c0000 becomes 0x0c00000d.
constexpr uint32_t kNodeWire = 0x00030200;  // hton_if_index(kNode)
constexpr uint32_t kNodeFlag = ACL_TCAM_FLAG_NODE_ADDR;
constexpr uint8_t kIpsSlot = 3;                 // node 0x402, an IPS linecard
constexpr uint32_t kIpsOther = 0x0d0c0000;      // type 13 on the IPS card: SAP 1472
constexpr uint32_t kIpsOtherWire = 0x0c00000d;  // hton_if_index(kIpsOther)
constexpr uint32_t kIpsFc = 0x010c0000;         // type 1 on the IPS card: SAP 906
// The expected wire values are written out by hand. These checks stop the build if the helper and
// the literals disagree, so the payload tests do not lean on the helper alone.
static_assert(swplat::hton_if_index_of(kNode) == kNodeWire);
static_assert(swplat::hton_if_index_of(kIpsOther) == kIpsOtherWire);

// Each sender prints its event line before anything else, even ahead of errors, so the tests below
// match it at the start of the console output.
const std::string kEventUpdate = "ACL TCAM Event! acl_tcam_send_update_matching_entries\n";
const std::string kEventUpdateHi =
    "ACL TCAM Event! acl_tcam_send_update_matching_entries_hi_priority\n";
const std::string kEventMove = "ACL TCAM Event! acl_tcam_send_move_matching_entries\n";
const std::string kEventUpdProg = "ACL TCAM Event! acl_tcam_send_upd_match_and_program_entries\n";
// Here the node is printed in decimal, 770 for 0x302, while the later "ifIndex" line shows the
// same value in hexadecimal.
const std::string kChooseNode = "Choosing LC(addr): 770 as the node address\n";

// The 42-byte header of one update-match-and-program segment.
swplat::Bytes upd_prog_header(uint32_t seq, uint32_t segment, uint32_t total, uint32_t final_seg,
                              uint8_t instance, uint8_t region, uint32_t if_wire, uint32_t vsan,
                              uint32_t flags, uint32_t num_del, uint32_t num_prog,
                              uint32_t prog_offset) {
    // Four words, two bytes and six words: 16 + 2 + 24 = 42 bytes. The fields are packed, so the
    // interface index starts at offset 18 and is not aligned.
    return cat({be32(seq), be32(segment), be32(total), be32(final_seg), u8(instance), u8(region),
                be32(if_wire), be32(vsan), be32(flags), be32(num_del), be32(num_prog),
                be32(prog_offset)});
}

// The lines the two-queue assembly prints: running sums over both queues,
// then the copies; no total line.
std::string two_queue_text(const std::vector<uint32_t> &sizes) {
    return sum_text(sizes) + copy_text(sizes);
}

// Keeps a before b, which is the order in which the entries of the two queues are copied and sent.
std::vector<uint32_t> joined(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    std::vector<uint32_t> out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

class MatchTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        chassis();
    }
    // kNode needs no setup here because the node-address flag bypasses the interface lookup. Tests
    // that use only kNode can therefore call swplat::reset() alone, while those that use an IPS
    // interface need fresh().
    static void chassis() {
        swplat::add_module(kIpsSlot, kIpsCard);
        add_intf(kIpsOther, 13, kIpsSlot);
        add_intf(kIpsFc, 1, kIpsSlot);
    }
    // The order matters: a reset after chassis() would remove the card and interfaces just added.
    static void fresh() {
        swplat::reset();
        chassis();
    }
};

// ------------------------------------------------------------ update matching

TEST_F(MatchTest, UpdateSendsItsHeaderAndTheEntriesAsOneMessage) {
    EntryQueue q;
    q.add(20).add(36).add(20);
    mts_msg_ref ref{};
    // 300 is sent as its low byte 44 (0x2c) but printed whole; region 0x205 as 5.
    ASSERT_EQ(run([&] {
                  return acl_tcam_send_update_matching_entries(handle_, 300, 0x205, kNode,
                                                               kNodeFlag | 0x100, q.get(),
                                                               0x01020304, &ref);
              }),
              0u);
    // The instance is printed as given, but the region only as its low byte. Index and flags are
    // in hexadecimal, and the sequence number is in decimal, so 0x01020304 shows as 16909060. The
    // payload is 20 + 36 + 20 = 76 bytes.
    EXPECT_EQ(console_.out, kEventUpdate + kChooseNode + assembly_text(q.sizes()) +
                                "TCAM Instance : 300\n"
                                "region_id     : 5\n"
                                "ifIndex       : 302\n"
                                "Num Entries   : 3\n"
                                "Flags         : 101\n"
                                "Sequence Num  : 16909060\n"
                                "Header Size   : 18\n"
                                "Payload Size  : 76\n");
    ASSERT_EQ(sent_count(), 1u);
    const swplat::SentMessage &m = msg(0);
    // The header packs 4 + 1 + 1 + 4 + 4 + 4 = 18 bytes: sequence number, instance, region,
    // interface index, flags and entry count.
    EXPECT_EQ(m.payload, cat({hex("01020304 2c 05 00030200 00000101 00000003"), q.bytes()}));
    ASSERT_EQ(m.iov_sizes.size(), 2u);
    EXPECT_EQ(m.iov_sizes[0], 18u);
    expect_one_message(m, 709, kNode, 906);
    // One allocation of exactly the entry bytes: the header is not part of it. It must be released
    // by the time the sender returns, hence no live bytes.
    EXPECT_EQ(alloc_.count, 1u);
    EXPECT_EQ(alloc_.bytes, 76u);
    EXPECT_EQ(alloc_.live, 0u);
    mts_drop(handle_, &ref);
}

// An empty queue is a valid request, unlike a null one, which is refused. No payload is allocated
// for it, yet the message keeps its two-element shape, with a second element of length 0.
TEST_F(MatchTest, EmptyQueueSendsTheHeaderAloneInTwoScatterElements) {
    struct Case {
        const char *name;
        // Wraps each sender behind the same two arguments, so the checks in the loop are written
        // once. The fixed values are instance 1, region 2 and sequence number 3, with 4 as the
        // destination region of the move.
        std::function<acl_tcam_status(gen_queue *, mts_msg_ref *)> call;
        swplat::Bytes header;
        std::string lines;
    };
    const Case cases[] = {
        {"update",
         [&](gen_queue *e, mts_msg_ref *r) {
             return acl_tcam_send_update_matching_entries(handle_, 1, 2, kNode, kNodeFlag, e, 3, r);
         },
         hex("00000003 01 02 00030200 00000001 00000000"),
         kEventUpdate + kChooseNode + "Total Payload Size: 0\n" +
             "TCAM Instance : 1\nregion_id     : 2\nifIndex       : 302\nNum Entries   : 0\n"
             "Flags         : 1\nSequence Num  : 3\nHeader Size   : 18\nPayload Size  : 0\n"},
        {"move",
         [&](gen_queue *e, mts_msg_ref *r) {
             return acl_tcam_send_move_matching_entries(handle_, 1, 2, 4, kNode, kNodeFlag, e, 3,
                                                        r);
         },
         hex("00000003 01 02 04 00030200 00000001 00000000"),
         kEventMove + kChooseNode + "Total Payload Size: 0\n" +
             "TCAM Instance : 1\nsrc region_id : 2\ndest region_id: 4\nifIndex       : 302\n"
             "Num Entries   : 0\nFlags         : 1\nSequence Num  : 3\nHeader Size   : 19\n"
             "Payload Size  : 0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        EntryQueue q;
        mts_msg_ref ref{};
        ASSERT_EQ(run([&] { return c.call(q.get(), &ref); }), 0u);
        EXPECT_EQ(console_.out, c.lines);
        EXPECT_EQ(alloc_.count, 0u);
        ASSERT_EQ(sent_count(), 1u);
        const swplat::SentMessage &m = msg(0);
        EXPECT_EQ(m.payload, c.header);
        // Asserted, not just expected, because the next lines index the second element.
        ASSERT_EQ(m.iov_sizes.size(), 2u);
        EXPECT_EQ(m.iov_element(0), c.header);
        EXPECT_EQ(m.iov_sizes[1], 0u);
        EXPECT_EQ(m.opts.iov_count, 2u);
        mts_drop(handle_, &ref);
    }
}

TEST_F(MatchTest, HighPriorityUpdateIsTheSameMessageToSap940) {
    struct Case {
        const char *name;
        uint32_t if_index;
        uint32_t flags;
        uint32_t node;
        uint32_t resolved_sap;  // what resolution chose
        uint32_t if_wire;
    };
    // Resolution picks both node and SAP, and the high-priority sender then replaces only the SAP.
    // Its message must go to 940 whether resolution chose 906 or 1472, and still to the resolved
    // node, even for a group node.
    const Case cases[] = {
        {"node address", kNode, kNodeFlag, kNode, 906, kNodeWire},
        {"IPS interface of another type", kIpsOther, 0, node_of_slot(kIpsSlot), 1472,
         kIpsOtherWire},
        {"ordinary interface on the IPS card", kIpsFc, 0, node_of_slot(kIpsSlot), 906,
         swplat::hton_if_index_of(kIpsFc)},
        {"group node", kNode, ACL_TCAM_FLAG_GROUP_1, 0xff000001, 906, kNodeWire},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        EntryQueue q;
        q.add(24).add(30);
        // Each run starts a new console_, so the first output has to be copied before the second
        // call replaces it.
        Console ordinary, hi;
        ASSERT_EQ(run([&] {
                      return acl_tcam_send_update_matching_entries(handle_, 0x1ff, 7, c.if_index,
                                                                   c.flags, q.get(), 12, nullptr);
                  }),
                  0u);
        ordinary = console_;
        ASSERT_EQ(run([&] {
                      return acl_tcam_send_update_matching_entries_hi_priority(
                          handle_, 0x1ff, 7, c.if_index, c.flags, q.get(), 12, nullptr);
                  }),
                  0u);
        hi = console_;
        // Both calls ran without a reset between them, so msg(0) is the ordinary update and msg(1)
        // the high-priority one.
        ASSERT_EQ(sent_count(), 2u);
        // One expected payload serves both messages. Instance 0x1ff is cut to ff, and the count
        // word is 2 for the two queued entries.
        const swplat::Bytes expected = cat(
            {be32(12), hex("ff 07"), be32(c.if_wire), be32(c.flags), be32(2), q.bytes()});
        EXPECT_EQ(msg(0).payload, expected);
        EXPECT_EQ(msg(1).payload, expected);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(msg(i).opcode, 709u);
            EXPECT_EQ(msg(i).dst.node, c.node);
            EXPECT_EQ(msg(i).opts.iov_count, 2u);
            EXPECT_EQ(msg(i).opts.segmented, 0u);
        }
        EXPECT_EQ(msg(0).dst.sap, c.resolved_sap);
        // The one difference on the wire between the two senders.
        EXPECT_EQ(msg(1).dst.sap, 940u);
        // Only the event line differs.
        ASSERT_EQ(ordinary.out.rfind(kEventUpdate, 0), 0u);
        // Asserted first because the comparison below cuts each output at the length of its event
        // line, which makes sense only if the line is there.
        ASSERT_EQ(hi.out.rfind(kEventUpdateHi, 0), 0u);
        EXPECT_EQ(ordinary.out.substr(kEventUpdate.size()), hi.out.substr(kEventUpdateHi.size()));
    }
}

// --------------------------------------------------------------- move matching

TEST_F(MatchTest, MoveHeaderIsNineteenBytesWithUnalignedFields) {
    struct Case {
        const char *name;
        uint32_t src, dest;
        std::string hdr_hex;
        std::string region_lines;
    };
    // 0x107 and 0x2ff lose their high byte and become 07 and ff. Equal source and destination
    // regions are not refused; the request is sent as it stands.
    const Case cases[] = {
        // Regions of 256 and more go (and print) as their low byte.
        {"wide regions", 0x107, 0x2ff, "00000009 2c 07 ff 00030200 00000101 00000002",
         "src region_id : 7\ndest region_id: 255\n"},
        {"equal regions", 3, 3, "00000009 2c 03 03 00030200 00000101 00000002",
         "src region_id : 3\ndest region_id: 3\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        EntryQueue q;
        q.add(19).add(21);
        mts_msg_ref ref{};
        ASSERT_EQ(run([&] {
                      return acl_tcam_send_move_matching_entries(handle_, 300, c.src, c.dest,
                                                                 kNode, kNodeFlag | 0x100,
                                                                 q.get(), 9, &ref);
                  }),
                  0u);
        EXPECT_EQ(console_.out, kEventMove + kChooseNode + assembly_text(q.sizes()) +
                                    "TCAM Instance : 300\n" + c.region_lines +
                                    "ifIndex       : 302\n"
                                    "Num Entries   : 2\n"
                                    "Flags         : 101\n"
                                    "Sequence Num  : 9\n"
                                    "Header Size   : 19\n"
                                    "Payload Size  : 40\n");
        ASSERT_EQ(sent_count(), 1u);
        const swplat::SentMessage &m = msg(0);
        EXPECT_EQ(m.payload, cat({hex(c.hdr_hex), q.bytes()}));
        ASSERT_EQ(m.iov_sizes.size(), 2u);
        EXPECT_EQ(m.iov_sizes[0], 19u);
        expect_one_message(m, 715, kNode, 906);
        mts_drop(handle_, &ref);
    }
}

// ------------------------------------------------------ update-match-and-program

TEST_F(MatchTest, UpdMatchProgramWithoutEntriesSendsOneBareHeader) {
    for (bool null_queues : {true, false}) {
        SCOPED_TRACE(null_queues ? "null queues" : "empty queues");
        swplat::reset();
        EntryQueue del, prog;
        mts_msg_ref ref{};
        ASSERT_EQ(run([&] {
                      return acl_tcam_send_upd_match_and_program_entries(
                          handle_, 300, 0x209, kNode, 0x1234, kNodeFlag | 0x100,
                          null_queues ? nullptr : del.get(), null_queues ? nullptr : prog.get(),
                          5, &ref);
                  }),
                  0u);
        // The VSAN 0x1234 is in the header but has no console line. Both payload sizes are printed
        // even when they are 0.
        EXPECT_EQ(console_.out, kEventUpdProg + kChooseNode +
                                    "TCAM Instance : 300\n"
                                    "region_id     : 9\n"
                                    "ifIndex       : 302\n"
                                    "Num Prog Entries : 0\n"
                                    "Num Del Match Entries : 0\n"
                                    "Prog Offset   : 0\n"
                                    "Flags         : 101\n"
                                    "Sequence Num  : 5\n"
                                    "Header Size   : 42\n"
                                    "Payload 1 Size: 0\n"
                                    "Payload 2 Size: 0\n");
        EXPECT_EQ(alloc_.count, 0u);
        ASSERT_EQ(sent_count(), 1u);
        const swplat::SentMessage &m = msg(0);
        // total_size 42, segment 1 of 1, vsan unchanged, counts and offset 0.
        EXPECT_EQ(m.payload, hex("00000005 00000001 0000002a 00000001 2c 09 00030200 00001234"
                                 "00000101 00000000 00000000 00000000"));
        ASSERT_EQ(m.iov_sizes.size(), 2u);
        // The scatter list keeps its second element although there are no entries, as in the empty
        // update and move.
        EXPECT_EQ(m.iov_sizes[1], 0u);
        expect_one_message(m, 713, kNode, 906);
        mts_drop(handle_, &ref);
    }
}

// The offset tells the receiver where the entries to program begin, counted from the start of the
// payload. It equals the byte size of the delete-match list.
TEST_F(MatchTest, UpdMatchProgramCarriesDeleteMatchEntriesThenEntriesToProgram) {
    struct Case {
        const char *name;
        std::vector<uint32_t> del;  // empty: the queue is null
        std::vector<uint32_t> prog;
        uint32_t prog_offset;
    };
    // With both lists the offset is 40 + 56 = 96, the entries take 96 + 72 = 168 bytes and the
    // total is 42 + 168 = 210. With only a delete-match list the offset equals the payload size;
    // without one it is 0.
    const Case cases[] = {
        {"both lists", {40, 56}, {20, 28, 24}, 96},
        {"delete-match list only", {40, 56}, {}, 96},
        {"no delete-match list", {}, {20, 28}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        EntryQueue del, prog;
        for (uint32_t n : c.del) del.add(n);
        for (uint32_t n : c.prog) prog.add(n);
        gen_queue *del_q = c.del.empty() ? nullptr : del.get();
        gen_queue *prog_q = c.prog.empty() ? nullptr : prog.get();
        const swplat::Bytes entries = cat({del.bytes(), prog.bytes()});
        const auto size = static_cast<uint32_t>(entries.size());
        // The delete-match sizes are summed twice on the console. For the first case that is 40
        // and 96 in the offset pass, then 40, 96, 116, 144 and 168 in the assembly.
        ASSERT_EQ(run([&] {
                      return acl_tcam_send_upd_match_and_program_entries(
                          handle_, 1, 6, kNode, 10, kNodeFlag, del_q, prog_q, 0x7fffffff,
                          nullptr);
                  }),
                  0u);
        // The offset pass over the delete-match list, then the assembly of both.
        EXPECT_EQ(console_.out,
                  kEventUpdProg + kChooseNode + sum_text(c.del) +
                      two_queue_text(joined(c.del, c.prog)) +
                      fmt("TCAM Instance : 1\nregion_id     : 6\nifIndex       : 302\n"
                          "Num Prog Entries : %d\nNum Del Match Entries : %d\n"
                          "Prog Offset   : %d\nFlags         : 1\nSequence Num  : 2147483647\n"
                          "Header Size   : 42\nPayload 1 Size: %d\nPayload 2 Size: %d\n",
                          static_cast<int>(c.prog.size()), static_cast<int>(c.del.size()),
                          c.prog_offset, c.prog_offset, size - c.prog_offset));
        ASSERT_EQ(sent_count(), 1u);
        EXPECT_EQ(msg(0).payload,
                  cat({upd_prog_header(0x7fffffff, 1, 42 + size, 1, 1, 6, kNodeWire, 10, 1,
                                       static_cast<uint32_t>(c.del.size()),
                                       static_cast<uint32_t>(c.prog.size()), c.prog_offset),
                       entries}));
        // Both lists are copied into one buffer, so there is one allocation of their combined
        // size, not one for each list.
        EXPECT_EQ(alloc_.count, 1u);
        EXPECT_EQ(alloc_.bytes, size);
        EXPECT_EQ(alloc_.live, 0u);
    }
}

TEST_F(MatchTest, UpdMatchProgramSplitsTheCombinedPayloadIntoSegments) {
    struct Case {
        uint32_t del_bytes, prog_bytes;
        std::vector<uint32_t> lengths;
    };
    // The first two cases sit on either side of the limit: exactly kSeg bytes fit in one message,
    // and one more byte starts a second. The third has 2 * kSeg + 8005 bytes, and its second
    // segment holds the last 8000 delete-match bytes followed by the start of the other list.
    const Case cases[] = {
        {100000, kSeg - 100000, {kSeg}},
        {100000, kSeg + 1 - 100000, {kSeg, 1}},
        {kSeg + 8000, kSeg + 5, {kSeg, kSeg, 8005}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.del_bytes + c.prog_bytes);
        fresh();
        EntryQueue del, prog;
        del.fill_to(c.del_bytes);
        prog.fill_to(c.prog_bytes);
        const swplat::Bytes entries = cat({del.bytes(), prog.bytes()});
        // Counts the 42-byte header once however many segments are sent, and is repeated unchanged
        // in each of them.
        const uint32_t total = 42 + c.del_bytes + c.prog_bytes;
        mts_msg_ref ref{};
        ASSERT_EQ(run([&] {
                      return acl_tcam_send_upd_match_and_program_entries(
                          handle_, 0, 1, kIpsOther, 2, 0x10, del.get(), prog.get(), 3, &ref);
                  }),
                  0u);
        // No per-segment lines.
        const std::string tail =
            fmt("Payload 1 Size: %d\nPayload 2 Size: %d\n", c.del_bytes, c.prog_bytes);
        // Must hold before the subtraction below, which is unsigned and would wrap if the output
        // were shorter than the tail.
        ASSERT_GE(console_.out.size(), tail.size());
        EXPECT_EQ(console_.out.substr(console_.out.size() - tail.size()), tail);
        // The segments are cut from the one assembled buffer, so their number does not change the
        // number of allocations.
        EXPECT_EQ(alloc_.count, 1u);
        EXPECT_EQ(alloc_.live, 0u);
        ASSERT_EQ(sent_count(), c.lengths.size());
        // Offset of the current segment in the combined entry bytes. It advances by the expected
        // lengths, so a gap, an overlap or a changed order shows up as a mismatch.
        size_t at = 0;
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            SCOPED_TRACE(i);
            const bool last = i + 1 == c.lengths.size();
            const swplat::SentMessage &m = msg(i);
            ASSERT_EQ(m.iov_sizes.size(), 2u);
            // Every segment: the whole header, the index converted once.
            EXPECT_EQ(m.iov_element(0), upd_prog_header(3, static_cast<uint32_t>(i + 1), total,
                                                last ? 1 : 0, 0, 1, kIpsOtherWire, 2, 0x10,
                                                del.count(), prog.count(), c.del_bytes));
            // Compared inside EXPECT_TRUE, so a mismatch does not print two buffers of up to kSeg
            // bytes each.
            EXPECT_TRUE(m.iov_element(1) == slice(entries, at, c.lengths[i]));
            EXPECT_EQ(m.has_ref, last);  // the reply answers the final segment
            EXPECT_EQ(m.opcode, 713u);
            EXPECT_EQ(m.dst.node, node_of_slot(kIpsSlot));
            EXPECT_EQ(m.dst.sap, 1472u);
            EXPECT_EQ(m.opts.mode, 1u);
            // Not sent as a segmented message for the transport; the split is described by the
            // segment number and the final mark in the header.
            EXPECT_EQ(m.opts.segmented, 0u);
            EXPECT_EQ(m.opts.iov_count, 2u);
            at += c.lengths[i];
        }
        mts_drop(handle_, &ref);
    }
}

// Refusing each of the three segments in turn covers the first, a middle and the last one. In each
// case the sender must free its buffer, report the error and send nothing more.
TEST_F(MatchTest, UpdMatchProgramStopsAtTheFirstRefusedSegment) {
    struct Case {
        size_t refused;  // 1-based segment the transport refuses
    };
    for (const Case c : {Case{1}, Case{2}, Case{3}}) {
        SCOPED_TRACE(c.refused);
        swplat::reset();
        EntryQueue del, prog;
        del.fill_to(kSeg);
        prog.fill_to(kSeg + 10);  // three segments
        mts_msg_ref ref{};
        swplat::fail_send(c.refused, 110);
        EXPECT_EQ(run([&] {
                      return acl_tcam_send_upd_match_and_program_entries(
                          handle_, 0, 0, kNode, 0, kNodeFlag, del.get(), prog.get(), 1, &ref);
                  }),
                  0x804e006eu);
        EXPECT_EQ(alloc_.live, 0u);
        EXPECT_EQ(console_.err.rfind("Unable to send MTS message: ", 0), 0u);
        // The refused message is recorded too, so refusing segment 2 leaves two messages, of which
        // the second was not accepted.
        ASSERT_EQ(sent_count(), c.refused);  // nothing after the refusal
        EXPECT_FALSE(msg(c.refused - 1).accepted);
        // Only the third segment asks for a reply. When the first or second is refused, no
        // recorded message carries a reference.
        for (size_t i = 0; i < c.refused; ++i) EXPECT_EQ(msg(i).has_ref, i == 2);
    }

    // The synchronous call returns the refusal and waits for nothing.
    swplat::reset();
    EntryQueue del, prog;
    del.fill_to(kSeg);
    prog.fill_to(kSeg + 10);
    // A usable reply is made ready, so the receive count of 0 below shows that the call gave up
    // after the refusal and did not just find nothing to read.
    swplat::script_reply(cat({be32(0x77), be32(0), be32(0), be32(0)}));
    swplat::fail_send(2, 110);
    // A marker value: the caller's word must stay as it was when no reply has been decoded.
    uint32_t word0 = 0xabcd;
    EXPECT_EQ(run([&] {
                  return acl_tcam_upd_match_and_program_entries(handle_, 0, 0, kNode, 0, &word0,
                                                                kNodeFlag, del.get(), prog.get());
              }),
              0x804e006eu);
    EXPECT_EQ(sent_count(), 2u);
    EXPECT_EQ(swplat::recv_count(), 0u);
    EXPECT_EQ(word0, 0xabcdu);
}

// ------------------------------------------------------- failures, every family

TEST_F(MatchTest, FailuresBeforeAssemblySendAndAllocateNothing) {
    swplat::Interface pc;  // a port channel of a subtype that has no TCAM
    pc.type = 4;
    pc.pc_subtype = 3;
    swplat::add_interface(0x04000003, pc);
    EntryQueue q;
    q.add(20);
    mts_handle h = handle_;
    using Send = std::function<acl_tcam_status(uint32_t if_index, uint32_t flags, gen_queue *)>;
    struct Family {
        const char *name;
        std::string event;
        Send send;
        // False for update-match-and-program, which takes null queues as empty lists; the
        // null-queue case would send a message there, so the loop skips it.
        bool queue_required;
    };
    const Family families[] = {
        {"update", kEventUpdate,
         [&](uint32_t i, uint32_t f, gen_queue *e) {
             return acl_tcam_send_update_matching_entries(h, 0, 0, i, f, e, 0, nullptr);
         },
         true},
        {"update, high priority", kEventUpdateHi,
         [&](uint32_t i, uint32_t f, gen_queue *e) {
             return acl_tcam_send_update_matching_entries_hi_priority(h, 0, 0, i, f, e, 0,
                                                                      nullptr);
         },
         true},
        {"move", kEventMove,
         [&](uint32_t i, uint32_t f, gen_queue *e) {
             return acl_tcam_send_move_matching_entries(h, 0, 0, 1, i, f, e, 0, nullptr);
         },
         true},
        {"update-match-and-program", kEventUpdProg,
         [&](uint32_t i, uint32_t f, gen_queue *e) {
             // The same queue stands in for both lists. That does no harm here because the two
             // cases that reach this sender fail during resolution, before an entry is read.
             return acl_tcam_send_upd_match_and_program_entries(h, 0, 0, i, 0, f, e, e, 0,
                                                                nullptr);
         },
         false},
    };
    struct Case {
        const char *name;
        uint32_t if_index;
        uint32_t flags;
        bool null_queue;
        acl_tcam_status status;
        std::string tail;  // console after the event line
    };
    // The null queue is noticed only after resolution, hence the node line in its output. The
    // other two fail within resolution and print their reason. The index is printed in hexadecimal
    // but the error code in decimal, so 0x66 appears as 102.
    const Case cases[] = {
        {"null queue", kNode, kNodeFlag, true, ACL_TCAM_ERR_INVALID_ARG, kChooseNode},
        {"not a TCAM interface", 0x04000003, 0, false, ACL_TCAM_ERR_NOT_TCAM_INTF,
         "Request made on a non TCAM associated interface: 4000003\n"},
        {"index map failure", 0x01140000, 0, false, 0x66,
         "Unable to get indexmap entry ifIndex: 1140000, ecode:102\n"},
    };
    // Set up once, outside the loops, and there is no reset inside them, because that would remove
    // the failure and the interfaces the cases depend on.
    swplat::fail_query(swplat::Query::idxmap_node, 0x66, 0, 0x01140000);
    add_intf(0x01140000, 1, 4);
    for (const Family &f : families) {
        for (const Case &c : cases) {
            if (c.null_queue && !f.queue_required) continue;
            SCOPED_TRACE(std::string(f.name) + ", " + c.name);
            // Taken before each call because the recorded messages are not reset; what matters is
            // that the count does not move.
            const size_t before = sent_count();
            EXPECT_EQ(run([&] { return f.send(c.if_index, c.flags, c.null_queue ? nullptr : q.get()); }),
                      c.status);
            EXPECT_EQ(console_.out, f.event + c.tail);
            EXPECT_EQ(alloc_.count, 0u);
            EXPECT_EQ(sent_count(), before);
        }
    }
}

// Two sizes of 0x80000000 add up to 0x100000000, which is 0 in 32 bits. Without the check, the
// sender would allocate far too little for the copy. Each record really holds only its four-byte
// size word, so a copy would run past it at once.
TEST_F(MatchTest, EntrySizesPastThirtyTwoBitsAreRefusedBeforeAllocating) {
    // Records whose declared sizes add up past 32 bits; only their size
    // words are ever read.
    std::array<swplat::Bytes, 2> huge = {be32(0x80000000u), be32(0x80000000u)};
    std::array<gen_queue_elem, 2> elems{{{nullptr, huge[0].data()}, {nullptr, huge[1].data()}}};
    gen_queue both{};
    enqueue_tail(&both, &elems[0]);
    enqueue_tail(&both, &elems[1]);
    // These need elements of their own: an element has a single link and cannot be in two queues
    // at once. Each of the two queues fits in 32 bits alone, so only the combined sum can
    // overflow.
    gen_queue_elem lone_a{nullptr, huge[0].data()}, lone_b{nullptr, huge[1].data()};
    gen_queue first{}, second{};
    enqueue_tail(&first, &lone_a);
    enqueue_tail(&second, &lone_b);
    mts_handle h = handle_;
    struct Case {
        const char *name;
        std::string event;
        std::function<acl_tcam_status()> send;
    };
    const Case cases[] = {
        {"update", kEventUpdate,
         [&] { return acl_tcam_send_update_matching_entries(h, 0, 0, kNode, kNodeFlag, &both, 0,
                                                            nullptr); }},
        {"update, high priority", kEventUpdateHi,
         [&] {
             return acl_tcam_send_update_matching_entries_hi_priority(h, 0, 0, kNode, kNodeFlag,
                                                                      &both, 0, nullptr);
         }},
        {"move", kEventMove,
         [&] { return acl_tcam_send_move_matching_entries(h, 0, 0, 1, kNode, kNodeFlag, &both, 0,
                                                          nullptr); }},
        {"update-match-and-program, delete-match entries", kEventUpdProg,
         [&] {
             return acl_tcam_send_upd_match_and_program_entries(h, 0, 0, kNode, 0, kNodeFlag,
                                                                &both, nullptr, 0, nullptr);
         }},
        {"update-match-and-program, both lists", kEventUpdProg,
         [&] {
             // The overflow lies between the lists here, so checking each list separately would
             // not catch it.
             return acl_tcam_send_upd_match_and_program_entries(h, 0, 0, kNode, 0, kNodeFlag,
                                                                &first, &second, 0, nullptr);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.send), ACL_TCAM_ERR_INVALID_ARG);
        EXPECT_EQ(alloc_.count, 0u);
        EXPECT_EQ(sent_count(), 0u);
        // Sum lines may be printed before the overflow is noticed, so the comparison stops at the
        // first one. If there is none, find gives npos and substr returns the whole output.
        EXPECT_EQ(console_.out.substr(0, console_.out.find("Current Sum")), c.event + kChooseNode);
        // The summary comes after assembly, so it must be missing when the sizes are refused.
        EXPECT_EQ(console_.out.find("TCAM Instance"), std::string::npos);
    }
}

// By the time the transport refuses, the payload already exists. One allocation and no live bytes
// show that it was made and then freed on the error path.
TEST_F(MatchTest, RefusedMessageIsReportedAndItsPayloadFreed) {
    EntryQueue q;
    q.add(20).add(24);
    mts_handle h = handle_;
    const std::function<acl_tcam_status()> calls[] = {
        [&] { return acl_tcam_send_update_matching_entries(h, 0, 0, kNode, kNodeFlag, q.get(), 0, nullptr); },
        [&] {
            return acl_tcam_send_update_matching_entries_hi_priority(h, 0, 0, kNode, kNodeFlag,
                                                                     q.get(), 0, nullptr);
        },
        [&] {
            return acl_tcam_send_move_matching_entries(h, 0, 0, 0, kNode, kNodeFlag, q.get(), 0,
                                                       nullptr);
        },
        [&] {
            // The same queue is passed for both lists, and the entries are copied twice into one
            // buffer, so the count stays at 1 for this sender too.
            return acl_tcam_send_upd_match_and_program_entries(h, 0, 0, kNode, 0, kNodeFlag,
                                                               q.get(), q.get(), 0, nullptr);
        },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        swplat::reset();
        // Armed after the reset, so that the refusal applies to the first message of this call.
        swplat::fail_send(1, 110);
        EXPECT_EQ(run(calls[i]), 0x804e006eu);
        EXPECT_EQ(alloc_.count, 1u);
        EXPECT_EQ(alloc_.live, 0u);
        ASSERT_EQ(sent_count(), 1u);
        EXPECT_FALSE(msg(0).accepted);
        EXPECT_EQ(console_.err.rfind("Unable to send MTS message: ", 0), 0u);
    }
}

// Each call first runs undisturbed to learn how many allocations it makes, then runs again with
// each of them failing in turn. A sender that gains an allocation fails the count check first and
// is then covered by the inner loop.
TEST_F(MatchTest, EveryFailedAllocationIsReportedAndCleanedUp) {
    EntryQueue q;
    q.add(19).add(48).fill_to(kSeg);  // more than one segment of the combined payload
    gen_queue *e = q.get();
    mts_handle h = handle_;
    uint32_t word0 = 0, tlv1 = 0;
    struct Case {
        const char *name;
        std::function<acl_tcam_status()> call;
    };
    const Case cases[] = {
        {"update",
         [&] { return acl_tcam_send_update_matching_entries(h, 0, 0, kNode, kNodeFlag, e, 0, nullptr); }},
        {"update, high priority",
         [&] {
             return acl_tcam_send_update_matching_entries_hi_priority(h, 0, 0, kNode, kNodeFlag, e,
                                                                      0, nullptr);
         }},
        {"update, synchronous",
         [&] {
             return acl_tcam_update_matching_entries(h, 0, 0, kNode, &tlv1, &word0, kNodeFlag, e);
         }},
        {"move",
         [&] {
             return acl_tcam_send_move_matching_entries(h, 0, 0, 1, kNode, kNodeFlag, e, 0, nullptr);
         }},
        {"move, synchronous",
         [&] { return acl_tcam_move_matching_entries(h, 0, 0, 1, kNode, &word0, kNodeFlag, e); }},
        {"update-match-and-program",
         [&] {
             return acl_tcam_send_upd_match_and_program_entries(h, 0, 0, kNode, 0, kNodeFlag, e, e,
                                                                0, nullptr);
         }},
        {"update-match-and-program, delete-match list only",
         [&] {
             return acl_tcam_send_upd_match_and_program_entries(h, 0, 0, kNode, 0, kNodeFlag, e,
                                                                nullptr, 0, nullptr);
         }},
        {"update-match-and-program, synchronous",
         [&] {
             return acl_tcam_upd_match_and_program_entries(h, 0, 0, kNode, 0, &word0, kNodeFlag,
                                                           nullptr, e);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        // For the synchronous calls, whose status word must be 0 for the call to return 0. The
        // plain senders leave this reply unread.
        swplat::script_reply(cat({be32(0), be32(0), be32(0), be32(0)}));
        ASSERT_EQ(run(c.call), 0u);
        EXPECT_EQ(alloc_.count, 1u);  // the entry payload, nothing else
        EXPECT_EQ(alloc_.live, 0u);
        ASSERT_GT(sent_count(), 0u);
        for (size_t k = 1; k <= alloc_.count; ++k) {
            SCOPED_TRACE(k);
            swplat::reset();
            // The second argument picks the allocation to fail, counted from 1. No reply is
            // scripted after the reset, since a call without its payload must neither send nor
            // wait.
            EXPECT_EQ(run(c.call, k), ACL_TCAM_ERR_NO_MEMORY);
            EXPECT_EQ(alloc_.failed, 1u);
            EXPECT_EQ(alloc_.live, 0u);
            EXPECT_EQ(sent_count(), 0u);
            EXPECT_EQ(swplat::recv_count(), 0u);
        }
    }
}

// -------------------------------------------------------------------- decoders

// reply_word0 0x77, status 5, a word that is not read, sequence number 42.
const swplat::Bytes kFixed = hex("00000077 00000005 deadbeef 0000002a");

// The update decoder works in stages: it clears the TLV output, requires the 16 fixed bytes, and
// looks at the TLV array only when there is more than its 4-byte header behind them. Problems in
// the array do not make the decoding fail; the result stays 0.
TEST_F(MatchTest, UpdateDecoderReadsTheFixedPartAndOneTlvOfTypeOne) {
    using swplat::tlv_u32;
    // Keeps only the first four bytes, the array header with its count of four, and drops the
    // items themselves.
    const swplat::Bytes four_claimed =
        slice(swplat::tlv_array({tlv_u32(1, 1), tlv_u32(1, 2), tlv_u32(1, 3), tlv_u32(1, 4)}), 0,
              4);
    // An array whose header claims three items but that holds one.
    swplat::Bytes claims_three = swplat::tlv_array({tlv_u32(1, 0x99)});
    // Byte 3 is the low byte of the big-endian count, so this turns a count of 1 into 3 while the
    // data still holds one item.
    claims_three[3] = 3;
    struct Case {
        const char *name;
        swplat::Reply reply;
        acl_tcam_status result;
        // The first three keep the caller's value when decoding fails, but tlv1 becomes 0 even
        // then. A caller can't tell from tlv1 alone whether a reply had no such item or could not
        // be decoded.
        uint32_t word0, status, seq, tlv1;
        bool logged;
    };
    constexpr uint32_t kU = 0xaaaa;  // outputs left untouched
    // Up to three items are searched, and the last usable one of type 1 wins: 5 followed by 6
    // gives 6. Four items are logged and skipped as a whole. A two-byte value is passed over, and
    // a count larger than the data ends the search at the end of the reply.
    const Case cases[] = {
        {"no payload", std::nullopt, ACL_TCAM_ERR_NO_PAYLOAD, kU, kU, kU, 0, false},
        {"shorter than the fixed part", slice(kFixed, 0, 15), ACL_TCAM_ERR_NO_PAYLOAD, kU, kU, kU,
         0, false},
        {"fixed part only", kFixed, 0, 0x77, 5, 42, 0, false},
        // 20 bytes: the array header claims four items, but is not looked at.
        {"exactly 20 bytes", cat({kFixed, four_claimed}), 0, 0x77, 5, 42, 0, false},
        {"three TLVs, one of type 1",
         cat({kFixed, swplat::tlv_array({tlv_u32(7, 1), tlv_u32(1, 0x01020304), tlv_u32(0, 9)})}),
         0, 0x77, 5, 42, 0x01020304, false},
        {"a later type-1 TLV overwrites",
         cat({kFixed, swplat::tlv_array({tlv_u32(1, 5), tlv_u32(1, 6)})}), 0, 0x77, 5, 42, 6,
         false},
        {"four TLVs are ignored",
         cat({kFixed, swplat::tlv_array({tlv_u32(1, 5), tlv_u32(2, 6), tlv_u32(3, 7),
                                         tlv_u32(4, 8)})}),
         0, 0x77, 5, 42, 0, true},
        {"type-1 value too short for a word",
         cat({kFixed, swplat::tlv_array({swplat::Tlv{1, {1, 2}}, tlv_u32(2, 3)})}), 0, 0x77, 5,
         42, 0, false},
        {"fewer TLVs than the array claims", cat({kFixed, claims_three}), 0, 0x77, 5, 42, 0x99,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        mts_msg_ref reply = receive(c.reply);
        uint32_t seq = kU, status = kU, tlv1 = kU, word0 = kU;
        EXPECT_EQ(run([&] {
                      return acl_tcam_parse_update_matching_entries(&reply, &seq, &status, &tlv1,
                                                                    &word0);
                  }),
                  c.result);
        EXPECT_EQ(word0, c.word0);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(seq, c.seq);
        EXPECT_EQ(tlv1, c.tlv1);
        EXPECT_EQ(console_.out, "");  // the update decoder prints nothing
        const auto &log = swplat::syslog_lines();
        if (c.logged) {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].severity, 2);
            EXPECT_EQ(log[0].text, "num_tlv greater than 1, num_tlv is 4\n");
        } else {
            EXPECT_TRUE(log.empty());
        }
        mts_drop(handle_, &reply);
    }
}

TEST_F(MatchTest, UpdateDecoderAcceptsEveryTruncationWithoutReadingPastTheReply) {
    const swplat::Bytes full = cat(
        {kFixed, swplat::tlv_array({swplat::tlv_u32(2, 0x10), swplat::tlv_u32(1, 0x20)})});
    // Runs through n == full.size() so that the complete reply is tried as well as each shorter
    // one.
    for (size_t n = 0; n <= full.size(); ++n) {
        SCOPED_TRACE(n);
        mts_msg_ref reply = receive(slice(full, 0, n));
        // tlv1 starts at 1, not 0, so that the decoder's clearing of it can be seen.
        uint32_t seq = 0, status = 0, tlv1 = 1, word0 = 0;
        EXPECT_EQ(run([&] {
                      return acl_tcam_parse_update_matching_entries(&reply, &seq, &status, &tlv1,
                                                                    &word0);
                  }),
                  n < 16 ? ACL_TCAM_ERR_NO_PAYLOAD : 0u);
        // The type-1 item comes last, so its value 0x20 is complete only at full length. Any
        // shorter reply, even one byte less, must give 0 and no error once the 16 fixed bytes are
        // there.
        EXPECT_EQ(tlv1, n == full.size() ? 0x20u : 0u);
        mts_drop(handle_, &reply);
    }
}

TEST_F(MatchTest, MoveAndUpdMatchProgramDecodersReadTheFixedPartOnly) {
    using Decoder = acl_tcam_status (*)(mts_msg_ref *, uint32_t *, uint32_t *, uint32_t *);
    // Both decoders have the same signature and rules, so plain function pointers are enough to
    // run one set of cases over them.
    const std::pair<const char *, Decoder> decoders[] = {
        {"move", acl_tcam_parse_move_matching_entries},
        {"update-match-and-program", acl_tcam_parse_upd_match_and_program_entries},
    };
    // Four items would make the update decoder write a log line. These decoders must stay silent,
    // which shows that they do not look behind the fixed part.
    const swplat::Bytes four = swplat::tlv_array({swplat::tlv_u32(1, 5), swplat::tlv_u32(1, 6),
                                                  swplat::tlv_u32(1, 7), swplat::tlv_u32(1, 8)});
    struct Case {
        const char *name;
        swplat::Reply reply;
        acl_tcam_status result;
    };
    const Case cases[] = {
        {"no payload", std::nullopt, ACL_TCAM_ERR_NO_PAYLOAD},
        {"shorter than the fixed part", slice(kFixed, 0, 15), ACL_TCAM_ERR_NO_PAYLOAD},
        {"fixed part only", kFixed, 0},
        {"TLVs behind the fixed part", cat({kFixed, four}), 0},
    };
    for (const auto &[name, decode] : decoders) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(name) + ", " + c.name);
            swplat::reset();
            mts_msg_ref reply = receive(c.reply);
            uint32_t seq = 0xaaaa, status = 0xaaaa, word0 = 0xaaaa;
            EXPECT_EQ(run([&] { return decode(&reply, &seq, &status, &word0); }), c.result);
            const bool ok = c.result == 0;
            EXPECT_EQ(word0, ok ? 0x77u : 0xaaaau);
            EXPECT_EQ(status, ok ? 5u : 0xaaaau);
            EXPECT_EQ(seq, ok ? 42u : 0xaaaau);
            // The sequence number is printed only after successful decoding, so a rejected reply
            // leaves the console empty.
            EXPECT_EQ(console_.out, ok ? "Seq#   : 42\n" : "");
            EXPECT_TRUE(swplat::syslog_lines().empty());
            mts_drop(handle_, &reply);
        }
    }
}

// ------------------------------------------------------------ synchronous calls

TEST_F(MatchTest, SynchronousCallsRankFailuresAndHandBackTheResults) {
    EntryQueue q;
    q.add(20);
    mts_handle h = handle_;
    // Shared by the calls below, which capture them by reference; the loop sets them back to a
    // marker before each run so that no result carries over.
    uint32_t tlv1 = 0, word0 = 0;
    struct Family {
        const char *name;
        std::function<acl_tcam_status()> call;
        bool has_tlv;
    };
    const Family families[] = {
        {"update",
         [&] { return acl_tcam_update_matching_entries(h, 1, 2, kNode, &tlv1, &word0, kNodeFlag, q.get()); },
         true},
        {"move",
         [&] { return acl_tcam_move_matching_entries(h, 1, 2, 3, kNode, &word0, kNodeFlag, q.get()); },
         false},
        {"update-match-and-program",
         [&] {
             return acl_tcam_upd_match_and_program_entries(h, 1, 2, kNode, 4, &word0, kNodeFlag,
                                                           q.get(), nullptr);
         },
         false},
    };
    struct Case {
        const char *name;
        std::optional<swplat::Reply> reply;  // nullopt: no reply at all
        int send_error;                      // 0: the send goes through
        acl_tcam_status result;
        uint32_t word0, tlv1;  // tlv1 only for the update
    };
    constexpr uint32_t kU = 0xaaaa;
    // The tlv1 column shows how far a call got. A reply without payload reaches the decoder, which
    // clears it to 0; with no reply or a refused send the decoder does not run and the marker
    // stays. A status in the reply, here 5, becomes the return value, and word0 is still handed
    // back.
    const Case cases[] = {
        {"linecard status",
         cat({kFixed, swplat::tlv_array({swplat::tlv_u32(1, 0x31)})}), 0, 5, 0x77, 0x31},
        {"success", hex("00000078 00000000 00000000 00000000"), 0, 0, 0x78, 0},
        {"reply without payload", swplat::Reply{std::nullopt}, 0, ACL_TCAM_ERR_NO_PAYLOAD, kU, 0},
        {"short reply", slice(kFixed, 0, 12), 0, ACL_TCAM_ERR_NO_PAYLOAD, kU, 0},
        {"no reply", std::nullopt, 0, 0x804e003e, kU, kU},
        {"send refused", kFixed, 110, 0x804e006e, kU, kU},
    };
    for (const Family &f : families) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(f.name) + ", " + c.name);
            swplat::reset();
            if (c.reply) swplat::script_reply(*c.reply);
            // The refused case also has a good reply scripted, so the result shows that the send
            // error comes first. Error 110 is 0x6e in 0x804e006e.
            if (c.send_error != 0) swplat::fail_send(1, c.send_error);
            tlv1 = kU;
            word0 = kU;
            EXPECT_EQ(run(f.call), c.result);
            EXPECT_EQ(word0, c.word0);
            if (f.has_tlv) {
                EXPECT_EQ(tlv1, c.tlv1);
            }
            ASSERT_EQ(sent_count(), 1u);
            // The synchronous calls take no sequence number from the caller; the first word they
            // send is 0.
            EXPECT_EQ(slice(msg(0).payload, 0, 4), be32(0));  // sequence number 0
            EXPECT_TRUE(msg(0).has_ref);
            // A timeout still counts as one receive; only a refused send skips the wait.
            EXPECT_EQ(swplat::recv_count(), c.send_error != 0 ? 0u : 1u);
            // The reference must be released on each path, including the timeout, where no reply
            // arrives to use it up.
            EXPECT_EQ(swplat::outstanding_refs(), 0u);
            if (!c.reply) {
                EXPECT_NE(console_.out.find("Response TimedOut!... returning\n"),
                          std::string::npos);
            }
        }
    }
}

TEST_F(MatchTest, UpdMatchProgramSynchronousCallWaitsForTheLastSegment) {
    EntryQueue del, prog;
    // One full segment of delete-match entries followed by 30 bytes to program gives exactly two
    // segments, the fewest that have a last one distinct from the first.
    del.fill_to(kSeg);
    prog.fill_to(30);
    // Only the final segment carries a reference, so only it gets the reply.
    swplat::script_reply(hex("00000079 00000006 00000000 00000000"));
    uint32_t word0 = 0;
    EXPECT_EQ(run([&] {
                  return acl_tcam_upd_match_and_program_entries(handle_, 0, 0, kNode, 0, &word0,
                                                                kNodeFlag, del.get(), prog.get());
              }),
              6u);
    // The return value 6 is the second word of the reply and this is its first; both come from the
    // one reply that answers the final segment.
    EXPECT_EQ(word0, 0x79u);
    ASSERT_EQ(sent_count(), 2u);
    EXPECT_FALSE(msg(0).has_ref);
    EXPECT_TRUE(msg(1).has_ref);
    EXPECT_EQ(swplat::recv_count(), 1u);
    // Printed by the decoder from the fourth word of the reply, so the line shows that the reply
    // was decoded.
    EXPECT_NE(console_.out.find("Seq#   : 0\n"), std::string::npos);
}

}  // namespace
