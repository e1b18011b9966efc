// Entry requests: TCAM initialisation, program, program at a location and
// delete (by match or at a location).
#include "state.h"

namespace emu {

using namespace detail;
using wire::Reader;

namespace {
constexpr uint32_t kDeleteCountsFromPayload = 0x4;
// A delete's scratch is kept for the next one up to this many records or hits.
constexpr size_t kMostScratch = size_t{1} << 16;
}  // namespace

Outcome Service::State::init(uint32_t node, std::span<const uint8_t> req) {
    Reader r(req);
    r.skip(4);
    const uint8_t instance = r.u8();
    const uint8_t n = r.u8();
    // The trailing blocks are checked by length only, 73 bytes each: n = 2 must leave exactly 146
    // bytes. Their contents are not read.
    if (!r.ok() || r.left() != size_t{n} * 73) return fail(Layout::basic, kMalformed, 0);
    if (instance > 1) return fail(Layout::basic, kBadInstance, 0);
    empty_node(node, instance);
    // Without this, the remaining segments of a request begun before the initialisation could
    // still complete and put its records into the emptied tables. Partial requests are not kept by
    // instance, so those for the node's other instance are dropped too.
    assembly.drop_node(node);
    ++init_counts[{node, instance}];
    return ok(Layout::basic, 0);
}

Outcome Service::State::program(uint32_t node, Bytes &&whole) {
    Reader r(whole);
    const uint32_t seq = r.u32();
    r.skip(12);  // segment number, total size, final flag
    const uint8_t instance = r.u8();
    const uint8_t region_id = r.u8();
    const uint32_t flags = r.u32();
    const bool gen6 = (flags & kGen6Flag) != 0;
    // The gen-6 form has one more word here, which shifts everything after it. Skipping the wrong
    // amount would read the count from the wrong place.
    r.skip(gen6 ? 8 : 4);  // gen-6 word, reserved
    const uint32_t count = r.u32();
    r.skip(8);  // interface index, VSAN
    if (!r.ok()) return fail(Layout::program, kMalformed, seq);
    if (instance > 1) return fail(Layout::program, kBadInstance, seq);
    Region &region = this->region(node, instance, region_id);
    // Taken before the rest is consumed, this is the offset of the first record: 38 bytes, or 42
    // with the gen-6 word.
    const uint32_t header_len = static_cast<uint32_t>(r.pos());
    const auto body = r.rest();
    const auto n = wire::check_records(body, region.kind, gen6);
    if (!n || *n != count) return fail(Layout::program, kMalformed, seq);
    // The batch goes in whole or not at all: at capacity 4096 with 4090 records held, 6 more fit
    // and 7 are refused.
    if (region.table.size() + *n > region.capacity) return fail(Layout::program, kTableFull, seq);
    // The request's buffer becomes the records' home: no copy.
    const uint32_t chunk = arena.adopt(std::move(whole));
    // Inserting at size() appends. The records are viewed again through the chunk because whole
    // has been moved from, and header_len is passed as well since they do not start at the chunk's
    // first byte.
    region.table.insert_run(region.table.size(), chunk, arena.chunk_bytes(chunk).subspan(header_len),
                            header_len, gen6, *n, nullptr);
    // A request with a count of 0 links no record to the chunk, which would otherwise be kept for
    // nothing.
    arena.drop_if_unused(chunk);
    return ok(Layout::program, seq);
}

Outcome Service::State::program_at_location(uint32_t node, std::span<const uint8_t> req) {
    Reader r(req);
    const uint32_t seq = r.u32();
    const uint8_t instance = r.u8();
    const uint8_t region_id = r.u8();
    r.skip(4);  // flags
    const uint32_t top2bottom = r.u32();
    r.skip(4);  // interface index
    const uint32_t location = r.u32();
    const uint32_t count = r.u32();
    if (!r.ok()) return fail(Layout::basic, kMalformed, seq);
    if (instance > 1) return fail(Layout::basic, kBadInstance, seq);
    Region &region = this->region(node, instance, region_id);
    const auto body = r.rest();
    const auto n = wire::check_records(body, region.kind, false);
    if (!n || *n != count) return fail(Layout::basic, kMalformed, seq);
    const size_t size = region.table.size();
    // location == size is allowed and means the far end. Anything larger must be refused here, or
    // size - location below would wrap.
    if (location > size) return fail(Layout::basic, kBadLocation, seq);
    if (size + *n > region.capacity) return fail(Layout::basic, kTableFull, seq);
    // The location counts from the top or from the bottom: with 10 records, location 3 inserts at
    // index 3 or at index 7, and location 0 from the bottom appends.
    const size_t at = top2bottom != 0 ? location : size - location;
    // Here the request is only a borrowed view, so the records are copied to give the arena its
    // own buffer. The header is left out, hence the offset 0 below.
    const uint32_t chunk = arena.adopt(Bytes(body.begin(), body.end()));
    region.table.insert_run(at, chunk, arena.chunk_bytes(chunk), 0, false, *n, nullptr);
    arena.drop_if_unused(chunk);
    return ok(Layout::basic, seq);
}

Outcome Service::State::remove(uint32_t node, std::span<const uint8_t> req) {
    Reader r(req);
    const uint32_t seq = r.u32();
    const uint8_t instance = r.u8();
    const uint8_t region_id = r.u8();
    const uint32_t flags = r.u32();
    if (!r.ok()) return fail(Layout::basic, kMalformed, seq);

    // The at-location form repeats sequence number, direction, interface
    // index and flags in its location part.
    Reader loc(req);
    loc.skip(10);
    const uint32_t one = loc.u32();
    const uint32_t if_index = loc.u32();
    const uint32_t vsan = loc.u32();
    loc.skip(4);
    const uint32_t seq2 = loc.u32();
    const uint8_t direction2 = loc.u8();
    const uint32_t location = loc.u32();
    const uint8_t aux = loc.u8();
    const uint32_t if_index2 = loc.u32();
    const uint32_t flags2 = loc.u32();
    if (loc.ok() && one == 1 && vsan == 4097 && region_id == 0 && seq2 == seq &&
        direction2 == instance && if_index2 == if_index && flags2 == flags) {
        if (instance > 1) return fail(Layout::basic, kBadInstance, seq);
        Region &region = this->region(node, instance, aux);
        const auto records = wire::read_records(loc.rest(), region.kind, false);
        if (!records || records->size() > 1) return fail(Layout::basic, kMalformed, seq);
        if (location >= region.table.size()) return fail(Layout::basic, kBadLocation, seq);
        const uint32_t at = region.table.at(location);
        if (!records->empty()) {
            const auto there = region.table.bytes(at);
            const auto want = records->front();
            if (!std::equal(there.begin(), there.end(), want.begin(), want.end())) {
                return fail(Layout::basic, kNotFound, seq);
            }
        }
        region.table.erase(at, nullptr);
        return ok(Layout::basic, seq);
    }

    const bool gen6 = (flags & kGen6Flag) != 0;
    if (gen6) r.skip(4);
    const uint32_t count = r.u32();
    r.skip(12);  // interface index, VSAN, reserved
    if (!r.ok()) return fail(Layout::basic, kMalformed, seq);
    if (instance > 1) return fail(Layout::basic, kBadInstance, seq);
    Region &region = this->region(node, instance, region_id);
    Scratch &k = scratch;
    // The scratch of a very large request goes on the way out, whatever the
    // answer (a key with many duplicates makes many hits).
    struct LetGo {
        Scratch &k;
        ~LetGo() {
            if (std::max(k.records.capacity(), k.hits.capacity()) > kMostScratch) k = Scratch{};
        }
    } let_go{k};
    if (!wire::read_records(r.rest(), region.kind, gen6, k.records) ||
        ((flags & kDeleteCountsFromPayload) == 0 && k.records.size() != count)) {
        return fail(Layout::basic, kMalformed, seq);
    }
    // Every record must be there before any goes; each is looked up once.
    region.table.find_many(k.records, k.hits, k.ends, k.where);
    for (size_t i = 0; i < k.ends.size(); ++i) {
        if (k.ends[i] == (i == 0 ? 0 : k.ends[i - 1])) return fail(Layout::basic, kNotFound, seq);
    }
    // A record named twice found the same nodes twice: erase_many skips
    // what is gone.
    region.table.erase_many(k.hits, k.where);
    return ok(Layout::basic, seq);
}

}  // namespace emu
