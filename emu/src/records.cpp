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
static_assert(kSizes[0].size() == 64 && kSizes[1].size() == 64);
static_assert(kValues[0].size() == 64 && kValues[1].size() == 64);
static_assert(sum(kSizes[0]) == 129 && sum(kSizes[1]) == 132);

int kind_index(int kind) { return kind == 0 ? 0 : 1; }

uint64_t load_be(std::span<const uint8_t> b) {
    uint64_t v = 0;
    for (uint8_t x : b) v = (v << 8) | x;
    return v;
}
uint64_t load_le(std::span<const uint8_t> b) {
    uint64_t v = 0;
    for (size_t i = b.size(); i-- > 0;) v = (v << 8) | b[i];
    return v;
}

void append(std::string &out, const char *f, auto... args) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, f, args...);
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

uint32_t record_size(int kind, uint64_t mask, bool gen6, uint64_t additional_mask) {
    uint32_t n = gen6 ? 20 : 12;
    for (unsigned b = 0; b < 64; ++b) {
        if ((mask >> b) & 1u) n += field_size(kind, b);
        if (gen6 && kind == 0 && ((additional_mask >> b) & 1u)) n += additional_field_size(b);
    }
    return n;
}

namespace wire {

std::optional<std::vector<Record>> read_records(std::span<const uint8_t> bytes, int kind,
                                                bool gen6) {
    std::vector<Record> out;
    Reader r(bytes);
    while (r.left() > 0) {
        Reader head(bytes.subspan(r.pos()));
        const uint32_t size = head.u32();
        const uint64_t mask = head.u64_le();
        const uint64_t additional = gen6 ? head.u64_le() : 0;
        if (!head.ok() || size > r.left() || size != record_size(kind, mask, gen6, additional)) {
            return std::nullopt;
        }
        const auto rec = r.bytes(size);
        out.push_back(Record{swplat::Bytes(rec.begin(), rec.end()), gen6});
    }
    return out;
}

}  // namespace wire

std::string describe_record(int kind, const Record &record) {
    const int k = kind_index(kind);
    std::string out;
    wire::Reader r(record.bytes);
    const uint32_t size = r.u32();
    const uint64_t mask = r.u64_le();
    const uint64_t additional = record.gen6 ? r.u64_le() : 0;
    if (!r.ok() || size != record.bytes.size() ||
        size != record_size(kind, mask, record.gen6, additional)) {
        append(out, "malformed record (%zu bytes)", record.bytes.size());
        return out;
    }
    append(out, "%u bytes:", static_cast<unsigned>(size));
    for (unsigned b = 0; b < 64; ++b) {
        if (((mask >> b) & 1u) == 0) continue;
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
    if (record.gen6 && kind == 0) {
        for (unsigned b = 0; b < 64; ++b) {
            if (((additional >> b) & 1u) == 0) continue;
            const auto slot = r.bytes(additional_field_size(b));
            if (b < 6) append(out, " a%u=%u", b, static_cast<unsigned>(slot[0]));
        }
    }
    return out;
}

}  // namespace emu
