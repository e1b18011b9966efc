// Payload assembly: the caller's entries, from one or two queues, copied back
// to back into one heap buffer of exactly their total size.  A first pass adds
// up the entry sizes, one allocation follows, a second pass copies.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "acl_tcam.h"
#include "requests/headers.h"
#include "requests/payload.h"
#include "transport/bytes.h"

namespace {

// An entry's first word is its whole size in bytes, that word included.
uint32_t entry_size(const gen_queue_elem *elem) {
    return acl::bytes::load32(static_cast<const std::byte *>(elem->data));
}

// A request states its header and entries together in a 32-bit size, so the
// entries must leave room for the longest request header.
constexpr uint32_t kEntryBytesLimit = UINT32_MAX - acl::requests::kLongestEntryHeader;

// The running sum of the sizing pass.  A larger total cannot be carried, and
// a wrapped one would be too small for the copy.
struct RunningSum {
    uint32_t *sum;
    bool overflow = false;
};

// Sizing pass: adds the element's entry size to the running sum at ctx.
int acl_tcam_add_entry_size(void *ctx, gen_queue_elem *elem) {
    auto *running = static_cast<RunningSum *>(ctx);
    const uint32_t n = entry_size(elem);
    if (*running->sum > kEntryBytesLimit || n > kEntryBytesLimit - *running->sum) {
        running->overflow = true;
    }
    *running->sum += n;
    std::printf("Current Sum: %d\n", static_cast<int>(*running->sum));
    return 0;
}

// Copies n bytes of the element's entry to data + size and advances size.
void put_entry(acl_tcam_payload *payload, const gen_queue_elem *elem, uint32_t n) {
    if (n != 0) std::memcpy(payload->data + payload->size, elem->data, n);
    payload->size += n;
    std::printf("Size of the Entry: %d, Current Offset %d \n", static_cast<int>(n),
                static_cast<int>(payload->size));
}

// The copying pass, bounded by the buffer the sizing pass allocated: an entry
// that no longer fits (its size word changed between the passes) ends it.
struct BoundedCopy {
    acl_tcam_payload *payload;
    uint32_t capacity;
    bool overflow = false;
};

int put_entry_within(void *ctx, gen_queue_elem *elem) {
    auto *copy = static_cast<BoundedCopy *>(ctx);
    const uint32_t n = entry_size(elem);
    if (copy->overflow || n > copy->capacity - copy->payload->size) {
        copy->overflow = true;
        return 0;
    }
    put_entry(copy->payload, elem, n);
    return 0;
}

// Traverses each queue that is given, in order.
void traverse(gen_queue *first, gen_queue *second, void *ctx,
              int (*cb)(void *, gen_queue_elem *)) {
    if (first != nullptr) queue_traverse(first, ctx, cb);
    if (second != nullptr) queue_traverse(second, ctx, cb);
}

// Entries that cannot be carried: no buffer, no bytes.
acl_tcam_status refuse(acl_tcam_payload *payload) {
    std::free(payload->data);
    payload->data = nullptr;
    payload->size = 0;
    return ACL_TCAM_ERR_INVALID_ARG;
}

// Second pass into the buffer of `total` bytes at data; the copy must come
// to exactly the first pass's total.
acl_tcam_status copy_entries(gen_queue *first, gen_queue *second, uint32_t total,
                             acl_tcam_payload *payload) {
    payload->size = 0;
    BoundedCopy copy{payload, total};
    traverse(first, second, &copy, put_entry_within);
    if (copy.overflow || payload->size != total) return refuse(payload);
    return ACL_TCAM_OK;
}

}  // namespace

acl_tcam_status acl::requests::sum_entry_sizes(gen_queue *entries, uint32_t &sum) {
    sum = 0;
    RunningSum running{&sum};
    traverse(entries, nullptr, &running, acl_tcam_add_entry_size);
    return running.overflow ? ACL_TCAM_ERR_INVALID_ARG : ACL_TCAM_OK;
}

extern "C" {

ACL_TCAM_API int acl_tcam_put_entry(void *ctx, gen_queue_elem *elem) {
    put_entry(static_cast<acl_tcam_payload *>(ctx), elem, entry_size(elem));
    return 0;
}

ACL_TCAM_API acl_tcam_status acl_tcam_get_payload_from_queue(gen_queue *entries,
                                                             acl_tcam_payload *payload) {
    if (entries == nullptr || payload == nullptr) return ACL_TCAM_ERR_INVALID_ARG;
    payload->data = nullptr;
    payload->size = 0;
    RunningSum running{&payload->size};
    queue_traverse(entries, &running, acl_tcam_add_entry_size);
    std::printf("Total Payload Size: %d\n", static_cast<int>(payload->size));
    if (running.overflow) return refuse(payload);
    if (payload->size == 0) return ACL_TCAM_OK;
    payload->data = static_cast<uint8_t *>(std::malloc(payload->size));
    if (payload->data == nullptr) return ACL_TCAM_ERR_NO_MEMORY;  // size keeps the total
    return copy_entries(entries, nullptr, payload->size, payload);
}

ACL_TCAM_API acl_tcam_status acl_tcam_get_payload_from_two_queues(gen_queue *first,
                                                                  gen_queue *second,
                                                                  acl_tcam_payload *payload) {
    if (payload == nullptr) return ACL_TCAM_ERR_INVALID_ARG;
    payload->data = nullptr;
    payload->size = 0;
    uint32_t sum = 0;
    RunningSum running{&sum};
    traverse(first, second, &running, acl_tcam_add_entry_size);
    if (running.overflow) return refuse(payload);
    if (sum == 0) return ACL_TCAM_OK;
    payload->data = static_cast<uint8_t *>(std::malloc(sum));
    if (payload->data == nullptr) return ACL_TCAM_ERR_NO_MEMORY;
    // The second queue's entries follow the first's with no gap.
    return copy_entries(first, second, sum, payload);
}

}  // extern "C"
