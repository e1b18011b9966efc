// The emulated ACL TCAM service: request dispatch by node, SAP and opcode,
// segment reassembly, the entry tables and the kept state of the other
// messages.  Every request is read with the bounded reader of wire.h; a
// handler that finds anything out of place answers with an error status and
// changes nothing.
#include <algorithm>
#include <cstdio>
#include <thread>
#include <tuple>

#include "wire.h"

namespace emu {
namespace {

using swplat::Bytes;
using wire::put32;
using wire::Reader;

constexpr uint32_t kGen6Flag = 0x00400000;
constexpr uint32_t kDeleteCountsFromPayload = 0x4;
constexpr uint32_t kGroupNodes[] = {0xff000001, 0xff000008, 0xff000009, 0xff000011};
constexpr uint32_t kLinecardSaps[] = {906, 940, 1472, 1473};

// How a request is answered.
enum class Layout {
    basic,    // status, 0, seq
    program,  // status, 0, seq, 0
    match,    // reply_word0, status, 0, seq [, TLV array]
    dump,     // status, 0, seq, 16 zero bytes, count, size, records
    shadow,   // status, 0, seq, 8 zero bytes, text, NUL
    sloc,     // status, 0, seq, size, capacity
};

// Where a request is taken.
enum class Where { linecard, fixed_906, fixed_940, fixed_0, download };

struct Opcode {
    uint32_t opcode;
    Layout layout;
    bool seq_first;  // the request starts with its sequence number
    Where where;
    Where also;      // a second place (same as `where` when none)
};

constexpr Opcode kOpcodes[] = {
    {217, Layout::basic, false, Where::linecard, Where::linecard},
    {700, Layout::basic, false, Where::linecard, Where::linecard},
    {701, Layout::program, true, Where::linecard, Where::linecard},
    {703, Layout::basic, true, Where::linecard, Where::linecard},
    {704, Layout::match, true, Where::linecard, Where::linecard},
    {706, Layout::dump, true, Where::fixed_906, Where::fixed_906},
    {707, Layout::shadow, true, Where::linecard, Where::fixed_906},
    {708, Layout::basic, false, Where::linecard, Where::linecard},
    {709, Layout::match, true, Where::linecard, Where::linecard},
    {710, Layout::basic, true, Where::linecard, Where::linecard},
    {713, Layout::match, true, Where::linecard, Where::linecard},
    {714, Layout::basic, true, Where::linecard, Where::linecard},
    {715, Layout::match, true, Where::linecard, Where::linecard},
    {716, Layout::match, true, Where::linecard, Where::linecard},
    {717, Layout::basic, false, Where::fixed_940, Where::fixed_940},
    {718, Layout::basic, false, Where::linecard, Where::linecard},
    {1324, Layout::basic, false, Where::download, Where::download},
    {1333, Layout::basic, false, Where::linecard, Where::linecard},
    {1340, Layout::basic, false, Where::fixed_906, Where::fixed_906},
    {1341, Layout::sloc, true, Where::fixed_906, Where::fixed_906},
    {1342, Layout::basic, false, Where::fixed_0, Where::fixed_0},
    {1343, Layout::basic, false, Where::fixed_906, Where::fixed_906},
};

const Opcode *find_opcode(uint32_t opcode, Where where) {
    for (const Opcode &o : kOpcodes) {
        if (o.opcode == opcode && (o.where == where || o.also == where)) return &o;
    }
    return nullptr;
}

Where where_of(uint32_t node, uint32_t sap) {
    if (node == kFixedNode) return sap == 906 ? Where::fixed_906 : sap == 940 ? Where::fixed_940 : Where::fixed_0;
    if (node == kDownloadNode) return Where::download;
    return Where::linecard;
}

bool is_group(uint32_t node) { return (node & 0xff000000u) == 0xff000000u; }

uint32_t seq_of(std::span<const uint8_t> req, const Opcode *op) {
    if (op == nullptr || !op->seq_first) return 0;
    Reader r(req);
    const uint32_t seq = r.u32();
    return r.ok() ? seq : 0;
}

Bytes reply(Layout layout, uint32_t status, uint32_t seq, uint32_t word0 = 0) {
    Bytes out;
    if (layout == Layout::match) {
        put32(out, word0);
        put32(out, status);
        put32(out, 0);
        put32(out, seq);
        return out;
    }
    put32(out, status);
    put32(out, 0);
    put32(out, seq);
    switch (layout) {
    case Layout::program: put32(out, 0); break;
    case Layout::dump: out.resize(36, 0); break;
    case Layout::shadow: out.resize(21, 0); break;
    case Layout::sloc: out.resize(20, 0); break;
    default: break;
    }
    return out;
}

bool all_zero(std::span<const uint8_t> b) {
    return std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; });
}

