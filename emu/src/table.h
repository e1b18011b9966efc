// The entry table of one region: records in order, found by their bytes.
// `Table` is the one entry point; its parts are in files of their own:
//   arena.h, arena.cpp        where record bytes live (chunks, compaction)
//   record_hash.h             the hash and comparison of record bytes
//   table_hash.cpp            the hash slots that find records by their bytes
//   block_order.cpp           the blocks and counts that keep their order
//   txn.h, txn.cpp            the undo log of a request
//   table.cpp                 nodes, and the changes a request makes
//
// Record bytes live in an arena of chunks (arena.h).
//
// Order is a list of blocks of at most 256 records, with a Fenwick tree of
// their counts: appending and erasing a record cost O(1) (an erased record
// leaves a hole its block closes when holes pile up) plus O(log T/256) for
// the counts; the record at an index, the index of a record and inserting in
// the middle cost O(256 + log T/256) (a full block splits; when blocks are
// added or emptied in the middle, the counts are rebuilt, O(T/256), once per
// 128 such inserts at worst).  A hash of the record bytes, one slot for each
// distinct record and a list beside it for records that repeat, gives every
// node that holds given bytes in O(1) expected.
//
// Requests that change several records are all or nothing: a Txn (txn.h)
// logs what they did and undoes it in reverse order unless committed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "arena.h"
#include "record_hash.h"
#include "txn.h"

namespace emu::detail {

class Table {
public:
    static constexpr uint32_t kNone = 0xffffffffu;
    // Node numbers fit the hash's slots below its two marks: a table may
    // hold this many records, counting those a request erased and still
    // holds until it commits.
    static constexpr size_t kMostNodes = 0xfffffe;

    explicit Table(Arena &arena) : arena_(&arena) {}
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    size_t size() const { return size_; }
    // The bytes of a node.
    std::span<const uint8_t> bytes(uint32_t node) const { return arena_->view(nodes_[node].loc); }
    const Loc &loc(uint32_t node) const { return nodes_[node].loc; }

    // Inserts the records at `locs` before index `at` (size() or more:
    // after the last), logged in `txn` when there is one (a transaction only
    // appends).
    void insert(size_t at, std::span<const Loc> locs, Txn *txn);
    // The same for `count` records back to back in `run`, each starting with
    // its big-endian size word (already checked), which sits at `offset` of
    // arena chunk `chunk`.
    void insert_run(size_t at, uint32_t chunk, std::span<const uint8_t> run, uint32_t offset,
                    bool gen6, size_t count, Txn *txn);
    // Removes the record at `node`.
    void erase(uint32_t node, Txn *txn);
    // Removes the records at `nodes` (outside any transaction; nodes already
    // gone are skipped).  `where`, when given, holds the hash slot of each
    // node as find_many gave it, with nothing changed in between: the slots
    // are marked without probing again.
    void erase_many(std::span<const uint32_t> nodes, std::span<const uint32_t> where = {});
    // Gives the record at `node` other bytes in place.
    void replace(uint32_t node, const Loc &loc, Txn &txn);
    // Every node whose bytes equal `key`, in no particular order.
    void find(std::span<const uint8_t> key, std::vector<uint32_t> &out);
    // find for many keys at once (their slots fetched ahead): the nodes of
    // keys[i] are hits[ends[i-1] .. ends[i]) (from 0 for the first), and
    // the hash slot of each hit is in `where`, for erase_many.
    void find_many(std::span<const std::span<const uint8_t>> keys, std::vector<uint32_t> &hits,
                   std::vector<uint32_t> &ends, std::vector<uint32_t> &where);

    // The node at index i (< size()), and the one after a node (kNone after
    // the last).
    uint32_t at(size_t i) const;
    uint32_t next(uint32_t node) const;
    uint32_t index_of(uint32_t node) const;
    // The node holds a record of the table (not erased, not free).
    bool linked(uint32_t node) const { return nodes_[node].where != kNone; }

    // Removes every record (outside any transaction), giving their bytes
    // back to the arena.
    void clear();
    // Points every record at a copy of its bytes in one new chunk.
    void compact_into(Bytes &chunk, uint32_t chunk_id);

private:
    friend class Txn;
    friend void clear_all(Arena &arena, std::span<Table *const> tables);
    // clear without giving the bytes back.
    void forget();
    static constexpr uint32_t kBlock = 256;
    struct Node {
        Loc loc;
        uint32_t where = kNone;  // block << 8 | slot in it; kNone when not in the table
    };
    static_assert(sizeof(Node) == 12);
    struct Block {
        std::vector<uint32_t> ids;  // nodes in order; kNone where one was erased
        uint32_t live = 0;
        uint32_t pos = 0;  // in order_
    };
    static uint32_t where_of(uint32_t block, uint32_t slot) { return block << 8 | slot; }

