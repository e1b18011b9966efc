// The emulator's region table at the edges a request reaches: undo of a
// transaction that changed the same record more than once, the bytes a
// committed one gives back, compaction of gen-6 records, rounds of filling
// and clearing, and blocks that split and merge in the middle of tables of
// more than 256 and more than 65,536 records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "table.h"

namespace {

using emu::detail::Arena;
using emu::detail::Bytes;
using emu::detail::Loc;
using emu::detail::Table;
using emu::detail::Txn;

// A record of `size` bytes (at least 12): its big-endian size word, then
// `id` in eight bytes, then filler; records of distinct ids differ.
Bytes record(uint64_t id, uint32_t size = 12) {
    Bytes b(size, 0x5a);
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (24 - 8 * i));
    for (int i = 0; i < 8; ++i) b[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(id >> (8 * i));
    return b;
}

struct Held {
    Bytes bytes;
    bool gen6 = false;
    bool operator==(const Held &) const = default;
};

// Everything a table shows of itself: its records in order with their
// gen-6 flags.
std::vector<Held> contents(const Table &t) {
    std::vector<Held> out;
    for (uint32_t n = t.at(0); n != Table::kNone; n = t.next(n)) {
        const auto b = t.bytes(n);
        out.push_back(Held{Bytes(b.begin(), b.end()), t.loc(n).gen6 != 0});
    }
    return out;
}

size_t count_of(Table &t, const Bytes &key) {
    std::vector<uint32_t> found;
    t.find(key, found);
    return found.size();
}

size_t bytes_of(const std::vector<Bytes> &records) {
    size_t n = 0;
    for (const Bytes &b : records) n += b.size();
    return n;
}

// Appends records to a table, each in a chunk of its own (as the
// replacement records of a request are kept), and returns their places.
std::vector<Loc> keep(Arena &arena, const std::vector<Bytes> &records, bool gen6 = false) {
    std::vector<Loc> out;
    for (const Bytes &b : records) out.push_back(Loc{arena.adopt(Bytes(b)), 0, b.size(), gen6});
    return out;
}

void fill(Arena &arena, Table &t, const std::vector<Bytes> &records, bool gen6 = false) {
    Bytes run;
    for (const Bytes &b : records) run.insert(run.end(), b.begin(), b.end());
    const uint32_t c = arena.adopt(std::move(run));
    t.insert_run(t.size(), c, arena.chunk_bytes(c), 0, gen6, records.size(), nullptr);
    arena.drop_if_unused(c);
}

// ------------------------------------------------------------ transactions

// One step of a request over the table, applied to every record equal to
// `key` as the match-based requests do.
struct Step {
    enum Kind { replace, erase, append } kind;
    char key;   // the record it names
    char with;  // replace: the new bytes; append: the record appended
};

Bytes named(char c) { return record(static_cast<uint64_t>(c), 12 + static_cast<uint32_t>(c - 'A')); }

struct TxnCase {
    const char *name;
    std::vector<Step> steps;
};

void PrintTo(const TxnCase &c, std::ostream *os) { *os << c.name; }

class EmuTableTxn : public ::testing::TestWithParam<TxnCase> {};

// The same steps undone leave exactly the table they found (records, order,
// flags, what each key finds, the arena's bytes); committed, they leave what
// applying them in order gives, and the arena holds exactly the bytes the
// table still points at.
TEST_P(EmuTableTxn, UndoneLeavesTheTableItFoundAndCommittedGivesBackWhatWentAway) {
    const TxnCase &c = GetParam();
    const std::vector<char> names = {'A', 'B', 'X', 'A', 'B', 'A', 'Y'};
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "undone");
        Arena arena;
        Table t(arena);
        std::vector<Bytes> model;
        for (char n : names) model.push_back(named(n));
        // Two chunks, so that a chunk can empty while the other stays.
        fill(arena, t, std::vector<Bytes>(model.begin(), model.begin() + 3));
        fill(arena, t, std::vector<Bytes>(model.begin() + 3, model.end()), true);
        const auto before = contents(t);
        const size_t live_before = arena.live(), chunks_before = arena.chunks();

