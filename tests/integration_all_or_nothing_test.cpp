// The emulator's all-or-nothing requests end to end, through the library:
// match-based requests whose failing entry is not the first (in one message
// and in segments) leave the tables as they were, update-match-and-program
// with deletions only applies them, a program at the table's size appends,
// and a shadow print of one region reads the same whatever came before.
#include <memory>
#include <string>

#include "integration_support.h"

namespace {

class AllOrNothingEndToEnd : public IntegrationTest {
protected:
    // Region 1 holds the zones (7, 1, 2), (7, 1, 3), (7, 1, 2); region 2 one more.
    void SetUp() override {
        IntegrationTest::SetUp();
        base_ = std::make_unique<Entries>();
        other_ = std::make_unique<Entries>();
        ASSERT_TRUE(quiet([&] {
            base_->zone(7, 1, 2).zone(7, 1, 3).zone(7, 1, 2);
            other_->zone(7, 9, 9);
            return base_->ok() && other_->ok();
        }));
        ASSERT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 0, 1, kPlainIf, 7, 0, base_->get()); }), 0u);
        ASSERT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 0, 2, kPlainIf, 7, 0, other_->get()); }), 0u);
    }
    // The entries go before the ledger is read.
    void TearDown() override {
        base_.reset();
        other_.reset();
        IntegrationTest::TearDown();
    }
    void expect_unchanged() {
        EXPECT_EQ(table(kPlain, 0, 1), base_->all());
        EXPECT_EQ(table(kPlain, 0, 2), other_->all());
    }
    // Entries built with the console captured.
    template <class Build>
    static void build(Entries &e, Build &&b) {
        ASSERT_TRUE(quiet_build(e, b));
    }
    template <class Build>
    static bool quiet_build(Entries &e, Build &&b) {
        captured([&] { b(e); });
        return e.ok();
    }
    std::unique_ptr<Entries> base_, other_;
};

TEST_F(AllOrNothingEndToEnd, AFailingEntryPastTheFirstChangesNothing) {
    uint32_t tlv1 = 0, word0 = 0;
    // Update: (1, 2) becomes (1, 4), (1, 4) becomes (1, 5), then (5, 5) matches nothing.
    Entries upd;
    build(upd, [](Entries &e) { e.zone(7, 1, 2).zone(7, 1, 4).zone(7, 1, 4).zone(7, 1, 5).zone(7, 5, 5).zone(7, 5, 6); });
    EXPECT_EQ(quiet([&] {
                  return acl_tcam_update_matching_entries(handle_, 0, 1, kPlainIf, &tlv1, &word0, 0, upd.get());
              }),
              emu::kNotFound);
    expect_unchanged();

    Entries mv;
    build(mv, [](Entries &e) { e.zone(7, 1, 3).zone(7, 5, 5); });
    EXPECT_EQ(quiet([&] { return acl_tcam_move_matching_entries(handle_, 0, 1, 2, kPlainIf, &word0, 0, mv.get()); }),
              emu::kNotFound);
    expect_unchanged();

    Entries prog;
    build(prog, [](Entries &e) { e.zone(7, 6, 6); });
    EXPECT_EQ(quiet([&] {
                  return acl_tcam_upd_match_and_program_entries(handle_, 0, 1, kPlainIf, 7, &word0, 0, mv.get(),
                                                                prog.get());
              }),
              emu::kNotFound);
    expect_unchanged();

    // What was there is still found: the same move without its stranger.
    Entries mv1;
    build(mv1, [](Entries &e) { e.zone(7, 1, 3); });
    EXPECT_EQ(quiet([&] { return acl_tcam_move_matching_entries(handle_, 0, 1, 2, kPlainIf, &word0, 0, mv1.get()); }),
              0u);
    EXPECT_EQ(word0, 1u);
    EXPECT_EQ(table(kPlain, 0, 1), (std::vector<swplat::Bytes>{base_->bytes(0), base_->bytes(2)}));
    EXPECT_EQ(table(kPlain, 0, 2), (std::vector<swplat::Bytes>{other_->bytes(0), mv1.bytes(0)}));
}

