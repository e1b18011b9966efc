// Linecard classification: the card-identifier set of every family, the
// module lookups behind the slot, interface and node forms, and what each
// predicate leaves in its answer when a lookup fails.
#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform_fixture.h"

namespace {

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

// The families as the card tables list them, written out range by range.
const Ranges kPost40 = {{0x33, 0x34}, {0x39, 0x3a}, {0x3c, 0x3d}, {0x40, 0x40}, {0x4b, 0x4d},
                        {0x79, 0x7b}, {0x8b, 0x8b}, {0x8f, 0x8f}, {0x93, 0x93}, {0x99, 0xa3},
                        {0xb1, 0xb1}, {0xb3, 0xb4}, {0xcb, 0xcb}, {0xd7, 0xd8}, {0xdc, 0xdd},
                        {0xe0, 0xe6}, {0x100, 0x100}, {0x12f, 0x12f}, {0x131, 0x133},
                        {0x14e, 0x14e}, {0x153, 0x154}, {0x161, 0x161}, {0x173, 0x173},
                        {0x180, 0x180}};
// Shares twelve cards with kPost40 but is no subset of it: 0x1d, 0x3b and 0xff, for example, are
// listed here and not there. With kDce it has a single card in common, 0xa3.
const Ranges kKestrin = {{0x1d, 0x20}, {0x22, 0x22}, {0x27, 0x2d}, {0x33, 0x39}, {0x3b, 0x3b},
                         {0x4b, 0x4b}, {0x93, 0x93}, {0xa3, 0xa3}, {0xb3, 0xb4}, {0xe0, 0xe0},
                         {0xff, 0xff}, {0x14e, 0x14e}, {0x173, 0x173}, {0x180, 0x180}};
const Ranges kVarn = {{0x4c, 0x4c}, {0x8f, 0x8f}, {0x99, 0xa2}, {0xcb, 0xcb}, {0xd7, 0xd8},
                      {0xdc, 0xdd}, {0xe1, 0xe6}, {0x100, 0x100}, {0x12f, 0x12f}, {0x161, 0x161}};
// kVarn without 0x8f and 0xe2, hence 24 cards against 26. The hole at 0xe2 is why 0xe1 stands
// alone before 0xe3 to 0xe6.
const Ranges kBrask = {{0x4c, 0x4c}, {0x99, 0xa2}, {0xcb, 0xcb}, {0xd7, 0xd8}, {0xdc, 0xdd},
                       {0xe1, 0xe1}, {0xe3, 0xe6}, {0x100, 0x100}, {0x12f, 0x12f},
                       {0x161, 0x161}};
const Ranges kPomra = {{0x4b, 0x4b}, {0x93, 0x93}};
const Ranges kTulvan = {{0xb3, 0xb4}, {0xe0, 0xe0}, {0x14e, 0x14e}, {0x173, 0x173},
                        {0x180, 0x180}};
const Ranges kOrmel = {{0x3a, 0x3a}, {0x4c, 0x4c}, {0x79, 0x7a}, {0x9f, 0x9f}, {0xcb, 0xcb},
                       {0xd7, 0xd8}, {0xdc, 0xdd}, {0x100, 0x100}};
// The post-4.0 cards less eleven: 0x33, 0x34, 0x39, the two of kPomra and the six of kTulvan, so
// 53 - 11 = 42. A card added to any of these tables has to keep that relation or the counts and
// the subset check stop agreeing.
const Ranges kDce = {{0x3a, 0x3a}, {0x3c, 0x3d}, {0x40, 0x40}, {0x4c, 0x4d}, {0x79, 0x7b},
                     {0x8b, 0x8b}, {0x8f, 0x8f}, {0x99, 0xa3}, {0xb1, 0xb1}, {0xcb, 0xcb},
                     {0xd7, 0xd8}, {0xdc, 0xdd}, {0xe1, 0xe6}, {0x100, 0x100}, {0x12f, 0x12f},
                     {0x131, 0x133}, {0x153, 0x154}, {0x161, 0x161}};
// Covers kPost40 and kKestrin together (53 + 30 - 12 shared = 71 cards) plus 25 low ones: 0x01 to
// 0x09, 0x0b to 0x19 and 0x1c. Neighbouring ranges are merged, so 0xff from kKestrin and 0x100
// from kPost40 appear here as one pair.
const Ranges kFcCapable = {{0x01, 0x09}, {0x0b, 0x19}, {0x1c, 0x20}, {0x22, 0x22},
                           {0x27, 0x2d}, {0x33, 0x3d}, {0x40, 0x40}, {0x4b, 0x4d},
                           {0x79, 0x7b}, {0x8b, 0x8b}, {0x8f, 0x8f}, {0x93, 0x93},
                           {0x99, 0xa3}, {0xb1, 0xb1}, {0xb3, 0xb4}, {0xcb, 0xcb},
                           {0xd7, 0xd8}, {0xdc, 0xdd}, {0xe0, 0xe6}, {0xff, 0x100},
                           {0x12f, 0x12f}, {0x131, 0x133}, {0x14e, 0x14e}, {0x153, 0x154},
                           {0x161, 0x161}, {0x173, 0x173}, {0x180, 0x180}};
const Ranges kPlim = {{0x31, 0x31}, {0x45, 0x47}, {0x4c, 0x4e}, {0x52, 0x53}, {0x63, 0x63},
                      {0x75, 0x77}, {0x84, 0x84}, {0x8b, 0x8b}, {0x91, 0x91}, {0x95, 0x95},
                      {0x99, 0x9f}, {0xa4, 0xa4}, {0xb1, 0xb2}, {0xcb, 0xcb}, {0xcf, 0xcf},
                      {0xd3, 0xd4}, {0xd7, 0xd8}, {0xdc, 0xdd}, {0x100, 0x100},
                      {0x109, 0x10a}, {0x12f, 0x12f}, {0x131, 0x133}, {0x153, 0x154},
                      {0x159, 0x159}, {0x161, 0x161}, {0x175, 0x175}};
const Ranges kDrovel = {{0x173, 0x173}};
const Ranges kGen6 = {{0x180, 0x180}};

// Both ends of a range belong to it, so a single card is written as a pair of equal numbers, such
// as {0x22, 0x22}.
bool in(const Ranges &ranges, uint32_t id) {
    for (const auto &[lo, hi] : ranges) {
        if (id >= lo && id <= hi) return true;
    }
    return false;
}

// Adds up range sizes, ends included: {0x99, 0xa3} gives 11. Ranges must not overlap, because a
// card listed twice would be counted twice.
size_t count(const Ranges &ranges) {
    size_t n = 0;
    for (const auto &[lo, hi] : ranges) n += hi - lo + 1;
    return n;
}

constexpr uint8_t kSlot = 3;
constexpr uint32_t kNode = 0x402;  // the node of slot 3
constexpr uint32_t kIntf = 0x01030001;

// Asks one predicate about the card in kSlot (behind kIntf, at kNode);
// returns its answer, or -1 when it reported a failure.
using Ask = std::function<int()>;

// The answer starts at 7, which is neither yes nor no, so a predicate that succeeds without
// writing its answer shows up as 7 and matches no expectation. The same start value serves the
// other wrappers and tests below.
template <class F>
Ask slot_pred(F f) {
    return [f] {
        uint32_t answer = 7;
        return f(kSlot, &answer) == 0 ? static_cast<int>(answer) : -1;
    };
}
template <class F>
Ask intf_pred(F f) {
    return [f] {
        uint32_t answer = 7;
        return f(kIntf, &answer) == 0 ? static_cast<int>(answer) : -1;
    };
}
// Passes node 0 next to the interface, so the slot has to come from the interface lookup; a node
// would override it.
template <class F>
Ask card_query_by_intf(F f) {
    return [f] {
        uint8_t answer = 7;
        return f(&kIntf, 0, &answer) == 0 ? answer : -1;
    };
}
// A null interface pointer makes the query skip the interface lookup and work from the node alone.
template <class F>
Ask card_query_by_node(F f) {
    return [f] {
        uint8_t answer = 7;
        return f(nullptr, kNode, &answer) == 0 ? answer : -1;
    };
}

// expected_count is written by hand beside the table, so a slip made while editing a range is
// caught before any predicate is blamed for it.
struct FamilyCase {
    std::string name;
    const Ranges *set;
    size_t expected_count;
    Ask ask;
};

class LinecardTest : public PlatformTest {
protected:
    // Both sources report the same slot, so predicates and card queries reach the card in kSlot
    // whichever source they use. No module is added here: each test puts in the card it needs, and
    // until then a module lookup has nothing in this slot to find.
    void SetUp() override {
        PlatformTest::SetUp();
        swplat::Interface intf;
        intf.slot = kSlot;      // what if_index_get_slot reports
        intf.idx_slot = kSlot;  // what the index map reports
        swplat::add_interface(kIntf, intf);
    }
};

// Puts 518 identifiers to each family: 0 to 0x1ff, then six larger ones. Each answer is compared
// with the written table, and the number of accepted cards with the hand-written count.
TEST_F(LinecardTest, EveryFamilyAcceptsExactlyItsCardIdentifiers) {
    // card_id is whatever the module database reports; the module in kSlot
    // holds it while every predicate is asked.
    static uint16_t current = 0;
    // Two predicates, linecard_post_4_0 and plim, take the card identifier itself and read it from
    // current; the others find it through the module in kSlot. The lambdas can use current without
    // capturing it because it is static. The brask predicate returns its answer directly, so its
    // entry can't yield -1.
    const std::vector<FamilyCase> families = {
        {"linecard_post_4_0", &kPost40, 53, [] { return int(acl_tcam_is_linecard_post_4_0(current)); }},
        {"module_post_4_0", &kPost40, 53, slot_pred(acl_tcam_is_module_post_4_0)},
        {"intf_on_post_4_0", &kPost40, 53, intf_pred(acl_tcam_is_intf_on_post_4_0_linecard)},
        {"kestrin", &kKestrin, 30, slot_pred(acl_tcam_is_kestrin_linecard)},
        {"kestrin_interface", &kKestrin, 30, intf_pred(acl_tcam_is_kestrin_interface)},
        {"varn", &kVarn, 26, slot_pred(acl_tcam_is_varn_linecard)},
        {"brask", &kBrask, 24, [] { return int(acl_tcam_is_brask_linecard(kSlot)); }},
        {"pomra", &kPomra, 2, slot_pred(acl_tcam_is_pomra_linecard)},
        {"tulvan", &kTulvan, 6, slot_pred(acl_tcam_is_tulvan_linecard)},
        {"ormel", &kOrmel, 11, slot_pred(acl_tcam_is_ormel_linecard)},
        {"dce", &kDce, 42, slot_pred(acl_tcam_is_dce_linecard)},
        {"dce_interface", &kDce, 42, intf_pred(acl_tcam_is_dce_interface)},
        {"fc_capable", &kFcCapable, 96, slot_pred(acl_tcam_is_fc_capable_linecard)},
        {"plim", &kPlim, 47,
         [] {
             uint32_t answer = 7;
             return acl_tcam_is_plim_linecard(current, &answer) == 0 ? int(answer) : -1;
         }},
        {"drovel_by_intf", &kDrovel, 1, card_query_by_intf(acl_is_if_drovel_card)},
        {"drovel_by_node", &kDrovel, 1, card_query_by_node(acl_is_if_drovel_card)},
        {"gen_6_by_intf", &kGen6, 1, card_query_by_intf(acl_is_gen_6_card)},
        {"gen_6_by_node", &kGen6, 1, card_query_by_node(acl_is_gen_6_card)},
        {"strom_by_intf", &kGen6, 1, card_query_by_intf(acl_is_if_strom_card)},
        {"strom_by_node", &kGen6, 1, card_query_by_node(acl_is_if_strom_card)},
    };
    // Identifiers above the highest card, including ones that alias a card
    // in the low 9 bits.
    std::vector<uint32_t> ids;
    for (uint32_t id = 0; id <= 0x1ff; ++id) ids.push_back(id);
    // Masked to 9 bits, 0x233 becomes 0x33, 0x380 becomes 0x180 and 0x8173 becomes 0x173, which
    // are listed cards. A predicate that dropped the high bits would accept them wrongly.
    for (uint32_t id : {0x200u, 0x233u, 0x380u, 0x3ffu, 0x8173u, 0xffffu}) ids.push_back(id);

    for (const auto &f : families) {
        // Stops the test on a miscounted table, since comparisons against a wrong table would say
        // nothing about the predicate.
        ASSERT_EQ(count(*f.set), f.expected_count) << f.name;
        size_t accepted = 0;
        for (uint32_t id : ids) {
            current = static_cast<uint16_t>(id);
            // The module must change together with current, as some families read one and some the
            // other. Updating just one would leave part of the table answering for the previous
            // card.
            swplat::add_module(kSlot, current);
            const int got = f.ask();
            EXPECT_EQ(got, in(*f.set, id) ? 1 : 0) << f.name << " card 0x" << std::hex << id;
            // Counts exact yes answers; a failure (-1) or an unwritten answer (7) is left out.
            if (got == 1) ++accepted;
        }
        // Catches overlapping ranges, which the comparison per card can't see: they raise count()
        // but not the number of distinct cards accepted.
        EXPECT_EQ(accepted, f.expected_count) << f.name;
    }
    // The dce cards are all post-4.0 cards.
    for (uint32_t id = 0; id <= 0x1ff; ++id) {
        // Reads as "dce implies post-4.0": a card outside kDce passes whatever kPost40 says. The
        // reverse doesn't hold, 0x33 being one counterexample.
        EXPECT_TRUE(!in(kDce, id) || in(kPost40, id)) << std::hex << id;
    }
}

// States single cards directly instead of through the range tables, so the same mistake made in a
// table and in a predicate would still be noticed at these edges.
TEST_F(LinecardTest, BorderCardsOfNeighbouringFamilies) {
    struct Case {
        uint16_t card;
        acl_tcam_status (*pred)(uint8_t, uint32_t *);
        uint32_t expected;
    };
    // Pairs sit on either side of a boundary, such as 0x9f and 0xa0 for ormel, or in the one-card
    // and two-card gaps of fc_capable: 0x0a, 0x1a with 0x1b, and 0x21.
    const Case cases[] = {
        {0xe2, acl_tcam_is_varn_linecard, 1},       {0xe1, acl_tcam_is_varn_linecard, 1},
        {0x3b, acl_tcam_is_dce_linecard, 0},        {0x3a, acl_tcam_is_dce_linecard, 1},
        {0x9f, acl_tcam_is_ormel_linecard, 1},      {0xa0, acl_tcam_is_ormel_linecard, 0},
        {0x0a, acl_tcam_is_fc_capable_linecard, 0}, {0x1a, acl_tcam_is_fc_capable_linecard, 0},
        {0x1b, acl_tcam_is_fc_capable_linecard, 0}, {0x21, acl_tcam_is_fc_capable_linecard, 0},
        {0x01, acl_tcam_is_fc_capable_linecard, 1}, {0x09, acl_tcam_is_fc_capable_linecard, 1},
        {0xff, acl_tcam_is_fc_capable_linecard, 1}, {0x100, acl_tcam_is_fc_capable_linecard, 1},
        {0xff, acl_tcam_is_kestrin_linecard, 1},
    };
    for (const auto &c : cases) {
        swplat::add_module(kSlot, c.card);
        uint32_t answer = 7;
        EXPECT_EQ(c.pred(kSlot, &answer), 0u);
        EXPECT_EQ(answer, c.expected) << "card 0x" << std::hex << c.card;
    }
    // Asked outside the loop because this predicate has no status and no answer pointer, so it
    // doesn't fit the function type in Case. Card 0xe2 is varn but not brask, while 0xe1 is both.
    swplat::add_module(kSlot, 0xe2);
    EXPECT_EQ(acl_tcam_is_brask_linecard(kSlot), 0u);
    swplat::add_module(kSlot, 0xe1);
    EXPECT_EQ(acl_tcam_is_brask_linecard(kSlot), 1u);
}

TEST_F(LinecardTest, SwCardIdAsksTheModuleDatabaseForTheSlot) {
    swplat::add_module(7, 0x173);
    uint16_t card = 0;
    EXPECT_EQ(acl_tcam_get_sw_card_id(7, &card), 0u);
    EXPECT_EQ(card, 0x173);
    // Checked before the failing lookups below, which would add their own keys to the record.
    EXPECT_EQ(swplat::query_keys(swplat::Query::pdb_mod_info), std::vector<uint32_t>{7});

    // An empty slot: the platform's errno in the low 12 bits, card untouched.
    card = 0x1234;
    EXPECT_EQ(acl_tcam_get_sw_card_id(8, &card), 0x804e0000u | ENODEV);
    EXPECT_EQ(card, 0x1234);
    // Slot 7 still holds its module, so the failure comes from the injected error alone. The errno
    // 0x1071 is wider than 12 bits and loses its top digit: 0x1071 & 0xfff = 0x071, giving
    // 0x804e0071.
    swplat::fail_query(swplat::Query::pdb_mod_info, -1, 0x1071, 7);
    EXPECT_EQ(acl_tcam_get_sw_card_id(7, &card), 0x804e0071u);
    EXPECT_EQ(card, 0x1234);
}

TEST_F(LinecardTest, FailedModuleLookupClearsTheAnswerOnlyInSomePredicates) {
    struct Case {
        const char *name;
        acl_tcam_status (*pred)(uint8_t, uint32_t *);
        // True when a failed lookup leaves 0 in the answer, false when the caller's old value
        // stays. For the second kind a caller has to look at the status before the answer.
        bool clears;
    };
    const Case cases[] = {
        {"module_post_4_0", acl_tcam_is_module_post_4_0, true},
        {"pomra", acl_tcam_is_pomra_linecard, true},
        {"tulvan", acl_tcam_is_tulvan_linecard, true},
        {"fc_capable", acl_tcam_is_fc_capable_linecard, true},
        {"kestrin", acl_tcam_is_kestrin_linecard, false},
        {"varn", acl_tcam_is_varn_linecard, false},
        {"ormel", acl_tcam_is_ormel_linecard, false},
        {"dce", acl_tcam_is_dce_linecard, false},
    };
    // Given without a key, so the failure isn't tied to one slot. ETIMEDOUT is 110 on Linux, 0x6e,
    // which yields the status 0x804e006e expected below.
    swplat::fail_query(swplat::Query::pdb_mod_info, -1, ETIMEDOUT);
    for (const auto &c : cases) {
        uint32_t answer = 7;
        EXPECT_EQ(c.pred(kSlot, &answer), 0x804e006eu) << c.name;
        EXPECT_EQ(answer, c.clears ? 0u : 7u) << c.name;
    }
    // With no status to return, a failed lookup looks the same to the caller as a card that isn't
    // brask.
    EXPECT_EQ(acl_tcam_is_brask_linecard(kSlot), 0u);
    // plim consults no database and always succeeds.
    uint32_t answer = 7;
    EXPECT_EQ(acl_tcam_is_plim_linecard(0x1234, &answer), 0u);
    EXPECT_EQ(answer, 0u);
    // Eight predicates in the table and one call for brask make nine lookups. Failed lookups count
    // too, and the plim call adds none.
    EXPECT_EQ(swplat::query_count(swplat::Query::pdb_mod_info), std::size(cases) + 1);
}

TEST_F(LinecardTest, InterfacePredicatesUseTheIndexMapSlot) {
    swplat::Interface intf;
    intf.slot = 1;      // not what these predicates use
    intf.idx_slot = 6;
    swplat::add_interface(0x01060001, intf);
    // Card 0x4c is post-4.0 and dce but not kestrin, the exact opposite of 0x1d in slot 6. Using
    // the wrong slot would therefore turn all three expected answers around.
    swplat::add_module(1, 0x4c);
    swplat::add_module(6, 0x1d);  // kestrin, neither post-4.0 nor dce
    struct Case {
        acl_tcam_status (*pred)(uint32_t, uint32_t *);
        uint32_t expected;
    };
    for (const Case &c : {Case{acl_tcam_is_intf_on_post_4_0_linecard, 0},
                          Case{acl_tcam_is_kestrin_interface, 1},
                          Case{acl_tcam_is_dce_interface, 0}}) {
        uint32_t answer = 7;
        EXPECT_EQ(c.pred(0x01060001, &answer), 0u);
        EXPECT_EQ(answer, c.expected);
    }
    EXPECT_EQ(swplat::query_keys(swplat::Query::pdb_mod_info), (std::vector<uint32_t>{6, 6, 6}));

    // An index-map failure is returned as the platform gave it; nothing else
    // is asked and the answer is untouched.
    swplat::fail_query(swplat::Query::idxmap_entry, 0x5a5, 0, 0x01060001);
    // The status 0x5a5 comes back bare, without the 0x804e0000 prefix that failed module lookups
    // get.
    for (auto pred : {acl_tcam_is_intf_on_post_4_0_linecard, acl_tcam_is_kestrin_interface,
                      acl_tcam_is_dce_interface}) {
        uint32_t answer = 7;
        EXPECT_EQ(pred(0x01060001, &answer), 0x5a5u);
        EXPECT_EQ(answer, 7u);
    }
    // Still the three lookups of the first loop, as the record isn't cleared in between.
    EXPECT_EQ(swplat::query_count(swplat::Query::pdb_mod_info), 3u);
}

using CardQuery = acl_tcam_status (*)(const uint32_t *, uint32_t, uint8_t *);
struct NamedQuery {
    const char *name;
    CardQuery query;
    swplat::Query slot_source;  // how it finds the slot of an interface
};
// gen_6 and strom accept the same single card, 0x180, but differ in where they get the slot, so a
// test must make the right source fail or answer for each.
const NamedQuery kCardQueries[] = {
    {"drovel", acl_is_if_drovel_card, swplat::Query::idxmap_entry},
    {"gen_6", acl_is_gen_6_card, swplat::Query::idxmap_entry},
    {"strom", acl_is_if_strom_card, swplat::Query::get_slot},
};

TEST_F(LinecardTest, CardQueriesFindTheSlotFromInterfaceOrNode) {
    swplat::Interface intf;
    // The two sources report different slots here, so the key of the module lookup reveals which
    // one a query used.
    intf.slot = 1;
    intf.idx_slot = 2;
    const uint32_t index = 0x01000042;
    struct Case {
        const char *what;
        const uint32_t *if_index;
        uint32_t node;
        int lookups;  // interface lookups made
        bool slot_from_intf;
        // Ignored when slot_from_intf is set, because the slot then depends on the query's own
        // source.
        uint32_t slot;  // asked of the module database
    };
    // The slot is the node's second byte less one: 0x502 gives 5 - 1 = 4. A zero byte wraps to
    // 0xff, which is also where a call with neither argument ends up. When both arguments are
    // given, the interface lookup is still made although its slot is then replaced.
    const Case cases[] = {
        {"interface", &index, 0, 1, true, 0},
        {"node 0x502", nullptr, 0x502, 0, false, 4},
        {"interface and node: node wins", &index, 0x502, 1, false, 4},
        {"node with slot byte 0", nullptr, 0x0002, 0, false, 0xff},
        {"neither", nullptr, 0, 0, false, 0xff},
    };
    for (const auto &q : kCardQueries) {
        const uint32_t intf_slot = q.slot_source == swplat::Query::get_slot ? 1 : 2;
        for (const auto &c : cases) {
            // Lookup counts and keys are compared exactly, so each case needs an empty record, and
            // the interface and modules have to be added again afterwards.
            swplat::reset();
            swplat::add_interface(index, intf);
            // Card 0x10 is neither 0x173 nor 0x180, so a lookup that succeeds answers 0 for each
            // query. Slot 0xff is left empty on purpose.
            for (uint8_t slot : {1, 2, 4}) swplat::add_module(slot, 0x10);
            uint8_t answer = 7;
            swplat::ConsoleCapture console;
            const acl_tcam_status st = q.query(c.if_index, c.node, &answer);
            const uint32_t slot = c.slot_from_intf ? intf_slot : c.slot;
            const std::string where = std::string(q.name) + ", " + c.what;
            EXPECT_EQ(swplat::query_count(q.slot_source), static_cast<size_t>(c.lookups)) << where;
            EXPECT_EQ(swplat::query_keys(swplat::Query::pdb_mod_info), std::vector<uint32_t>{slot})
                << where;
            if (slot == 0xff) {
                // ENODEV is 19 on Linux, 0x13, which is the ending of the status printed in the
                // console line below.
                EXPECT_EQ(st, 0x804e0000u | ENODEV) << where;
                EXPECT_EQ(answer, 7) << where;
                EXPECT_EQ(console.out(), "Error in getting sw_card_id ret 0x804e0013\n") << where;
            } else {
                EXPECT_EQ(st, 0u) << where;
                EXPECT_EQ(answer, 0) << where;
                EXPECT_EQ(console.out(), "") << where;
            }
        }
    }
}

TEST_F(LinecardTest, CardQueryInterfaceLookupFailsBeforeTheNodeIsUsed) {
    for (const auto &q : kCardQueries) {
        swplat::reset();
        // Slot 4 is where node 0x502 leads, and its card would make the drovel query answer 1. An
        // untouched answer and no module lookup show that the node is no fallback for a failed
        // interface lookup.
        swplat::add_module(4, 0x173);
        swplat::fail_query(q.slot_source, 0x41);
        const uint32_t index = 0x0100abcd;
        uint8_t answer = 7;
        swplat::ConsoleCapture console;
        EXPECT_EQ(q.query(&index, 0x502, &answer), 0x41u) << q.name;
        EXPECT_EQ(answer, 7) << q.name;
        // The index is printed without leading zeros, so 0x0100abcd appears as 0x100abcd.
        EXPECT_EQ(console.out(), "Error in getting slot for 0x100abcd ret 0x41\n") << q.name;
        EXPECT_EQ(swplat::query_count(swplat::Query::pdb_mod_info), 0u) << q.name;
    }
}

}  // namespace
