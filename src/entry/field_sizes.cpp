// The exported per-field tables, taken from the catalogues: the size of each
// field's slot, and the width of the value a caller passes to the writer and
// gets from the reader.
#include <array>
#include <cstdint>

#include "acl_tcam.h"
#include "entry/catalogue.h"

namespace {

using acl::entry::Field;

// One number per field: kind 0, kind 1, then the gen-6 additional fields.
template <class Project>
constexpr std::array<uint32_t, 192> per_field(Project project) {
    std::array<uint32_t, 192> t{};
    const acl::entry::Catalogue *blocks[3] = {&acl::entry::kKind0, &acl::entry::kKind1,
                                              &acl::entry::kAdditional};
    for (size_t b = 0; b < 3; ++b) {
        for (size_t i = 0; i < 64; ++i) t[b * 64 + i] = project((*blocks[b])[i]);
    }
    return t;
}

constexpr auto kSizes = per_field([](const Field &f) -> uint32_t { return f.size; });
constexpr auto kWidths =
    per_field([](const Field &f) -> uint32_t { return acl::entry::encoding(f.value).width; });

// Slots wider than their value: kind-1 field 38 and additional fields 2, 3
// and 5 hold one byte at the start of a larger slot.
static_assert(kSizes[64 + 38] == 2 && kWidths[64 + 38] == 1);
static_assert(kSizes[128 + 2] == 8 && kSizes[128 + 3] == 8 && kSizes[128 + 5] == 2);
static_assert(kWidths[128 + 2] == 1 && kWidths[128 + 3] == 1 && kWidths[128 + 5] == 1);

}  // namespace

// A C array cannot be initialised from a std::array, so the 192 elements are
// spelled out by index.
#define ACL_FIELDS_4(t, n) t[n], t[(n) + 1], t[(n) + 2], t[(n) + 3]
#define ACL_FIELDS_16(t, n) ACL_FIELDS_4(t, n), ACL_FIELDS_4(t, (n) + 4), \
                            ACL_FIELDS_4(t, (n) + 8), ACL_FIELDS_4(t, (n) + 12)
#define ACL_FIELDS_64(t, n) ACL_FIELDS_16(t, n), ACL_FIELDS_16(t, (n) + 16), \
                            ACL_FIELDS_16(t, (n) + 32), ACL_FIELDS_16(t, (n) + 48)
#define ACL_FIELDS_192(t) ACL_FIELDS_64(t, 0), ACL_FIELDS_64(t, 64), ACL_FIELDS_64(t, 128)

// Exported by their declarations in the public header.
extern "C" {
const uint32_t acl_tcam_field_sizes[192] = {ACL_FIELDS_192(kSizes)};
const uint32_t acl_tcam_field_value_widths[192] = {ACL_FIELDS_192(kWidths)};
}

#undef ACL_FIELDS_192
#undef ACL_FIELDS_64
#undef ACL_FIELDS_16
#undef ACL_FIELDS_4