// What a handler decided: a status and the reply (none: answer nothing).
struct Outcome {
    uint32_t status = 0;
    std::optional<Bytes> reply;
};

struct RegionKey {
    uint32_t node;
    uint8_t instance;
    uint8_t region;
    auto operator<=>(const RegionKey &) const = default;
};

struct Region {
    std::vector<Record> records;
    size_t capacity = kDefaultCapacity;
    int kind = 0;
};

struct AssemblyKey {
    uintptr_t sender;
    uint32_t node;
    uint32_t opcode;
    uint32_t seq;
    auto operator<=>(const AssemblyKey &) const = default;
};

struct Assembly {
    uint32_t next = 2;
    uint32_t total = 0;
    Bytes header;  // the first segment's header
    Bytes body;
};

struct NodeFaults {
    Faults faults;
    size_t refused = 0;
};

bool same(const Record &a, const Record &b) { return a.bytes == b.bytes; }

}  // namespace

struct Service::State {
    std::vector<uint32_t> linecards;
    std::map<RegionKey, Region> regions;
    std::map<std::pair<uint32_t, uint8_t>, size_t> init_counts;
    std::map<uint32_t, NodeFaults> faults;
    std::map<AssemblyKey, Assembly> assemblies;
    uintptr_t sender = 0;
    std::vector<Handled> handled;

    std::map<uint32_t, Flip> vsan_masks, ivr_traps;
    std::map<uint32_t, ShareFlip> share_flips;
    std::map<uint32_t, std::vector<Adjacency>> adjacencies;
    std::map<uint32_t, AdjDrops> adj_drops;
    std::vector<Redirect> redirects;
    std::map<uint32_t, std::vector<Bytes>> fcoe;
    std::vector<FibNotice> fib;
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> routes;
    std::vector<Download> downloads;
    std::map<uint32_t, Usage> usage;

    Region &region(uint32_t node, uint8_t instance, uint8_t region_id) {
        return regions[RegionKey{node, instance, region_id}];
    }
    bool has_linecard(uint32_t node) const {
        return std::find(linecards.begin(), linecards.end(), node) != linecards.end();
    }
    std::optional<int32_t> entry_kind(uint32_t node, uint32_t instance, uint32_t region_id) const {
        if (instance > 0xff || region_id > 0xff) return std::nullopt;
        const auto kind_at = [&](uint32_t n) {
            const auto it = regions.find(RegionKey{n, static_cast<uint8_t>(instance),
                                                   static_cast<uint8_t>(region_id)});
            return it == regions.end() ? 0 : it->second.kind;
        };
        if (has_linecard(node)) return kind_at(node);
        if (!is_group(node) || linecards.empty()) return std::nullopt;
        const int first = kind_at(linecards.front());
        for (uint32_t member : linecards) {
            if (kind_at(member) != first) return std::nullopt;
        }
        return first;
    }

    std::optional<swplat::Reply> answer(uint32_t node, uint32_t sap, uint32_t opcode,
                                        std::span<const uint8_t> req);
    Outcome dispatch(uint32_t node, Where where, uint32_t opcode, std::span<const uint8_t> req);

    // The two record lists of a segmented request (713, 704), split at the
    // offset its header gives, checked against the header's two counts.
    struct TwoLists {
        uint32_t seq = 0;
        Region *region = nullptr;
        std::vector<Record> first, second;
    };
    std::optional<TwoLists> two_lists(uint32_t node, uint32_t opcode, std::span<const uint8_t> req,
                                      size_t header_len, Outcome &out);

    // Segmented requests: the whole request once the final segment is in.
    std::optional<Bytes> reassemble(uint32_t node, uint32_t opcode, std::span<const uint8_t> req,
                                    size_t header_len, Outcome &out);

    Outcome init(uint32_t node, std::span<const uint8_t> req);
    Outcome program(uint32_t node, std::span<const uint8_t> req);
    Outcome program_at_location(uint32_t node, std::span<const uint8_t> req);
    Outcome remove(uint32_t node, std::span<const uint8_t> req);
    Outcome update_matching(uint32_t node, std::span<const uint8_t> req);
    Outcome move_matching(uint32_t node, std::span<const uint8_t> req);
    Outcome update_and_program(uint32_t node, std::span<const uint8_t> req);
    Outcome search_overwrite(uint32_t node, std::span<const uint8_t> req);
    Outcome adjacency(uint32_t node, std::span<const uint8_t> req);
    Outcome share_flip(uint32_t node, std::span<const uint8_t> req);
    Outcome flip(uint32_t node, uint32_t opcode, std::span<const uint8_t> req);
    Outcome usage_msg(uint32_t node, std::span<const uint8_t> req);
    Outcome fcoe_interface(uint32_t node, std::span<const uint8_t> req);
    Outcome shadow(uint32_t node, std::span<const uint8_t> req);
    Outcome dump(std::span<const uint8_t> req);
    Outcome sloc(std::span<const uint8_t> req);
    Outcome interop4(std::span<const uint8_t> req);
    Outcome redirect(std::span<const uint8_t> req);
    Outcome drops(std::span<const uint8_t> req);
    Outcome fib_notice(std::span<const uint8_t> req);
    Outcome download(std::span<const uint8_t> req);
};

