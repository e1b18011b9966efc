// Destination resolution: group nodes, caller's node, the linecard that
// serves an interface with its SAP, the FCoE destination from the slot, and
// the output TCAM index of an interface.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform_fixture.h"

namespace {

using swplat::Query;

// Output fields are pre-filled with this value, so a check can tell "left unwritten" apart from a
// written zero or a written wrong answer.
constexpr uint32_t kUntouched = 0xdeadbeef;
// With this card id an interface type other than 1 gets SAP 1472 in the cases below; the same
// types on kStrom stay at 906.
constexpr uint16_t kDrovel = 0x173;
constexpr uint16_t kStrom = 0x180;

// The slot and node set here are the index map's answers. The slot must match the one given to
// add_module for a card to be found, and eth_slot, which the FCoE lookup uses, has to be set
// separately.
swplat::Interface interface_on(uint8_t type, uint8_t idx_slot, uint32_t node) {
    swplat::Interface i;
    i.type = type;
    i.idx_slot = idx_slot;
    i.node = node;
    return i;
}

// Sums the counters of the whole Query enumeration, so a result of 0 proves that the platform was
// not asked anything. This relies on the enumerators running from 0 without gaps and on count_
// staying last.
size_t platform_queries() {
    size_t n = 0;
    for (size_t q = 0; q < static_cast<size_t>(Query::count_); ++q) {
        n += swplat::query_count(static_cast<Query>(q));
    }
    return n;
}

class DestinationTest : public PlatformTest {};

// The order of precedence is group 1, then 9, then 8, then the node address. Flags 8 and 9
// together give 0xff000009, and adding group 1 to group 8 gives 0xff000001. The low byte of the
// node is the group number.
TEST_F(DestinationTest, GroupFlagsDecideInOrderWithoutLookingAtTheIndex) {
    struct Case {
        uint32_t flags;
        uint32_t node;
    };
    const Case cases[] = {
        {ACL_TCAM_FLAG_GROUP_1, 0xff000001},
        {0x3, 0xff000001},  // group 1 wins over the node-address flag
        {ACL_TCAM_FLAG_GROUP_9 | ACL_TCAM_FLAG_NODE_ADDR, 0xff000009},
        {ACL_TCAM_FLAG_GROUP_8, 0xff000008},
        {ACL_TCAM_FLAG_GROUP_8 | ACL_TCAM_FLAG_GROUP_9, 0xff000009},
        {ACL_TCAM_FLAG_GROUP_8 | ACL_TCAM_FLAG_GROUP_1 | 0x100, 0xff000001},
    };
    for (const auto &c : cases) {
        uint32_t index = 0x04000003;  // not even a TCAM interface
        mts_addr addr{kUntouched, kUntouched};
        swplat::ConsoleCapture console;
        EXPECT_EQ(acl_tcam_get_addr(&index, c.flags, &addr), 0u);
        EXPECT_EQ(addr.node, c.node) << std::hex << c.flags;
        EXPECT_EQ(addr.sap, 906u);
        EXPECT_EQ(index, 0x04000003u);
        EXPECT_EQ(console.out(), "");
    }
    // The loop does not reset the platform, so this total covers the calls of all six cases.
    EXPECT_EQ(platform_queries(), 0u);
}

// The extra bit 0x4 must not change the outcome. The console line prints the node in decimal, so
// 0x302 appears as 770.
TEST_F(DestinationTest, NodeAddressFlagTakesTheArgumentAsTheNode) {
    uint32_t index = 0x302;
    mts_addr addr{kUntouched, kUntouched};
    swplat::ConsoleCapture console;
    EXPECT_EQ(acl_tcam_get_addr(&index, ACL_TCAM_FLAG_NODE_ADDR | 0x4, &addr), 0u);
    EXPECT_EQ(addr.node, 0x302u);
    EXPECT_EQ(addr.sap, 906u);
    EXPECT_EQ(index, 0x302u);
    EXPECT_EQ(console.out(), "Choosing LC(addr): 770 as the node address\n");
    EXPECT_EQ(platform_queries(), 0u);
}

TEST_F(DestinationTest, NonTcamInterfaceIsRefusedBeforeAnyIndexMapLookup) {
    swplat::Interface pc = interface_on(4, 2, 0x302);
    // Subtype 3 is neither xgfc (1) nor selk (2), so this port channel does not count as
    // TCAM-associated.
    pc.pc_subtype = 3;
    swplat::add_interface(0x04000003, pc);
    swplat::add_interface(0x1e000001, interface_on(30, 2, 0x302));  // vfc
    // 0x0f000001 is unknown: the type query fails.
    for (uint32_t intf : {0x04000003u, 0x1e000001u, 0x0f000001u}) {
        uint32_t index = intf;
        mts_addr addr{kUntouched, kUntouched};
        swplat::ConsoleCapture console;
        EXPECT_EQ(acl_tcam_get_addr(&index, 0, &addr), 0x404e0016u);
        EXPECT_EQ(addr.node, kUntouched);
        EXPECT_EQ(addr.sap, kUntouched);
        // The fixed text takes 49 characters, and eight hex digits, the newline and the terminator
        // bring it to 59, so 80 is enough. The %x drops leading zeros: 0x04000003 prints as
        // 4000003.
        char line[80];
        std::snprintf(line, sizeof line, "Request made on a non TCAM associated interface: %x\n",
                      intf);
        EXPECT_EQ(console.out(), line);
    }
    // These counts run across the three refused interfaces, because nothing resets them in the
    // loop.
    EXPECT_EQ(swplat::query_count(Query::idxmap_node), 0u);
    EXPECT_EQ(swplat::query_count(Query::idxmap_entry), 0u);
}

TEST_F(DestinationTest, IndexMapFailureIsPrintedLoggedAndReturned) {
    swplat::add_interface(0x01020003, interface_on(1, 2, 0x302));
    // The injected code comes back unchanged as the status, while both messages show it in
    // decimal: 0x41 is 65.
    swplat::fail_query(Query::idxmap_node, 0x41);
    uint32_t index = 0x01020003;
    mts_addr addr{kUntouched, kUntouched};
    swplat::ConsoleCapture console;
    EXPECT_EQ(acl_tcam_get_addr(&index, 0, &addr), 0x41u);
    EXPECT_EQ(addr.sap, kUntouched);
    EXPECT_EQ(console.out(), "Unable to get indexmap entry ifIndex: 1020003, ecode:65\n");
    // This must be an ASSERT: with no line logged, the test has to stop before element 0 is read.
    ASSERT_EQ(swplat::syslog_lines().size(), 1u);
    EXPECT_EQ(swplat::syslog_lines()[0].severity, 2);
    EXPECT_EQ(swplat::syslog_lines()[0].text,
              "ACL_ERROR: Unable to get indexmap entry ifIndex: 1020003, ecode: 65 \n");
}

// SAP 1472 needs both conditions, a drovel card and an interface type other than 1. Type 13 on a
// drovel card gives 1472, type 1 on the same card gives 906, and type 13 on the other two cards
// gives 906.
TEST_F(DestinationTest, SapDependsOnDrovelCardAndInterfaceType) {
    struct Case {
        uint8_t type;
        uint16_t card;
        uint32_t sap;
    };
    const Case cases[] = {
        {1, kDrovel, 906}, {13, kDrovel, 1472}, {2, kDrovel, 1472}, {26, kDrovel, 1472},
        {1, kStrom, 906},  {13, kStrom, 906},   {13, 0x4c, 906},
    };
    for (const auto &c : cases) {
        // The cases reuse one interface index and one slot, so the previous interface and card
        // have to go first.
        swplat::reset();
        swplat::add_interface(0x0d050007, interface_on(c.type, 5, 0x602));
        swplat::add_module(5, c.card);
        uint32_t index = 0x0d050007;
        mts_addr addr{kUntouched, kUntouched};
        swplat::ConsoleCapture console;
        EXPECT_EQ(acl_tcam_get_addr(&index, 0, &addr), 0u);
        EXPECT_EQ(addr.node, 0x602u);
        EXPECT_EQ(addr.sap, c.sap) << "type " << int(c.type) << " card 0x" << std::hex << c.card;
        EXPECT_EQ(index, 0x0d050007u);
        EXPECT_EQ(console.out(), "");
    }
}

// Trace: the node lookup uses the port channel and yields 0x302, then the index is replaced by the
// first member 0x0d050001. That member's entry names slot 5, whose drovel card together with type
// 13 selects SAP 1472.
TEST_F(DestinationTest, XgfcPortChannelIsServedThroughItsFirstMember) {
    constexpr uint32_t kPc = 0x04000011;
    constexpr uint32_t kFirst = 0x0d050001;
    swplat::Interface pc = interface_on(4, 1, 0x302);
    pc.pc_subtype = 1;
    swplat::add_interface(kPc, pc);
    swplat::add_interface(kFirst, interface_on(13, 5, 0x602));
    swplat::add_interface(0x01010002, interface_on(1, 1, 0x302));
    // The second member is type 1 on a 0x4c card and would give 906, so a SAP of 1472 shows that
    // the first member was used.
    swplat::add_port_channel(kPc, {{kFirst, 9}, {0x01010002, 8}});
    swplat::add_module(5, kDrovel);
    // Slot 1 is the port channel's own slot. Its different card exposes a lookup that used the
    // port channel instead of the member.
    swplat::add_module(1, 0x4c);

    uint32_t index = kPc;
    mts_addr addr{kUntouched, kUntouched};
    EXPECT_EQ(acl_tcam_get_addr(&index, 0, &addr), 0u);
    EXPECT_EQ(index, kFirst);
    EXPECT_EQ(addr.node, 0x302u);  // the port channel's own node
    EXPECT_EQ(addr.sap, 1472u);    // the member's card and type
    // Comparing the full key lists also proves that each of these queries ran exactly once.
    EXPECT_EQ(swplat::query_keys(Query::idxmap_node), std::vector<uint32_t>{kPc});
    EXPECT_EQ(swplat::query_keys(Query::idxmap_entry), std::vector<uint32_t>{kFirst});
    EXPECT_EQ(swplat::query_keys(Query::pdb_mod_info), std::vector<uint32_t>{5});

    // A selk port channel keeps its own index.
    swplat::Interface selk = interface_on(4, 1, 0x302);
    selk.pc_subtype = 2;
    swplat::add_interface(0x04000012, selk);
    swplat::add_port_channel(0x04000012, {{kFirst, 9}});
    index = 0x04000012;
    // addr still holds 1472 from the previous call, so 906 shows that the SAP was written again,
    // this time from the card in slot 1.
    EXPECT_EQ(acl_tcam_get_addr(&index, 0, &addr), 0u);
    EXPECT_EQ(index, 0x04000012u);
    EXPECT_EQ(addr.sap, 906u);
}

// The node is stored before the member lookup, so a failure in that lookup leaves a half-filled
// address: node 0x302 with the SAP unwritten. Callers must go by the status, not by the node.
TEST_F(DestinationTest, XgfcPortChannelFailures) {
    constexpr uint32_t kPc = 0x04000011;
    swplat::Interface pc = interface_on(4, 1, 0x302);
    pc.pc_subtype = 1;
    swplat::add_interface(kPc, pc);
    // With a card in the port channel's own slot, the unwritten SAP in the first block can come
    // only from the failed port-channel map query.
    swplat::add_module(1, kDrovel);

    // The port-channel map fails: its code, no line, index and SAP untouched.
    {
        swplat::fail_query(Query::pcmap_port_channel, 0x99);
        uint32_t index = kPc;
        mts_addr addr{kUntouched, kUntouched};
        swplat::ConsoleCapture console;
        EXPECT_EQ(acl_tcam_get_addr(&index, 0, &addr), 0x99u);
        EXPECT_EQ(index, kPc);
        EXPECT_EQ(addr.node, 0x302u);
        EXPECT_EQ(addr.sap, kUntouched);
        EXPECT_EQ(console.out(), "");
    }
    // No members: the index becomes 0, which the index map does not know.
    {
        // Clears the injected 0x99 failure as well as the interfaces, so the port channel must be
        // registered again.
        swplat::reset();
        swplat::add_interface(kPc, pc);
        swplat::add_port_channel(kPc, {});
        uint32_t index = kPc;
        mts_addr addr{kUntouched, kUntouched};
        swplat::ConsoleCapture console;
        // An empty port channel is not refused as such; the error is the index map's 0x41 for
        // interface 0, after the caller's index has been overwritten.
        EXPECT_EQ(acl_tcam_get_addr(&index, 0, &addr), 0x41u);
        EXPECT_EQ(index, 0u);
        EXPECT_EQ(addr.sap, kUntouched);
        EXPECT_EQ(console.out(),
                  "Error in getting slot for 0x0 ret 0x41\n"
                  "acl_is_if_drovel failed for if_index 0, ecode:65\n");
    }
}

// The node lookup succeeds, then reading the card of slot 9 fails. ENODEV is 19 (0x13), giving
// 0x804e0013; the second console line prints that status as a signed decimal, hence -2142371821.
TEST_F(DestinationTest, DrovelCheckFailureLeavesTheSapUnwritten) {
    swplat::add_interface(0x01090001, interface_on(1, 9, 0xa02));  // slot 9 is empty
    uint32_t index = 0x01090001;
    mts_addr addr{kUntouched, kUntouched};
    swplat::ConsoleCapture console;
    EXPECT_EQ(acl_tcam_get_addr(&index, 0, &addr), 0x804e0000u | ENODEV);
    EXPECT_EQ(addr.node, 0xa02u);
    EXPECT_EQ(addr.sap, kUntouched);
    EXPECT_EQ(console.out(),
              "Error in getting sw_card_id ret 0x804e0013\n"
              "acl_is_if_drovel failed for if_index 1090001, ecode:-2142371821\n");
}

// The node is the slot plus one, kept to eight bits and shifted left by 8, plus 2. Slot 4 gives
// 0x502, slot 0xfe gives 0xff02, and slot 0xff wraps round to 0x0002. Unlike acl_tcam_get_addr,
// the group flags have no effect here.
TEST_F(DestinationTest, FcoeAddressComesFromTheSlotInTheIndex) {
    struct Case {
        uint8_t type;
        uint8_t eth_slot;
        uint32_t flags;
        uint32_t node;
    };
    const Case cases[] = {
        {26, 4, 0, 0x502},
        {26, 4, ACL_TCAM_FLAG_GROUP_1 | ACL_TCAM_FLAG_GROUP_9 | ACL_TCAM_FLAG_GROUP_8, 0x502},
        {2, 0, 0, 0x102},
        {1, 0xfe, 0, 0xff02},
        {1, 0xff, 0, 0x0002},
    };
    for (const auto &c : cases) {
        swplat::reset();
        swplat::Interface i = interface_on(c.type, 7, 0x802);  // index map disagrees on purpose
        i.eth_slot = c.eth_slot;
        swplat::add_interface(0x1a040001, i);
        uint32_t index = 0x1a040001;
        mts_addr addr{kUntouched, kUntouched};
        EXPECT_EQ(acl_tcam_get_fcoe_addr(&index, c.flags, &addr), 0u);
        EXPECT_EQ(addr.node, c.node) << "slot " << int(c.eth_slot);
        EXPECT_EQ(addr.sap, 906u);
        EXPECT_EQ(index, 0x1a040001u);
        // The reset in the loop also clears the counters, so these are checked inside it for each
        // case.
        EXPECT_EQ(swplat::query_count(Query::idxmap_node), 0u);
        EXPECT_EQ(swplat::query_count(Query::idxmap_entry), 0u);
    }
}

// A group flag does not bypass the interface check here, whereas in acl_tcam_get_addr it decides
// before the index is looked at. The node-address flag does bypass it: 0x502 is not a registered
// interface and is still accepted, printed as 1282.
TEST_F(DestinationTest, FcoeAddressRefusalsAndNodeFlag) {
    swplat::Interface pc = interface_on(4, 1, 0x302);
    pc.pc_subtype = 0;
    swplat::add_interface(0x04000010, pc);
    swplat::add_interface(0x1a040001, interface_on(26, 4, 0x502));
    {
        uint32_t index = 0x04000010;
        mts_addr addr{kUntouched, kUntouched};
        swplat::ConsoleCapture console;
        EXPECT_EQ(acl_tcam_get_fcoe_addr(&index, ACL_TCAM_FLAG_GROUP_1, &addr), 0x404e0016u);
        EXPECT_EQ(addr.node, kUntouched);
        EXPECT_EQ(console.out(), "Request made on a non TCAM associated interface: 4000010\n");
    }
    {
        uint32_t index = 0x502;
        mts_addr addr{kUntouched, kUntouched};
        swplat::ConsoleCapture console;
        EXPECT_EQ(acl_tcam_get_fcoe_addr(&index, ACL_TCAM_FLAG_NODE_ADDR, &addr), 0u);
        EXPECT_EQ(addr.node, 0x502u);
        EXPECT_EQ(addr.sap, 906u);
        EXPECT_EQ(console.out(), "Choosing LC(addr): 1282 as the node address\n");
    }
    // An index that cannot be split names no slot: the platform's code, no
    // destination.
    {
        // The interface is type 26 and passes the association check, so the call fails only when
        // the slot is read from the index.
        swplat::fail_query(Query::phy_eth_fields, 0x23, 0, 0x1a040001);
        uint32_t index = 0x1a040001;
        mts_addr addr{kUntouched, kUntouched};
        EXPECT_EQ(acl_tcam_get_fcoe_addr(&index, 0, &addr), 0x23u);
        EXPECT_EQ(addr.node, kUntouched);
        EXPECT_EQ(addr.sap, kUntouched);
    }
}

// Cards 0x1d and 0xff select the kestrin index and 0x4c the ordinary one. An interface without an
// output index is not an error: the status is 0 and the result is 0xffff.
TEST_F(DestinationTest, OutputTcamIndexByCardFamily) {
    struct Case {
        uint16_t card;
        uint32_t has_index;
        uint16_t expected;
    };
    const Case cases[] = {
        {0x1d, 1, 0x2222},   // kestrin
        {0xff, 1, 0x2222},   // kestrin
        {0x4c, 1, 0x1111},
        {0x1d, 0, 0xffff},
        {0x4c, 0, 0xffff},
    };
    for (const auto &c : cases) {
        swplat::reset();
        swplat::Interface i = interface_on(1, 6, 0x702);
        i.has_out_tcam_index = c.has_index;
        // The two indexes differ so that the result shows which field was read.
        i.out_tcam_index = 0x1111;
        i.kestrin_out_tcam_index = 0x2222;
        swplat::add_interface(0x01060001, i);
        swplat::add_module(6, c.card);
        // A start value other than 0xffff proves that the function itself stores 0xffff.
        uint16_t out = 0x5555;
        EXPECT_EQ(acl_tcam_get_output_tcam_index_for_interface(0x01060001, &out), 0u);
        EXPECT_EQ(out, c.expected) << "card 0x" << std::hex << c.card;
    }

    // Failures leave 0xffff.
    uint16_t out = 0x5555;
    // Only 0x01060001 is registered at this point, so the index map rejects this interface with
    // 0x41.
    EXPECT_EQ(acl_tcam_get_output_tcam_index_for_interface(0x01070001, &out), 0x41u);
    EXPECT_EQ(out, 0xffff);
    // Removes the card that the last case left in slot 6; otherwise the card lookup below would
    // succeed.
    swplat::reset();
    swplat::Interface i = interface_on(1, 6, 0x702);
    // With the index marked present, 0xffff can come only from the failed card lookup and not from
    // the "no index" case.
    i.has_out_tcam_index = 1;
    swplat::add_interface(0x01060001, i);  // slot 6 empty
    out = 0x5555;
    EXPECT_EQ(acl_tcam_get_output_tcam_index_for_interface(0x01060001, &out),
              0x804e0000u | ENODEV);
    EXPECT_EQ(out, 0xffff);
}

}  // namespace
