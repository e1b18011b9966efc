// Shadow TCAM printing: asks the ACL TCAM service to print its shadow copy of
// one TCAM, at the fixed diagnostics node or on the linecard in a slot, and
// prints the text the service answers with.
#include <array>
#include <cstdio>
#include <cstring>

#include "acl_tcam.h"
#include "classify/classify.h"
#include "requests/entry_requests.h"
#include "requests/flat_requests.h"
#include "requests/headers.h"
#include "transport/request.h"

namespace {

using acl::request::Family;
using namespace acl::requests;

constexpr Family kPrintShadow{"acl_tcam_send_print_shadow_tcam", ACL_TCAM_OPC_PRINT_SHADOW_TCAM,
                              ACL_TCAM_SAP, kPrintShadowHdr.size};
constexpr Family kPrintShadowInfo{"acl_tcam_send_print_shadow_tcam_info",
                                  ACL_TCAM_OPC_PRINT_SHADOW_TCAM, ACL_TCAM_SAP,
                                  kPrintShadowHdr.size};

struct PrintShadow {
    uint32_t print_all, vemra_instance, tcam_instance, flags, value, seq_num;
    mts_msg_ref *msg_ref;
};

// Both forms: the event line, the request, its field lines, then the send.
// The lines are printed also when the send then fails.
acl_tcam_status send_print_shadow(const Family &family, mts_handle handle, const mts_addr &dst,
                                  const PrintShadow &a) {
    acl::request::print_event(family);
    const PrintShadowHeader &layout = kPrintShadowHdr;
    std::array<std::byte, kPrintShadowHdr.size> req{};
    put(req, layout.seq_num, a.seq_num);
    put(req, layout.print_all, a.print_all);
    put(req, layout.vemra_instance, a.vemra_instance);
    put(req, layout.tcam_instance, a.tcam_instance);
    put(req, layout.flags, a.flags);
    put(req, layout.value, a.value);

    // The ASIC instance is shown as given, the TCAM instance as sent.
    std::printf("Vemra Instance: %d\n", as_int(a.vemra_instance));
    std::printf("TCAM  Instance: %d\n", as_int(get(req, layout.tcam_instance)));
    std::printf("Print all     : %s\n", a.print_all != 0 ? "TRUE" : "FALSE");
    std::printf("Sequence Num  : %d\n", as_int(a.seq_num));
    std::printf("Flags         : 0x%x\n", a.flags);
    std::printf("Value         : %d\n", as_int(a.value));
    return send_flat(handle, dst, family.opcode, req, a.msg_ref, Opts::none);
}

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_send_print_shadow_tcam(mts_handle handle,
                                                             uint32_t print_all,
                                                             uint32_t vemra_instance,
                                                             uint32_t tcam_instance,
                                                             uint32_t flags, uint32_t value,
                                                             uint32_t seq_num,
                                                             mts_msg_ref *msg_ref) {
    const mts_addr dst{kDiagnosticsNode, kPrintShadow.sap};
    return send_print_shadow(kPrintShadow, handle, dst,
                             {print_all, vemra_instance, tcam_instance, flags, value, seq_num,
                              msg_ref});
}

ACL_TCAM_API acl_tcam_status acl_tcam_send_print_shadow_tcam_info(
    mts_handle handle, uint32_t print_all, uint32_t vemra_instance, uint32_t tcam_instance,
    uint32_t slot, uint32_t flags, uint32_t value, uint32_t seq_num, mts_msg_ref *msg_ref) {
    const mts_addr dst{acl::classify::node_of_slot(slot), kPrintShadowInfo.sap};
    return send_print_shadow(kPrintShadowInfo, handle, dst,
                             {print_all, vemra_instance, tcam_instance, flags, value, seq_num,
                              msg_ref});
}

ACL_TCAM_API acl_tcam_status acl_tcam_parse_print_shadow_tcam(mts_msg_ref *reply,
                                                              uint32_t *seq_num,
                                                              uint32_t *status) {
    std::span<const std::byte> payload;
    if (!acl::request::reply_payload(reply, kPrintShadowReply.text, payload)) {
        return ACL_TCAM_ERR_NO_PAYLOAD;
    }
    // The linecard's text is untrusted: it ends at its first NUL byte or at
    // the end of the payload, and is written as bytes, never as a format.
    const std::span<const std::byte> rest = payload.subspan(kPrintShadowReply.text);
    const void *nul = std::memchr(rest.data(), 0, rest.size());
    const size_t len = nul != nullptr
                           ? static_cast<size_t>(static_cast<const std::byte *>(nul) - rest.data())
                           : rest.size();
    std::fwrite(rest.data(), 1, len, stdout);
    std::fputc('\n', stdout);
    return acl::request::decode_status_seq(reply, seq_num, status);
}

ACL_TCAM_API acl_tcam_status acl_tcam_print_shadow_tcam(mts_handle handle, uint32_t print_all,
                                                        uint32_t vemra_instance,
                                                        uint32_t tcam_instance) {
    return acl::request::sync_call(
        handle,
        [&](mts_msg_ref *req) {
            return acl_tcam_send_print_shadow_tcam(handle, print_all, vemra_instance,
                                                   tcam_instance, 0, 0, 0, req);
        },
        [](mts_msg_ref *reply, uint32_t *status) {
            uint32_t seq = 0;
            return acl_tcam_parse_print_shadow_tcam(reply, &seq, status);
        });
}

}  // extern "C"
