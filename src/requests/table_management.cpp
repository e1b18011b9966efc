// Table download and usage report: two one-way notifications, each a single
// flat message whose reply the library does not wait for.
#include <array>
#include <cerrno>
#include <cstdio>

#include "acl_tcam.h"
#include "classify/classify.h"
#include "requests/flat_requests.h"
#include "requests/headers.h"
#include "transport/request.h"

namespace {

using acl::request::Family;
using namespace acl::requests;

constexpr Family kDownload{"acl_tcam_send_download_tables", ACL_TCAM_OPC_DOWNLOAD_TABLES,
                           ACL_TCAM_SAP_DOWNLOAD, kDownloadHdr.size};
constexpr Family kUsage{"acl_tcam_send_tcam_usage_msg", ACL_TCAM_OPC_TCAM_USAGE, ACL_TCAM_SAP,
                        kUsageHdr.size};

// The supervisor node that serves table downloads.
constexpr uint32_t kDownloadNode = 0xfe000001u;
constexpr uint32_t kDownloadSendMode = 1;

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_send_download_tables(mts_handle handle,
                                                           uint32_t download_arg1,
                                                           uint32_t download_arg2,
                                                           mts_msg_ref *msg_ref) {
    mts_send_opts opts{};
    opts.mode = kDownloadSendMode;
    const DownloadHeader &layout = kDownloadHdr;
    std::array<std::byte, kDownloadHdr.size> req{};
    put(req, layout.download_arg1, download_arg1);
    put(req, layout.constant, kDownloadConstant);
    put(req, layout.download_arg2, download_arg2);
    mts_addr dst{kDownloadNode, kDownload.sap};

    // This notification goes to the message service directly, so its failure
    // is reported with errno and a status family of its own, not through the
    // transport's line and status.
    if (mts_send(handle, &dst, kDownload.opcode, req.data(), static_cast<uint32_t>(req.size()),
                 msg_ref, 0, &opts) == 0) {
        return ACL_TCAM_OK;
    }
    const int err = errno;  // before printing can change it
    std::printf("MTS send failed while downloading tables from SUP, error: %u\n",
                static_cast<unsigned>(err));
    return ACL_TCAM_ERR_DOWNLOAD | (static_cast<uint32_t>(err) & 0xfffu);
}

ACL_TCAM_API acl_tcam_status acl_tcam_send_tcam_usage_msg(mts_handle handle, uint32_t slot,
                                                          uint32_t usage_value,
                                                          mts_msg_ref *msg_ref) {
    const UsageHeader &layout = kUsageHdr;
    std::array<std::byte, kUsageHdr.size> req{};
    put(req, layout.slot, slot);
    put(req, layout.usage_value, usage_value);
    put(req, layout.constant, kUsageConstant);
    // The slot byte is the slot itself; the node is that of the slot's linecard.
    const mts_addr dst{acl::classify::node_of_slot(slot), kUsage.sap};
    return send_flat(handle, dst, kUsage.opcode, req, msg_ref, Opts::none);
}

}  // extern "C"
