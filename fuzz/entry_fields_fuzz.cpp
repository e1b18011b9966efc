// Fuzz target for the field writers and readers on arbitrary records.
//
// Input: a count byte, then that many operations of 10 bytes (what to call,
// which field, an 8-byte value), then the record.  The record lives in a heap
// block of exactly its length; its entry_size word is clamped to that length
// (a record longer than its own block is the caller's fault, not the
// codec's).  Every access must report a clean status, touch nothing at or past
// entry_size, write no more than 8 bytes of the caller's value, and read back
// what it just wrote (or, refusing, change nothing).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"

namespace {

using Setter = acl_tcam_status (*)(int32_t, acl_tcam_entry *, uint64_t, const void *);
using Getter = acl_tcam_status (*)(int32_t, const acl_tcam_entry *, uint64_t, void *);

struct Form {
    Setter set;
    Getter get;
};
constexpr Form kForms[] = {
    {acl_tcam_set_field, acl_tcam_get_field},
    {acl_tcam_set_field_gen_6, acl_tcam_get_field_gen_6},
    {acl_tcam_set_additional_field_gen_6, acl_tcam_get_additional_field_gen_6},
};
constexpr int32_t kKinds[] = {0, 1, -1, 7};
constexpr size_t kOpLen = 10;

// One bit for most selectors, none or two for the rest.
uint64_t field_of(uint8_t sel) {
    if (sel < 64) return uint64_t{1} << sel;
    if (sel < 96) return 0;
    return (uint64_t{1} << (sel & 63u)) | (uint64_t{1} << ((sel * 7u) & 63u));
}

size_t load_be32(const uint8_t *p) {
    return (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
}

bool clean(acl_tcam_status st) {
    return st == ACL_TCAM_OK || st == ACL_TCAM_ERR_NO_FIELD || st == ACL_TCAM_ERR_INVALID_ARG;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const size_t ops = data[0] % 8u + 1u;
    if (size < 1 + ops * kOpLen + 4) return 0;
    const uint8_t *op = data + 1;
    const uint8_t *record = op + ops * kOpLen;
    const size_t len = size - 1 - ops * kOpLen;

    auto *block = static_cast<uint8_t *>(std::malloc(len));
    acl_fuzz::require(block != nullptr, "out of memory");
    std::memcpy(block, record, len);
    if (load_be32(block) > len) {
        block[0] = static_cast<uint8_t>(len >> 24);
        block[1] = static_cast<uint8_t>(len >> 16);
        block[2] = static_cast<uint8_t>(len >> 8);
        block[3] = static_cast<uint8_t>(len);
    }
    const size_t entry_size = load_be32(block);
    const std::vector<uint8_t> tail(block + entry_size, block + len);
    auto *entry = reinterpret_cast<acl_tcam_entry *>(block);

    for (size_t i = 0; i < ops; ++i, op += kOpLen) {
        const Form &form = kForms[(op[0] & 3u) % 3u];
        const int32_t kind = kKinds[(op[0] >> 2) & 3u];
        const uint64_t field = field_of(op[1]);
        uint8_t value[16];
        std::memcpy(value, op + 2, 8);
        std::memset(value + 8, 0x5a, 8);
        if (op[0] & 0x80u) {
            const acl_tcam_status st = form.get(kind, entry, field, value);
            acl_fuzz::require(clean(st), "reader status");
        } else {
            const std::vector<uint8_t> before(block, block + entry_size);
            const acl_tcam_status st = form.set(kind, entry, field, value);
            acl_fuzz::require(clean(st), "writer status");
            // A field the writer ignores (no value, not one bit) may be one
            // the reader reports absent; then nothing may have changed.
            uint8_t back[16];
            std::memcpy(back, value, sizeof back);
            if (st != ACL_TCAM_OK || form.get(kind, entry, field, back) != ACL_TCAM_OK) {
                acl_fuzz::require(std::equal(before.begin(), before.end(), block),
                                  "refused or unreadable write changed the record");
            } else {
                acl_fuzz::require(std::memcmp(back, value, sizeof back) == 0,
                                  "read back another value");
            }
        }
        for (size_t b = 8; b < 16; ++b) acl_fuzz::require(value[b] == 0x5a, "value overrun");
    }
    acl_fuzz::require(std::equal(tail.begin(), tail.end(), block + entry_size),
                      "wrote past entry_size");
    std::free(block);
    return 0;
}
