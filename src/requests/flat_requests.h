// The adjacency and flag requests: flat messages written into a buffer of
// the sender's, sent as one payload, and their small reply decoders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "acl_tcam.h"
#include "requests/headers.h"
#include "transport/bytes.h"

namespace acl::requests {

// Whether a flat sender passes send options (cleared, mode 1, no scatter
// list) or none at all.
enum class Opts { mode1, none };

// Sends payload as one flat message to dst; returns the transport's status.
acl_tcam_status send_flat(mts_handle handle, const mts_addr &dst, uint32_t opcode,
                          std::span<const std::byte> payload, mts_msg_ref *ref, Opts opts);

// Writes a request of exactly Len bytes with write(ByteWriter &) on the stack
// and sends it flat.
template <size_t Len, class Write>
acl_tcam_status send_written(mts_handle handle, const mts_addr &dst, uint32_t opcode,
                             mts_msg_ref *ref, Opts opts, Write &&write) {
    std::array<std::byte, Len> buf{};
    bytes::ByteWriter w(buf);
    if (!write(w) || w.size() != Len) return ACL_TCAM_ERR_INVALID_ARG;
    return send_flat(handle, dst, opcode, buf, ref, opts);
}

// Destination of a request that names no interface: flags select a group
// node, or the node in an interface-index argument of 0; otherwise the 0 is
// resolved like any interface index, and that resolution's status returned.
acl_tcam_status resolve_without_interface(uint32_t flags, mts_addr &dst);

// Reads the status word and, where the layout has one, the sequence number
// (seq_num may then not be null).  ACL_TCAM_ERR_NO_PAYLOAD, outputs untouched,
// when the reply is missing or too short for the words read.  Prints nothing.
acl_tcam_status decode_reply(mts_msg_ref *reply, const ReplyLayout &layout, uint32_t *seq_num,
                             uint32_t *status);

// A status-only reply, then the line "\n<name>: status: 0x<status>\n".
acl_tcam_status decode_status_line(mts_msg_ref *reply, const char *name, uint32_t *status);

}  // namespace acl::requests
