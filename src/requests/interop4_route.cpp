// Interop-4 local route: program or remove the local route of a Fibre
// Channel domain in a VSAN.  All three functions write to the system log,
// never to the console.
#include <array>

#include "acl_tcam.h"
#include "requests/entry_requests.h"
#include "requests/flat_requests.h"
#include "requests/headers.h"
#include "transport/bytes.h"
#include "transport/request.h"

namespace {

using acl::request::Family;
using namespace acl::requests;

// A synchronous update hands a send step and a parse step to sync_call, and both steps are also
// exported for callers that do the exchange themselves. The send step packs four words into a
// fixed-size request for the fabric services node, and the parse step takes one status word from
// the reply. The domain filter sits in the synchronous entry alone, so a direct send transmits
// whatever domain and flags it is given.
constexpr Family kInterop4Route{"acl_tcam_send_update_interop4_local_route",
                                ACL_TCAM_OPC_INTEROP4_LOCAL_ROUTE, ACL_TCAM_SAP,
                                kInterop4RouteReq.size};

constexpr uint32_t kProgramRoute = 1;  // any other value removes the route
// Domains above this one are only sent with flags.
constexpr uint32_t kLastUnflaggedDomain = 31;

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_send_update_interop4_local_route(
    mts_handle handle, uint32_t program, uint32_t vsan, uint32_t domain, uint32_t flags,
    mts_msg_ref *msg_ref) {
    // Zero-filled first, so any byte the four field writes don't cover goes out as 0.
    std::array<std::byte, kInterop4RouteReq.size> req{};
    norv_syslog(6,
                "QUARVEL: Configure Interop4 local route, request to %s, VSAN: %d, Domain: %d, "
                "flags: 0x%x\n",
                program == kProgramRoute ? "Program" : "Remove", static_cast<int>(vsan),
                static_cast<int>(domain), flags);
    // The word is sent as given, not reduced to 0 or 1: a program of 2 is logged as "Remove" and
    // sent as 2.
    put(req, kInterop4RouteReq.program, program);
    put(req, kInterop4RouteReq.vsan, vsan);
    put(req, kInterop4RouteReq.domain, domain);
    put(req, kInterop4RouteReq.flags, flags);
    const mts_addr dst{kFabricServicesNode, kInterop4Route.sap};
    return send_flat(handle, dst, kInterop4Route.opcode, req, msg_ref, Opts::mode1);
}

ACL_TCAM_API acl_tcam_status acl_tcam_parse_update_interop4_local_route(mts_msg_ref *reply,
                                                                        uint32_t *status) {
    std::span<const std::byte> data;
    // load32 needs four bytes, so a shorter reply returns here, before *status is written.
    // ACL_TCAM_OK only means that a status was read; the service's own result is in *status.
    if (!acl::request::reply_payload(reply, 4, data)) return ACL_TCAM_ERR_NO_PAYLOAD;
    *status = acl::bytes::load32(data.data());
    norv_syslog(6, "QUARVEL, interop4 local route program status: 0x%x\n", *status);
    return ACL_TCAM_OK;
}

ACL_TCAM_API acl_tcam_status acl_tcam_update_interop4_local_route(mts_handle handle,
                                                                  uint32_t program,
                                                                  uint32_t vsan, uint32_t domain,
                                                                  uint32_t flags) {
    // Both conditions must hold: domain 32 with flags 0 returns ACL_TCAM_OK with nothing sent,
    // while domain 31 with flags 0, or domain 32 with flags 1, goes on to the request.
    if (flags == 0 && domain > kLastUnflaggedDomain) {
        norv_syslog(6, "QUARVEL: Ignoring the request on domain: %d(0x%x)\n",
                    static_cast<int>(domain), domain);
        return ACL_TCAM_OK;
    }
    return acl::request::sync_call(
        handle,
        [&](mts_msg_ref *req) {
            return acl_tcam_send_update_interop4_local_route(handle, program, vsan, domain, flags,
                                                             req);
        },
        [](mts_msg_ref *reply, uint32_t *status) {
            return acl_tcam_parse_update_interop4_local_route(reply, status);
        });
}

}  // extern "C"
