// The arena that holds the record bytes of every region table of a service.
//
// A chunk is usually the buffer a request arrived in, adopted whole, so that
// programming copies each record once (from the message into that buffer); a
// chunk is freed when the last record that points into it is gone, and the
// arena is compacted when more of it is garbage than live.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace emu::detail {

using Bytes = std::vector<uint8_t>;

class Table;

// Where a record's bytes are, in two words (records are at most 228 bytes;
// a chunk is a request, so under 2 GiB).
struct Loc {
    static constexpr uint32_t kMostChunks = 1u << 24;
    static constexpr uint32_t kMostOffset = 1u << 31;

    Loc() : chunk(0), len(0), offset(0), gen6(0) {}
    Loc(uint32_t chunk_, uint32_t offset_, size_t len_, bool gen6_)
        : chunk(chunk_ & (kMostChunks - 1)), len(len_ & 0xffu), offset(offset_ & (kMostOffset - 1)),
          gen6(gen6_ ? 1u : 0u) {}

    uint32_t chunk : 24;
    uint32_t len : 8;
    uint32_t offset : 31;
    uint32_t gen6 : 1;
};
static_assert(sizeof(Loc) == 8);

class Arena {
public:
    // Takes `bytes` as a new chunk and returns its number.  The chunk is
    // freed when the last record that points into it goes, or by
    // drop_if_unused when none ever did (freeing twice is harmless).
    uint32_t adopt(Bytes &&bytes);
    void drop_if_unused(uint32_t chunk);
    std::span<const uint8_t> chunk_bytes(uint32_t chunk) const { return chunks_[chunk].bytes; }
    std::span<const uint8_t> view(const Loc &loc) const {
        return {chunks_[loc.chunk].bytes.data() + loc.offset, loc.len};
    }
    // A record takes (retain) or gives back (release) `bytes` of a chunk.
    void retain(uint32_t chunk, size_t bytes) {
        chunks_[chunk].live += bytes;
        live_ += bytes;
    }
    void release(uint32_t chunk, size_t bytes) {
        Chunk &c = chunks_[chunk];
        c.live -= bytes;
        live_ -= bytes;
        if (c.live == 0) drop_if_unused(chunk);
    }
    void release(const Loc &loc) { release(loc.chunk, loc.len); }
    size_t live() const { return live_; }
    size_t garbage() const { return held_ - live_; }
    size_t chunks() const { return chunks_.size() - free_.size(); }

private:
    friend void compact(Arena &arena, std::span<Table *const> tables);
    friend void clear_all(Arena &arena, std::span<Table *const> tables);
    struct Chunk {
        Bytes bytes;
        size_t live = 0;
        bool held = false;  // adopted and not yet freed
    };
    std::vector<Chunk> chunks_;
    std::vector<uint32_t> free_;
    size_t live_ = 0;  // bytes that records point at
    size_t held_ = 0;  // bytes of every chunk held
};

// Copies the live records of `tables` (every table that uses `arena`) into
// one new chunk and frees every other chunk.
void compact(Arena &arena, std::span<Table *const> tables);
// Empties `tables` (every table that uses `arena`) and frees every chunk at
// once, instead of giving each record's bytes back.
void clear_all(Arena &arena, std::span<Table *const> tables);

}  // namespace emu::detail
