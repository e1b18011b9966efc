// Requests whose payload is one flat record (no scatter list, no options):
// the diagnostic and table management requests.
#pragma once

#include <cstdint>
#include <span>

#include "acl_tcam.h"
#include "transport/request.h"

namespace acl::requests {

// Sends req as the flat payload of one message with the family's opcode to
// dst, without send options; returns the transport's status.
inline acl_tcam_status send_flat(const request::Family &family, mts_handle handle,
                                 const mts_addr &dst, std::span<const std::byte> req,
                                 mts_msg_ref *msg_ref) {
    return acl_tcam_mts_send(handle, &dst, family.opcode, req.data(),
                             static_cast<uint32_t>(req.size()), msg_ref, nullptr);
}

}  // namespace acl::requests