namespace {

Outcome fail(Layout layout, uint32_t status, uint32_t seq) {
    return Outcome{status, reply(layout, status, seq)};
}

// A request of exactly three words, kept as a record of three u32 in wire
// order.
template <class T>
Outcome keep_three_words(std::span<const uint8_t> req, std::vector<T> &into) {
    Reader r(req);
    const uint32_t a = r.u32(), b = r.u32(), c = r.u32();
    if (!r.ok() || r.left() != 0) return fail(Layout::basic, kMalformed, 0);
    into.push_back(T{a, b, c});
    return Outcome{0, reply(Layout::basic, 0, 0)};
}

// Replaces, in `table`, every record equal to `match` by `with` (or removes
// it when `with` is null); the number of records it touched.
size_t replace_all(std::vector<Record> &table, const Record &match, const Record *with) {
    size_t n = 0;
    for (auto it = table.begin(); it != table.end();) {
        if (!same(*it, match)) {
            ++it;
            continue;
        }
        ++n;
        if (with != nullptr) {
            *it++ = *with;
        } else {
            it = table.erase(it);
        }
    }
    return n;
}

}  // namespace

std::optional<swplat::Reply> Service::State::answer(uint32_t node, uint32_t sap, uint32_t opcode,
                                                    std::span<const uint8_t> req) {
    const Where where = where_of(node, sap);
    const Opcode *op = find_opcode(opcode, where);
    NodeFaults &nf = faults[node];
    Handled h{node, sap, opcode, 0, false};
    if (nf.faults.silent) {
        handled.push_back(h);
        return std::nullopt;
    }
    if (nf.faults.delay.count() > 0) std::this_thread::sleep_for(nf.faults.delay);

    Outcome out;
    if (nf.faults.nth > 0 && --nf.faults.nth == 0) {
        const uint32_t status = nf.faults.nth_status;
        out = fail(op != nullptr ? op->layout : Layout::basic, status, seq_of(req, op));
    } else if (is_group(node)) {
        // Every linecard takes it; the first failing member's reply wins.
        bool have = false;
        for (uint32_t member : linecards) {
            Outcome o = dispatch(member, where, opcode, req);
            if (!have || (o.status != 0 && out.status == 0)) out = std::move(o);
            have = true;
        }
        if (!have) out = fail(Layout::basic, kNotFound, seq_of(req, op));
    } else {
        out = dispatch(node, where, opcode, req);
    }
    h.status = out.status;
    h.replied = out.reply.has_value();
    handled.push_back(h);
    if (!out.reply) return std::nullopt;
    return swplat::Reply(std::move(*out.reply));
}

Outcome Service::State::dispatch(uint32_t node, Where where, uint32_t opcode,
                                 std::span<const uint8_t> req) {
    const Opcode *op = find_opcode(opcode, where);
    if (op == nullptr) return fail(Layout::basic, kUnknownOpcode, 0);
    switch (opcode) {
    case 700: return init(node, req);
    case 701: return program(node, req);
    case 703: return remove(node, req);
    case 704: return search_overwrite(node, req);
    case 706: return dump(req);
    case 707: return shadow(where == Where::linecard ? node : 0, req);
    case 708: return share_flip(node, req);
    case 709: return update_matching(node, req);
    case 710: return program_at_location(node, req);
    case 713: return update_and_program(node, req);
    case 714:
    case 217: return flip(node, opcode, req);
    case 715: return move_matching(node, req);
    case 716: return adjacency(node, req);
    case 717: return drops(req);
    case 718: return usage_msg(node, req);
    case 1324: return download(req);
    case 1333: return fcoe_interface(node, req);
    case 1340: return interop4(req);
    case 1341: return sloc(req);
    case 1342: return fib_notice(req);
    case 1343: return redirect(req);
    default: return fail(op->layout, kUnknownOpcode, seq_of(req, op));
    }
}

