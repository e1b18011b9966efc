// Delete entries: the 26-byte delete header, the 44-byte delete-at-location
// header, the decoder and the synchronous call.
#include "requests_support.h"

namespace {

constexpr uint32_t kNode = 0x302;
constexpr uint32_t kIf = 0x01080000;  // hton_if_index: 08 00 00 01

const std::string kEvent = "ACL TCAM Event! acl_tcam_send_delete_entries\n";
const std::string kEventLoc = "ACL TCAM Event! acl_tcam_send_delete_entries_at_location\n";

// Registers kIf on module 2 before each test, so requests by interface are expected at
// node_of_slot(2). Requests by kNode do not depend on this setup.
class DeleteTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        add_intf(kIf, 1, 2);
        swplat::add_module(2, kPlainCard);
    }
};

// The header has the sequence number at 0, the low bytes of 0x100 and 0x207 at 4 and 5, flags at
// 6, entry count at 10, interface at 14, VSAN at 18 and a zero word at 22. The count comes before
// the interface here, whereas the program-at-location header ends with it.
TEST_F(DeleteTest, DeleteHeaderThenTheEntries) {
    EntryQueue q;
    q.add(19).add(48).add(24);
    mts_msg_ref ref{};
    ASSERT_EQ(run([&] {
                  return acl_tcam_send_delete_entries(handle_, 0x100, 0x207, kIf, 0x1001, 0x20,
                                                      q.get(), 0x31, &ref);
              }),
              0u);
    // 19 + 48 + 24 gives the payload size of 91. The VSAN is decimal, so 0x1001 reads 4097, while
    // the flags stay hexadecimal.
    EXPECT_EQ(console_.out, kEvent + assembly_text(q.sizes()) +
                                "TCAM  Instance: 0\n"
                                "Num Enties    : 3\n"
                                "region_id     : 7\n"
                                "if_index      : 17301504\n"  // decimal in this form
                                "VSAN Num      : 4097\n"
                                "Flags         : 20\n"
                                "Sequence Num  : 49\n"
                                "Header Size   : 26\n"
                                "Payload Size  : 91\n"
                                "Number of IOVEC buffers: 2\n");
    ASSERT_EQ(sent_count(), 1u);
    const swplat::SentMessage &m = msg(0);
    EXPECT_EQ(m.payload, cat({hex("00000031 00 07 00000020 00000003 08000001 00001001 00000000"),
                              q.bytes()}));
    expect_one_message(m, 703u, node_of_slot(2), 906u);
    mts_drop(handle_, &ref);
}

// Flag 0x4 affects the count and not the payload: header and printed text say 0, yet all 60 bytes
// of the three entries still follow. The count can therefore not be used to work out the payload
// size.
TEST_F(DeleteTest, FlagFourSendsAZeroEntryCountWithTheEntries) {
    EntryQueue q;
    q.add(20).add(20).add(20);
    ASSERT_EQ(run([&] {
                  return acl_tcam_send_delete_entries(handle_, 1, 1, kIf, 1, 0x4, q.get(), 0,
                                                      nullptr);
              }),
              0u);
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_EQ(msg(0).payload, cat({hex("00000000 01 01 00000004 00000000 08000001 00000001 00000000"),
                                   q.bytes()}));
    EXPECT_NE(console_.out.find("Num Enties    : 0\n"), std::string::npos);
    // A null queue is still refused, after the header is filled.
    EXPECT_EQ(run([&] {
                  return acl_tcam_send_delete_entries(handle_, 1, 1, kIf, 1, 0x4, nullptr, 0,
                                                      nullptr);
              }),
              ACL_TCAM_ERR_INVALID_ARG);
    // alloc_.count covers just the latest run(), but sent_count() still includes the first
    // request, hence 0 here and 1 below.
    EXPECT_EQ(alloc_.count, 0u);
    EXPECT_EQ(sent_count(), 1u);
}

