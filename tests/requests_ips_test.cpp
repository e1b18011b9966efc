// IPS program and delete requests: the target check, the destination rules
// for an interface and / or a node, and the ordinary messages they carry.
#include "requests_support.h"

namespace {

// A node address holds the slot plus one above a low byte of 2, so slot 2 gives 0x302, slot 3
// gives 0x402 and slot 6 gives 0x702.
constexpr uint8_t kIpsSlot = 2;    // node 0x302
constexpr uint8_t kIpsSlot2 = 3;   // node 0x402
constexpr uint8_t kPlainSlot = 6;  // node 0x702
// The first two interfaces share a slot but not a type, and the type decides the SAP: type 13 is
// reached at 1472, type 1 at 906 even though its card is an IPS linecard.
constexpr uint32_t kIpsFc = 0x01080000;     // type 1 on the IPS card
constexpr uint32_t kIpsOther = 0x0d080000;  // type 13 on the IPS card
constexpr uint32_t kPlainIf = 0x01100000;   // type 1 on another card

const std::string kEventProgram = "ACL TCAM Event! acl_tcam_send_program_entries_for_ips\n";
const std::string kEventDelete = "ACL TCAM Event! acl_tcam_send_delete_entries_for_ips\n";

class IpsTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        chassis();
    }
    // Static and separate from SetUp because swplat::reset() forgets modules and interfaces;
    // each_sender has to install them again before each run.
    static void chassis() {
        swplat::add_module(kIpsSlot, kIpsCard);
        swplat::add_module(kIpsSlot2, kIpsCard);
        swplat::add_module(kPlainSlot, kPlainCard);
        add_intf(kIpsFc, 1, kIpsSlot);
        add_intf(kIpsOther, 13, kIpsSlot);
        add_intf(kPlainIf, 1, kPlainSlot);
    }
    // Runs body(c, is_program, q) for every case with each sender, on a fresh
    // platform with the same chassis and a queue of one 20-byte entry.
    template <class Case, size_t N, class Body>
    static void each_sender(const Case (&cases)[N], Body body) {
        for (const Case &c : cases) {
            // Both senders get the same case, so a difference between them has to be spelled out
            // in the case or in the body through is_program.
            for (bool is_program : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + (is_program ? " (program)" : " (delete)"));
                swplat::reset();
                chassis();
                EntryQueue q;
                q.add(20);
                body(c, is_program, q);
            }
        }
    }
    // The program or the delete sender: instance 1, region 2, VSAN 3, no
    // flags, sequence number 4.
    acl_tcam_status send(bool is_program, uint32_t if_index, uint32_t node, EntryQueue &q,
                         mts_msg_ref *ref) {
        return run([&] {
            return is_program ? acl_tcam_send_program_entries_for_ips(handle_, 1, 2, if_index,
                                                                      node, 3, 0, q.get(), 4, ref)
                              : acl_tcam_send_delete_entries_for_ips(handle_, 1, 2, if_index,
                                                                     node, 3, 0, q.get(), 4, ref);
        });
    }
};

// When a node is given, the target check goes by the node and not by the interface: kIpsFc sits on
// an IPS card, yet the request is skipped because the node belongs to the plain card. A skipped
// request returns 0, like a sent one.
TEST_F(IpsTest, TargetsThatAreNotIpsLinecardsAreLeftAlone) {
    EntryQueue q;
    q.add(20);
    EXPECT_EQ(run([&] {
                  return acl_tcam_send_program_entries_for_ips(handle_, 0, 0, kPlainIf, 0, 1, 0,
                                                               q.get(), 0, nullptr);
              }),
              0u);
    EXPECT_EQ(console_.out, "");  // the program sender asks before printing
    EXPECT_EQ(alloc_.count, 0u);
    EXPECT_EQ(run([&] {
                  return acl_tcam_send_program_entries_for_ips(
                      handle_, 0, 0, kIpsFc, node_of_slot(kPlainSlot), 1, 0, q.get(), 0, nullptr);
              }),
              0u);
    EXPECT_EQ(console_.out, "");
    EXPECT_EQ(run([&] {
                  return acl_tcam_send_delete_entries_for_ips(handle_, 0, 0, kIpsFc,
                                                              node_of_slot(kPlainSlot), 1, 0,
                                                              q.get(), 0, nullptr);
              }),
              0u);
    EXPECT_EQ(console_.out, kEventDelete);  // the delete sender asks after its first line
    EXPECT_EQ(alloc_.count, 0u);
    // There is no reset between the three calls, so this one count covers them all.
    EXPECT_EQ(sent_count(), 0u);
}

