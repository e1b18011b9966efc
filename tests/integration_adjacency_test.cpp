// Adjacency and flag requests end to end: what the emulated service keeps
// of each, and the statuses the library returns for it.
#include "integration_support.h"

namespace {

class AdjacencyEndToEnd : public IntegrationTest {};

TEST_F(AdjacencyEndToEnd, AdjacencyUpdatesAndShareFlip) {
    const uint32_t list[3] = {kIpsFc, kIpsOther, kStromIf};
    const acl_tcam_adj_rec rec1{{1, 2, 3, 4}}, rec2{{5, 6, 7, 8}};
    uint32_t seq = 0, status = 0;
    for (bool hi : {false, true}) {
        EXPECT_EQ(quiet([&] {
                      return request(
                          [&](mts_msg_ref *ref) {
                              return (hi ? acl_tcam_send_update_adj_entries_hi_priority
                                         : acl_tcam_send_update_adj_entries)(handle_, 1, 2, kPlainIf, 0, 10, 11,
                                                                             12, rec1, rec2, 3, list, 9, 40, ref);
                          },
                          [&](mts_msg_ref *rep) { return acl_tcam_parse_update_adj_entries(rep, &seq, &status); },
                          status);
                  }),
                  0u);
        EXPECT_EQ(seq, 40u);
        EXPECT_EQ(svc_->handled().back().sap, hi ? 940u : 906u);
    }
    const auto &kept = svc_->adjacencies(kPlain);
    ASSERT_EQ(kept.size(), 2u);
    const emu::Adjacency &a = kept[1];
    EXPECT_EQ(std::vector<uint32_t>({a.instance, a.region, a.if_index, a.arg1, a.arg2, a.arg3, a.rec1,
                                     a.rec2, a.byte}),
              (std::vector<uint32_t>{1, 2, swplat::hton_if_index_of(kPlainIf), 10, 11, 12, 0x01020304,
                                     0x05060708, 9}));
    EXPECT_EQ(a.if_indexes,
              (std::vector<uint32_t>{swplat::hton_if_index_of(kIpsFc), swplat::hton_if_index_of(kIpsOther),
                                     swplat::hton_if_index_of(kStromIf)}));

    // The share flip to a group node reaches every linecard.
    EXPECT_EQ(quiet([&] { return acl_tcam_flip_share_adj_entries(handle_, 77, ACL_TCAM_FLAG_GROUP_1); }), 0u);
    for (uint32_t n : {kPlain, kStrom, kIps, kKestrin}) {
        ASSERT_TRUE(svc_->share_adj(n)) << n;
        EXPECT_EQ(svc_->share_adj(n)->value, 77u);
        EXPECT_EQ(svc_->share_adj(n)->flags, ACL_TCAM_FLAG_GROUP_1);
    }
}

TEST_F(AdjacencyEndToEnd, DropsAndFlips) {
    acl_tcam_vsan_bitmap bm{};
    bm.bitmap[0] = 0x40;    // VSAN 1
    bm.bitmap[511] = 0x02;  // VSAN 4094
    EXPECT_EQ(quiet([&] { return acl_tcam_update_adj_drops(handle_, kPlainIf, 0, 0, &bm, 0x5); }), 0u);
    EXPECT_EQ(quiet([&] { return acl_tcam_update_adj_drops(handle_, kStromIf, 1, 300, nullptr, 0); }), 0u);
    const auto &drops = svc_->adj_drops();
    ASSERT_EQ(drops.count(swplat::hton_if_index_of(kPlainIf)), 1u);
    EXPECT_EQ(drops.at(swplat::hton_if_index_of(kPlainIf)).vsans, (std::vector<uint16_t>{1, 4094}));
    EXPECT_EQ(drops.at(swplat::hton_if_index_of(kPlainIf)).flags, 0x5u);
    ASSERT_EQ(drops.count(swplat::hton_if_index_of(kStromIf)), 1u);
    EXPECT_EQ(drops.at(swplat::hton_if_index_of(kStromIf)).vsans, (std::vector<uint16_t>{300}));

    EXPECT_EQ(acl_tcam_send_redirect_drops(handle_, 3, 4, kIpsFc, nullptr), 0u);
    ASSERT_EQ(svc_->redirects().size(), 1u);
    EXPECT_EQ(svc_->redirects()[0].if_index, swplat::hton_if_index_of(kIpsFc));

    // The VSAN-mask flip takes its node from an index argument of 0: with
    // the node-address flag that is node 0, where nothing answers.
    EXPECT_EQ(quiet([&] { return acl_tcam_flip_vsan_mask(handle_, 1, 2, 0x103, ACL_TCAM_FLAG_NODE_ADDR); }),
              ACL_TCAM_ERR_SYS_CODE(62));
    // To a group node it reaches every linecard; the IVR-trap flip goes to
    // the caller's node.
    EXPECT_EQ(quiet([&] { return acl_tcam_flip_vsan_mask(handle_, 1, 2, 0x103, ACL_TCAM_FLAG_GROUP_8); }), 0u);
    ASSERT_TRUE(svc_->vsan_mask(kIps));
    EXPECT_EQ(svc_->vsan_mask(kIps)->byte3, 3u);
    EXPECT_EQ(quiet([&] { return acl_tcam_flip_ivr_trap_entries(handle_, 4, 5, 6, 7, kStrom); }), 0u);
    ASSERT_TRUE(svc_->ivr_trap(kStrom));
    EXPECT_EQ(svc_->ivr_trap(kStrom)->flags, 7u);
    EXPECT_FALSE(svc_->ivr_trap(kPlain));

    // The service refusing the flip's send, and answering with a failure.
    svc_->refuse_sends(kStrom, 113, 1);
    EXPECT_EQ(quiet([&] { return acl_tcam_flip_ivr_trap_entries(handle_, 4, 5, 6, 7, kStrom); }),
              ACL_TCAM_ERR_SYS_CODE(113));
    svc_->fail_nth(0xfe000000, 1, 0x77);
    EXPECT_EQ(quiet([&] { return acl_tcam_update_adj_drops(handle_, kIpsFc, 1, 5, nullptr, 0); }), 0x77u);
    EXPECT_EQ(drops.count(swplat::hton_if_index_of(kIpsFc)), 0u);
}

}  // namespace