        // The bytes the steps bring, in chunks of their own.
        std::vector<Bytes> brought;
        for (const Step &s : c.steps) brought.push_back(named(s.with));
        const std::vector<Loc> locs = keep(arena, brought);
        {
            Txn txn;
            std::vector<uint32_t> found;
            for (size_t i = 0; i < c.steps.size(); ++i) {
                const Step &s = c.steps[i];
                const Bytes key = named(s.key), with = named(s.with);
                switch (s.kind) {
                case Step::replace:
                    t.find(key, found);
                    for (uint32_t n : found) t.replace(n, locs[i], txn);
                    std::replace(model.begin(), model.end(), key, with);
                    break;
                case Step::erase:
                    t.find(key, found);
                    for (uint32_t n : found) t.erase(n, &txn);
                    std::erase(model, key);
                    break;
                case Step::append: {
                    const Loc one[] = {locs[i]};
                    t.insert(t.size(), one, &txn);
                    model.push_back(with);
                    break;
                }
                }
            }
            // A last step that matches nothing fails the request.
            t.find(named('Z'), found);
            ASSERT_TRUE(found.empty());
            if (commit) txn.commit();
        }
        for (const Loc &l : locs) arena.drop_if_unused(l.chunk);

        if (!commit) {
            EXPECT_EQ(contents(t), before);
            EXPECT_EQ(arena.live(), live_before);
            EXPECT_EQ(arena.chunks(), chunks_before);
            EXPECT_EQ(count_of(t, named('A')), 3u);
            EXPECT_EQ(count_of(t, named('B')), 2u);
            for (char n : {'C', 'D', 'E'}) EXPECT_EQ(count_of(t, named(n)), 0u) << n;
            continue;
        }
        std::vector<Bytes> have;
        for (const Held &h : contents(t)) have.push_back(h.bytes);
        EXPECT_EQ(have, model);
        EXPECT_EQ(arena.live(), bytes_of(model));
        for (char n : {'A', 'B', 'C', 'D', 'E', 'X', 'Y'}) {
            EXPECT_EQ(count_of(t, named(n)), static_cast<size_t>(std::count(model.begin(), model.end(), named(n)))) << n;
        }
        // Every record gone: every chunk freed.
        t.clear();
        EXPECT_EQ(arena.live(), 0u);
        EXPECT_EQ(arena.chunks(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EmuTableTxn,
    ::testing::Values(
        TxnCase{"A_to_B_then_B_to_C", {{Step::replace, 'A', 'B'}, {Step::replace, 'B', 'C'}}},
        TxnCase{"A_to_B_B_to_A_A_to_C",
                {{Step::replace, 'A', 'B'}, {Step::replace, 'B', 'A'}, {Step::replace, 'A', 'C'}}},
        TxnCase{"A_to_B_then_erase_B", {{Step::replace, 'A', 'B'}, {Step::erase, 'B', 'B'}}},
        TxnCase{"append_C_then_C_to_D", {{Step::append, 'C', 'C'}, {Step::replace, 'C', 'D'}}},
        TxnCase{"erase_A_append_A_A_to_E",
                {{Step::erase, 'A', 'A'}, {Step::append, 'A', 'A'}, {Step::replace, 'A', 'E'}}},
        // Every record of the first chunk goes: the commit frees it.
        TxnCase{"erase_A_B_X", {{Step::erase, 'A', 'A'}, {Step::erase, 'B', 'B'}, {Step::erase, 'X', 'X'}}}),
    [](const auto &info) { return std::string(info.param.name); });

// ------------------------------------------------------------ compaction

// Two tables on one arena, gen-6 records and others, most of the arena
// garbage: compaction keeps every record's bytes, order and gen-6 flag, and
// what each table finds, in one chunk.
TEST(EmuTableCompaction, KeepsBytesOrderAndGen6Flags) {
    Arena arena;
    Table one(arena), two(arena);
    std::vector<Bytes> a, b;
    for (uint64_t i = 0; i < 600; ++i) a.push_back(record(i, 20 + static_cast<uint32_t>(i % 9)));
    for (uint64_t i = 0; i < 100; ++i) b.push_back(record(1000 + i, 28));
    fill(arena, one, std::vector<Bytes>(a.begin(), a.begin() + 300), true);
    fill(arena, two, b, false);
    fill(arena, one, std::vector<Bytes>(a.begin() + 300, a.end()), false);
    // Gen-6 records put one by one in the middle, from chunks of their own.
    const std::vector<Bytes> mid = {record(5000, 22), record(5001, 30)};
    const auto mid_locs = keep(arena, mid, true);
    one.insert(150, mid_locs, nullptr);
    for (const Loc &l : mid_locs) arena.drop_if_unused(l.chunk);

    // Garbage: three records in four of the first table go, from its front,
    // middle and end.
    for (size_t i = one.size(); i-- > 0;) {
        if (i % 4 != 1) one.erase(one.at(i), nullptr);
    }
    ASSERT_GT(arena.garbage(), arena.live());
    const auto want_one = contents(one), want_two = contents(two);
    ASSERT_TRUE(std::any_of(want_one.begin(), want_one.end(), [](const Held &h) { return h.gen6; }));
    ASSERT_TRUE(std::any_of(want_one.begin(), want_one.end(), [](const Held &h) { return !h.gen6; }));
    size_t live = 0;
    for (const auto *w : {&want_one, &want_two}) {
        for (const Held &h : *w) live += h.bytes.size();
    }
    ASSERT_EQ(arena.live(), live);

    Table *tables[] = {&one, &two};
    compact(arena, tables);
    EXPECT_EQ(arena.chunks(), 1u);
    EXPECT_EQ(arena.garbage(), 0u);
    EXPECT_EQ(arena.live(), live);
    EXPECT_EQ(contents(one), want_one);
    EXPECT_EQ(contents(two), want_two);
    for (const Held &h : want_one) ASSERT_EQ(count_of(one, h.bytes), 1u);
    for (const Held &h : want_two) ASSERT_EQ(count_of(two, h.bytes), 1u);
    // And the tables go on: a record after compaction, and erasing all.
    fill(arena, one, {record(9000, 24)}, true);
    EXPECT_EQ(contents(one).back(), (Held{record(9000, 24), true}));
    one.clear();
    two.clear();
    EXPECT_EQ(arena.live(), 0u);
    EXPECT_EQ(arena.chunks(), 0u);
}

// ------------------------------------------------------------ clearing

// Round after round of filling a region with records it never held before,
// erasing some, and clearing it (one table at a time, or the whole arena at
// once): lookups of what is there find it once, lookups of what is not
// (the last round's, the erased ones, ones never held) find nothing.
TEST(EmuTableClear, RefillsAfterClearingAnswerRight) {
    for (const bool all_at_once : {false, true}) {
        SCOPED_TRACE(all_at_once ? "clear_all" : "Table::clear");
        Arena arena;
        Table t(arena), other(arena);
        fill(arena, other, {record(999999, 16)});
        uint64_t next = 0;
        std::vector<Bytes> last;
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(round);
            // Sizes that grow the hash in some rounds and not in others.
            const size_t n = round % 2 == 0 ? 3000 : 700;
            std::vector<Bytes> now;
            for (size_t i = 0; i < n; ++i) now.push_back(record(next++, 12 + static_cast<uint32_t>(i % 5)));
            fill(arena, t, now);
            // Erased records leave marks in the hash.
            std::vector<Bytes> erased;
            for (size_t i = now.size(); i-- > 0;) {
                if (i % 4 == 0) {
                    erased.push_back(now[i]);
                    t.erase(t.at(i), nullptr);
                    now.erase(now.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
            ASSERT_EQ(t.size(), now.size());
            for (const Bytes &b : now) ASSERT_EQ(count_of(t, b), 1u);
            for (const Bytes &b : erased) ASSERT_EQ(count_of(t, b), 0u);
            for (const Bytes &b : last) ASSERT_EQ(count_of(t, b), 0u);
            ASSERT_EQ(count_of(t, record(next + 12345, 13)), 0u);
            std::vector<std::span<const uint8_t>> keys(last.begin(), last.end());
            keys.insert(keys.end(), now.begin(), now.begin() + 10);
            std::vector<uint32_t> hits, ends, where;
            t.find_many(keys, hits, ends, where);
            ASSERT_EQ(hits.size(), 10u);
            ASSERT_EQ(contents(t).size(), now.size());
            if (all_at_once) {
                Table *tables[] = {&t, &other};
                clear_all(arena, tables);
                EXPECT_EQ(other.size(), 0u);
                fill(arena, other, {record(999999, 16)});
            } else {
                t.clear();
            }
            EXPECT_EQ(t.size(), 0u);
            EXPECT_EQ(t.at(0), Table::kNone);
            for (const Bytes &b : now) ASSERT_EQ(count_of(t, b), 0u);
            EXPECT_EQ(arena.live(), 16u);  // the other table's one record
            last = std::move(now);
        }
        EXPECT_EQ(count_of(other, record(999999, 16)), 1u);
    }
}

// ------------------------------------------------------------ blocks

// A table checked whole against a list of record ids.
struct Ordered {
    Arena arena;
    Table t{arena};
    std::vector<uint64_t> ids;
    uint64_t next = 0;

    void insert(size_t at, size_t count) {
        std::vector<Bytes> run;
        std::vector<uint64_t> fresh;
        for (size_t k = 0; k < count; ++k) {
            fresh.push_back(next);
            run.push_back(record(next++));
        }
        Bytes joined;
        for (const Bytes &b : run) joined.insert(joined.end(), b.begin(), b.end());
        const uint32_t c = arena.adopt(std::move(joined));
        t.insert_run(at, c, arena.chunk_bytes(c), 0, false, count, nullptr);
        arena.drop_if_unused(c);
        ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(std::min(at, ids.size())), fresh.begin(), fresh.end());
    }
    void erase_range(size_t from, size_t count) {
        for (size_t k = 0; k < count; ++k) t.erase(t.at(from), nullptr);
        ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(from),
                  ids.begin() + static_cast<std::ptrdiff_t>(from + count));
    }
    // Order, the record at every index, the index of every record, and the
    // node each record's bytes find.
    void check() {
        ASSERT_EQ(t.size(), ids.size());
        size_t i = 0;
        std::vector<uint32_t> found;
        for (uint32_t n = t.at(0); n != Table::kNone; n = t.next(n), ++i) {
            ASSERT_LT(i, ids.size());
            const Bytes want = record(ids[i]);
            const auto b = t.bytes(n);
            ASSERT_TRUE(std::equal(b.begin(), b.end(), want.begin(), want.end())) << "index " << i;
            ASSERT_EQ(t.at(i), n) << "index " << i;
            ASSERT_EQ(t.index_of(n), i) << "index " << i;
            t.find(want, found);
            ASSERT_EQ(found, std::vector<uint32_t>{n}) << "index " << i;
        }
        ASSERT_EQ(i, ids.size());
        ASSERT_EQ(t.at(ids.size()), Table::kNone);
    }
};

TEST(EmuTableBlocks, SplitsAndMergesInTheMiddleKeepOrderAndIndexes) {
    Ordered o;
    std::mt19937 rng(29);
    // Past one block: runs at the front, the middle and the end.
    o.insert(0, 200);
    o.insert(100, 1);
    o.insert(0, 7);
    o.insert(o.ids.size(), 60);
    o.insert(133, 130);
    ASSERT_GT(o.ids.size(), 256u);
    ASSERT_NO_FATAL_FAILURE(o.check());
    o.insert(o.ids.size() / 2, 300);  // more than a block at once, in the middle
    o.insert(1, 257);
    ASSERT_NO_FATAL_FAILURE(o.check());

    // Past 65,536 records: mostly appends, with runs into the front and the
    // middle between them.
    while (o.ids.size() <= 70000) {
        o.insert(o.ids.size(), 2000);
        o.insert(rng() % o.ids.size(), 1 + rng() % 600);
        o.insert(0, 1 + rng() % 40);
    }
    ASSERT_NO_FATAL_FAILURE(o.check());
    // Single records into the middle, one after another at the same index:
    // the block there splits again and again.
    for (int k = 0; k < 700; ++k) o.insert(40000, 1);
    ASSERT_NO_FATAL_FAILURE(o.check());

    // Merges: a long run out of the middle empties blocks, which leave the
    // order; the indexes after them move down.
    o.erase_range(20000, 30000);
    ASSERT_NO_FATAL_FAILURE(o.check());
    o.insert(20000, 3000);
    o.insert(19999, 1);
    o.erase_range(10, 600);
    o.insert(o.ids.size() - 5, 900);
    ASSERT_NO_FATAL_FAILURE(o.check());
    o.erase_range(0, o.ids.size() - 1);
    o.insert(0, 300);
    ASSERT_NO_FATAL_FAILURE(o.check());
}

}  // namespace
