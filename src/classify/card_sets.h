// Linecard families by software card identifier.  Every family is written
// once, as sorted inclusive ranges, and turned into a bitmap at compile time;
// a set whose ranges are out of order, overlap or leave the bitmap does not
// compile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace acl::classify {

// An inclusive range of card identifiers.
struct CardRange {
    uint16_t lo;
    uint16_t hi;
};

// Reached only when a set's ranges are malformed; not constexpr, so the
// constant evaluation of that set fails to compile.
void malformed_card_ranges();

class CardSet {
public:
    // Every card identifier the platform uses is below this bound.
    static constexpr uint32_t kLimit = 0x200;

    template <size_t N>
    static constexpr CardSet of(const CardRange (&ranges)[N]) {
        CardSet set;
        uint32_t next = 0;  // lowest identifier the next range may start at
        for (const CardRange &r : ranges) {
            if (r.lo < next || r.hi < r.lo || r.hi >= kLimit) malformed_card_ranges();
            for (uint32_t id = r.lo; id <= r.hi; ++id) set.words_[id / 64] |= uint64_t{1} << (id % 64);
            next = uint32_t{r.hi} + 1;
        }
        return set;
    }

    constexpr bool contains(uint32_t card_id) const {
        return card_id < kLimit && ((words_[card_id / 64] >> (card_id % 64)) & 1u) != 0;
    }

    constexpr size_t count() const {
        size_t n = 0;
        for (uint64_t w : words_) {
            for (; w != 0; w &= w - 1) ++n;
        }
        return n;
    }

    constexpr CardSet operator|(const CardSet &other) const {
        CardSet set;
        for (size_t i = 0; i < kWords; ++i) set.words_[i] = words_[i] | other.words_[i];
        return set;
    }

    constexpr bool subset_of(const CardSet &other) const {
        for (size_t i = 0; i < kWords; ++i) {
            if ((words_[i] & ~other.words_[i]) != 0) return false;
        }
        return true;
    }

private:
    static constexpr size_t kWords = kLimit / 64;
    std::array<uint64_t, kWords> words_{};
};