TEST_F(DeleteTest, EmptyQueueAndLargePayloadEachGoInOneMessage) {
    // ACL_TCAM_SEG_MAX + 1 is the smallest size that exceeds one segment, so a sender that split
    // its payload would show up here with a second message.
    for (uint32_t size : {0u, ACL_TCAM_SEG_MAX + 1}) {
        SCOPED_TRACE(size);
        // The reset clears the message of the previous pass. The request below names kNode with
        // ACL_TCAM_FLAG_NODE_ADDR, so it works without the interface registered in SetUp.
        swplat::reset();
        EntryQueue q;
        q.fill_to(size);
        ASSERT_EQ(run([&] {
                      return acl_tcam_send_delete_entries(handle_, 0, 0, kNode, 0,
                                                          ACL_TCAM_FLAG_NODE_ADDR, q.get(), 0,
                                                          nullptr);
                  }),
                  0u);
        ASSERT_EQ(sent_count(), 1u);
        EXPECT_EQ(msg(0).iov_element(0),
                  cat({hex("00000000 00 00 00000001"), be32(q.count()),
                       hex("00030200 00000000 00000000")}));
        EXPECT_TRUE(msg(0).iov_element(1) == q.bytes());
        EXPECT_NE(console_.out.find(fmt("Payload Size  : %d\n", size)), std::string::npos);
    }
}

// The 44 bytes are a 26-byte delete header and 18 more: sequence number, direction byte, location,
// another byte, interface and flags. Direction 0x1f2 is cut to f2 in both parts, and 0x3aa to aa.
// The 0x1001 in the VSAN word is not among the arguments; the sender puts it there itself.
TEST_F(DeleteTest, AtLocationHeaderRepeatsItsFieldsAndCarriesTheConstants) {
    EntryQueue q;
    q.add(24);
    mts_msg_ref ref{};
    ASSERT_EQ(run([&] {
                  return acl_tcam_send_delete_entries_at_location(handle_, 0x1f2, 0x01020304, 0x3aa,
                                                                  kIf, 0x40, q.get(), 0x0a0b0c0d,
                                                                  &ref);
              }),
              0u);
    // The direction is printed after it was cut to a byte: 0xf2 is 242, not the 498 that 0x1f2
    // would give.
    EXPECT_EQ(console_.out, kEventLoc + assembly_text(q.sizes()) +
                                "Location      : 16909060\n"
                                "direction     : 242\n"
                                "if_index      : 1080000\n"  // hexadecimal in this form
                                "Flags         : 40\n"
                                "Sequence Num  : 168496141\n"
                                "Header Size   : 44\n"
                                "Payload Size  : 24\n"
                                "Number of IOVEC buffers: 2\n");
    ASSERT_EQ(sent_count(), 1u);
    const swplat::SentMessage &m = msg(0);
    ASSERT_EQ(m.iov_sizes.size(), 2u);
    EXPECT_EQ(m.iov_element(0), hex("0a0b0c0d f2 00 00000040 00000001 08000001 00001001 00000000"
                            "0a0b0c0d f2 01020304 aa 08000001 00000040"));
    // The location starts at 26 + 4 + 1 = 31, behind the first header, the repeated sequence
    // number and the direction byte, so it is not word-aligned.
    EXPECT_EQ(slice(m.iov_element(0), 31, 4), hex("01 02 03 04"));
    EXPECT_TRUE(m.iov_element(1) == q.bytes());
    EXPECT_EQ(m.opcode, 703u);
    EXPECT_EQ(m.dst.sap, 906u);
    EXPECT_TRUE(m.has_ref);
    EXPECT_EQ(m.opts.segmented, 0u);
    EXPECT_EQ(alloc_.count, 1u);  // the payload; the header is on the stack
    // The payload buffer has been released by the time the call returns, on success as well as
    // after a refused send.
    EXPECT_EQ(alloc_.live, 0u);
    mts_drop(handle_, &ref);
}

