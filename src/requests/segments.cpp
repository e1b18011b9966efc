/*
 * Sends a header and a body as two separate scatter elements, so the payload is not copied into a
 * joint buffer here. The segment loop cuts the payload into slices, writes the segment fields into
 * the caller's header, runs the hook and passes each slice to the single-message send. Header and
 * options are changed in place, so two sends must not share them at the same time.
 */
#include "requests/segments.h"

#include <algorithm>

namespace acl::requests {

namespace {
// The scatter array has room for eight elements; entry requests use two.
constexpr size_t kScatterRoom = 8;
constexpr uint32_t kScatterUsed = 2;
}  // namespace

acl_tcam_status send_scattered(mts_handle handle, const mts_addr &dst, uint32_t opcode,
                               std::span<const std::byte> header,
                               std::span<const std::byte> body, mts_msg_ref *ref,
                               mts_send_opts &opts, console::Batch *lines) {
    // The service only reads the elements; it keeps no pointer to them.
    mts_iov iov[kScatterRoom]{};
    iov[0].base = const_cast<std::byte *>(header.data());
    iov[0].len = static_cast<uint32_t>(header.size());
    iov[1].base = body.empty() ? nullptr : const_cast<std::byte *>(body.data());
    iov[1].len = static_cast<uint32_t>(body.size());
    opts.iov = iov;
    opts.iov_count = kScatterUsed;
    if (lines != nullptr) lines->flush();
    const acl_tcam_status st = acl_tcam_mts_send(handle, &dst, opcode, nullptr, 0, ref, &opts);
    opts.iov = nullptr;  // the array dies here
    return st;
}

acl_tcam_status send_segments(const SegmentedRequest &req, SegmentHook hook,
                              const void *hook_ctx) {
    std::span<const std::byte> rest = req.payload;
    uint32_t number = 0;
    do {
        const size_t length = std::min<size_t>(rest.size(), ACL_TCAM_SEG_MAX);
        // A payload of exactly twice ACL_TCAM_SEG_MAX gives two full segments, the second final;
        // one more byte adds a third of length 1. An empty payload gives segment 1 with length 0,
        // marked final.
        const Segment seg{++number, static_cast<uint32_t>(length),
                          rest.size() <= ACL_TCAM_SEG_MAX ? 1u : 0u};
        put(req.header, req.segment_num, seg.number);
        put(req.header, req.final_seg, seg.final_seg);
        if (hook != nullptr) hook(hook_ctx, seg);
        const acl_tcam_status st =
            send_scattered(req.handle, *req.dst, req.opcode, req.header, rest.first(length),
                           seg.final_seg != 0 ? req.msg_ref : nullptr, *req.opts, req.lines);
        rest = rest.subspan(length);
        if (st != ACL_TCAM_OK) return st;
    } while (!rest.empty());
    return ACL_TCAM_OK;
}

}  // namespace acl::requests
