// Search and overwrite: the 46-byte header, the combined payload of the two
// lists, segmentation, refusals and the destination rules, checked on the
// messages the service received.
#include <array>

#include "requests_support.h"

namespace {

// The limit counts list bytes alone. A request holding exactly kSeg bytes of entries is expected
// in one segment, although its 46-byte header travels in front of them.
constexpr uint32_t kSeg = ACL_TCAM_SEG_MAX;
constexpr uint32_t kNode = 0x302;           // slot 2
// Both wire samples equal the index rotated left by one byte: 00 00 03 02 becomes 00 03 02 00, and
// 01 08 00 00 becomes 08 00 00 01.
constexpr uint32_t kNodeWire = 0x00030200;  // hton_if_index(kNode)
constexpr uint32_t kIf = 0x01080000;        // an interface whose Ethernet slot is 4
constexpr uint32_t kIfWire = 0x08000001;    // hton_if_index(kIf)
// Ties the hand-written wire values to the conversion helper at compile time, so a wrong literal
// stops the build instead of showing up as a payload mismatch.
static_assert(swplat::hton_if_index_of(kNode) == kNodeWire);
static_assert(swplat::hton_if_index_of(kIf) == kIfWire);

const std::string kEvent = "ACL TCAM Event! acl_tcam_send_search_and_overwrite_entry\n";
const std::string kChooseNode = "Choosing LC(addr): 770 as the node address\n";

// The header as the linecard reads it.
struct Header {
    // The defaults describe a header sent alone to kNode: segment 1 is also the final one, and
    // total is the header's own size, 4 * 4 + 2 + 7 * 4 = 46. Tests override just the fields their
    // request changes.
    uint32_t seq = 0, segment = 1, total = 46, final_seg = 1;
    uint8_t instance = 0, region = 0;
    uint32_t if_wire = kNodeWire, vsan = 0, flags = ACL_TCAM_FLAG_NODE_ADDR;
    uint32_t num_search = 0, num_overwrite = 0, aux = 0, offset = 0;

