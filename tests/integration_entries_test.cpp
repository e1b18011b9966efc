// The entry requests end to end: initialise, program (ordinary, segmented,
// high priority, at location, gen-6, IPS), read back with a dump, delete,
// read back; and the library's report of the service's failures.
#include "integration_support.h"

namespace {

// Drives the entry requests through the library to the emulated linecard and compares the
// resulting tables, byte for byte, with the records that were built. table() looks straight into
// the emulator, while dump() sends a read request and so exercises the read-back path as well.
// Synchronous calls return the service's status themselves; the send forms that expect a reply go
// through request(), where the parse lambda fills status by reference. Checks on handled().back()
// come before any dump(), which sends a request of its own.
class EntriesEndToEnd : public IntegrationTest {};

TEST_F(EntriesEndToEnd, InitialiseProgramReadBackDeleteReadBack) {
    Entries first;
    first.zone(10, 0x0a0001, 0x0a0002).zone(10, 0x0a0001, 0x0a0003).zone(20, 0x0b0001, 0x0b0002);
    EXPECT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 0, 4, kPlainIf, 10, 0, first.get()); }), 0u);
    EXPECT_EQ(table(kPlain, 0, 4), first.all());
    EXPECT_EQ(dump(kPlainSlot, 0, 4), first.all());

    Entries gone;
    // Deletion goes by record content, not index: this matches the middle record, and the dump
    // shows records 0 and 2 closed up in their old order.
    gone.zone(10, 0x0a0001, 0x0a0003);
    EXPECT_EQ(quiet([&] { return acl_tcam_delete_entries(handle_, 0, 4, kPlainIf, 10, 0, gone.get()); }), 0u);
    EXPECT_EQ(dump(kPlainSlot, 0, 4), (std::vector<swplat::Bytes>{first.bytes(0), first.bytes(2)}));
    // Deleting it again: the service's status comes back unchanged.
    EXPECT_EQ(quiet([&] { return acl_tcam_delete_entries(handle_, 0, 4, kPlainIf, 10, 0, gone.get()); }),
              emu::kNotFound);

    // Initialisation empties the instance.
    std::vector<uint8_t> init(6 + 73, 0);
    init[5] = 1;
    EXPECT_EQ(quiet([&] { return acl_tcam_init_tcam(handle_, kPlain, init.data()); }), 0u);
    // Records 0 and 2 were still there before the init, so an empty dump shows that the init
    // cleared them.
    EXPECT_TRUE(dump(kPlainSlot, 0, 4).empty());
    EXPECT_EQ(svc_->inits(kPlain, 0), 1u);
}

TEST_F(EntriesEndToEnd, LargeProgramsTravelInSegmentsAndFillTables) {
    Entries many;
    // Every record differs, so the full comparison below would catch a lost, repeated or swapped
    // one across the segment boundary. At 25 bytes each they come to 150,000 bytes.
    for (uint32_t i = 0; i < 6000; ++i) many.zone(30, 0x100000 + i, 0x200000 + i);
    // 6000 records of 25 bytes: two segments; the default table is too small.
    EXPECT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 1, 2, kKestrinIf, 30, 0, many.get()); }),
              emu::kTableFull);
    // Both segments are sent even though the request fails, and the failure leaves none of the
    // 6000 records behind, not a partly filled region.
    EXPECT_EQ(sent_count(), 2u);
    EXPECT_TRUE(table(kKestrin, 1, 2).empty());

    svc_->set_capacity(kKestrin, 1, 2, 8192);
    EXPECT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 1, 2, kKestrinIf, 30, 0, many.get()); }), 0u);
    // sent_count() runs on through the test: two from the failed attempt and two from this one.
    EXPECT_EQ(sent_count(), 4u);
    EXPECT_EQ(table(kKestrin, 1, 2), many.all());

    // High priority: one message to SAP 940, answered the same way.
    Entries one;
    one.zone(31, 1, 2);
    uint32_t seq = 0, tlv0 = 0, tlv1 = 0, status = 0;
    EXPECT_EQ(quiet([&] {
                  return request(
                      [&](mts_msg_ref *ref) {
                          return acl_tcam_send_program_entries_hi_priority(handle_, 1, 2, kKestrinIf, 31, 0,
                                                                           one.get(), 77, ref);
                      },
                      [&](mts_msg_ref *rep) { return acl_tcam_parse_program_entries(rep, &seq, &tlv0, &tlv1, &status); },
                      status);
              }),
              0u);
    EXPECT_EQ(seq, 77u);
    EXPECT_EQ(svc_->handled().back().sap, 940u);
    // The high-priority record is appended, not put first: 6000 plus 1 gives 6001, within the
    // capacity of 8192.
    EXPECT_EQ(table(kKestrin, 1, 2).size(), 6001u);
    EXPECT_EQ(table(kKestrin, 1, 2).back(), one.bytes(0));
}

