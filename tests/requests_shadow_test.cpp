// Shadow TCAM printing: the 18-byte request and its console lines for both
// destinations, the printed reply text (untrusted: bounded, never a format)
// and the synchronous call.
#include "requests_support.h"

namespace {

// Destination of the form that takes no slot, and of the synchronous call built on it.
constexpr uint32_t kNode = 0xfe000000u;

const std::string kEvent = "ACL TCAM Event! acl_tcam_send_print_shadow_tcam\n";
const std::string kEventInfo = "ACL TCAM Event! acl_tcam_send_print_shadow_tcam_info\n";

class ShadowTest : public RequestTest {};

// The lines a sender prints after its event line.
std::string field_lines(int vemra, int tcam, bool all, int seq, unsigned flags, int value) {
    // Sequence and value are printed signed, so 0xfffffffb shows as -5, while flags are in hex.
    // The TCAM instance must be passed already cut to its low byte.
    return fmt("Vemra Instance: %d\n", vemra) + fmt("TCAM  Instance: %d\n", tcam) +
           fmt("Print all     : %s\n", all ? "TRUE" : "FALSE") + fmt("Sequence Num  : %d\n", seq) +
           fmt("Flags         : 0x%x\n", flags) + fmt("Value         : %d\n", value);
}

// A shadow reply: status, a word not read, sequence number, 8 bytes not
// read, then the text bytes as given (NUL included only when given).
swplat::Bytes shadow_reply(uint32_t status, uint32_t seq, const std::string &text) {
    // The parts add up to 4 + 4 + 4 + 8 = 20, which puts the text at offset 20 and the sequence
    // number at offset 8. The unread words are nonzero so that a decoder using a wrong offset
    // gives a visibly wrong value.
    return cat({be32(status), hex("a1a2a3a4"), be32(seq), swplat::Bytes(8, 0xb5),
                swplat::Bytes(text.begin(), text.end())});
}

TEST_F(ShadowTest, FixedFormRequestAndLines) {
    struct Case {
        uint32_t print_all, vemra, tcam, flags, value, seq;
        const char *payload;
        std::string lines;
    };
    // In the first case print_all 7 is sent as 7 but printed as TRUE, and instance 300 (0x12c) is
    // sent as 2c. TCAM instance 0x101 is cut before printing, so both console and payload show 1.
    const Case cases[] = {
        // The ASIC instance prints all 32 bits and is sent as its low byte.
        {7, 300, 0x101, 0xdeadbeef, 0xfffffffb, 0x55, "00000055 00000007 2c 01 deadbeef fffffffb",
         field_lines(300, 1, true, 85, 0xdeadbeef, -5)},
        {0, 1, 0, 0x10, 1234, 0, "00000000 00000000 01 00 00000010 000004d2",
         field_lines(1, 0, false, 0, 0x10, 1234)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.payload);
        swplat::reset();
        mts_msg_ref ref{};
        ASSERT_EQ(run([&] {
                      return acl_tcam_send_print_shadow_tcam(handle_, c.print_all, c.vemra, c.tcam,
                                                             c.flags, c.value, c.seq, &ref);
                  }),
                  0u);
        EXPECT_EQ(console_.out, kEvent + c.lines);
        ASSERT_EQ(sent_count(), 1u);
        const swplat::SentMessage &m = msg(0);
        EXPECT_EQ(m.payload, hex(c.payload));
        EXPECT_EQ(m.opcode, 707u);
        EXPECT_EQ(m.dst.node, kNode);
        EXPECT_EQ(m.dst.sap, 906u);
        // The 18 bytes go out as one flat payload without send options, unlike the entry requests
        // with their scatter list, and need no allocation.
        EXPECT_TRUE(m.flat);
        EXPECT_FALSE(m.has_opts);
        EXPECT_TRUE(m.has_ref);
        EXPECT_EQ(alloc_.count, 0u);
        mts_drop(handle_, &ref);
    }
}

TEST_F(ShadowTest, SlotFormGoesToTheSlotsNodeWithTheSameRequest) {
    struct Case {
        // Expected node, ((slot + 1) mod 256) << 8 | 2. Slot 255 wraps to 0 and gives 0x002; slot
        // 0x101 gives 258 mod 256 = 2 and so 0x202.
        uint32_t slot;
        uint32_t node;
    };
    // slot + 1 is taken modulo 256.
    for (const Case c : {Case{0, 0x102}, Case{5, 0x602}, Case{254, 0xff02}, Case{255, 0x002},
                         Case{0x101, 0x202}}) {
        SCOPED_TRACE(c.slot);
        swplat::reset();
        ASSERT_EQ(run([&] {
                      // The slot sits between the TCAM instance and the flags in the argument
                      // list. It affects the destination alone: neither the payload nor the
                      // console lines carry it.
                      return acl_tcam_send_print_shadow_tcam_info(handle_, 1, 2, 1, c.slot, 0xff,
                                                                  9, 0x1234, nullptr);
                  }),
                  0u);
        EXPECT_EQ(console_.out, kEventInfo + field_lines(2, 1, true, 0x1234, 0xff, 9));
        ASSERT_EQ(sent_count(), 1u);
        EXPECT_EQ(msg(0).payload, hex("00001234 00000001 02 01 000000ff 00000009"));
        EXPECT_EQ(msg(0).opcode, 707u);
        EXPECT_EQ(msg(0).dst.node, c.node);
        EXPECT_EQ(msg(0).dst.sap, 906u);
        EXPECT_TRUE(msg(0).flat);
        EXPECT_FALSE(msg(0).has_opts);
        EXPECT_FALSE(msg(0).has_ref);
    }
}

TEST_F(ShadowTest, LinesArePrintedBeforeARefusedSend) {
    swplat::fail_send(1, 110);
    EXPECT_EQ(run([&] {
                  return acl_tcam_send_print_shadow_tcam_info(handle_, 0, 3, 0, 2, 0, 0, 1,
                                                              nullptr);
              }),
              0x804e006eu);
    // The request's lines are complete even though nothing was delivered, so their presence on the
    // console does not show that a send succeeded.
    EXPECT_EQ(console_.out, kEventInfo + field_lines(3, 0, false, 1, 0, 0));
    EXPECT_EQ(console_.err.rfind("Unable to send MTS message", 0), 0u);
}

TEST_F(ShadowTest, DecoderPrintsTheTextLiterallyAndBounded) {
    struct Case {
        const char *name;
        // Texts with an embedded NUL are built with an explicit length, since the plain
        // constructor would stop at the NUL. The first is 12 + 1 + 10 = 23 bytes; a changed
        // literal needs its length changed too.
        std::string text;     // bytes from offset 20 to the end of the payload
        std::string printed;  // the text line
    };
    const Case cases[] = {
        {"ended by NUL", std::string("shadow row 1\0junk after", 23), "shadow row 1\n"},
        {"no NUL before the end", "last row, unterminated", "last row, unterminated\n"},
        {"format directives", std::string("%s%n%x %d\0", 10), "%s%n%x %d\n"},
        {"empty text", std::string("\0rest", 5), "\n"},
        {"nothing after offset 20", "", "\n"},
        {"NUL as the last byte", std::string("a\0", 2), "a\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mts_msg_ref reply = receive(shadow_reply(0x404e0007, 41, c.text));
        uint32_t seq = 0, status = 0;
        // The return value reports on decoding alone. The reply carries a nonzero status, yet the
        // call returns 0 and hands that status out through the pointer.
        EXPECT_EQ(run([&] { return acl_tcam_parse_print_shadow_tcam(&reply, &seq, &status); }), 0u);
        EXPECT_EQ(console_.out, c.printed + "Seq#   : 41\n");
        EXPECT_EQ(seq, 41u);
        EXPECT_EQ(status, 0x404e0007u);
        mts_drop(handle_, &reply);
    }
}

TEST_F(ShadowTest, DecoderRefusesEveryReplyShorterThanTwentyBytes) {
    // With empty text the reply is exactly 20 bytes, the shortest one accepted, so the loop below
    // yields every length from 0 to 19. The list starts with a reply that has no payload at all.
    const swplat::Bytes full = shadow_reply(1, 2, "");
    std::vector<swplat::Reply> replies = {std::nullopt};
    for (size_t n = 0; n < full.size(); ++n) replies.push_back(slice(full, 0, n));
    for (const swplat::Reply &r : replies) {
        SCOPED_TRACE(r ? r->size() : 9999);
        mts_msg_ref reply = receive(r);
        // Arbitrary starting values show that a refused reply leaves both outputs untouched.
        uint32_t seq = 0xbbb, status = 0xccc;
        EXPECT_EQ(run([&] { return acl_tcam_parse_print_shadow_tcam(&reply, &seq, &status); }),
                  ACL_TCAM_ERR_NO_PAYLOAD);
        EXPECT_EQ(seq, 0xbbbu);
        EXPECT_EQ(status, 0xcccu);
        EXPECT_EQ(console_.out, "");
        mts_drop(handle_, &reply);
    }
}

TEST_F(ShadowTest, SynchronousCallUsesTheFixedNodeWithFlagsAndValueZero) {
    // The responder answers with status 3, which the synchronous call returns as its own result
    // after printing the text. The text includes its NUL: 15 characters plus one make 16.
    swplat::set_responder(kNode, 906, [](uint32_t, std::span<const uint8_t>) {
        return std::optional<swplat::Reply>(shadow_reply(3, 0, std::string("entry 0: permit\0", 16)));
    });
    EXPECT_EQ(run([&] { return acl_tcam_print_shadow_tcam(handle_, 1, 0x102, 0x201); }), 3u);
    EXPECT_EQ(console_.out,
              kEvent + field_lines(0x102, 1, true, 0, 0, 0) + "entry 0: permit\nSeq#   : 0\n");
    ASSERT_EQ(sent_count(), 1u);
    // Instances 0x102 and 0x201 are sent as 02 and 01, with sequence number, flags and value all
    // zero.
    EXPECT_EQ(msg(0).payload, hex("00000000 00000001 02 01 00000000 00000000"));
    EXPECT_EQ(msg(0).opcode, 707u);
    EXPECT_EQ(msg(0).dst.node, kNode);
    EXPECT_TRUE(msg(0).has_ref);
    EXPECT_EQ(swplat::recv_count(), 1u);
}

TEST_F(ShadowTest, SynchronousCallFailures) {
    const std::string sent_lines = kEvent + field_lines(0, 0, false, 0, 0, 0);
    // The three calls run in order without a reset. The refusal applies to the first send, the
    // second call is sent but finds no reply waiting, and the third receives the scripted one.
    swplat::fail_send(1, 110);
    EXPECT_EQ(run([&] { return acl_tcam_print_shadow_tcam(handle_, 0, 0, 0); }), 0x804e006eu);
    // A refused send ends the call before it tries to receive.
    EXPECT_EQ(swplat::recv_count(), 0u);
    EXPECT_EQ(run([&] { return acl_tcam_print_shadow_tcam(handle_, 0, 0, 0); }), 0x804e003eu);
    // Each run captures its console afresh, so the lines of the earlier call are not part of this
    // text.
    EXPECT_EQ(console_.out, sent_lines + "Response TimedOut!... returning\n");
    // A reply without payload prints nothing more and is still released.
    swplat::script_reply(std::nullopt);
    EXPECT_EQ(run([&] { return acl_tcam_print_shadow_tcam(handle_, 0, 0, 0); }),
              ACL_TCAM_ERR_NO_PAYLOAD);
    EXPECT_EQ(console_.out, sent_lines);
}

}  // namespace
