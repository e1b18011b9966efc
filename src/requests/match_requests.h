// What the match-based requests share: the one-message sender of the update
// and move requests, and the fixed part of the reply that answers all three.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "acl_tcam.h"
#include "requests/headers.h"
#include "transport/request.h"

namespace acl::requests {

// The caller's arguments of an update or move request.  if_index is the
// index as destination resolution left it (host form); dest_region_id is
// only sent by the move header.
struct MatchRequest {
    uint32_t tcam_instance = 0;
    uint32_t region_id = 0;
    uint32_t dest_region_id = 0;
    uint32_t if_index = 0;
    uint32_t flags = 0;
    gen_queue *entries = nullptr;
    uint32_t seq_num = 0;
    mts_msg_ref *msg_ref = nullptr;
};

// Sends the entries behind header `layout` in one message with opcode
// family.opcode to dst.  ACL_TCAM_ERR_INVALID_ARG for a null queue (nothing
// allocated or sent); the payload's failure status; else the transport's.
acl_tcam_status send_match_message(const request::Family &family, const MatchHeader &layout,
                                   mts_handle handle, const mts_addr &dst,
                                   const MatchRequest &req);

// The fixed part of a match-based reply.
struct MatchReply {
    uint32_t reply_word0 = 0;
    uint32_t status = 0;
    uint32_t seq_num = 0;
};

// Reads the 16 fixed bytes of the reply into out and hands back the whole
// reply payload in payload.  ACL_TCAM_ERR_NO_PAYLOAD, out untouched, when
// the reply is missing or shorter than that.  Prints nothing.
acl_tcam_status decode_match_reply(mts_msg_ref *reply, MatchReply &out,
                                   std::span<const std::byte> &payload);

// The decoder of the replies that carry nothing beyond the fixed part:
// stores the three words and prints "Seq#   : %d".  ACL_TCAM_ERR_NO_PAYLOAD,
// outputs untouched, as above.
acl_tcam_status parse_fixed_match_reply(mts_msg_ref *reply, uint32_t *seq_num, uint32_t *status,
                                        uint32_t *reply_word0);

}  // namespace acl::requests
