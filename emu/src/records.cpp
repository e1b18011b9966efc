// Entry records as the service reads them: the field catalogue of both entry
// kinds, the size check, and the field-by-field text of the shadow print.
#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "wire.h"

namespace emu {
namespace {

// Per kind, bit 0 first: the slot size of each field, and how its value is
// stored: B byte, H 16-bit, I signed 32-bit, V VSAN, F FCID (little-endian),
// L 64-bit LUN, N none (room only).
constexpr std::string_view kSizes[2] = {
    "1444444222211882211111144111211111212111112241441111111111111442",
    "1444444222211882211211144111111111188121112111111111111111111442",
};
constexpr std::string_view kValues[2] = {
    "BVVFFFFHHHHBBLLHHBBBBBBIIBBBHBBBBBHBHBBBBBHHFBFVBBNBBBBBBBBBBIIH",
    "BVVFFFFHHHHBBLNHHBBHNBBIINNNNBBBBNNNNBBNNBHBBBBBBBBBBBBBBBBNNNNN",
};
// Gen-6 additional fields: 1, 1, 8, 8, 1, 2, then 1 byte each.
constexpr uint8_t kAdditionalHead[6] = {1, 1, 8, 8, 1, 2};

constexpr unsigned sum(std::string_view s) {
    unsigned n = 0;
    for (char c : s) n += static_cast<unsigned>(c - '0');
    return n;
}
// The tables are indexed by bit number, so each needs one character for each of the 64 mask bits.
// The sums are the bytes that a record with all bits set carries after its header: 12 + 129 = 141
// for kind 0 and 12 + 132 = 144 for kind 1.
static_assert(kSizes[0].size() == 64 && kSizes[1].size() == 64);
static_assert(kValues[0].size() == 64 && kValues[1].size() == 64);
static_assert(sum(kSizes[0]) == 129 && sum(kSizes[1]) == 132);

// Any kind other than 0 counts as 1, so the two-element tables are not indexed out of range.
int kind_index(int kind) { return kind == 0 ? 0 : 1; }

uint64_t load_be(std::span<const uint8_t> b) {
    uint64_t v = 0;
    for (uint8_t x : b) v = (v << 8) | x;
    return v;
}
// Walks from the last byte to the first, so 01 02 gives 0x0201, where load_be gives 0x0102.
uint64_t load_le(std::span<const uint8_t> b) {
    uint64_t v = 0;
    for (size_t i = b.size(); i-- > 0;) v = (v << 8) | b[i];
    return v;
}

void append(std::string &out, const char *f, auto... args) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, f, args...);
    // snprintf returns the length it wanted, which may exceed the buffer; at most 63 characters
    // are there to append.
    if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

}  // namespace

uint8_t field_size(int kind, unsigned bit) {
    return bit < 64 ? static_cast<uint8_t>(kSizes[kind_index(kind)][bit] - '0') : 0;
}

uint8_t additional_field_size(unsigned bit) {
    if (bit >= 64) return 0;
    return bit < 6 ? kAdditionalHead[bit] : 1;
}

namespace {

// Bytes of the fields that one byte of a mask selects: by kind (2 = the
// gen-6 additional mask), by mask byte and by its value.
struct MaskSizes {
    // uint8_t is wide enough: a field takes at most 8 bytes, so 8 fields come to at most 64.
    uint8_t of[3][8][256];
};
constexpr MaskSizes make_mask_sizes() {
    MaskSizes m{};
    for (int k = 0; k < 3; ++k) {
        for (unsigned byte = 0; byte < 8; ++byte) {
            for (unsigned v = 0; v < 256; ++v) {
                unsigned n = 0;
                for (unsigned b = 0; b < 8; ++b) {
                    if (((v >> b) & 1u) == 0) continue;
                    const unsigned bit = byte * 8 + b;
                    n += k == 2 ? (bit < 6 ? kAdditionalHead[bit] : 1u)
                                : static_cast<unsigned>(kSizes[k][bit] - '0');
                }
                m.of[k][byte][v] = static_cast<uint8_t>(n);
            }
        }
    }
    return m;
}
constexpr MaskSizes kMaskSizes = make_mask_sizes();
static_assert(kMaskSizes.of[0][0][0xff] + kMaskSizes.of[0][1][0xff] + kMaskSizes.of[0][2][0xff] +
                  kMaskSizes.of[0][3][0xff] + kMaskSizes.of[0][4][0xff] + kMaskSizes.of[0][5][0xff] +
                  kMaskSizes.of[0][6][0xff] + kMaskSizes.of[0][7][0xff] ==
              129);

// Splits the mask into bytes and adds one lookup for each, instead of walking 64 bits. For kind 0
// and mask 0x3 the lowest byte selects fields 0 and 1, 1 + 4 = 5 bytes, and the other seven
// lookups give 0.
uint32_t mask_bytes(int table, uint64_t mask) {
    uint32_t n = 0;
    for (unsigned byte = 0; byte < 8; ++byte) n += kMaskSizes.of[table][byte][(mask >> (8 * byte)) & 0xffu];
    return n;
}

}  // namespace

