// The entry codec: allocators, field writer and reader, and their gen-6 forms.
//
// Every access goes through one slot computation and one value-kind dispatch;
// the forms differ only by the mask that governs the values and the offset of
// their first slot.  No access reaches a byte at or beyond the record's own
// entry_size.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>

#include "acl_tcam.h"
#include "entry/catalogue.h"
#include "entry/record.h"
#include "transport/bytes.h"
#include "transport/console.h"

namespace {

using acl::bytes::Order;
using acl::entry::Catalogue;
using acl::entry::Field;
using acl::entry::Value;
namespace bytes = acl::bytes;
namespace console = acl::console;
namespace entry = acl::entry;

#define ACL_INLINE inline __attribute__((always_inline))

// A record's entry_size: how far every access may reach.
ACL_INLINE uint32_t entry_size_of(const std::byte *rec) { return bytes::load32(rec + entry::kSizeAt); }

ACL_INLINE uint64_t load_mask(const std::byte *rec, size_t at) {
    return bytes::load64(rec + at, Order::little);
}

// Moves one value between the caller's buffer (host form, no alignment
// assumed) and its slot, with the width and byte order of its value kind
// fixed at compile time: one dispatch per access.
template <size_t Width>
using Host = std::conditional_t<
    Width == 1, uint8_t,
    std::conditional_t<Width == 2, uint16_t, std::conditional_t<Width == 4, uint32_t, uint64_t>>>;

template <Value K>
uint64_t store_as(std::byte *slot, const void *value) {
    constexpr entry::Encoding enc = entry::encoding(K);
    Host<enc.width> v;
    std::memcpy(&v, value, sizeof v);
    bytes::store_n(slot, enc.width, v, enc.order);
    return v;
}

template <Value K>
uint64_t load_as(const std::byte *slot, void *value) {
    constexpr entry::Encoding enc = entry::encoding(K);
    const auto v = static_cast<Host<enc.width>>(bytes::load_n(slot, enc.width, enc.order));
    std::memcpy(value, &v, sizeof v);
    return v;
}

// Calls f with the value kind k as a compile-time constant (a
// std::integral_constant); 0 for kind none.
template <class F>
ACL_INLINE uint64_t with_kind(Value k, F &&f) {
    using enum Value;
    switch (k) {
    case uint8: return f(std::integral_constant<Value, uint8>{});
    case uint16: return f(std::integral_constant<Value, uint16>{});
    case integer: return f(std::integral_constant<Value, integer>{});
    case vsan: return f(std::integral_constant<Value, vsan>{});
    case fcid: return f(std::integral_constant<Value, fcid>{});
    case lun: return f(std::integral_constant<Value, lun>{});
    case none: break;
    }
    return 0;
}

// Stores the value of a field of kind k into its slot; returns the value.
ACL_INLINE uint64_t store_value(Value k, std::byte *slot, const void *value) {
    return with_kind(k, [&](auto kind) { return store_as<decltype(kind)::value>(slot, value); });
}

// Reads the slot of a field of kind k into value; returns the value.
ACL_INLINE uint64_t load_value(Value k, const std::byte *slot, void *value) {
    return with_kind(k, [&](auto kind) { return load_as<decltype(kind)::value>(slot, value); });
}

// Which console line an access prints.
enum class Line { written, read, read_additional };

// The console line of one access: the value as the access shows it.  The
// ordinary reader's line begins with the record's mask and the slot's offset
// (mask and offset are ignored for the other lines).  Returns
// ACL_TCAM_OK, so that an access can end by calling it.
acl_tcam_status print_value(Line line, Value kind, uint64_t field, uint64_t v, uint64_t mask = 0,
                            size_t offset = 0) {
    const auto bit = static_cast<unsigned long long>(field);
    const auto word = static_cast<uint32_t>(v);
    const auto number = static_cast<int32_t>(word);
    const auto m = static_cast<unsigned long long>(mask);
    const auto at = static_cast<int>(offset);
    const auto lun = static_cast<unsigned long long>(v);
    const bool read = line == Line::read;
    switch (kind) {
    case Value::uint8:
        if (line == Line::written) console::line("Uint8 Value: %d\n", number);
        else if (read) {
            console::line("Bit Field: %llx, Offset: %d, Uint8 Value(%llx) : %d\n", m, at, bit,
                          number);
        }
        else console::line("Uint8 Value(%llx): %d\n", bit, number);
        break;
    case Value::uint16:
        if (line == Line::written) console::line("Value :%d\n", number);
        else if (read) {
            console::line("Bit Field: %llx, Offset: %d, Uint16 Value(%llx) : %d\n", m, at, bit,
                          number);
        }
        else console::line("Uint16 Value(%llx) : %d\n", bit, number);
        break;
    case Value::integer:
        if (read) console::line("Bit Field: %llx, Offset: %d, Integer : %d\n", m, at, number);
        else console::line("Integer : %d\n", number);
        break;
    case Value::vsan:
        if (read) console::line("Bit Field: %llx, Offset: %d, VSAN : %d\n", m, at, number);
        else console::line("VSAN : %d\n", number);
        break;
    case Value::fcid: {
        const auto domain = static_cast<int>((word >> 16) & 0xffu);
        const auto area = static_cast<int>((word >> 8) & 0xffu);
        const auto port = static_cast<int>(word & 0xffu);
        if (read) {
            console::line("Bit Field: %llx, Offset: %d, FCID : %d.%d.%d\n", m, at, domain, area,
                          port);
        }
        else console::line("FCID : %d.%d.%d\n", domain, area, port);
        break;
    }
    case Value::lun:
        if (read) console::line("Bit Field: %llx, Offset: %d, Lun: %llx\n", m, at, lun);
        else if (line != Line::written) console::line("Lun: %llx\n", lun);
        break;
    case Value::none:
        // A field that only takes room: the reader's line stays without its end.
        if (read) console::line("Bit Field: %llx, Offset: %d, ", m, at);
        break;
    }
    return ACL_TCAM_OK;
}

// One access to the values that one mask governs: the record's bytes up to
// size, the mask, the catalogue of its fields and the offset of their first
// slot.  The field's slot is found once, from the mask bits below the field.

// Writes one field.  Fields that the catalogue gives no value (0, several
// bits, value kind none) are ignored; a field absent from the mask has no
// slot and is reported.
ACL_INLINE acl_tcam_status write_field(const Catalogue &c, std::byte *rec, uint32_t size,
                                       uint64_t mask, size_t base, uint64_t field,
                                       const void *value) {
    const Field f = entry::field_of(c, field);
    if (f.value == Value::none) return ACL_TCAM_OK;
    if ((mask & field) == 0) return ACL_TCAM_ERR_NO_FIELD;
    // One bit: the fields below it are the bits of field - 1.
    const size_t offset = base + c.values_size(mask & (field - 1));
    if (offset + f.size > size) return ACL_TCAM_ERR_INVALID_ARG;  // no wrap: both are small

    const uint64_t v = store_value(f.value, rec + offset, value);
    return console::enabled() ? print_value(Line::written, f.value, field, v) : ACL_TCAM_OK;
}

// Reads one field into value.  The ordinary reader shows the record's mask
// and the slot's offset before the value.
ACL_INLINE acl_tcam_status read_field(const Catalogue &c, const std::byte *rec, uint32_t size,
                                      uint64_t mask, size_t base, uint64_t field, void *value,
                                      Line line) {
    if ((mask & field) == 0) return ACL_TCAM_ERR_NO_FIELD;
    const Field f = entry::field_of(c, field);
    if (f.value == Value::none) {
        // Only shown: for several bits, the slot below the highest one.
        if (!console::enabled()) return ACL_TCAM_OK;
        return print_value(line, f.value, field, 0, mask,
                           entry::slot_offset(c, mask, field, base));
    }
    const size_t offset = base + c.values_size(mask & (field - 1));
    if (offset + f.size > size) return ACL_TCAM_ERR_INVALID_ARG;

    const uint64_t v = load_value(f.value, rec + offset, value);
    return console::enabled() ? print_value(line, f.value, field, v, mask, offset) : ACL_TCAM_OK;
}

// The ordinary values of a record whose header is Header bytes long.
template <size_t Header>
ACL_INLINE acl_tcam_status set_ordinary(int32_t kind, acl_tcam_entry *entry, uint64_t field,
                                        const void *value) {
    auto *rec = reinterpret_cast<std::byte *>(entry);
    const uint32_t size = entry_size_of(rec);
    if (size < Header) return ACL_TCAM_ERR_INVALID_ARG;
    return write_field(entry::catalogue_of(kind), rec, size, load_mask(rec, entry::kFieldMaskAt),
                       Header, field, value);
}

template <size_t Header>
ACL_INLINE acl_tcam_status get_ordinary(int32_t kind, const acl_tcam_entry *entry,
                                        uint64_t field, void *value) {
    const auto *rec = reinterpret_cast<const std::byte *>(entry);
    const uint32_t size = entry_size_of(rec);
    if (size < Header) return ACL_TCAM_ERR_INVALID_ARG;
    return read_field(entry::catalogue_of(kind), rec, size, load_mask(rec, entry::kFieldMaskAt),
                      Header, field, value, Line::read);
}

// Allocates a zeroed record and writes its header; additional_mask only for
// the gen-6 form.
ACL_INLINE acl_tcam_status allocate(int32_t kind, acl_tcam_entry **entry_out, uint64_t mask,
                                    std::optional<uint64_t> additional_mask) {
    const size_t size = additional_mask
                            ? entry::gen6_record_size(kind, mask, *additional_mask)
                            : entry::record_size(kind, mask);
    void *p = std::malloc(size);
    *entry_out = static_cast<acl_tcam_entry *>(p);
    if (p == nullptr) return ACL_TCAM_ERR_NO_MEMORY;

    // Header first, then the zeroed values: zeroing the whole block right
    // after malloc would let the compiler turn the pair into calloc.  The
    // size covers the header.
    auto *rec = static_cast<std::byte *>(p);
    bytes::store32(rec + entry::kSizeAt, static_cast<uint32_t>(size));
    bytes::store64(rec + entry::kFieldMaskAt, mask, Order::little);
    size_t header = entry::kHeaderLen;
    if (additional_mask) {
        bytes::store64(rec + entry::kAdditionalMaskAt, *additional_mask, Order::little);
        header = entry::kGen6HeaderLen;
    }
    bytes::zero_short(rec + header, size - header);
    return ACL_TCAM_OK;
}

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_entry_alloc(int32_t kind, acl_tcam_entry **entry_out,
                                                  uint64_t mask) {
    return allocate(kind, entry_out, mask, std::nullopt);
}

ACL_TCAM_API acl_tcam_status acl_tcam_entry_alloc_gen_6(int32_t kind,
                                                        acl_tcam_entry **entry_out,
                                                        uint64_t mask,
                                                        uint64_t additional_mask) {
    return allocate(kind, entry_out, mask, additional_mask);
}

ACL_TCAM_API acl_tcam_status acl_tcam_set_field(int32_t kind, acl_tcam_entry *entry,
                                                uint64_t field, const void *value) {
    return set_ordinary<entry::kHeaderLen>(kind, entry, field, value);
}

ACL_TCAM_API acl_tcam_status acl_tcam_get_field(int32_t kind, const acl_tcam_entry *entry,
                                                uint64_t field, void *value) {
    return get_ordinary<entry::kHeaderLen>(kind, entry, field, value);
}

ACL_TCAM_API acl_tcam_status acl_tcam_set_field_gen_6(int32_t kind, acl_tcam_entry *entry,
                                                      uint64_t field, const void *value) {
    return set_ordinary<entry::kGen6HeaderLen>(kind, entry, field, value);
}

ACL_TCAM_API acl_tcam_status acl_tcam_get_field_gen_6(int32_t kind,
                                                      const acl_tcam_entry *entry,
                                                      uint64_t field, void *value) {
    return get_ordinary<entry::kGen6HeaderLen>(kind, entry, field, value);
}

// The additional values of a kind-0 gen-6 record, behind every ordinary
// field present.  Records of a non-zero kind make no room for them.
ACL_TCAM_API acl_tcam_status acl_tcam_set_additional_field_gen_6(int32_t kind,
                                                                 acl_tcam_entry *entry,
                                                                 uint64_t field,
                                                                 const void *value) {
    if (kind != 0) return ACL_TCAM_ERR_NO_FIELD;
    auto *rec = reinterpret_cast<std::byte *>(entry);
    const uint32_t size = entry_size_of(rec);
    if (size < entry::kGen6HeaderLen) return ACL_TCAM_ERR_INVALID_ARG;
    return write_field(entry::kAdditional, rec, size, load_mask(rec, entry::kAdditionalMaskAt),
                       entry::additional_base(load_mask(rec, entry::kFieldMaskAt)), field,
                       value);
}

ACL_TCAM_API acl_tcam_status acl_tcam_get_additional_field_gen_6(int32_t kind,
                                                                 const acl_tcam_entry *entry,
                                                                 uint64_t field,
                                                                 void *value) {
    if (kind != 0) return ACL_TCAM_ERR_NO_FIELD;
    const auto *rec = reinterpret_cast<const std::byte *>(entry);
    const uint32_t size = entry_size_of(rec);
    if (size < entry::kGen6HeaderLen) return ACL_TCAM_ERR_INVALID_ARG;
    return read_field(entry::kAdditional, rec, size, load_mask(rec, entry::kAdditionalMaskAt),
                      entry::additional_base(load_mask(rec, entry::kFieldMaskAt)), field, value,
                      Line::read_additional);
}

}  // extern "C"
