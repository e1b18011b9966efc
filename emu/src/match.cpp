// Match-based requests: update matching, move matching,
// update-match-and-program and search-and-overwrite.  Each applies its
// steps in order (a later pair sees what an earlier one did) and undoes them
// all when one fails.
#include "state.h"

namespace emu {

using namespace detail;
using wire::Reader;

namespace {

// Where each of `records` (views into `chunk_bytes`) sits in arena chunk
// `chunk`.
std::vector<Loc> locs_in(uint32_t chunk, std::span<const uint8_t> chunk_bytes,
                         const std::vector<std::span<const uint8_t>> &records, bool gen6) {
    std::vector<Loc> out;
    out.reserve(records.size());
    for (const auto &rec : records) {
        // The offset is a pointer difference, so every record must be a view into the very buffer
        // that chunk_bytes covers; views into a copy would give meaningless offsets.
        out.push_back(Loc{chunk, static_cast<uint32_t>(rec.data() - chunk_bytes.data()),
                          rec.size(), gen6});
    }
    return out;
}

// The two record lists of a segmented request (713, 704), split at the
// offset its header gives, checked against the header's two counts.
struct TwoLists {
    uint32_t seq = 0;
    uint8_t instance = 0, region = 0;
    std::vector<std::span<const uint8_t>> first, second;
};

// On failure out holds the finished reply and the result is empty. The returned lists are views
// into req, so that buffer has to outlive them.
std::optional<TwoLists> two_lists(std::span<const uint8_t> req, size_t header_len,
                                  const std::function<int(uint8_t, uint8_t)> &kind_of, Outcome &out) {
    Reader r(req);
    TwoLists lists;
    lists.seq = r.u32();
    r.skip(12);  // segment number, total size, final flag
    lists.instance = r.u8();
    lists.region = r.u8();
    r.skip(12);  // interface index, VSAN, flags
    const uint32_t n1 = r.u32();
    const uint32_t n2 = r.u32();
    // The other header fields take 38 bytes and the offset word 4, so a 42-byte header skips
    // nothing here and a 46-byte one skips 4. A header_len below 42 would wrap around.
    r.skip(header_len - 42);  // search-and-overwrite's auxiliary word
    const uint32_t offset = r.u32();
    if (!r.ok()) {
        out = fail(Layout::match, kMalformed, lists.seq);
        return std::nullopt;
    }
    // The instance is checked before kind_of runs, because the callers' kind_of creates the region
    // it is asked about.
    if (lists.instance > 1) {
        out = fail(Layout::match, kBadInstance, lists.seq);
        return std::nullopt;
    }
    const auto body = r.rest();
    const int kind = kind_of(lists.instance, lists.region);
    // The offset counts from the end of the header: with a 34-byte body and offset 17, each list
    // gets 17 bytes. The range test comes first because first() and subspan() require an offset
    // within the body.
    auto first = offset <= body.size() ? wire::read_records(body.first(offset), kind, false) : std::nullopt;
    auto second = offset <= body.size() ? wire::read_records(body.subspan(offset), kind, false) : std::nullopt;
    if (!first || !second || first->size() != n1 || second->size() != n2) {
        out = fail(Layout::match, kMalformed, lists.seq);
        return std::nullopt;
    }
    lists.first = std::move(*first);
    lists.second = std::move(*second);
    return lists;
}

}  // namespace

// The records come as pairs, one to search for and then its replacement. The count is of records,
// so two replacements arrive as count 4 and an odd count is malformed. The reply carries the
// number of entries replaced, followed by a TLV with the table's size.
Outcome Service::State::update_matching(uint32_t node, std::span<const uint8_t> req) {
    Reader r(req);
    const uint32_t seq = r.u32();
    const uint8_t instance = r.u8();
    const uint8_t region_id = r.u8();
    r.skip(8);  // interface index, flags
    const uint32_t count = r.u32();
    if (!r.ok()) return fail(Layout::match, kMalformed, seq);
    if (instance > 1) return fail(Layout::match, kBadInstance, seq);
    Region &region = this->region(node, instance, region_id);
    const auto body = r.rest();
    const auto records = wire::read_records(body, region.kind, false);
    if (!records || records->size() != count || count % 2 != 0) {
        return fail(Layout::match, kMalformed, seq);
    }
    // The replacements are kept from a copy of the request's records.
    const uint32_t chunk = arena.adopt(Bytes(body.begin(), body.end()));
    size_t replaced = 0;
    {
        Txn txn;
        std::vector<uint32_t> found;
        for (size_t i = 0; i < records->size(); i += 2) {
            region.table.find((*records)[i], found);
            if (found.empty()) {
                // The rollback must precede the drop: until it runs, entries replaced by earlier
                // pairs still point into the chunk, and the Txn's own scope ends only after the
                // return.
                txn.rollback();
                arena.drop_if_unused(chunk);
                return fail(Layout::match, kNotFound, seq);
            }
            const auto with = (*records)[i + 1];
            const Loc loc{chunk, static_cast<uint32_t>(with.data() - body.data()),
                          static_cast<uint16_t>(with.size()), false};
            for (uint32_t n : found) region.table.replace(n, loc, txn);
            replaced += found.size();
        }
        txn.commit();
    }
    arena.drop_if_unused(chunk);
    Bytes out = reply(Layout::match, 0, seq, static_cast<uint32_t>(replaced));
    const Bytes tlvs = swplat::tlv_array({swplat::tlv_u32(1, static_cast<uint32_t>(region.table.size()))});
    out.insert(out.end(), tlvs.begin(), tlvs.end());
    return Outcome{0, std::move(out)};
}

// Only locations move: all regions share one arena, so the bytes stay where they are and the
// destination gets the same Locs, appended at its end in the order they were found.
Outcome Service::State::move_matching(uint32_t node, std::span<const uint8_t> req) {
    Reader r(req);
    const uint32_t seq = r.u32();
    const uint8_t instance = r.u8();
    const uint8_t src_id = r.u8();
    const uint8_t dst_id = r.u8();
    r.skip(8);  // interface index, flags
    const uint32_t count = r.u32();
    if (!r.ok()) return fail(Layout::match, kMalformed, seq);
    if (instance > 1) return fail(Layout::match, kBadInstance, seq);
    // Either call may create a region; src stays valid through the second because regions are held
    // by pointer. Both may also turn out to be the same region.
    Region &src = region(node, instance, src_id);
    Region &dst = region(node, instance, dst_id);
    const auto records = wire::read_records(r.rest(), src.kind, false);
    if (!records || records->size() != count) return fail(Layout::match, kMalformed, seq);
    Txn txn;
    std::vector<Loc> moved;
    std::vector<uint32_t> found;
    for (const auto &rec : *records) {
        src.table.find(rec, found);
        // Returning here or at the capacity check leaves the Txn uncommitted, which undoes the
        // erasures made so far.
        if (found.empty()) return fail(Layout::match, kNotFound, seq);
        for (uint32_t n : found) {
            moved.push_back(src.table.loc(n));
            src.table.erase(n, &txn);
        }
    }
    // The check follows the erasures, so a move within one region does not count its records
    // twice: 10 entries of which 3 move give 7 + 3.
    if (dst.table.size() + moved.size() > dst.capacity) return fail(Layout::match, kTableFull, seq);
    dst.table.insert(dst.table.size(), moved, &txn);
    txn.commit();
    return ok(Layout::match, seq, static_cast<uint32_t>(moved.size()));
}

Outcome Service::State::update_and_program(uint32_t node, Bytes &&whole) {
    Outcome out;
    const auto kind_of = [&](uint8_t instance, uint8_t region_id) {
        return region(node, instance, region_id).kind;
    };
    const auto lists = two_lists(whole, 42, kind_of, out);
    if (!lists) return out;
    Region &region = this->region(node, lists->instance, lists->region);
    // Moving the request into the arena must keep its buffer in place, as moving a vector does:
    // the views in lists were taken before this line and are used after it.
    const uint32_t chunk = arena.adopt(std::move(whole));
    const auto program = locs_in(chunk, arena.chunk_bytes(chunk), lists->second, false);
    size_t removed = 0;
    uint32_t status = 0;
    {
        Txn txn;
        std::vector<uint32_t> found;
        for (const auto &rec : lists->first) {
            region.table.find(rec, found);
            if (found.empty()) {
                status = kNotFound;
                break;
            }
            for (uint32_t n : found) region.table.erase(n, &txn);
            removed += found.size();
        }
        // Room is judged after the removals: with capacity 100, 100 entries, 2 removed and 3 to
        // add, 98 + 3 is too many.
        if (status == 0 && region.table.size() + program.size() > region.capacity) status = kTableFull;
        if (status == 0) {
            region.table.insert(region.table.size(), program, &txn);
            txn.commit();
        }
    }
    // The Txn's scope has closed by now, so after a failure the table no longer refers to the
    // chunk and it can be dropped.
    arena.drop_if_unused(chunk);
    if (status != 0) return fail(Layout::match, status, lists->seq);
    return ok(Layout::match, lists->seq, static_cast<uint32_t>(removed));
}

Outcome Service::State::search_overwrite(uint32_t node, Bytes &&whole) {
    Outcome out;
    const auto kind_of = [&](uint8_t instance, uint8_t region_id) {
        return region(node, instance, region_id).kind;
    };
    const auto lists = two_lists(whole, 46, kind_of, out);
    if (!lists) return out;
    if (lists->first.size() != lists->second.size()) return fail(Layout::match, kMalformed, lists->seq);
    Region &region = this->region(node, lists->instance, lists->region);
    const uint32_t chunk = arena.adopt(std::move(whole));
    const auto overwrite = locs_in(chunk, arena.chunk_bytes(chunk), lists->second, false);
    size_t replaced = 0;
    uint32_t status = 0;
    {
        Txn txn;
        std::vector<uint32_t> found;
        for (size_t i = 0; i < lists->first.size() && status == 0; ++i) {
            region.table.find(lists->first[i], found);
            // On a miss found is empty, so the two lines below do nothing and the loop condition
            // ends the search; without a commit the earlier overwrites are undone.
            if (found.empty()) status = kNotFound;
            for (uint32_t n : found) region.table.replace(n, overwrite[i], txn);
            replaced += found.size();
        }
        if (status == 0) txn.commit();
    }
    arena.drop_if_unused(chunk);
    if (status != 0) return fail(Layout::match, status, lists->seq);
    return ok(Layout::match, lists->seq, static_cast<uint32_t>(replaced));
}

}  // namespace emu
