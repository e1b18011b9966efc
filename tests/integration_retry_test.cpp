// Fail, then retry: a two-segment request that the linecard fails, or whose
// second segment the message service refuses, changes nothing, and the
// caller's next request of the same family (sequence number 0 again) goes
// through whole.
#include <cerrno>

#include "integration_support.h"

namespace {

class RetryEndToEnd : public IntegrationTest {};

enum class Fault { linecard_fails, second_segment_refused };
enum class Family { program, upd_match_and_program };

TEST_F(RetryEndToEnd, AFailedSegmentedRequestCanBeRetried) {
    constexpr uint32_t kFailed = 0x4c4300ee;
    struct Case {
        const char *name;
        Family family;
        Fault fault;
    };
    const Case cases[] = {
        {"program, linecard fails", Family::program, Fault::linecard_fails},
        {"program, second segment refused", Family::program, Fault::second_segment_refused},
        {"update-match-and-program, linecard fails", Family::upd_match_and_program, Fault::linecard_fails},
        {"update-match-and-program, second segment refused", Family::upd_match_and_program,
         Fault::second_segment_refused},
    };
    uint8_t region = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++region;
        svc_->set_capacity(kPlain, 0, region, 16384);
        // What the table holds before: two entries, one of which the
        // update-match-and-program request deletes.
        Entries base, gone, many;
        base.zone(7, 1, 2).zone(7, 1, 3);
        gone.zone(7, 1, 2);
        // 6,000 entries of 25 bytes: two segments.
        for (uint32_t i = 0; i < 6000; ++i) many.zone(7, 0x100000 + i, 0x200000 + i);
        ASSERT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 0, region, kPlainIf, 7, 0, base.get()); }),
                  0u);
        const auto send = [&] {
            uint32_t word0 = 0;
            return quiet([&] {
                return c.family == Family::program
                           ? acl_tcam_program_entries(handle_, 0, region, kPlainIf, 7, 0, many.get())
                           : acl_tcam_upd_match_and_program_entries(handle_, 0, region, kPlainIf, 7, &word0, 0,
                                                                    gone.get(), many.get());
            });
        };
        const size_t before = sent_count();
        if (c.fault == Fault::linecard_fails) {
            svc_->fail_nth(kPlain, 1, kFailed);
            EXPECT_EQ(send(), kFailed);
            EXPECT_EQ(sent_count() - before, 2u);
        } else {
            swplat::fail_send(2, ENOBUFS);
            EXPECT_NE(send(), 0u);
            EXPECT_EQ(sent_count() - before, 2u);
            EXPECT_NE(console_.err.find("Unable to send MTS message"), std::string::npos);
        }
        EXPECT_EQ(table(kPlain, 0, region), base.all());

        // The retry: no fault now.
        ASSERT_EQ(send(), 0u);
        std::vector<swplat::Bytes> want = c.family == Family::program
                                              ? base.all()
                                              : std::vector<swplat::Bytes>{base.bytes(1)};
        const auto added = many.all();
        want.insert(want.end(), added.begin(), added.end());
        EXPECT_EQ(table(kPlain, 0, region), want);
        EXPECT_EQ(dump(kPlainSlot, 0, region).size(), want.size());
    }
}

}  // namespace
