// The exported field-size table, taken from the catalogues.
#include <array>
#include <cstdint>

#include "acl_tcam.h"
#include "entry/catalogue.h"

namespace {

constexpr std::array<uint32_t, 192> kSizes = [] {
    std::array<uint32_t, 192> s{};
    const acl::entry::Catalogue *blocks[3] = {&acl::entry::kKind0, &acl::entry::kKind1,
                                              &acl::entry::kAdditional};
    for (size_t b = 0; b < 3; ++b) {
        for (size_t i = 0; i < 64; ++i) s[b * 64 + i] = (*blocks[b])[i].size;
    }
    return s;
}();

}  // namespace

// A C array cannot be initialised from a std::array, so the 192 elements are
// spelled out by index.
#define ACL_SIZES_4(n) kSizes[n], kSizes[(n) + 1], kSizes[(n) + 2], kSizes[(n) + 3]
#define ACL_SIZES_16(n) ACL_SIZES_4(n), ACL_SIZES_4((n) + 4), ACL_SIZES_4((n) + 8), \
                        ACL_SIZES_4((n) + 12)
#define ACL_SIZES_64(n) ACL_SIZES_16(n), ACL_SIZES_16((n) + 16), ACL_SIZES_16((n) + 32), \
                        ACL_SIZES_16((n) + 48)

// Exported by its declaration in the public header.
extern "C" {
const uint32_t acl_tcam_field_sizes[192] = {ACL_SIZES_64(0), ACL_SIZES_64(64),
                                           ACL_SIZES_64(128)};
}

#undef ACL_SIZES_64
#undef ACL_SIZES_16
#undef ACL_SIZES_4
