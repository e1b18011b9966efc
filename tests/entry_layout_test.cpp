// The codec's pure layout functions, checked at compile time and again at
// run time: record sizes, slot offsets and field lookups.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "acl_tcam.h"
#include "platform_fixture.h"
#include "entry/catalogue.h"
#include "entry/record.h"

namespace {

using namespace acl::entry;

constexpr uint64_t bit(unsigned n) { return uint64_t{1} << n; }
constexpr uint64_t kAll = ~uint64_t{0};

struct SlotCase {
    const Catalogue *catalogue;
    uint64_t mask;
    uint64_t field;
    size_t base;
    size_t offset;
};

constexpr SlotCase kSlots[] = {
    // Kind 0, fields 0, 3 and 9.
    {&kKind0, 0x209, bit(0), 12, 12},
    {&kKind0, 0x209, bit(3), 12, 13},
    {&kKind0, 0x209, bit(9), 12, 17},
    // Mask bits above the field do not count; neither does the field's own.
    {&kKind0, kAll, bit(0), 12, 12},
    {&kKind0, 0, bit(9), 12, 12},
    {&kKind0, bit(63), bit(63), 12, 12},
    // Every field below 63 present: the sums of the two catalogues.
    {&kKind0, kAll, bit(63), 12, 12 + 129 - 2},
    {&kKind1, kAll, bit(63), 12, 12 + 132 - 2},
    // Kind 1's wider fields 35, 36 and 38 before field 39.
    {&kKind1, bit(35) | bit(36) | bit(38), bit(39), 12, 12 + 8 + 8 + 2},
    {&kKind0, bit(35) | bit(36) | bit(38), bit(39), 12, 12 + 1 + 2 + 1},
    // Several bits: the slot of the highest.
    {&kKind0, 0x209, bit(0) | bit(9), 12, 17},
    // Gen-6 ordinary values start at 20.
    {&kKind0, 0x209, bit(3), 20, 21},
    // Gen-6 additional fields behind the ordinary values of mask 0x209.
    {&kAdditional, 0x3f, bit(0), 27, 27},
    {&kAdditional, 0x3f, bit(1), 27, 28},
    {&kAdditional, 0x3f, bit(2), 27, 29},
    {&kAdditional, 0x3f, bit(3), 27, 37},
    {&kAdditional, 0x3f, bit(4), 27, 45},
    {&kAdditional, 0x3f, bit(5), 27, 46},
};

constexpr bool slots_hold() {
    for (const auto &c : kSlots) {
        if (slot_offset(*c.catalogue, c.mask, c.field, c.base) != c.offset) return false;
    }
    return true;
}

constexpr bool sizes_hold() {
    return record_size(0, 0) == 12 && record_size(0, 0x209) == 19 &&
           record_size(0, kAll) == 141 && record_size(1, kAll) == 144 &&
           record_size(7, kAll) == 144 && record_size(-3, kAll) == 144 &&
           record_size(0, bit(63)) == 14 && record_size(1, bit(63)) == 14 &&
           gen6_record_size(0, 0x209, 0x3f) == 48 && gen6_record_size(1, 0x209, 0x3f) == 27 &&
           gen6_record_size(0, 0, kAll) == 20 + 79 && gen6_record_size(0, kAll, kAll) == 228 &&
           additional_base(0x209) == 27 && additional_base(0) == 20;
}

constexpr bool same(Field a, Field b) { return a.size == b.size && a.value == b.value; }

// A field value names one field only when exactly one bit is set.
constexpr bool field_lookups_hold() {
    constexpr Field none{0, Value::none};
    return same(field_of(kKind0, 0), none) && same(field_of(kKind0, 3), none) &&
           same(field_of(kKind0, kAll), none) && same(field_of(kKind0, 1), {1, Value::uint8}) &&
           same(field_of(kKind1, bit(22)), {1, Value::uint8}) &&
           same(field_of(kKind1, bit(38)), {2, Value::uint8}) &&
           same(field_of(kKind0, bit(44)), {4, Value::fcid}) &&
           same(field_of(kKind1, bit(44)), {1, Value::uint8}) &&
           same(field_of(kKind0, bit(63)), {2, Value::uint16});
}

static_assert(slots_hold());
static_assert(sizes_hold());
static_assert(field_lookups_hold());

TEST(EntryLayout, SameResultsAtRunTime) {
    // Through a volatile copy so the calls are made at run time.
    for (const auto &c : kSlots) {
        volatile uint64_t mask = c.mask;
        EXPECT_EQ(slot_offset(*c.catalogue, mask, c.field, c.base), c.offset)
            << "mask 0x" << std::hex << c.mask << " field 0x" << c.field;
    }
    volatile int32_t kind0 = 0, kind7 = 7;
    volatile uint64_t all = kAll;
    EXPECT_EQ(record_size(kind0, all), 141u);
    EXPECT_EQ(record_size(kind7, all), 144u);
    EXPECT_EQ(gen6_record_size(kind0, 0x209, all & 0x3f), 48u);
    EXPECT_EQ(gen6_record_size(kind7, 0x209, all & 0x3f), 27u);
    EXPECT_TRUE(sizes_hold());
    EXPECT_TRUE(field_lookups_hold());
}

// The exported table is the catalogues' sizes, block by block.
TEST(EntryLayout, ExportedSizesAreTheCatalogues) {
    const Catalogue *blocks[3] = {&kKind0, &kKind1, &kAdditional};
    for (size_t i = 0; i < 192; ++i) {
        EXPECT_EQ(acl_tcam_field_sizes[i], (*blocks[i / 64])[i % 64].size) << "entry " << i;
    }
}

// The allocators lay records out by the same sizes.
TEST(EntryLayout, AllocatorsUseTheseSizes) {
    const uint64_t masks[] = {0, 0x209, bit(63), kAll, 0x0123456789abcdef};
    for (int32_t kind : {0, 1, 7}) {
        for (uint64_t mask : masks) {
            for (uint64_t additional : masks) {
                acl_tcam_entry *plain = nullptr, *gen6 = nullptr;
                ASSERT_EQ(acl_tcam_entry_alloc(kind, &plain, mask), ACL_TCAM_OK);
                ASSERT_EQ(acl_tcam_entry_alloc_gen_6(kind, &gen6, mask, additional), ACL_TCAM_OK);
                const auto *p = reinterpret_cast<const std::byte *>(plain);
                const auto *g = reinterpret_cast<const std::byte *>(gen6);
                EXPECT_EQ(acl::bytes::load32(p), record_size(kind, mask));
                EXPECT_EQ(acl::bytes::load32(g), gen6_record_size(kind, mask, additional));
                std::free(plain);
                std::free(gen6);
            }
        }
    }
}

}  // namespace
