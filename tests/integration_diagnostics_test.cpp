// Diagnostics and table management end to end: the shadow print of what was
// programmed, the location query, usage reports and table downloads.
#include "integration_support.h"

namespace {

// Programs entries through the library, then checks what the diagnostic requests report about
// them, as console text, as dumped records or as values the emulated service kept. The fixture
// creates a new service for each test, so a test sees just its own entries. quiet() replaces
// console_ on each call, so a check on printed text has to come before the next quiet() or dump().
class DiagnosticsEndToEnd : public IntegrationTest {};

TEST_F(DiagnosticsEndToEnd, ShadowPrintShowsWhatWasProgrammed) {
    Entries e;
    e.zone(10, 0x0a0102, 0x0b0304, 2);
    ASSERT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 0, 6, kPlainIf, 10, 0, e.get()); }), 0u);
    // The printed fields come from the zone() arguments: 10 becomes f1, the two FC IDs become f3
    // and f4, and the trailing 2 becomes f0.
    const std::string text =
        "shadow TCAM: node 0x102, TCAM instance 0\n"
        "region 6 (kind 0): 1 of 4096 entries\n"
        "  [0] 25 bytes: f0=2 f1=vsan:10 f3=fcid:0x0a0102 f4=fcid:0x0b0304\n";
    EXPECT_EQ(quiet([&] { return acl_tcam_print_shadow_tcam(handle_, 1, kPlainSlot, 0); }), 0u);
    // The synchronous print adds a sequence line after the listing; it is kept out of text because
    // the slot-addressed output below is searched for the listing alone.
    EXPECT_NE(console_.out.find(text + "\nSeq#   : 0\n"), std::string::npos) << console_.out;

    // The slot-addressed form, one region, read back and deleted.
    uint32_t seq = 0, status = 0;
    EXPECT_EQ(quiet([&] {
                  return request(
                      [&](mts_msg_ref *ref) {
                          return acl_tcam_send_print_shadow_tcam_info(handle_, 0, 0, 0, kPlainSlot, 0, 6, 4, ref);
                      },
                      [&](mts_msg_ref *rep) { return acl_tcam_parse_print_shadow_tcam(rep, &seq, &status); },
                      status);
              }),
              0u);
    EXPECT_EQ(seq, 4u);
    EXPECT_NE(console_.out.find(text), std::string::npos);
    ASSERT_EQ(quiet([&] { return acl_tcam_delete_entries(handle_, 0, 6, kPlainIf, 10, 0, e.get()); }), 0u);
    EXPECT_EQ(quiet([&] { return acl_tcam_print_shadow_tcam(handle_, 1, kPlainSlot, 0); }), 0u);
    EXPECT_NE(console_.out.find("shadow TCAM: node 0x102, TCAM instance 0\nno entries\n\n"),
              std::string::npos);
    // No linecard in slot 9: the service's status passes through.
    EXPECT_EQ(quiet([&] { return acl_tcam_print_shadow_tcam(handle_, 1, 9, 0); }), emu::kNotFound);
}

TEST_F(DiagnosticsEndToEnd, DumpReadsBackWhatWasSentWindowByWindow) {
    Entries e;
    // Six distinct source IDs and the placeholder make seven records, indexes 0 to 6, so a wrong
    // window or order shows up in the comparisons.
    for (uint32_t i = 0; i < 6; ++i) e.zone(10, 0x0a0100 + i, 0x0b0200, 1);
    e.fcoe_placeholder();
    ASSERT_TRUE(e.ok());
    ASSERT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 1, 4, kStromIf, 10, 0, e.get()); }), 0u);
    const std::vector<swplat::Bytes> sent = e.all();
    EXPECT_EQ(dump(kStromSlot, 1, 4), sent);
    // dump_arg1 is the first index, dump_arg2 the most records to return.
    EXPECT_EQ(dump(kStromSlot, 1, 4, 2, 3),
              (std::vector<swplat::Bytes>{sent.begin() + 2, sent.begin() + 5}));
    EXPECT_EQ(dump(kStromSlot, 1, 4, 5, 0),
              (std::vector<swplat::Bytes>{sent.begin() + 5, sent.end()}));
    // Index 7 is one past the last record: the dump still succeeds, as dump() itself checks, and
    // returns nothing.
    EXPECT_EQ(dump(kStromSlot, 1, 4, 7, 0), std::vector<swplat::Bytes>{});
    // Another instance, region or slot holds nothing of them.
    EXPECT_EQ(dump(kStromSlot, 0, 4), std::vector<swplat::Bytes>{});
    EXPECT_EQ(dump(kPlainSlot, 1, 4), std::vector<swplat::Bytes>{});
}

TEST_F(DiagnosticsEndToEnd, LocationQueryUsageAndDownload) {
    Entries e;
    e.zone(1, 1, 1).zone(1, 1, 2);
    ASSERT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 1, 3, kKestrinIf, 1, 0, e.get()); }), 0u);
    svc_->set_capacity(kKestrin, 1, 3, 100);
    // The library has no decoder for the location reply: read it raw.
    mts_msg_ref req{}, rep{};
    ASSERT_EQ(acl_tcam_send_get_sloc(handle_, 1, 3, kKestrinSlot, 0, 21, &req), 0u);
    ASSERT_EQ(acl_tcam_mts_recv(handle_, &req, &rep), 0u);
    const auto *p = static_cast<const uint8_t *>(mts_payload_get(&rep));
    // The reply is five big-endian 32-bit words: the third echoes the 21 given to the send, and
    // the last two are the 2 entries held and the capacity of 100 set above.
    EXPECT_EQ(swplat::Bytes(p, p + mts_payload_size(&rep)),
              cat({be32(0), be32(0), be32(21), be32(2), be32(100)}));
    // p points into the reply, so the drop comes after the last read through it.
    mts_drop(handle_, &rep);

    EXPECT_EQ(acl_tcam_send_tcam_usage_msg(handle_, kIpsSlot, 55, nullptr), 0u);
    ASSERT_TRUE(svc_->usage(kIps));
    EXPECT_EQ(svc_->usage(kIps)->slot, kIpsSlot);
    EXPECT_EQ(svc_->usage(kIps)->value, 55u);

    EXPECT_EQ(acl_tcam_send_download_tables(handle_, 7, 8, nullptr), 0u);
    ASSERT_EQ(svc_->downloads().size(), 1u);
    EXPECT_EQ(svc_->downloads()[0].arg1, 7u);
    EXPECT_EQ(svc_->downloads()[0].arg2, 8u);
    // The service refusing the download.
    svc_->refuse_sends(emu::kDownloadNode, 11, 1);
    EXPECT_EQ(quiet([&] { return acl_tcam_send_download_tables(handle_, 7, 8, nullptr); }),
              ACL_TCAM_ERR_DOWNLOAD | 11u);
    // Still one: the refused request added nothing to the service's list.
    EXPECT_EQ(svc_->downloads().size(), 1u);
}

}  // namespace