TEST_F(DeleteTest, AtLocationRefusesANullQueueBeforeAllocating) {
    EXPECT_EQ(run([&] {
                  return acl_tcam_send_delete_entries_at_location(handle_, 0, 0, 0, kIf, 0,
                                                                  nullptr, 0, nullptr);
              }),
              ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(alloc_.count, 0u);
    // The event line comes out before the queue is checked, and the assembly text would come after
    // the check.
    EXPECT_EQ(console_.out, kEventLoc);
    EXPECT_EQ(sent_count(), 0u);
}

TEST_F(DeleteTest, RefusedSendFreesThePayload) {
    EntryQueue q;
    q.add(24);
    // The 1 picks the next send counted from here, which is why the failure is armed again before
    // the second request. Error 0x1005 becomes 0x005, and 110 is 0x06e.
    swplat::fail_send(1, 0x1005);
    EXPECT_EQ(run([&] {
                  return acl_tcam_send_delete_entries_at_location(handle_, 0, 0, 0, kIf, 0,
                                                                  q.get(), 0, nullptr);
              }),
              0x804e0005u);  // the low 12 bits of the service's error number
    EXPECT_EQ(alloc_.count, 1u);
    EXPECT_EQ(alloc_.live, 0u);
    swplat::fail_send(1, 110);
    EXPECT_EQ(run([&] {
                  return acl_tcam_send_delete_entries(handle_, 0, 0, kIf, 0, 0, q.get(), 0,
                                                      nullptr);
              }),
              0x804e006eu);
    EXPECT_EQ(alloc_.live, 0u);
}

TEST_F(DeleteTest, SynchronousCallAndDecoder) {
    EntryQueue q;
    q.add(20);
    // Status 7 at offset 0 becomes the call's return value; it is not mapped to an error of the
    // library.
    swplat::script_reply(cat({be32(7), be32(0), be32(0)}));
    EXPECT_EQ(run([&] { return acl_tcam_delete_entries(handle_, 0, 0, kIf, 1, 0, q.get()); }), 7u);
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_EQ(slice(msg(0).payload, 0, 4), be32(0));
    EXPECT_TRUE(msg(0).has_ref);

    swplat::script_reply(std::nullopt);
    EXPECT_EQ(run([&] { return acl_tcam_delete_entries(handle_, 0, 0, kIf, 1, 0, q.get()); }),
              ACL_TCAM_ERR_NO_PAYLOAD);
    // A refused send is returned before any wait.
    swplat::fail_send(1, 110);
    EXPECT_EQ(run([&] { return acl_tcam_delete_entries(handle_, 0, 0, kIf, 1, 0, q.get()); }),
              0x804e006eu);
    // The first two calls waited once each, and the refused send added nothing.
    EXPECT_EQ(swplat::recv_count(), 2u);

    // The layout matches the program-at-location reply: status at 0, a skipped word at 4 and the
    // sequence number at 8, so twelve bytes are enough.
    mts_msg_ref reply = receive(cat({be32(0x99), be32(0), be32(12)}));
    uint32_t seq = 0, status = 0;
    EXPECT_EQ(run([&] { return acl_tcam_parse_delete_entries(&reply, &seq, &status); }), 0u);
    EXPECT_EQ(status, 0x99u);
    EXPECT_EQ(seq, 12u);
    EXPECT_EQ(console_.out, "Seq#   : 12\n");
    mts_drop(handle_, &reply);

    reply = receive(std::nullopt);
    // The 0xabc marks show that a reply without payload leaves both outputs as the caller set
    // them.
    seq = status = 0xabc;
    EXPECT_EQ(acl_tcam_parse_delete_entries(&reply, &seq, &status), ACL_TCAM_ERR_NO_PAYLOAD);
    EXPECT_EQ(seq, 0xabcu);
    EXPECT_EQ(status, 0xabcu);
    mts_drop(handle_, &reply);
}

}  // namespace
