// FCoE interface notifications: a caller's 12-byte record to the ACL TCAM
// service of a linecard, and a record built here for the forwarding base.
#include <array>
#include <span>

#include "acl_tcam.h"
#include "requests/flat_requests.h"
#include "requests/headers.h"
#include "transport/request.h"

namespace {

using acl::request::Family;
using namespace acl::requests;

// The caller's record, carried as it is.
constexpr uint32_t kFcoeIntfDataLen = 12;

constexpr Family kFcoeInterface{"acl_tcam_send_fcoe_interface", ACL_TCAM_OPC_FCOE_INTF,
                                ACL_TCAM_SAP, kFcoeIntfDataLen};
constexpr Family kFcoeInterfaceToFib{"acl_tcam_send_fcoe_interface_to_fib",
                                     ACL_TCAM_OPC_FCOE_INTF_FWD_BASE, ACL_TCAM_SAP_FWD_BASE,
                                     kFcoeFibNotify.size};

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_send_fcoe_interface(mts_handle handle, uint32_t node,
                                                          const void *fcoe_intf_data,
                                                          mts_msg_ref *msg_ref) {
    if (fcoe_intf_data == nullptr) return ACL_TCAM_ERR_INVALID_ARG;
    // An IPS linecard takes the record on its own SAP; a failed question
    // (its lines are printed) counts as "not IPS".
    uint8_t is_drovel = 0;
    const bool ips = acl_is_if_drovel_card(nullptr, node, &is_drovel) == ACL_TCAM_OK &&
                     is_drovel == 1;
    const mts_addr dst{node, ips ? ACL_TCAM_SAP_IPS : kFcoeInterface.sap};
    const std::span record{static_cast<const std::byte *>(fcoe_intf_data), kFcoeIntfDataLen};
    return send_flat(handle, dst, kFcoeInterface.opcode, record, msg_ref, Opts::none);
}

ACL_TCAM_API acl_tcam_status acl_tcam_send_fcoe_interface_to_fib(mts_handle handle,
                                                                 uint32_t instance_num,
                                                                 uint32_t program,
                                                                 uint32_t flags) {
    std::array<std::byte, kFcoeFibNotify.size> notify{};
    put(notify, kFcoeFibNotify.instance_num, instance_num);
    put(notify, kFcoeFibNotify.program, program);
    put(notify, kFcoeFibNotify.flags, flags);
    mts_addr dst{kFabricServicesNode, kFcoeInterfaceToFib.sap};
    // A notification: straight to the message service, no reply awaited.
    if (mts_send(handle, &dst, kFcoeInterfaceToFib.opcode, notify.data(),
                 kFcoeInterfaceToFib.header_len, nullptr, 0, nullptr) != 0) {
        norv_syslog(6, "mts_send_notify fails for instance_num: %d, flags: 0x%x, program: %d\n",
                    static_cast<int>(instance_num), flags, static_cast<int>(program));
        return ACL_TCAM_ERR_SYS_CODE(mts_errno_get(handle));
    }
    return ACL_TCAM_OK;
}

}  // extern "C"