std::optional<Bytes> Service::State::reassemble(uint32_t node, uint32_t opcode,
                                                std::span<const uint8_t> req, size_t header_len,
                                                Outcome &out) {
    const Layout layout = find_opcode(opcode, Where::linecard)->layout;
    Reader r(req);
    const uint32_t seq = r.u32();
    const uint32_t segment = r.u32();
    const uint32_t total = r.u32();
    const uint32_t final_seg = r.u32();
    if (!r.ok() || req.size() < header_len || final_seg > 1) {
        out = fail(layout, kMalformed, seq);
        return std::nullopt;
    }
    const auto header = req.first(header_len);
    const auto slice = req.subspan(header_len);
    const AssemblyKey key{sender, node, opcode, seq};
    auto it = assemblies.find(key);

    if (segment == 1 && final_seg == 1 && total == 0 && it == assemblies.end()) {
        return Bytes(req.begin(), req.end());  // taken whole (high priority)
    }
    auto bad = [&] {
        if (it != assemblies.end()) assemblies.erase(it);
        out = fail(layout, kBadSegment, seq);
        return std::nullopt;
    };
    if (total < header_len) return bad();
    if (segment == 1) {
        if (it != assemblies.end()) return bad();  // a second first segment
        Assembly a;
        a.total = total;
        a.header.assign(header.begin(), header.end());
        it = assemblies.emplace(key, std::move(a)).first;
    } else {
        if (it == assemblies.end() || segment != it->second.next) return bad();  // gap or duplicate
        ++it->second.next;
    }
    Assembly &a = it->second;
    // Every segment repeats the first one's header but for its number and
    // the final flag.
    if (total != a.total || !std::equal(header.begin() + 16, header.end(), a.header.begin() + 16) ||
        slice.size() > a.total - header_len - a.body.size()) {
        return bad();
    }
    a.body.insert(a.body.end(), slice.begin(), slice.end());
    if (final_seg == 0) {
        out = Outcome{0, std::nullopt};
        return std::nullopt;
    }
    if (a.body.size() != a.total - header_len) return bad();
    Bytes whole = std::move(a.header);
    whole.insert(whole.end(), a.body.begin(), a.body.end());
    assemblies.erase(it);
    return whole;
}

Outcome Service::State::init(uint32_t node, std::span<const uint8_t> req) {
    Reader r(req);
    r.skip(4);
    const uint8_t instance = r.u8();
    const uint8_t n = r.u8();
    if (!r.ok() || r.left() != size_t{n} * 73) return fail(Layout::basic, kMalformed, 0);
    if (instance > 1) return fail(Layout::basic, kBadInstance, 0);
    for (auto &[key, region] : regions) {
        if (key.node == node && key.instance == instance) region.records.clear();
    }
    ++init_counts[{node, instance}];
    return Outcome{0, reply(Layout::basic, 0, 0)};
}

