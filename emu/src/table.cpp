// Region tables: the arena of record bytes, the blocks that keep their
// order, the hash that finds them by their bytes, and the undo log.
#include "table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace emu::detail {

// ---------------------------------------------------------------- hash of record bytes

namespace {
// Folds two words into one through a full product where the compiler has
// one (64 x 64 -> 128), else through two multiplications.
#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 Wide;
#endif
inline uint64_t fold(uint64_t a, uint64_t b) {
#ifdef __SIZEOF_INT128__
    const Wide p = static_cast<Wide>(a ^ 0xa0761d6478bd642full) * (b ^ 0xe7037ed1a0b428dbull);
    return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
#else
    a = (a ^ (a >> 31)) * 0xbf58476d1ce4e5b9ull;
    b = (b ^ (b >> 29)) * 0x94d049bb133111ebull;
    return a ^ (b >> 32) ^ (b << 32);
#endif
}
}  // namespace

inline uint64_t Table::hash(std::span<const uint8_t> b) {
    const auto load = [&](size_t at) {
        uint64_t w;
        std::memcpy(&w, b.data() + at, 8);
        return w;
    };
    const size_t n = b.size();
    if (n > 32) {
        // 16 bytes a step; the last step takes the last 16 bytes, overlapping
        // what came before.
        uint64_t h = 0x8ebc6af09c88c6e3ull ^ n;
        size_t i = 0;
        for (; i + 16 < n; i += 16) h = fold(load(i) ^ h, load(i + 8));
        h = fold(load(n - 16) ^ h, load(n - 8));
        return fold(h, 0x1d8e4e27c47d124full);
    }
    if (n > 16) {
        // Most records: the first and the last 16 bytes (overlapping when
        // shorter than 32), one step each, without the longer records' loop
        // and last fold.  Two steps in turn measured a little faster here
        // than two products side by side joined by an exclusive or.
        return fold(fold(load(0) ^ 0x8ebc6af09c88c6e3ull, load(8) ^ n) ^ load(n - 16), load(n - 8));
    }
    uint64_t h = 0x8ebc6af09c88c6e3ull ^ n;
    if (n >= 8) {
        h = fold(load(0) ^ h, load(n - 8));
    } else {
        uint64_t w = 0;
        for (size_t i = 0; i < n; ++i) w |= uint64_t{b[i]} << (8 * i);
        h = fold(w ^ h, 0x589965cc75374cc3ull);
    }
    return fold(h, 0x1d8e4e27c47d124full);
}

namespace {
inline uint64_t load64(const uint8_t *p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}
// Record bytes equal: records of 16 to 32 bytes (most) in four overlapping
// words and no branch on the bytes; longer ones 16 bytes a step.
inline bool same_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const uint8_t *x = a.data(), *y = b.data();
    if (n < 8) return std::equal(x, x + n, y);
    if (n < 16) return ((load64(x) ^ load64(y)) | (load64(x + n - 8) ^ load64(y + n - 8))) == 0;
    for (size_t i = 0; i + 32 < n; i += 16) {
        if (((load64(x + i) ^ load64(y + i)) | (load64(x + i + 8) ^ load64(y + i + 8))) != 0) return false;
    }
    const size_t m = n > 32 ? n - 32 : 0;  // the last 32 bytes, or all of them
    return ((load64(x + m) ^ load64(y + m)) | (load64(x + m + 8) ^ load64(y + m + 8)) |
            (load64(x + n - 16) ^ load64(y + n - 16)) | (load64(x + n - 8) ^ load64(y + n - 8))) == 0;
}
}  // namespace

// ---------------------------------------------------------------- Arena

uint32_t Arena::adopt(Bytes &&bytes) {
    uint32_t id;
    if (!free_.empty()) {
        id = free_.back();
        free_.pop_back();
    } else {
        id = static_cast<uint32_t>(chunks_.size());
        chunks_.emplace_back();
    }
    held_ += bytes.size();
    chunks_[id].bytes = std::move(bytes);
    chunks_[id].live = 0;
    chunks_[id].held = true;
    return id;
}

