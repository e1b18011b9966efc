// The emulator's bounds: the request log is a ring of the size set, with
// each node's count kept beside it, and partial segmented requests are
// bounded in age and bytes and end with their sender.
#include <chrono>
#include <memory>
#include <thread>

#include "acl_tcam/emu.h"
#include "emu_requests.h"

namespace {

using namespace emu_requests;

// Kind-0 record of fields 0 and 1 (17 bytes), told apart by its last byte.
Bytes record(uint8_t v) { return cat({hex("00000011 03000000 00000000 05 000000"), u8v(v)}); }
// A program header of region 1.
Bytes program_hdr(uint32_t seq, uint32_t segment, uint32_t total, uint32_t final_seg, uint32_t count) {
    return emu_requests::program_hdr(seq, segment, total, final_seg, 1, count);
}

class EmuLimitsTest : public EmuRequestTest {
protected:
    // A program segment sent without a reference (no reply).
    void post(const Bytes &req, mts_handle h = nullptr) { EmuRequestTest::post(701, req, kLc, h); }
    // A program segment sent with a reference: the status word of its reply.
    std::optional<uint32_t> ask(const Bytes &req, mts_handle h = nullptr) {
        const std::optional<Bytes> rep = EmuRequestTest::ask(kLc, 906, 701, req, h);
        if (!rep || rep->size() < 4) return std::nullopt;
        const Bytes &p = *rep;
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    // The two segments of a two-record request.
    static Bytes first(uint32_t seq, uint8_t v) {
        return cat({program_hdr(seq, 1, 38 + 34, 0, 2), record(v)});
    }
    static Bytes second(uint32_t seq, uint8_t v) {
        return cat({program_hdr(seq, 2, 38 + 34, 1, 2), record(static_cast<uint8_t>(v + 1))});
    }
    size_t records() const { return svc_->count(kLc, 0, 1); }
};

// The log keeps the latest requests, oldest first, in a ring of the size
// set (a smaller size keeps the latest); each node's count and latest
// request go on past it; a clear empties both.
TEST_F(EmuLimitsTest, RequestLogIsARingBesideEachNodesCount) {
    svc_->set_request_log(3);
    for (uint32_t seq = 1; seq <= 5; ++seq) {
        ASSERT_EQ(ask(cat({program_hdr(seq, 1, 38 + 17, 1, 1), record(static_cast<uint8_t>(seq))})), 0u);
    }
    // A sixth, to a SAP that tells it apart.
    mts_addr other{kLc, 940};
    const Bytes req = cat({program_hdr(6, 1, 38 + 17, 1, 1), record(6)});
    ASSERT_EQ(mts_send(handle_, &other, 701, const_cast<uint8_t *>(req.data()), static_cast<uint32_t>(req.size()),
                       nullptr, 0, nullptr),
              0);
    ASSERT_EQ(svc_->handled_count(), 3u);
    const std::vector<emu::Handled> log = svc_->handled();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].sap, 906u);
    EXPECT_EQ(log[2].sap, 940u);
    EXPECT_EQ(svc_->handled_at(2)->sap, 940u);
    EXPECT_FALSE(svc_->handled_at(3).has_value());
    const auto taken = svc_->node_requests(kLc);
    EXPECT_EQ(taken.count, 6u);
    ASSERT_TRUE(taken.last.has_value());
    EXPECT_EQ(taken.last->sap, 940u);
    EXPECT_EQ(svc_->node_requests(0x302).count, 0u);

    // Shrunk, it keeps the latest.
    svc_->set_request_log(1);
    ASSERT_EQ(svc_->handled_count(), 1u);
    EXPECT_EQ(svc_->handled_at(0)->sap, 940u);
    svc_->set_request_log(4);
    ASSERT_EQ(ask(cat({program_hdr(7, 1, 38 + 17, 1, 1), record(7)})), 0u);
    ASSERT_EQ(svc_->handled_count(), 2u);
    EXPECT_EQ(svc_->handled_at(1)->sap, 906u);

    svc_->clear();
    EXPECT_EQ(svc_->handled_count(), 0u);
    EXPECT_EQ(svc_->node_requests(kLc).count, 0u);
}

// Without a size set, the log holds kDefaultRequestLog requests.
TEST_F(EmuLimitsTest, RequestLogHoldsTheDefaultNumber) {
    const Bytes req = hex("00000001 00000002 00000003");  // 1342 at the fixed node: three words
    mts_addr dst{emu::kFixedNode, 0};
    for (size_t i = 0; i < emu::kDefaultRequestLog + 10; ++i) {
        ASSERT_EQ(mts_send(handle_, &dst, 1342, const_cast<uint8_t *>(req.data()),
                           static_cast<uint32_t>(req.size()), nullptr, 0, nullptr),
                  0);
    }
    EXPECT_EQ(svc_->handled_count(), emu::kDefaultRequestLog);
    EXPECT_EQ(svc_->node_requests(emu::kFixedNode).count, emu::kDefaultRequestLog + 10);
}

