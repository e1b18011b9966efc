// TCAM initialisation: the caller's payload is carried unchanged to the ACL
// TCAM service of one node.

#include "acl_tcam.h"
#include "transport/bytes.h"
#include "transport/console.h"
#include "transport/request.h"

namespace {

using acl::request::Family;

// Both families use the same opcode and the same header length, so a receiver tells them apart by
// the access point alone. The 6 header bytes are the 4 caller-defined ones, the instance and N.
constexpr Family kInit{"acl_tcam_send_init_tcam", ACL_TCAM_OPC_INIT_TCAM, ACL_TCAM_SAP, 6};
constexpr Family kInitIps{"acl_tcam_send_init_tcam_for_ips", ACL_TCAM_OPC_INIT_TCAM,
                          ACL_TCAM_SAP_IPS, 6};

// Payload: 4 caller-defined bytes, the instance, N, then N records.
constexpr size_t kInstanceOffset = 4;
constexpr size_t kCountOffset = 5;
constexpr uint32_t kRecordLen = 73;

// The event line comes first, so a refused call still prints it. The payload must hold 6 bytes
// before the instance and N can be read, and then every record that N announces.
acl_tcam_status send_init(const Family &family, mts_handle handle, uint32_t node,
                          const void *payload, mts_msg_ref *ref) {
    acl::request::print_event(family);
    if (payload == nullptr) return ACL_TCAM_ERR_INVALID_ARG;
    const auto *p = static_cast<const uint8_t *>(payload);
    const uint8_t instance = p[kInstanceOffset];
    if (instance > 1) {
        acl::console::line("Invalid Value %d for TCAM Instance.\n", instance);
        return ACL_TCAM_ERR_BAD_INSTANCE;
    }
    // N is one byte, so the sum cannot overflow: N = 0 sends the 6-byte header alone, N = 2 sends
    // 6 + 146 = 152 bytes, and N = 255 sends 18621.
    const uint32_t len = family.header_len + kRecordLen * p[kCountOffset];
    const mts_addr dst{node, family.sap};
    // With null options acl_tcam_mts_send skips its group handling, whatever the node number.
    return acl_tcam_mts_send(handle, &dst, family.opcode, payload, len, ref, nullptr);
}

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_send_init_tcam(mts_handle handle, uint32_t node,
                                                     const void *payload, mts_msg_ref *ref) {
    return send_init(kInit, handle, node, payload, ref);
}

ACL_TCAM_API acl_tcam_status acl_tcam_send_init_tcam_for_ips(mts_handle handle, uint32_t node,
                                                             const void *payload,
                                                             mts_msg_ref *ref) {
    return send_init(kInitIps, handle, node, payload, ref);
}

// The return value tells only whether a status word could be read; the linecard's own result goes
// to *status, which stays untouched when the reply holds fewer than 4 bytes.
ACL_TCAM_API acl_tcam_status acl_tcam_parse_init_tcam(mts_msg_ref *reply, uint32_t *status) {
    std::span<const std::byte> data;
    if (!acl::request::reply_payload(reply, 4, data)) return ACL_TCAM_ERR_NO_PAYLOAD;
    *status = acl::bytes::load32(data.data());
    return ACL_TCAM_OK;
}

ACL_TCAM_API acl_tcam_status acl_tcam_init_tcam(mts_handle handle, uint32_t node,
                                                const void *payload) {
    return acl::request::sync_call(
        handle, [&](mts_msg_ref *req) { return acl_tcam_send_init_tcam(handle, node, payload, req); },
        [](mts_msg_ref *reply, uint32_t *status) { return acl_tcam_parse_init_tcam(reply, status); });
}

}  // extern "C"