void Arena::drop_if_unused(uint32_t chunk) {
    Chunk &c = chunks_[chunk];
    if (!c.held || c.live != 0) return;
    c.held = false;
    held_ -= c.bytes.size();
    Bytes().swap(c.bytes);
    free_.push_back(chunk);
}

void Arena::retain(uint32_t chunk, size_t bytes) {
    chunks_[chunk].live += bytes;
    live_ += bytes;
}

void compact(Arena &arena, std::span<Table *const> tables) {
    Bytes fresh;
    fresh.reserve(arena.live());
    const uint32_t id = arena.adopt(Bytes());
    for (Table *t : tables) t->compact_into(fresh, id);
    // Every record now points into `fresh`: the old chunks go.
    Arena next;
    next.chunks_.resize(arena.chunks_.size());
    for (size_t i = next.chunks_.size(); i-- > 0;) {
        if (i != id) next.free_.push_back(static_cast<uint32_t>(i));
    }
    next.live_ = next.held_ = fresh.size();
    next.chunks_[id].live = fresh.size();
    next.chunks_[id].held = true;
    next.chunks_[id].bytes = std::move(fresh);
    arena = std::move(next);
}

// ---------------------------------------------------------------- Txn

void Txn::commit() {
    for (const Step &s : steps_) {
        switch (s.op) {
        case Op::appended: break;
        case Op::erased: s.table->free_node(s.node); break;
        case Op::replaced: s.table->arena_->release(s.loc); break;
        }
    }
    steps_.clear();
}

void Txn::rollback() {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
        Table &t = *it->table;
        switch (it->op) {
        case Op::appended:
            t.hash_erase(it->node);
            t.take_out(it->node);
            t.free_node(it->node);
            break;
        case Op::erased:
            t.put_back(it->node, it->where);
            t.hash_insert(it->node);
            break;
        case Op::replaced: {
            t.hash_erase(it->node);
            t.arena_->release(t.nodes_[it->node].loc);
            t.nodes_[it->node].loc = it->loc;
            t.hash_insert(it->node);
            break;
        }
        }
    }
    steps_.clear();
}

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

void Table::free_node(uint32_t n) {
    arena_->release(nodes_[n].loc);
    nodes_[n] = Node{};
    free_.push_back(n);
}

// ---------------------------------------------------------------- counts

void Table::count_add(uint32_t pos, int64_t delta) {
    for (size_t i = size_t{pos} + 1; i < counts_.size(); i += i & (~i + size_t{1})) {
        counts_[i] = static_cast<uint32_t>(static_cast<int64_t>(counts_[i]) + delta);
    }
}

size_t Table::count_before(uint32_t pos) const {
    size_t n = 0;
    for (size_t i = pos; i > 0; i -= i & (~i + size_t{1})) n += counts_[i];
    return n;
}

void Table::renumber_from(size_t pos) {
    // Empty blocks leave the order here, once they are many.
    if (empty_blocks_ * 2 > order_.size()) {
        size_t out = 0;
        for (uint32_t b : order_) {
            if (blocks_[b].live == 0 && b != order_.back()) {
                blocks_[b] = Block{};
                free_blocks_.push_back(b);
            } else {
                order_[out++] = b;
            }
        }
        order_.resize(out);
        empty_blocks_ = 0;
        for (uint32_t b : order_) empty_blocks_ += blocks_[b].live == 0 ? 1u : 0u;
        pos = 0;
    }
    for (size_t p = pos; p < order_.size(); ++p) blocks_[order_[p]].pos = static_cast<uint32_t>(p);
    // The Fenwick tree in O(n): each entry passes its sum to its parent.
    counts_.assign(order_.size() + 1, 0);
    for (size_t i = 1; i < counts_.size(); ++i) {
        counts_[i] += blocks_[order_[i - 1]].live;
        const size_t up = i + (i & (~i + size_t{1}));
        if (up < counts_.size()) counts_[up] += counts_[i];
    }
}

uint32_t Table::new_block() {
    uint32_t b;
    if (!free_blocks_.empty()) {
        b = free_blocks_.back();
        free_blocks_.pop_back();
    } else {
        b = static_cast<uint32_t>(blocks_.size());
        blocks_.emplace_back();
    }
    blocks_[b].ids.reserve(kBlock);
    return b;
}

