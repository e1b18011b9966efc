// The field catalogues of the TCAM entry record: for each of the 64 mask bits
// of kind 0 and of kind 1, the size of the field's slot and the kind of value
// it holds, and the same for the 64 additional fields of gen-6 records.  The
// exported size table, the allocators and the writer/reader dispatch are all
// derived from these tables.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "transport/bytes.h"

namespace acl::entry {

// How a field's value is stored in its slot and shown on the console.
enum class Value : uint8_t {
    none,     // takes room, never written or read
    uint8,    // one byte, in the first byte of its slot
    uint16,   // big-endian
    integer,  // signed 32-bit, big-endian
    vsan,     // 32-bit word, big-endian
    fcid,     // 32-bit word, little-endian (port byte first)
    lun,      // 64-bit, big-endian
};

// Bytes a value kind occupies at the start of its slot, and their order.
struct Encoding {
    uint8_t width;
    bytes::Order order;
};

inline constexpr std::array<Encoding, 7> kEncodings{{
    {0, bytes::Order::big},     // none
    {1, bytes::Order::big},     // uint8
    {2, bytes::Order::big},     // uint16
    {4, bytes::Order::big},     // integer
    {4, bytes::Order::big},     // vsan
    {4, bytes::Order::little},  // fcid
    {8, bytes::Order::big},     // lun
}};

constexpr Encoding encoding(Value v) { return kEncodings[static_cast<size_t>(v)]; }

struct Field {
    uint8_t size;  // bytes of the slot
    Value value;
};

using Fields = std::array<Field, 64>;

// One catalogue: its 64 fields, bit 0 first, and for each byte of a mask the
// slot bytes of every combination of that byte's fields, so that sizes and
// offsets cost one table read per byte of the mask.
class Catalogue {
public:
    constexpr explicit Catalogue(const Fields &fields) : fields_(fields), sums_() {
        for (size_t byte = 0; byte < 8; ++byte) {
            for (size_t bits = 0; bits < 256; ++bits) {
                unsigned n = 0;
                for (size_t i = 0; i < 8; ++i) {
                    if ((bits >> i) & 1u) n += fields[byte * 8 + i].size;
                }
                sums_[byte][bits] = static_cast<uint8_t>(n);
            }
        }
    }

    constexpr const Field &operator[](size_t bit) const { return fields_[bit]; }
    constexpr auto begin() const { return fields_.begin(); }
    constexpr auto end() const { return fields_.end(); }

