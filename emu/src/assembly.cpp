// Segment reassembly.
#include "assembly.h"

#include <algorithm>

#include "acl_tcam/emu.h"
#include "wire.h"

namespace emu::detail {

namespace {
constexpr uint32_t kMostTotal = 1u << 31;
constexpr size_t kReserveSegments = 8;
}  // namespace

Reassembly::Reassembly() : most_bytes_(kDefaultPartialBytes), most_age_(kDefaultPartialAge) {}

void Reassembly::set_limits(size_t most_bytes, std::chrono::milliseconds most_age) {
    most_bytes_ = most_bytes;
    most_age_ = most_age;
    next_sweep_ = {};
}

void Reassembly::erase(std::map<Key, Partial>::iterator it) {
    bytes_ -= cost(it->second);
    partial_.erase(it);
}

// Drops the partial requests past the age limit; looks again after an
// eighth of it, so a stale request goes at most an eighth late and a busy
// stream of segments pays for one look per interval.
void Reassembly::sweep(Clock::time_point now) {
    if (partial_.empty() || now < next_sweep_) return;
    for (auto it = partial_.begin(); it != partial_.end();) {
        auto here = it++;
        if (now - here->second.last > most_age_) erase(here);
    }
    next_sweep_ = now + std::max(most_age_ / 8, std::chrono::milliseconds(1));
}

Reassembly::Result Reassembly::take(uintptr_t sender, uint32_t node, uint32_t opcode,
                                    std::span<const uint8_t> req, size_t header_len,
                                    std::optional<uint32_t> doom) {
    wire::Reader r(req);
    Result out;
    out.seq = r.u32();
    const uint32_t segment = r.u32();
    const uint32_t total = r.u32();
    const uint32_t final_seg = r.u32();
    auto result = [&](Step step) {
        if (doom && step != Step::pending) {
            out.step = Step::doomed;
            out.status = *doom;
        } else {
            out.step = step;
        }
        return std::move(out);
    };
    if (!r.ok() || req.size() < header_len || final_seg > 1) return result(Step::malformed);

    const Key key{sender, node, opcode, out.seq};
    const Clock::time_point now = Clock::now();
    sweep(now);
    auto it = partial_.find(key);
    if (segment == 1) {
        if (it != partial_.end()) erase(it);  // a stale request: replaced
        if (final_seg == 1 && total == 0) {
            out.whole.assign(req.begin(), req.end());  // high priority: taken whole
            return result(Step::whole);
        }
        // A request is at most 2 GiB (where its records are kept says so).
        if (total < header_len || req.size() > total || total >= kMostTotal) return result(Step::bad);
        if (final_seg == 1) {
            if (req.size() != total) return result(Step::bad);
            out.whole.assign(req.begin(), req.end());
            return result(Step::whole);
        }
        Partial p;
        p.last = now;
        p.total = total;
        p.header_len = header_len;
        p.doom = doom;
        // Room for the request as far as its first segment vouches for it:
        // a few more segments of its size, never the total it claims.
        p.whole.reserve(std::min<size_t>(total, kReserveSegments * req.size()));
        p.whole.assign(req.begin(), req.end());
        it = partial_.emplace(key, std::move(p)).first;
        bytes_ += cost(it->second);
        return make_room(it) ? result(Step::pending) : result(Step::bad);
    }

    // A later segment: it continues the partial request or ends it.
    if (it == partial_.end()) return result(Step::bad);
    Partial &p = it->second;
    doom = p.doom;
    const auto slice = req.subspan(header_len);
    // The header must be the first segment's, length first: the gen-6 flag
    // decides the length per segment.
    const bool fits = segment == p.next && header_len == p.header_len && total == p.total &&
                      std::equal(req.begin() + 16, req.begin() + static_cast<std::ptrdiff_t>(header_len),
                                 p.whole.begin() + 16) &&
                      slice.size() <= p.total - p.whole.size();
    if (!fits) {
        erase(it);
        return result(Step::bad);
    }
    // Grown by doubling, but never past the request's own size.  The room
    // it held is taken off the count before it grows, so that the count
    // follows the room it holds now.
    bytes_ -= cost(p);
    if (p.whole.capacity() - p.whole.size() < slice.size()) {
        p.whole.reserve(std::min<size_t>(p.total, std::max(2 * p.whole.capacity(), p.whole.size() + slice.size())));
    }
    p.whole.insert(p.whole.end(), slice.begin(), slice.end());
    bytes_ += cost(p);
    p.last = now;
    ++p.next;
    if (final_seg == 0) return make_room(it) ? result(Step::pending) : result(Step::bad);
    const bool complete = p.whole.size() == p.total;
    bytes_ -= cost(p);
    out.whole = std::move(p.whole);
    partial_.erase(it);
    if (!complete) {
        out.whole.clear();
        return result(Step::bad);
    }
    return result(Step::whole);
}

// Over the byte limit, the oldest partial requests but `keep` are dropped;
// false (and `keep` dropped too) when it alone is over the limit.
bool Reassembly::make_room(std::map<Key, Partial>::iterator keep) {
    while (bytes_ > most_bytes_) {
        auto oldest = partial_.end();
        for (auto it = partial_.begin(); it != partial_.end(); ++it) {
            if (it != keep && (oldest == partial_.end() || it->second.last < oldest->second.last)) oldest = it;
        }
        if (oldest == partial_.end()) {
            erase(keep);
            return false;
        }
        erase(oldest);
    }
    return true;
}

void Reassembly::drop_node(uint32_t node) {
    for (auto it = partial_.begin(); it != partial_.end();) {
        auto here = it++;
        if (here->first.node == node) erase(here);
    }
}

void Reassembly::drop_sender(uintptr_t sender) {
    auto it = partial_.lower_bound(Key{sender, 0, 0, 0});
    while (it != partial_.end() && it->first.sender == sender) erase(it++);
}

}  // namespace emu::detail