Outcome Service::State::program(uint32_t node, std::span<const uint8_t> req) {
    Reader peek(req);
    peek.skip(18);
    const uint32_t peek_flags = peek.u32();
    const bool gen6 = peek.ok() && (peek_flags & kGen6Flag) != 0;
    Outcome out;
    const auto whole = reassemble(node, 701, req, gen6 ? 42 : 38, out);
    if (!whole) return out;
    Reader r(*whole);
    const uint32_t seq = r.u32();
    r.skip(12);  // segment number, total size, final flag
    const uint8_t instance = r.u8();
    const uint8_t region_id = r.u8();
    r.skip(gen6 ? 12 : 8);  // flags, gen-6 word, reserved
    const uint32_t count = r.u32();
    r.skip(8);  // interface index, VSAN
    if (instance > 1) return fail(Layout::program, kBadInstance, seq);
    Region &region = this->region(node, instance, region_id);
    const auto records = wire::read_records(r.rest(), region.kind, gen6);
    if (!records || records->size() != count) return fail(Layout::program, kMalformed, seq);
    if (region.records.size() + records->size() > region.capacity) {
        return fail(Layout::program, kTableFull, seq);
    }
    region.records.insert(region.records.end(), records->begin(), records->end());
    return Outcome{0, reply(Layout::program, 0, seq)};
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
    const auto records = wire::read_records(r.rest(), region.kind, false);
    if (!records || records->size() != count) return fail(Layout::basic, kMalformed, seq);
    const size_t size = region.records.size();
    if (location > size) return fail(Layout::basic, kBadLocation, seq);
    if (size + records->size() > region.capacity) return fail(Layout::basic, kTableFull, seq);
    const size_t at = top2bottom != 0 ? location : size - location;
    region.records.insert(region.records.begin() + static_cast<std::ptrdiff_t>(at),
                          records->begin(), records->end());
    return Outcome{0, reply(Layout::basic, 0, seq)};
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
        if (location >= region.records.size()) return fail(Layout::basic, kBadLocation, seq);
        if (!records->empty() && !same(records->front(), region.records[location])) {
            return fail(Layout::basic, kNotFound, seq);
        }
        region.records.erase(region.records.begin() + static_cast<std::ptrdiff_t>(location));
        return Outcome{0, reply(Layout::basic, 0, seq)};
    }

    const bool gen6 = (flags & kGen6Flag) != 0;
    if (gen6) r.skip(4);
    const uint32_t count = r.u32();
    r.skip(12);  // interface index, VSAN, reserved
    if (!r.ok()) return fail(Layout::basic, kMalformed, seq);
    if (instance > 1) return fail(Layout::basic, kBadInstance, seq);
    Region &region = this->region(node, instance, region_id);
    const auto records = wire::read_records(r.rest(), region.kind, gen6);
    if (!records || ((flags & kDeleteCountsFromPayload) == 0 && records->size() != count)) {
        return fail(Layout::basic, kMalformed, seq);
    }
    std::vector<Record> table = region.records;
    for (const Record &rec : *records) {
        const bool present = std::any_of(region.records.begin(), region.records.end(),
                                         [&](const Record &x) { return same(x, rec); });
        if (!present) return fail(Layout::basic, kNotFound, seq);
        replace_all(table, rec, nullptr);
    }
    region.records = std::move(table);
    return Outcome{0, reply(Layout::basic, 0, seq)};
}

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
    const auto records = wire::read_records(r.rest(), region.kind, false);
    if (!records || records->size() != count || count % 2 != 0) {
        return fail(Layout::match, kMalformed, seq);
    }
    std::vector<Record> table = region.records;
    size_t replaced = 0;
    for (size_t i = 0; i < records->size(); i += 2) {
        const size_t n = replace_all(table, (*records)[i], &(*records)[i + 1]);
        if (n == 0) return fail(Layout::match, kNotFound, seq);
        replaced += n;
    }
    region.records = std::move(table);
    Bytes out = reply(Layout::match, 0, seq, static_cast<uint32_t>(replaced));
    const Bytes tlvs = swplat::tlv_array(
        {swplat::tlv_u32(1, static_cast<uint32_t>(region.records.size()))});
    out.insert(out.end(), tlvs.begin(), tlvs.end());
    return Outcome{0, std::move(out)};
}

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
    Region &src = region(node, instance, src_id);
    Region &dst = region(node, instance, dst_id);
    const auto records = wire::read_records(r.rest(), src.kind, false);
    if (!records || records->size() != count) return fail(Layout::match, kMalformed, seq);
    std::vector<Record> from = src.records;
    std::vector<Record> moved;
    for (const Record &rec : *records) {
        const size_t n = replace_all(from, rec, nullptr);
        if (n == 0) return fail(Layout::match, kNotFound, seq);
        moved.insert(moved.end(), n, rec);
    }
    std::vector<Record> to = src_id == dst_id ? from : dst.records;
    if (to.size() + moved.size() > dst.capacity) return fail(Layout::match, kTableFull, seq);
    to.insert(to.end(), moved.begin(), moved.end());
    if (src_id != dst_id) src.records = std::move(from);
    dst.records = std::move(to);
    return Outcome{0, reply(Layout::match, 0, seq, static_cast<uint32_t>(moved.size()))};
}

std::optional<Service::State::TwoLists> Service::State::two_lists(uint32_t node, uint32_t opcode,
                                                                   std::span<const uint8_t> req,
                                                                   size_t header_len, Outcome &out) {
    const auto whole = reassemble(node, opcode, req, header_len, out);
    if (!whole) return std::nullopt;
    Reader r(*whole);
    TwoLists lists;
    lists.seq = r.u32();
    r.skip(12);  // segment number, total size, final flag
    const uint8_t instance = r.u8();
    const uint8_t region_id = r.u8();
    r.skip(12);  // interface index, VSAN, flags
    const uint32_t n1 = r.u32();
    const uint32_t n2 = r.u32();
    r.skip(header_len - 42);  // search-and-overwrite's auxiliary word
    const uint32_t offset = r.u32();
    if (instance > 1) {
        out = fail(Layout::match, kBadInstance, lists.seq);
        return std::nullopt;
    }
    const auto body = r.rest();
    lists.region = &region(node, instance, region_id);
    auto first = offset <= body.size() ? wire::read_records(body.first(offset), lists.region->kind, false)
                                       : std::nullopt;
    auto second = offset <= body.size()
                      ? wire::read_records(body.subspan(offset), lists.region->kind, false)
                      : std::nullopt;
    if (!first || !second || first->size() != n1 || second->size() != n2) {
        out = fail(Layout::match, kMalformed, lists.seq);
        return std::nullopt;
    }
    lists.first = std::move(*first);
    lists.second = std::move(*second);
    return lists;
}