// Whether the target is an IPS linecard: without an interface the program
// sender asks about the node alone, as the delete sender always does.  A
// skipped request returns 0 with the caller's reference cleared.
TEST_F(IpsTest, TargetCheckWithAndWithoutAnInterface) {
    const mts_msg_ref cleared{};
    struct Case {
        const char *name;
        uint32_t if_index;
        uint32_t node;
        bool sent;
        std::string program_head;  // console up to the payload assembly
        std::string delete_head;
    };
    // The node-only rows show where the senders differ: for the plain card the program sender
    // stays silent, while the delete sender has already printed its event line. In the last row
    // the delete sender's card lookup fails with 0x804e0013, and the request is still sent to the
    // interface's node.
    const Case cases[] = {
        {"no interface, IPS node", 0, node_of_slot(kIpsSlot), true, kEventProgram,
         kEventDelete},
        {"no interface, ordinary node", 0, node_of_slot(kPlainSlot), false, "", kEventDelete},
        // The delete sender asks about node 0 (slot 0xff, no module) and goes on.
        {"IPS interface, no node", kIpsOther, 0, true, kEventProgram,
         kEventDelete + "Error in getting sw_card_id ret 0x804e0013\n"},
    };
    each_sender(cases, [&](const Case &c, bool is_program, EntryQueue &q) {
        mts_msg_ref ref;
        // Filled with a non-zero pattern so that clearing is visible; a reference that was zero
        // from the start would pass without the sender touching it.
        std::memset(&ref, 0xa5, sizeof ref);
        ASSERT_EQ(send(is_program, c.if_index, c.node, q, &ref), 0u);
        const std::string &head = is_program ? c.program_head : c.delete_head;
        EXPECT_EQ(console_.out.substr(0, head.size()), head);
        if (!c.sent) {
            // Equality with the head, not just a matching start, shows that no payload assembly
            // was begun for a skipped target.
            EXPECT_EQ(console_.out, head);
            EXPECT_EQ(sent_count(), 0u);
            EXPECT_EQ(alloc_.count, 0u);
            EXPECT_EQ(std::memcmp(&ref, &cleared, sizeof ref), 0) << "reference not cleared";
            // Leaves only this body; each_sender goes on with the next sender or case.
            return;
        }
        // The text "Current Sum: 20" is 15 characters long. It is the first assembly line for the
        // single 20-byte entry, and it must follow the head directly.
        EXPECT_EQ(console_.out.substr(head.size(), 15), "Current Sum: 20");
        ASSERT_EQ(sent_count(), 1u);
        EXPECT_EQ(msg(0).dst.node, node_of_slot(kIpsSlot));
        EXPECT_EQ(msg(0).dst.sap, 1472u);
        EXPECT_TRUE(msg(0).has_ref);
        mts_drop(handle_, &ref);  // the sent request, released exactly once
    });
}

TEST_F(IpsTest, DestinationFollowsTheInterfaceAndTheNode) {
    struct Case {
        const char *name;
        uint32_t if_index;
        uint32_t node;
        mts_addr dst;
        uint32_t if_wire;  // interface index in the header
    };
    // A given node wins over the interface's own node: in the last row kIpsOther is on slot 2, but
    // the message goes to slot 3. The interface index is still sent in the header, and is 0 when
    // no interface was given.
    const Case cases[] = {
        {"node only", 0, node_of_slot(kIpsSlot), {node_of_slot(kIpsSlot), 1472}, 0},
        {"IPS interface", kIpsOther, 0, {node_of_slot(kIpsSlot), 1472},
         swplat::hton_if_index_of(kIpsOther)},
        {"ordinary interface on the IPS card", kIpsFc, 0, {node_of_slot(kIpsSlot), 906},
         swplat::hton_if_index_of(kIpsFc)},
        {"interface and node", kIpsOther, node_of_slot(kIpsSlot2),
         {node_of_slot(kIpsSlot2), 1472}, swplat::hton_if_index_of(kIpsOther)},
    };
    each_sender(cases, [&](const Case &c, bool is_program, EntryQueue &q) {
        ASSERT_EQ(send(is_program, c.if_index, c.node, q, nullptr), 0u);
        ASSERT_EQ(sent_count(), 1u);
        const swplat::SentMessage &m = msg(0);
        EXPECT_EQ(m.dst.node, c.dst.node);
        EXPECT_EQ(m.dst.sap, c.dst.sap);
        EXPECT_EQ(m.opcode, is_program ? 701u : 703u);
        // The program header is four words, two bytes and five words, 38 bytes, and its third word
        // is the total 38 + 20 = 58. The delete header has no segment fields: one word, two bytes
        // and five words make 26. The entries follow directly in both.
        const swplat::Bytes header =
            is_program ? cat({be32(4), be32(1), be32(58), be32(1), hex("01 02"), be32(0),
                              be32(0), be32(1), be32(c.if_wire), be32(3)})
                       : cat({be32(4), hex("01 02"), be32(0), be32(1), be32(c.if_wire),
                              be32(3), be32(0)});
        EXPECT_EQ(m.payload, cat({header, q.bytes()}));
        // The program sender sets the segmented option even when everything fits in one message;
        // the delete sender leaves it at 0.
        EXPECT_EQ(m.opts.segmented, is_program ? 1u : 0u);
    });
}

