// The requests of one flat payload: initialisation, adjacency updates and
// drops, flips, FCoE and interop-4 notices, diagnostics and table requests.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "internal.h"

namespace acl::decoder {

// Decodes requests whose length is fixed by a layout or by a count in their head. Each decoder
// prints the head first, takes counts and flags from the values it stored, and uses them to find
// the list, bitmap or tail that follows. A part that runs past the message ends the decoding,
// except in the initialisation request, where only the length is compared. Bytes left after the
// last expected part are marked as extra.
void decode_flat(Out &out, const Wire &w, Layout layout) {
    Values v;
    if (!print_fields(out, w, 0, layout, v)) return;
    print_extra(out, w, layout_size(layout), "request");
}

void decode_init(Out &out, const Wire &w) {
    Values v;
    if (!print_fields(out, w, 0, kInitHead, v)) return;
    const uint32_t inst = v.get32("tcam_instance"), n = v.get32("records");
    if (inst > 1) out.mark(2, "instance %" PRIu32 " is not 0 or 1", inst);
    // The head is 4 + 1 + 1 = 6 bytes, so 2 records need 6 + 146 = 152. The count is a single
    // byte, which bounds the sum.
    const size_t want = 6 + 73 * size_t{n};
    out.line(1, "%" PRIu32 " records of 73 bytes, caller-defined", n);
    if (w.size() < want) {
        out.mark(1, "short: %" PRIu32 " records need %zu bytes, the message has %zu", n, want,
                 w.size());
    }
    // Adds nothing after the short mark above, because the size is then below want.
    print_extra(out, w, want, "records");
}

void decode_adj_update(Out &out, const Wire &w) {
    Values v;
    if (!print_fields(out, w, 0, kAdjUpdate, v)) return;
    const uint32_t n = v.get32("num_if_indexes");
    // The list begins at 36. With 3 interfaces the tail starts at 48 and the request ends at 52.
    size_t off = layout_size(kAdjUpdate);
    for (uint32_t i = 0; i < n; ++i, off += 4) {
        const auto x = w.u32(off);
        if (!x) {
            out.mark(1, "short: interface %" PRIu32 " of %" PRIu32 " is beyond the message", i + 1, n);
            return;
        }
        out.line(2, "listed if_index %-7" PRIu32 " 0x%08" PRIx32, i + 1, *x);
    }
    if (!print_fields(out, w, off, kAdjUpdateTail, v)) return;
    print_extra(out, w, off + 4, "request");
}

namespace {

// Lists the set bits of a VSAN bitmap as ranges (VSAN v is bit 0x80 >> v % 8
// of byte v / 8).
std::string vsan_ranges(std::span<const uint8_t> map) {
    std::string text;
    const size_t n = map.size() * 8;
    // No increment here: the body moves v past a clear bit or past a whole run. Bytes 60 01 (hex)
    // give "1-2,15", and a run may cross from one byte into the next.
    for (size_t v = 0; v < n;) {
        auto set = [&](size_t x) { return (map[x / 8] & (0x80u >> (x % 8))) != 0; };
        if (!set(v)) {
            ++v;
            continue;
        }
        size_t end = v;
        while (end + 1 < n && set(end + 1)) ++end;
        char buf[32];
        // The format for a single VSAN leaves the last argument unused, which printf-style
        // functions permit.
        std::snprintf(buf, sizeof buf, end == v ? "%s%zu" : "%s%zu-%zu", text.empty() ? "" : ",", v,
                      end);
        text += buf;
        v = end + 1;
    }
    return text.empty() ? "none" : text;
}

}  // namespace

void decode_adj_drops(Out &out, const Wire &w) {
    Values v;
    if (!print_fields(out, w, 0, kAdjDropsHead, v)) return;
    // The map follows the 16-byte head in both forms of the request, so the tail is at 528 and the
    // whole takes 536 bytes.
    constexpr size_t kMap = 16, kMapLen = 512;
    if (!w.has(kMap, kMapLen)) {
        out.mark(1, "short: the VSAN bitmap at offset 16 needs 512 bytes, the message has %zu",
                 w.size());
        return;
    }
    const auto map = w.part(kMap, kMapLen);
    // The same head word holds the VSAN number when this flag is set and the bitmap length
    // otherwise.
    if (v.get32("one_vsan_only") != 0) {
        out.line(1, "one VSAN: %" PRIu32, v.get32("vsan or bitmap length"));
        if (!all_zero(map)) out.mark(1, "the VSAN bitmap of a one-VSAN request is not zero");
    } else {
        if (v.get32("vsan or bitmap length") != kMapLen) {
            out.mark(1, "the bitmap length should be 512");
        }
        out.line(1, "VSANs set: %s", vsan_ranges(map).c_str());
    }
    if (!print_fields(out, w, kMap + kMapLen, kAdjDropsTail, v)) return;
    print_extra(out, w, kMap + kMapLen + 8, "request");
}


}  // namespace acl::decoder
