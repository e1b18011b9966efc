// Entry dump and location query: whole messages to the fixed diagnostics
// node, the dump reply decoder over every length, and the synchronous dump.
#include "requests_support.h"

namespace {

// Dump and location requests take no interface; their destination is this fixed node, so nothing
// has to be registered first.
constexpr uint32_t kNode = 0xfe000000u;

class DiagnosticsTest : public RequestTest {};

// A flat request to the diagnostics node without options.
void expect_flat_to_diagnostics(const swplat::SentMessage &m, uint32_t opcode) {
    EXPECT_EQ(m.opcode, opcode);
    EXPECT_EQ(m.dst.node, kNode);
    EXPECT_EQ(m.dst.sap, 906u);
    EXPECT_TRUE(m.flat);
    EXPECT_FALSE(m.has_opts);
    EXPECT_EQ(m.zero, 0u);
}

// The sequence number is the last value argument but comes first on the wire. Three selector bytes
// follow at 4, which leaves both words on unaligned offsets.
TEST_F(DiagnosticsTest, DumpRequestIsFifteenBytesWithWordsAtSevenAndEleven) {
    mts_msg_ref ref{};
    // Byte-sized selectors of 256 or more go as their low 8 bits.
    ASSERT_EQ(run([&] {
                  return acl_tcam_send_dump_entries(handle_, 0x1ab, 0x2cd, 0xef, 0x11223344,
                                                    0x55667788, 0x01020304, &ref);
              }),
              0u);
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_EQ(msg(0).payload, hex("01020304 ab cd ef 11223344 55667788"));
    expect_flat_to_diagnostics(msg(0), 706u);
    EXPECT_TRUE(msg(0).has_ref);
    // Unlike the program and delete senders, this one prints nothing on success.
    EXPECT_EQ(console_.out, "");
    EXPECT_EQ(alloc_.count, 0u);
    mts_drop(handle_, &ref);
}

// One selector byte fewer than in the dump request moves both words down by one. 0x3012 is cut to
// 12, and a null reference pointer gives a message without a reference.
TEST_F(DiagnosticsTest, LocationQueryIsFourteenBytesWithWordsAtSixAndTen) {
    ASSERT_EQ(run([&] {
                  return acl_tcam_send_get_sloc(handle_, 0x3012, 0x34, 0xdeadbeef, 0x00c0ffee,
                                                0xfffffffe, nullptr);
              }),
              0u);
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_EQ(msg(0).payload, hex("fffffffe 12 34 deadbeef 00c0ffee"));
    expect_flat_to_diagnostics(msg(0), 1341u);
    EXPECT_FALSE(msg(0).has_ref);
    EXPECT_EQ(console_.out, "");
    EXPECT_EQ(alloc_.count, 0u);
}

TEST_F(DiagnosticsTest, RefusedSendsReturnTheTransportStatus) {
    // 0x1005 keeps its low 12 bits, 0x005, and 110 is 0x06e; both are combined with 0x804e0000.
    swplat::fail_send(1, 0x1005);
    EXPECT_EQ(run([&] { return acl_tcam_send_dump_entries(handle_, 1, 2, 3, 4, 5, 6, nullptr); }),
              0x804e0005u);
    EXPECT_EQ(console_.err.rfind("Unable to send MTS message", 0), 0u);
    swplat::fail_send(1, 110);
    EXPECT_EQ(run([&] { return acl_tcam_send_get_sloc(handle_, 1, 2, 3, 4, 5, nullptr); }),
              0x804e006eu);
    EXPECT_EQ(console_.err.rfind("Unable to send MTS message", 0), 0u);
    EXPECT_EQ(console_.out, "");
}

TEST_F(DiagnosticsTest, DumpDecoderHandsOutTheWordAndAPointerIntoTheReply) {
    const swplat::Bytes data = hex("d0 d1 d2 d3 d4 d5 d6");
    mts_msg_ref reply = receive(dump_reply(0x404e1234, 0x77, 0x89abcdef, data));
    uint32_t word = 0, seq = 0, status = 0;
    uint8_t *dumped = nullptr;
    EXPECT_EQ(run([&] { return acl_tcam_parse_dump_entries(&reply, &word, &dumped, &seq, &status); }),
              0u);
    EXPECT_EQ(word, 0x89abcdefu);
    EXPECT_EQ(seq, 0x77u);
    EXPECT_EQ(status, 0x404e1234u);
    EXPECT_EQ(console_.out, "Seq#   : 119\n");
    // The pointer refers to the reply's own payload, so it must not be used after mts_drop, and
    // the bytes are compared before that. The decoder gives no length; a caller gets it from the
    // payload size, here 43 - 36 = 7.
    EXPECT_EQ(dumped, static_cast<uint8_t *>(mts_payload_get(&reply)) + 36);
    EXPECT_EQ(swplat::Bytes(dumped, dumped + data.size()), data);
    mts_drop(handle_, &reply);

    // Exactly 36 bytes: no data, the pointer is the end of the payload.
    reply = receive(dump_reply(0, 0, 5, {}));
    ASSERT_EQ(run([&] { return acl_tcam_parse_dump_entries(&reply, &word, &dumped, &seq, &status); }),
              0u);
    EXPECT_EQ(console_.out, "Seq#   : 0\n");
    EXPECT_EQ(word, 5u);
    EXPECT_EQ(dumped, static_cast<uint8_t *>(mts_payload_get(&reply)) + mts_payload_size(&reply));
    mts_drop(handle_, &reply);
}

TEST_F(DiagnosticsTest, DumpDecoderRefusesEveryReplyShorterThanThirtySixBytes) {
    const swplat::Bytes full = dump_reply(1, 2, 3, {});
    std::vector<swplat::Reply> replies = {std::nullopt};
    // Lengths 0 to 35 follow the reply without payload, 37 cases in all. From 12 bytes on, status
    // and sequence number are complete, yet they must not be handed out.
    for (size_t n = 0; n < full.size(); ++n) replies.push_back(slice(full, 0, n));
    for (const swplat::Reply &r : replies) {
        SCOPED_TRACE(r ? r->size() : 9999);
        mts_msg_ref reply = receive(r);
        uint32_t word = 0xaaa, seq = 0xbbb, status = 0xccc;
        uint8_t marker = 0;
        // A real address tells an untouched pointer from one the decoder set to null.
        uint8_t *dumped = &marker;
        EXPECT_EQ(run([&] {
                      return acl_tcam_parse_dump_entries(&reply, &word, &dumped, &seq, &status);
                  }),
                  ACL_TCAM_ERR_NO_PAYLOAD);
        EXPECT_EQ(word, 0xaaau);
        EXPECT_EQ(seq, 0xbbbu);
        EXPECT_EQ(status, 0xcccu);
        EXPECT_EQ(dumped, &marker);
        EXPECT_EQ(console_.out, "");
        mts_drop(handle_, &reply);
    }
}

TEST_F(DiagnosticsTest, SynchronousDumpReturnsOnlyTheReplyStatus) {
    for (const uint32_t st : {0u, 5u}) {
        SCOPED_TRACE(st);
        swplat::reset();
        // The service answers with status st and echoes the sequence number.
        swplat::set_responder(kNode, 906, [st](uint32_t, std::span<const uint8_t> req) {
            // The sequence number is the request's first word, big-endian. The conversions to
            // uint32_t come before the shifts, as a byte would otherwise be promoted to int and a
            // shift by 24 could reach its sign bit.
            const uint32_t seq = (uint32_t{req[0]} << 24) | (uint32_t{req[1]} << 16) |
                                 (uint32_t{req[2]} << 8) | req[3];
            // The word 0x1234 and the two data bytes are there to be dropped: the call passes on
            // neither, just the status.
            return std::optional<swplat::Reply>(dump_reply(st, seq, 0x1234, hex("0102")));
        });
        EXPECT_EQ(run([&] {
                      return acl_tcam_dump_entries(handle_, 0x101, 2, 3, 0x0a0b0c0d, 0x01020304);
                  }),
                  st);
        ASSERT_EQ(sent_count(), 1u);
        EXPECT_EQ(msg(0).payload, hex("00000000 01 02 03 0a0b0c0d 01020304"));
        expect_flat_to_diagnostics(msg(0), 706u);
        EXPECT_TRUE(msg(0).has_ref);
        EXPECT_EQ(swplat::recv_count(), 1u);
        // The synchronous call sends sequence number 0, and the decoder prints the echoed value.
        EXPECT_EQ(console_.out, "Seq#   : 0\n");
    }
}

TEST_F(DiagnosticsTest, SynchronousDumpFailuresInTheirOrder) {
    // Refused send: no wait.
    swplat::fail_send(1, 110);
    EXPECT_EQ(run([&] { return acl_tcam_dump_entries(handle_, 0, 0, 0, 0, 0); }), 0x804e006eu);
    EXPECT_EQ(swplat::recv_count(), 0u);
    // No reply: the wait's status and line.
    EXPECT_EQ(run([&] { return acl_tcam_dump_entries(handle_, 0, 0, 0, 0, 0); }), 0x804e003eu);
    EXPECT_EQ(console_.out, "Response TimedOut!... returning\n");
    // Replies the decoder refuses, still released (the fixture checks).
    swplat::script_reply(std::nullopt);
    EXPECT_EQ(run([&] { return acl_tcam_dump_entries(handle_, 0, 0, 0, 0, 0); }),
              ACL_TCAM_ERR_NO_PAYLOAD);
    // Twelve bytes are enough for the delete decoder but not for this one, so the status of 0
    // inside does not turn into success.
    swplat::script_reply(hex("00000000 00000000 00000000"));
    EXPECT_EQ(run([&] { return acl_tcam_dump_entries(handle_, 0, 0, 0, 0, 0); }),
              ACL_TCAM_ERR_NO_PAYLOAD);
    EXPECT_EQ(console_.out, "");
}

}  // namespace