// A record starts with a 4-byte size and an 8-byte mask, and with gen-6 a second 8-byte mask,
// hence 12 or 20. For kind 1 the additional mask is present but adds no bytes. Kind 0 with mask
// 0x3 and no gen-6 part gives 12 + 5 = 17.
uint32_t record_size(int kind, uint64_t mask, bool gen6, uint64_t additional_mask) {
    const int k = kind_index(kind);
    uint32_t n = (gen6 ? 20u : 12u) + mask_bytes(k, mask);
    if (gen6 && k == 0) n += mask_bytes(2, additional_mask);
    return n;
}

namespace wire {

namespace {
// Walks the records of `bytes`, giving each to `each`; the count, or nothing
// when a record is short, runs past the end or has the wrong size.
template <class Each>
std::optional<size_t> walk_records(std::span<const uint8_t> bytes, int kind, bool gen6, Each &&each) {
    // Records of one request mostly share their masks: the last size found
    // is reused when the masks repeat.
    const size_t head = gen6 ? 20 : 12;
    uint64_t last_mask = 0, last_additional = 0;
    uint32_t last_size = record_size(kind, 0, gen6, 0);
    size_t count = 0;
    const uint8_t *p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        if (left < head) return std::nullopt;
        const uint32_t size = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        uint64_t mask = 0, additional = 0;
        for (size_t i = 8; i-- > 0;) mask = (mask << 8) | p[4 + i];
        if (gen6) {
            for (size_t i = 8; i-- > 0;) additional = (additional << 8) | p[12 + i];
        }
        if (mask != last_mask || additional != last_additional) {
            last_mask = mask;
            last_additional = additional;
            last_size = record_size(kind, mask, gen6, additional);
        }
        if (size != last_size || size > left) return std::nullopt;
        each(std::span<const uint8_t>(p, size));
        p += size;
        left -= size;
        ++count;
    }
    return count;
}
}  // namespace

std::optional<size_t> check_records(std::span<const uint8_t> bytes, int kind, bool gen6) {
    return walk_records(bytes, kind, gen6, [](std::span<const uint8_t>) {});
}

bool read_records(std::span<const uint8_t> bytes, int kind, bool gen6,
                  std::vector<std::span<const uint8_t>> &out) {
    out.clear();
    return walk_records(bytes, kind, gen6, [&](std::span<const uint8_t> r) { out.push_back(r); }).has_value();
}

std::optional<std::vector<std::span<const uint8_t>>> read_records(std::span<const uint8_t> bytes,
                                                                  int kind, bool gen6) {
    std::vector<std::span<const uint8_t>> out;
    if (!read_records(bytes, kind, gen6, out)) return std::nullopt;
    return out;
}

}  // namespace wire

std::string describe_record(int kind, const Record &record) {
    std::string out;
    wire::describe(out, kind, record.bytes, record.gen6);
    return out;
}

void wire::describe(std::string &out, int kind, std::span<const uint8_t> bytes, bool gen6) {
    const int k = kind_index(kind);
    Reader r(bytes);
    const uint32_t size = r.u32();
    const uint64_t mask = r.u64_le();
    const uint64_t additional = gen6 ? r.u64_le() : 0;
    // The size has to match the masks before any field is read, since the loops below index
    // slot[0] without testing for a short slot.
    if (!r.ok() || size != bytes.size() || size != record_size(kind, mask, gen6, additional)) {
        append(out, "malformed record (%zu bytes)", bytes.size());
        return;
    }
    append(out, "%u bytes:", static_cast<unsigned>(size));
    for (unsigned b = 0; b < 64; ++b) {
        if (((mask >> b) & 1u) == 0) continue;
        // The slot is consumed for N fields too; otherwise the fields after it would be read from
        // the wrong place.
        const auto slot = r.bytes(field_size(kind, b));
        switch (kValues[k][b]) {
        case 'B': append(out, " f%u=%u", b, static_cast<unsigned>(slot[0])); break;
        case 'H': append(out, " f%u=%u", b, static_cast<unsigned>(load_be(slot))); break;
        case 'I':
            append(out, " f%u=%d", b, static_cast<int>(static_cast<int32_t>(load_be(slot))));
            break;
        case 'V': append(out, " f%u=vsan:%u", b, static_cast<unsigned>(load_be(slot))); break;
        case 'F': append(out, " f%u=fcid:0x%06x", b, static_cast<unsigned>(load_le(slot))); break;
        case 'L': append(out, " f%u=lun:0x%016" PRIx64, b, load_be(slot)); break;
        default: break;  // room only
        }
    }
    // Same condition as in record_size: kind 1 carries no additional fields even when the mask has
    // bits set.
    if (gen6 && kind == 0) {
        for (unsigned b = 0; b < 64; ++b) {
            if (((additional >> b) & 1u) == 0) continue;
            const auto slot = r.bytes(additional_field_size(b));
            if (b < 6) append(out, " a%u=%u", b, static_cast<unsigned>(slot[0]));
        }
    }
}

}  // namespace emu