// A delete-match list of three segments whose last entry matches nothing:
// the thousands that matched before it stay.
TEST_F(AllOrNothingEndToEnd, ASegmentedRequestFailingInItsLastSegmentChangesNothing) {
    Entries many;
    ASSERT_TRUE(build_zones(many, 10000));
    svc_->set_capacity(kPlain, 0, 3, 10000);
    ASSERT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 0, 3, kPlainIf, 100, 0, many.get()); }), 0u);
    Entries del;
    quiet([&] {
        for (uint32_t i = 0; i < 10000; ++i) del.zone(100, 0x010000 + i, 0x020000 + i);
        del.zone(100, 0x7f0000, 0x7f0000);
        return del.ok();
    });
    ASSERT_TRUE(del.ok());
    Entries prog;
    build(prog, [](Entries &e) { e.zone(100, 0x7e0000, 0x7e0000); });
    const size_t before = sent_count();
    uint32_t word0 = 0;
    EXPECT_EQ(quiet([&] {
                  return acl_tcam_upd_match_and_program_entries(handle_, 0, 3, kPlainIf, 100, &word0, 0, del.get(),
                                                                prog.get());
              }),
              emu::kNotFound);
    EXPECT_EQ(sent_count() - before, 3u);
    EXPECT_EQ(table(kPlain, 0, 3), many.all());
    EXPECT_EQ(svc_->partial_requests(), 0u);
}

// Deletions only: nothing to program, and the matches go.
TEST_F(AllOrNothingEndToEnd, UpdateMatchAndProgramWithDeletionsOnly) {
    Entries del;
    build(del, [](Entries &e) { e.zone(7, 1, 2); });
    Entries none;
    uint32_t word0 = 0;
    EXPECT_EQ(quiet([&] {
                  return acl_tcam_upd_match_and_program_entries(handle_, 0, 1, kPlainIf, 7, &word0, 0, del.get(),
                                                                none.get());
              }),
              0u);
    EXPECT_EQ(word0, 2u);
    EXPECT_EQ(table(kPlain, 0, 1), (std::vector<swplat::Bytes>{base_->bytes(1)}));
    EXPECT_EQ(table(kPlain, 0, 2), other_->all());
}

// At location 3 of a table of 3, counted from the top: appended; at 4:
// refused, nothing changes.
TEST_F(AllOrNothingEndToEnd, ProgramAtTheTablesSizeAppendsAndOnePastIsRefused) {
    Entries one;
    build(one, [](Entries &e) { e.zone(7, 4, 4); });
    EXPECT_EQ(quiet([&] { return acl_tcam_program_entries_at_location(handle_, kPlainIf, 0, 1, 1, 4, 0, one.get()); }),
              emu::kBadLocation);
    expect_unchanged();
    EXPECT_EQ(quiet([&] { return acl_tcam_program_entries_at_location(handle_, kPlainIf, 0, 1, 1, 3, 0, one.get()); }),
              0u);
    EXPECT_EQ(table(kPlain, 0, 1), (std::vector<swplat::Bytes>{base_->bytes(0), base_->bytes(1), base_->bytes(2),
                                                               one.bytes(0)}));
}

// A shadow print of region 5, which nothing has named, before and after a
// dump of it and a request to it that fails: the same text each time.
TEST_F(AllOrNothingEndToEnd, AShadowPrintOfOneRegionReadsTheSameWhateverCameBefore) {
    const auto print5 = [&] {
        uint32_t seq = 0, status = 0;
        const acl_tcam_status st = quiet([&] {
            return request(
                [&](mts_msg_ref *ref) {
                    return acl_tcam_send_print_shadow_tcam_info(handle_, 0, 0, 0, kPlainSlot, 0, 5, 4, ref);
                },
                [&](mts_msg_ref *rep) { return acl_tcam_parse_print_shadow_tcam(rep, &seq, &status); }, status);
        });
        EXPECT_EQ(st, 0u);
        return console_.out;
    };
    const std::string first = print5();
    EXPECT_NE(first.find("shadow TCAM: node 0x102, TCAM instance 0\nregion 5 (kind 0): 0 of 4096 entries\n"),
              std::string::npos)
        << first;
    EXPECT_TRUE(dump(kPlainSlot, 0, 5).empty());
    EXPECT_EQ(print5(), first);
    Entries absent;
    build(absent, [](Entries &e) { e.zone(7, 8, 8); });
    EXPECT_EQ(quiet([&] { return acl_tcam_delete_entries(handle_, 0, 5, kPlainIf, 7, 0, absent.get()); }),
              emu::kNotFound);
    EXPECT_EQ(print5(), first);
}

}  // namespace
