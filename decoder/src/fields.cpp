// Header fields: read by their layout, shown one per line, checked against
// the values they must hold.
#include <cinttypes>
#include <cstring>

#include "internal.h"

namespace acl::decoder {

// Walks a header layout over a message's bytes, printing a line per field and marking values that
// break the layout's rules. The numeric fields also go into a Values list, which callers query by
// name once the header has been read. Lookup compares the names as text and returns the first
// match, so where a layout repeats a name, as the dump reply does with "(not read)", the earlier
// field wins.
std::optional<uint64_t> Values::get(const char *name) const {
    for (const auto &[n, v] : items_) {
        if (std::strcmp(n, name) == 0) return v;
    }
    return std::nullopt;
}

bool all_zero(std::span<const uint8_t> b) {
    for (uint8_t x : b) {
        if (x != 0) return false;
    }
    return true;
}

bool print_fields(Out &out, const Wire &w, size_t base, Layout layout, Values &values, int depth) {
    size_t off = base;
    for (const HField &f : layout) {
        // Fields before the cut are already printed and stored; the false return tells the caller
        // that the rest of the header is absent.
        if (!w.has(off, f.width)) {
            out.mark(depth, "short: %s at offset %zu needs %u bytes, the message has %zu", f.name,
                     off, f.width, w.size());
            return false;
        }
        // These fields are shown as bytes and never enter Values. A reserved field of 8 bytes must
        // come this way, because the numeric path prints only the low 32 bits.
        if (f.width > 8 || f.show == Show::raw || (f.show == Show::zero && f.width > 4)) {
            const auto b = w.part(off, f.width);
            if (out.text()) out.begin(depth).padded(f.name, 22).bytes(b).end();
            if (f.show == Show::zero && !all_zero(b)) out.mark(depth + 1, "%s is not zero", f.name);
            off += f.width;
            continue;
        }
        const uint64_t v = *w.big(off, f.width);
        values.set(f.name, v);
        const auto v32 = static_cast<uint32_t>(v);
        switch (f.show) {
            case Show::num:
                if (f.width == 1) {
                    out.line(depth, "%-22s %" PRIu32, f.name, v32);
                } else {
                    out.line(depth, "%-22s %" PRIu32 " (0x%" PRIx32 ")", f.name, v32, v32);
                }
                break;
            case Show::hex:
            case Show::zero:
                // Two digits per byte, so a 4-byte flags word of 1 prints as 0x00000001.
                out.line(depth, "%-22s 0x%0*" PRIx32, f.name, f.width * 2, v32);
                if (f.show == Show::zero && v != 0) out.mark(depth + 1, "%s is not zero", f.name);
                break;
            case Show::ifx:
                // Only the printed line is rotated back: wire 0x00000001 shows as 0x01000000,
                // while Values keeps the wire form.
                out.line(depth, "%-22s 0x%08" PRIx32 " (on the wire 0x%08" PRIx32 ")", f.name,
                         caller_if_index(v32), v32);
                break;
            case Show::raw:
                break;
        }
        // The sign test comes first because -1, meaning no fixed value, would turn into the
        // largest uint64_t in the cast.
        if (f.expect >= 0 && v != static_cast<uint64_t>(f.expect)) {
            out.mark(depth + 1, "%s should be %" PRId64, f.name, f.expect);
        }
        off += f.width;
    }
    return true;
}

void print_extra(Out &out, const Wire &w, size_t from, const char *what) {
    if (w.size() <= from) return;
    out.mark(1, "too long: %zu bytes after the %s", w.size() - from, what);
    out.hex(2, "extra", w.part(from));
}

}  // namespace acl::decoder
