// The arena of record bytes: chunks adopted, freed and compacted.
#include "arena.h"

#include <utility>

#include "table.h"

namespace emu::detail {

// Reuses the most recently freed number first. The chunk starts with no live bytes, so it stays
// held until a release brings it back to zero or drop_if_unused is called.
uint32_t Arena::adopt(Bytes &&bytes) {
    uint32_t id;
    if (!free_.empty()) {
        id = free_.back();
        free_.pop_back();
    } else {
        id = static_cast<uint32_t>(chunks_.size());
        chunks_.emplace_back();
    }
    // Counted before the move, which empties `bytes`.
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
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    Bytes().swap(c.bytes);
    free_.push_back(chunk);
}

void compact(Arena &arena, std::span<Table *const> tables) {
    Bytes fresh;
    fresh.reserve(arena.live());
    // An empty chunk reserves the number the new locations carry while `fresh` is still being
    // filled.
    const uint32_t id = arena.adopt(Bytes());
    for (Table *t : tables) t->compact_into(fresh, id);
    // Every record now points into `fresh`: the old chunks go.
    Arena next;
    next.chunks_.resize(arena.chunks_.size());
    // Counts down so that adopt, popping from the back, reuses low numbers first: with 4 chunks
    // and id 2, free_ is 3, 1, 0.
    for (size_t i = next.chunks_.size(); i-- > 0;) {
        if (i != id) next.free_.push_back(static_cast<uint32_t>(i));
    }
    next.live_ = next.held_ = fresh.size();
    next.chunks_[id].live = fresh.size();
    next.chunks_[id].held = true;
    next.chunks_[id].bytes = std::move(fresh);
    arena = std::move(next);
}

void clear_all(Arena &arena, std::span<Table *const> tables) {
    for (Table *t : tables) t->forget();
    arena.chunks_.clear();
    arena.free_.clear();
    arena.live_ = arena.held_ = 0;
}

}  // namespace emu::detail
