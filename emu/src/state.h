// The emulator's state and the pieces every handler file shares: reply
// layouts, the opcode table, the outcome of a handler, and Service::State
// with one handler per request.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "assembly.h"
#include "table.h"
#include "wire.h"

namespace emu {
namespace detail {

using swplat::Bytes;

inline constexpr uint32_t kGen6Flag = 0x00400000;
inline constexpr uint32_t kLinecardSaps[] = {906, 940, 1472, 1473};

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
    bool seq_first;   // the request starts with its sequence number
    Where where;
    Where also;       // a second place (same as `where` when none)
    bool segmented;   // sent in segments (header: seq, segment, total, final)
};

// The opcode as served at `where`, or nullptr.
const Opcode *find_opcode(uint32_t opcode, Where where);
// The opcode wherever it is served (for its reply layout), or nullptr.
const Opcode *any_opcode(uint32_t opcode);
Where where_of(uint32_t node, uint32_t sap);
inline bool is_group(uint32_t node) { return (node & 0xff000000u) == 0xff000000u; }
// The request's sequence number when its opcode starts with one, else 0.
uint32_t seq_of(std::span<const uint8_t> req, const Opcode *op);

Bytes reply(Layout layout, uint32_t status, uint32_t seq, uint32_t word0 = 0);
bool all_zero(std::span<const uint8_t> b);

// What a handler decided: a status and the reply (none: answer nothing).
struct Outcome {
    uint32_t status = 0;
    std::optional<Bytes> reply;
};
inline Outcome fail(Layout layout, uint32_t status, uint32_t seq) {
    return Outcome{status, reply(layout, status, seq)};
}
inline Outcome ok(Layout layout, uint32_t seq, uint32_t word0 = 0) {
    return Outcome{0, reply(layout, 0, seq, word0)};
}

// A request of exactly three words, kept as a record of three u32 in wire
// order.
template <class T>
inline Outcome keep_three_words(std::span<const uint8_t> req, std::vector<T> &into) {
    wire::Reader r(req);
    const uint32_t a = r.u32(), b = r.u32(), c = r.u32();
    if (!r.ok() || r.left() != 0) return fail(Layout::basic, kMalformed, 0);
    into.push_back(T{a, b, c});
    return Outcome{0, reply(Layout::basic, 0, 0)};
}

struct RegionKey {
    uint32_t node;
    uint8_t instance;
    uint8_t region;
    auto operator<=>(const RegionKey &) const = default;
};

struct Region {
    explicit Region(Arena &arena) : table(arena) {}
    Table table;
    size_t capacity = kDefaultCapacity;
    int kind = 0;
};

// The records of a region from index `first` on, at most `most` of them
// (0 = all): where they start and how many, for a table of `size`.
struct Page {
    size_t from, count;
};
inline Page page_of(size_t size, size_t first, size_t most) {
    const size_t from = std::min(first, size);
    const size_t left = size - from;
    return {from, most == 0 ? left : std::min(left, most)};
}

// The latest requests taken, at most `limit`: a ring that grows as requests
// come and is given back whole by clear().
class RequestLog {
public:
    void set_limit(size_t limit) {
        std::vector<Handled> kept = all();
        limit_ = std::max<size_t>(limit, 1);
        if (kept.size() > limit_) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(limit_));
        ring_ = std::move(kept);
        next_ = 0;
    }
    void push(const Handled &h) {
        if (ring_.size() < limit_) {
            ring_.push_back(h);
            return;
        }
        ring_[next_] = h;
        next_ = next_ + 1 == limit_ ? 0 : next_ + 1;
    }
    size_t size() const { return ring_.size(); }
    const Handled &at(size_t i) const {
        const size_t k = next_ + i;
        return ring_[k < ring_.size() ? k : k - ring_.size()];
    }
    std::vector<Handled> all() const {
        std::vector<Handled> out;
        out.reserve(ring_.size());
        for (size_t i = 0; i < ring_.size(); ++i) out.push_back(at(i));
        return out;
    }
    void clear() {
        ring_ = {};
        next_ = 0;
    }

private:
    std::vector<Handled> ring_;
    size_t next_ = 0;  // the oldest once the ring is full
    size_t limit_ = kDefaultRequestLog;
};

