// Request transport: every request leaves through acl_tcam_mts_send and every
// awaited reply arrives through acl_tcam_mts_recv.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "acl_tcam.h"

namespace {

constexpr uint32_t kGroupMask = 0xff000000u;
// The group node that is delivered through an explicit list of two nodes.
constexpr uint32_t kListedGroupNode = 0xff000011u;
constexpr uint32_t kListedNodes[] = {0xff000401u, 0xff000407u};
constexpr uint32_t kSendModeGroup = 2;
constexpr uint32_t kRecvMode = 1;
constexpr uint32_t kRecvTimeout = 5;
constexpr int kErrTimerExpired = 62;  // ETIME: the wait for the reply expired

// The node list of one send; released (node words first, then the list) when
// the send is over, whatever its outcome.
class NodeList {
public:
    NodeList() = default;
    NodeList(const NodeList &) = delete;
    NodeList &operator=(const NodeList &) = delete;
    ~NodeList() {
        if (list_ != nullptr) {
            std::free(list_->nodes);
            std::free(list_);
        }
    }

    bool allocate() {
        list_ = static_cast<mts_node_list *>(std::malloc(sizeof(mts_node_list)));
        if (list_ == nullptr) return false;
        constexpr uint32_t count = sizeof kListedNodes / sizeof kListedNodes[0];
        list_->nodes = static_cast<uint32_t *>(std::malloc(sizeof kListedNodes));
        if (list_->nodes == nullptr) {
            std::free(list_);
            list_ = nullptr;
            return false;
        }
        list_->one = 1;
        list_->count = count;
        for (uint32_t i = 0; i < count; ++i) list_->nodes[i] = kListedNodes[i];
        return true;
    }
    mts_node_list *get() const { return list_; }

private:
    mts_node_list *list_ = nullptr;
};

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_mts_send(mts_handle handle, const mts_addr *dst,
                                               uint32_t opcode, const void *payload,
                                               uint32_t len, mts_msg_ref *ref,
                                               mts_send_opts *opts) {
    // The service receives a copy of the destination.
    mts_addr addr = *dst;
    const bool group = opts != nullptr && (addr.node & kGroupMask) == kGroupMask;
    // The list is made before the options are touched: a caller whose
    // request is not sent gets its options back as it gave them.
    NodeList list;
    if (group && addr.node == kListedGroupNode && !list.allocate()) return ACL_TCAM_ERR_NO_MEMORY;
    const mts_send_opts given = group ? *opts : mts_send_opts{};
    if (group) {
        opts->group = 1;
        opts->mode = kSendModeGroup;
        if (list.get() != nullptr) opts->node_list = list.get();
    }
    // The service keeps no pointer to the payload, so it may be const here.
    const int rc = mts_send(handle, &addr, opcode, const_cast<void *>(payload), len, ref, 0, opts);
    if (list.get() != nullptr) opts->node_list = given.node_list;  // ours is about to go
    if (group && rc < 0) {
        opts->group = given.group;
        opts->mode = given.mode;
    }
    if (rc < 0) {
        std::perror("Unable to send MTS message");
        return ACL_TCAM_ERR_SYS_CODE(mts_errno_get(handle));
    }
    return ACL_TCAM_OK;
}

ACL_TCAM_API acl_tcam_status acl_tcam_mts_recv(mts_handle handle, mts_msg_ref *req,
                                               mts_msg_ref *reply) {
    mts_recv_opts opts{};
    opts.mode = kRecvMode;
    opts.timeout = kRecvTimeout;
    opts.rr_token = mts_rr_token_get(req);
    const int rc = mts_recv(handle, reply, &opts);
    const int wait_errno = errno;
    mts_drop(handle, req);
    if (rc >= 0) return ACL_TCAM_OK;
    std::printf("%s\n", wait_errno == kErrTimerExpired ? "Response TimedOut!... returning"
                                                       : "MTS Recv failed...");
    return ACL_TCAM_ERR_SYS_CODE(mts_errno_get(handle));
}

}  // extern "C"
