// Sending an entry request: a header and an entry payload as the two scatter
// elements of one message, or of one message per segment of the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "acl_tcam.h"
#include "requests/headers.h"
#include "transport/console.h"

namespace acl::requests {

// Sends header + body as one message: a cleared scatter array of eight
// elements, element 0 the header, element 1 the body (null and 0 when
// empty); opts gets the array and the count 2.  The request's console
// lines, when given, are handed on before the message leaves.  Returns the
// transport's status.
acl_tcam_status send_scattered(mts_handle handle, const mts_addr &dst, uint32_t opcode,
                               std::span<const std::byte> header,
                               std::span<const std::byte> body, mts_msg_ref *ref,
                               mts_send_opts &opts, console::Batch *lines = nullptr);

// What one segment carries; handed to the per-segment hook before its send.
struct Segment {
    uint32_t number;     // from 1
    uint32_t length;     // entry bytes in this segment
    uint32_t final_seg;  // 1 in the last segment
};

// A request split into segments of at most ACL_TCAM_SEG_MAX payload bytes.
// Every segment goes behind the same header, whose segment_num and final_seg
// fields are rewritten for each; everything else in the header (total_size
// included) is the caller's.  The caller's reference goes with the last
// segment only: the linecard replies once, to the final segment.
struct SegmentedRequest {
    mts_handle handle = nullptr;
    const mts_addr *dst = nullptr;
    uint32_t opcode = 0;
    std::span<std::byte> header;
    HeaderField segment_num;
    HeaderField final_seg;
    std::span<const std::byte> payload;
    mts_send_opts *opts = nullptr;
    mts_msg_ref *msg_ref = nullptr;
    console::Batch *lines = nullptr;  // the request's console lines, if it gathers them
};

using SegmentHook = void (*)(const void *ctx, const Segment &segment);

// Runs the segment loop (at least one segment, even for an empty payload).
// A refused segment ends the request: later segments are not sent, and its
// status is returned.
acl_tcam_status send_segments(const SegmentedRequest &req, SegmentHook hook,
                              const void *hook_ctx);

// The same with any callable hook(const Segment &).
template <class Hook>
acl_tcam_status send_segments(const SegmentedRequest &req, const Hook &hook) {
    return send_segments(
        req, [](const void *ctx, const Segment &s) { (*static_cast<const Hook *>(ctx))(s); },
        &hook);
}

}  // namespace acl::requests