Outcome Service::State::update_and_program(uint32_t node, std::span<const uint8_t> req) {
    Outcome out;
    const auto lists = two_lists(node, 713, req, 42, out);
    if (!lists) return out;
    Region &region = *lists->region;
    std::vector<Record> table = region.records;
    size_t removed = 0;
    for (const Record &rec : lists->first) {
        const size_t n = replace_all(table, rec, nullptr);
        if (n == 0) return fail(Layout::match, kNotFound, lists->seq);
        removed += n;
    }
    if (table.size() + lists->second.size() > region.capacity) {
        return fail(Layout::match, kTableFull, lists->seq);
    }
    table.insert(table.end(), lists->second.begin(), lists->second.end());
    region.records = std::move(table);
    return Outcome{0, reply(Layout::match, 0, lists->seq, static_cast<uint32_t>(removed))};
}

Outcome Service::State::search_overwrite(uint32_t node, std::span<const uint8_t> req) {
    Outcome out;
    const auto lists = two_lists(node, 704, req, 46, out);
    if (!lists) return out;
    if (lists->first.size() != lists->second.size()) return fail(Layout::match, kMalformed, lists->seq);
    Region &region = *lists->region;
    std::vector<Record> table = region.records;
    size_t replaced = 0;
    for (size_t i = 0; i < lists->first.size(); ++i) {
        const size_t n = replace_all(table, lists->first[i], &lists->second[i]);
        if (n == 0) return fail(Layout::match, kNotFound, lists->seq);
        replaced += n;
    }
    region.records = std::move(table);
    return Outcome{0, reply(Layout::match, 0, lists->seq, static_cast<uint32_t>(replaced))};
}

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

Outcome Service::State::usage_msg(uint32_t node, std::span<const uint8_t> req) {
    Reader r(req);
    Usage u;
    u.slot = r.u8();
    u.value = r.u32();
    const uint32_t one = r.u32();
    if (!r.ok() || r.left() != 0 || one != 1) return fail(Layout::basic, kMalformed, 0);
    usage[node] = u;
    return Outcome{0, reply(Layout::basic, 0, 0)};
}

Outcome Service::State::fcoe_interface(uint32_t node, std::span<const uint8_t> req) {
    if (req.size() != 12) return fail(Layout::basic, kMalformed, 0);
    fcoe[node].emplace_back(req.begin(), req.end());
    return Outcome{0, reply(Layout::basic, 0, 0)};
}

Outcome Service::State::shadow(uint32_t node, std::span<const uint8_t> req) {
    Reader r(req);
    const uint32_t seq = r.u32();
    const uint32_t print_all = r.u32();
    const uint8_t vemra = r.u8();
    const uint8_t instance = r.u8();
    r.skip(4);  // flags
    const uint32_t value = r.u32();
    if (!r.ok() || r.left() != 0) return fail(Layout::shadow, kMalformed, seq);
    if (instance > 1) return fail(Layout::shadow, kBadInstance, seq);
    if (node == 0) node = Service::node_of_slot(vemra);
    if (!has_linecard(node)) return fail(Layout::shadow, kNotFound, seq);

    std::string text;
    char line[96];
    std::snprintf(line, sizeof line, "shadow TCAM: node 0x%x, TCAM instance %u\n",
                  static_cast<unsigned>(node), static_cast<unsigned>(instance));
    text += line;
    size_t shown = 0;
    for (const auto &[key, region] : regions) {
        if (key.node != node || key.instance != instance) continue;
        if (print_all != 0 ? region.records.empty() : key.region != value) continue;
        ++shown;
        std::snprintf(line, sizeof line, "region %u (kind %d): %zu of %zu entries\n",
                      static_cast<unsigned>(key.region), region.kind, region.records.size(),
                      region.capacity);
        text += line;
        for (size_t i = 0; i < region.records.size(); ++i) {
            std::snprintf(line, sizeof line, "  [%zu] ", i);
            text += line;
            text += describe_record(region.kind, region.records[i]);
            text += '\n';
        }
    }
    if (shown == 0) text += "no entries\n";
    Bytes out = reply(Layout::shadow, 0, seq);
    out.pop_back();  // the empty text's NUL
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    return Outcome{0, std::move(out)};
}

