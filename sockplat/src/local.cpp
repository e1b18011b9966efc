// What the socket platform answers on its own: TLV arrays of received
// replies, the generic queue and the system log.
#include <syslog.h>

#include <cstdarg>

#include "internal.h"
#include "platform_common/generic.h"
#include "platform_common/one_platform.h"
#include "acl_tcam/sockplat.h"

ACL_TCAM_PLATFORM_PART(sockplat)

extern "C" {

// TLV array, as the daemon's linecards write it: u16 reserved, u16 count,
// then items of u16 type, u16 length and the value, all big-endian.  Reads
// are bounded by the reply that holds the array; an array outside any live
// reply has no items.
SOCKPLAT_EXPORT uint32_t tlv_array_get_num_tlvs(const void *tlvs, int) {
    size_t avail = 0;
    if (tlvs == nullptr || !sockplat::bound_of(tlvs, avail)) return 0;
    return platform_common::tlv_count(static_cast<const uint8_t *>(tlvs), avail);
}

SOCKPLAT_EXPORT int tlv_array_get_next_tlv(const void *tlvs, uint16_t *type, uint16_t *len, const void **value,
                                           int, uint32_t *cursor) {
    size_t avail = 0;
    if (tlvs == nullptr || cursor == nullptr || !sockplat::bound_of(tlvs, avail)) return 1;
    return platform_common::tlv_next(static_cast<const uint8_t *>(tlvs), avail, false, type, len, value, cursor);
}

SOCKPLAT_EXPORT int queue_traverse(gen_queue *queue, void *ctx, int (*cb)(void *, gen_queue_elem *)) {
    return platform_common::queue_traverse(queue, ctx, cb);
}

SOCKPLAT_EXPORT void enqueue_tail(gen_queue *queue, gen_queue_elem *elem) {
    platform_common::enqueue_tail(queue, elem);
}

SOCKPLAT_EXPORT gen_queue_elem *dequeue_head(gen_queue *queue) { return platform_common::dequeue_head(queue); }

// The severity is the priority (2 critical, 6 informational).
SOCKPLAT_EXPORT void norv_syslog(int severity, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsyslog(LOG_USER | (severity & 7), fmt, ap);
    va_end(ap);
}

}  // extern "C"
