// Payload assembly: the caller's entries, from one or two queues, copied back
// to back into one heap buffer of exactly their total size.  A first pass adds
// up the entry sizes, one allocation follows, a second pass copies.
//
// Both passes go through the platform's queue traversal.  Whether the
// console prints is decided once per request: with the console off the
// passes run callbacks that only add and copy.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "acl_tcam.h"
#include "requests/headers.h"
#include "requests/payload.h"
#include "transport/bytes.h"
#include "transport/console.h"

namespace {

using acl::console::Batch;

// An entry's first word is its whole size in bytes, that word included.
uint32_t entry_size(const gen_queue_elem *elem) {
    return acl::bytes::load32(static_cast<const std::byte *>(elem->data));
}

// A request states its header and entries together in a 32-bit size, so the
// entries must leave room for the longest request header.
constexpr uint64_t kEntryBytesLimit = UINT32_MAX - acl::requests::kLongestEntryHeader;

// The sizing pass: the total of the entry sizes, in 64 bits, so that a total
// too large to carry shows (fewer than 2^32 entries of less than 2^32 bytes
// cannot wrap it).  The running sum on the console is its low 32 bits.
struct Sizing {
    uint64_t total = 0;
    Batch *lines = nullptr;  // when printing
};

int add_entry_size_quietly(void *ctx, gen_queue_elem *elem) {
    static_cast<Sizing *>(ctx)->total += entry_size(elem);
    return 0;
}

// The sizing callback: adds the element's entry size and prints the sum.
int acl_tcam_add_entry_size(void *ctx, gen_queue_elem *elem) {
    auto *s = static_cast<Sizing *>(ctx);
    s->total += entry_size(elem);
    s->lines->line("Current Sum: %d\n", static_cast<int>(static_cast<uint32_t>(s->total)));
    return 0;
}

// Traverses each queue that is given, in order.
void traverse(gen_queue *first, gen_queue *second, void *ctx,
              int (*cb)(void *, gen_queue_elem *)) {
    if (first != nullptr) queue_traverse(first, ctx, cb);
    if (second != nullptr) queue_traverse(second, ctx, cb);
}

// Adds up the entry sizes of both queues; false when the total cannot be
// carried.
bool size_entries(gen_queue *first, gen_queue *second, Batch &lines, uint64_t &total) {
    Sizing s;
    if (lines.on()) {
        s.lines = &lines;
        traverse(first, second, &s, acl_tcam_add_entry_size);
    } else {
        traverse(first, second, &s, add_entry_size_quietly);
    }
    total = s.total;
    return total <= kEntryBytesLimit;
}

// Entries are short: they are copied with inlined moves, longer ones by the C
// library (out of line, so that the short path needs no stack frame).
constexpr uint32_t kShortEntry = 64;

__attribute__((noinline)) int copy_long_entry(uint8_t *to, const void *from, uint32_t n) {
    std::memcpy(to, from, n);
    return 0;
}

// The copying pass, bounded by the buffer the sizing pass allocated: an entry
// that no longer fits (its size word changed between the passes) ends it.
struct BoundedCopy {
    uint8_t *at;         // where the next entry goes
    uint8_t *end;        // end of the buffer
    bool overflow = false;
    Batch *lines = nullptr;  // when printing
    uint8_t *begin = nullptr;
};

// Claims room for the element's entry at the cursor (to) and advances it;
// false when the entry no longer fits.
inline bool claim(BoundedCopy &copy, uint32_t n, uint8_t *&to) {
    to = copy.at;
    if (n > static_cast<size_t>(copy.end - to)) {
        // Nothing fits from here on: later entries are refused, but for
        // empty ones, which take no room.
        copy.overflow = true;
        copy.at = copy.end = nullptr;
        return false;
    }
    copy.at = to + n;
    return true;
}

inline int copy_entry(uint8_t *to, const void *from, uint32_t n) {
    if (n > kShortEntry) return copy_long_entry(to, from, n);
    acl::bytes::copy_short(to, from, n);
    return 0;
}

int put_entry_quietly(void *ctx, gen_queue_elem *elem) {
    const uint32_t n = entry_size(elem);
    uint8_t *to;
    if (!claim(*static_cast<BoundedCopy *>(ctx), n, to)) return 0;
    return copy_entry(to, elem->data, n);
}

int put_entry_printing(void *ctx, gen_queue_elem *elem) {
    auto *copy = static_cast<BoundedCopy *>(ctx);
    if (copy->overflow) return 0;
    const uint32_t n = entry_size(elem);
    uint8_t *to;
    if (!claim(*copy, n, to)) return 0;
    copy_entry(to, elem->data, n);
    copy->lines->line("Size of the Entry: %d, Current Offset %d \n", static_cast<int>(n),
                      static_cast<int>(copy->at - copy->begin));
    return 0;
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
                             acl_tcam_payload *payload, Batch &lines) {
    BoundedCopy copy{payload->data, payload->data + total};
    if (lines.on()) {
        copy.lines = &lines;
        copy.begin = payload->data;
        traverse(first, second, &copy, put_entry_printing);
    } else {
        traverse(first, second, &copy, put_entry_quietly);
    }
    if (copy.overflow || copy.at != copy.end) return refuse(payload);
    payload->size = total;
    return ACL_TCAM_OK;
}

}  // namespace

