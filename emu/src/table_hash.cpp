// The hash slots of a region table: one slot for each distinct record, a
// list beside it for records that repeat, and the lookups by bytes.
#include <algorithm>
#include <cstdint>

#include "table.h"

namespace emu::detail {

inline void Table::hash_put(uint32_t n, uint64_t h) {
    // Most records reach a free slot past other records' slots only; a mark
    // or an agreeing tag on the way is hash_put_past's to sort out.
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = tag_of(h);
    size_t i = home_of(h, mask);
    uint32_t s;
    while ((s = slots_[i]) != kFree && s != kGone && (s & kTagOrMark) != tag) i = (i + 1) & mask;
    if (s != kFree) return hash_put_past(n, tag, i);
    slots_[i] = tag | n;
    ++hashed_;
}

void Table::hash_put_past(uint32_t n, uint32_t tag, size_t i) {
    // Equal bytes share a slot: the record joins the others' duplicates.
    // Else it takes the first mark on the way or the free slot that ends it.
    const size_t mask = slots_.size() - 1;
    size_t hole = SIZE_MAX;
    for (;; i = (i + 1) & mask) {
        const uint32_t s = slots_[i];
        if (s == kFree) break;
        if (s == kGone) {
            if (hole == SIZE_MAX) hole = i;
        } else if ((s & kTagOrMark) == tag && same_bytes(bytes(s & kNodeBits), bytes(n))) {
            auto &others = dups_[s & kNodeBits];
            if (dup_at_.size() <= n) dup_at_.resize(std::max<size_t>(nodes_.size(), n + 1));
            dup_at_[n] = static_cast<uint32_t>(others.size());
            others.push_back(n);
            slots_[i] = s | kDup;
            return;
        }
    }
    if (hole == SIZE_MAX) {
        hole = i;
    } else {
        --gone_;
    }
    slots_[hole] = tag | n;
    ++hashed_;
}

void Table::hash_insert_fresh() {
    // The slots are far apart in a large table: ask for them enough records
    // ahead to cover a miss to memory (a probe is a few nanoseconds).
    constexpr size_t kAhead = 32;
    const size_t count = fresh_.size();
    const size_t mask = slots_.size() - 1;
    const Unhashed *u = fresh_.data();
    for (size_t k = 0; k < count; ++k) {
        if (k + kAhead < count) __builtin_prefetch(&slots_[home_of(u[k + kAhead].hash, mask)]);
        hash_put(u[k].node, u[k].hash);
    }
    fresh_.clear();
}

void Table::hash_reserve(size_t records) {
    // At most one slot in two taken (by records or by the marks erased ones
    // leave): linear probing stays short.  Growing drops the marks; a slot
    // keeps only a tag of its hash, so the records' bytes are hashed again.
    if ((records + gone_) * 2 < slots_.size()) return;
    size_t want = slots_.empty() ? 16 : slots_.size();
    while (records * 2 >= want) want *= 2;
    std::vector<uint32_t> old = std::move(slots_);
    slots_.assign(want, kFree);
    gone_ = 0;
    const size_t mask = want - 1;
    for (const uint32_t s : old) {
        if ((s & kMark) != 0) continue;
        size_t i = home_of(hash(bytes(s & kNodeBits)), mask);
        while (slots_[i] != kFree) i = (i + 1) & mask;
        slots_[i] = s;  // with its duplicates, if any
    }
}

void Table::hash_insert(uint32_t n) {
    hash_reserve(hashed_ + 1);
    hash_put(n, hash(bytes(n)));
}

void Table::unslot_repeated(size_t i, uint32_t n) {
    const uint32_t s = slots_[i];
    const uint32_t head = s & kNodeBits;
    if (head != n) {
        // One of the duplicates: the last one takes its place in the list.
        auto it = dups_.find(head);
        auto &others = it->second;
        const uint32_t at = dup_at_[n];
        const uint32_t last = others.back();
        others[at] = last;
        dup_at_[last] = at;
        others.pop_back();
        if (others.empty()) {
            dups_.erase(it);
            slots_[i] = s & ~kDup;
        }
        return;
    }
    // The node has the slot: it passes to a duplicate.
    auto taken = dups_.extract(head);
    auto &others = taken.mapped();
    const uint32_t next = others.back();
    others.pop_back();
    if (others.empty()) {
        slots_[i] = (s & kTagOrMark) | next;
    } else {
        slots_[i] = (s & ~kNodeBits) | next;
        taken.key() = next;
        dups_.insert(std::move(taken));
    }
}

void Table::hash_erase(uint32_t n) {
    const auto key = bytes(n);
    const uint64_t h = hash(key);
    const uint32_t tag = tag_of(h);
    const size_t mask = slots_.size() - 1;
    for (size_t i = home_of(h, mask);; i = (i + 1) & mask) {
        const uint32_t s = slots_[i];
        if ((s & kTagOrMark) != tag) continue;
        if ((s & kNodeBits) == n || same_bytes(bytes(s & kNodeBits), key)) {
            unslot(i, n);
            return;
        }
    }
}

void Table::find(std::span<const uint8_t> key, std::vector<uint32_t> &out) {
    out.clear();
    if (slots_.empty()) return;
    const uint64_t h = hash(key);
    const uint32_t tag = tag_of(h);
    const size_t mask = slots_.size() - 1;
    for (size_t i = home_of(h, mask); slots_[i] != kFree; i = (i + 1) & mask) {
        const uint32_t s = slots_[i];
        if ((s & kTagOrMark) != tag || !same_bytes(bytes(s & kNodeBits), key)) continue;
        out.push_back(s & kNodeBits);
        if ((s & kDup) != 0) {
            const auto &others = dups_.find(s & kNodeBits)->second;
            out.insert(out.end(), others.begin(), others.end());
        }
        return;
    }
}

void Table::find_many(std::span<const std::span<const uint8_t>> keys, std::vector<uint32_t> &hits,
                      std::vector<uint32_t> &ends, std::vector<uint32_t> &at) {
    const size_t count = keys.size();
    ends.resize(count);
    hits.clear();
    at.clear();
    if (slots_.empty()) {
        std::fill(ends.begin(), ends.end(), 0);
        return;
    }
    // Hits and their slots are written through plain pointers into room made
    // up front (one a key; a key that finds several grows it), so that
    // nothing the loop reads has to be fetched again after each write.
    size_t room = count + 16;
    hits.resize(room);
    at.resize(room);
    uint32_t *hit = hits.data(), *slot_of_hit = at.data(), *end = ends.data();
    size_t found = 0;

    const size_t mask = slots_.size() - 1;
    hashes_.resize(count);
    uint64_t *h = hashes_.data();
    for (size_t k = 0; k < count; ++k) h[k] = hash(keys[k]);
    const uint32_t *slots = slots_.data();
    const Node *nodes = nodes_.data();
    const Arena &arena = *arena_;
    // Three steps in flight: a key's home slot is asked for 16 keys ahead,
    // the node it names 8 keys ahead, and the key compared last.
    constexpr size_t kSlotAhead = 16, kNodeAhead = 8;
    for (size_t k = 0; k < count; ++k) {
        if (k + kSlotAhead < count) __builtin_prefetch(&slots[home_of(h[k + kSlotAhead], mask)]);
        if (k + kNodeAhead < count) {
            const uint32_t s = slots[home_of(h[k + kNodeAhead], mask)];
            if ((s & kMark) == 0) __builtin_prefetch(&nodes[s & kNodeBits]);
        }
        const auto key = keys[k];
        const uint32_t tag = tag_of(h[k]);
        for (size_t i = home_of(h[k], mask);; i = (i + 1) & mask) {
            const uint32_t s = slots[i];
            if (s == kFree) break;
            if ((s & kTagOrMark) != tag) continue;
            if (!same_bytes(arena.view(nodes[s & kNodeBits].loc), key)) continue;
            // Equal bytes have one slot: the first match is every match.
            const std::vector<uint32_t> *others = (s & kDup) != 0 ? &dups_.find(s & kNodeBits)->second : nullptr;
            const size_t more = 1 + (others != nullptr ? others->size() : 0);
            if (found + more > room) {
                room = std::max(room * 2, found + more);
                hits.resize(room);
                at.resize(room);
                hit = hits.data();
                slot_of_hit = at.data();
            }
            hit[found] = s & kNodeBits;
            slot_of_hit[found++] = static_cast<uint32_t>(i);
            if (others != nullptr) {
                for (const uint32_t o : *others) {
                    hit[found] = o;
                    slot_of_hit[found++] = static_cast<uint32_t>(i);
                }
            }
            break;
        }
        end[k] = static_cast<uint32_t>(found);
    }
    hits.resize(found);
    at.resize(found);
}

}  // namespace emu::detail
