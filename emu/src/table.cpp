// Region tables: the arena of record bytes, the implicit treap that keeps
// their order, the hash that finds them by their bytes, and the undo log.
#include "table.h"

#include <algorithm>
#include <cstring>

namespace emu::detail {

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

void Arena::retain(const Loc &loc) {
    chunks_[loc.chunk].live += loc.len;
    live_ += loc.len;
}

void Arena::release(const Loc &loc) {
    Chunk &c = chunks_[loc.chunk];
    c.live -= loc.len;
    live_ -= loc.len;
    drop_if_unused(loc.chunk);
}

void Arena::clear() {
    chunks_.clear();
    free_.clear();
    live_ = 0;
    held_ = 0;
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
            t.unlink(it->node);
            t.free_node(it->node);
            break;
        case Op::erased:
            t.link_at(it->index, it->node);
            t.hash_insert(it->node);
            break;
        case Op::replaced: {
            t.hash_erase(it->node);
            t.arena_->release(t.nodes_[it->node].loc);
            t.nodes_[it->node].loc = it->loc;
            t.nodes_[it->node].home = static_cast<uint32_t>(Table::hash(t.arena_->view(it->loc)));
            t.hash_insert(it->node);
            break;
        }
        }
    }
    steps_.clear();
}

// ---------------------------------------------------------------- Table

uint32_t Table::priority(uint32_t n) {
    // A fixed pseudo-random priority per node number (splitmix32).
    uint32_t z = n + 0x9e3779b9u;
    z = (z ^ (z >> 16)) * 0x85ebca6bu;
    z = (z ^ (z >> 13)) * 0xc2b2ae35u;
    return z ^ (z >> 16);
}

namespace {
// A above B in the heap order (ties by number, so the shape is fixed).
inline bool above(uint32_t pa, uint32_t a, uint32_t pb, uint32_t b) {
    return pa > pb || (pa == pb && a < b);
}
}  // namespace

uint32_t Table::new_node(const Loc &loc) {
    uint32_t n;
    if (!free_.empty()) {
        n = free_.back();
        free_.pop_back();
        nodes_[n] = Node{};
    } else {
        n = static_cast<uint32_t>(nodes_.size());
        nodes_.emplace_back();
    }
    nodes_[n].loc = loc;
    nodes_[n].home = static_cast<uint32_t>(hash(arena_->view(loc)));
    arena_->retain(loc);
    return n;
}

void Table::free_node(uint32_t n) {
    arena_->release(nodes_[n].loc);
    nodes_[n] = Node{};
    free_.push_back(n);
}

void Table::pull(uint32_t n) {
    Node &x = nodes_[n];
    x.size = 1 + size_of(x.left) + size_of(x.right);
    if (x.left != kNone) nodes_[x.left].parent = n;
    if (x.right != kNone) nodes_[x.right].parent = n;
}

uint32_t Table::merge(uint32_t a, uint32_t b) {
    if (a == kNone) return b;
    if (b == kNone) return a;
    if (above(priority(a), a, priority(b), b)) {
        const uint32_t r = merge(nodes_[a].right, b);
        nodes_[a].right = r;
        pull(a);
        return a;
    }
    const uint32_t l = merge(a, nodes_[b].left);
    nodes_[b].left = l;
    pull(b);
    return b;
}

void Table::split(uint32_t t, uint32_t k, uint32_t &a, uint32_t &b) {
    if (t == kNone) {
        a = b = kNone;
        return;
    }
    const uint32_t left_size = size_of(nodes_[t].left);
    if (k <= left_size) {
        uint32_t l = kNone;
        split(nodes_[t].left, k, a, l);
        nodes_[t].left = l;
        pull(t);
        b = t;
    } else {
        uint32_t r = kNone;
        split(nodes_[t].right, k - left_size - 1, r, b);
        nodes_[t].right = r;
        pull(t);
        a = t;
    }
    if (a != kNone) nodes_[a].parent = kNone;
    if (b != kNone) nodes_[b].parent = kNone;
}

void Table::link_at(size_t at, uint32_t tree) {
    if (tree == kNone) return;
    nodes_[tree].parent = kNone;
    if (at >= size()) {
        root_ = merge(root_, tree);
    } else {
        uint32_t a = kNone, b = kNone;
        split(root_, static_cast<uint32_t>(at), a, b);
        root_ = merge(merge(a, tree), b);
    }
    nodes_[root_].parent = kNone;
}

