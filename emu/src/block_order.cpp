// The block order of a region table: blocks of at most 256 records in
// order, a Fenwick tree of their counts, and the walks over them.
#include <algorithm>
#include <cstdint>

#include "table.h"

namespace emu::detail {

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

void Table::tidy_block(uint32_t b) {
    // Close a block's holes when they are half of it; empty blocks leave
    // the order in a batch.
    if (blocks_[b].ids.size() - blocks_[b].live > kBlock / 2) closeup(b);
    if (empty_blocks_ > 16 && empty_blocks_ * 2 > order_.size()) renumber_from(0);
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

}  // namespace emu::detail
