// Destination resolution: the node and service access point of the ACL TCAM
// service that serves a request, from the request's flags and interface.
#include <array>

#include "acl_tcam.h"
#include "classify/classify.h"
#include "transport/console.h"

namespace {

using acl::classify::platform_status;

// The group destinations, in the order their flag bits are tested.
struct GroupDestination {
    uint32_t flag;
    uint32_t node;
};
constexpr std::array<GroupDestination, 3> kGroupDestinations = {{
    {ACL_TCAM_FLAG_GROUP_1, 0xff000001u},
    {ACL_TCAM_FLAG_GROUP_9, 0xff000009u},
    {ACL_TCAM_FLAG_GROUP_8, 0xff000008u},
}};

constexpr uint8_t kTypePhysicalFc = 1;

// The index argument holds a node address chosen by the caller.
acl_tcam_status caller_node(uint32_t node, mts_addr *addr) {
    addr->node = node;
    acl::console::line("Choosing LC(addr): %d as the node address\n", static_cast<int>(node));
    addr->sap = ACL_TCAM_SAP;
    return ACL_TCAM_OK;
}

bool refuse_non_tcam_interface(uint32_t if_index) {
    if (acl_tcam_is_tcam_associated_interface(if_index) != 0) return false;
    acl::console::line("Request made on a non TCAM associated interface: %x\n", if_index);
    return true;
}

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_get_addr(uint32_t *if_index, uint32_t flags,
                                               mts_addr *addr) {
    for (const GroupDestination &group : kGroupDestinations) {
        if ((flags & group.flag) != 0) {
            addr->node = group.node;
            addr->sap = ACL_TCAM_SAP;
            return ACL_TCAM_OK;
        }
    }
    if ((flags & ACL_TCAM_FLAG_NODE_ADDR) != 0) return caller_node(*if_index, addr);

    if (refuse_non_tcam_interface(*if_index)) return ACL_TCAM_ERR_NOT_TCAM_INTF;
    if (const int rc = idxmap_node_by_if_index(*if_index, addr); rc != 0) {
        acl::console::line("Unable to get indexmap entry ifIndex: %x, ecode:%d\n", *if_index, rc);
        norv_syslog(2, "ACL_ERROR: Unable to get indexmap entry ifIndex: %x, ecode: %d \n",
                    *if_index, rc);
        return platform_status(rc);
    }
    // An xgfc port channel is served through its first member; the node of
    // the port channel itself stays.
    if (acl_tcam_is_xgfc_interface(*if_index) != 0) {
        pcmap_port_channel pc{};
        pc.if_index = *if_index;
        if (const int rc = pcmap_get_port_channel(&pc); rc != 0) return platform_status(rc);
        *if_index = pc.num_members > 0 ? pc.members[0].if_index : 0;
    }
    uint8_t is_drovel = 0;
    if (const acl_tcam_status st = acl_is_if_drovel_card(if_index, 0, &is_drovel);
        st != ACL_TCAM_OK) {
        acl::console::line("acl_is_if_drovel failed for if_index %x, ecode:%d\n", *if_index,
                           static_cast<int>(st));
        return st;
    }
    // IPS linecards serve their non-Fibre-Channel interfaces on a SAP of their own.
    const bool ips_sap =
        is_drovel != 0 && acl::classify::interface_type_or_zero(*if_index) != kTypePhysicalFc;
    addr->sap = ips_sap ? ACL_TCAM_SAP_IPS : ACL_TCAM_SAP;
    return ACL_TCAM_OK;
}

ACL_TCAM_API acl_tcam_status acl_tcam_get_fcoe_addr(uint32_t *if_index, uint32_t flags,
                                                    mts_addr *addr) {
    if ((flags & ACL_TCAM_FLAG_NODE_ADDR) != 0) return caller_node(*if_index, addr);
    if (refuse_non_tcam_interface(*if_index)) return ACL_TCAM_ERR_NOT_TCAM_INTF;
    uint8_t slot = 0;
    uint8_t field2 = 0;
    uint8_t field3 = 0;
    // Without a slot there is no node to send to.
    if (const int rc = if_index_phy_eth_get_fields(*if_index, &slot, &field2, &field3); rc != 0) {
        return platform_status(rc);
    }
    addr->node = acl::classify::node_of_slot(slot);
    addr->sap = ACL_TCAM_SAP;
    return ACL_TCAM_OK;
}

ACL_TCAM_API acl_tcam_status acl_tcam_get_output_tcam_index_for_interface(uint32_t if_index,
                                                                          uint16_t *out) {
    *out = 0xffff;
    idxmap_entry entry{};
    if (const int rc = idxmap_entry_by_if_index(if_index, &entry); rc != 0) {
        return platform_status(rc);
    }
    uint32_t kestrin = 0;
    if (const acl_tcam_status st = acl_tcam_is_kestrin_linecard(entry.slot, &kestrin);
        st != ACL_TCAM_OK) {
        return st;
    }
    if (entry.has_out_tcam_index != 0) {
        *out = kestrin != 0 ? entry.kestrin_out_tcam_index : entry.out_tcam_index;
    }
    return ACL_TCAM_OK;
}

}  // extern "C"
