// Gen-6 program and delete requests: admission (required flag, STROM
// destination) and the 42- and 30-byte headers.
#include "requests_support.h"

namespace {

// Checks that the gen-6 program and delete requests are admitted only with the required flag and a
// STROM linecard as destination, and that admitted ones have the right header bytes and log text.
// A request logs its event line, tests the flag, resolves the destination, tests the card, and
// then looks at the queue. The tests follow that order by checking which lookups, log lines and
// allocations had happened when a request was refused. The fixture's chassis has one STROM and one
// IPS card, so both outcomes of the card test can be reached by interface or by node.
constexpr uint32_t kReqd = ACL_TCAM_GEN6_REQD_FLAG;
constexpr uint32_t kIf = 0x01080000;     // hton_if_index: 08 00 00 01
constexpr uint8_t kStromSlot = 4;        // node 0x502
constexpr uint8_t kIpsSlot = 5;          // node 0x602
constexpr uint32_t kIpsIf = 0x01090000;  // an FC interface on the IPS card

const std::string kEventProgram = "ACL TCAM Event! acl_tcam_send_program_entries_gen_6\n";
const std::string kEventDelete = "ACL TCAM Event! acl_tcam_send_delete_entries_gen_6\n";

// The chassis has to be rebuilt after each swplat::reset(), which is why chassis() is separate
// from SetUp() and static. Both interfaces have type 1 and differ in the slot, so the card is what
// separates an accepted request from a refused one.
class Gen6Test : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        chassis();
    }
    static void chassis() {
        swplat::add_module(kStromSlot, kStromCard);
        swplat::add_module(kIpsSlot, kIpsCard);
        add_intf(kIf, 1, kStromSlot);
        add_intf(kIpsIf, 1, kIpsSlot);
    }

    // Fills the arguments that play no part in admission with zeros and passes no reference, so a
    // test names just the interface, the flags and the queue.
    acl_tcam_status program(uint32_t if_index, uint32_t flags, gen_queue *q) {
        return acl_tcam_send_program_entries_gen_6(handle_, 0, 0, if_index, 0, flags, 0, q, 0,
                                                   nullptr);
    }
    acl_tcam_status remove(uint32_t if_index, uint32_t flags, gen_queue *q) {
        return acl_tcam_send_delete_entries_gen_6(handle_, 0, 0, if_index, 0, flags, 0, q, 0,
                                                  nullptr);
    }
};

// Both refusals return the same status, so the system log text is what tells them apart. The flag
// is tested first and needs no lookup.
TEST_F(Gen6Test, RefusedRequestsLogWhyAndSendNothing) {
    const std::string kNoFlag = "Using new req format with reqd flag not set";
    // Also logged when the card cannot be determined: a failed query counts as not STROM, and its
    // code, 0x55 here, does not reach the caller.
    const std::string kNotStrom = "Trying to send new MTS format to non STROM linecard";
    struct Case {
        const char *name;
        uint32_t if_index;
        uint32_t flags;
        int fail_slot;  // non-zero: the interface's slot query fails with this code
        std::string log;
        bool resolves;  // destination resolution is reached
    };
    const Case cases[] = {
        {"flag missing", node_of_slot(kStromSlot), ACL_TCAM_FLAG_NODE_ADDR, 0, kNoFlag, false},
        {"flag missing on an interface", kIf, 0, 0, kNoFlag, false},
        {"not a STROM linecard", kIpsIf, kReqd, 0, kNotStrom, true},
        {"not a STROM node", node_of_slot(kIpsSlot), kReqd | ACL_TCAM_FLAG_NODE_ADDR, 0, kNotStrom,
         true},
        {"STROM query fails", kIf, kReqd, 0x55, kNotStrom, true},
    };
    for (const Case &c : cases) {
        for (bool is_program : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (is_program ? " (program)" : " (delete)"));
            swplat::reset();
            chassis();
            // Scripted after chassis() so that the interface is fully registered and the slot
            // query is the one thing that goes wrong.
            if (c.fail_slot != 0) swplat::fail_query(swplat::Query::get_slot, c.fail_slot, 0, kIf);
            EntryQueue q;
            q.add(20);
            EXPECT_EQ(run([&] {
                          return is_program ? program(c.if_index, c.flags, q.get())
                                            : remove(c.if_index, c.flags, q.get());
                      }),
                      ACL_TCAM_ERR_FORMAT);
            EXPECT_EQ(sent_count(), 0u);
            // The queue holds a valid 20-byte entry, yet no payload is assembled: admission comes
            // before any allocation.
            EXPECT_EQ(alloc_.count, 0u);
            ASSERT_EQ(swplat::syslog_lines().size(), 1u);
            EXPECT_EQ(swplat::syslog_lines()[0].severity, 2);
            EXPECT_EQ(swplat::syslog_lines()[0].text, c.log);
            const std::string &event = is_program ? kEventProgram : kEventDelete;
            if (c.resolves) {
                // A prefix test, because resolving a destination may print lines of its own after
                // the event line.
                EXPECT_EQ(console_.out.rfind(event, 0), 0u);
            } else {
                EXPECT_EQ(console_.out, event);  // refused before resolution
                EXPECT_EQ(swplat::query_count(swplat::Query::pdb_mod_info), 0u);
                EXPECT_EQ(swplat::query_count(swplat::Query::idxmap_node), 0u);
            }
        }
    }
}