// A first segment that claims a huge request holds room for a few segments
// of its own size, not what it claims; the room is what counts.
TEST_F(EmuLimitsTest, PartialRequestHoldsWhatArrived) {
    const Bytes body(4096, 0x5a);
    post(cat({program_hdr(1, 1, 0x7fff0000, 0, 1000), body}));
    ASSERT_EQ(svc_->partial_requests(), 1u);
    EXPECT_GE(svc_->partial_bytes(), 38 + body.size());
    EXPECT_LE(svc_->partial_bytes(), 8 * (38 + body.size()) + 1024);
    // A request that says how large it is reserves no more than that.
    svc_->drop_sender(handle_);
    const uint32_t total = 38 + 4096 + 100;
    post(cat({program_hdr(2, 1, total, 0, 1000), body}));
    EXPECT_LE(svc_->partial_bytes(), total + 1024);
}

// A partial request that waits longer than the age limit for its next
// segment is dropped: its next segment is a bad segment.
TEST_F(EmuLimitsTest, PartialRequestsAge) {
    svc_->set_partial_limits(emu::kDefaultPartialBytes, std::chrono::milliseconds(40));
    post(first(1, 10));
    ASSERT_EQ(svc_->partial_requests(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    post(first(2, 20));  // any segment looks at the ages
    EXPECT_EQ(svc_->partial_requests(), 1u);
    EXPECT_EQ(ask(second(1, 10)), emu::kBadSegment);
    // One that keeps coming in time goes through.
    EXPECT_EQ(ask(second(2, 20)), 0u);
    EXPECT_EQ(records(), 2u);
}

// A request whose later segments outgrow the room its first one reserved
// (twelve segments against a reserve of eight) is counted by the room it
// holds as it grows: when it ends nothing stays counted, and the requests
// after it are taken as the first was.
TEST_F(EmuLimitsTest, ARequestThatOutgrowsItsFirstRoomLeavesNothingCounted) {
    constexpr uint32_t kSegments = 12, kPer = 20, kSlice = kPer * 17, kTotal = 38 + kSegments * kSlice;
    for (uint32_t seq = 1; seq <= 3; ++seq) {
        SCOPED_TRACE(seq);
        for (uint32_t segment = 1; segment <= kSegments; ++segment) {
            Bytes req = program_hdr(seq, segment, kTotal, segment == kSegments ? 1 : 0, kSegments * kPer);
            for (uint32_t i = 0; i < kPer; ++i) {
                Bytes r = record(static_cast<uint8_t>((segment - 1) * kPer + i));
                r[12] = static_cast<uint8_t>(seq);  // field 0: one value a request
                req.insert(req.end(), r.begin(), r.end());
            }
            if (segment < kSegments) {
                post(req);
                ASSERT_GE(svc_->partial_bytes(), 38 + segment * kSlice);
            } else {
                ASSERT_EQ(ask(req), 0u);
            }
        }
        EXPECT_EQ(svc_->partial_requests(), 0u);
        EXPECT_EQ(svc_->partial_bytes(), 0u);
        EXPECT_EQ(records(), seq * kSegments * kPer);
    }
}

// Past the byte limit the oldest partial requests go; a request alone over
// it is a bad segment at once.
TEST_F(EmuLimitsTest, PartialRequestsWithinTheByteLimit) {
    post(first(1, 10));
    const size_t each = svc_->partial_bytes();
    ASSERT_GT(each, 38u + 17u);
    svc_->set_partial_limits(2 * each, emu::kDefaultPartialAge);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    post(first(2, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    post(first(3, 30));  // the third: the oldest (1) goes
    EXPECT_EQ(svc_->partial_requests(), 2u);
    EXPECT_LE(svc_->partial_bytes(), 2 * each);
    EXPECT_EQ(ask(second(1, 10)), emu::kBadSegment);
    EXPECT_EQ(ask(second(2, 20)), 0u);
    EXPECT_EQ(ask(second(3, 30)), 0u);
    EXPECT_EQ(records(), 4u);

    // Alone over the limit.
    svc_->set_partial_limits(each - 1, emu::kDefaultPartialAge);
    mts_addr dst{kLc, 906};
    const Bytes big = first(4, 40);
    mts_msg_ref ref{};
    ASSERT_EQ(mts_send(handle_, &dst, 701, const_cast<uint8_t *>(big.data()), static_cast<uint32_t>(big.size()),
                       &ref, 0, nullptr),
              0);
    mts_drop(handle_, &ref);
    EXPECT_EQ(svc_->partial_requests(), 0u);
    EXPECT_EQ(svc_->partial_bytes(), 0u);
    EXPECT_EQ(ask(second(4, 40)), emu::kBadSegment);
}

// A sender's partial requests can be dropped at once; another sender's stay.
TEST_F(EmuLimitsTest, DropSenderForgetsOnlyItsPartialRequests) {
    mts_handle other = swplat::open_handle();
    post(first(1, 10));
    post(first(1, 50), other);
    post(first(2, 60), other);
    ASSERT_EQ(svc_->partial_requests(), 3u);
    svc_->drop_sender(other);
    EXPECT_EQ(svc_->partial_requests(), 1u);
    EXPECT_EQ(ask(second(1, 50), other), emu::kBadSegment);
    EXPECT_EQ(ask(second(1, 10)), 0u);
    swplat::close_handle(other);
    EXPECT_EQ(records(), 2u);
    EXPECT_EQ(svc_->partial_bytes(), 0u);
}

}  // namespace
