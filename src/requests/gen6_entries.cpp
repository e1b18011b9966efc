// Gen-6 program and delete requests: the program and delete headers with one
// more word after `flags`, accepted only by STROM linecards and only when the
// caller sets ACL_TCAM_GEN6_REQD_FLAG.
#include "acl_tcam.h"
#include "requests/entry_requests.h"
#include "requests/headers.h"
#include "transport/request.h"

namespace {

using acl::request::Family;
using namespace acl::requests;

constexpr Family kProgramGen6{"acl_tcam_send_program_entries_gen_6",
                              ACL_TCAM_OPC_PROGRAM_ENTRIES, ACL_TCAM_SAP, kProgramGen6Hdr.size};
constexpr Family kDeleteGen6{"acl_tcam_send_delete_entries_gen_6", ACL_TCAM_OPC_DELETE_ENTRIES,
                             ACL_TCAM_SAP, kDeleteGen6Hdr.size};

constexpr int kLogError = 2;

// Prints the event line, checks the flag, resolves the destination and asks
// whether it is a STROM linecard.  Nothing is allocated or sent before this
// succeeds.
acl_tcam_status admit(const Family &family, uint32_t &if_index, uint32_t flags, mts_addr &dst) {
    acl::request::print_event(family);
    if ((flags & ACL_TCAM_GEN6_REQD_FLAG) == 0) {
        norv_syslog(kLogError, "Using new req format with reqd flag not set");
        return ACL_TCAM_ERR_FORMAT;
    }
    if (const acl_tcam_status st = acl_tcam_get_addr(&if_index, flags, &dst); st != ACL_TCAM_OK) {
        return st;
    }
    // With a node address the argument names the linecard itself.
    uint8_t is_strom = 0;
    const acl_tcam_status query = (flags & ACL_TCAM_FLAG_NODE_ADDR) != 0
                                      ? acl_is_if_strom_card(nullptr, if_index, &is_strom)
                                      : acl_is_if_strom_card(&if_index, 0, &is_strom);
    if (query != ACL_TCAM_OK || is_strom == 0) {
        norv_syslog(kLogError, "Trying to send new MTS format to non STROM linecard");
        return ACL_TCAM_ERR_FORMAT;
    }
    return ACL_TCAM_OK;
}

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_send_program_entries_gen_6(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t vsan, uint32_t flags, uint32_t gen6_word, gen_queue *entries, uint32_t seq_num,
    mts_msg_ref *msg_ref) {
    mts_addr dst{};
    if (const acl_tcam_status st = admit(kProgramGen6, if_index, flags, dst); st != ACL_TCAM_OK) {
        return st;
    }
    const EntryRequest req{tcam_instance, region_id, if_index, vsan,   flags,
                           gen6_word,     entries,   seq_num,  msg_ref};
    return send_program_segmented(kProgramGen6, kProgramGen6Hdr, handle, dst, req);
}

ACL_TCAM_API acl_tcam_status acl_tcam_send_delete_entries_gen_6(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t vsan, uint32_t flags, uint32_t gen6_word, gen_queue *entries, uint32_t seq_num,
    mts_msg_ref *msg_ref) {
    mts_addr dst{};
    if (const acl_tcam_status st = admit(kDeleteGen6, if_index, flags, dst); st != ACL_TCAM_OK) {
        return st;
    }
    const EntryRequest req{tcam_instance, region_id, if_index, vsan,   flags,
                           gen6_word,     entries,   seq_num,  msg_ref};
    return send_delete_message(kDeleteGen6, kDeleteGen6Hdr, handle, dst, req);
}

}  // extern "C"