    // A record about to join the table: where its bytes are and their hash.
    struct Fresh {
        Loc loc;
        uint64_t hash;
    };
    // A node for it, not yet in the order or the hash (its bytes are
    // retained by the caller); it joins fresh_.
    uint32_t new_node(const Fresh &f);
    void free_node(uint32_t node);
    template <class NextRecord>
    void place(size_t at, size_t count, NextRecord &&next_record, Txn *txn);
    uint32_t new_block();
    void renumber_from(size_t pos);  // block positions and counts again
    void closeup(uint32_t block);    // removes a block's holes
    void take_out(uint32_t node);  // leaves a hole where it was
    void tidy_block(uint32_t block);
    void put_back(uint32_t node, uint32_t where);
    // The block position and slot of the record at index i.
    void locate(size_t i, uint32_t &pos, uint32_t &slot) const;

    // Counts of the blocks in order (Fenwick tree, 1-based).
    void count_add(uint32_t pos, int64_t delta);
    size_t count_before(uint32_t pos) const;

    // Hash of record bytes -> node, one slot for each distinct record: a
    // slot holds the number of one node with those bytes in its low 24 bits,
    // six bits of their hash as a tag, and a flag when other nodes hold the
    // same bytes (those are in dups_).  A probe compares bytes only when the
    // tags agree, and stops at the first match.  The two marks have the top
    // bit set, which no tag has.
    static constexpr uint32_t kNodeBits = 0x00ffffffu;
    static constexpr uint32_t kDup = 0x40000000u;
    static constexpr uint32_t kMark = 0x80000000u;
    static constexpr uint32_t kTagOrMark = 0xbf000000u;
    static constexpr uint32_t kFree = 0xffffffffu;
    static constexpr uint32_t kGone = 0xfffffffeu;  // a slot an erased record left
    static uint32_t tag_of(uint64_t h) { return static_cast<uint32_t>(h >> 58) << 24; }
    // The slot a hash starts its probe at (its low bits).
    static size_t home_of(uint64_t h, size_t mask) { return static_cast<size_t>(h) & mask; }
    static uint64_t hash(std::span<const uint8_t> b) { return hash_record(b); }
    void hash_reserve(size_t records);
    void hash_insert(uint32_t node);
    // Puts the node of hash h in the slots (the slots have room); past
    // slot i, where the probe met a mark or an agreeing tag, for the rest.
    void hash_put(uint32_t node, uint64_t h);
    void hash_put_past(uint32_t node, uint32_t tag, size_t i);
    // Takes the node out of slot i, the slot of its bytes: the slot is
    // marked when no other node has them, else unslot_repeated sorts the
    // duplicates out.
    void unslot(size_t i, uint32_t node) {
        if ((slots_[i] & (kNodeBits | kDup)) != node) return unslot_repeated(i, node);
        // A mark, so that the records after it in the run are still found.
        slots_[i] = kGone;
        --hashed_;
        ++gone_;
    }
    void unslot_repeated(size_t i, uint32_t node);
    // Hashes the nodes place made (fresh_), fetching their slots ahead, and
    // empties fresh_; the slots have room.
    void hash_insert_fresh();
    void hash_erase(uint32_t node);

    Arena *arena_;
    std::vector<Node> nodes_;
    std::vector<uint32_t> free_;
    std::vector<Block> blocks_;
    std::vector<uint32_t> free_blocks_;
    std::vector<uint32_t> order_;  // block numbers in table order
    std::vector<uint32_t> counts_;  // Fenwick tree over order_
    size_t size_ = 0;
    size_t empty_blocks_ = 0;  // blocks in order_ with no record
    std::vector<uint32_t> slots_;
    // The other nodes of each slot with duplicates, by the slot's node, and
    // by node number where each of them is in its list (sized on the first
    // duplicate).
    std::unordered_map<uint32_t, std::vector<uint32_t>> dups_;
    std::vector<uint32_t> dup_at_;
    size_t hashed_ = 0;
    size_t gone_ = 0;
    struct Unhashed {
        uint64_t hash;
        uint32_t node;
    };
    std::vector<Unhashed> fresh_;    // place's scratch: nodes made and not yet hashed
    std::vector<uint64_t> hashes_;   // find_many's scratch
};

}  // namespace emu::detail
