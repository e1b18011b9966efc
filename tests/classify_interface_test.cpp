// Interface classification: TCAM-associated interfaces, port-channel kinds,
// bundle path indexes and the members or bindings behind logical interfaces.
#include <cstring>
#include <string>
#include <vector>

#include "platform_fixture.h"

namespace {

using swplat::Query;

constexpr uint32_t kIntf = 0x0a000001;
constexpr uint32_t kUnknown = 0x0f0000ff;  // the platform knows nothing about it

// Registers just the type and subtype, which are what these classification functions go by; slot
// and node keep their defaults.
void add(uint32_t if_index, uint8_t type, uint8_t subtype = 0) {
    swplat::Interface i;
    i.type = type;
    i.pc_subtype = subtype;
    swplat::add_interface(if_index, i);
}

class InterfaceTest : public PlatformTest {};

// A supported port channel is type 4 with subtype 1 (xgfc) or 2 (selk). The TCAM-associated set is
// those two plus types 1, 2, 10, 11, 13, 20 and 26. Type 22 does not count even with subtype 1 or
// 2, and the subtype is ignored for type 1.
TEST_F(InterfaceTest, TypeAndSubtypePredicates) {
    struct Case {
        uint8_t type;
        uint8_t subtype;
        uint32_t supported_pc, xgfc, selk, tcam;
    };
    const Case cases[] = {
        {4, 1, 1, 1, 0, 1},  {4, 2, 1, 0, 1, 1},  {4, 0, 0, 0, 0, 0},  {4, 3, 0, 0, 0, 0},
        {22, 1, 0, 0, 0, 0}, {22, 2, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 1},  {2, 0, 0, 0, 0, 1},
        {10, 0, 0, 0, 0, 1}, {11, 0, 0, 0, 0, 1}, {13, 0, 0, 0, 0, 1}, {20, 0, 0, 0, 0, 1},
        {26, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0},  {3, 0, 0, 0, 0, 0},  {12, 0, 0, 0, 0, 0},
        {30, 0, 0, 0, 0, 0}, {255, 1, 0, 0, 0, 0},
    };
    // A single capture spans both loops, so the final check covers the failing queries too: these
    // predicates print nothing.
    swplat::ConsoleCapture console;
    for (const auto &c : cases) {
        swplat::reset();
        add(kIntf, c.type, c.subtype);
        const std::string what = "type " + std::to_string(c.type) + " subtype " +
                                 std::to_string(c.subtype);
        EXPECT_EQ(acl_tcam_is_supported_pc_interface(kIntf), c.supported_pc) << what;
        EXPECT_EQ(acl_tcam_is_xgfc_interface(kIntf), c.xgfc) << what;
        EXPECT_EQ(acl_tcam_is_selk_interface(kIntf), c.selk) << what;
        EXPECT_EQ(acl_tcam_is_tcam_associated_interface(kIntf), c.tcam) << what;
    }
    // Failing queries answer 0, also for a port channel whose subtype cannot
    // be read.
    for (auto pred : {acl_tcam_is_supported_pc_interface, acl_tcam_is_xgfc_interface,
                      acl_tcam_is_selk_interface, acl_tcam_is_tcam_associated_interface}) {
        EXPECT_EQ(pred(kUnknown), 0u);
        // Drops the failure injected in the previous round, and the interface with it, before the
        // port channel is registered again.
        swplat::reset();
        add(kIntf, 4, 1);
        // Without this failure, type 4 with subtype 1 would answer 1 from three of the four
        // predicates. The code 0x30 is not passed on, so callers cannot tell "no" from "could not
        // ask".
        swplat::fail_query(Query::get_subtype, 0x30);
        EXPECT_EQ(pred(kIntf), 0u);
    }
    EXPECT_EQ(console.out(), "");
}

// The answer is 1 for type 4 or 22 with a subtype other than 1, provided that the port-channel map
// knows the interface. This is wider than acl_tcam_is_supported_pc_interface: type 4 with subtype
// 0 or 3 passes here, while xgfc does not.
TEST_F(InterfaceTest, PortChannelInterfaceFillsTheCallersRecord) {
    struct Case {
        uint8_t type;
        uint8_t subtype;
        bool in_pcmap;
        uint32_t expected;
    };
    const Case cases[] = {
        {4, 0, true, 1}, {4, 3, true, 1},  {4, 2, true, 1},  {22, 0, true, 1},
        {22, 1, true, 0}, {4, 1, true, 0}, {4, 0, false, 0}, {1, 0, true, 0},
        {30, 0, true, 0},
    };
    for (const auto &c : cases) {
        // Resetting also zeroes the query counters, on which the "asked" check below depends.
        swplat::reset();
        add(kIntf, c.type, c.subtype);
        if (c.in_pcmap) swplat::add_port_channel(kIntf, {{0x01000001, 3}, {0x01000002, 4}});
        pcmap_port_channel pc;
        // Filling the bytes with 0xab makes an untouched if_index read as 0xabababab.
        std::memset(&pc, 0xab, sizeof pc);
        const std::string what = "type " + std::to_string(c.type) + " subtype " +
                                 std::to_string(c.subtype);
        EXPECT_EQ(acl_tcam_is_port_channel_interface(kIntf, &pc), c.expected) << what;
        // The record is only written once the port-channel map is asked.
        const bool asked = swplat::query_count(Query::pcmap_port_channel) == 1;
        // Type and subtype alone decide whether the map is asked. For {4, 0, false} it is asked
        // and fails, so the answer is 0; the record's contents are then left unchecked, since
        // neither branch below applies.
        EXPECT_EQ(asked, (c.type == 4 || c.type == 22) && c.subtype != 1) << what;
        if (c.expected == 1) {
            EXPECT_EQ(pc.if_index, kIntf);
            EXPECT_EQ(pc.num_members, 2u);
            EXPECT_EQ(pc.members[1].if_index, 0x01000002u);
        } else if (!asked) {
            EXPECT_EQ(pc.if_index, 0xababababu) << what;
        }
    }
}

// Unlike the predicates above, this function prints a line for a failed type or subtype query,
// with the reason in decimal: 0x41 appears as 65 and 0x30 as 48. The status is still 0 in both
// cases.
TEST_F(InterfaceTest, PortChannelInterfaceReportsFailedQueries) {
    pcmap_port_channel pc{};
    {
        swplat::ConsoleCapture console;
        EXPECT_EQ(acl_tcam_is_port_channel_interface(kUnknown, &pc), 0u);
        EXPECT_EQ(console.out(), "Get type failed for if_index 0xf0000ff Reason 65\n");
    }
    add(kIntf, 22);
    swplat::fail_query(Query::get_subtype, 0x30);
    {
        swplat::ConsoleCapture console;
        EXPECT_EQ(acl_tcam_is_port_channel_interface(kIntf, &pc), 0u);
        EXPECT_EQ(console.out(), "PC get subtype failed for if_index 0xa000001 Reason 48\n");
    }
    // Both calls gave up before reaching the port-channel map.
    EXPECT_EQ(swplat::query_count(Query::pcmap_port_channel), 0u);
}

// On success the port channel's interface index is stored. On a failed lookup the map's code is
// returned and the caller's value stays as it was.
TEST_F(InterfaceTest, BundlePathIndexToPortChannel) {
    swplat::add_path(5, 0x04000005);
    uint32_t index = 0x11111111;
    EXPECT_EQ(acl_tcam_pcmap_bundle_idx_2_if_idx(5, &index), 0u);
    EXPECT_EQ(index, 0x04000005u);

    // Restores the marker, because the first call has overwritten it with 0x04000005.
    index = 0x11111111;
    EXPECT_EQ(acl_tcam_pcmap_bundle_idx_2_if_idx(6, &index), 0x41u);
    EXPECT_EQ(index, 0x11111111u);
    EXPECT_EQ(swplat::query_keys(Query::pcmap_path), (std::vector<uint32_t>{5, 6}));

    // Path index 0 is port channel 0, without the port-channel map.
    EXPECT_EQ(acl_tcam_pcmap_bundle_idx_2_if_idx(0, &index), 0u);
    EXPECT_EQ(index, 0x04000000u);
    // Index 0 is built by the port-channel init query instead, so a failure there is what the
    // caller gets back.
    swplat::fail_query(Query::port_channel_init, 0x52);
    EXPECT_EQ(acl_tcam_pcmap_bundle_idx_2_if_idx(0, &index), 0x52u);
    // The count is still 2, from path indexes 5 and 6, so neither call with index 0 used the path
    // map.
    EXPECT_EQ(swplat::query_count(Query::pcmap_path), 2u);
}

// A map whose every byte is 0xcd, so that what is written shows.
logical_if_map dirty_map() {
    logical_if_map map;
    std::memset(&map, 0xcd, sizeof map);
    return map;
}

// Index and byte both rise with the position, so a swapped or shifted copy shows up. members(3)
// gives 0x01000100 to 0x01000102 with bytes 0x40 to 0x42; n must stay within the 16 entries of the
// map.
std::vector<swplat::Member> members(uint32_t n) {
    std::vector<swplat::Member> out;
    for (uint32_t i = 0; i < n; ++i) {
        out.push_back({0x01000100 + i, static_cast<uint8_t>(0x40 + i)});
    }
    return out;
}

// Entries 0 .. n-1 hold the members in order; the rest of the map and the
// three bytes after every member byte are untouched.
void expect_map(const logical_if_map &map, uint32_t n) {
    EXPECT_EQ(map.map_count, n);
    for (uint32_t i = 0; i < 16; ++i) {
        const auto &e = map.entries[i];
        EXPECT_EQ(e.if_index, i < n ? 0x01000100 + i : 0xcdcdcdcdu) << "entry " << i;
        EXPECT_EQ(e.member_byte, i < n ? 0x40 + i : 0xcd) << "entry " << i;
        EXPECT_EQ(e.rsvd[0] & e.rsvd[1] & e.rsvd[2], 0xcd) << "entry " << i;
    }
}

// The logical check accepts both port channels and vfcs, the vfc check only the latter. An empty
// vfc still answers 1 with a count of 0, so the answer and the count must be read separately.
TEST_F(InterfaceTest, LogicalInterfaceMembersAndBindings) {
    add(0x04000001, 4, 0);
    add(0x04000002, 4, 2);
    add(0x1e000001, 30);
    add(0x1e000002, 30);
    swplat::add_port_channel(0x04000001, members(3));
    // Sixteen members fill the map exactly, the largest count that needs no clipping.
    swplat::add_port_channel(0x04000002, members(16));
    swplat::add_vfc(0x1e000001, members(2));
    swplat::add_vfc(0x1e000002, {});
    struct Case {
        uint32_t if_index;
        uint32_t logical_count;  // what acl_tcam_is_logical_interface copies
        int vfc_count;           // acl_tcam_is_vfc_interface: -1 when it answers 0
    };
    const Case cases[] = {
        {0x04000001, 3, -1},
        {0x04000002, 16, -1},
        {0x1e000001, 2, 2},
        {0x1e000002, 0, 0},
    };
    swplat::ConsoleCapture console;
    for (const auto &c : cases) {
        logical_if_map map = dirty_map();
        EXPECT_EQ(acl_tcam_is_logical_interface(c.if_index, 77, &map), 1u);
        expect_map(map, c.logical_count);
        // The map is made dirty again; otherwise entries copied by the first call could pass for
        // the second call's result.
        map = dirty_map();
        EXPECT_EQ(acl_tcam_is_vfc_interface(c.if_index, 77, &map), c.vfc_count < 0 ? 0u : 1u);
        // When the vfc check answers 0, map_count is still set to 0 while the entries keep their
        // 0xcd bytes.
        expect_map(map, c.vfc_count < 0 ? 0 : static_cast<uint32_t>(c.vfc_count));
    }
    // Only the logical-interface query consults the port-channel map.
    EXPECT_EQ(swplat::query_count(Query::pcmap_port_channel), 2u);
    EXPECT_EQ(console.out(), "");
}

TEST_F(InterfaceTest, VfcQueryCarriesTheCallersArgumentAndTheFlagOfEachFunction) {
    add(0x1e000001, 30);
    swplat::add_vfc(0x1e000001, members(1));
    logical_if_map map{};
    // ASSERT stops the test if the call fails, since the recorded query would then say nothing
    // about a successful lookup.
    ASSERT_EQ(acl_tcam_is_logical_interface(0x1e000001, 0x12345678, &map), 1u);
    EXPECT_EQ(swplat::last_vfc_query().if_index, 0x1e000001u);
    EXPECT_EQ(swplat::last_vfc_query().vfc_arg, 0x12345678u);
    EXPECT_EQ(swplat::last_vfc_query().query_flag, 1);
    ASSERT_EQ(acl_tcam_is_vfc_interface(0x1e000001, 0x9abcdef0, &map), 1u);
    EXPECT_EQ(swplat::last_vfc_query().vfc_arg, 0x9abcdef0u);
    // The two functions share the vfc lookup but not its flag: 1 from the logical check, 0 from
    // the vfc check.
    EXPECT_EQ(swplat::last_vfc_query().query_flag, 0);
}

// The reported count can exceed what the record holds: 40 for the port channel and 0xffff for the
// vfc. The copy must stop at 16 and map_count must show 16, or the loop would run past both
// arrays.
TEST_F(InterfaceTest, MoreMembersReportedThanTheRecordsHoldAreClipped) {
    add(0x04000001, 4, 0);
    add(0x1e000001, 30);
    swplat::add_port_channel(0x04000001, members(16), 40);
    swplat::add_vfc(0x1e000001, members(16), 0xffff);
    logical_if_map map = dirty_map();
    EXPECT_EQ(acl_tcam_is_logical_interface(0x04000001, 0, &map), 1u);
    expect_map(map, 16);
    map = dirty_map();
    EXPECT_EQ(acl_tcam_is_vfc_interface(0x1e000001, 0, &map), 1u);
    expect_map(map, 16);
}

// A failed type query is returned as the status (0x41). Later failures give 0: an unknown vfc
// prints a line, a port channel missing from its map prints nothing. A caller testing for nonzero
// would take 0x41 for "yes", so the answer has to be compared with 1.
TEST_F(InterfaceTest, LogicalInterfaceNotLogicalOrFailing) {
    add(0x04000011, 4, 1);   // xgfc
    add(0x16000001, 22, 0);  // a port channel, but not logical here
    add(0x01000001, 1);
    add(0x04000001, 4, 0);   // unknown to the port-channel map
    add(0x1e000009, 30);     // unknown to the multi-protocol map
    // Not part of the table; it serves the subtype failure at the end of the test.
    add(0x04000003, 4, 3);
    struct Case {
        uint32_t if_index;
        acl_tcam_status logical;
        const char *logical_line;
        acl_tcam_status vfc;
        const char *vfc_line;
    };
    const Case cases[] = {
        {0x04000011, 0, "", 0, ""},
        {0x16000001, 0, "", 0, ""},
        {0x01000001, 0, "", 0, ""},
        {0x04000001, 0, "", 0, ""},
        {0x1e000009, 0, "MPMAP get vfc failed for if_index 0x1e000009 Reason 0x41\n", 0,
         "MPMAP get vfc failed for if_index 0x1e000009 Reason 0x41\n"},
        {kUnknown, 0x41, "Get type failed for if_index 0xf0000ff Reason 65\n", 0x41,
         "Get type failed for if_index 0xf0000ff Reason 65\n"},
    };
    for (const auto &c : cases) {
        logical_if_map map = dirty_map();
        {
            swplat::ConsoleCapture console;
            EXPECT_EQ(acl_tcam_is_logical_interface(c.if_index, 0, &map), c.logical)
                << std::hex << c.if_index;
            EXPECT_EQ(console.out(), c.logical_line);
        }
        // The count is cleared on every path in the table, even when the type query fails, so a
        // stale count does not survive. The entries are not cleared.
        EXPECT_EQ(map.map_count, 0u);
        EXPECT_EQ(map.entries[0].if_index, 0xcdcdcdcdu);
        map = dirty_map();
        {
            swplat::ConsoleCapture console;
            EXPECT_EQ(acl_tcam_is_vfc_interface(c.if_index, 0, &map), c.vfc)
                << std::hex << c.if_index;
            EXPECT_EQ(console.out(), c.vfc_line);
        }
        EXPECT_EQ(map.map_count, 0u);
    }

    // A failing subtype query: a line in hex, answer 0.
    swplat::fail_query(Query::get_subtype, 0x30, 0, 0x04000003);
    logical_if_map map = dirty_map();
    {
        swplat::ConsoleCapture console;
        // The reason is in hex here, whereas acl_tcam_is_port_channel_interface prints the same
        // failure in decimal.
        EXPECT_EQ(acl_tcam_is_logical_interface(0x04000003, 0, &map), 0u);
        EXPECT_EQ(console.out(), "PC get subtype failed for if_index 0x4000003 Reason 0x30\n");
    }
    EXPECT_EQ(map.map_count, 0u);
    // The vfc function does not look at port channels at all.
    {
        swplat::ConsoleCapture console;
        EXPECT_EQ(acl_tcam_is_vfc_interface(0x04000003, 0, &map), 0u);
        EXPECT_EQ(console.out(), "");
    }
}

TEST_F(InterfaceTest, NullMapIsRefused) {
    // A known vfc is used so that the null map is the only possible reason for the refusal.
    add(0x1e000001, 30);
    swplat::ConsoleCapture console;
    EXPECT_EQ(acl_tcam_is_logical_interface(0x1e000001, 0, nullptr), 0x404e000du);
    EXPECT_EQ(acl_tcam_is_vfc_interface(0x1e000001, 0, nullptr), 0x404e000du);
    EXPECT_EQ(console.out(), "logical_if_map_p is NULL\nlogical_if_map_p is NULL\n");
    // The pointer is checked before the first platform query, so no type lookup takes place in
    // either call.
    EXPECT_EQ(swplat::query_count(Query::get_type), 0u);
}

}  // namespace
