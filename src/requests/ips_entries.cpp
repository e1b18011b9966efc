// IPS program and delete requests: the ordinary program and delete messages
// for the ACL TCAM service of an IPS linecard, which serves some of its
// interfaces on SAP 1472.  A target known not to be an IPS linecard is left
// alone; a node given by the caller overrides the resolved one.
#include "acl_tcam.h"
#include "requests/entry_requests.h"
#include "requests/headers.h"
#include "transport/request.h"

namespace {

using acl::request::Family;
using namespace acl::requests;

constexpr Family kProgramIps{"acl_tcam_send_program_entries_for_ips",
                             ACL_TCAM_OPC_PROGRAM_ENTRIES, ACL_TCAM_SAP_IPS, kProgramHdr.size};
constexpr Family kDeleteIps{"acl_tcam_send_delete_entries_for_ips", ACL_TCAM_OPC_DELETE_ENTRIES,
                            ACL_TCAM_SAP_IPS, kDeleteHdr.size};

// True only when the query succeeds and answers "not IPS"; a failed query
// lets the request go on.  A skipped request leaves the caller's reference
// cleared, so that it is recognisably not a sent request.
bool skipped_not_ips(const uint32_t *if_index, uint32_t node, mts_msg_ref *msg_ref) {
    uint8_t is_ips = 0;
    if (acl_is_if_drovel_card(if_index, node, &is_ips) != ACL_TCAM_OK || is_ips != 0) {
        return false;
    }
    if (msg_ref != nullptr) *msg_ref = mts_msg_ref{};
    return true;
}

// Without an interface the request goes to `node` at the IPS SAP; with one,
// where resolution sends it, on `node` when that is given.
acl_tcam_status destination(const Family &family, uint32_t &if_index, uint32_t node,
                            uint32_t flags, mts_addr &dst) {
    if (if_index == 0) {
        dst = mts_addr{node, family.sap};
        return ACL_TCAM_OK;
    }
    if (const acl_tcam_status st = acl_tcam_get_addr(&if_index, flags, &dst); st != ACL_TCAM_OK) {
        return st;
    }
    if (node != 0) dst.node = node;
    return ACL_TCAM_OK;
}

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_send_program_entries_for_ips(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t node, uint32_t vsan, uint32_t flags, gen_queue *entries, uint32_t seq_num,
    mts_msg_ref *msg_ref) {
    // Interface 0 is no interface: the question is then about the node alone.
    if (skipped_not_ips(if_index != 0 ? &if_index : nullptr, node, msg_ref)) return ACL_TCAM_OK;
    acl::request::print_event(kProgramIps);
    mts_addr dst{};
    if (const acl_tcam_status st = destination(kProgramIps, if_index, node, flags, dst);
        st != ACL_TCAM_OK) {
        return st;
    }
    const EntryRequest req{tcam_instance, region_id, if_index, vsan, flags, 0,
                           entries,       seq_num,   msg_ref};
    return send_program_segmented(kProgramIps, kProgramHdr, handle, dst, req);
}

ACL_TCAM_API acl_tcam_status acl_tcam_send_delete_entries_for_ips(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t node, uint32_t vsan, uint32_t flags, gen_queue *entries, uint32_t seq_num,
    mts_msg_ref *msg_ref) {
    acl::request::print_event(kDeleteIps);
    if (skipped_not_ips(nullptr, node, msg_ref)) return ACL_TCAM_OK;
    mts_addr dst{};
    if (const acl_tcam_status st = destination(kDeleteIps, if_index, node, flags, dst);
        st != ACL_TCAM_OK) {
        return st;
    }
    const EntryRequest req{tcam_instance, region_id, if_index, vsan, flags, 0,
                           entries,       seq_num,   msg_ref};
    return send_delete_message(kDeleteIps, kDeleteHdr, handle, dst, req);
}

}  // extern "C"
