// VSAN-mask and IVR-trap flips: the shared 12-byte request, their
// destinations and options, the decoders and the synchronous calls.
#include <functional>
#include <vector>

#include "requests_support.h"

namespace {

// Sends the two flip requests, decodes replies and runs the calls that do both, against a
// simulated platform. The fixture adds no modules or interfaces, so a test registers what it needs
// and an unregistered interface is refused. The VSAN-mask flip derives its destination from the
// flags or, without them, from interface 0, whereas the IVR-trap flip uses the node it is given. A
// synchronous call sends, waits for a reply and returns the linecard's status, or the error of the
// step that failed.
class FlipsTest : public RequestTest {};

// A group flag selects node 0xff000000 plus the group number and wins over the node-address flag,
// as the first row shows. The node-address flag alone takes the interface index as the node; this
// request has no index argument, so the node is 0.
TEST_F(FlipsTest, VsanMaskFlipReachesTheNodeOrGroupTheFlagsSelect) {
    struct Case {
        uint32_t flags;
        uint32_t node;
        bool group;  // the transport marks the options for a group node
        const char *console;
    };
    const Case cases[] = {
        {ACL_TCAM_FLAG_GROUP_1 | ACL_TCAM_FLAG_NODE_ADDR, 0xff000001, true, ""},
        {ACL_TCAM_FLAG_GROUP_9, 0xff000009, true, ""},
        {ACL_TCAM_FLAG_GROUP_8 | 0x100, 0xff000008, true, ""},
        {ACL_TCAM_FLAG_NODE_ADDR, 0, false, "Choosing LC(addr): 0 as the node address\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        swplat::reset();
        mts_msg_ref ref{};
        // Byte arguments send their low 8 bits; byte 4 is always zero.
        ASSERT_EQ(run([&] {
                      return acl_tcam_send_flip_vsan_mask(handle_, 0x1ab, 0x100, 0xffffff7f,
                                                          c.flags, 0x01020304, &ref);
                  }),
                  0u);
        EXPECT_EQ(console_.out, c.console);
        ASSERT_EQ(sent_count(), 1u);
        const swplat::SentMessage &m = msg(0);
        // The sequence number is the last value argument but leads the payload. The three byte
        // arguments shrink from 0x1ab, 0x100 and 0xffffff7f to ab, 00 and 7f, while the flags go
        // out whole.
        EXPECT_EQ(m.payload, cat({hex("01020304 00 ab 00 7f"), be32(c.flags)}));
        expect_flat_message(m, 714, c.node, 906, c.group ? 2u : 1u);
        EXPECT_TRUE(m.has_ref);
        mts_drop(handle_, &ref);
    }
}

TEST_F(FlipsTest, VsanMaskFlipWithoutDestinationFlags) {
    // Interface 0 is resolved like any other; here the chassis does not know it.
    EXPECT_EQ(run([&] { return acl_tcam_send_flip_vsan_mask(handle_, 1, 2, 3, 0, 0, nullptr); }),
              ACL_TCAM_ERR_NOT_TCAM_INTF);
    EXPECT_EQ(console_.out, "Request made on a non TCAM associated interface: 0\n");
    EXPECT_EQ(sent_count(), 0u);
    // Known to the index map on an IPS linecard, with a type other than 1.
    add_intf(0, 13, 5);
    swplat::add_module(5, kIpsCard);
    ASSERT_EQ(run([&] { return acl_tcam_send_flip_vsan_mask(handle_, 1, 2, 3, 0, 0, nullptr); }),
              0u);
    ASSERT_EQ(sent_count(), 1u);
    // With an interface behind the request, the card type matters: the IPS card in slot 5 moves
    // the SAP from 906 to 1472.
    expect_flat_message(msg(0), 714, node_of_slot(5), 1472, 1);
    EXPECT_EQ(msg(0).payload, hex("00000000 00 01 02 03 00000000"));
}

TEST_F(FlipsTest, IvrTrapFlipGoesToSap906OfAnyNodeWithoutOptions) {
    // A real node, zero, a group address and an arbitrary number are handled alike. The IPS module
    // in slot 5 is there to show that it does not change the SAP.
    for (const uint32_t node : {node_of_slot(5), 0u, 0xff000001u, 0x12345678u}) {
        SCOPED_TRACE(node);
        swplat::reset();
        swplat::add_module(5, kIpsCard);
        mts_msg_ref ref{};
        ASSERT_EQ(run([&] {
                      return acl_tcam_send_flip_ivr_trap_entries(handle_, 0x201, 0x3fe, 0x80,
                                                                 0xdeadbeef, node, &ref);
                  }),
                  0u);
        EXPECT_EQ(console_.out, "");
        ASSERT_EQ(sent_count(), 1u);
        const swplat::SentMessage &m = msg(0);
        EXPECT_EQ(m.payload, hex("00000000 00 01 fe 80 deadbeef"));
        expect_flat_message(m, 217, node, 906, std::nullopt);
        EXPECT_TRUE(m.has_ref);
        // No lookups at all, so this flip cannot fail on an unknown node before the send.
        EXPECT_EQ(swplat::query_count(swplat::Query::pdb_mod_info), 0u);
        EXPECT_EQ(swplat::query_count(swplat::Query::idxmap_node), 0u);
        mts_drop(handle_, &ref);
    }
}

TEST_F(FlipsTest, DecodersReadStatusAndSequenceNumber) {
    using Parser = decltype(&acl_tcam_parse_flip_vsan_mask);
    // Status is the first word and the sequence number the third; the middle word is set to
    // ffffffff to show that it does not leak into either result.
    const swplat::Bytes full = hex("404e0055 ffffffff 00000abc");
    for (const Parser parse : {&acl_tcam_parse_flip_vsan_mask, &acl_tcam_parse_flip_ivr_trap_entries}) {
        // Two trailing bytes are accepted, so 12 is a minimum length and not an exact one.
        mts_msg_ref reply = receive(cat({full, hex("0102")}));
        uint32_t seq = 0, status = 0;
        EXPECT_EQ(run([&] { return parse(&reply, &seq, &status); }), 0u);
        EXPECT_EQ(status, 0x404e0055u);
        EXPECT_EQ(seq, 0xabcu);
        EXPECT_EQ(console_.out, "");
        mts_drop(handle_, &reply);

        for (const swplat::Reply &r : too_short_replies(full, 12)) {
            SCOPED_TRACE(r ? r->size() : 999);
            reply = receive(r);
            // The outputs start at 7 to prove that a failed decode leaves the caller's variables
            // untouched.
            seq = status = 7;
            EXPECT_EQ(parse(&reply, &seq, &status), ACL_TCAM_ERR_NO_PAYLOAD);
            EXPECT_EQ(seq, 7u);
            EXPECT_EQ(status, 7u);
            mts_drop(handle_, &reply);
        }
    }
}

TEST_F(FlipsTest, SynchronousCalls) {
    struct Case {
        const char *name;
        std::function<acl_tcam_status()> call;
        uint32_t opcode;
    };
    const Case cases[] = {
        {"VSAN mask",
         [&] { return acl_tcam_flip_vsan_mask(handle_, 1, 2, 3, ACL_TCAM_FLAG_GROUP_1); }, 714},
        {"IVR trap", [&] { return acl_tcam_flip_ivr_trap_entries(handle_, 1, 2, 3, 4, 0x302); },
         217},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        // The linecard's status; the synchronous VSAN-mask flip sends 0 as
        // its sequence number.
        swplat::script_reply(hex("00000005 00000000 00000001"));
        // The reply carries sequence number 1 although 0 was sent, and its status is still
        // returned: the two numbers are not compared.
        EXPECT_EQ(run(c.call), 5u);
        ASSERT_EQ(sent_count(), 1u);
        EXPECT_EQ(msg(0).opcode, c.opcode);
        EXPECT_EQ(slice(msg(0).payload, 0, 4), be32(0));
        EXPECT_TRUE(msg(0).has_ref);
        EXPECT_EQ(swplat::recv_count(), 1u);
        // A reply too short to decode, then none at all within the wait.
        swplat::script_reply(hex("00000000 00000000"));
        EXPECT_EQ(run(c.call), ACL_TCAM_ERR_NO_PAYLOAD);
        // Only the upper half is compared, which marks a system error; the low half is left open.
        EXPECT_EQ(run(c.call) & 0xffff0000u, ACL_TCAM_ERR_SYS);
        EXPECT_EQ(console_.out, "Response TimedOut!... returning\n");
        // A refused send, before any wait.
        swplat::fail_send(1, 110);
        EXPECT_EQ(run(c.call), 0x804e006eu);
        // One wait each for the good reply, the short one and the timeout. The refused send adds
        // none.
        EXPECT_EQ(swplat::recv_count(), 3u);
    }
    // Resolution's refusal outranks everything for the VSAN-mask flip.
    EXPECT_EQ(run([&] { return acl_tcam_flip_vsan_mask(handle_, 1, 2, 3, 0); }),
              ACL_TCAM_ERR_NOT_TCAM_INTF);
    EXPECT_EQ(swplat::recv_count(), 3u);
}

}  // namespace
