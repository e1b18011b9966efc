// Fabric helpers: the virtual-domain query to the Fibre Channel forwarding
// driver, and the failure statuses a zone-server caller may ignore.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "acl_tcam.h"

namespace {

constexpr char kFcfwdDevice[] = "/dev/fcfwd";
constexpr unsigned long kIoctlDomainQuery = 0x4624;
constexpr uint32_t kMaxDomain = 239;

// The driver's domain query.  It goes to a local driver, so its words are in
// the host's own byte order.
constexpr size_t kQueryLen = 36;
constexpr size_t kQueryVsan = 0;
constexpr size_t kQueryFcid = 4;
constexpr size_t kQueryDomainMask = 8;
constexpr size_t kQueryFcidMask = 16;
constexpr size_t kQueryReportedVsan = 20;
constexpr uint32_t kDomainMask = 0x00ff0000u;
constexpr uint32_t kFcidMask = 0x00ffffffu;

void put_host_word(std::array<unsigned char, kQueryLen> &query, size_t offset, uint32_t value) {
    std::memcpy(query.data() + offset, &value, sizeof value);
}

uint32_t host_word(const std::array<unsigned char, kQueryLen> &query, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, query.data() + offset, sizeof value);
    return value;
}

// The process's descriptor of the driver, -1 until an open succeeds; then
// held, and only read, for the life of the process.
std::atomic<int> fcfwd_fd{-1};

// The held descriptor, opening it on first use.  Threads that open at the
// same time race to install theirs; the losers close their own and use the
// winner's.  -1 with errno set when the device cannot be opened, so that a
// later call tries again.
int fcfwd_descriptor() {
    int fd = fcfwd_fd.load(std::memory_order_acquire);
    if (fd >= 0) return fd;
    const int mine = open(kFcfwdDevice, O_RDONLY);
    if (mine < 0) return -1;
    if (fcfwd_fd.compare_exchange_strong(fd, mine, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
        return mine;
    }
    close(mine);
    return fd;
}

// The statuses of failed calls that a zone server may treat as harmless:
// EINVAL, ENOTCONN, ETIMEDOUT and EHOSTUNREACH from the system or the
// message service.
constexpr std::array<acl_tcam_status, 4> kZsIgnorable = {
    ACL_TCAM_ERR_SYS | 22u, ACL_TCAM_ERR_SYS | 107u, ACL_TCAM_ERR_SYS | 110u,
    ACL_TCAM_ERR_SYS | 113u};
static_assert(kZsIgnorable[2] == 0x804e006eu);

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_ivr_is_virtual_domain(uint32_t vsan, uint32_t domain,
                                                       uint32_t *is_virtual) {
    const int fd = fcfwd_descriptor();
    if (fd < 0) return ACL_TCAM_ERR_SYS_CODE(errno);
    if (domain > kMaxDomain) return ACL_TCAM_ERR_INVALID_ARG;

    std::array<unsigned char, kQueryLen> query{};
    put_host_word(query, kQueryVsan, vsan);
    put_host_word(query, kQueryFcid, domain << 16);
    put_host_word(query, kQueryDomainMask, kDomainMask);
    put_host_word(query, kQueryFcidMask, kFcidMask);
    if (ioctl(fd, kIoctlDomainQuery, query.data()) != 0) return ACL_TCAM_ERR_SYS_CODE(errno);
    *is_virtual = host_word(query, kQueryReportedVsan) == vsan ? 0 : 1;
    return ACL_TCAM_OK;
}

ACL_TCAM_API uint32_t acl_tcam_is_zs_ignorable_error(acl_tcam_status status) {
    return std::find(kZsIgnorable.begin(), kZsIgnorable.end(), status) != kZsIgnorable.end() ? 1
                                                                                             : 0;
}

}  // extern "C"
