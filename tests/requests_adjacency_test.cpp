// Adjacency update (both priorities) and the share flip: whole flat messages
// as the service saw them, the decoders and the synchronous share flip.
#include <numeric>
#include <vector>

#include "requests_support.h"

namespace {

constexpr uint32_t kNode = 0x302;          // slot 2, given as a node address
constexpr uint32_t kNodeWire = 0x00030200;  // hton_if_index(kNode)
constexpr uint32_t kIf = 0x01080000;        // an FC interface in slot 2
// Both samples show the wire form as the index rotated left by one byte: the top byte moves to the
// end, so 01 08 00 00 becomes 08 00 00 01. The literal payloads below rest on this, and a change
// to the conversion stops the build here first.
static_assert(swplat::hton_if_index_of(kNode) == kNodeWire);
static_assert(swplat::hton_if_index_of(kIf) == 0x08000001);

// 770 is kNode, 0x302, in decimal, so this text has to change together with kNode.
const std::string kChooseNode = "Choosing LC(addr): 770 as the node address\n";
constexpr acl_tcam_adj_rec kRec1{{0xde, 0xad, 0xbe, 0xef}};
constexpr acl_tcam_adj_rec kRec2{{0x01, 0x02, 0x03, 0x04}};

// The 36 fixed bytes the calls below send (caller values 0x1ab and 0x2cd for
// instance and region, 0x5a as adj_byte), for a wire interface index and n.
swplat::Bytes fixed_part(uint32_t if_wire, uint32_t flags, uint8_t n) {
    // The order on the wire is not the order of the arguments: the call's last value, 0x11223344,
    // comes first. Instance and region keep one byte each, so 0x1ab is sent as ab and 0x2cd as cd.
    // The sizes add up as 4 + 1 + 1 + 4 + 4 + 12 + 4 + 4 + 1 + 1 = 36, which puts n at offset 35.
    return cat({hex("11223344 ab cd"), be32(if_wire), be32(flags),
                hex("a1a2a3a4 b1b2b3b4 c1c2c3c4 deadbeef 01020304 5a"), u8(n)});
}

// Gives the update tests one way to call either priority. Both functions fit the Sender type, so a
// test varies only the destination, the flags and the list while the other arguments stay in step
// with fixed_part().
class AdjacencyTest : public RequestTest {
protected:
    using Sender = decltype(&acl_tcam_send_update_adj_entries);

