// Move matching entries: the caller's entries behind the 19-byte move header
// (a source and a destination region), in one message.
#include "acl_tcam.h"
#include "requests/entry_requests.h"
#include "requests/headers.h"
#include "requests/match_requests.h"
#include "transport/request.h"

namespace {

using acl::request::Family;

// Moves entries between two regions, either as separate send and parse steps or as one synchronous
// call built from them. Sending resolves the interface to a destination first, then hands the
// caller's arguments to the sender shared with the other match-based requests. The reply has no
// move-specific part, so the shared fixed-reply decoder handles it whole.
constexpr Family kMove{"acl_tcam_send_move_matching_entries", ACL_TCAM_OPC_MOVE_MATCHING,
                       ACL_TCAM_SAP, acl::requests::kMoveMatchHdr.size};

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_send_move_matching_entries(
    mts_handle handle, uint32_t tcam_instance, uint32_t src_region_id, uint32_t dest_region_id,
    uint32_t if_index, uint32_t flags, gen_queue *entries, uint32_t seq_num,
    mts_msg_ref *msg_ref) {
    using namespace acl::requests;
    return resolve_then(kMove, if_index, flags, [&](const mts_addr &dst, uint32_t resolved) {
        // The initializer is positional and its first six values are all uint32_t, so swapping two
        // of them would still compile. The source region goes into region_id, and the index is the
        // resolved one, not the caller's if_index.
        const MatchRequest req{tcam_instance, src_region_id, dest_region_id, resolved,
                               flags,         entries,       seq_num,        msg_ref};
        return send_match_message(kMove, kMoveMatchHdr, handle, dst, req);
    });
}

ACL_TCAM_API acl_tcam_status acl_tcam_parse_move_matching_entries(mts_msg_ref *reply,
                                                                  uint32_t *seq_num,
                                                                  uint32_t *status,
                                                                  uint32_t *reply_word0) {
    return acl::requests::parse_fixed_match_reply(reply, seq_num, status, reply_word0);
}

ACL_TCAM_API acl_tcam_status acl_tcam_move_matching_entries(
    mts_handle handle, uint32_t tcam_instance, uint32_t src_region_id, uint32_t dest_region_id,
    uint32_t if_index, uint32_t *reply_word0, uint32_t flags, gen_queue *entries) {
    return acl::request::sync_call(
        handle,
        [&](mts_msg_ref *req) {
            return acl_tcam_send_move_matching_entries(handle, tcam_instance, src_region_id,
                                                       dest_region_id, if_index, flags, entries,
                                                       0, req);
        },
        [&](mts_msg_ref *reply, uint32_t *status) {
            // The synchronous call sends sequence number 0 and drops the one that comes back; the
            // parser still needs somewhere to store it. reply_word0 is handed on to the caller.
            uint32_t seq = 0;
            return acl_tcam_parse_move_matching_entries(reply, &seq, status, reply_word0);
        });
}

}  // extern "C"