// In this form the interface argument is a node address, so the slot comes from the node, 0x502
// giving 4, and the interface's slot is not queried.
TEST_F(Gen6Test, NodeAddressFormAsksAboutTheNodesSlot) {
    EntryQueue q;
    q.add(20);
    EXPECT_EQ(run([&] {
                  return program(node_of_slot(kStromSlot), kReqd | ACL_TCAM_FLAG_NODE_ADDR, q.get());
              }),
              0u);
    EXPECT_EQ(swplat::query_keys(swplat::Query::pdb_mod_info), std::vector<uint32_t>{kStromSlot});
    EXPECT_EQ(swplat::query_count(swplat::Query::get_slot), 0u);
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_EQ(msg(0).dst.node, node_of_slot(kStromSlot));
    EXPECT_EQ(msg(0).dst.sap, 906u);
}

TEST_F(Gen6Test, ProgramHeaderCarriesTheGen6WordAfterTheFlags) {
    EntryQueue q;
    // The two entries make a payload of 28 + 36 = 64 bytes, so the total in the header is 42 + 64
    // = 106, or 0x6a.
    q.add(28).add(36);
    mts_msg_ref ref{};
    ASSERT_EQ(run([&] {
                  return acl_tcam_send_program_entries_gen_6(handle_, 1, 9, kIf, 300, kReqd | 0x10,
                                                             0xc0ffee01, q.get(), 5, &ref);
              }),
              0u);
    // The log prints the interface index in hexadecimal and the VSAN in decimal. The gen-6 word,
    // c0ffee01, appears in the header but has no line here.
    EXPECT_EQ(console_.out, kEventProgram + assembly_text(q.sizes()) +
                                "TCAM  Instance: 1\n"
                                "Num Entries   : 2\n"
                                "region_id     : 9\n"
                                "ifIndex       : 1080000\n"
                                "VSAN Num      : 300\n"
                                "Flags         : 400010\n"
                                "Sequence Num  : 5\n"
                                "Total Size    : 64\n"
                                "Header Size   : 42\n"
                                "Payload Size  : 64\n"
                                "final Seg     : 1\n"
                                "Segment Num   : 1\n");
    ASSERT_EQ(sent_count(), 1u);
    const swplat::SentMessage &m = msg(0);
    EXPECT_EQ(m.payload, cat({hex("00000005 00000001 0000006a 00000001 01 09 00400010 c0ffee01"
                                  "00000000 00000002 08000001 0000012c"),
                              q.bytes()}));
    EXPECT_EQ(m.opcode, 701u);
    EXPECT_EQ(m.dst.node, node_of_slot(kStromSlot));
    // Set although the request fits in one message; the delete request below leaves it at 0.
    EXPECT_EQ(m.opts.segmented, 1u);
    EXPECT_TRUE(m.has_ref);
    mts_drop(handle_, &ref);
}