TEST_F(EntriesEndToEnd, AtLocationProgramAndDelete) {
    Entries base, mid;
    base.zone(5, 1, 2).zone(5, 1, 3);
    mid.zone(5, 9, 9);
    ASSERT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 0, 1, kPlainIf, 5, 0, base.get()); }), 0u);
    EXPECT_EQ(quiet([&] {
                  return acl_tcam_program_entries_at_location(handle_, kPlainIf, 0, 1, 1, 1, 0, mid.get());
              }),
              0u);
    // Programming at location 1 inserts and doesn't overwrite: the old record 1 moves to index 2.
    EXPECT_EQ(dump(kPlainSlot, 0, 1), (std::vector<swplat::Bytes>{base.bytes(0), mid.bytes(0), base.bytes(1)}));

    // Delete at location 1 of instance 0 (direction), region 1 (aux byte),
    // naming the record that is there.
    uint32_t seq = 0, status = 0;
    EXPECT_EQ(quiet([&] {
                  return request(
                      [&](mts_msg_ref *ref) {
                          return acl_tcam_send_delete_entries_at_location(handle_, 0, 1, 1, kPlainIf, 0,
                                                                          mid.get(), 12, ref);
                      },
                      [&](mts_msg_ref *rep) { return acl_tcam_parse_delete_entries(rep, &seq, &status); },
                      status);
              }),
              0u);
    EXPECT_EQ(seq, 12u);
    // Removing the inserted record closes the gap, so the table is back to the two base records in
    // order.
    EXPECT_EQ(dump(kPlainSlot, 0, 1), base.all());
}

TEST_F(EntriesEndToEnd, Gen6OnTheStromCard) {
    Entries g;
    g.gen6(1, 7).gen6(2, 8);
    const uint32_t flags = ACL_TCAM_GEN6_REQD_FLAG;
    uint32_t seq = 0, tlv0 = 0, tlv1 = 0, status = 0;
    EXPECT_EQ(quiet([&] {
                  return request(
                      [&](mts_msg_ref *ref) {
                          return acl_tcam_send_program_entries_gen_6(handle_, 0, 9, kStromIf, 1, flags, 0x66,
                                                                     g.get(), 5, ref);
                      },
                      [&](mts_msg_ref *rep) { return acl_tcam_parse_program_entries(rep, &seq, &tlv0, &tlv1, &status); },
                      status);
              }),
              0u);
    ASSERT_EQ(table(kStrom, 0, 9), g.all());
    EXPECT_TRUE(svc_->entries(kStrom, 0, 9)[0].gen6);
    EXPECT_EQ(dump(kStromSlot, 0, 9), g.all());
    // The other cards are refused by the library before anything is sent.
    EXPECT_EQ(quiet([&] {
                  return acl_tcam_send_program_entries_gen_6(handle_, 0, 9, kPlainIf, 1, flags, 0, g.get(), 5,
                                                             nullptr);
              }),
              ACL_TCAM_ERR_FORMAT);

    Entries first;
    // Matches just the first of the two gen-6 records, so gen6(2, 8) has to remain.
    first.gen6(1, 7);
    EXPECT_EQ(quiet([&] {
                  return request(
                      [&](mts_msg_ref *ref) {
                          return acl_tcam_send_delete_entries_gen_6(handle_, 0, 9, kStromIf, 1, flags, 0x66,
                                                                    first.get(), 6, ref);
                      },
                      [&](mts_msg_ref *rep) { return acl_tcam_parse_delete_entries(rep, &seq, &status); },
                      status);
              }),
              0u);
    EXPECT_EQ(dump(kStromSlot, 0, 9), (std::vector<swplat::Bytes>{g.bytes(1)}));
}

