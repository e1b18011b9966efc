// Adjacency and flag requests: adjacency entry updates, adjacency sharing,
// the VSAN-mask and IVR-trap flips, adjacency drops and redirects.
#include "state.h"

namespace emu {

using namespace detail;
using wire::Reader;

// Handles the adjacency, sharing, flip, drop and redirect requests by keeping what they carried,
// without touching the TCAM tables. The handlers written out here read every fixed field first,
// then check length and reserved bytes, and store only after the checks, so a malformed request
// leaves the kept state as it was. Adjacency updates pile up per node in arrival order, while
// sharing, flips and drops keep only the latest value for their node or interface index.
Outcome Service::State::adjacency(uint32_t node, std::span<const uint8_t> req) {
    Reader r(req);
    const uint32_t seq = r.u32();
    Adjacency a;
    a.instance = r.u8();
    a.region = r.u8();
    a.if_index = r.u32();
    a.flags = r.u32();
    a.arg1 = r.u32();
    a.arg2 = r.u32();
    a.arg3 = r.u32();
    a.rec1 = r.u32();
    a.rec2 = r.u32();
    a.byte = r.u8();
    const uint8_t n = r.u8();
    // The exact length is checked before the loop trusts n: n = 2 must leave 12 bytes, two
    // interface indexes and four trailing bytes that have to be zero.
    if (!r.ok() || r.left() != 4u * n + 4u) return fail(Layout::match, kMalformed, seq);
    for (uint8_t i = 0; i < n; ++i) a.if_indexes.push_back(r.u32());
    if (!all_zero(r.rest())) return fail(Layout::match, kMalformed, seq);
    adjacencies[node].push_back(std::move(a));
    return Outcome{0, reply(Layout::match, 0, seq)};
}

Outcome Service::State::share_flip(uint32_t node, std::span<const uint8_t> req) {
    Reader r(req);
    const auto head = r.bytes(16);
    ShareFlip f;
    f.value = r.u32();
    f.flags = r.u32();
    const auto tail = r.bytes(8);
    // The first 16 bytes must all be zero, so there is no sequence number to echo and both replies
    // carry 0.
    if (!r.ok() || r.left() != 0 || !all_zero(head) || !all_zero(tail)) {
        return fail(Layout::basic, kMalformed, 0);
    }
    share_flips[node] = f;
    return Outcome{0, reply(Layout::basic, 0, 0)};
}

Outcome Service::State::flip(uint32_t node, uint32_t opcode, std::span<const uint8_t> req) {
    Reader r(req);
    const uint32_t seq = r.u32();
    const uint8_t reserved = r.u8();
    Flip f;
    f.byte1 = r.u8();
    f.byte2 = r.u8();
    f.byte3 = r.u8();
    f.flags = r.u32();
    if (!r.ok() || r.left() != 0 || reserved != 0) return fail(Layout::basic, kMalformed, seq);
    (opcode == 714 ? vsan_masks : ivr_traps)[node] = f;
    return Outcome{0, reply(Layout::basic, 0, seq)};
}

Outcome Service::State::redirect(std::span<const uint8_t> req) { return keep_three_words(req, redirects); }

Outcome Service::State::drops(std::span<const uint8_t> req) {
    Reader r(req);
    const uint32_t reserved = r.u32();
    const uint32_t if_index = r.u32();
    AdjDrops d;
    d.one_vsan_only = r.u32();
    const uint32_t vsan_or_len = r.u32();
    const auto bitmap = r.bytes(512);
    d.flags = r.u32();
    const uint32_t reserved2 = r.u32();
    if (!r.ok() || r.left() != 0 || reserved != 0 || reserved2 != 0) {
        return fail(Layout::basic, kMalformed, 0);
    }
    if (d.one_vsan_only != 0) {
        // In the single-VSAN form the word is the VSAN itself, and the unused bitmap must be zero.
        if (vsan_or_len > 4095 || !all_zero(bitmap)) return fail(Layout::basic, kMalformed, 0);
        d.vsans.push_back(static_cast<uint16_t>(vsan_or_len));
    } else {
        // In the bitmap form the same word must instead give the bitmap's length in bytes.
        if (vsan_or_len != 512) return fail(Layout::basic, kMalformed, 0);
        for (unsigned v = 0; v < 4096; ++v) {
            // Bits run from the most significant down: VSAN 10 is byte 1, bit 0x20, which the
            // shift by 2 moves to 0x80.
            if (((unsigned{bitmap[v / 8]} << (v % 8)) & 0x80u) != 0) d.vsans.push_back(static_cast<uint16_t>(v));
        }
    }
    adj_drops[if_index] = std::move(d);
    return Outcome{0, reply(Layout::basic, 0, 0)};
}

}  // namespace emu