    // Bytes of the slots of all fields present in mask: one table read per
    // byte of the mask up to its highest set bit.
    constexpr size_t values_size(uint64_t mask) const {
        size_t n = 0;
        for (size_t byte = 0; mask != 0; ++byte, mask >>= 8) n += sums_[byte][mask & 0xffu];
        return n;
    }

private:
    Fields fields_;
    std::array<std::array<uint8_t, 256>, 8> sums_;  // at most 8 fields of 8 bytes
};

namespace tables {
using enum Value;

// Kind 0, bit 0 first.
inline constexpr Catalogue kKind0{Fields{{
    /*  0 */ {1, uint8},   {4, vsan},    {4, vsan},    {4, fcid},
    /*  4 */ {4, fcid},    {4, fcid},    {4, fcid},    {2, uint16},
    /*  8 */ {2, uint16},  {2, uint16},  {2, uint16},  {1, uint8},
    /* 12 */ {1, uint8},   {8, lun},     {8, lun},     {2, uint16},
    /* 16 */ {2, uint16},  {1, uint8},   {1, uint8},   {1, uint8},
    /* 20 */ {1, uint8},   {1, uint8},   {1, uint8},   {4, integer},
    /* 24 */ {4, integer}, {1, uint8},   {1, uint8},   {1, uint8},
    /* 28 */ {2, uint16},  {1, uint8},   {1, uint8},   {1, uint8},
    /* 32 */ {1, uint8},   {1, uint8},   {2, uint16},  {1, uint8},
    /* 36 */ {2, uint16},  {1, uint8},   {1, uint8},   {1, uint8},
    /* 40 */ {1, uint8},   {1, uint8},   {2, uint16},  {2, uint16},
    /* 44 */ {4, fcid},    {1, uint8},   {4, fcid},    {4, vsan},
    /* 48 */ {1, uint8},   {1, uint8},   {1, none},    {1, uint8},
    /* 52 */ {1, uint8},   {1, uint8},   {1, uint8},   {1, uint8},
    /* 56 */ {1, uint8},   {1, uint8},   {1, uint8},   {1, uint8},
    /* 60 */ {1, uint8},   {4, integer}, {4, integer}, {2, uint16},
}}};

// Kind 1 (any non-zero kind), bit 0 first.  Field 22 is a Uint8 for the
// writer as for the reader; field 38 holds a Uint8 in the first byte of its
// 2-byte slot.
inline constexpr Catalogue kKind1{Fields{{
    /*  0 */ {1, uint8},   {4, vsan},    {4, vsan},    {4, fcid},
    /*  4 */ {4, fcid},    {4, fcid},    {4, fcid},    {2, uint16},
    /*  8 */ {2, uint16},  {2, uint16},  {2, uint16},  {1, uint8},
    /* 12 */ {1, uint8},   {8, lun},     {8, none},    {2, uint16},
    /* 16 */ {2, uint16},  {1, uint8},   {1, uint8},   {2, uint16},
    /* 20 */ {1, none},    {1, uint8},   {1, uint8},   {4, integer},
    /* 24 */ {4, integer}, {1, none},    {1, none},    {1, none},
    /* 28 */ {1, none},    {1, uint8},   {1, uint8},   {1, uint8},
    /* 32 */ {1, uint8},   {1, none},    {1, none},    {8, none},
    /* 36 */ {8, none},    {1, uint8},   {2, uint8},   {1, none},
    /* 40 */ {1, none},    {1, uint8},   {2, uint16},  {1, uint8},
    /* 44 */ {1, uint8},   {1, uint8},   {1, uint8},   {1, uint8},
    /* 48 */ {1, uint8},   {1, uint8},   {1, uint8},   {1, uint8},
    /* 52 */ {1, uint8},   {1, uint8},   {1, uint8},   {1, uint8},
    /* 56 */ {1, uint8},   {1, uint8},   {1, uint8},   {1, none},
    /* 60 */ {1, none},    {4, none},    {4, none},    {2, none},
}}};

}  // namespace tables

using tables::kKind0;
using tables::kKind1;

// Gen-6 additional fields (kind-0 records only).  Fields 0 to 5 hold one
// byte in the first byte of their slot; the others only take room.
inline constexpr Catalogue kAdditional{[] {
    Fields c{};
    for (auto &f : c) f = {1, Value::none};
    constexpr uint8_t first_sizes[6] = {1, 1, 8, 8, 1, 2};
    for (size_t i = 0; i < 6; ++i) c[i] = {first_sizes[i], Value::uint8};
    return c;
}()};

constexpr const Catalogue &catalogue_of(int32_t kind) { return kind == 0 ? kKind0 : kKind1; }

// Bytes of the slots of all fields present in mask.
constexpr size_t values_size(const Catalogue &c, uint64_t mask) { return c.values_size(mask); }

// Where a field's slot starts: base plus the slots of the fields present in
// mask below the highest bit of field.  For a one-bit field this is its slot;
// the field's own bit is not looked at.
constexpr size_t slot_offset(const Catalogue &c, uint64_t mask, uint64_t field, size_t base) {
    if (field == 0) return base;
    // For one bit the bits below are field - 1; several bits need the highest.
    const uint64_t top = (field & (field - 1)) == 0
                             ? field
                             : uint64_t{1} << (static_cast<unsigned>(std::bit_width(field)) - 1);
    return base + c.values_size(mask & (top - 1));
}

// The catalogue's entry for a one-bit field value; a field of value kind none
// for 0 or several bits.  Tested with plain arithmetic: std::has_single_bit
// can become a library call where the target has no population count
// instruction.
constexpr Field field_of(const Catalogue &c, uint64_t field) {
    if (field == 0 || (field & (field - 1)) != 0) return Field{0, Value::none};
    return c[static_cast<unsigned>(std::countr_zero(field))];
}

// ---------------------------------------------------------------- checks

namespace detail {

constexpr bool sizes_are_1_2_4_8(const Catalogue &c) {
    for (const auto &f : c) {
        if (f.size != 1 && f.size != 2 && f.size != 4 && f.size != 8) return false;
    }
    return true;
}

constexpr bool values_fit_slots(const Catalogue &c) {
    for (const auto &f : c) {
        if (encoding(f.value).width > f.size) return false;
    }
    return true;
}

constexpr uint64_t bits_where_sizes_differ(const Catalogue &a, const Catalogue &b) {
    uint64_t m = 0;
    for (size_t i = 0; i < 64; ++i) {
        if (a[i].size != b[i].size) m |= uint64_t{1} << i;
    }
    return m;
}

constexpr uint64_t bits_with_value(const Catalogue &c) {
    uint64_t m = 0;
    for (size_t i = 0; i < 64; ++i) {
        if (c[i].value != Value::none) m |= uint64_t{1} << i;
    }
    return m;
}

constexpr uint64_t bits(std::initializer_list<unsigned> numbers) {
    uint64_t m = 0;
    for (unsigned n : numbers) m |= uint64_t{1} << n;
    return m;
}

}  // namespace detail

static_assert(detail::sizes_are_1_2_4_8(kKind0));
static_assert(detail::sizes_are_1_2_4_8(kKind1));
static_assert(detail::sizes_are_1_2_4_8(kAdditional));
static_assert(values_size(kKind0, ~uint64_t{0}) == 129);
static_assert(values_size(kKind1, ~uint64_t{0}) == 132);
static_assert(values_size(kAdditional, ~uint64_t{0}) == 79);
static_assert(detail::bits_where_sizes_differ(kKind0, kKind1) ==
              detail::bits({19, 28, 34, 35, 36, 38, 43, 44, 46, 47}));
static_assert(detail::values_fit_slots(kKind0) && detail::values_fit_slots(kKind1) &&
              detail::values_fit_slots(kAdditional));
// Fields that only take room.
static_assert(~detail::bits_with_value(kKind0) == detail::bits({50}));
static_assert(~detail::bits_with_value(kKind1) ==
              detail::bits({14, 20, 25, 26, 27, 28, 33, 34, 35, 36, 39, 40, 59, 60, 61, 62, 63}));
static_assert(detail::bits_with_value(kAdditional) == 0x3f);

}  // namespace acl::entry
