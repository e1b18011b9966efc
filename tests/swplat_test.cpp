// The software platform's own guarantees that the other suites rely on:
// reference accounting, bounded TLV walks, the queue and injected faults, the
// ledger, recording of sends, its C controls, and calls from several threads.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform_fixture.h"
#include "acl_tcam/swplat_c.h"

namespace {

// Nothing asks this program to record before this test, the first in the
// file (gtest runs them in order): a send leaves no copy, but is counted and
// observed.
TEST(SwplatDefaults, NothingIsRecordedUntilAskedFor) {
    swplat::reset();
    std::vector<swplat::Bytes> seen;
    // The observer copies the payload bytes, because they are compared only after the send has
    // returned.
    swplat::set_observer([&](const swplat::Carried &c) { seen.emplace_back(c.payload.begin(), c.payload.end()); });
    mts_handle h = swplat::open_handle();
    const mts_addr dst{0x102, 906};
    uint8_t payload[3] = {1, 2, 3};
    EXPECT_EQ(mts_send(h, const_cast<mts_addr *>(&dst), 700, payload, 3, nullptr, 0, nullptr), 0);
    // The observer holds a reference to seen, a local of this test, so it is detached before that
    // vector goes away.
    swplat::set_observer({});
    swplat::close_handle(h);
    EXPECT_EQ(swplat::sent_count(), 0u);
    EXPECT_TRUE(swplat::sent().empty());
    EXPECT_FALSE(swplat::sent_at(0).has_value());
    EXPECT_EQ(swplat::sends_total(), 1u);
    // The C function counts every send, like sends_total(), and not the kept copies that
    // swplat::sent_count() reports: here 1 against 0.
    EXPECT_EQ(swplat_sent_count(), 1u);
    EXPECT_EQ(seen, std::vector<swplat::Bytes>{hex("010203")});
}

// The inherited SetUp records every send, and the inherited TearDown fails on any reference left
// live or dropped badly. A test that provokes such an error on purpose must therefore call
// ref_ledger_begin() before it ends, or the fixture reports it again.
class SoftwarePlatformTest : public PlatformTest {
protected:
    // Sends opcode to dst with a reference and receives the reply into
    // *reply; false (with a failure) when either step fails.
    bool exchange(uint32_t node, mts_msg_ref *req, mts_msg_ref *reply, const swplat::Bytes &payload = {}) {
        // An answer must already be arranged, by script_reply or a responder. On success the
        // caller owns both references and has to drop them; if the receive fails, the request's
        // reference is dropped here, so a failing test does not also upset the ledger.
        const mts_addr dst{node, 906};
        if (mts_send(handle_, const_cast<mts_addr *>(&dst), 700, const_cast<uint8_t *>(payload.data()),
                     static_cast<uint32_t>(payload.size()), req, 0, nullptr) != 0) {
            ADD_FAILURE() << "send refused";
            return false;
        }
        mts_recv_opts opts{};
        // The token taken from the request's reference tells mts_recv which request's reply to
        // fetch.
        opts.rr_token = mts_rr_token_get(req);
        if (mts_recv(handle_, reply, &opts) != 0) {
            ADD_FAILURE() << "no reply";
            mts_drop(handle_, req);
            return false;
        }
        return true;
    }
};

TEST_F(SoftwarePlatformTest, ReferencesAreAccountedForExactlyOnce) {
    const mts_addr dst{0x102, 906};
    swplat::script_reply(hex("00000000 00000000 00000000"));
    mts_msg_ref req{}, reply{};
    ASSERT_EQ(mts_send(handle_, const_cast<mts_addr *>(&dst), 700, nullptr, 0, &req, 0, nullptr), 0);
    // The request's reference is live from the send on and the reply's from the receive on, so the
    // count goes 1, 2 and, after both drops, 0.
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
    // The service's counter and the ledger's counter are separate; both must have seen the two bad
    // drops.
    EXPECT_EQ(swplat::ref_ledger().bad_drops, 2u);
    swplat::ref_ledger_begin();  // keep the fixture's own check for the rest
}

TEST_F(SoftwarePlatformTest, LedgerKeepsReferencesThatAResetClearedAway) {
    const mts_addr dst{0x102, 906};
    mts_msg_ref req{};
    ASSERT_EQ(mts_send(handle_, const_cast<mts_addr *>(&dst), 700, nullptr, 0, &req, 0, nullptr), 0);
    // Before the reset the ledger is given one error of each kind: this request is dropped twice,
    // and the next one is never dropped.
    mts_drop(handle_, &req);
    mts_drop(handle_, &req);
    ASSERT_EQ(mts_send(handle_, const_cast<mts_addr *>(&dst), 700, nullptr, 0, &req, 0, nullptr), 0);
    swplat::reset();
    EXPECT_EQ(swplat::outstanding_refs(), 0u);
    // reset() clears the service's own list of live references, so outstanding_refs() is 0, while
    // the ledger still holds the lost reference and the earlier bad drop. Otherwise a test could
    // hide a leak by resetting midway.
    EXPECT_EQ(swplat::ref_ledger().outstanding, 1u);
    EXPECT_EQ(swplat::ref_ledger().bad_drops, 1u);
    swplat::ref_ledger_begin();
}

TEST_F(SoftwarePlatformTest, HeapLedgerSeesTheLibrarysBlocksOnly) {
    acl_tcam_entry *a = nullptr, *b = nullptr;
    // The record comes from the library's allocation but belongs to the caller, who releases it
    // with free(). Each call adds one block to the ledger and each free() takes one off, so the
    // count goes 2, 1, 0.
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
    // Starts the ledger anew, as the deliberate double free would otherwise fail the fixture's
    // check in TearDown.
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
    // Repeated small allocations try to get the address of the block just released. A ledger that
    // went on treating that address as released would count the matching free() as a double one.
    for (int i = 0; i < 64; ++i) std::free(std::malloc(21));
    EXPECT_EQ(swplat::heap_ledger().double_frees, 0u);
}

TEST_F(SoftwarePlatformTest, TlvWalkStaysInsideTheReply) {
    // Second item claims 8 value bytes but the reply ends after 2.
    swplat::Bytes tlvs = swplat::tlv_array({swplat::tlv_u32(1, 0x11223344), swplat::tlv_u32(0, 5)});
    // The array is a 4-byte header and two items of 4 header and 4 value bytes, 20 bytes in all.
    // Cutting it to 18 leaves the second item with 2 of its 4 value bytes.
    tlvs.resize(tlvs.size() - 2);
    swplat::script_reply(tlvs);
    const mts_addr dst{0x102, 906};
    mts_msg_ref req{}, reply{};
    ASSERT_EQ(mts_send(handle_, const_cast<mts_addr *>(&dst), 700, nullptr, 0, &req, 0, nullptr), 0);
    mts_recv_opts opts{};
    opts.rr_token = mts_rr_token_get(&req);
    ASSERT_EQ(mts_recv(handle_, &reply, &opts), 0);
    const void *array = mts_payload_get(&reply);
    // The number of items is what the array declares, so it still says 2. Only the walk notices
    // that the second item is cut, which means that a caller must go by the walk's return value
    // and not by this count.
    EXPECT_EQ(tlv_array_get_num_tlvs(array, 1), 2u);
    uint32_t cursor = 0;
    uint16_t type = 0, len = 0;
    const void *value = nullptr;
    ASSERT_EQ(tlv_array_get_next_tlv(array, &type, &len, &value, 1, &cursor), 0);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(swplat::Bytes(static_cast<const uint8_t *>(value), static_cast<const uint8_t *>(value) + 4),
              hex("11223344"));
    // The cursor now stands after the first item, and the next one would end 2 bytes past the
    // reply, so the walk refuses it.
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
    // The queue hands the context through untouched and passes each element in turn. The callback
    // returns 0 for every one, and the walk goes on to the end.
    queue_traverse(&q, &seen, [](void *ctx, gen_queue_elem *e) {
        static_cast<std::vector<int> *>(ctx)->push_back(*static_cast<int *>(e->data));
        return 0;
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    // The queue links the caller's own elements, so what comes out is the same address that went
    // in. The three elements live on this test's stack and must outlast their time in the queue.
    EXPECT_EQ(dequeue_head(&q), &a);
    EXPECT_EQ(q.count, 2u);
    EXPECT_EQ(dequeue_head(&q), &b);
    EXPECT_EQ(dequeue_head(&q), &c);
    // An empty queue gives null, and both ends must be null again as in the zeroed queue at the
    // start.
    EXPECT_EQ(dequeue_head(&q), nullptr);
    EXPECT_EQ(q.head, nullptr);
    EXPECT_EQ(q.tail, nullptr);
}

TEST_F(SoftwarePlatformTest, NthSendFailsWithTheGivenError) {
    const mts_addr dst{0x102, 906};
    // The schedule is used up once it strikes: of the three sends below, the second fails with 110
    // and the third goes through without any clearing.
    swplat::fail_send(2, 110);
    EXPECT_EQ(mts_send(handle_, const_cast<mts_addr *>(&dst), 1, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_LT(mts_send(handle_, const_cast<mts_addr *>(&dst), 2, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(mts_errno_get(handle_), 110);
    EXPECT_EQ(mts_send(handle_, const_cast<mts_addr *>(&dst), 3, nullptr, 0, nullptr, 0, nullptr), 0);
    // A refused send is recorded like the others, at its own place in the order, and only its
    // accepted flag tells it apart. Code that counts messages must not take sent_count() for the
    // number delivered.
    ASSERT_EQ(sent_count(), 3u);
    EXPECT_FALSE(msg(1).accepted);
    EXPECT_TRUE(msg(2).accepted);
}

TEST_F(SoftwarePlatformTest, SendGateRefusesByDestinationAfterScheduledFaults) {
    const mts_addr lc{0x102, 906}, other{0x202, 906};
    std::vector<uint32_t> asked;
    // The gate returns 0 to let a send pass, or the error number the sender then reads with
    // mts_errno_get.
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
    // Opcode 1 is absent because the scheduled fault refused it before the gate was asked, and 4
    // because the gate had been removed by then. Opcode 2 was asked and refused, 3 asked and let
    // through.
    EXPECT_EQ(asked, (std::vector<uint32_t>{2, 3}));
    ASSERT_EQ(sent_count(), 4u);
    EXPECT_FALSE(msg(0).accepted);
    EXPECT_FALSE(msg(1).accepted);
    EXPECT_TRUE(msg(2).accepted);
}

TEST_F(SoftwarePlatformTest, InterfaceIndexConversionIsVisible) {
    // The result is neither the input nor its full reversal 0x04030201, so both a forgotten
    // conversion and a plain byte swap give a visibly different index. The next check does the
    // same for a conversion applied twice, which must not cancel out.
    EXPECT_EQ(hton_if_index(0x01020304u), 0x02030401u);
    EXPECT_NE(hton_if_index(hton_if_index(0x01020304u)), 0x01020304u);
}

// The C controls: fixed answers (with and without payload), a refused send,
// and bounded copies of what was sent.
TEST_F(SoftwarePlatformTest, CControlsAnswerRefuseAndShowWhatWasSent) {
    using swplat::Bytes;
    const Bytes reply = hex("00000005 00000000 00000009");
    // The three answers differ in form: given bytes, a reply without payload, and a status word.
    // The last becomes 12 bytes, with the status in big-endian order followed by two zero words.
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
        // A reply without payload is still received successfully, and the null pointer is what
        // marks it. That is why the receive is asserted first and the payload looked at
        // separately.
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
    // Three answered requests and the refused one; this count includes refusals.
    EXPECT_EQ(swplat_sent_count(), 4u);

    uint32_t opcode = 0;
    mts_addr seen{};
    uint8_t buf[8];
    std::memset(buf, 0xee, sizeof buf);
    // The return value is the message's full size, 5, although only 3 bytes were copied. The
    // caller can thus tell that the copy was cut, and the fourth byte must keep its 0xee fill.
    EXPECT_EQ(swplat_sent_message(2, &opcode, &seen, buf, 3), 5u);
    EXPECT_EQ(opcode, 701u);
    EXPECT_EQ(seen.node, 0x302u);
    EXPECT_EQ(Bytes(buf, buf + 4), hex("0a0b0c ee")) << "copied past cap";
    EXPECT_EQ(swplat_sent_message(3, &opcode, nullptr, buf, sizeof buf), 0u);  // refused, no payload
    EXPECT_EQ(opcode, 702u);
    // Indexes 0 to 3 exist, so 4 is past the end. It returns 0 just as the empty message at index
    // 3 did; only the untouched outputs tell the two apart.
    EXPECT_EQ(swplat_sent_message(4, &opcode, nullptr, buf, sizeof buf), 0u);
    EXPECT_EQ(opcode, 702u) << "an index not sent leaves the outputs alone";
    EXPECT_EQ(swplat_outstanding_refs(), 0u);
}

// The limit keeps the first sends after record_sent and after a reset, refused
// ones included; the observer and the count see every send whatever is kept.
TEST_F(SoftwarePlatformTest, RecordingKeepsTheFirstSendsUpToTheLimit) {
    std::vector<uint32_t> observed;
    swplat::set_observer([&](const swplat::Carried &c) { observed.push_back(c.opcode); });
    const mts_addr dst{0x102, 906};
    auto send = [&](uint32_t opcode) {
        // The payload is the opcode itself in two bytes, so a kept message can be matched to the
        // send that made it: opcode 0x102 carries 0102.
        uint8_t b[2] = {static_cast<uint8_t>(opcode >> 8), static_cast<uint8_t>(opcode)};
        return mts_send(handle_, const_cast<mts_addr *>(&dst), opcode, b, 2, nullptr, 0, nullptr);
    };
    auto recorded = [] {
        std::vector<uint32_t> out;
        for (const swplat::SentMessage &m : swplat::sent()) out.push_back(m.opcode);
        return out;
    };
    struct Case {
        size_t limit;
        std::vector<uint32_t> kept;
    };
    const Case cases[] = {
        {0, {}},
        {1, {0x101}},
        {3, {0x101, 0x102, 0x103}},
        {SIZE_MAX, {0x101, 0x102, 0x103, 0x104, 0x105}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        send(0x0ff);  // before the call: forgotten
        swplat::record_sent(c.limit);
        // record_sent() discards the kept messages but not the running total, so the test compares
        // the difference. The baseline has to be taken after the 0x0ff send, or the result would
        // be 6 instead of 5.
        const size_t total_before = swplat::sends_total();
        observed.clear();
        // Counted from here, the second send is 0x102. It is kept at index 1 when the limit is 2
        // or more, and it takes up a place although it was refused.
        swplat::fail_send(2, 105);
        for (uint32_t op = 0x101; op <= 0x105; ++op) send(op);
        EXPECT_EQ(recorded(), c.kept);
        EXPECT_EQ(swplat::sent_count(), c.kept.size());
        EXPECT_EQ(swplat::sends_total() - total_before, 5u);
        EXPECT_EQ(observed, (std::vector<uint32_t>{0x101, 0x102, 0x103, 0x104, 0x105}));
        if (c.kept.size() >= 2) {
            EXPECT_FALSE(swplat::sent_at(1)->accepted);
            EXPECT_EQ(swplat::sent_at(1)->payload, hex("0102"));
        }
        EXPECT_FALSE(swplat::sent_at(c.kept.size()).has_value());
        uint32_t opcode = 0;
        // The C view has the same bound as sent_at(): the index just past the last kept message
        // gives 0 and leaves opcode at 0, even where more sends were made than kept.
        EXPECT_EQ(swplat_sent_message(c.kept.size(), &opcode, nullptr, nullptr, 0), 0u);
        EXPECT_EQ(opcode, 0u) << "a send not kept is not shown";
    }

    // A reset forgets what was kept and counts again under the same limit.
    swplat::record_sent(1);
    send(0x201);
    // The limit of 1 survives the reset. Of the two sends that follow, 0x202 fills the one place
    // and 0x203 is only counted, which gives one kept message and a total of 2.
    swplat::reset();
    EXPECT_EQ(swplat::sent_count(), 0u);
    EXPECT_EQ(swplat::sends_total(), 0u);
    send(0x202);
    send(0x203);
    EXPECT_EQ(recorded(), std::vector<uint32_t>{0x202});
    EXPECT_EQ(swplat::sends_total(), 2u);
    EXPECT_EQ(swplat_sent_count(), 2u);
    swplat_record_sent(0);  // the C control is the same one
    send(0x204);
    // Setting the limit to 0 also discards 0x202, which was kept until then.
    EXPECT_EQ(swplat::sent_count(), 0u);
    swplat::set_observer({});
}

// A scattered send is kept once: the elements are views of the one payload,
// with their sizes as sent (an element without a base counts as empty).
// Responders and the observer see the elements back to back.
TEST_F(SoftwarePlatformTest, ScatteredSendIsKeptOnceWithItsElementBounds) {
    swplat::Bytes answered, observed;
    swplat::set_responder(0x102, 906, [&](uint32_t, std::span<const uint8_t> req) {
        answered.assign(req.begin(), req.end());
        // An empty optional means that the responder took the request but sends no reply.
        return std::optional<swplat::Reply>();
    });
    swplat::set_observer([&](const swplat::Carried &c) { observed.assign(c.payload.begin(), c.payload.end()); });
    uint8_t head[4] = {0xa1, 0xa2, 0xa3, 0xa4}, body[3] = {0xb1, 0xb2, 0xb3}, unused[2] = {0xcc, 0xcc};
    struct Case {
        const char *name;
        std::vector<mts_iov> iov;
        std::vector<uint32_t> sizes;
        swplat::Bytes payload;
    };
    // The iov entry {nullptr, 9} must count as size 0 and not 9, so the second case has element
    // sizes 4, 0, 0 and 3 and a payload of 7 bytes. The 0xcc bytes stand behind a size of 0 and
    // must not turn up anywhere.
    const Case cases[] = {
        {"two elements", {{head, 4}, {body, 3}}, {4, 3}, hex("a1a2a3a4 b1b2b3")},
        {"empty and baseless elements",
         {{head, 4}, {body, 0}, {nullptr, 9}, {body, 3}},
         {4, 0, 0, 3},
         hex("a1a2a3a4 b1b2b3")},
        {"one element with bytes", {{unused, 0}, {body, 3}}, {0, 3}, hex("b1b2b3")},
    };
    const mts_addr dst{0x102, 906};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the record again, so that msg(0) is this case's message and not the previous
        // one's.
        swplat::record_sent(SIZE_MAX);
        std::vector<mts_iov> iov = c.iov;
        mts_send_opts opts{};
        opts.iov = iov.data();
        opts.iov_count = static_cast<uint32_t>(iov.size());
        ASSERT_EQ(mts_send(handle_, const_cast<mts_addr *>(&dst), 701, nullptr, 0, nullptr, 0, &opts), 0);
        // The message is held in a local, because the spans from element() point into m.payload
        // and would dangle if it went away.
        const swplat::SentMessage m = msg(0);
        EXPECT_FALSE(m.flat);
        EXPECT_EQ(m.payload, c.payload);
        EXPECT_EQ(m.iov_sizes, c.sizes);
        // Running offset of the current element in the payload. For sizes 4, 0, 0, 3 the elements
        // start at 0, 4, 4 and 4, and the offset ends at 7.
        size_t at = 0;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const std::span<const uint8_t> e = m.element(i);
            EXPECT_EQ(e.size(), c.sizes[i]);
            // Only an element with bytes has a meaningful address. For those the address must lie
            // inside the payload, which proves that element() gives a view, while iov_element()
            // below is compared by value.
            if (!e.empty()) {
                EXPECT_EQ(e.data(), m.payload.data() + at) << "element " << i << " is a copy";
            }
            EXPECT_EQ(m.iov_element(i), swplat::Bytes(c.payload.begin() + static_cast<std::ptrdiff_t>(at),
                                                      c.payload.begin() + static_cast<std::ptrdiff_t>(at + c.sizes[i])));
            at += c.sizes[i];
        }
        // An index past the last element gives an empty span.
        EXPECT_TRUE(m.element(c.sizes.size()).empty());
        EXPECT_EQ(answered, c.payload);
        EXPECT_EQ(observed, c.payload);
    }
    // A flat send has no elements.
    swplat::record_sent(SIZE_MAX);
    ASSERT_EQ(mts_send(handle_, const_cast<mts_addr *>(&dst), 702, body, 3, nullptr, 0, nullptr), 0);
    EXPECT_TRUE(msg(0).flat);
    EXPECT_TRUE(msg(0).iov_sizes.empty());
    EXPECT_EQ(msg(0).payload, hex("b1b2b3"));
    swplat::set_observer({});
}

// Drops that name no live message are caught however they came about, and
// never release another message: a reference from before a reset (whose
// number the service hands out again), a forged one, a copy of one dropped.
TEST_F(SoftwarePlatformTest, BadDropsAreCaughtAndReleaseNothing) {
    swplat::script_reply(hex("00000000 00000000 00000001"));
    mts_msg_ref old_req{}, old_rep{};
    ASSERT_TRUE(exchange(0x102, &old_req, &old_rep));
    swplat::reset();
    // The first pair of references is left undropped on purpose. Starting the ledger again after
    // the reset keeps those two from being reported as leaks at the end.
    swplat::ref_ledger_begin();
    swplat::script_reply(hex("00000000 00000000 00000002"));
    mts_msg_ref req{}, rep{};
    ASSERT_TRUE(exchange(0x102, &req, &rep));
    // The cases below depend on this: the stale references carry the same numbers as the live
    // ones, so a drop that went by the number alone would release the wrong message.
    ASSERT_EQ(req.priv[1], old_req.priv[1]) << "the numbers start again after a reset";
    // Makes a reference whose message was properly released and returns a copy of it. The lambda
    // uses EXPECT_TRUE because a failing ASSERT returns without a value, which a lambda that
    // returns a reference cannot do.
    const mts_msg_ref dropped_copy = [&] {
        swplat::script_reply(hex("00000000 00000000 00000003"));
        mts_msg_ref r{}, p{};
        EXPECT_TRUE(exchange(0x102, &r, &p));
        mts_drop(handle_, &r);
        mts_drop(handle_, &p);
        return p;
    }();
    mts_msg_ref forged = rep;
    forged.priv[1] += 1000;
    struct Case {
        const char *name;
        mts_msg_ref ref;
    };
    const Case cases[] = {
        {"request from before the reset", old_req},
        {"reply from before the reset", old_rep},
        {"forged number", forged},
        {"already dropped", dropped_copy},
        {"never handed out", mts_msg_ref{}},
    };
    size_t expected = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mts_msg_ref r = c.ref;
        // The lookups are tried before the drop: a reference to no live message gives a null
        // payload, size 0 and token 0, rather than the data of the live message with the same
        // number.
        EXPECT_EQ(mts_payload_get(&r), nullptr);
        EXPECT_EQ(mts_payload_size(&r), 0u);
        EXPECT_EQ(mts_rr_token_get(&r), 0u);
        mts_drop(handle_, &r);
        EXPECT_EQ(swplat::bad_drops(), ++expected);
        // The two are req and rep, which stay live through the whole loop. Each case must add one
        // bad drop and leave this number alone.
        EXPECT_EQ(swplat::outstanding_refs(), 2u) << "a live message was released";
    }
    const auto *p = static_cast<const uint8_t *>(mts_payload_get(&rep));
    ASSERT_NE(p, nullptr);
    // The last word is 2, the second script's, so the live reply survived the drops of references
    // that shared its number.
    EXPECT_EQ(swplat::Bytes(p, p + mts_payload_size(&rep)), hex("00000000 00000000 00000002"));
    mts_drop(handle_, &req);
    mts_drop(handle_, &rep);
    EXPECT_EQ(swplat::outstanding_refs(), 0u);
    EXPECT_EQ(swplat::bad_drops(), expected);
    swplat::ref_ledger_begin();  // keep the fixture's own check for the rest
}

// With several replies live, a TLV read is bounded by the reply that holds
// the array, wherever in it the array starts, and a dropped reply's array
// has no items.
TEST_F(SoftwarePlatformTest, TlvReadsAreBoundedByTheReplyThatHoldsThem) {
    using swplat::Tlv;
    // Reply 0 claims 8 value bytes in its second item and holds 2; the
    // others hold more than 8 bytes, so a bound taken from the wrong reply
    // lets the item through.
    swplat::Bytes short_one = swplat::tlv_array({swplat::tlv_u32(1, 0x11223344), Tlv{2, hex("0102030405060708")}});
    // The array is 4 + 8 + 12 = 24 bytes. Removing 6 leaves 18, of which the second item's value
    // has bytes 16 and 17 only.
    short_one.resize(short_one.size() - 6);
    const swplat::Bytes replies[] = {
        short_one,
        swplat::tlv_array({Tlv{3, swplat::Bytes(40, 0x33)}}),
        cat({hex("eeee"), swplat::tlv_array({swplat::tlv_u32(4, 7), swplat::tlv_u32(5, 8)})}),
    };
    // All three replies are kept live together, because a bound taken from the wrong one can show
    // only while the others exist.
    std::vector<mts_msg_ref> reqs(3), reps(3);
    for (size_t i = 0; i < 3; ++i) {
        swplat::script_reply(replies[i]);
        ASSERT_TRUE(exchange(0x102, &reqs[i], &reps[i]));
    }
    // The (type, length) of every item the walk hands out.
    auto walk = [](const void *array) {
        std::vector<std::pair<uint16_t, uint16_t>> items;
        uint32_t cursor = 0;
        uint16_t type = 0, len = 0;
        const void *value = nullptr;
        while (tlv_array_get_next_tlv(array, &type, &len, &value, 1, &cursor) == 0) items.emplace_back(type, len);
        return items;
    };
    using Items = std::vector<std::pair<uint16_t, uint16_t>>;
    struct Case {
        size_t reply;
        size_t at;
        uint32_t count;
        Items items;
    };
    // In the first row the declared count is 2 but the walk yields one item, as the second is cut.
    // In the third row the array starts at offset 2, behind the bytes eeee, so its end must be
    // worked out from the reply's start and not from the array's.
    const Case cases[] = {
        {0, 0, 2, {{1, 4}}},
        {1, 0, 1, {{3, 40}}},
        {2, 2, 2, {{4, 4}, {5, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        const auto *base = static_cast<const uint8_t *>(mts_payload_get(&reps[c.reply]));
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(tlv_array_get_num_tlvs(base + c.at, 1), c.count);
        EXPECT_EQ(walk(base + c.at), c.items);
    }
    // An array starting at the last two bytes of a reply has no room for its
    // count.
    const auto *last = static_cast<const uint8_t *>(mts_payload_get(&reps[1]));
    // That reply is 4 + 4 + 40 = 48 bytes long, so this array would start at byte 46.
    EXPECT_EQ(tlv_array_get_num_tlvs(last + replies[1].size() - 2, 1), 0u);
    // The address is taken before the drop and looked up after it. By then no live reply contains
    // it, so neither the count nor the walk may find anything there.
    const void *gone = mts_payload_get(&reps[2]);
    mts_drop(handle_, &reps[2]);
    EXPECT_EQ(tlv_array_get_num_tlvs(gone, 1), 0u);
    EXPECT_TRUE(walk(gone).empty());
    for (size_t i = 0; i < 3; ++i) mts_drop(handle_, &reqs[i]);
    // Stops at 2 because the third reply was dropped above; a second drop would count as a bad one
    // and fail the fixture's check.
    for (size_t i = 0; i < 2; ++i) mts_drop(handle_, &reps[i]);
}

// The loose walk hands out an item whose value runs past the reply (with
// its declared length) but never one whose header does; reset() turns it off.
TEST_F(SoftwarePlatformTest, LooseTlvWalkHandsOutValuesThatRunPastTheReply) {
    swplat::Bytes tlvs = swplat::tlv_array({swplat::tlv_u32(1, 0x11223344), swplat::tlv_u32(2, 5)});
    tlvs.resize(tlvs.size() - 2);  // second value: 2 of its 4 bytes
    swplat::Bytes cut_header = swplat::tlv_array({swplat::tlv_u32(1, 0x11223344), swplat::tlv_u32(2, 5)});
    cut_header.resize(4 + 8 + 3);  // second item: 3 of its 4 header bytes
    struct Case {
        const char *name;
        bool loose;
        swplat::Bytes reply;
        std::vector<std::pair<uint16_t, uint16_t>> items;
        std::vector<uint32_t> cursors;
    };
    // The cursor counts bytes after the 4-byte array header, so it is 8 after the first item and
    // 16 after the second. With the loose walk, the item whose value is cut still advances the
    // cursor by its declared length, past the end of the reply.
    const Case cases[] = {
        {"strict, value cut", false, tlvs, {{1, 4}}, {8}},
        {"loose, value cut", true, tlvs, {{1, 4}, {2, 4}}, {8, 16}},
        {"loose, header cut", true, cut_header, {{1, 4}}, {8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::set_loose_tlv_walk(c.loose);
        swplat::script_reply(c.reply);
        mts_msg_ref req{}, rep{};
        ASSERT_TRUE(exchange(0x102, &req, &rep));
        const auto *base = static_cast<const uint8_t *>(mts_payload_get(&rep));
        std::vector<std::pair<uint16_t, uint16_t>> items;
        std::vector<uint32_t> cursors;
        uint32_t cursor = 0;
        uint16_t type = 0, len = 0;
        const void *value = nullptr;
        while (tlv_array_get_next_tlv(base, &type, &len, &value, 1, &cursor) == 0) {
            items.emplace_back(type, len);
            cursors.push_back(cursor);
            // For the second item the cursor is 16 and len is 4, so the value must start at byte
            // 16, right behind its header at bytes 12 to 15. Only the address is compared: in the
            // cut reply of 18 bytes, the value's last two bytes lie outside.
            EXPECT_EQ(value, base + 4 + cursor - len) << "value follows its header";
        }
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(cursors, c.cursors);
        mts_drop(handle_, &req);
        mts_drop(handle_, &rep);
    }
    swplat::set_loose_tlv_walk(true);
    swplat::reset();
    swplat::script_reply(tlvs);
    mts_msg_ref req{}, rep{};
    ASSERT_TRUE(exchange(0x102, &req, &rep));
    // Starting at 8 goes straight to the cut second item, which the loose walk would hand out and
    // the strict one refuses. The outputs are null because only the return value matters here.
    uint32_t cursor = 8;
    EXPECT_NE(tlv_array_get_next_tlv(mts_payload_get(&rep), nullptr, nullptr, nullptr, 1, &cursor), 0)
        << "reset() leaves the loose walk on";
    mts_drop(handle_, &req);
    mts_drop(handle_, &rep);
}

// Inside the gate and the responder, current_sender() is the handle of the
// send that called them; outside a send it is none.
TEST_F(SoftwarePlatformTest, CurrentSenderNamesTheSendingHandle) {
    mts_handle other = swplat::open_handle();
    std::vector<mts_handle> in_gate, in_responder;
    // The gate is passed the sending handle as an argument, which gives an independent value to
    // compare current_sender() with.
    swplat::set_send_gate([&](mts_handle h, const mts_addr &, uint32_t) {
        EXPECT_EQ(h, swplat::current_sender());
        in_gate.push_back(swplat::current_sender());
        return 0;
    });
    swplat::set_responder(0x102, 906, [&](uint32_t, std::span<const uint8_t>) {
        in_responder.push_back(swplat::current_sender());
        return std::optional<swplat::Reply>();
    });
    const mts_addr dst{0x102, 906};
    EXPECT_EQ(swplat::current_sender(), nullptr);
    // Returning to handle_ after other shows that the sender is set anew for each send and not
    // kept from the first or the latest handle.
    for (mts_handle h : {handle_, other, handle_}) {
        ASSERT_EQ(mts_send(h, const_cast<mts_addr *>(&dst), 700, nullptr, 0, nullptr, 0, nullptr), 0);
        EXPECT_EQ(swplat::current_sender(), nullptr);
    }
    EXPECT_EQ(in_gate, (std::vector<mts_handle>{handle_, other, handle_}));
    EXPECT_EQ(in_responder, in_gate);
    swplat::set_send_gate({});
    swplat::close_handle(other);
}

// Eight threads, each on its own handle and node, exchange requests with a
// responder that calls back into the platform, read the replies' TLVs and
// drop everything, while one thread queries the chassis, one describes new
// interfaces and one scripts replies and replaces a responder.  Every call is
// answered as asked, the observer sees one message at a time, and nothing is
// left behind.
class SwplatThreads : public PlatformTest {};

TEST_F(SwplatThreads, EveryCallIsAnsweredAndNothingIsLeftBehind) {
    constexpr uint32_t kWorkers = 8, kRounds = 300, kLogEvery = 25, kRefuseEvery = 10;
    constexpr uint32_t kKnown = 64, kAdded = 400, kRecorded = 50;
    constexpr uint32_t kRefusedOpcode = 13;
    auto node_of = [](uint32_t t) { return 0x1000u + t; };

    std::vector<mts_handle> handles(kWorkers);
    for (auto &h : handles) h = swplat::open_handle();
    // Worker threads only bump this counter through check(), and the main thread asserts on it
    // after the join. It says that something went wrong but not where, so a failure has to be
    // narrowed down by hand.
    std::atomic<uint32_t> wrong{0};  // answers, senders or bytes not as expected
    auto check = [&](bool ok) {
        if (!ok) wrong.fetch_add(1);
    };

    for (uint32_t t = 0; t < kWorkers; ++t) {
        // t is captured by value because the loop variable is gone when the responder runs; the
        // rest is captured by reference and must outlive the threads.
        swplat::set_responder(node_of(t), 906, [&, t](uint32_t, std::span<const uint8_t> req) {
            check(swplat::current_sender() == handles[t]);
            check(req.size() == 8 && req[3] == t);
            const uint32_t round = (uint32_t{req[4]} << 24) | (uint32_t{req[5]} << 16) |
                                   (uint32_t{req[6]} << 8) | req[7];
            // Yielding inside the responder on every seventh round gives other threads a chance to
            // send while this call is still in progress.
            if (round % 7 == 0) std::this_thread::yield();
            return std::optional<swplat::Reply>(swplat::tlv_array(
                {swplat::tlv_u32(1, t), swplat::tlv_u32(2, round), swplat::Tlv{3, swplat::Bytes(req.begin(), req.end())}}));
        });
    }
    std::atomic<uint32_t> gate_calls{0};
    swplat::set_send_gate([&](mts_handle h, const mts_addr &, uint32_t opcode) {
        gate_calls.fetch_add(1);
        check(h == swplat::current_sender());
        return opcode == kRefusedOpcode ? 105 : 0;
    });
    // A plain container, as a capture writer keeps: the observer's calls
    // must come one at a time.
    std::vector<std::pair<bool, uint32_t>> observed;  // (reply, token) in order
    std::atomic<uint32_t> overlaps{0};
    std::atomic<int> inside{0};
    swplat::set_observer([&](const swplat::Carried &c) {
        // If two calls overlapped, the second would find inside already at 1 and count an overlap.
        // The unguarded push into observed relies on the same promise.
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        observed.emplace_back(c.reply, c.token);
        inside.fetch_sub(1);
    });
    for (uint32_t i = 0; i < kKnown; ++i) {
        swplat::Interface intf;
        intf.type = static_cast<uint8_t>(1 + i % 4);
        // Type and node follow from the index, so the querier can work out the expected answer
        // without sharing any data: index 0x2005 has type 2 and node 0x105.
        intf.node = 0x100 + i;
        swplat::add_interface(0x2000 + i, intf);
    }
    swplat::record_sent(kRecorded);

    auto worker = [&](uint32_t t) {
        mts_handle h = handles[t];
        const mts_addr dst{node_of(t), 906};
        for (uint32_t r = 0; r < kRounds; ++r) {
            uint8_t head[4] = {0, 0, 0, static_cast<uint8_t>(t)};
            uint8_t tail[4] = {static_cast<uint8_t>(r >> 24), static_cast<uint8_t>(r >> 16),
                               static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r)};
            // The same eight bytes as head and tail together, used for even rounds and for the
            // comparison, so both ways of sending must reach the responder alike.
            uint8_t flat[8];
            std::memcpy(flat, head, 4);
            std::memcpy(flat + 4, tail, 4);
            mts_iov iov[2] = {{head, 4}, {tail, 4}};
            mts_send_opts opts{};
            opts.iov = iov;
            opts.iov_count = 2;
            mts_msg_ref req{}, rep{};
            // Odd rounds scatter the request; the responder sees it whole.
            const int sent = r % 2 == 0 ? mts_send(h, const_cast<mts_addr *>(&dst), 700, flat, 8, &req, 0, nullptr)
                                        : mts_send(h, const_cast<mts_addr *>(&dst), 700, nullptr, 0, &req, 0, &opts);
            check(sent == 0);
            // A refused send hands out no reference, so there is nothing to receive or drop.
            if (sent != 0) continue;
            mts_recv_opts ropts{};
            ropts.rr_token = mts_rr_token_get(&req);
            check(ropts.rr_token != 0);
            const int got = mts_recv(h, &rep, &ropts);
            check(got == 0);
            if (got == 0) {
                const auto *p = static_cast<const uint8_t *>(mts_payload_get(&rep));
                // Array header, two 8-byte items, then an item of 4 header and 8 value bytes: 32
                // in all.
                check(p != nullptr && mts_payload_size(&rep) == 4 + 8 + 8 + 4 + 8);
                check(tlv_array_get_num_tlvs(p, 1) == 3);
                std::vector<swplat::Bytes> values;
                uint32_t cursor = 0;
                uint16_t type = 0, len = 0;
                const void *value = nullptr;
                while (tlv_array_get_next_tlv(p, &type, &len, &value, 1, &cursor) == 0) {
                    // The types are 1, 2 and 3 in order, and values grows by one per item, so a
                    // skipped or repeated item is caught here.
                    check(type == values.size() + 1);
                    values.emplace_back(static_cast<const uint8_t *>(value), static_cast<const uint8_t *>(value) + len);
                }
                check(values == std::vector<swplat::Bytes>{be32(t), be32(r), swplat::Bytes(flat, flat + 8)});
                mts_drop(h, &rep);
            }
            mts_drop(h, &req);
            // Rounds 0, 10, 20 and so on add a send that the gate refuses, 30 per worker. It asks
            // for no reference, so nothing needs dropping.
            if (r % kRefuseEvery == 0) {
                check(mts_send(h, const_cast<mts_addr *>(&dst), kRefusedOpcode, flat, 8, nullptr, 0, nullptr) < 0);
                check(mts_errno_get(h) == 105);
            }
            if (r % kLogEvery == 0) norv_syslog(6, "worker %u round %u", t, r);
        }
    };

    std::atomic<bool> adding{true};
    std::atomic<uint32_t> queries{0};
    auto querier = [&] {
        uint32_t i = 0;
        do {
            const uint32_t known = 0x2000 + i % kKnown;
            uint8_t type = 0;
            check(if_index_get_type(known, &type) == 0 && type == 1 + (known - 0x2000) % 4);
            mts_addr where{};
            check(idxmap_node_by_if_index(known, &where) == 0 && where.node == 0x100 + (known - 0x2000));
            // One the adder may not have described yet: not found, or as described.
            const uint32_t added = 0x3000 + i % kAdded;
            const int rc = if_index_get_type(added, &type);
            // Finding the interface with its default type would mean that the querier saw it half
            // described, so only not found or type 2 will do.
            check(rc == 0x41 || (rc == 0 && type == 2));
            uint8_t slot = static_cast<uint8_t>(i % 8);
            pdb_mod_info info{};
            const int mod = pdb_get_mod_info(&slot, &info, 0);
            // Modules have the same rule: either unknown, or present with the card number the
            // adder gave that slot.
            check(mod == -1 || (mod == 0 && info.card_id == 0x500 + slot));
            // The keys are fetched before the count, which can only grow in between, so keys may
            // be at most the count. There are at least 2 because this round has already asked
            // twice.
            const size_t keys = swplat::query_keys(swplat::Query::get_type).size();
            check(keys >= 2 && keys <= swplat::query_count(swplat::Query::get_type));
            queries.fetch_add(1);
            // The loop runs for at least 1000 rounds and until the adder is done, so every added
            // index is queried at least twice even if the adder finishes early.
            ++i;
        } while (adding.load() || i < 1000);
    };
    auto adder = [&] {
        for (uint32_t i = 0; i < kAdded; ++i) {
            swplat::Interface intf;
            intf.type = 2;
            swplat::add_interface(0x3000 + i, intf);
            if (i < 8) swplat::add_module(static_cast<uint8_t>(i), static_cast<uint16_t>(0x500 + i));
            if (i % 50 == 0) std::this_thread::yield();
        }
        adding.store(false);
    };
    std::atomic<uint32_t> scripted_answers{0};
    auto scripter = [&] {
        mts_handle h = swplat::open_handle();
        const mts_addr unanswered{0x4000, 906}, replaced{0x4001, 906};
        for (uint32_t r = 0; r < 100; ++r) {
            // The scripted reply is for node 0x4000, which has no responder, while 0x4001 answers
            // through the responder replaced below. Both give be32(r), so one check serves the
            // two. The workers' nodes have responders of their own and must not use up this reply.
            swplat::script_reply(be32(r));
            swplat::set_responder(0x4001, 906, [r](uint32_t, std::span<const uint8_t>) {
                return std::optional<swplat::Reply>(be32(r));
            });
            for (const mts_addr *dst : {&unanswered, &replaced}) {
                mts_msg_ref req{}, rep{};
                if (mts_send(h, const_cast<mts_addr *>(dst), 701, nullptr, 0, &req, 0, nullptr) != 0) {
                    check(false);
                    continue;
                }
                mts_recv_opts ropts{};
                ropts.rr_token = mts_rr_token_get(&req);
                if (mts_recv(h, &rep, &ropts) == 0) {
                    const auto *p = static_cast<const uint8_t *>(mts_payload_get(&rep));
                    check(p != nullptr && swplat::Bytes(p, p + mts_payload_size(&rep)) == be32(r));
                    scripted_answers.fetch_add(1);
                    mts_drop(h, &rep);
                }
                mts_drop(h, &req);
            }
        }
        swplat::close_handle(h);
    };

    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kWorkers; ++t) threads.emplace_back(worker, t);
    threads.emplace_back(querier);
    threads.emplace_back(adder);
    threads.emplace_back(scripter);
    // After the join no other thread runs, so observed and the other plain data can be read
    // without locking.
    for (auto &th : threads) th.join();

    swplat::set_observer({});
    swplat::set_send_gate({});
    EXPECT_EQ(wrong.load(), 0u);
    // Each of the 8 workers is refused 30 times, 240 in all, and the exchanges are 8 * 300 + 200 =
    // 2600. That makes 2840 sends, and 2 * 2600 + 240 = 5440 calls of the observer.
    const uint32_t refused = kWorkers * (kRounds / kRefuseEvery);
    const uint32_t exchanges = kWorkers * kRounds + 200;
    EXPECT_EQ(scripted_answers.load(), 200u);
    EXPECT_EQ(swplat::sends_total(), exchanges + refused);
    EXPECT_EQ(gate_calls.load(), exchanges + refused);
    EXPECT_EQ(observed.size(), 2 * exchanges + refused) << "each request, refusal and reply observed";
    EXPECT_EQ(overlaps.load(), 0u) << "observer calls overlapped";
    // Each exchange must show up as one new token in a request and the same token later in a
    // reply. Walking observed in order checks both that tokens are unique and that no reply came
    // before its request.
    std::set<uint32_t> requested, answered;
    for (const auto &[reply, token] : observed) {
        if (token == 0) continue;  // a refusal
        if (!reply) {
            EXPECT_TRUE(requested.insert(token).second) << "token " << token << " handed out twice";
        } else {
            EXPECT_EQ(requested.count(token), 1u) << "reply " << token << " observed before its request";
            answered.insert(token);
        }
    }
    EXPECT_EQ(answered.size(), exchanges);
    EXPECT_EQ(swplat::sent_count(), kRecorded);
    EXPECT_EQ(swplat::recv_count(), exchanges);
    EXPECT_EQ(swplat::outstanding_refs(), 0u);
    EXPECT_EQ(swplat::bad_drops(), 0u);
    EXPECT_EQ(swplat::syslog_lines().size(), kWorkers * (kRounds / kLogEvery));
    // The querier asks for two types in each round. This has to be compared before the loop below,
    // whose own 400 calls would be counted as well.
    EXPECT_EQ(swplat::query_count(swplat::Query::get_type), 2 * queries.load());
    EXPECT_EQ(swplat::query_keys(swplat::Query::get_type).size(), 2 * queries.load());
    for (uint32_t i = 0; i < kAdded; ++i) {
        uint8_t type = 0;
        EXPECT_EQ(if_index_get_type(0x3000 + i, &type), 0) << i;
    }
    for (auto h : handles) swplat::close_handle(h);
}

}  // namespace
