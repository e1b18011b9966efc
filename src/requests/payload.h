// Ownership of the one buffer a request allocates: the assembled entry
// payload, or the flat payload of a request that builds one on the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "acl_tcam.h"
#include "transport/console.h"

namespace acl::requests {

// A malloc'ed byte buffer, freed when the owner goes out of scope.  The core
// keeps plain malloc/free for buffers the platform sees.
class HeapBytes {
public:
    HeapBytes() = default;
    HeapBytes(const HeapBytes &) = delete;
    HeapBytes &operator=(const HeapBytes &) = delete;
    ~HeapBytes() { std::free(data_); }

    // Allocates n bytes, left as malloc returns them: the caller writes every
    // byte.  (A malloc + memset pair may be turned into calloc by the
    // compiler, so the bytes are not cleared here.)  False, with nothing
    // held, when the allocation fails.
    bool allocate(size_t n) {
        std::free(data_);
        data_ = static_cast<std::byte *>(std::malloc(n));
        size_ = data_ != nullptr ? n : 0;
        return data_ != nullptr;
    }
    std::span<std::byte> bytes() { return {data_, size_}; }

private:
    std::byte *data_ = nullptr;
    size_t size_ = 0;
};

// Payload assembly with the console lines of the request that it is part
// of (acl_tcam_get_payload_from_queue and _two_queues with lines).
acl_tcam_status payload_from_queue(gen_queue *entries, acl_tcam_payload *payload,
                                   console::Batch &lines);
acl_tcam_status payload_from_two_queues(gen_queue *first, gen_queue *second,
                                        acl_tcam_payload *payload, console::Batch &lines);

// The entry payload of one request: assembled from the caller's queue(s),
// freed on every path out of the sender.  Its lines go with the request's
// other lines when the request passes them.
class OwnedPayload {
public:
    OwnedPayload() = default;
    OwnedPayload(const OwnedPayload &) = delete;
    OwnedPayload &operator=(const OwnedPayload &) = delete;
    ~OwnedPayload() { std::free(payload_.data); }

    acl_tcam_status assemble(gen_queue *entries, console::Batch &lines) {
        return payload_from_queue(entries, &payload_, lines);
    }
    acl_tcam_status assemble(gen_queue *first, gen_queue *second, console::Batch &lines) {
        return payload_from_two_queues(first, second, &payload_, lines);
    }
    acl_tcam_status assemble(gen_queue *entries) {
        console::Batch lines;
        return assemble(entries, lines);
    }
    acl_tcam_status assemble(gen_queue *first, gen_queue *second) {
        console::Batch lines;
        return assemble(first, second, lines);
    }

    uint32_t size() const { return payload_.size; }
    std::span<const std::byte> bytes() const {
        if (payload_.data == nullptr) return {};
        return {reinterpret_cast<const std::byte *>(payload_.data), payload_.size};
    }

private:
    acl_tcam_payload payload_{};
};

// The sizing pass of payload assembly on its own: adds up the sizes of the
// queue's entries into sum (from 0; a null queue gives 0), printing the
// running sum after each entry.  ACL_TCAM_ERR_INVALID_ARG when the total does
// not leave room for the longest request header in 32 bits.
acl_tcam_status sum_entry_sizes(gen_queue *entries, uint32_t &sum, console::Batch &lines);
acl_tcam_status sum_entry_sizes(gen_queue *entries, uint32_t &sum);

}  // namespace acl::requests