namespace acl::requests {

acl_tcam_status sum_entry_sizes(gen_queue *entries, uint32_t &sum, Batch &lines) {
    uint64_t total = 0;
    const bool fits = size_entries(entries, nullptr, lines, total);
    sum = static_cast<uint32_t>(total);
    return fits ? ACL_TCAM_OK : ACL_TCAM_ERR_INVALID_ARG;
}

acl_tcam_status sum_entry_sizes(gen_queue *entries, uint32_t &sum) {
    Batch lines;
    return sum_entry_sizes(entries, sum, lines);
}

acl_tcam_status payload_from_queue(gen_queue *entries, acl_tcam_payload *payload,
                                   Batch &lines) {
    if (entries == nullptr || payload == nullptr) return ACL_TCAM_ERR_INVALID_ARG;
    payload->data = nullptr;
    payload->size = 0;
    uint64_t total = 0;
    const bool fits = size_entries(entries, nullptr, lines, total);
    payload->size = static_cast<uint32_t>(total);
    lines.line("Total Payload Size: %d\n", static_cast<int>(payload->size));
    if (!fits) return refuse(payload);
    if (payload->size == 0) return ACL_TCAM_OK;
    payload->data = static_cast<uint8_t *>(std::malloc(payload->size));
    if (payload->data == nullptr) return ACL_TCAM_ERR_NO_MEMORY;  // size keeps the total
    return copy_entries(entries, nullptr, payload->size, payload, lines);
}

acl_tcam_status payload_from_two_queues(gen_queue *first, gen_queue *second,
                                        acl_tcam_payload *payload, Batch &lines) {
    if (payload == nullptr) return ACL_TCAM_ERR_INVALID_ARG;
    payload->data = nullptr;
    payload->size = 0;
    uint64_t total = 0;
    if (!size_entries(first, second, lines, total)) return refuse(payload);
    if (total == 0) return ACL_TCAM_OK;
    const auto sum = static_cast<uint32_t>(total);
    payload->data = static_cast<uint8_t *>(std::malloc(sum));
    if (payload->data == nullptr) return ACL_TCAM_ERR_NO_MEMORY;
    // The second queue's entries follow the first's with no gap.
    return copy_entries(first, second, sum, payload, lines);
}

}  // namespace acl::requests

extern "C" {

ACL_TCAM_API int acl_tcam_put_entry(void *ctx, gen_queue_elem *elem) {
    auto *payload = static_cast<acl_tcam_payload *>(ctx);
    const uint32_t n = entry_size(elem);
    if (n != 0) std::memcpy(payload->data + payload->size, elem->data, n);
    payload->size += n;
    acl::console::line("Size of the Entry: %d, Current Offset %d \n", static_cast<int>(n),
                       static_cast<int>(payload->size));
    return 0;
}

ACL_TCAM_API acl_tcam_status acl_tcam_get_payload_from_queue(gen_queue *entries,
                                                             acl_tcam_payload *payload) {
    Batch lines;
    return acl::requests::payload_from_queue(entries, payload, lines);
}

ACL_TCAM_API acl_tcam_status acl_tcam_get_payload_from_two_queues(gen_queue *first,
                                                                  gen_queue *second,
                                                                  acl_tcam_payload *payload) {
    Batch lines;
    return acl::requests::payload_from_two_queues(first, second, payload, lines);
}

}  // extern "C"
