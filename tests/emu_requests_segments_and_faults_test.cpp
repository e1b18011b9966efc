// The emulator's segmented requests at their edges: the N-th request fault
// counts requests and answers a doomed one at its final segment only, a new
// first segment replaces a stale partial request, and the bounds of a
// segment's total size.
#include "emu_requests.h"

namespace {

using namespace emu_requests;

class EmuSegments : public EmuRequestTest {
protected:
    // Program request of records A and B in two segments (19 + 17 bytes).
    static constexpr uint32_t kTotal = 38 + 36;
    static Bytes first(uint32_t seq, const Bytes &rec = kRecA, uint32_t total = kTotal) {
        return cat({program_hdr(seq, 1, total, 0, 1, 2), rec});
    }
    static Bytes second(uint32_t seq, const Bytes &rec = kRecB, uint32_t final_seg = 1, uint32_t total = kTotal) {
        return cat({program_hdr(seq, 2, total, final_seg, 1, 2), rec});
    }
};

// fail_nth(2): a request of two segments is one request and goes through;
// the next request is the second and gets the status; the one after it is
// taken again.
TEST_F(EmuSegments, TheNthRequestFaultCountsRequestsNotSegments) {
    svc_->fail_nth(kLc, 2, 0x4c4300ee);
    post(701, first(1));
    EXPECT_EQ(ask(701, second(1)), program_reply(0, 1));
    EXPECT_EQ(table(1), (std::vector<Bytes>{kRecA, kRecB}));
    EXPECT_EQ(ask(701, program_req(2, 1, {kRecC})), program_reply(0x4c4300ee, 2));
    EXPECT_EQ(ask(701, program_req(3, 1, {kRecC})), program_reply(0, 3));
    EXPECT_EQ(table(1), (std::vector<Bytes>{kRecA, kRecB, kRecC}));

    // The same when the faulted request is segmented too: its first segment
    // is what is counted.
    svc_->fail_nth(kLc, 2, 0x4c4300ef);
    post(701, first(4));
    EXPECT_EQ(ask(701, second(4)), program_reply(0, 4));
    post(701, first(5, kRecC));
    EXPECT_EQ(ask(701, second(5, kRecC)), program_reply(0x4c4300ef, 5));
    EXPECT_EQ(table(1).size(), 5u);
    EXPECT_EQ(svc_->partial_requests(), 0u);
}

// A request doomed by the fault is answered at its final segment only: the
// log shows its earlier segments taken without a reply, and the status on
// the final one.
TEST_F(EmuSegments, ADoomedRequestIsAnsweredAtItsFinalSegmentOnly) {
    const Bytes body = cat({kRecA, kRecB, kRecC});  // three segments: 19, 17, 17
    const uint32_t total = 38 + 53;
    svc_->fail_nth(kLc, 1, 0x4c4300ee);
    const size_t before = svc_->handled_count();
    post(701, cat({program_hdr(6, 1, total, 0, 1, 3), kRecA}));
    post(701, cat({program_hdr(6, 2, total, 0, 1, 3), kRecB}));
    EXPECT_EQ(ask(701, cat({program_hdr(6, 3, total, 1, 1, 3), kRecC})), program_reply(0x4c4300ee, 6));
    const auto log = svc_->handled();
    ASSERT_EQ(log.size(), before + 3);
    for (size_t i = before; i < before + 2; ++i) {
        EXPECT_FALSE(log[i].replied) << i;
        EXPECT_EQ(log[i].status, 0u) << i;
        EXPECT_EQ(log[i].opcode, 701u) << i;
    }
    EXPECT_TRUE(log[before + 2].replied);
    EXPECT_EQ(log[before + 2].status, 0x4c4300eeu);
    EXPECT_TRUE(table(1).empty());
    EXPECT_EQ(svc_->partial_requests(), 0u);
    // Its own first segment is the only one the fault takes.
    post(701, cat({program_hdr(7, 1, total, 0, 1, 3), kRecA}));
    post(701, cat({program_hdr(7, 2, total, 0, 1, 3), kRecB}));
    EXPECT_EQ(ask(701, cat({program_hdr(7, 3, total, 1, 1, 3), kRecC})), program_reply(0, 7));
    EXPECT_EQ(table(1), (std::vector<Bytes>{kRecA, kRecB, kRecC}));
}

// A first segment under the key of a partial request that never ended
// starts the request afresh: the stale segment's entries are gone, the new
// request's are kept, whatever its total.
TEST_F(EmuSegments, ANewFirstSegmentReplacesAStalePartialRequest) {
    post(701, first(8, kRecC));  // its final segment never comes
    post(701, first(8, kRecA));
    EXPECT_EQ(svc_->partial_requests(), 1u);
    EXPECT_EQ(ask(701, second(8, kRecB)), program_reply(0, 8));
    EXPECT_EQ(table(1), (std::vector<Bytes>{kRecA, kRecB}));

    // A stale request of a larger total, replaced by one of a smaller.
    post(701, cat({program_hdr(9, 1, 38 + 53, 0, 1, 3), kRecD}));
    post(701, cat({program_hdr(9, 2, 38 + 53, 0, 1, 3), kRecE}));
    post(701, first(9, kRecC, 38 + 34));
    EXPECT_EQ(ask(701, second(9, kRecD, 1, 38 + 34)), program_reply(0, 9));
    EXPECT_EQ(table(1), (std::vector<Bytes>{kRecA, kRecB, kRecC, kRecD}));
    EXPECT_EQ(svc_->partial_requests(), 0u);
}

// Segment bounds: a request that is only its header is whole; a total of
// 2 GiB or more is refused at its first segment, which leaves nothing
// behind; a segment that runs past the total is refused on that segment.
TEST_F(EmuSegments, TotalSizeBounds) {
    // Only the header, in each segmented request.
    EXPECT_EQ(ask(701, program_hdr(10, 1, 38, 1, 1, 0)), program_reply(0, 10));
    EXPECT_EQ(ask(713, update_and_program_req(11, 1, {}, {})), match_reply(0, 0, 11));
    EXPECT_EQ(ask(704, search_overwrite_req(12, 1, {}, {})), match_reply(0, 0, 12));
    EXPECT_TRUE(table(1).empty());

    struct Case {
        const char *name;
        std::vector<Bytes> before;  // posted without a reference
        Bytes refused;              // answered with a bad segment
    };
    const Case cases[] = {
        {"first segment, total 2 GiB", {}, first(13, kRecA, 0x80000000u)},
        {"first segment, total 4 GiB less 1", {}, first(13, kRecA, 0xffffffffu)},
        {"final first segment, total 2 GiB", {}, cat({program_hdr(13, 1, 0x80000000u, 1, 1, 1), kRecA})},
        {"first segment longer than its total", {}, first(13, kRecA, 38 + 18)},
        {"second segment, not final, past the total", {first(13)}, second(13, kRecB, 0, 38 + 19 + 16)},
        {"third segment, not final, past the total",
         {first(13, kRecA, 38 + 19 + 17 + 16), second(13, kRecB, 0, 38 + 19 + 17 + 16)},
         cat({program_hdr(13, 3, 38 + 19 + 17 + 16, 0, 1, 2), kRecC})},
        {"final segment past the total", {first(13)}, second(13, kRecA, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const Bytes &b : c.before) post(701, b);
        EXPECT_EQ(ask(701, c.refused), program_reply(emu::kBadSegment, 13));
        EXPECT_EQ(svc_->partial_requests(), 0u);
        EXPECT_TRUE(table(1).empty());
    }
    // Just under 2 GiB is a total like any other: the request waits for more.
    post(701, first(14, kRecA, 0x7fffffffu));
    EXPECT_EQ(svc_->partial_requests(), 1u);
    EXPECT_EQ(ask(701, second(14, kRecB, 1, 0x7fffffffu)), program_reply(emu::kBadSegment, 14));
    EXPECT_EQ(svc_->partial_requests(), 0u);
}

}  // namespace
