// The match-based requests end to end: update, move and
// update-match-and-program, read back with a dump.
#include "integration_support.h"

namespace {

class MatchEndToEnd : public IntegrationTest {};

TEST_F(MatchEndToEnd, UpdateMoveAndReplaceMatchingEntries) {
    Entries base;
    base.zone(7, 1, 2).zone(7, 1, 3).zone(7, 1, 2);
    ASSERT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 0, 1, kPlainIf, 7, 0, base.get()); }), 0u);

    // Update: (match, replacement) pairs; both copies of the first change.
    Entries upd;
    upd.zone(7, 1, 2).zone(7, 1, 2, 4);
    uint32_t tlv1 = 0, word0 = 0;
    EXPECT_EQ(quiet([&] {
                  return acl_tcam_update_matching_entries(handle_, 0, 1, kPlainIf, &tlv1, &word0, 0, upd.get());
              }),
              0u);
    EXPECT_EQ(word0, 2u);
    EXPECT_EQ(tlv1, 3u);
    EXPECT_EQ(dump(kPlainSlot, 0, 1), (std::vector<swplat::Bytes>{upd.bytes(1), base.bytes(1), upd.bytes(1)}));
    // The same update again matches nothing: the service's status.
    EXPECT_EQ(quiet([&] {
                  return acl_tcam_update_matching_entries(handle_, 0, 1, kPlainIf, &tlv1, &word0, 0, upd.get());
              }),
              emu::kNotFound);

    // High priority goes to SAP 940 and is taken the same way.
    Entries back;
    back.zone(7, 1, 2, 4).zone(7, 1, 2);
    uint32_t seq = 0, status = 0;
    EXPECT_EQ(quiet([&] {
                  return request(
                      [&](mts_msg_ref *ref) {
                          return acl_tcam_send_update_matching_entries_hi_priority(handle_, 0, 1, kPlainIf, 0,
                                                                                   back.get(), 31, ref);
                      },
                      [&](mts_msg_ref *rep) {
                          return acl_tcam_parse_update_matching_entries(rep, &seq, &status, &tlv1, &word0);
                      },
                      status);
              }),
              0u);
    EXPECT_EQ(seq, 31u);
    EXPECT_EQ(svc_->handled().back().sap, 940u);
    EXPECT_EQ(table(kPlain, 0, 1), base.all());

    // Move the second entry to region 2.
    Entries mv;
    mv.zone(7, 1, 3);
    EXPECT_EQ(quiet([&] { return acl_tcam_move_matching_entries(handle_, 0, 1, 2, kPlainIf, &word0, 0, mv.get()); }),
              0u);
    EXPECT_EQ(word0, 1u);
    EXPECT_EQ(dump(kPlainSlot, 0, 1), (std::vector<swplat::Bytes>{base.bytes(0), base.bytes(2)}));
    EXPECT_EQ(dump(kPlainSlot, 0, 2), mv.all());

    // Replace in region 2: delete-match the moved entry, program two others.
    Entries prog;
    prog.zone(8, 5, 6).zone(8, 5, 7);
    EXPECT_EQ(quiet([&] {
                  return acl_tcam_upd_match_and_program_entries(handle_, 0, 2, kPlainIf, 8, &word0, 0, mv.get(),
                                                                prog.get());
              }),
              0u);
    EXPECT_EQ(word0, 1u);
    EXPECT_EQ(dump(kPlainSlot, 0, 2), prog.all());
}

TEST_F(MatchEndToEnd, UpdateMatchAndProgramInSegments) {
    // Enough entries to programme for three segments.
    Entries prog;
    for (uint32_t i = 0; i < 10000; ++i) prog.zone(9, i, i + 1);
    svc_->set_capacity(kKestrin, 0, 4, 10000);
    uint32_t word0 = 0;
    EXPECT_EQ(quiet([&] {
                  return acl_tcam_upd_match_and_program_entries(handle_, 0, 4, kKestrinIf, 9, &word0, 0, nullptr,
                                                                prog.get());
              }),
              0u);
    EXPECT_EQ(sent_count(), 3u);
    EXPECT_EQ(table(kKestrin, 0, 4), prog.all());
    // Now the region is full: deleting none and programming one more fails
    // and changes nothing.
    Entries more;
    more.zone(9, 0xffff, 0xffff);
    EXPECT_EQ(quiet([&] {
                  return acl_tcam_upd_match_and_program_entries(handle_, 0, 4, kKestrinIf, 9, &word0, 0, nullptr,
                                                                more.get());
              }),
              emu::kTableFull);
    EXPECT_EQ(table(kKestrin, 0, 4).size(), 10000u);
}

}  // namespace
