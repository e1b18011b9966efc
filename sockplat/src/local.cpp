// What the socket platform answers on its own: TLV arrays of received
// replies, the generic queue and the system log.
#include <syslog.h>

#include <cstdarg>

#include "internal.h"
#include "acl_tcam/sockplat.h"

namespace sockplat {
bool bound_of(const void *p, size_t &avail);
namespace {
uint16_t rd16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
}  // namespace
}  // namespace sockplat

extern "C" {

// TLV array, as the daemon's linecards write it: u16 reserved, u16 count,
// then items of u16 type, u16 length and the value, all big-endian.  Reads
// are bounded by the reply that holds the array; an array outside any live
// reply has no items.
SOCKPLAT_EXPORT uint32_t tlv_array_get_num_tlvs(const void *tlvs, int) {
    size_t avail = 0;
    if (tlvs == nullptr || !sockplat::bound_of(tlvs, avail) || avail < 4) return 0;
    return sockplat::rd16(static_cast<const uint8_t *>(tlvs) + 2);
}

SOCKPLAT_EXPORT int tlv_array_get_next_tlv(const void *tlvs, uint16_t *type, uint16_t *len, const void **value,
                                           int, uint32_t *cursor) {
    size_t avail = 0;
    if (tlvs == nullptr || cursor == nullptr || !sockplat::bound_of(tlvs, avail)) return 1;
    const auto *base = static_cast<const uint8_t *>(tlvs);
    const size_t at = 4 + size_t{*cursor};
    if (avail < at || avail - at < 4) return 1;
    const uint16_t l = sockplat::rd16(base + at + 2);
    if (avail - at - 4 < l) return 1;
    if (type) *type = sockplat::rd16(base + at);
    if (len) *len = l;
    if (value) *value = base + at + 4;
    *cursor += 4u + l;
    return 0;
}

SOCKPLAT_EXPORT int queue_traverse(gen_queue *queue, void *ctx, int (*cb)(void *, gen_queue_elem *)) {
    if (queue == nullptr) return 0;
    for (gen_queue_elem *e = queue->head; e != nullptr; e = e->link) {
        const int rc = cb(ctx, e);
        if (rc != 0) return rc;
    }
    return 0;
}

SOCKPLAT_EXPORT void enqueue_tail(gen_queue *queue, gen_queue_elem *elem) {
    elem->link = nullptr;
    if (queue->tail != nullptr) {
        queue->tail->link = elem;
    } else {
        queue->head = elem;
    }
    queue->tail = elem;
    ++queue->count;
}

SOCKPLAT_EXPORT gen_queue_elem *dequeue_head(gen_queue *queue) {
    gen_queue_elem *e = queue->head;
    if (e == nullptr) return nullptr;
    queue->head = e->link;
    if (queue->head == nullptr) queue->tail = nullptr;
    --queue->count;
    e->link = nullptr;
    return e;
}

// The severity is the priority (2 critical, 6 informational).
SOCKPLAT_EXPORT void norv_syslog(int severity, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsyslog(LOG_USER | (severity & 7), fmt, ap);
    va_end(ap);
}

}  // extern "C"