    // n and list are passed on as given, even when they disagree, so that a count without a list
    // can be tested. fail_at names the allocation to refuse, counted from 1; 0 refuses none.
    acl_tcam_status update(Sender send, uint32_t if_index, uint32_t flags, uint8_t n,
                           const uint32_t *list, mts_msg_ref *ref = nullptr, size_t fail_at = 0) {
        // The allocation figures in alloc_ cover just the latest run, while sent_count() keeps
        // growing until swplat::reset(). Tests that call update() twice depend on that difference.
        return run(
            [&] {
                return send(handle_, 0x1ab, 0x2cd, if_index, flags, 0xa1a2a3a4, 0xb1b2b3b4,
                            0xc1c2c3c4, kRec1, kRec2, n, list, 0x5a, 0x11223344, ref);
            },
            fail_at);
    }
};

TEST_F(AdjacencyTest, UpdateWithoutListIsFortyBytes) {
    mts_msg_ref ref{};
    ASSERT_EQ(update(acl_tcam_send_update_adj_entries, kNode, ACL_TCAM_FLAG_NODE_ADDR, 0, nullptr,
                     &ref),
              0u);
    EXPECT_EQ(console_.out, kChooseNode);  // no event line
    ASSERT_EQ(sent_count(), 1u);
    const swplat::SentMessage &m = msg(0);
    // The closing zero word is present even with an empty list, hence 36 + 4 = 40 bytes.
    EXPECT_EQ(m.payload, cat({fixed_part(kNodeWire, 1, 0), be32(0)}));
    EXPECT_EQ(m.payload.size(), 40u);
    expect_flat_message(m, 716, kNode, 906, 1);
    EXPECT_TRUE(m.has_ref);
    // One buffer of exactly the message's size, freed before the return.
    EXPECT_EQ(alloc_.count, 1u);
    EXPECT_EQ(alloc_.bytes, 40u);
    EXPECT_EQ(alloc_.live, 0u);
    mts_drop(handle_, &ref);
}

TEST_F(AdjacencyTest, ListedInterfacesAreConvertedInOrderBeforeAZeroWord) {
    // Flags 0x10 do not mark the index as a node address, so the destination comes from the
    // platform's tables. The interface and the card in its slot must both be there before the
    // call.
    add_intf(kIf, 1, 2);
    swplat::add_module(2, kPlainCard);
    // None of these three is added to the platform, yet the update is expected to succeed: listed
    // indices are converted to wire form, not resolved. 0x0108ff01, for one, goes out as 08ff0101.
    const uint32_t list[] = {0x01080003, 0x0108ff01, 0x04000002};
    ASSERT_EQ(update(acl_tcam_send_update_adj_entries, kIf, 0x10, 3, list), 0u);
    EXPECT_EQ(console_.out, "");
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_EQ(msg(0).payload, cat({fixed_part(0x08000001, 0x10, 3),
                                   hex("08000301 08ff0101 00000204 00000000")}));
    // 36 fixed bytes, three words of 4 and the zero word make 52.
    EXPECT_EQ(msg(0).payload.size(), 52u);
    expect_flat_message(msg(0), 716, node_of_slot(2), 906, 1);
    EXPECT_EQ(alloc_.bytes, 52u);
    EXPECT_EQ(alloc_.live, 0u);
}

TEST_F(AdjacencyTest, CountKeepsItsLowEightBits) {
    std::vector<uint32_t> list(258);
    std::iota(list.begin(), list.end(), 0x01000001u);
    // 258 is 0x102, so the cast leaves 2. The list really holds 258 entries, yet the message must
    // carry only the first two, and its count byte must agree with them.
    const uint32_t count = 258;  // as a caller holding a wider count passes it
    ASSERT_EQ(update(acl_tcam_send_update_adj_entries, kNode, ACL_TCAM_FLAG_NODE_ADDR,
                     static_cast<uint8_t>(count), list.data()),
              0u);
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_EQ(msg(0).payload,
              cat({fixed_part(kNodeWire, 1, 2), hex("00000101 00000201 00000000")}));

    // 255, the largest count, fills a buffer of 40 + 4 * 255 bytes exactly.
    ASSERT_EQ(update(acl_tcam_send_update_adj_entries, kNode, ACL_TCAM_FLAG_NODE_ADDR, 255,
                     list.data()),
              0u);
    ASSERT_EQ(sent_count(), 2u);
    EXPECT_EQ(msg(1).payload.size(), 40u + 4 * 255);
    EXPECT_EQ(slice(msg(1).payload, 35, 1), u8(255));
    // Entry 255 of the list is 0x010000ff, sent as 0000ff01 at offset 36 + 4 * 254 = 1052. With
    // the zero word after it the message ends at 1060, exactly the size of the buffer.
    EXPECT_EQ(slice(msg(1).payload, 36 + 4 * 254, 8), hex("0000ff01 00000000"));
    EXPECT_EQ(alloc_.bytes, 40u + 4 * 255);
}

TEST_F(AdjacencyTest, ResolutionMayReplaceTheInterfaceIndex) {
    // An xgfc port channel: the message carries its first member's index and
    // goes to the port channel's node.
    constexpr uint32_t kPc = 0x04000011;
    constexpr uint32_t kFirst = 0x01050001;
    swplat::Interface pc;
    pc.type = 4;
    pc.pc_subtype = 1;
    pc.slot = pc.idx_slot = 2;
    pc.node = node_of_slot(2);
    swplat::add_interface(kPc, pc);
    add_intf(kFirst, 1, 4);
    // The member sits in slot 4 and the port channel in slot 2, so the test can tell whose index
    // and whose node end up in the message.
    swplat::add_port_channel(kPc, {{kFirst, 9}});
    swplat::add_module(4, kPlainCard);
    ASSERT_EQ(update(acl_tcam_send_update_adj_entries, kPc, 0, 0, nullptr), 0u);
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_EQ(msg(0).payload, cat({fixed_part(swplat::hton_if_index_of(kFirst), 0, 0), be32(0)}));
    EXPECT_EQ(msg(0).dst.node, node_of_slot(2));
}

TEST_F(AdjacencyTest, HighPriorityDiffersOnlyInTheSap) {
    // The IPS card in this slot leads resolution to another SAP than the 906 seen in the tests
    // above. That makes the case a strong one: the high-priority call must replace the resolved
    // SAP with 940, not merely a default.
    add_intf(0x0d050007, 13, 4);  // resolution alone would choose SAP 1472
    swplat::add_module(4, kIpsCard);
    const uint32_t list[] = {0x0d050008};
    mts_msg_ref ref{};
    ASSERT_EQ(update(acl_tcam_send_update_adj_entries_hi_priority, 0x0d050007, 0, 1, list, &ref),
              0u);
    ASSERT_EQ(update(acl_tcam_send_update_adj_entries, 0x0d050007, 0, 1, list), 0u);
    ASSERT_EQ(sent_count(), 2u);
    expect_flat_message(msg(0), 716, node_of_slot(4), 940, 1);
    expect_flat_message(msg(1), 716, node_of_slot(4), 1472, 1);
    EXPECT_TRUE(msg(0).has_ref);
    // Comparing the two messages shows they agree; the literal bytes that follow make sure they
    // are not both wrong in the same way.
    EXPECT_EQ(msg(0).payload, msg(1).payload);
    EXPECT_EQ(msg(0).payload,
              cat({fixed_part(0x0500070d, 0, 1), hex("0500080d 00000000")}));
    mts_drop(handle_, &ref);
}

TEST_F(AdjacencyTest, UpdateFailures) {
    const uint32_t list[] = {1, 2};
    for (const Sender send :
         {&acl_tcam_send_update_adj_entries, &acl_tcam_send_update_adj_entries_hi_priority}) {
        // The reset drops the interfaces, scripted failures and recorded messages of the previous
        // sender, so the counts below start from zero for each of the two.
        swplat::reset();
        // Resolution fails: its code, nothing allocated or sent.
        add_intf(kIf, 1, 2);
        swplat::fail_query(swplat::Query::idxmap_node, 0x77, 0, kIf);
        // The code of the failed query comes back unchanged, not mapped to one of the library's
        // own errors.
        EXPECT_EQ(update(send, kIf, 0, 2, list), 0x77u);
        EXPECT_EQ(alloc_.count, 0u);
        // A count without a list.
        EXPECT_EQ(update(send, kNode, ACL_TCAM_FLAG_NODE_ADDR, 2, nullptr),
                  ACL_TCAM_ERR_INVALID_ARG);
        // The missing list is refused before the buffer is requested, so this path has nothing to
        // free.
        EXPECT_EQ(alloc_.count, 0u);
        // The buffer cannot be allocated.
        EXPECT_EQ(update(send, kNode, ACL_TCAM_FLAG_NODE_ADDR, 2, list, nullptr, 1),
                  ACL_TCAM_ERR_NO_MEMORY);
        EXPECT_EQ(alloc_.failed, 1u);
        EXPECT_EQ(alloc_.live, 0u);
        // One check covers the three failures above: none of them reached the transport.
        EXPECT_EQ(sent_count(), 0u);
        // The transport refuses: its status, the buffer freed.
        swplat::fail_send(1, 110);
        // 110 is 0x6e, found again in the low bits of the returned status.
        EXPECT_EQ(update(send, kNode, ACL_TCAM_FLAG_NODE_ADDR, 2, list), 0x804e006eu);
        // rfind with position 0 can match only at the start, so this is a prefix test and the rest
        // of the error text is left open.
        EXPECT_EQ(console_.err.rfind("Unable to send MTS message", 0), 0u);
        EXPECT_EQ(alloc_.count, 1u);
        EXPECT_EQ(alloc_.live, 0u);
        // The software platform records a refused message too, so the count is 1 although the send
        // failed.
        EXPECT_EQ(sent_count(), 1u);
    }
}

TEST_F(AdjacencyTest, UpdateReplyDecoder) {
    // The decoder takes the status from offset 4 and the sequence number from offset 12. The other
    // two words, 9 and 8, differ from both, so reading a wrong offset shows up. The last word
    // needed ends at byte 16, the limit used for the short replies below.
    mts_msg_ref reply = receive(hex("00000009 404e1234 00000008 00000077"));
    uint32_t seq = 0, status = 0;
    EXPECT_EQ(run([&] { return acl_tcam_parse_update_adj_entries(&reply, &seq, &status); }), 0u);
    EXPECT_EQ(status, 0x404e1234u);
    EXPECT_EQ(seq, 0x77u);
    EXPECT_EQ(console_.out, "");
    mts_drop(handle_, &reply);

    // Every reply too short for the sequence number, and none at all.
    const swplat::Bytes full = hex("00000009 404e1234 00000008 00000077");
    for (const swplat::Reply &r : too_short_replies(full, 16)) {
        // 999 labels the reply without payload, which has no size to print.
        SCOPED_TRACE(r ? r->size() : 999);
        reply = receive(r);
        // Both outputs start from a marker value, so a decoder that writes the status before it
        // finds the sequence number missing is caught.
        seq = status = 0xabc;
        EXPECT_EQ(acl_tcam_parse_update_adj_entries(&reply, &seq, &status),
                  ACL_TCAM_ERR_NO_PAYLOAD);
        EXPECT_EQ(seq, 0xabcu);
        EXPECT_EQ(status, 0xabcu);
        mts_drop(handle_, &reply);
    }
}

TEST_F(AdjacencyTest, ShareFlipCarriesValueAndFlagsBetweenZeros) {
    struct Case {
        uint32_t flags;
        uint32_t node;
        uint32_t mode;  // the transport's: 2 for a group node
        const char *console;
    };
    // The group flag alone picks the node, 0xff000001 for group 1; the extra high bits of the
    // first case do not disturb that choice and still go out in the flags word. The call has no
    // node argument, so ACL_TCAM_FLAG_NODE_ADDR yields node 0.
    const Case cases[] = {
        {ACL_TCAM_FLAG_GROUP_1 | 0xf0000000u, 0xff000001, 2, ""},
        {ACL_TCAM_FLAG_GROUP_9, 0xff000009, 2, ""},
        {ACL_TCAM_FLAG_GROUP_8, 0xff000008, 2, ""},
        {ACL_TCAM_FLAG_NODE_ADDR, 0, 1, "Choosing LC(addr): 0 as the node address\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        swplat::reset();
        mts_msg_ref ref{};
        ASSERT_EQ(run([&] {
                      return acl_tcam_send_flip_share_adj_entries(handle_, 0xfedcba98, c.flags,
                                                                  &ref);
                  }),
                  0u);
        EXPECT_EQ(console_.out, c.console);
        ASSERT_EQ(sent_count(), 1u);
        // The message is 16 zero bytes, the value, the flags and 8 zero bytes, 32 in all. It is
        // built without touching the heap, as the allocation count below checks.
        EXPECT_EQ(msg(0).payload,
                  cat({swplat::Bytes(16, 0), be32(0xfedcba98), be32(c.flags),
                       swplat::Bytes(8, 0)}));
        expect_flat_message(msg(0), 708, c.node, 906, c.mode);
        EXPECT_TRUE(msg(0).has_ref);
        EXPECT_EQ(alloc_.count, 0u);
        mts_drop(handle_, &ref);
    }
}

TEST_F(AdjacencyTest, ShareFlipWithoutDestinationFlagsResolvesInterfaceZero) {
    // 0 is no interface this chassis knows: resolution refuses it.
    const acl_tcam_status st =
        run([&] { return acl_tcam_send_flip_share_adj_entries(handle_, 1, 0x100, nullptr); });
    EXPECT_EQ(st, ACL_TCAM_ERR_NOT_TCAM_INTF);
    EXPECT_EQ(console_.out, "Request made on a non TCAM associated interface: 0\n");
    EXPECT_EQ(sent_count(), 0u);
    // Once the index map knows interface 0, its linecard is the destination.
    add_intf(0, 1, 6);
    swplat::add_module(6, kPlainCard);
    ASSERT_EQ(run([&] { return acl_tcam_send_flip_share_adj_entries(handle_, 1, 0x100, nullptr); }),
              0u);
    ASSERT_EQ(sent_count(), 1u);
    expect_flat_message(msg(0), 708, node_of_slot(6), 906, 1);
}

TEST_F(AdjacencyTest, ShareFlipDecoder) {
    // Four bytes are enough for this decoder; the second word is there to show that a longer reply
    // is accepted and the surplus ignored.
    mts_msg_ref reply = receive(hex("404e0042 00000001"));
    uint32_t status = 0;
    EXPECT_EQ(run([&] { return acl_tcam_parse_flip_share_adj_entries(&reply, &status); }), 0u);
    EXPECT_EQ(status, 0x404e0042u);
    EXPECT_EQ(console_.out, "\nacl_tcam_parse_flip_share_adj_entries: status: 0x404e0042\n");
    mts_drop(handle_, &reply);
    for (const swplat::Reply &r : too_short_replies(hex("404e0042"), 4)) {
        reply = receive(r);
        status = 0xabc;
        EXPECT_EQ(run([&] { return acl_tcam_parse_flip_share_adj_entries(&reply, &status); }),
                  ACL_TCAM_ERR_NO_PAYLOAD);
        EXPECT_EQ(status, 0xabcu);
        // The status line is printed only after the status was read, so a short reply leaves the
        // console empty.
        EXPECT_EQ(console_.out, "");
        mts_drop(handle_, &reply);
    }
}

TEST_F(AdjacencyTest, ShareFlipSynchronousCall) {
    // The linecard's status, then a reply without payload.
    swplat::script_reply(be32(5));
    EXPECT_EQ(run([&] {
                  return acl_tcam_flip_share_adj_entries(handle_, 7, ACL_TCAM_FLAG_GROUP_1);
              }),
              5u);
    EXPECT_EQ(console_.out, "\nacl_tcam_parse_flip_share_adj_entries: status: 0x5\n");
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_TRUE(msg(0).has_ref);
    EXPECT_EQ(swplat::recv_count(), 1u);
    swplat::script_reply(std::nullopt);
    EXPECT_EQ(run([&] {
                  return acl_tcam_flip_share_adj_entries(handle_, 7, ACL_TCAM_FLAG_GROUP_1);
              }),
              ACL_TCAM_ERR_NO_PAYLOAD);
    // A refused send is returned before any wait.
    swplat::fail_send(1, 110);
    EXPECT_EQ(run([&] {
                  return acl_tcam_flip_share_adj_entries(handle_, 7, ACL_TCAM_FLAG_GROUP_1);
              }),
              0x804e006eu);
    // Still the two receives of the first two calls, which shows that the refused send did not
    // wait.
    EXPECT_EQ(swplat::recv_count(), 2u);
    // No reply within the wait.
    EXPECT_EQ(run([&] {
                  // The mask drops the low 16 bits, so only the error class is compared and not
                  // the detail it carries.
                  return acl_tcam_flip_share_adj_entries(handle_, 7, ACL_TCAM_FLAG_GROUP_1);
              }) & 0xffff0000u,
              ACL_TCAM_ERR_SYS);
    EXPECT_EQ(console_.out, "Response TimedOut!... returning\n");
}

}  // namespace