struct NodeFaults {
    Faults faults;
    size_t refused = 0;
};

}  // namespace detail

struct Service::State {
    using Bytes = detail::Bytes;
    using Outcome = detail::Outcome;

    // One lock over everything below; a request holds it while it is
    // handled (an injected delay is waited out before it is taken).
    mutable std::mutex mu;

    std::vector<uint32_t> linecards;
    detail::Arena arena;
    std::map<detail::RegionKey, std::unique_ptr<detail::Region>> regions;
    std::map<std::pair<uint32_t, uint8_t>, size_t> init_counts;
    std::map<uint32_t, detail::NodeFaults> faults;
    detail::Reassembly assembly;
    detail::RequestLog handled;
    std::map<uint32_t, Service::NodeRequests> node_requests;
    void log_request(const Handled &h) {
        handled.push(h);
        Service::NodeRequests &n = node_requests[h.node];
        ++n.count;
        n.last = h;
    }
    // What a delete request looks up, kept for its room (requests are
    // handled one at a time, under the lock).
    struct Scratch {
        std::vector<std::span<const uint8_t>> records;
        std::vector<uint32_t> hits, ends, where;
    } scratch;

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

    detail::Region &region(uint32_t node, uint8_t instance, uint8_t region_id);
    const detail::Region *find_region(uint32_t node, uint8_t instance, uint8_t region_id) const;
    bool has_linecard(uint32_t node) const;
    std::optional<int32_t> entry_kind(uint32_t node, uint32_t instance, uint32_t region_id) const;
    // Compacts the arena when more of it is garbage than live.
    void tidy();
    // The table of every region (each uses the one arena).
    std::vector<detail::Table *> tables();
    // Empties every region of a node (all instances when instance is
    // negative).
    void empty_node(uint32_t node, int instance);
    void clear_kept();

    // A request from `sender` to (node, sap): the reply, or none.
    std::optional<swplat::Reply> answer(uintptr_t sender, uint32_t node, uint32_t sap,
                                        uint32_t opcode, std::span<const uint8_t> req);
    // A whole request at one linecard node.  `whole` owns the bytes of the
    // segmented requests; `req` views them (or the message).
    Outcome dispatch(uint32_t node, detail::Where where, uint32_t opcode,
                     std::span<const uint8_t> req, Bytes *whole);

    // Entry requests (entries.cpp).
    Outcome init(uint32_t node, std::span<const uint8_t> req);
    Outcome program(uint32_t node, Bytes &&whole);
    Outcome program_at_location(uint32_t node, std::span<const uint8_t> req);
    Outcome remove(uint32_t node, std::span<const uint8_t> req);
    // Match-based requests (match.cpp).
    Outcome update_matching(uint32_t node, std::span<const uint8_t> req);
    Outcome move_matching(uint32_t node, std::span<const uint8_t> req);
    Outcome update_and_program(uint32_t node, Bytes &&whole);
    Outcome search_overwrite(uint32_t node, Bytes &&whole);
    // Adjacency and flag requests (adjacency.cpp).
    Outcome adjacency(uint32_t node, std::span<const uint8_t> req);
    Outcome share_flip(uint32_t node, std::span<const uint8_t> req);
    Outcome flip(uint32_t node, uint32_t opcode, std::span<const uint8_t> req);
    Outcome drops(std::span<const uint8_t> req);
    Outcome redirect(std::span<const uint8_t> req);
    // FCoE and fabric route requests (fcoe.cpp).
    Outcome fcoe_interface(uint32_t node, std::span<const uint8_t> req);
    Outcome interop4(std::span<const uint8_t> req);
    Outcome fib_notice(std::span<const uint8_t> req);
    // Diagnostics and table requests (diagnostics.cpp).
    Outcome shadow(uint32_t node, std::span<const uint8_t> req);
    Outcome dump(std::span<const uint8_t> req);
    Outcome sloc(std::span<const uint8_t> req);
    Outcome usage_msg(uint32_t node, std::span<const uint8_t> req);
    Outcome download(std::span<const uint8_t> req);
};

}  // namespace emu