    // Fields are packed without padding, so the two single-byte fields put if_wire at offset 18.
    // if_wire already holds the converted value and must not be converted a second time here.
    swplat::Bytes bytes() const {
        return cat({be32(seq), be32(segment), be32(total), be32(final_seg), u8(instance),
                    u8(region), be32(if_wire), be32(vsan), be32(flags), be32(num_search),
                    be32(num_overwrite), be32(aux), be32(offset)});
    }
};

// The lines printed once the payload is assembled.
std::string field_lines(uint32_t instance, uint32_t region, uint32_t if_index,
                        uint32_t num_overwrite, uint32_t num_search, uint32_t offset,
                        uint32_t flags, uint32_t seq, uint32_t payload_1, uint32_t payload_2) {
    // Arguments must be given as they are printed, not as the caller passed them: a region of
    // 0x205 has to arrive here as 5. The overwrite count comes before the search count, the
    // reverse of their order in the header.
    return fmt("TCAM Instance : %d\nregion_id     : %d\nifIndex       : %x\n"
               "Num Overwrite Entries : %d\nNum Search Entries : %d\nOverwrite Offset   : %d\n"
               "Flags         : %x\nSequence Num  : %d\nHeader Size   : 46\n"
               "Payload 1 Size: %d\nPayload 2 Size: %d\n",
               instance, region, if_index, num_overwrite, num_search, offset, flags, seq,
               payload_1, payload_2);
}

// What the size pass over the search entries and the assembly of both lists
// print.
std::string sizing_text(const std::vector<uint32_t> &search,
                        const std::vector<uint32_t> &overwrite) {
    // For search {19, 30, 4} and overwrite {24} the sums read 19, 49, 53, then 19, 49, 53, 77,
    // followed by one line per entry. Search sizes show up in both sum passes, overwrite sizes in
    // the second alone.
    std::string out;
    uint32_t sum = 0;
    for (uint32_t s : search) out += fmt("Current Sum: %d\n", static_cast<int>(sum += s));
    std::vector<uint32_t> both = search;
    both.insert(both.end(), overwrite.begin(), overwrite.end());
    // The second pass restarts at zero and runs on across the boundary between the lists, so the
    // first overwrite entry continues from the search total.
    sum = 0;
    for (uint32_t s : both) out += fmt("Current Sum: %d\n", static_cast<int>(sum += s));
    // With nothing to copy there is no copying pass, hence no per-entry lines.
    if (sum == 0) return out;
    uint32_t at = 0;
    for (uint32_t s : both) {
        // The offset printed is the one after the entry has been added, so it marks the entry's
        // end: the first 19-byte entry shows 19, not 0.
        out += fmt("Size of the Entry: %d, Current Offset %d \n", static_cast<int>(s),
                   static_cast<int>(at += s));
    }
    return out;
}

class SearchOverwriteTest : public RequestTest {
protected:
    // Instance, region, vsan and aux are all zero to match the defaults of Header, which leaves a
    // caller to fill in sequence, segment, sizes and counts. The flag makes kNode itself the
    // destination, so no interface has to be registered.
    acl_tcam_status send_to_node(gen_queue *search, gen_queue *overwrite, mts_msg_ref *ref,
                                 uint32_t seq = 0) {
        return acl_tcam_send_search_and_overwrite_entry(handle_, 0, 0, kNode, 0,
                                                        ACL_TCAM_FLAG_NODE_ADDR, search,
                                                        overwrite, seq, 0, ref);
    }
};

TEST_F(SearchOverwriteTest, NoEntriesSendTheHeaderAlone) {
    // A null queue and an empty one must give the same request, so both go through identical
    // expectations.
    for (bool null_queues : {true, false}) {
        SCOPED_TRACE(null_queues ? "null queues" : "empty queues");
        swplat::reset();
        EntryQueue search, overwrite;
        mts_msg_ref ref{};
        const acl_tcam_status st = run([&] {
            // Instance and region are wider than their one-byte header fields: 0x101 is sent as 01
            // and 0x205 as 05. The console differs between them, showing the instance in full as
            // 257 but the region as 5.
            return acl_tcam_send_search_and_overwrite_entry(
                handle_, 0x101, 0x205, kNode, 100, ACL_TCAM_FLAG_NODE_ADDR,
                null_queues ? nullptr : search.get(), null_queues ? nullptr : overwrite.get(), 7,
                0xa1b2c3d4, &ref);
        });
        ASSERT_EQ(st, 0u);
        EXPECT_EQ(alloc_.count, 0u);
        EXPECT_EQ(console_.out,
                  kEvent + kChooseNode + field_lines(0x101, 5, kNode, 0, 0, 0, 1, 7, 0, 0));
        ASSERT_EQ(sent_count(), 1u);
        const swplat::SentMessage &m = msg(0);
        // vsan and aux_word are carried unchanged although not printed.
        EXPECT_EQ(m.payload, hex("00000007 00000001 0000002e 00000001 01 05 00030200 00000064"
                                 "00000001 00000000 00000000 a1b2c3d4 00000000"));
        expect_one_message(m, 704, kNode, 906);
        // The scatter list keeps its second element even when there are no entries; it just has
        // length zero.
        ASSERT_EQ(m.iov_sizes.size(), 2u);
        EXPECT_EQ(m.iov_sizes[1], 0u);
        mts_drop(handle_, &ref);
    }
}

TEST_F(SearchOverwriteTest, OverwriteEntriesFollowTheSearchEntries) {
    struct Case {
        const char *name;
        std::vector<uint32_t> search;  // entry sizes; empty: a null queue
        std::vector<uint32_t> overwrite;
    };
    const Case cases[] = {
        {"one of each", {19}, {24}},
        {"several search entries", {19, 30, 4}, {24}},
        {"no search queue", {}, {24, 21}},
        {"no overwrite queue", {26, 21}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        // The flags in this test lack the node-address bit, so the destination has to come from
        // this interface: Ethernet slot 4 gives node ((4 + 1) << 8) | 2 = 0x502. For the same
        // reason no line about choosing a node is expected.
        swplat::Interface intf;
        intf.type = 13;
        intf.eth_slot = 4;
        swplat::add_interface(kIf, intf);
        EntryQueue search, overwrite;
        for (uint32_t n : c.search) search.add(n);
        for (uint32_t n : c.overwrite) overwrite.add(n);
        gen_queue *sq = c.search.empty() ? nullptr : search.get();
        gen_queue *oq = c.overwrite.empty() ? nullptr : overwrite.get();
        const acl_tcam_status st = run([&] {
            return acl_tcam_send_search_and_overwrite_entry(handle_, 1, 9, kIf, 55, 0x10, sq, oq,
                                                            3, 6, nullptr);
        });
        ASSERT_EQ(st, 0u);
        // The overwrite offset is relative to the end of the header. Search entries of 19, 30 and
        // 4 bytes give 53, so the first overwrite entry starts at message byte 46 + 53 = 99;
        // without a search queue it is 0.
        const auto offset = static_cast<uint32_t>(search.bytes().size());
        const auto rest = static_cast<uint32_t>(overwrite.bytes().size());
        EXPECT_EQ(console_.out, kEvent + sizing_text(c.search, c.overwrite) +
                                    field_lines(1, 9, kIf, overwrite.count(), search.count(),
                                                offset, 0x10, 3, offset, rest));
        ASSERT_EQ(sent_count(), 1u);
        Header h;
        h.seq = 3;
        h.total = 46 + offset + rest;
        h.instance = 1;
        h.region = 9;
        h.if_wire = kIfWire;
        h.vsan = 55;
        h.flags = 0x10;
        h.num_search = search.count();
        h.num_overwrite = overwrite.count();
        h.aux = 6;
        h.offset = offset;
        EXPECT_EQ(msg(0).payload, cat({h.bytes(), search.bytes(), overwrite.bytes()}));
        EXPECT_EQ(msg(0).dst.node, node_of_slot(4));  // the interface's Ethernet slot
        EXPECT_EQ(msg(0).dst.sap, 906u);
        EXPECT_FALSE(msg(0).has_ref);
        // Both lists share one buffer of exactly their combined size, and it is released by the
        // time the call returns.
        EXPECT_EQ(alloc_.count, 1u);
        EXPECT_EQ(alloc_.bytes, offset + rest);
        EXPECT_EQ(alloc_.live, 0u);
    }
}

TEST_F(SearchOverwriteTest, LargePayloadsGoInSegmentsOfAtMostSegMax) {
    struct Case {
        uint32_t search, overwrite;  // bytes of each list
        std::vector<uint32_t> lengths;
    };
    // The cases sit exactly at the limit, one byte past it, and at two full segments plus 8000
    // bytes. In the last, segment 2 holds the final 8000 search bytes and then the start of the
    // overwrite list: segments are cut by byte count, not at the list boundary.
    const Case cases[] = {
        {60000, kSeg - 60000, {kSeg}},
        {60000, kSeg - 60000 + 1, {kSeg, 1}},
        {kSeg + 8000, kSeg, {kSeg, kSeg, 8000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search + c.overwrite);
        swplat::reset();
        EntryQueue search, overwrite;
        search.fill_to(c.search);
        overwrite.fill_to(c.overwrite);
        mts_msg_ref ref{};
        const acl_tcam_status st =
            run([&] { return send_to_node(search.get(), overwrite.get(), &ref, 12); });
        ASSERT_EQ(st, 0u);
        const swplat::Bytes all = cat({search.bytes(), overwrite.bytes()});
        ASSERT_EQ(sent_count(), c.lengths.size());
        size_t at = 0;
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            SCOPED_TRACE(i);
            const bool last = i + 1 == c.lengths.size();
            // Each segment repeats the full header; between segments of one request just the
            // segment number and the final mark differ. The counts and the offset describe the
            // whole request, not the piece being carried.
            Header h;
            h.seq = 12;
            h.segment = static_cast<uint32_t>(i + 1);
            h.total = 46 + c.search + c.overwrite;  // the whole request, in every segment
            h.final_seg = last ? 1 : 0;
            h.num_search = search.count();
            h.num_overwrite = overwrite.count();
            h.offset = c.search;
            const swplat::SentMessage &m = msg(i);
            ASSERT_EQ(m.iov_sizes.size(), 2u);
            EXPECT_EQ(m.iov_element(0), h.bytes());
            // Compared as a boolean so that a mismatch does not dump a whole segment of bytes into
            // the test output.
            EXPECT_TRUE(m.iov_element(1) == slice(all, at, c.lengths[i]));
            EXPECT_EQ(m.has_ref, last);  // the reply answers the final segment
            // Segmentation is expressed in the request's own header, so the transport's
            // segmentation option stays off.
            EXPECT_EQ(m.opts.segmented, 0u);
            EXPECT_EQ(m.opts.mode, 1u);
            EXPECT_EQ(m.dst.node, kNode);
            at += c.lengths[i];
        }
        EXPECT_EQ(alloc_.count, 1u);
        EXPECT_EQ(alloc_.live, 0u);
        mts_drop(handle_, &ref);
    }
}

TEST_F(SearchOverwriteTest, RefusedSegmentEndsTheRequestWithItsStatus) {
    // Positions count from 1. The lists total 2 * kSeg + 10 bytes, giving three segments, so the
    // first, a middle and the final send are each refused once.
    for (size_t refused : {1u, 2u, 3u}) {
        SCOPED_TRACE(refused);
        swplat::reset();
        EntryQueue search, overwrite;
        search.fill_to(kSeg);
        overwrite.fill_to(kSeg + 10);  // three segments
        swplat::fail_send(refused, 110);
        mts_msg_ref ref{};
        const acl_tcam_status st =
            run([&] { return send_to_node(search.get(), overwrite.get(), &ref); });
        // The transport error is kept in the low bits of the status: 110 is 0x6e.
        EXPECT_EQ(st, 0x804e006eu);
        ASSERT_EQ(sent_count(), refused);  // nothing after the refused segment
        // The service's log includes the refused message, which is why the count above equals the
        // refused position rather than one less.
        EXPECT_FALSE(msg(refused - 1).accepted);
        for (size_t i = 0; i < refused; ++i) EXPECT_EQ(msg(i).has_ref, i == 2);
        EXPECT_EQ(console_.err.rfind("Unable to send MTS message: ", 0), 0u);
        EXPECT_EQ(alloc_.live, 0u);
        EXPECT_EQ(swplat::outstanding_refs(), 0u);  // a refused send hands out no reference
    }
}

TEST_F(SearchOverwriteTest, RefusedRequestsAllocateAndSendNothing) {
    swplat::Interface no_tcam;  // a port channel of a subtype that has no TCAM
    no_tcam.type = 4;
    no_tcam.pc_subtype = 3;
    swplat::add_interface(0x04000003, no_tcam);
    swplat::Interface eth;
    eth.type = 1;
    swplat::add_interface(kIf, eth);
    // Makes the lookup for kIf fail with 0x77, a value the request has to hand back unchanged.
    swplat::fail_query(swplat::Query::phy_eth_fields, 0x77, 0, kIf);

    // Entry records whose declared sizes add up to more than 32 bits; only
    // their size words are ever read.
    std::array<swplat::Bytes, 2> huge = {be32(0x80000000u), be32(0x80000000u)};
    // The two sizes add up to 0x100000000, which is 0 in 32 bits, so a wrapped sum would look like
    // an empty payload. The elements point into huge, which must outlive the queues.
    std::array<gen_queue_elem, 2> elems{{{nullptr, huge[0].data()}, {nullptr, huge[1].data()}}};
    gen_queue both_huge{}, one_huge{}, other_huge{};
    enqueue_tail(&both_huge, &elems[0]);
    enqueue_tail(&both_huge, &elems[1]);
    // Two more elements are needed because those above are already linked into both_huge. Each of
    // these queues fits in 32 bits by itself; the overflow appears when the lists are added
    // together.
    gen_queue_elem lone_a{nullptr, huge[0].data()}, lone_b{nullptr, huge[1].data()};
    enqueue_tail(&one_huge, &lone_a);
    enqueue_tail(&other_huge, &lone_b);

    EntryQueue entries;
    entries.add(20);
    struct Case {
        const char *name;
        uint32_t if_index;
        uint32_t flags;
        gen_queue *search;
        gen_queue *overwrite;
        acl_tcam_status status;
        std::string console;  // after the event line, up to the first sum line
    };
    const Case cases[] = {
        {"not a TCAM interface", 0x04000003, 0, entries.get(), nullptr,
         ACL_TCAM_ERR_NOT_TCAM_INTF, "Request made on a non TCAM associated interface: 4000003\n"},
        {"interface without Ethernet fields", kIf, 0, entries.get(), nullptr, 0x77, ""},
        {"search entries past 32 bits", kNode, ACL_TCAM_FLAG_NODE_ADDR, &both_huge, nullptr,
         ACL_TCAM_ERR_INVALID_ARG, kChooseNode},
        {"both lists past 32 bits", kNode, ACL_TCAM_FLAG_NODE_ADDR, &one_huge, &other_huge,
         ACL_TCAM_ERR_INVALID_ARG, kChooseNode},
    };
    // There is no reset between cases, because the interfaces and the failing query set up above
    // must stay in place. The count of sent messages therefore covers all cases so far.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const acl_tcam_status st = run([&] {
            return acl_tcam_send_search_and_overwrite_entry(handle_, 0, 0, c.if_index, 0, c.flags,
                                                            c.search, c.overwrite, 0, 0, nullptr);
        });
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(alloc_.count, 0u);
        EXPECT_EQ(sent_count(), 0u);
        // Cuts the output at the first sum line, so the test does not fix how many sums are
        // printed before the overflow is noticed. Without a sum line, find gives npos and the
        // whole output is compared.
        EXPECT_EQ(console_.out.substr(0, console_.out.find("Current Sum")), kEvent + c.console);
        EXPECT_EQ(console_.out.find("TCAM Instance"), std::string::npos);
    }
}

TEST_F(SearchOverwriteTest, UnallocatedPayloadSendsNothing) {
    EntryQueue search, overwrite;
    search.add(19);
    overwrite.add(24);
    const acl_tcam_status st =
        run([&] { return send_to_node(search.get(), overwrite.get(), nullptr); }, 1);
    EXPECT_EQ(st, ACL_TCAM_ERR_NO_MEMORY);
    EXPECT_EQ(alloc_.failed, 1u);
    EXPECT_EQ(alloc_.live, 0u);
    EXPECT_EQ(sent_count(), 0u);
}

}  // namespace
