// Region tables: nodes, and the changes requests make (inserts, erases,
// replacements, clearing and compaction), over the block order, the hash
// slots, the arena and the undo log.
#include "table.h"

#include <algorithm>
#include <cstdint>

namespace emu::detail {

// ---------------------------------------------------------------- nodes

inline uint32_t Table::new_node(const Fresh &f) {
    uint32_t n;
    if (!free_.empty()) {
        n = free_.back();
        free_.pop_back();
        nodes_[n] = Node{f.loc, kNone};
    } else {
        n = static_cast<uint32_t>(nodes_.size());
        nodes_.push_back(Node{f.loc, kNone});
    }
    fresh_.push_back({f.hash, n});
    return n;
}

// The node must already be out of its block and out of the hash, since its number may go to the
// next record.
void Table::free_node(uint32_t n) {
    arena_->release(nodes_[n].loc);
    nodes_[n] = Node{};
    free_.push_back(n);
}

// ---------------------------------------------------------------- changes

template <class NextRecord>
void Table::place(size_t at, size_t count, NextRecord &&next_record, Txn *txn) {
    if (count == 0) return;
    if (nodes_.capacity() < nodes_.size() + count) {
        nodes_.reserve(std::max(nodes_.size() + count, nodes_.capacity() + nodes_.capacity() / 2));
    }
    // The hash grows once for the whole run; records join it in batches,
    // so that the scratch of their hashes stays small.
    hash_reserve(hashed_ + count);
    constexpr size_t kHashBatch = 4096;
    fresh_.clear();
    if (at >= size_) {
        // At the end: fill the last block, then new ones.
        if (order_.empty()) {
            order_.push_back(new_block());
            renumber_from(0);
        }
        size_t left = count;
        while (left > 0) {
            uint32_t b = order_.back();
            if (blocks_[b].ids.size() >= kBlock) {
                b = new_block();
                order_.push_back(b);
                blocks_[b].pos = static_cast<uint32_t>(order_.size() - 1);
                // Appending to the Fenwick tree: the new entry sums the
                // entries its range covers.
                const size_t i = order_.size();
                size_t sum = 0;
                for (size_t j = 1; j < (i & (~i + size_t{1})); j <<= 1) sum += counts_[i - j];
                counts_.push_back(static_cast<uint32_t>(sum));
                ++empty_blocks_;
            }
            Block &blk = blocks_[b];
            const uint32_t base = static_cast<uint32_t>(blk.ids.size());
            const size_t room = std::min<size_t>(left, kBlock - base);
            if (blk.live == 0) --empty_blocks_;
            blk.ids.resize(base + room);
            uint32_t *ids = blk.ids.data() + base;
            for (uint32_t k = 0; k < room; ++k) {
                const uint32_t n = new_node(next_record());
                nodes_[n].where = where_of(b, base + k);
                ids[k] = n;
                if (txn != nullptr) txn->steps_.push_back({this, Txn::Op::appended, n, 0, {}});
            }
            blk.live += static_cast<uint32_t>(room);
            count_add(blk.pos, static_cast<int64_t>(room));
            size_ += room;
            left -= room;
            if (fresh_.size() >= kHashBatch) hash_insert_fresh();
        }
    } else {
        // In the middle: into the block that holds index `at`, split when
        // it overflows.
        uint32_t pos = 0, slot = 0;
        locate(at, pos, slot);
        const uint32_t b = order_[pos];
        std::vector<uint32_t> added;
        added.reserve(count);
        for (size_t k = 0; k < count; ++k) {
            added.push_back(new_node(next_record()));
            if (fresh_.size() >= kHashBatch) hash_insert_fresh();
        }
        auto &ids = blocks_[b].ids;
        ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(slot), added.begin(), added.end());
        blocks_[b].live += static_cast<uint32_t>(count);
        size_ += count;
        if (ids.size() <= kBlock) {
            for (uint32_t s = slot; s < ids.size(); ++s) {
                if (ids[s] != kNone) nodes_[ids[s]].where = where_of(b, s);
            }
            count_add(pos, static_cast<int64_t>(count));
        } else {
            // Half-full blocks after it, so that the next inserts fit.
            std::vector<uint32_t> all;
            all.reserve(ids.size());
            for (uint32_t n : ids) {
                if (n != kNone) all.push_back(n);
            }
            std::vector<uint32_t> fresh_blocks;
            size_t from = std::min<size_t>(all.size(), kBlock / 2);
            blocks_[b].ids.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(from));
            blocks_[b].live = static_cast<uint32_t>(from);
            while (from < all.size()) {
                const size_t n = std::min<size_t>(kBlock / 2, all.size() - from);
                const uint32_t nb = new_block();
                blocks_[nb].ids.assign(all.begin() + static_cast<std::ptrdiff_t>(from),
                                       all.begin() + static_cast<std::ptrdiff_t>(from + n));
                blocks_[nb].live = static_cast<uint32_t>(n);
                fresh_blocks.push_back(nb);
                from += n;
            }
            for (uint32_t fb : fresh_blocks) {
                for (uint32_t s = 0; s < blocks_[fb].ids.size(); ++s) nodes_[blocks_[fb].ids[s]].where = where_of(fb, s);
            }
            for (uint32_t s = 0; s < blocks_[b].ids.size(); ++s) nodes_[blocks_[b].ids[s]].where = where_of(b, s);
            order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(pos) + 1, fresh_blocks.begin(), fresh_blocks.end());
            renumber_from(pos);
        }
    }
    hash_insert_fresh();
}

