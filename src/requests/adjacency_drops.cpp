// Adjacency and redirect drops: flat requests built on the stack and sent to
// fixed destinations on node 0xfe000000; no interface is looked up.
#include <bit>
#include <cstdio>

#include "acl_tcam.h"
#include "requests/entry_requests.h"
#include "requests/flat_requests.h"
#include "requests/headers.h"
#include "transport/bytes.h"
#include "transport/request.h"

namespace {

using acl::request::Family;
using namespace acl::requests;

// Both requests in this file go to this one node; their destinations differ only in the sap, which
// each takes from its own Family entry below.
constexpr uint32_t kDropsNode = 0xfe000000u;

constexpr Family kAdjDrops{"acl_tcam_send_update_adj_drops", ACL_TCAM_OPC_UPDATE_ADJ_DROPS,
                           ACL_TCAM_SAP_HI_PRIO, kAdjDropsLen};
constexpr Family kRedirectDrops{"acl_tcam_send_redirect_drops", ACL_TCAM_OPC_REDIRECT_DROPS,
                                ACL_TCAM_SAP, kRedirectDropsLen};

// One "VSAN: %d" line per set bit of the bitmap, ascending, read as 32-bit
// big-endian words so that empty words cost one test.
void print_vsans(std::span<const std::byte, kVsanBitmapLen> bitmap) {
    constexpr uint32_t kWordBits = 32;
    for (size_t at = 0; at < bitmap.size(); at += 4) {
        // The big-endian load makes the top bit of a word's first byte its lowest VSAN, so
        // counting leading zeros gives ascending numbers. With at = 4 and a word of 0x40000000,
        // bit is 1 and the VSAN is 1 * 32 + 1 = 33.
        uint32_t word = acl::bytes::load32(bitmap.data() + at);
        while (word != 0) {
            const auto bit = static_cast<uint32_t>(std::countl_zero(word));
            const auto vsan = static_cast<uint32_t>(at / 4) * kWordBits + bit;
            std::printf("VSAN: %d\n", as_int(vsan));
            // Clears the bit just printed, so the loop runs once per set bit. The test for a
            // non-zero word keeps bit at 31 or below, which the shift needs.
            word &= ~(0x80000000u >> bit);
        }
    }
}

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_send_update_adj_drops(
    mts_handle handle, uint32_t if_index, uint32_t one_vsan_only, uint32_t vsan,
    const acl_tcam_vsan_bitmap *vsan_bitmap, uint32_t flags, mts_msg_ref *msg_ref) {
    AdjDropsRequest req;
    // The bitmap is required only when one_vsan_only is 0. For any other value the pointer is not
    // looked at and may be null, while vsan is put in the request either way.
    if (one_vsan_only == 0) {
        if (vsan_bitmap == nullptr) return ACL_TCAM_ERR_INVALID_ARG;
        req.vsan_bitmap = std::as_bytes(std::span(vsan_bitmap->bitmap));
    }
    // Only the request gets the converted index; the line printed further down shows the caller's
    // own value.
    req.if_index = hton_if_index(if_index);
    req.one_vsan_only = one_vsan_only;
    req.vsan = vsan;
    req.flags = flags;

    std::array<std::byte, kAdjDropsLen> buf{};
    acl::bytes::ByteWriter w(buf);
    // A write that fails or leaves the buffer partly filled ends here, before anything is printed
    // or sent.
    if (!write_adj_drops(w, req) || w.size() != buf.size()) return ACL_TCAM_ERR_INVALID_ARG;

    // Printed ahead of the send, so these lines appear even if send_flat then fails.
    std::printf("\n%s ifIndex: 0x%x, flags: 0x%x, one_vsan_only: 0x%x vsan: 0x%x\n",
                kAdjDrops.name, if_index, flags, one_vsan_only, vsan);
    if (one_vsan_only != 0) {
        std::printf("VSAN: %d\n", as_int(vsan));
    } else {
        // The bitmap as the request carries it.
        print_vsans(std::span(buf).subspan<kVsanBitmapOffset, kVsanBitmapLen>());
    }
    const mts_addr dst{kDropsNode, kAdjDrops.sap};
    return send_flat(handle, dst, kAdjDrops.opcode, buf, msg_ref, Opts::mode1);
}

ACL_TCAM_API acl_tcam_status acl_tcam_parse_update_adj_drops(mts_msg_ref *reply,
                                                             uint32_t *status) {
    return decode_status_line(reply, "acl_tcam_parse_update_adj_drops", status);
}

ACL_TCAM_API acl_tcam_status acl_tcam_update_adj_drops(mts_handle handle, uint32_t if_index,
                                                       uint32_t one_vsan_only, uint32_t vsan,
                                                       const acl_tcam_vsan_bitmap *vsan_bitmap,
                                                       uint32_t flags) {
    // Goes through the exported send and parse functions, so this form has the same argument check
    // and output as the separate calls. A missing bitmap is therefore reported from inside the
    // send step.
    return acl::request::sync_call(
        handle,
        [&](mts_msg_ref *req) {
            return acl_tcam_send_update_adj_drops(handle, if_index, one_vsan_only, vsan,
                                                  vsan_bitmap, flags, req);
        },
        [](mts_msg_ref *reply, uint32_t *status) {
            return acl_tcam_parse_update_adj_drops(reply, status);
        });
}

ACL_TCAM_API acl_tcam_status acl_tcam_send_redirect_drops(mts_handle handle,
                                                          uint32_t redirect_arg1,
                                                          uint32_t redirect_arg2,
                                                          uint32_t if_index,
                                                          mts_msg_ref *msg_ref) {
    // Only the interface index is converted; the two redirect arguments enter the request struct
    // as the caller gave them.
    const RedirectDropsRequest req{redirect_arg1, redirect_arg2, hton_if_index(if_index)};
    const mts_addr dst{kDropsNode, kRedirectDrops.sap};
    return send_written<kRedirectDropsLen>(
        handle, dst, kRedirectDrops.opcode, msg_ref, Opts::none,
        [&](acl::bytes::ByteWriter &w) { return write_redirect_drops(w, req); });
}

}  // extern "C"