Outcome Service::State::dump(std::span<const uint8_t> req) {
    Reader r(req);
    const uint32_t seq = r.u32();
    const uint8_t slot = r.u8();
    const uint8_t instance = r.u8();
    const uint8_t region_id = r.u8();
    const uint32_t first = r.u32();
    const uint32_t most = r.u32();
    if (!r.ok() || r.left() != 0) return fail(Layout::dump, kMalformed, seq);
    if (instance > 1) return fail(Layout::dump, kBadInstance, seq);
    const uint32_t node = Service::node_of_slot(slot);
    if (!has_linecard(node)) return fail(Layout::dump, kNotFound, seq);
    const auto &records = region(node, instance, region_id).records;
    const size_t from = std::min<size_t>(first, records.size());
    const size_t n = std::min<size_t>(records.size() - from, most == 0 ? records.size() : most);
    Bytes out;
    put32(out, 0);
    put32(out, 0);
    put32(out, seq);
    out.resize(28, 0);
    put32(out, static_cast<uint32_t>(n));
    put32(out, static_cast<uint32_t>(records.size()));
    for (size_t i = from; i < from + n; ++i) {
        out.insert(out.end(), records[i].bytes.begin(), records[i].bytes.end());
    }
    return Outcome{0, std::move(out)};
}

Outcome Service::State::sloc(std::span<const uint8_t> req) {
    Reader r(req);
    const uint32_t seq = r.u32();
    const uint8_t instance = r.u8();
    const uint8_t region_id = r.u8();
    const uint32_t slot = r.u32();
    r.skip(4);
    if (!r.ok() || r.left() != 0 || slot > 0xff) return fail(Layout::sloc, kMalformed, seq);
    if (instance > 1) return fail(Layout::sloc, kBadInstance, seq);
    const uint32_t node = Service::node_of_slot(static_cast<uint8_t>(slot));
    if (!has_linecard(node)) return fail(Layout::sloc, kNotFound, seq);
    const Region &reg = region(node, instance, region_id);
    Bytes out = reply(Layout::basic, 0, seq);
    put32(out, static_cast<uint32_t>(reg.records.size()));
    put32(out, static_cast<uint32_t>(reg.capacity));
    return Outcome{0, std::move(out)};
}

Outcome Service::State::interop4(std::span<const uint8_t> req) {
    Reader r(req);
    const uint32_t program = r.u32();
    const uint32_t vsan = r.u32();
    const uint8_t domain = r.u8();
    const uint32_t flags = r.u32();
    if (!r.ok() || r.left() != 0) return fail(Layout::basic, kMalformed, 0);
    if (program == 1) {
        routes[{vsan, domain}] = flags;
    } else if (routes.erase({vsan, domain}) == 0) {
        return fail(Layout::basic, kNotFound, 0);
    }
    return Outcome{0, reply(Layout::basic, 0, 0)};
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
        if (vsan_or_len > 4095 || !all_zero(bitmap)) return fail(Layout::basic, kMalformed, 0);
        d.vsans.push_back(static_cast<uint16_t>(vsan_or_len));
    } else {
        if (vsan_or_len != 512) return fail(Layout::basic, kMalformed, 0);
        for (unsigned v = 0; v < 4096; ++v) {
            if (((unsigned{bitmap[v / 8]} << (v % 8)) & 0x80u) != 0) d.vsans.push_back(static_cast<uint16_t>(v));
        }
    }
    adj_drops[if_index] = std::move(d);
    return Outcome{0, reply(Layout::basic, 0, 0)};
}

Outcome Service::State::fib_notice(std::span<const uint8_t> req) { return keep_three_words(req, fib); }

Outcome Service::State::download(std::span<const uint8_t> req) {
    Reader r(req);
    Download d;
    d.arg1 = r.u32();
    const uint32_t twelve = r.u32();
    d.arg2 = r.u32();
    if (!r.ok() || r.left() != 0 || twelve != 12) return fail(Layout::basic, kMalformed, 0);
    downloads.push_back(d);
    return Outcome{0, reply(Layout::basic, 0, 0)};
}

// ---------------------------------------------------------------- Service

const char *status_name(uint32_t status) {
    switch (status) {
    case kOk: return "ok";
    case kTableFull: return "table full";
    case kBadSegment: return "bad segment";
    case kMalformed: return "malformed request";
    case kUnknownOpcode: return "unknown opcode";
    case kBadInstance: return "bad TCAM instance";
    case kNotFound: return "no matching entry";
    case kBadLocation: return "location beyond the table";
    default: return nullptr;
    }
}

namespace {
void attach(const std::shared_ptr<Service::State> &st, uint32_t node, uint32_t sap) {
    std::weak_ptr<Service::State> weak = st;
    swplat::set_responder(node, sap, [weak, node, sap](uint32_t opcode, std::span<const uint8_t> req)
                                         -> std::optional<swplat::Reply> {
        auto s = weak.lock();
        if (!s) return std::nullopt;  // the service is gone: nobody answers
        return s->answer(node, sap, opcode, req);
    });
}
}  // namespace