void Table::closeup(uint32_t b) {
    auto &ids = blocks_[b].ids;
    uint32_t out = 0;
    for (uint32_t n : ids) {
        if (n == kNone) continue;
        nodes_[n].where = where_of(b, out);
        ids[out++] = n;
    }
    ids.resize(out);
}

void Table::take_out(uint32_t n) {
    const uint32_t w = nodes_[n].where;
    Block &blk = blocks_[w >> 8];
    blk.ids[w & 0xffu] = kNone;
    --blk.live;
    --size_;
    if (blk.live == 0) ++empty_blocks_;
    count_add(blk.pos, -1);
    nodes_[n].where = kNone;
}

void Table::put_back(uint32_t n, uint32_t w) {
    Block &blk = blocks_[w >> 8];
    blk.ids[w & 0xffu] = n;
    if (blk.live == 0) --empty_blocks_;
    ++blk.live;
    ++size_;
    count_add(blk.pos, 1);
    nodes_[n].where = w;
}

void Table::locate(size_t i, uint32_t &pos, uint32_t &slot) const {
    // The Fenwick descent: the last block position whose count before is
    // at most i, then the (i - before)-th record still in that block.
    size_t p = 0, left = i;
    size_t step = 1;
    while (step * 2 < counts_.size()) step *= 2;
    for (; step > 0; step /= 2) {
        if (p + step < counts_.size() && counts_[p + step] <= left) {
            p += step;
            left -= counts_[p];
        }
    }
    pos = static_cast<uint32_t>(p);
    const auto &ids = blocks_[order_[p]].ids;
    for (uint32_t s = 0; s < ids.size(); ++s) {
        if (ids[s] == kNone) continue;
        if (left-- == 0) {
            slot = s;
            return;
        }
    }
    slot = kNone;
}

// ---------------------------------------------------------------- order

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

void Table::tidy_block(uint32_t b) {
    // Close a block's holes when they are half of it; empty blocks leave
    // the order in a batch.
    if (blocks_[b].ids.size() - blocks_[b].live > kBlock / 2) closeup(b);
    if (empty_blocks_ > 16 && empty_blocks_ * 2 > order_.size()) renumber_from(0);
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

uint32_t Table::at(size_t i) const {
    if (i >= size_) return kNone;
    uint32_t pos = 0, slot = 0;
    locate(i, pos, slot);
    return blocks_[order_[pos]].ids[slot];
}

uint32_t Table::next(uint32_t n) const {
    const uint32_t w = nodes_[n].where;
    uint32_t b = w >> 8;
    uint32_t s = (w & 0xffu) + 1;
    for (;;) {
        const auto &ids = blocks_[b].ids;
        for (; s < ids.size(); ++s) {
            if (ids[s] != kNone) return ids[s];
        }
        const uint32_t pos = blocks_[b].pos + 1;
        if (pos >= order_.size()) return kNone;
        b = order_[pos];
        s = 0;
    }
}

uint32_t Table::index_of(uint32_t n) const {
    const uint32_t w = nodes_[n].where;
    const Block &blk = blocks_[w >> 8];
    size_t i = count_before(blk.pos);
    for (uint32_t s = 0; s < (w & 0xffu); ++s) i += blk.ids[s] != kNone ? 1u : 0u;
    return static_cast<uint32_t>(i);
}

void clear_all(Arena &arena, std::span<Table *const> tables) {
    for (Table *t : tables) t->forget();
    arena.chunks_.clear();
    arena.free_.clear();
    arena.live_ = arena.held_ = 0;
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

void Table::compact_into(Bytes &chunk, uint32_t chunk_id) {
    for (Node &x : nodes_) {
        if (x.where == kNone) continue;
        const auto b = arena_->view(x.loc);
        x.loc = Loc(chunk_id, static_cast<uint32_t>(chunk.size()), b.size(), x.loc.gen6 != 0);
        chunk.insert(chunk.end(), b.begin(), b.end());
    }
}

// ---------------------------------------------------------------- hash slots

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