void Table::insert_run(size_t at, uint32_t chunk, std::span<const uint8_t> run, uint32_t offset,
                       bool gen6, size_t count, Txn *txn) {
    // Each record is read once, here: its size word and its bytes' hash.
    size_t pos = 0;
    place(at, count,
          [&] {
              const uint8_t *p = run.data() + pos;
              const uint32_t len = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
              const Fresh f{Loc{chunk, static_cast<uint32_t>(offset + pos), len, gen6}, hash({p, len})};
              pos += len;
              return f;
          },
          txn);
    arena_->retain(chunk, pos);
}

void Table::insert(size_t at, std::span<const Loc> locs, Txn *txn) {
    size_t i = 0;
    place(at, locs.size(),
          [&] {
              const Loc &loc = locs[i++];
              arena_->retain(loc.chunk, loc.len);
              return Fresh{loc, hash(arena_->view(loc))};
          },
          txn);
}

void Table::erase(uint32_t n, Txn *txn) {
    hash_erase(n);
    const uint32_t w = nodes_[n].where;
    take_out(n);
    if (txn != nullptr) {
        // The node keeps its number and its hole until the commit.
        txn->steps_.push_back({this, Txn::Op::erased, n, w, {}});
        return;
    }
    free_node(n);
    tidy_block(w >> 8);
}

void Table::erase_many(std::span<const uint32_t> nodes, std::span<const uint32_t> where) {
    // Neighbours share blocks and chunks: each block's count and each
    // chunk's live bytes change once for a run of them.
    uint32_t block = kNone, chunk = 0;
    uint32_t gone = 0;
    size_t released = 0;
    const auto settle = [&] {
        if (block == kNone) return;
        Block &blk = blocks_[block];
        blk.live -= gone;
        size_ -= gone;
        if (blk.live == 0) ++empty_blocks_;
        count_add(blk.pos, -static_cast<int64_t>(gone));
        tidy_block(block);
        block = kNone;
        gone = 0;
    };
    const auto release = [&] {
        if (released != 0) arena_->release(chunk, released);
        released = 0;
    };
    uint32_t *ids = nullptr;
    for (size_t k = 0; k < nodes.size(); ++k) {
        const uint32_t n = nodes[k];
        Node &x = nodes_[n];
        if (x.where == kNone) continue;  // named twice
        if (x.where >> 8 != block) {
            settle();
            block = x.where >> 8;
            ids = blocks_[block].ids.data();
        }
        if (where.empty()) {
            hash_erase(n);
        } else {
            // The slot of its bytes, as find_many gave it: still theirs (an
            // erase leaves a mark, or the slot to another record with the
            // same bytes, so that the other slots of this batch stay put).
            unslot(where[k], n);
        }
        ids[x.where & 0xffu] = kNone;
        if (x.loc.chunk != chunk) {
            release();
            chunk = x.loc.chunk;
        }
        released += x.loc.len;
        x = Node{};
        free_.push_back(n);
        ++gone;
    }
    settle();
    release();
}

void Table::replace(uint32_t n, const Loc &loc, Txn &txn) {
    hash_erase(n);
    txn.steps_.push_back({this, Txn::Op::replaced, n, 0, nodes_[n].loc});
    nodes_[n].loc = loc;
    arena_->retain(loc.chunk, loc.len);
    hash_insert(n);
}

void Table::clear() {
    for (const Node &x : nodes_) {
        if (x.where != kNone) arena_->release(x.loc);
    }
    forget();
}

void Table::forget() {
    // The memory stays for the table's next life (a reloaded linecard fills
    // up again).
    nodes_.clear();
    free_.clear();
    free_blocks_.clear();
    for (size_t b = blocks_.size(); b-- > 0;) {
        blocks_[b].ids.clear();
        blocks_[b].live = 0;
        free_blocks_.push_back(static_cast<uint32_t>(b));
    }
    order_.clear();
    counts_.clear();
    size_ = 0;
    empty_blocks_ = 0;
    std::fill(slots_.begin(), slots_.end(), kFree);
    dups_.clear();
    dup_at_.clear();
    hashed_ = 0;
    gone_ = 0;
}

// Copies in node order, not table order, which does no harm as each `loc` holds its own offset.
// The bytes stay equal, so `home` and the hash slots remain valid. The new locations cannot be
// read until compact() has installed the chunk.
void Table::compact_into(Bytes &chunk, uint32_t chunk_id) {
    for (Node &x : nodes_) {
        if (x.where == kNone) continue;
        const auto b = arena_->view(x.loc);
        x.loc = Loc(chunk_id, static_cast<uint32_t>(chunk.size()), b.size(), x.loc.gen6 != 0);
        chunk.insert(chunk.end(), b.begin(), b.end());
    }
}

}  // namespace emu::detail