Service::Service() : state_(std::make_shared<State>()) {
    for (uint32_t sap : {906u, 940u, 0u}) attach(state_, kFixedNode, sap);
    attach(state_, kDownloadNode, 22);
    for (uint32_t g : kGroupNodes) {
        for (uint32_t sap : kLinecardSaps) attach(state_, g, sap);
    }
    std::weak_ptr<State> weak = state_;
    swplat::set_send_gate([weak](mts_handle h, const mts_addr &dst, uint32_t) -> int {
        auto s = weak.lock();
        if (!s) return 0;
        s->sender = reinterpret_cast<uintptr_t>(h);
        auto it = s->faults.find(dst.node);
        if (it == s->faults.end() || !it->second.faults.refuse) return 0;
        NodeFaults &nf = it->second;
        if (nf.faults.refuse_count != 0 && nf.refused >= nf.faults.refuse_count) return 0;
        ++nf.refused;
        return *nf.faults.refuse;
    });
}

Service::~Service() { swplat::set_send_gate({}); }

void Service::add_linecard(uint32_t node) {
    if (!state_->has_linecard(node)) state_->linecards.push_back(node);
    for (uint32_t sap : kLinecardSaps) attach(state_, node, sap);
}

const std::vector<Record> &Service::entries(uint32_t node, uint8_t instance, uint8_t region) const {
    static const std::vector<Record> kNone;
    auto it = state_->regions.find(RegionKey{node, instance, region});
    return it == state_->regions.end() ? kNone : it->second.records;
}

size_t Service::capacity(uint32_t node, uint8_t instance, uint8_t region) const {
    auto it = state_->regions.find(RegionKey{node, instance, region});
    return it == state_->regions.end() ? kDefaultCapacity : it->second.capacity;
}

void Service::set_capacity(uint32_t node, uint8_t instance, uint8_t region, size_t capacity) {
    state_->region(node, instance, region).capacity = capacity;
}

void Service::set_entry_kind(uint32_t node, uint8_t instance, uint8_t region, int kind) {
    state_->region(node, instance, region).kind = kind == 0 ? 0 : 1;
}

std::optional<int32_t> Service::entry_kind(uint32_t node, uint32_t instance, uint32_t region) const {
    return state_->entry_kind(node, instance, region);
}

std::function<std::optional<int32_t>(uint32_t, uint32_t, uint32_t)> Service::region_kind_lookup() const {
    return [state = state_](uint32_t node, uint32_t instance, uint32_t region) {
        return state->entry_kind(node, instance, region);
    };
}

size_t Service::inits(uint32_t node, uint8_t instance) const {
    auto it = state_->init_counts.find({node, instance});
    return it == state_->init_counts.end() ? 0 : it->second;
}

void Service::refuse_sends(uint32_t node, int err, size_t count) {
    NodeFaults &nf = state_->faults[node];
    nf.faults.refuse = err;
    nf.faults.refuse_count = count;
    nf.refused = 0;
}
void Service::never_reply(uint32_t node, bool on) { state_->faults[node].faults.silent = on; }
void Service::answer_late(uint32_t node, std::chrono::milliseconds delay) {
    state_->faults[node].faults.delay = delay;
}
void Service::fail_nth(uint32_t node, size_t nth, uint32_t status) {
    state_->faults[node].faults.nth = nth;
    state_->faults[node].faults.nth_status = status;
}
void Service::clear_faults(uint32_t node) { state_->faults.erase(node); }

const std::vector<Handled> &Service::handled() const { return state_->handled; }

namespace {
template <class M>
auto find_in(const M &m, uint32_t key) -> std::optional<typename M::mapped_type> {
    auto it = m.find(key);
    if (it == m.end()) return std::nullopt;
    return it->second;
}
}  // namespace

std::optional<Flip> Service::vsan_mask(uint32_t node) const { return find_in(state_->vsan_masks, node); }
std::optional<Flip> Service::ivr_trap(uint32_t node) const { return find_in(state_->ivr_traps, node); }
std::optional<ShareFlip> Service::share_adj(uint32_t node) const {
    return find_in(state_->share_flips, node);
}
const std::vector<Adjacency> &Service::adjacencies(uint32_t node) const {
    return state_->adjacencies[node];
}
const std::map<uint32_t, AdjDrops> &Service::adj_drops() const { return state_->adj_drops; }
const std::vector<Redirect> &Service::redirects() const { return state_->redirects; }
const std::vector<swplat::Bytes> &Service::fcoe_interfaces(uint32_t node) const {
    return state_->fcoe[node];
}
const std::vector<FibNotice> &Service::fib_notices() const { return state_->fib; }
const std::map<std::pair<uint32_t, uint8_t>, uint32_t> &Service::interop4_routes() const {
    return state_->routes;
}
const std::vector<Download> &Service::downloads() const { return state_->downloads; }
std::optional<Usage> Service::usage(uint32_t node) const { return find_in(state_->usage, node); }

}  // namespace emu