TEST_F(EntriesEndToEnd, IpsInterfacesAreServedOnTheirOwnSap) {
    Entries e;
    e.zone(40, 3, 4);
    uint32_t seq = 0, tlv0 = 0, tlv1 = 0, status = 0;
    EXPECT_EQ(quiet([&] {
                  return request(
                      [&](mts_msg_ref *ref) {
                          // kIpsOther is the type-13 interface in the IPS slot; the service sees
                          // the request at that card's node.
                          return acl_tcam_send_program_entries_for_ips(handle_, 0, 3, kIpsOther, 0, 40, 0,
                                                                       e.get(), 8, ref);
                      },
                      [&](mts_msg_ref *rep) { return acl_tcam_parse_program_entries(rep, &seq, &tlv0, &tlv1, &status); },
                      status);
              }),
              0u);
    EXPECT_EQ(svc_->handled().back().node, kIps);
    EXPECT_EQ(svc_->handled().back().sap, 1472u);
    EXPECT_EQ(dump(kIpsSlot, 0, 3), e.all());
    // A target that is not an IPS card is left alone.
    EXPECT_EQ(quiet([&] {
                  // Returning 0 here doesn't mean anything was programmed: for this ordinary card
                  // the call succeeds without effect, which is why the card's table is checked
                  // too.
                  return acl_tcam_send_program_entries_for_ips(handle_, 0, 3, kPlainIf, 0, 40, 0, e.get(), 8,
                                                               nullptr);
              }),
              0u);
    EXPECT_TRUE(table(kPlain, 0, 3).empty());

    EXPECT_EQ(quiet([&] {
                  return request(
                      [&](mts_msg_ref *ref) {
                          // Unlike the programming call, which took an interface index, this one
                          // is given the card's node address.
                          return acl_tcam_send_delete_entries_for_ips(handle_, 0, 3, 0, kIps, 40, 0, e.get(), 9, ref);
                      },
                      [&](mts_msg_ref *rep) { return acl_tcam_parse_delete_entries(rep, &seq, &status); },
                      status);
              }),
              0u);
    EXPECT_EQ(seq, 9u);
    EXPECT_TRUE(dump(kIpsSlot, 0, 3).empty());
}

TEST_F(EntriesEndToEnd, ServiceFailuresAsTheLibraryReportsThem) {
    Entries e;
    e.zone(50, 5, 6);
    // Refused send.
    svc_->refuse_sends(kPlain, 105, 1);
    // refuse_sends was armed for one send, so this failure uses it up and the next call gets
    // through to the service.
    EXPECT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 0, 0, kPlainIf, 50, 0, e.get()); }),
              ACL_TCAM_ERR_SYS_CODE(105));
    EXPECT_NE(console_.err.find("Unable to send MTS message"), std::string::npos);
    // No reply: the wait times out, nothing was programmed.
    svc_->never_reply(kPlain);
    // The test supplied no code here: 62 comes from the wait that ran out.
    EXPECT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 0, 0, kPlainIf, 50, 0, e.get()); }),
              ACL_TCAM_ERR_SYS_CODE(62));
    EXPECT_NE(console_.out.find("Response TimedOut!... returning\n"), std::string::npos);
    // This setting stays on until cleared, unlike the counted faults, and left on it would make
    // the requests below time out too.
    svc_->never_reply(kPlain, false);
    // The next request answered with a status of the test's choosing.
    svc_->fail_nth(kPlain, 1, 0x1234);
    EXPECT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 0, 0, kPlainIf, 50, 0, e.get()); }), 0x1234u);
    // Empty after three failures: neither the refused, the unanswered nor the rejected request
    // left a record.
    EXPECT_TRUE(table(kPlain, 0, 0).empty());
    // A shrunken region fills.
    svc_->set_capacity(kPlain, 0, 0, 1);
    Entries two;
    two.zone(50, 5, 6).zone(50, 5, 7);
    // Two records don't fit a capacity of 1, and the request is refused as a whole. If the first
    // had been kept, the region would be full and the single-record request that follows would
    // fail.
    EXPECT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 0, 0, kPlainIf, 50, 0, two.get()); }),
              emu::kTableFull);
    EXPECT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 0, 0, kPlainIf, 50, 0, e.get()); }), 0u);
    EXPECT_EQ(table(kPlain, 0, 0), e.all());
}

}  // namespace
