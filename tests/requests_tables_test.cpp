// Table download and usage report: the two notifications as the message
// service saw them, and the download's own failure line and status.
#include <cstring>

#include "requests_support.h"

namespace {

// Drives the two notifications through the public API and compares each message with literal
// bytes, so a change in layout, opcode or address shows up at once. A test calls the library
// inside run(), then reads the recorded message with msg(0) and the captured output from console_.
// Where a loop calls swplat::reset(), the send list starts empty for each case and msg(0) is that
// case's own message. Refusals are scheduled with swplat::fail_send just before the call they
// should hit.
class TablesTest : public RequestTest {};

TEST_F(TablesTest, DownloadGoesStraightToTheServiceWithModeOne) {
    for (const bool with_ref : {false, true}) {
        SCOPED_TRACE(with_ref);
        swplat::reset();
        mts_msg_ref ref{};
        ASSERT_EQ(run([&] {
                      return acl_tcam_send_download_tables(handle_, 0x01020304, 0xa0b0c0d0,
                                                           with_ref ? &ref : nullptr);
                  }),
                  0u);
        ASSERT_EQ(sent_count(), 1u);
        const swplat::SentMessage &m = msg(0);
        // The two arguments land at bytes 0 and 8 as big-endian words, around the fixed word
        // 0000000c.
        EXPECT_EQ(m.payload, hex("01020304 0000000c a0b0c0d0"));
        EXPECT_EQ(m.opcode, 1324u);
        EXPECT_EQ(m.dst.node, 0xfe000001u);
        EXPECT_EQ(m.dst.sap, 22u);
        EXPECT_TRUE(m.flat);
        EXPECT_EQ(m.zero, 0u);
        EXPECT_EQ(m.has_ref, with_ref);
        ASSERT_TRUE(m.has_opts);
        // Comparing the whole struct against a zeroed one with only mode set catches any other
        // option the library might fill in.
        mts_send_opts expected{};
        expected.mode = 1;
        EXPECT_EQ(std::memcmp(&m.opts, &expected, sizeof expected), 0) << "options other than mode";
        EXPECT_EQ(console_.out, "");
        EXPECT_EQ(alloc_.count, 0u);
        if (with_ref) mts_drop(handle_, &ref);
    }
}

TEST_F(TablesTest, RefusedDownloadReportsErrnoInItsOwnStatusFamily) {
    struct Case {
        int err;
        uint32_t status;
    };
    // Only the low 12 bits of errno reach the status; the line shows all of it.
    for (const Case c : {Case{11, 0x8027000bu}, Case{4097, 0x80270001u}, Case{0xfff, 0x80270fffu}}) {
        SCOPED_TRACE(c.err);
        // The count starts at this call, so 1 refuses the very next send. For 4097, which is
        // 0x1001, the low 12 bits are 1 and the status is 0x80270001.
        swplat::fail_send(1, c.err);
        EXPECT_EQ(run([&] { return acl_tcam_send_download_tables(handle_, 1, 2, nullptr); }),
                  c.status);
        EXPECT_EQ(console_.out,
                  fmt("MTS send failed while downloading tables from SUP, error: %u\n",
                      static_cast<unsigned>(c.err)));
        EXPECT_EQ(console_.err, "") << "the transport's line is not printed";
    }
}

TEST_F(TablesTest, UsageReportHasItsWordsAtOneAndFive) {
    struct Case {
        uint32_t slot;
        uint32_t node;
        const char *payload;
    };
    // The first byte is the slot itself; the node is that of slot + 1 modulo 256.
    const Case cases[] = {
        {2, 0x302, "02 deadbeef 00000001"},
        {255, 0x002, "ff deadbeef 00000001"},
        {0, 0x102, "00 deadbeef 00000001"},
        {0x102, 0x302, "02 deadbeef 00000001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        swplat::reset();
        mts_msg_ref ref{};
        ASSERT_EQ(run([&] { return acl_tcam_send_tcam_usage_msg(handle_, c.slot, 0xdeadbeef, &ref); }),
                  0u);
        ASSERT_EQ(sent_count(), 1u);
        const swplat::SentMessage &m = msg(0);
        // Nine bytes without padding: the slot's low byte, the argument at offset 1 and a constant
        // 1 at offset 5. Slot 0x102 therefore sends 02 and goes to node 0x302.
        EXPECT_EQ(m.payload, hex(c.payload));
        EXPECT_EQ(m.opcode, 718u);
        EXPECT_EQ(m.dst.node, c.node);
        EXPECT_EQ(m.dst.sap, 906u);
        EXPECT_TRUE(m.flat);
        EXPECT_FALSE(m.has_opts);
        EXPECT_TRUE(m.has_ref);
        EXPECT_EQ(console_.out, "");
        mts_drop(handle_, &ref);
    }
}

TEST_F(TablesTest, RefusedUsageReportReturnsTheTransportStatus) {
    // 0x1016 keeps only 0x016 in the status, giving 0x804e0016.
    swplat::fail_send(1, 0x1016);
    EXPECT_EQ(run([&] { return acl_tcam_send_tcam_usage_msg(handle_, 1, 7, nullptr); }),
              0x804e0016u);
    EXPECT_EQ(console_.err.rfind("Unable to send MTS message", 0), 0u);
    EXPECT_EQ(console_.out, "");
}

}  // namespace