TEST_F(Gen6Test, ProgramSegmentsLikeTheOrdinaryRequest) {
    EntryQueue q;
    // One byte over the limit, the smallest queue that needs a second message; that message
    // carries a single payload byte.
    q.fill_to(ACL_TCAM_SEG_MAX + 1);
    mts_msg_ref ref{};
    ASSERT_EQ(run([&] {
                  return acl_tcam_send_program_entries_gen_6(handle_, 0, 0, kIf, 0, kReqd, 7,
                                                             q.get(), 0, &ref);
              }),
              0u);
    ASSERT_EQ(sent_count(), 2u);
    // The total describes the whole request and counts the header once, although both messages
    // carry a header.
    const uint32_t total = 42 + ACL_TCAM_SEG_MAX + 1;
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The header is repeated with two changes: the segment number counts from 1, and the word
        // after the total becomes 1 on the last segment. The entry count is that of the whole
        // queue in both.
        EXPECT_EQ(msg(i).iov_element(0), cat({be32(0), be32(i + 1), be32(total), be32(i), hex("00 00"),
                                      be32(kReqd), be32(7), be32(0), be32(q.count()),
                                      hex("08000001 00000000")}));
        EXPECT_TRUE(msg(i).iov_element(1) ==
                    slice(q.bytes(), i * ACL_TCAM_SEG_MAX, i == 0 ? ACL_TCAM_SEG_MAX : 1));
        // The reference belongs to the last segment, so one reference stands for the whole
        // request.
        EXPECT_EQ(msg(i).has_ref, i == 1);
    }
    mts_drop(handle_, &ref);
}

// With flag 4 set, the entry count is sent and logged as 0 although two entries follow in the
// payload. The instance argument 0x201 is cut to its low byte, 01.
TEST_F(Gen6Test, DeleteHeaderCarriesTheGen6WordAndTheFlagFourRule) {
    EntryQueue q;
    q.add(20).add(24);
    mts_msg_ref ref{};
    ASSERT_EQ(run([&] {
                  return acl_tcam_send_delete_entries_gen_6(handle_, 0x201, 3, kIf, 12, kReqd | 4,
                                                            0x0badcafe, q.get(), 66, &ref);
              }),
              0u);
    // Unlike the program log, the index is printed in decimal: 17301504 is 0x01080000. The 30-byte
    // header has no segment number or total, so those lines are absent too.
    EXPECT_EQ(console_.out, kEventDelete + assembly_text(q.sizes()) +
                                "TCAM  Instance: 1\n"
                                "Num Enties    : 0\n"
                                "region_id     : 3\n"
                                "if_index      : 17301504\n"
                                "VSAN Num      : 12\n"
                                "Flags         : 400004\n"
                                "Sequence Num  : 66\n"
                                "Header Size   : 30\n"
                                "Payload Size  : 44\n"
                                "Number of IOVEC buffers: 2\n");
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_EQ(msg(0).payload,
              cat({hex("00000042 01 03 00400004 0badcafe 00000000 08000001 0000000c 00000000"),
                   q.bytes()}));
    EXPECT_EQ(msg(0).opcode, 703u);
    EXPECT_EQ(msg(0).opts.segmented, 0u);
    EXPECT_TRUE(msg(0).has_ref);
    mts_drop(handle_, &ref);
}

// Flag and card are both right here, so the status differs from the admission refusals and nothing
// reaches the system log.
TEST_F(Gen6Test, NullQueueIsRefusedAfterAdmission) {
    EXPECT_EQ(run([&] { return program(kIf, kReqd, nullptr); }), ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(run([&] { return remove(kIf, kReqd, nullptr); }), ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(sent_count(), 0u);
    EXPECT_TRUE(swplat::syslog_lines().empty());
}

}  // namespace