TEST_F(IpsTest, ProgramPrintsTheOrdinaryLinesAndSegments) {
    EntryQueue q;
    // One byte over the segment limit gives the smallest split: a full first segment and a second
    // one with a single byte.
    q.fill_to(ACL_TCAM_SEG_MAX + 1);
    mts_msg_ref ref{};
    ASSERT_EQ(run([&] {
                  return acl_tcam_send_program_entries_for_ips(
                      handle_, 0, 5, 0, node_of_slot(kIpsSlot), 9, 0x8, q.get(), 11, &ref);
              }),
              0u);
    // The summary comes once, then one block for each segment. "Total Size" here counts the
    // entries alone, while the total in the header also includes the 38 header bytes.
    EXPECT_EQ(console_.out,
              kEventProgram +
                  assembly_text(q.sizes()) +
                  fmt("TCAM  Instance: 0\nNum Entries   : %d\nregion_id     : 5\n"
                      "ifIndex       : 0\nVSAN Num      : 9\nFlags         : 8\n"
                      "Sequence Num  : 11\nTotal Size    : %d\n",
                      q.count(), ACL_TCAM_SEG_MAX + 1) +
                  fmt("Header Size   : 38\nPayload Size  : %d\nfinal Seg     : 0\n"
                      "Segment Num   : 1\n",
                      ACL_TCAM_SEG_MAX) +
                  "Header Size   : 38\nPayload Size  : 1\nfinal Seg     : 1\nSegment Num   : 2\n");
    ASSERT_EQ(sent_count(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(msg(i).dst.node, node_of_slot(kIpsSlot));
        EXPECT_EQ(msg(i).dst.sap, 1472u);
        // Only the final segment carries a reference, so a single reply answers the whole request.
        EXPECT_EQ(msg(i).has_ref, i == 1);
        // Bytes 8 to 11 of the header hold the size of the whole request, not of the segment, and
        // so are the same in both messages.
        EXPECT_EQ(slice(msg(i).iov_element(0), 8, 4), be32(38 + ACL_TCAM_SEG_MAX + 1));
    }
    mts_drop(handle_, &ref);
}

// This sender prints the interface index in decimal: 0x0d080000 is 218628096. A change to
// hexadecimal would alter the expected text.
TEST_F(IpsTest, DeletePrintsTheOrdinaryLines) {
    EntryQueue q;
    q.add(24);
    ASSERT_EQ(run([&] {
                  return acl_tcam_send_delete_entries_for_ips(handle_, 1, 2, kIpsOther, 0, 7, 0x4,
                                                              q.get(), 3, nullptr);
              }),
              0u);
    // Without a node the IPS question is about slot 0xff, which has no module.
    EXPECT_EQ(console_.out, kEventDelete + "Error in getting sw_card_id ret 0x804e0013\n" +
                                assembly_text(q.sizes()) +
                                "TCAM  Instance: 1\n"
                                "Num Enties    : 0\n"
                                "region_id     : 2\n"
                                "if_index      : 218628096\n"
                                "VSAN Num      : 7\n"
                                "Flags         : 4\n"
                                "Sequence Num  : 3\n"
                                "Header Size   : 26\n"
                                "Payload Size  : 24\n"
                                "Number of IOVEC buffers: 2\n");
}

TEST_F(IpsTest, NullQueueAndResolutionFailureSendNothing) {
    // The interface is a valid IPS target, so the null queue is the only thing wrong and gives an
    // error instead of the quiet 0 of a skipped request.
    EXPECT_EQ(run([&] {
                  return acl_tcam_send_program_entries_for_ips(handle_, 0, 0, kIpsOther, 0, 0, 0,
                                                               nullptr, 0, nullptr);
              }),
              ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(run([&] {
                  return acl_tcam_send_delete_entries_for_ips(handle_, 0, 0, kIpsOther, 0, 0, 0,
                                                              nullptr, 0, nullptr);
              }),
              ACL_TCAM_ERR_INVALID_ARG);
    EntryQueue q;
    q.add(20);
    // The lookup error 0x66 must come back unchanged. It also has to surface before the entries
    // are copied, which the allocation count of 0 below confirms.
    swplat::fail_query(swplat::Query::idxmap_node, 0x66, 0, kIpsOther);
    EXPECT_EQ(run([&] {
                  return acl_tcam_send_program_entries_for_ips(handle_, 0, 0, kIpsOther, 0, 0, 0,
                                                               q.get(), 0, nullptr);
              }),
              0x66u);
    EXPECT_EQ(alloc_.count, 0u);
    EXPECT_EQ(sent_count(), 0u);
}

}  // namespace
