// Layout of the TCAM entry record.
//
//   0  entry_size       u32, big-endian: bytes of the whole record
//   4  field_mask       u64, little-endian: bit k set = field k present
//  12  field_values     the present fields in ascending bit order
//
// The gen-6 record has additional_mask (u64, little-endian) at 12, its
// ordinary values from 20, then (kind 0 only) the present additional fields.
// Each value takes exactly its slot size from the kind's catalogue.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entry/catalogue.h"

// The record's fixed start; its values follow in the same allocation.  Byte
// arrays only, so a record has no alignment of its own.
struct acl_tcam_entry {
    std::byte entry_size[4];
    std::byte field_mask[8];
};
static_assert(sizeof(acl_tcam_entry) == 12 && alignof(acl_tcam_entry) == 1);

namespace acl::entry {

inline constexpr size_t kSizeAt = 0;
inline constexpr size_t kFieldMaskAt = 4;
inline constexpr size_t kAdditionalMaskAt = 12;
inline constexpr size_t kHeaderLen = 12;
inline constexpr size_t kGen6HeaderLen = 20;

// entry_size of a record of this kind and mask.
constexpr size_t record_size(int32_t kind, uint64_t mask) {
    return kHeaderLen + values_size(catalogue_of(kind), mask);
}

// entry_size of a gen-6 record: additional fields take room in kind 0 only.
constexpr size_t gen6_record_size(int32_t kind, uint64_t mask, uint64_t additional_mask) {
    return kGen6HeaderLen + values_size(catalogue_of(kind), mask) +
           (kind == 0 ? values_size(kAdditional, additional_mask) : 0);
}

// Where the additional values of a kind-0 gen-6 record start: behind every
// ordinary field present.
constexpr size_t additional_base(uint64_t mask) {
    return kGen6HeaderLen + values_size(kKind0, mask);
}

}  // namespace acl::entry
