// The emulator's region table against a plain vector of records: random
// inserts, erases, replacements and undone transactions must leave both
// holding the same records in the same order, found by the same bytes; the
// arena must free what nothing points at and compact what it keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "table.h"

namespace {

using emu::detail::Arena;
using emu::detail::Bytes;
using emu::detail::Loc;
using emu::detail::Table;
using emu::detail::Txn;

// Records of 8 to 40 bytes that start with their big-endian size word; few
// distinct values, so that equal records repeat.
Bytes record(std::mt19937 &rng) {
    const uint32_t n = 8 + rng() % 33;
    Bytes b(n);
    b[0] = 0, b[1] = 0, b[2] = 0, b[3] = static_cast<uint8_t>(n);
    const uint8_t v = static_cast<uint8_t>(rng() % 5);
    for (uint32_t i = 4; i < n; ++i) b[i] = v;
    return b;
}

struct Model {
    Arena arena;
    Table table{arena};
    std::vector<Bytes> want;

    Loc keep(const Bytes &b) {
        const uint32_t c = arena.adopt(Bytes(b));
        return Loc{c, 0, b.size(), false};
    }
    std::vector<Bytes> have() const {
        std::vector<Bytes> out;
        for (uint32_t n = table.at(0); n != Table::kNone; n = table.next(n)) {
            const auto b = table.bytes(n);
            out.emplace_back(b.begin(), b.end());
        }
        return out;
    }
    void check() {
        ASSERT_EQ(table.size(), want.size());
        ASSERT_EQ(have(), want);
        for (size_t i = 0; i < want.size(); i += 1 + want.size() / 7) {
            const uint32_t n = table.at(i);
            ASSERT_EQ(table.index_of(n), i);
        }
        // Shorter records first: g++ 12 at -O3 takes vector's own ordering
        // (one memcmp of the common length) in the map's out-of-line insert
        // for a memcmp of more than 2^63 bytes (-Wstringop-overread).
        struct ShorterFirst {
            bool operator()(const Bytes &a, const Bytes &b) const {
                return a.size() != b.size() ? a.size() < b.size()
                                            : std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
            }
        };
        std::map<Bytes, size_t, ShorterFirst> times;
        for (const Bytes &b : want) ++times[b];
        std::vector<uint32_t> found;
        for (const auto &[b, n] : times) {
            table.find(b, found);
            ASSERT_EQ(found.size(), n);
        }
    }
};

// Small tables, tables of thousands whose blocks fill, split, empty and go
// (runs of up to 300 records), and runs of thousands; inserts at the front,
// at the end and anywhere.
struct Workload {
    const char *name;
    unsigned seed;
    int steps;
    size_t longest_run;
    int check_every;
};
class EmuTableRandom : public ::testing::TestWithParam<Workload> {};

TEST_P(EmuTableRandom, RandomOperationsMatchAVector) {
    const Workload w = GetParam();
    std::mt19937 rng(w.seed);
    Model m;
    std::vector<uint32_t> found;
    for (int step = 0; step < w.steps; ++step) {
        const unsigned op = rng() % 10;
        if (op < 4 || m.want.empty()) {
            // Insert a run of records at the front, the end or anywhere.
            const unsigned where = rng() % 3;
            const size_t at = where == 0 ? 0 : where == 1 ? m.want.size() : rng() % (m.want.size() + 1);
            std::vector<Bytes> run(1 + rng() % w.longest_run);
            Bytes chunk;
            for (auto &r : run) {
                r = record(rng);
                chunk.insert(chunk.end(), r.begin(), r.end());
            }
            const uint32_t c = m.arena.adopt(Bytes(chunk));
            m.table.insert_run(at, c, m.arena.chunk_bytes(c), 0, false, run.size(), nullptr);
            m.arena.drop_if_unused(c);
            m.want.insert(m.want.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
        } else if (op < 5) {
            const size_t i = rng() % m.want.size();
            m.table.erase(m.table.at(i), nullptr);
            m.want.erase(m.want.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (op < 6 && rng() % 2 == 0) {
            // Erase by bytes as a delete request does: every record equal to
            // a few keys (one named twice), through the slots find_many gave.
            std::vector<Bytes> keys;
            for (size_t k = 1 + rng() % 3; k > 0; --k) keys.push_back(m.want[rng() % m.want.size()]);
            keys.push_back(keys.front());
            std::vector<std::span<const uint8_t>> spans(keys.begin(), keys.end());
            std::vector<uint32_t> hits, ends, where;
            m.table.find_many(spans, hits, ends, where);
            ASSERT_EQ(ends.size(), keys.size());
            ASSERT_EQ(where.size(), hits.size());
            for (size_t k = 0; k < keys.size(); ++k) {
                const size_t from = k == 0 ? 0 : ends[k - 1];
                ASSERT_EQ(ends[k] - from,
                          static_cast<size_t>(std::count(m.want.begin(), m.want.end(), keys[k])));
                for (size_t h = from; h < ends[k]; ++h) {
                    const auto b = m.table.bytes(hits[h]);
                    ASSERT_TRUE(std::equal(b.begin(), b.end(), keys[k].begin(), keys[k].end()));
                }
            }
            m.table.erase_many(hits, where);
            for (const Bytes &key : keys) std::erase(m.want, key);
            for (const Bytes &key : keys) {
                m.table.find(key, found);
                ASSERT_TRUE(found.empty());
            }
        } else if (op < 6) {
            // Erase a run of neighbours, a few others, and one of them twice.
            const size_t from = rng() % m.want.size();
            const size_t len = std::min<size_t>(1 + rng() % 12, m.want.size() - from);
            std::vector<uint32_t> nodes;
            std::vector<size_t> gone;
            for (size_t i = from; i < from + len; ++i) {
                nodes.push_back(m.table.at(i));
                gone.push_back(i);
            }
            for (int k = 0; k < 2; ++k) {
                const size_t i = rng() % m.want.size();
                nodes.push_back(m.table.at(i));
                gone.push_back(i);
            }
            nodes.push_back(nodes.front());
            m.table.erase_many(nodes);
            std::sort(gone.begin(), gone.end());
            gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
            for (size_t k = gone.size(); k-- > 0;) m.want.erase(m.want.begin() + static_cast<std::ptrdiff_t>(gone[k]));
        } else if (op < 8) {
            // Replace every record equal to one of them, in a transaction
            // that is committed or undone.
            const Bytes key = m.want[rng() % m.want.size()];
            const Bytes with = record(rng);
            const Loc loc = m.keep(with);
            const bool undo = rng() % 2 == 0;
            {
                Txn txn;
                m.table.find(key, found);
                for (uint32_t n : found) m.table.replace(n, loc, txn);
                if (!undo) txn.commit();
            }
            m.arena.drop_if_unused(loc.chunk);
            if (!undo) std::replace(m.want.begin(), m.want.end(), key, with);
        } else {
            // Erase every record equal to one and append others, then undo.
            const Bytes key = m.want[rng() % m.want.size()];
            const Loc loc = m.keep(record(rng));
            {
                Txn txn;
                m.table.find(key, found);
                for (uint32_t n : found) m.table.erase(n, &txn);
                const Loc locs[] = {loc, loc};
                m.table.insert(m.table.size(), locs, &txn);
            }
            m.arena.drop_if_unused(loc.chunk);
        }
        if (step % w.check_every == 0) {
            ASSERT_NO_FATAL_FAILURE(m.check()) << "step " << step;
        }
    }
    ASSERT_NO_FATAL_FAILURE(m.check());

    // What nothing points at is freed; compaction keeps every record.
    size_t live = 0;
    for (const Bytes &b : m.want) live += b.size();
    EXPECT_EQ(m.arena.live(), live);
    Table *tables[] = {&m.table};
    compact(m.arena, tables);
    EXPECT_EQ(m.arena.chunks(), 1u);
    EXPECT_EQ(m.arena.garbage(), 0u);
    ASSERT_NO_FATAL_FAILURE(m.check());

    // Draining from near the end leaves holes, closes them and empties
    // blocks.
    for (size_t k = 0; !m.want.empty(); ++k) {
        const size_t i = m.want.size() - 1 - (k * 37) % std::min<size_t>(m.want.size(), 300);
        m.table.erase(m.table.at(i), nullptr);
        m.want.erase(m.want.begin() + static_cast<std::ptrdiff_t>(i));
        if (k % 3001 == 0) {
            ASSERT_NO_FATAL_FAILURE(m.check()) << "drain " << k;
        }
    }
    EXPECT_EQ(m.table.size(), 0u);
    EXPECT_EQ(m.arena.live(), 0u);
    EXPECT_EQ(m.arena.chunks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Tables, EmuTableRandom,
                         ::testing::Values(Workload{"small", 7, 4000, 6, 97},
                                           Workload{"blocks", 11, 1500, 300, 101},
                                           // Runs longer than the batches records join the
                                           // hash in, in the middle of a table too.
                                           Workload{"long_runs", 13, 40, 9000, 5}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
