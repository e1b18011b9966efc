// VSAN-mask and IVR-trap flips: one 12-byte layout, one reply layout; they
// differ in destination, opcode, options and the first word.
#include "acl_tcam.h"
#include "requests/flat_requests.h"
#include "requests/headers.h"
#include "transport/request.h"

namespace {

using acl::request::Family;
using namespace acl::requests;

// The send path takes the opcode from here; the whole destination address comes from
// resolve_without_interface.
constexpr Family kFlipVsanMask{"acl_tcam_send_flip_vsan_mask", ACL_TCAM_OPC_FLIP_VSAN_MASK,
                               ACL_TCAM_SAP, kFlipLen};
// Both the opcode and the SAP are read from this record, since the caller supplies just the node.
constexpr Family kFlipIvrTrap{"acl_tcam_send_flip_ivr_trap_entries", ACL_TCAM_OPC_FLIP_IVR_TRAP,
                              ACL_TCAM_SAP, kFlipLen};

// The IVR-trap flip has no sequence number of its own.
constexpr uint32_t kIvrTrapSeqNum = 0;

// Packs req into 12 bytes and sends them as one message: the sequence number in bytes 0-3, a zero
// in byte 4, the flip values in bytes 5-7 and the flags in bytes 8-11. Each flip value is cut to
// its low 8 bits, so 0x1ff goes out as 0xff.
acl_tcam_status send_flip(const Family &family, mts_handle handle, const mts_addr &dst,
                          const FlipRequest &req, mts_msg_ref *msg_ref, Opts opts) {
    // send_written returns ACL_TCAM_ERR_INVALID_ARG without sending if the writer fails or its
    // length differs from kFlipLen, so write_flip and that constant must change together.
    return send_written<kFlipLen>(handle, dst, family.opcode, msg_ref, opts,
                                  [&](acl::bytes::ByteWriter &w) { return write_flip(w, req); });
}

}  // namespace

extern "C" {

// The flags serve twice: they select the destination and also travel in the message. If resolution
// fails, its status is returned and nothing is sent.
ACL_TCAM_API acl_tcam_status acl_tcam_send_flip_vsan_mask(mts_handle handle,
                                                          uint32_t flip_byte1,
                                                          uint32_t flip_byte2,
                                                          uint32_t flip_byte3, uint32_t flags,
                                                          uint32_t seq_num,
                                                          mts_msg_ref *msg_ref) {
    mts_addr dst{};
    if (const acl_tcam_status st = resolve_without_interface(flags, dst); st != ACL_TCAM_OK) {
        return st;
    }
    return send_flip(kFlipVsanMask, handle, dst,
                     {seq_num, flip_byte1, flip_byte2, flip_byte3, flags}, msg_ref, Opts::mode1);
}

// Takes the status from bytes 0-3 and the sequence number from bytes 8-11, so a reply under 12
// bytes gives ACL_TCAM_ERR_NO_PAYLOAD. Neither output pointer may be null.
ACL_TCAM_API acl_tcam_status acl_tcam_parse_flip_vsan_mask(mts_msg_ref *reply,
                                                           uint32_t *seq_num,
                                                           uint32_t *status) {
    return decode_reply(reply, kFlipReply, seq_num, status);
}

ACL_TCAM_API acl_tcam_status acl_tcam_flip_vsan_mask(mts_handle handle, uint32_t flip_byte1,
                                                     uint32_t flip_byte2, uint32_t flip_byte3,
                                                     uint32_t flags) {
    return acl::request::sync_call(
        handle,
        [&](mts_msg_ref *req) {
            return acl_tcam_send_flip_vsan_mask(handle, flip_byte1, flip_byte2, flip_byte3,
                                                flags, 0, req);
        },
        [](mts_msg_ref *reply, uint32_t *status) {
            // kFlipReply has a sequence number, so decode_reply writes through this pointer; the
            // local gives it a target and the value is then dropped.
            uint32_t seq = 0;
            return acl_tcam_parse_flip_vsan_mask(reply, &seq, status);
        });
}

// Unlike in the VSAN-mask flip, the flags play no part in choosing the destination; they are just
// sent.
ACL_TCAM_API acl_tcam_status acl_tcam_send_flip_ivr_trap_entries(
    mts_handle handle, uint32_t flip_byte1, uint32_t flip_byte2, uint32_t flip_byte3,
    uint32_t flags, uint32_t node, mts_msg_ref *msg_ref) {
    // Any node is taken as it is: no lookup, and SAP 906 even on IPS linecards.
    const mts_addr dst{node, kFlipIvrTrap.sap};
    return send_flip(kFlipIvrTrap, handle, dst,
                     {kIvrTrapSeqNum, flip_byte1, flip_byte2, flip_byte3, flags}, msg_ref,
                     Opts::none);
}

// Shares kFlipReply with the VSAN-mask parser, so the same 12-byte minimum and non-null outputs
// apply.
ACL_TCAM_API acl_tcam_status acl_tcam_parse_flip_ivr_trap_entries(mts_msg_ref *reply,
                                                                  uint32_t *seq_num,
                                                                  uint32_t *status) {
    return decode_reply(reply, kFlipReply, seq_num, status);
}

ACL_TCAM_API acl_tcam_status acl_tcam_flip_ivr_trap_entries(mts_handle handle,
                                                            uint32_t flip_byte1,
                                                            uint32_t flip_byte2,
                                                            uint32_t flip_byte3, uint32_t flags,
                                                            uint32_t node) {
    return acl::request::sync_call(
        handle,
        [&](mts_msg_ref *req) {
            return acl_tcam_send_flip_ivr_trap_entries(handle, flip_byte1, flip_byte2,
                                                       flip_byte3, flags, node, req);
        },
        [](mts_msg_ref *reply, uint32_t *status) {
            // Must exist even though it is discarded, as decode_reply stores the sequence number
            // for this layout.
            uint32_t seq = 0;
            return acl_tcam_parse_flip_ivr_trap_entries(reply, &seq, status);
        });
}

}  // extern "C"