namespace card_ranges {

constexpr CardRange kPost40[] = {
    {0x33, 0x34}, {0x39, 0x3a}, {0x3c, 0x3d}, {0x40, 0x40}, {0x4b, 0x4d}, {0x79, 0x7b},
    {0x8b, 0x8b}, {0x8f, 0x8f}, {0x93, 0x93}, {0x99, 0xa3}, {0xb1, 0xb1}, {0xb3, 0xb4},
    {0xcb, 0xcb}, {0xd7, 0xd8}, {0xdc, 0xdd}, {0xe0, 0xe6}, {0x100, 0x100}, {0x12f, 0x12f},
    {0x131, 0x133}, {0x14e, 0x14e}, {0x153, 0x154}, {0x161, 0x161}, {0x173, 0x173},
    {0x180, 0x180},
};
constexpr CardRange kKestrin[] = {
    {0x1d, 0x20}, {0x22, 0x22}, {0x27, 0x2d}, {0x33, 0x39}, {0x3b, 0x3b}, {0x4b, 0x4b},
    {0x93, 0x93}, {0xa3, 0xa3}, {0xb3, 0xb4}, {0xe0, 0xe0}, {0xff, 0xff}, {0x14e, 0x14e},
    {0x173, 0x173}, {0x180, 0x180},
};
constexpr CardRange kVarn[] = {
    {0x4c, 0x4c}, {0x8f, 0x8f}, {0x99, 0xa2}, {0xcb, 0xcb}, {0xd7, 0xd8}, {0xdc, 0xdd},
    {0xe1, 0xe6}, {0x100, 0x100}, {0x12f, 0x12f}, {0x161, 0x161},
};
// As varn, without 0x8f and 0xe2.
constexpr CardRange kBrask[] = {
    {0x4c, 0x4c}, {0x99, 0xa2}, {0xcb, 0xcb}, {0xd7, 0xd8}, {0xdc, 0xdd}, {0xe1, 0xe1},
    {0xe3, 0xe6}, {0x100, 0x100}, {0x12f, 0x12f}, {0x161, 0x161},
};
constexpr CardRange kPomra[] = {{0x4b, 0x4b}, {0x93, 0x93}};
constexpr CardRange kTulvan[] = {
    {0xb3, 0xb4}, {0xe0, 0xe0}, {0x14e, 0x14e}, {0x173, 0x173}, {0x180, 0x180},
};
constexpr CardRange kOrmel[] = {
    {0x3a, 0x3a}, {0x4c, 0x4c}, {0x79, 0x7a}, {0x9f, 0x9f}, {0xcb, 0xcb}, {0xd7, 0xd8},
    {0xdc, 0xdd}, {0x100, 0x100},
};
constexpr CardRange kDce[] = {
    {0x3a, 0x3a}, {0x3c, 0x3d}, {0x40, 0x40}, {0x4c, 0x4d}, {0x79, 0x7b}, {0x8b, 0x8b},
    {0x8f, 0x8f}, {0x99, 0xa3}, {0xb1, 0xb1}, {0xcb, 0xcb}, {0xd7, 0xd8}, {0xdc, 0xdd},
    {0xe1, 0xe6}, {0x100, 0x100}, {0x12f, 0x12f}, {0x131, 0x133}, {0x153, 0x154},
    {0x161, 0x161},
};
// The older Fibre Channel cards that are neither dce nor kestrin.
constexpr CardRange kFcCapableOnly[] = {{0x01, 0x09}, {0x0b, 0x19}, {0x1c, 0x1c}};
constexpr CardRange kPlim[] = {
    {0x31, 0x31}, {0x45, 0x47}, {0x4c, 0x4e}, {0x52, 0x53}, {0x63, 0x63}, {0x75, 0x77},
    {0x84, 0x84}, {0x8b, 0x8b}, {0x91, 0x91}, {0x95, 0x95}, {0x99, 0x9f}, {0xa4, 0xa4},
    {0xb1, 0xb2}, {0xcb, 0xcb}, {0xcf, 0xcf}, {0xd3, 0xd4}, {0xd7, 0xd8}, {0xdc, 0xdd},
    {0x100, 0x100}, {0x109, 0x10a}, {0x12f, 0x12f}, {0x131, 0x133}, {0x153, 0x154},
    {0x159, 0x159}, {0x161, 0x161}, {0x175, 0x175},
};
constexpr CardRange kDrovel[] = {{0x173, 0x173}};
// The gen-6 format and the strom card are the same card.
constexpr CardRange kGen6[] = {{0x180, 0x180}};

}  // namespace card_ranges

inline constexpr CardSet kPost40Cards = CardSet::of(card_ranges::kPost40);
inline constexpr CardSet kKestrinCards = CardSet::of(card_ranges::kKestrin);
inline constexpr CardSet kVarnCards = CardSet::of(card_ranges::kVarn);
inline constexpr CardSet kBraskCards = CardSet::of(card_ranges::kBrask);
inline constexpr CardSet kPomraCards = CardSet::of(card_ranges::kPomra);
inline constexpr CardSet kTulvanCards = CardSet::of(card_ranges::kTulvan);
inline constexpr CardSet kOrmelCards = CardSet::of(card_ranges::kOrmel);
inline constexpr CardSet kDceCards = CardSet::of(card_ranges::kDce);
inline constexpr CardSet kFcCapableCards =
    kDceCards | kKestrinCards | CardSet::of(card_ranges::kFcCapableOnly);
inline constexpr CardSet kPlimCards = CardSet::of(card_ranges::kPlim);
inline constexpr CardSet kDrovelCards = CardSet::of(card_ranges::kDrovel);
inline constexpr CardSet kGen6Cards = CardSet::of(card_ranges::kGen6);

static_assert(kPost40Cards.count() == 53);
static_assert(kKestrinCards.count() == 30);
static_assert(kVarnCards.count() == 26);
static_assert(kBraskCards.count() == 24);
static_assert(kPomraCards.count() == 2);
static_assert(kTulvanCards.count() == 6);
static_assert(kOrmelCards.count() == 11);
static_assert(kDceCards.count() == 42);
static_assert(kFcCapableCards.count() == 96);
static_assert(kPlimCards.count() == 47);
static_assert(kDrovelCards.count() == 1);
static_assert(kGen6Cards.count() == 1);
static_assert(kDceCards.subset_of(kPost40Cards));
static_assert(kBraskCards.subset_of(kVarnCards) && !kBraskCards.contains(0xe2));

}  // namespace acl::classify
