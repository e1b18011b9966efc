/*
 * Carries flat requests to the transport and decodes their short replies. Payloads arrive finished
 * in send_flat, which adds the send options; decode_reply later picks words out of the reply at
 * the offsets a ReplyLayout gives, and decode_status_line prints what it finds.
 */
#include "requests/flat_requests.h"

#include <cstdio>

#include "requests/entry_requests.h"
#include "transport/request.h"

namespace acl::requests {

acl_tcam_status send_flat(mts_handle handle, const mts_addr &dst, uint32_t opcode,
                          std::span<const std::byte> payload, mts_msg_ref *ref, Opts opts) {
    mts_send_opts send_opts{};
    send_opts.mode = kSendMode;
    return acl_tcam_mts_send(handle, &dst, opcode, payload.data(),
                             static_cast<uint32_t>(payload.size()), ref,
                             opts == Opts::mode1 ? &send_opts : nullptr);
}

acl_tcam_status resolve_without_interface(uint32_t flags, mts_addr &dst) {
    uint32_t if_index = 0;
    return acl_tcam_get_addr(&if_index, flags, &dst);
}

acl_tcam_status decode_reply(mts_msg_ref *reply, const ReplyLayout &layout, uint32_t *seq_num,
                             uint32_t *status) {
    std::span<const std::byte> payload;
    // Checked before either output is written: get() yields 0 for a field past the end, so a short
    // reply would otherwise read as status 0.
    if (!request::reply_payload(reply, layout.min_len(), payload)) return ACL_TCAM_ERR_NO_PAYLOAD;
    *status = get(payload, layout.status);
    if (layout.seq_num.present()) *seq_num = get(payload, layout.seq_num);
    return ACL_TCAM_OK;
}

acl_tcam_status decode_status_line(mts_msg_ref *reply, const char *name, uint32_t *status) {
    // A null seq_num is allowed here because kStatusReply has no such field.
    if (const acl_tcam_status st = decode_reply(reply, kStatusReply, nullptr, status);
        st != ACL_TCAM_OK) {
        return st;
    }
    std::printf("\n%s: status: 0x%x\n", name, *status);
    return ACL_TCAM_OK;
}

}  // namespace acl::requests
