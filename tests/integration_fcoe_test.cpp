// FCoE and fabric route requests end to end: the FCoE domain update (the
// library's own search-and-overwrite entries) on both linecard families,
// the FCoE interface notifications and the interop-4 local route.
#include "integration_support.h"

namespace {

constexpr uint8_t kOrmelSlot = 5;
constexpr uint16_t kOrmelCard = 0x3a;
constexpr uint32_t kZavikFcoe = 0x1e030000;  // on the kestrin card (not ormel), slot 3
constexpr uint32_t kOrmelFcoe = 0x1e050000;

class FcoeEndToEnd : public IntegrationTest {
protected:
    void SetUp() override {
        IntegrationTest::SetUp();
        swplat::add_module(kOrmelSlot, kOrmelCard);
        svc_->add_linecard(node_of_slot(kOrmelSlot));
        for (auto [if_index, slot] : {std::pair{kZavikFcoe, kKestrinSlot}, std::pair{kOrmelFcoe, kOrmelSlot}}) {
            swplat::Interface i;
            i.type = 1;
            i.slot = i.idx_slot = i.eth_slot = slot;
            i.eth_field2 = 1;
            i.node = node_of_slot(slot);
            swplat::add_interface(if_index, i);
        }
    }
    // Sends the domain update and waits for the service's status (its reply
    // has the layout of the match-based replies: status at offset 4).
    uint32_t domain_update(uint32_t if_index, uint32_t domain, uint32_t add) {
        return quiet([&] {
            mts_msg_ref req{}, rep{};
            acl_tcam_status st = acl_tcam_send_fcoe_domain_update(handle_, if_index, domain, add, &req);
            if (st != 0) return st;
            st = acl_tcam_mts_recv(handle_, &req, &rep);
            if (st != 0) return st;
            const auto *p = static_cast<const uint8_t *>(mts_payload_get(&rep));
            st = mts_payload_size(&rep) >= 8
                     ? (uint32_t{p[4]} << 24) | (uint32_t{p[5]} << 16) | (uint32_t{p[6]} << 8) | p[7]
                     : ACL_TCAM_ERR_NO_PAYLOAD;
            mts_drop(handle_, &rep);
            return st;
        });
    }
};

TEST_F(FcoeEndToEnd, DomainUpdateReplacesThePlaceholderBothWays) {
    // The placeholder the linecard holds for a domain: fields 0, 3, 9 (and 8
    // on ormel cards).
    const swplat::Bytes zavik_placeholder = hex("00000013 09020000 00000000 03 fffcff00 00cc");
    const swplat::Bytes zavik_domain10 = hex("00000018 09020000 40100000 03 0afcff00 00cc 01 ffff0a00");
    const swplat::Bytes ormel_placeholder = hex("00000015 09030000 00000000 03 fffcff00 0000 00cc");
    const swplat::Bytes ormel_domain10 = hex("0000001a 09030000 40100000 03 0afcff00 0000 00cc 01 ffff0a00");
    struct Case {
        uint32_t if_index;
        uint32_t node;
        swplat::Bytes placeholder, domain;
    };
    for (const Case &c : {Case{kZavikFcoe, kKestrin, zavik_placeholder, zavik_domain10},
                          Case{kOrmelFcoe, node_of_slot(kOrmelSlot), ormel_placeholder, ormel_domain10}}) {
        SCOPED_TRACE(c.node);
        // Without the placeholder there is nothing to overwrite.
        EXPECT_EQ(domain_update(c.if_index, 10, 1), emu::kNotFound);
        EXPECT_TRUE(table(c.node, 0, 0).empty());

        // Program the placeholder: a raw record behind the node's address.
        EntryQueue q;
        const swplat::Bytes rest(c.placeholder.begin() + 4, c.placeholder.end());
        q.add(static_cast<uint32_t>(c.placeholder.size()));
        std::memcpy(static_cast<uint8_t *>(q.get()->head->data) + 4, rest.data(), rest.size());
        ASSERT_EQ(quiet([&] {
                      return acl_tcam_program_entries(handle_, 0, 0, c.node, 0, ACL_TCAM_FLAG_NODE_ADDR, q.get());
                  }),
                  0u);
        ASSERT_EQ(table(c.node, 0, 0), (std::vector<swplat::Bytes>{c.placeholder}));

        EXPECT_EQ(domain_update(c.if_index, 10, 1), 0u);
        EXPECT_EQ(table(c.node, 0, 0), (std::vector<swplat::Bytes>{c.domain}));
        EXPECT_EQ(domain_update(c.if_index, 10, 0), 0u);
        EXPECT_EQ(table(c.node, 0, 0), (std::vector<swplat::Bytes>{c.placeholder}));
    }
}

TEST_F(FcoeEndToEnd, NotificationsAndInteropRoutesAreKept) {
    const uint8_t intf[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(quiet([&] { return acl_tcam_send_fcoe_interface(handle_, kIps, intf, nullptr); }), 0u);
    EXPECT_EQ(svc_->handled().back().sap, 1472u);
    EXPECT_EQ(svc_->fcoe_interfaces(kIps), (std::vector<swplat::Bytes>{swplat::Bytes(intf, intf + 12)}));
    EXPECT_EQ(acl_tcam_send_fcoe_interface_to_fib(handle_, 3, 1, 0x10), 0u);
    ASSERT_EQ(svc_->fib_notices().size(), 1u);
    EXPECT_EQ(svc_->fib_notices()[0].instance, 3u);
    EXPECT_EQ(svc_->fib_notices()[0].program, 1u);
    EXPECT_EQ(svc_->fib_notices()[0].flags, 0x10u);

    EXPECT_EQ(acl_tcam_update_interop4_local_route(handle_, 1, 20, 7, 1), 0u);
    EXPECT_EQ(acl_tcam_update_interop4_local_route(handle_, 1, 20, 0x109, 1), 0u);  // domain byte 9
    EXPECT_EQ(svc_->interop4_routes().size(), 2u);
    EXPECT_EQ(svc_->interop4_routes().count({20, 9}), 1u);
    EXPECT_EQ(acl_tcam_update_interop4_local_route(handle_, 0, 20, 7, 1), 0u);
    // Removing a route that is not there: the service's status.
    EXPECT_EQ(acl_tcam_update_interop4_local_route(handle_, 0, 20, 7, 1), emu::kNotFound);
    EXPECT_EQ(svc_->interop4_routes().size(), 1u);
}

}  // namespace
