// The software platform's own guarantees that the other suites rely on:
// reference accounting, bounded TLV walks, the queue and injected faults, the
// ledger, and its C controls.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform_fixture.h"
#include "swplat/swplat_c.h"

namespace {

class SoftwarePlatformTest : public PlatformTest {};

TEST_F(SoftwarePlatformTest, ReferencesAreAccountedForExactlyOnce) {
    const mts_addr dst{0x102, 906};
    swplat::script_reply(hex("00000000 00000000 00000000"));
    mts_msg_ref req{}, reply{};
    ASSERT_EQ(mts_send(handle_, const_cast<mts_addr *>(&dst), 700, nullptr, 0, &req, 0, nullptr), 0);
    EXPECT_EQ(swplat::outstanding_refs(), 1u);
    mts_recv_opts opts{};
    opts.rr_token = mts_rr_token_get(&req);
    ASSERT_EQ(mts_recv(handle_, &reply, &opts), 0);
    EXPECT_EQ(swplat::outstanding_refs(), 2u);
    mts_drop(handle_, &req);
    mts_drop(handle_, &reply);
    EXPECT_EQ(swplat::outstanding_refs(), 0u);
    EXPECT_EQ(swplat::bad_drops(), 0u);
    mts_drop(handle_, &reply);  // a second drop is caught
    mts_msg_ref never{};
    mts_drop(handle_, &never);  // so is one never handed out
    EXPECT_EQ(swplat::bad_drops(), 2u);
    EXPECT_EQ(swplat::ref_ledger().bad_drops, 2u);
    swplat::ref_ledger_begin();  // keep the fixture's own check for the rest
}

TEST_F(SoftwarePlatformTest, LedgerKeepsReferencesThatAResetClearedAway) {
    const mts_addr dst{0x102, 906};
    mts_msg_ref req{};
    ASSERT_EQ(mts_send(handle_, const_cast<mts_addr *>(&dst), 700, nullptr, 0, &req, 0, nullptr), 0);
    mts_drop(handle_, &req);
    mts_drop(handle_, &req);
    ASSERT_EQ(mts_send(handle_, const_cast<mts_addr *>(&dst), 700, nullptr, 0, &req, 0, nullptr), 0);
    swplat::reset();
    EXPECT_EQ(swplat::outstanding_refs(), 0u);
    EXPECT_EQ(swplat::ref_ledger().outstanding, 1u);
    EXPECT_EQ(swplat::ref_ledger().bad_drops, 1u);
    swplat::ref_ledger_begin();
}

TEST_F(SoftwarePlatformTest, HeapLedgerSeesTheLibrarysBlocksOnly) {
    acl_tcam_entry *a = nullptr, *b = nullptr;
    ASSERT_EQ(acl_tcam_entry_alloc(0, &a, 0x3), 0u);
    ASSERT_EQ(acl_tcam_entry_alloc(1, &b, 0x3), 0u);
    EXPECT_TRUE(swplat::alloc_hook_linked());
    EXPECT_EQ(swplat::heap_ledger().outstanding, 2u);
    std::free(a);  // the caller releases the records it was handed
    EXPECT_EQ(swplat::heap_ledger().outstanding, 1u);
    std::free(b);
    std::free(b);  // caught, and kept from the C library
    swplat::HeapLedger l = swplat::heap_ledger();
    EXPECT_EQ(l.outstanding, 0u);
    EXPECT_EQ(l.double_frees, 1u);
    swplat::heap_ledger_begin();
    // The test's own blocks are not the ledger's business.
    void *volatile mine = std::malloc(24);
    l = swplat::heap_ledger();
    std::free(mine);
    EXPECT_EQ(l.outstanding, 0u);
    // A released block's address that the C library hands out again is a new
    // block: releasing it is no double release.
    ASSERT_EQ(acl_tcam_entry_alloc(0, &a, 0x3), 0u);
    std::free(a);
    for (int i = 0; i < 64; ++i) std::free(std::malloc(21));
    EXPECT_EQ(swplat::heap_ledger().double_frees, 0u);
}

TEST_F(SoftwarePlatformTest, TlvWalkStaysInsideTheReply) {
    // Second item claims 8 value bytes but the reply ends after 2.
    swplat::Bytes tlvs = swplat::tlv_array({swplat::tlv_u32(1, 0x11223344), swplat::tlv_u32(0, 5)});
    tlvs.resize(tlvs.size() - 2);
    swplat::script_reply(tlvs);
    const mts_addr dst{0x102, 906};
    mts_msg_ref req{}, reply{};
    ASSERT_EQ(mts_send(handle_, const_cast<mts_addr *>(&dst), 700, nullptr, 0, &req, 0, nullptr), 0);
    mts_recv_opts opts{};
    opts.rr_token = mts_rr_token_get(&req);
    ASSERT_EQ(mts_recv(handle_, &reply, &opts), 0);
    const void *array = mts_payload_get(&reply);
    EXPECT_EQ(tlv_array_get_num_tlvs(array, 1), 2u);
    uint32_t cursor = 0;
    uint16_t type = 0, len = 0;
    const void *value = nullptr;
    ASSERT_EQ(tlv_array_get_next_tlv(array, &type, &len, &value, 1, &cursor), 0);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(swplat::Bytes(static_cast<const uint8_t *>(value), static_cast<const uint8_t *>(value) + 4),
              hex("11223344"));
    EXPECT_NE(tlv_array_get_next_tlv(array, &type, &len, &value, 1, &cursor), 0);
    // An array that lies in no reply has no items.
    const uint8_t stray[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(tlv_array_get_num_tlvs(stray, 1), 0u);
    mts_drop(handle_, &req);
    mts_drop(handle_, &reply);
}

TEST_F(SoftwarePlatformTest, QueueIsFifoAndCounts) {
    gen_queue q{};
    gen_queue_elem a{}, b{}, c{};
    int x = 1, y = 2, z = 3;
    a.data = &x;
    b.data = &y;
    c.data = &z;
    enqueue_tail(&q, &a);
    enqueue_tail(&q, &b);
    enqueue_tail(&q, &c);
    EXPECT_EQ(q.count, 3u);
    std::vector<int> seen;
    queue_traverse(&q, &seen, [](void *ctx, gen_queue_elem *e) {
        static_cast<std::vector<int> *>(ctx)->push_back(*static_cast<int *>(e->data));
        return 0;
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(dequeue_head(&q), &a);
    EXPECT_EQ(q.count, 2u);
    EXPECT_EQ(dequeue_head(&q), &b);
    EXPECT_EQ(dequeue_head(&q), &c);
    EXPECT_EQ(dequeue_head(&q), nullptr);
    EXPECT_EQ(q.head, nullptr);
    EXPECT_EQ(q.tail, nullptr);
}

TEST_F(SoftwarePlatformTest, NthSendFailsWithTheGivenError) {
    const mts_addr dst{0x102, 906};
    swplat::fail_send(2, 110);
    EXPECT_EQ(mts_send(handle_, const_cast<mts_addr *>(&dst), 1, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_LT(mts_send(handle_, const_cast<mts_addr *>(&dst), 2, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(mts_errno_get(handle_), 110);
    EXPECT_EQ(mts_send(handle_, const_cast<mts_addr *>(&dst), 3, nullptr, 0, nullptr, 0, nullptr), 0);
    ASSERT_EQ(sent_count(), 3u);
    EXPECT_FALSE(msg(1).accepted);
    EXPECT_TRUE(msg(2).accepted);
}

TEST_F(SoftwarePlatformTest, SendGateRefusesByDestinationAfterScheduledFaults) {
    const mts_addr lc{0x102, 906}, other{0x202, 906};
    std::vector<uint32_t> asked;
    swplat::set_send_gate([&](mts_handle h, const mts_addr &dst, uint32_t opcode) {
        EXPECT_EQ(h, handle_);
        asked.push_back(opcode);
        return dst.node == 0x102 ? 105 : 0;
    });
    swplat::fail_send(1, 7);  // a scheduled fault wins; the gate is not asked
    EXPECT_LT(mts_send(handle_, const_cast<mts_addr *>(&other), 1, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(mts_errno_get(handle_), 7);
    EXPECT_LT(mts_send(handle_, const_cast<mts_addr *>(&lc), 2, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(mts_errno_get(handle_), 105);
    EXPECT_EQ(mts_send(handle_, const_cast<mts_addr *>(&other), 3, nullptr, 0, nullptr, 0, nullptr), 0);
    swplat::set_send_gate({});
    EXPECT_EQ(mts_send(handle_, const_cast<mts_addr *>(&lc), 4, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(asked, (std::vector<uint32_t>{2, 3}));
    ASSERT_EQ(sent_count(), 4u);
    EXPECT_FALSE(msg(0).accepted);
    EXPECT_FALSE(msg(1).accepted);
    EXPECT_TRUE(msg(2).accepted);
}

TEST_F(SoftwarePlatformTest, InterfaceIndexConversionIsVisible) {
    EXPECT_EQ(hton_if_index(0x01020304u), 0x02030401u);
    EXPECT_NE(hton_if_index(hton_if_index(0x01020304u)), 0x01020304u);
}

// The C controls: fixed answers (with and without payload), a refused send,
// and bounded copies of what was sent.
TEST_F(SoftwarePlatformTest, CControlsAnswerRefuseAndShowWhatWasSent) {
    using swplat::Bytes;
    const Bytes reply = hex("00000005 00000000 00000009");
    swplat_answer(0x102, 906, reply.data(), reply.size());
    swplat_answer(0x202, 906, nullptr, 0);
    swplat_answer_status(0x302, 906, 0x01020304u);
    struct Case {
        uint32_t node;
        bool has_payload;
        Bytes payload;
    };
    const Case cases[] = {
        {0x102, true, reply},
        {0x202, false, {}},
        {0x302, true, hex("01020304 00000000 00000000")},
    };
    const Bytes request = hex("0a0b0c0d0e");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node);
        const mts_addr dst{c.node, 906};
        mts_msg_ref req{}, rep{};
        ASSERT_EQ(mts_send(handle_, const_cast<mts_addr *>(&dst), 701,
                           const_cast<uint8_t *>(request.data()), 5, &req, 0, nullptr),
                  0);
        mts_recv_opts opts{};
        opts.rr_token = mts_rr_token_get(&req);
        ASSERT_EQ(mts_recv(handle_, &rep, &opts), 0);
        const auto *p = static_cast<const uint8_t *>(mts_payload_get(&rep));
        EXPECT_EQ(p != nullptr, c.has_payload);
        if (p != nullptr) {
            EXPECT_EQ(Bytes(p, p + mts_payload_size(&rep)), c.payload);
        }
        mts_drop(handle_, &req);
        mts_drop(handle_, &rep);
    }

    swplat_fail_next_send(113);
    const mts_addr dst{0x102, 906};
    EXPECT_LT(mts_send(handle_, const_cast<mts_addr *>(&dst), 702, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(mts_errno_get(handle_), 113);
    EXPECT_EQ(swplat_sent_count(), 4u);

    uint32_t opcode = 0;
    mts_addr seen{};
    uint8_t buf[8];
    std::memset(buf, 0xee, sizeof buf);
    EXPECT_EQ(swplat_sent_message(2, &opcode, &seen, buf, 3), 5u);
    EXPECT_EQ(opcode, 701u);
    EXPECT_EQ(seen.node, 0x302u);
    EXPECT_EQ(Bytes(buf, buf + 4), hex("0a0b0c ee")) << "copied past cap";
    EXPECT_EQ(swplat_sent_message(3, &opcode, nullptr, buf, sizeof buf), 0u);  // refused, no payload
    EXPECT_EQ(opcode, 702u);
    EXPECT_EQ(swplat_sent_message(4, &opcode, nullptr, buf, sizeof buf), 0u);
    EXPECT_EQ(opcode, 702u) << "an index not sent leaves the outputs alone";
    EXPECT_EQ(swplat_outstanding_refs(), 0u);
}

}  // namespace
