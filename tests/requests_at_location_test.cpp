// Program entries at location: one message with the 26-byte at-location
// header, ordinary or high-priority SAP.
#include "requests_support.h"

namespace {

// Goes in the interface argument together with ACL_TCAM_FLAG_NODE_ADDR and then needs no
// registered interface. It is rotated by one byte like an interface index, so 0x00000302 appears
// in the header as 00 03 02 00.
constexpr uint32_t kNode = 0x302;
constexpr uint32_t kIf = 0x01080000;  // hton_if_index: 08 00 00 01

const std::string kEvent = "ACL TCAM Event! acl_tcam_send_program_entries_at_location\n";
const std::string kEventHi =
    "ACL TCAM Event! acl_tcam_send_program_entries_at_location_hi_priority\n";

// Adds no setup, so a test registers the interfaces and modules it needs. With the inherited
// run(), console_ and alloc_ describe the latest call, while swplat's sent and receive counts add
// up until swplat::reset().
class AtLocationTest : public RequestTest {};

// The header has the sequence number at 0, instance at 4, region at 5, flags at 6, top-to-bottom
// word at 10, interface at 14, location at 18 and entry count at 22. Instance and region keep
// their low byte: 0x301 becomes 01 and 0x1fe becomes fe, printed as 254.
TEST_F(AtLocationTest, HeaderFieldsSitAtTheirOffsets) {
    add_intf(kIf, 1, 2);
    swplat::add_module(2, kPlainCard);
    EntryQueue q;
    q.add(19).add(40);
    mts_msg_ref ref{};
    ASSERT_EQ(run([&] {
                  return acl_tcam_send_program_entries_at_location(
                      handle_, kIf, 0x301, 0x1fe, 0x11223344, 0x01020304, 0x10, q.get(), 0x55,
                      &ref);
              }),
              0u);
    // The numbers mix bases: ifIndex and Flags are hexadecimal, the others decimal, so 0x11223344
    // reads 287454020 while flag 0x10 reads 10. The payload size is 19 + 40 = 59.
    EXPECT_EQ(console_.out, kEvent + assembly_text(q.sizes()) +
                                "TCAM  Instance: 1\n"
                                "Num Entries   : 2\n"
                                "location      : 16909060\n"
                                "region_id     : 254\n"
                                "ifIndex       : 1080000\n"
                                "Flags         : 10\n"
                                "Top2Bottom    : 287454020\n"
                                "Sequence Num  : 85\n"
                                "Header Size   : 26\n"
                                "Payload Size  : 59\n"
                                "Number of IOVEC buffers: 2\n");
    ASSERT_EQ(sent_count(), 1u);
    const swplat::SentMessage &m = msg(0);
    EXPECT_EQ(m.payload, cat({hex("00000055 01 fe 00000010 11223344 08000001 01020304 00000002"),
                              q.bytes()}));
    expect_one_message(m, 710u, node_of_slot(2), 906u);
    mts_drop(handle_, &ref);
}

// Size does not change the number of messages: even 2 * ACL_TCAM_SEG_MAX + 3 bytes, which would
// take three segments if split, leave as one header element and one payload element.
TEST_F(AtLocationTest, EmptyQueueAndLargePayloadEachGoInOneMessage) {
    for (uint32_t size : {0u, 2 * ACL_TCAM_SEG_MAX + 3}) {
        SCOPED_TRACE(size);
        // Without the reset the second pass would count two messages, and msg(0) would still be
        // the empty one.
        swplat::reset();
        EntryQueue q;
        q.fill_to(size);
        ASSERT_EQ(run([&] {
                      return acl_tcam_send_program_entries_at_location(
                          handle_, kNode, 0, 0, 0, 7, ACL_TCAM_FLAG_NODE_ADDR, q.get(), 1, nullptr);
                  }),
                  0u);
        ASSERT_EQ(sent_count(), 1u);
        ASSERT_EQ(msg(0).iov_sizes.size(), 2u);
        EXPECT_EQ(msg(0).iov_element(0),
                  cat({hex("00000001 00 00 00000001 00000000 00030200 00000007"), be32(q.count())}));
        EXPECT_TRUE(msg(0).iov_element(1) == q.bytes());
    }
}

// The high-priority sender takes the node from the interface, here slot 4, but replaces the
// resolved SAP with 940.
TEST_F(AtLocationTest, HighPriorityGoesToSap940EvenForAnIpsInterface) {
    add_intf(kIf, 13, 4);  // resolution alone would choose SAP 1472
    swplat::add_module(4, kIpsCard);
    EntryQueue q;
    q.add(20);
    ASSERT_EQ(run([&] {
                  return acl_tcam_send_program_entries_at_location_hi_priority(
                      handle_, kIf, 0, 1, 0, 0, 0, q.get(), 2, nullptr);
              }),
              0u);
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_EQ(msg(0).dst.node, node_of_slot(4));
    EXPECT_EQ(msg(0).dst.sap, 940u);
    EXPECT_EQ(msg(0).opcode, 710u);
    EXPECT_EQ(console_.out.rfind(kEventHi, 0), 0u);
    // Same message as the ordinary priority.
    const swplat::Bytes hi = msg(0).payload;
    // hi is a copy and survives the reset. The interface and card are registered again so that the
    // ordinary sender resolves the same target.
    swplat::reset();
    add_intf(kIf, 13, 4);
    swplat::add_module(4, kIpsCard);
    ASSERT_EQ(run([&] {
                  return acl_tcam_send_program_entries_at_location(handle_, kIf, 0, 1, 0, 0, 0,
                                                                   q.get(), 2, nullptr);
              }),
              0u);
    EXPECT_EQ(msg(0).dst.sap, 1472u);
    EXPECT_EQ(msg(0).payload, hi);
}

TEST_F(AtLocationTest, RefusalsSendAndAllocateNothing) {
    EntryQueue q;
    q.add(20);
    EXPECT_EQ(run([&] {
                  return acl_tcam_send_program_entries_at_location(
                      handle_, kNode, 0, 0, 0, 0, ACL_TCAM_FLAG_NODE_ADDR, nullptr, 1, nullptr);
              }),
              ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(alloc_.count, 0u);
    // An interface the index map does not know: resolution's own code.
    add_intf(kIf, 1, 2);
    // The failing lookup's code 0x77 must come back unchanged, not turned into an ACL_TCAM_ERR
    // value.
    swplat::fail_query(swplat::Query::idxmap_node, 0x77, 0, kIf);
    EXPECT_EQ(run([&] {
                  return acl_tcam_send_program_entries_at_location(handle_, kIf, 0, 0, 0, 0, 0,
                                                                   q.get(), 1, nullptr);
              }),
              0x77u);
    EXPECT_EQ(alloc_.count, 0u);
    EXPECT_EQ(sent_count(), 0u);
}

TEST_F(AtLocationTest, SynchronousCallAndDecoder) {
    EntryQueue q;
    q.add(20);
    // The reply holds the status at 0, a word the decoder skips at 4 and the sequence number at 8.
    // The call returns that status as its own result.
    swplat::script_reply(cat({be32(0x404e1234), be32(0), be32(0)}));
    EXPECT_EQ(run([&] {
                  return acl_tcam_program_entries_at_location(handle_, kNode, 0, 0, 0, 0,
                                                              ACL_TCAM_FLAG_NODE_ADDR, q.get());
              }),
              0x404e1234u);
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_EQ(slice(msg(0).payload, 0, 4), be32(0));
    EXPECT_TRUE(msg(0).has_ref);
    EXPECT_EQ(swplat::recv_count(), 1u);

    swplat::script_reply(std::nullopt);
    EXPECT_EQ(run([&] {
                  return acl_tcam_program_entries_at_location(handle_, kNode, 0, 0, 0, 0,
                                                              ACL_TCAM_FLAG_NODE_ADDR, q.get());
              }),
              ACL_TCAM_ERR_NO_PAYLOAD);

    // A fourth word is accepted and ignored; status 3 comes from offset 0 and sequence number 77
    // from offset 8.
    mts_msg_ref reply = receive(cat({be32(3), be32(9), be32(77), be32(5)}));
    uint32_t seq = 0, status = 0;
    EXPECT_EQ(run([&] { return acl_tcam_parse_program_entries_at_location(&reply, &seq, &status); }),
              0u);
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(seq, 77u);
    EXPECT_EQ(console_.out, "Seq#   : 77\n");
    mts_drop(handle_, &reply);

    // Eight bytes contain a whole status but not the word at 8. The reply is refused before
    // anything is written, so both outputs keep 0xabc.
    reply = receive(hex("00000003 00000009"));
    seq = status = 0xabc;
    EXPECT_EQ(acl_tcam_parse_program_entries_at_location(&reply, &seq, &status),
              ACL_TCAM_ERR_NO_PAYLOAD);
    EXPECT_EQ(seq, 0xabcu);
    EXPECT_EQ(status, 0xabcu);
    mts_drop(handle_, &reply);
}

}  // namespace