void Table::unlink(uint32_t n) {
    Node &x = nodes_[n];
    const uint32_t m = merge(x.left, x.right);
    const uint32_t p = x.parent;
    if (m != kNone) nodes_[m].parent = p;
    if (p == kNone) {
        root_ = m;
    } else if (nodes_[p].left == n) {
        nodes_[p].left = m;
    } else {
        nodes_[p].right = m;
    }
    for (uint32_t q = p; q != kNone; q = nodes_[q].parent) --nodes_[q].size;
    Node &y = nodes_[n];
    y.left = y.right = y.parent = kNone;
    y.size = 1;
}

namespace {
uint32_t size_word(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
}  // namespace

template <class Id>
void Table::hash_insert_each(size_t count, Id &&id_at) {
    if (!hashing_ || count == 0) return;
    hash_reserve(hashed_ + count);
    // The slots are far apart in a large table: ask for them a few nodes
    // ahead.
    constexpr size_t kAhead = 8;
    const size_t mask = slots_.size() - 1;
    for (size_t k = 0; k < count; ++k) {
        if (k + kAhead < count) __builtin_prefetch(&slots_[nodes_[id_at(k + kAhead)].home & mask]);
        const uint32_t n = id_at(k);
        const uint32_t home = nodes_[n].home;
        size_t i = home & mask;
        while (slots_[i].node != kNone) i = (i + 1) & mask;
        slots_[i] = Slot{n, home};
    }
    hashed_ += count;
}

template <class NextLoc>
uint32_t Table::build(size_t count, NextLoc &&next_loc, Txn *txn) {
    // Cartesian tree of the new nodes in order, by priority: each node is
    // final when it leaves the stack of the right spine.
    if (nodes_.capacity() < nodes_.size() + count) {
        nodes_.reserve(std::max(nodes_.size() + count, nodes_.capacity() + nodes_.capacity() / 2));
    }
    std::vector<uint32_t> &spine = spine_;
    spine.clear();
    fresh_.clear();
    // New nodes are numbered on from the last unless freed ones are reused.
    const bool contiguous = free_.empty();
    const uint32_t first = static_cast<uint32_t>(nodes_.size());
    std::vector<uint32_t> &spine_priority = spine_priority_;
    spine_priority.clear();
    for (size_t i = 0; i < count; ++i) {
        const uint32_t n = new_node(next_loc());
        const uint32_t pn = priority(n);
        uint32_t last = kNone;
        while (!spine.empty() && !above(spine_priority.back(), spine.back(), pn, n)) {
            last = spine.back();
            spine.pop_back();
            spine_priority.pop_back();
            pull(last);
        }
        nodes_[n].left = last;
        if (!spine.empty()) nodes_[spine.back()].right = n;
        spine.push_back(n);
        spine_priority.push_back(pn);
        if (hashing_ && !contiguous) fresh_.push_back(n);
        if (txn != nullptr) txn->steps_.push_back({this, Txn::Op::appended, n, 0, {}});
    }
    if (contiguous) {
        hash_insert_each(count, [first](size_t i) { return first + static_cast<uint32_t>(i); });
    } else {
        hash_insert_each(fresh_.size(), [this](size_t i) { return fresh_[i]; });
    }
    while (!spine.empty()) {
        pull(spine.back());
        if (spine.size() == 1) break;
        spine.pop_back();
    }
    if (spine.empty()) return kNone;
    const uint32_t root = spine.front();
    pull(root);
    return root;
}

void Table::insert_run(size_t at, uint32_t chunk, std::span<const uint8_t> run, uint32_t offset,
                       bool gen6, size_t count, Txn *txn) {
    size_t pos = 0;
    const uint32_t tree = build(
        count,
        [&] {
            const uint32_t len = size_word(run.data() + pos);
            const Loc loc{chunk, static_cast<uint32_t>(offset + pos), len, gen6};
            pos += len;
            return loc;
        },
        txn);
    link_at(at, tree);
}

void Table::insert(size_t at, std::span<const Loc> locs, Txn *txn) {
    size_t i = 0;
    link_at(at, build(locs.size(), [&] { return locs[i++]; }, txn));
}

void Table::erase(uint32_t n, Txn *txn) {
    hash_erase(n);
    if (txn == nullptr) {
        unlink(n);
        free_node(n);
        return;
    }
    txn->steps_.push_back({this, Txn::Op::erased, n, index_of(n), {}});
    unlink(n);
}

void Table::erase_many(std::span<const uint32_t> nodes) {
    // Below this many, one at a time is as cheap.
    constexpr size_t kRun = 4;
    std::vector<uint32_t> &stack = spine_;
    for (size_t i = 0; i < nodes.size();) {
        const uint32_t first = nodes[i];
        if (!linked(first)) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        for (uint32_t last = first; j < nodes.size() && linked(nodes[j]) && next(last) == nodes[j]; ++j) {
            last = nodes[j];
        }
        const size_t len = j - i;
        if (len < kRun) {
            for (size_t k = i; k < j; ++k) erase(nodes[k], nullptr);
        } else {
            uint32_t a = kNone, rest = kNone, run = kNone, b = kNone;
            split(root_, index_of(first), a, rest);
            split(rest, static_cast<uint32_t>(len), run, b);
            root_ = merge(a, b);
            if (root_ != kNone) nodes_[root_].parent = kNone;
            stack.assign(1, run);
            while (!stack.empty()) {
                const uint32_t n = stack.back();
                stack.pop_back();
                if (nodes_[n].left != kNone) stack.push_back(nodes_[n].left);
                if (nodes_[n].right != kNone) stack.push_back(nodes_[n].right);
                hash_erase(n);
                free_node(n);
            }
        }
        i = j;
    }
}

void Table::replace(uint32_t n, const Loc &loc, Txn &txn) {
    hash_erase(n);
    txn.steps_.push_back({this, Txn::Op::replaced, n, 0, nodes_[n].loc});
    nodes_[n].loc = loc;
    nodes_[n].home = static_cast<uint32_t>(hash(arena_->view(loc)));
    arena_->retain(loc);
    hash_insert(n);
}

uint32_t Table::at(size_t i) const {
    uint32_t t = root_;
    while (t != kNone) {
        const size_t l = size_of(nodes_[t].left);
        if (i < l) {
            t = nodes_[t].left;
        } else if (i == l) {
            return t;
        } else {
            i -= l + 1;
            t = nodes_[t].right;
        }
    }
    return kNone;
}

uint32_t Table::next(uint32_t n) const {
    if (nodes_[n].right != kNone) {
        n = nodes_[n].right;
        while (nodes_[n].left != kNone) n = nodes_[n].left;
        return n;
    }
    for (;;) {
        const uint32_t p = nodes_[n].parent;
        if (p == kNone) return kNone;
        if (nodes_[p].left == n) return p;
        n = p;
    }
}

uint32_t Table::index_of(uint32_t n) const {
    uint32_t i = size_of(nodes_[n].left);
    for (uint32_t p = nodes_[n].parent; p != kNone; n = p, p = nodes_[p].parent) {
        if (nodes_[p].right == n) i += size_of(nodes_[p].left) + 1;
    }
    return i;
}

void Table::clear() {
    for (uint32_t n = at(0); n != kNone; n = next(n)) arena_->release(nodes_[n].loc);
    // The memory stays for the table's next life (a reloaded linecard fills
    // up again).
    nodes_.clear();
    free_.clear();
    root_ = kNone;
    hashing_ = kHashFromTheStart;
    std::fill(slots_.begin(), slots_.end(), Slot{});
    hashed_ = 0;
}

void Table::compact_into(Bytes &chunk, uint32_t chunk_id) {
    for (uint32_t n = at(0); n != kNone; n = next(n)) {
        Loc &loc = nodes_[n].loc;
        const auto b = arena_->view(loc);
        loc = Loc(chunk_id, static_cast<uint32_t>(chunk.size()), b.size(), loc.gen6 != 0);
        chunk.insert(chunk.end(), b.begin(), b.end());
    }
}

// ---------------------------------------------------------------- hash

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

uint64_t Table::hash(std::span<const uint8_t> b) {
    const auto load = [&](size_t at) {
        uint64_t w;
        std::memcpy(&w, b.data() + at, 8);
        return w;
    };
    uint64_t h = 0x8ebc6af09c88c6e3ull ^ b.size();
    if (b.size() >= 16) {
        // 16 bytes a step; the last step takes the last 16 bytes, overlapping
        // what came before.
        size_t i = 0;
        for (; i + 16 < b.size(); i += 16) h = fold(load(i) ^ h, load(i + 8));
        h = fold(load(b.size() - 16) ^ h, load(b.size() - 8));
    } else if (b.size() >= 8) {
        h = fold(load(0) ^ h, load(b.size() - 8));
    } else {
        uint64_t w = 0;
        for (size_t i = 0; i < b.size(); ++i) w |= uint64_t{b[i]} << (8 * i);
        h = fold(w ^ h, 0x589965cc75374cc3ull);
    }
    return fold(h, 0x1d8e4e27c47d124full);
}

void Table::hash_reserve(size_t records) {
    // At most one record in two slots: linear probing stays short.
    if (records * 2 < slots_.size()) return;
    size_t want = slots_.empty() ? 16 : slots_.size();
    while (records * 2 >= want) want *= 2;
    if (want == slots_.size()) return;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(want, Slot{});
    const size_t mask = want - 1;
    for (const Slot &s : old) {
        if (s.node == kNone) continue;
        size_t i = s.home & mask;
        while (slots_[i].node != kNone) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

void Table::hash_build() {
    hashing_ = true;
    // The nodes in the tree: the root and every node with a parent (free
    // nodes, and nodes an open transaction erased, have none).
    fresh_.clear();
    for (uint32_t n = 0; n < nodes_.size(); ++n) {
        if (linked(n)) fresh_.push_back(n);
    }
    hash_insert_each(fresh_.size(), [this](size_t i) { return fresh_[i]; });
    std::vector<uint32_t>().swap(fresh_);
}

void Table::hash_insert(uint32_t n) {
    if (!hashing_) return;
    hash_reserve(hashed_ + 1);
    const uint32_t home = nodes_[n].home;
    const size_t mask = slots_.size() - 1;
    size_t i = home & mask;
    while (slots_[i].node != kNone) i = (i + 1) & mask;
    slots_[i] = Slot{n, home};
    ++hashed_;
}



void Table::hash_erase(uint32_t n) {
    if (!hashing_) return;
    const size_t mask = slots_.size() - 1;
    size_t i = nodes_[n].home & mask;
    while (slots_[i].node != n) i = (i + 1) & mask;
    // Backward-shift deletion: pull later members of the run into the gap
    // when their home slot is not between the gap and them.
    size_t gap = i;
    for (size_t j = (i + 1) & mask; slots_[j].node != kNone; j = (j + 1) & mask) {
        const size_t home = slots_[j].home & mask;
        const bool movable = gap <= j ? (home <= gap || home > j) : (home <= gap && home > j);
        if (movable) {
            slots_[gap] = slots_[j];
            gap = j;
        }
    }
    slots_[gap] = Slot{};
    --hashed_;
}

void Table::find(std::span<const uint8_t> key, std::vector<uint32_t> &out) {
    out.clear();
    if (!hashing_) hash_build();
    if (slots_.empty()) return;
    const uint64_t h = hash(key);
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(h) & mask; slots_[i].node != kNone; i = (i + 1) & mask) {
        if (slots_[i].home != static_cast<uint32_t>(h)) continue;
        const auto b = bytes(slots_[i].node);
        if (b.size() == key.size() && std::equal(b.begin(), b.end(), key.begin())) {
            out.push_back(slots_[i].node);
        }
    }
}

void Table::find_many(std::span<const std::span<const uint8_t>> keys, std::vector<uint32_t> &hits,
                      std::vector<uint32_t> &ends) {
    hits.clear();
    ends.clear();
    if (!hashing_) hash_build();
    if (slots_.empty()) {
        ends.assign(keys.size(), 0);
        return;
    }
    const size_t mask = slots_.size() - 1;
    hashes_.resize(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) hashes_[k] = hash(keys[k]);
    constexpr size_t kAhead = 8;
    for (size_t k = 0; k < keys.size(); ++k) {
        if (k + kAhead < keys.size()) __builtin_prefetch(&slots_[static_cast<size_t>(hashes_[k + kAhead]) & mask]);
        const auto key = keys[k];
        const uint32_t home = static_cast<uint32_t>(hashes_[k]);
        for (size_t i = home & mask; slots_[i].node != kNone; i = (i + 1) & mask) {
            if (slots_[i].home != home) continue;
            const auto b = bytes(slots_[i].node);
            if (b.size() == key.size() && std::equal(b.begin(), b.end(), key.begin())) hits.push_back(slots_[i].node);
        }
        ends.push_back(static_cast<uint32_t>(hits.size()));
    }
}

bool Table::contains(std::span<const uint8_t> key) {
    if (!hashing_) hash_build();
    if (slots_.empty()) return false;
    const uint64_t h = hash(key);
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(h) & mask; slots_[i].node != kNone; i = (i + 1) & mask) {
        if (slots_[i].home != static_cast<uint32_t>(h)) continue;
        const auto b = bytes(slots_[i].node);
        if (b.size() == key.size() && std::equal(b.begin(), b.end(), key.begin())) return true;
    }
    return false;
}

}  // namespace emu::detail
