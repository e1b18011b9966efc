// FCoE requests: the domain update (its two entries byte for byte, the
// dispatcher's choice of builder, every allocation failing) and the two FCoE
// interface notifications.
#include <cerrno>
#include <functional>

#include "requests_support.h"

namespace {

// Sends FCoE requests through a simulated platform and compares the recorded messages, console
// text, statuses and allocation counts with expected values. A test registers modules and
// interfaces, scripts a failure if it needs one, makes the call inside run(), then reads msg(),
// console_ and alloc_. The byte constants and text helpers rebuild the expected payload and log,
// so builder and dispatcher tests share one definition of the entries. Case loops call
// swplat::reset(), which clears the modules too, so tests that need both cards call chassis()
// again. Console text and allocation counts cover the latest run(), while sent messages add up
// until a reset.
constexpr uint16_t kOrmelCard = 0x3a;
constexpr uint16_t kOtherCard = 0x180;  // not of the ormel family
constexpr uint8_t kOrmelSlot = 3;       // node 0x402
constexpr uint8_t kOtherSlot = 4;       // node 0x502
constexpr uint32_t kOtherNode = 0x502;
constexpr uint32_t kOtherNodeWire = 0x00050200;
constexpr uint32_t kOrmelIf = 0x01030000;
constexpr uint32_t kOrmelIfWire = 0x03000001;
constexpr uint32_t kIf = 0x01200000;  // an FCoE interface, placed per test
// In both pairs the wire form is the index turned left by one byte, so the top byte ends up last:
// 0x01030000 becomes 03000001 and 0x00000502 becomes 00050200. The build stops if the conversion
// and these constants drift apart.
static_assert(swplat::hton_if_index_of(kOtherNode) == kOtherNodeWire);
static_assert(swplat::hton_if_index_of(kOrmelIf) == kOrmelIfWire);

// The two entries for domain 10, as the linecard reads them.
const swplat::Bytes kPlaceholder = hex("00000013 0902000000000000 03 fffcff00 00cc");
// The first word is the record's own length: 4 + 8 + 1 + 4 + 2 = 19 (0x13) for the placeholder,
// and 5 more bytes make 24 (0x18) here. The FCID words have their low byte first, so 0afcff00 is
// 255.252.10 and ffff0a00 is 10.255.255. The 00cc is the 204 of the console text.
const swplat::Bytes kDomain10 = hex("00000018 0902000040100000 03 0afcff00 00cc 01 ffff0a00");
// The ormel forms carry field 8 (two zero bytes) between fields 3 and 9.
const swplat::Bytes kOrmelPlaceholder = hex("00000015 0903000000000000 03 fffcff00 0000 00cc");
// The two extra bytes raise the lengths to 21 (0x15) and 26 (0x1a), and the eight bytes after the
// length begin with 0903 instead of 0902.
const swplat::Bytes kOrmelDomain10 =
    hex("0000001a 0903000040100000 03 0afcff00 0000 00cc 01 ffff0a00");

// The 46-byte search-and-overwrite header of a domain update: one entry in
// each list, everything in one segment.
swplat::Bytes update_header(uint32_t if_wire, uint32_t flags, uint32_t aux, uint32_t offset,
                            uint32_t entries_size) {
    // Eleven 4-byte words and two single bytes make the 46. The total counts the header, so
    // entries of 19 and 24 bytes give 46 + 43 = 89. The offset counts from the end of the header
    // and equals the size of the search entry, because the overwrite entry starts right after it.
    return cat({be32(0), be32(1), be32(46 + entries_size), be32(1), u8(0), u8(0), be32(if_wire),
                be32(0), be32(flags), be32(1), be32(1), be32(aux), be32(offset)});
}

// The codec's lines for the two entries, in the order they are written.
// The placeholder is built first, whichever list it goes to.
std::string entry_lines(bool ormel, uint32_t domain) {
    // The log does not follow the byte order: 204 is printed before the FCID that precedes it in
    // the record, and the field 8 line closes each entry although its two bytes sit in the middle.
    const std::string field8 = ormel ? "Value :0\n" : "";
    const std::string placeholder =
        "Uint8 Value: 3\nValue :204\nFCID : 255.252.255\n" + field8;
    const std::string domain_entry =
        fmt("Uint8 Value: 3\nValue :204\nFCID : 255.252.%d\nUint8 Value: 1\nFCID : %d.255.255\n",
            domain, domain) +
        field8;
    return placeholder + domain_entry;
}

// Sizes are passed in send order, search entry first. For 19 and 24 the three sums read 19, 19 and
// 43, and the entries are logged with offsets 19 and 43, so a logged offset is the position just
// past its entry. The interface index is printed in host form, while the payload holds the wire
// form.
std::string request_lines(const std::string &choose, uint32_t first, uint32_t second,
                          uint32_t if_index, uint32_t flags) {
    return "ACL TCAM Event! acl_tcam_send_search_and_overwrite_entry\n" + choose +
           fmt("Current Sum: %d\nCurrent Sum: %d\nCurrent Sum: %d\n"
               "Size of the Entry: %d, Current Offset %d \n"
               "Size of the Entry: %d, Current Offset %d \n"
               "TCAM Instance : 0\nregion_id     : 0\nifIndex       : %x\n"
               "Num Overwrite Entries : 1\nNum Search Entries : 1\nOverwrite Offset   : %d\n"
               "Flags         : %x\nSequence Num  : 0\nHeader Size   : 46\n"
               "Payload 1 Size: %d\nPayload 2 Size: %d\n",
               first, first, first + second, first, first, second, first + second, if_index,
               first, flags, first, second);
}

// Gives each test two linecards, one of the ormel family and one outside it, because the
// dispatcher's choice depends on the card in the interface's slot. The helpers work on the global
// platform state, so a case loop can rebuild the chassis after a reset.
class FcoeTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        chassis();
    }
    static void chassis() {
        swplat::add_module(kOrmelSlot, kOrmelCard);
        swplat::add_module(kOtherSlot, kOtherCard);
    }
    // An FCoE interface: a TCAM interface whose Ethernet fields are
    // (slot, field2, 0).
    static void add_fcoe_intf(uint32_t if_index, uint8_t slot, uint8_t field2) {
        swplat::Interface i;
        i.type = 1;
        i.slot = slot;
        // The slot fields and the node all come from the same argument, so lookups by slot, by
        // index map and by Ethernet fields agree on one linecard. If they differed, the card
        // examined and the node addressed could be two different ones.
        i.idx_slot = slot;
        i.node = node_of_slot(slot);
        i.eth_slot = slot;
        // With the card fixed, this field alone decides in the dispatcher test whether a request
        // goes out.
        i.eth_field2 = field2;
        swplat::add_interface(if_index, i);
    }
};

// ------------------------------------------------------------- domain update

TEST_F(FcoeTest, BuildersSendBothEntriesByteForByte) {
    // An add searches for the placeholder and writes the domain entry over it; a remove swaps the
    // two and so puts the placeholder back. A remove also sets flag 0x1000000 and an aux of 1. The
    // zavik form has flag 1 set in both directions, the ormel form in neither.
    struct Case {
        const char *name;
        bool ormel;
        bool add;
        swplat::Bytes search, overwrite;
        uint32_t flags, aux;
    };
    const Case cases[] = {
        {"zavik, add", false, true, kPlaceholder, kDomain10, 1, 0},
        {"zavik, remove", false, false, kDomain10, kPlaceholder, 0x1000001, 1},
        {"ormel, add", true, true, kOrmelPlaceholder, kOrmelDomain10, 0, 0},
        {"ormel, remove", true, false, kOrmelDomain10, kOrmelPlaceholder, 0x1000000, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        chassis();
        add_fcoe_intf(kOrmelIf, kOrmelSlot, 1);
        mts_msg_ref ref{};
        const uint32_t add = c.add ? 7 : 0;  // any non-zero value adds
        // The builders differ in their second argument: zavik takes the node address itself, while
        // ormel takes an interface index and finds the node through it. That is why the expected
        // index and destination below depend on the form.
        const acl_tcam_status st = run([&] {
            return c.ormel
                       ? acl_tcam_send_fcoe_domain_update_ormel(handle_, kOrmelIf, 10, add, &ref)
                       : acl_tcam_send_fcoe_domain_update_zavik(handle_, kOtherNode, 10, add, &ref);
        });
        ASSERT_EQ(st, 0u);
        const auto first = static_cast<uint32_t>(c.search.size());
        const auto second = static_cast<uint32_t>(c.overwrite.size());
        // A fatal assertion, since msg(0) has nothing to return when no message was recorded.
        ASSERT_EQ(sent_count(), 1u);
        const swplat::SentMessage &m = msg(0);
        // The search entry comes first, so the offset changes with the direction: for zavik it is
        // 19 on an add and 24 on a remove, while the total stays 89.
        EXPECT_EQ(m.payload, cat({update_header(c.ormel ? kOrmelIfWire : kOtherNodeWire, c.flags,
                                                c.aux, first, first + second),
                                  c.search, c.overwrite}));
        expect_one_message(m, 704, c.ormel ? node_of_slot(kOrmelSlot) : kOtherNode, 906);
        const std::string choose =
            c.ormel ? "" : "Choosing LC(addr): 1282 as the node address\n";
        EXPECT_EQ(console_.out,
                  entry_lines(c.ormel, 10) +
                      request_lines(choose, first, second, c.ormel ? kOrmelIf : kOtherNode,
                                    c.flags));
        // Two queue elements, two records and the payload, all freed.
        EXPECT_EQ(alloc_.count, 5u);
        // The entry bytes count twice, once in their own records and once in the assembled
        // payload. For zavik that is 2 * 43 = 86 bytes beside the two queue elements. The 46
        // header bytes are not part of the sum, so the header takes no heap memory.
        EXPECT_EQ(alloc_.bytes, 2 * sizeof(gen_queue_elem) + 2 * (first + second));
        EXPECT_EQ(alloc_.live, 0u);
        mts_drop(handle_, &ref);
    }
}

// 0x1ef is cut to 0xef and does not spill into the neighbouring FCID bytes. The null reference
// argument also shows that a caller may decline the message reference.
TEST_F(FcoeTest, DomainTakesItsLowEightBits) {
    const acl_tcam_status st = run([&] {
        return acl_tcam_send_fcoe_domain_update_zavik(handle_, kOtherNode, 0x1ef, 1, nullptr);
    });
    ASSERT_EQ(st, 0u);
    ASSERT_EQ(sent_count(), 1u);
    // Skips the header and the 19-byte placeholder, which is the search entry of an add, to reach
    // the 24 bytes of the domain entry.
    EXPECT_EQ(slice(msg(0).payload, 46 + 19, 24),
              hex("00000018 0902000040100000 03 effcff00 00cc 01 ffffef00"));
    EXPECT_FALSE(msg(0).has_ref);
}

// On an ormel card an odd second field sends, so 1 and 3 do and 0 and 2 do not. On the other card
// the field must be exactly 1, so 3 is skipped there. The ormel request names the interface and
// has no flags; the other one names node 0x502 and sets flag 1.
TEST_F(FcoeTest, DispatcherChoosesTheBuilderByCardAndSecondField) {
    struct Case {
        const char *name;
        uint8_t slot;
        uint8_t field2;
        bool sends;
        uint32_t node;     // where the request goes
        uint32_t if_wire;  // the header's interface index
        uint32_t flags;
    };
    const Case cases[] = {
        {"ormel, odd", kOrmelSlot, 3, true, node_of_slot(kOrmelSlot), 0, 0},
        {"ormel, 1", kOrmelSlot, 1, true, node_of_slot(kOrmelSlot), 0, 0},
        {"ormel, even", kOrmelSlot, 2, false, 0, 0, 0},
        {"ormel, 0", kOrmelSlot, 0, false, 0, 0, 0},
        {"other card, 1", kOtherSlot, 1, true, kOtherNode, kOtherNodeWire, 1},
        {"other card, 3", kOtherSlot, 3, false, 0, 0, 0},
        {"other card, 0", kOtherSlot, 0, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        chassis();
        add_fcoe_intf(kIf, c.slot, c.field2);
        mts_msg_ref ref{};
        const acl_tcam_status st =
            run([&] { return acl_tcam_send_fcoe_domain_update(handle_, kIf, 10, 1, &ref); });
        EXPECT_EQ(st, 0u);
        // An interface that needs no update counts as success, so a caller cannot tell it from a
        // sent request by the status. The choice is made before any entry is built, hence no
        // allocation and no codec output.
        if (!c.sends) {
            EXPECT_EQ(sent_count(), 0u);
            EXPECT_EQ(alloc_.count, 0u);
            EXPECT_EQ(console_.out, "");
            continue;
        }
        ASSERT_EQ(sent_count(), 1u);
        const swplat::SentMessage &m = msg(0);
        EXPECT_EQ(m.dst.node, c.node);
        EXPECT_TRUE(m.has_ref);
        const bool ormel = c.slot == kOrmelSlot;
        // The ormel rows leave if_wire at 0 in the table; their expected value is computed here
        // from the interface the dispatcher was given.
        const uint32_t if_wire = ormel ? swplat::hton_if_index_of(kIf) : c.if_wire;
        const swplat::Bytes &placeholder = ormel ? kOrmelPlaceholder : kPlaceholder;
        const swplat::Bytes &domain = ormel ? kOrmelDomain10 : kDomain10;
        const auto first = static_cast<uint32_t>(placeholder.size());
        EXPECT_EQ(m.payload,
                  cat({update_header(if_wire, c.flags, 0, first,
                                     first + static_cast<uint32_t>(domain.size())),
                       placeholder, domain}));
        mts_drop(handle_, &ref);
    }
}

// Each lookup failure is passed up in its own form: 0x2d and 0x41 arrive unchanged, while the
// module database's error numbers are wrapped as system codes. The lookups come before the entries
// are built, so there is nothing to free.
TEST_F(FcoeTest, DispatcherReturnsLookupFailuresAndSendsNothing) {
    struct Case {
        const char *name;
        std::function<void()> setup;
        acl_tcam_status status;
    };
    const Case cases[] = {
        {"interface index cannot be split",
         [] { swplat::fail_query(swplat::Query::phy_eth_fields, 0x2d, 0, kIf); }, 0x2d},
        {"unknown interface", [] {}, 0x41},
        {"no module in the slot", [] { add_fcoe_intf(kIf, 6, 1); },
         ACL_TCAM_ERR_SYS_CODE(ENODEV)},
        {"module database fails",
         [] {
             add_fcoe_intf(kIf, kOtherSlot, 1);
             // The query reports -1 with error 110. The status is made from the 110, which is
             // 0x6e, and not from the -1.
             swplat::fail_query(swplat::Query::pdb_mod_info, -1, 110, kOtherSlot);
         },
         0x804e006e},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        chassis();
        // Has to come after reset() and chassis(), because a reset would undo what the setup
        // registers.
        c.setup();
        const acl_tcam_status st =
            run([&] { return acl_tcam_send_fcoe_domain_update(handle_, kIf, 10, 1, nullptr); });
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(sent_count(), 0u);
        EXPECT_EQ(alloc_.count, 0u);
    }
}

TEST_F(FcoeTest, RefusedRequestIsReportedAndTheEntriesFreed) {
    add_fcoe_intf(kOrmelIf, kOrmelSlot, 1);
    struct Case {
        const char *name;
        std::function<acl_tcam_status(mts_msg_ref *)> call;
    };
    // A local copy lets the lambdas capture the handle by value, without capturing the fixture
    // through its handle_ member.
    mts_handle h = handle_;
    const Case cases[] = {
        {"zavik",
         [h](mts_msg_ref *r) {
             return acl_tcam_send_fcoe_domain_update_zavik(h, kOtherNode, 1, 0, r);
         }},
        {"ormel",
         [h](mts_msg_ref *r) {
             return acl_tcam_send_fcoe_domain_update_ormel(h, kOrmelIf, 1, 0, r);
         }},
        {"dispatcher",
         [h](mts_msg_ref *r) { return acl_tcam_send_fcoe_domain_update(h, kOrmelIf, 1, 0, r); }},
    };
    // There is no reset in this loop, so the refused attempts stay recorded and add up to the 3
    // checked at the end. The failure is scripted again for each call.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::fail_send(1, 110);
        mts_msg_ref ref{};
        EXPECT_EQ(run([&] { return c.call(&ref); }), 0x804e006eu);
        // The same five allocations as in a successful send: the refusal comes after the payload
        // is assembled, so the error path has the entries and the payload to release.
        EXPECT_EQ(alloc_.count, 5u);
        EXPECT_EQ(alloc_.live, 0u);
        EXPECT_EQ(console_.err.rfind("Unable to send MTS message: ", 0), 0u);
    }
    // The ormel builder's destination comes from the interface; one that has
    // no TCAM is refused after the entries are built, and they are freed.
    swplat::Interface no_tcam;
    no_tcam.type = 4;
    no_tcam.pc_subtype = 3;
    swplat::add_interface(0x04000003, no_tcam);
    EXPECT_EQ(run([&] {
                  return acl_tcam_send_fcoe_domain_update_ormel(handle_, 0x04000003, 1, 1, nullptr);
              }),
              ACL_TCAM_ERR_NOT_TCAM_INTF);
    // Two queue elements and two records, but no payload: the destination is resolved before the
    // payload is assembled.
    EXPECT_EQ(alloc_.count, 4u);
    EXPECT_EQ(alloc_.live, 0u);
    EXPECT_EQ(sent_count(), 3u);  // the three refused above
}

TEST_F(FcoeTest, EveryFailedAllocationLeavesNothingAndSendsNothing) {
    mts_handle h = handle_;
    struct Case {
        const char *name;
        size_t message_size;
        std::function<acl_tcam_status()> call;
    };
    // Header, placeholder and domain entry: 89 bytes for zavik and 93 for ormel. Add and remove
    // have the same size because they hold the same two entries in opposite order.
    constexpr size_t kZavikSize = 46 + 19 + 24;
    constexpr size_t kOrmelSize = 46 + 21 + 26;
    const Case cases[] = {
        {"zavik, add", kZavikSize,
         [h] { return acl_tcam_send_fcoe_domain_update_zavik(h, kOtherNode, 10, 1, nullptr); }},
        {"zavik, remove", kZavikSize,
         [h] { return acl_tcam_send_fcoe_domain_update_zavik(h, kOtherNode, 10, 0, nullptr); }},
        {"ormel, add", kOrmelSize,
         [h] { return acl_tcam_send_fcoe_domain_update_ormel(h, kOrmelIf, 10, 1, nullptr); }},
        {"ormel, remove", kOrmelSize,
         [h] { return acl_tcam_send_fcoe_domain_update_ormel(h, kOrmelIf, 10, 0, nullptr); }},
        {"dispatcher", kZavikSize,
         [h] { return acl_tcam_send_fcoe_domain_update(h, kIf, 10, 1, nullptr); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // k is the allocation that fails, and 0 lets them all succeed. Failures 1 to 4 hit the
        // queue elements and records, and 5 hits the payload, so a change in the number of
        // allocations in a builder means changing this bound and the checks on k.
        for (size_t k = 0; k <= 5; ++k) {
            SCOPED_TRACE(k);
            swplat::reset();
            chassis();
            add_fcoe_intf(kOrmelIf, kOrmelSlot, 1);
            add_fcoe_intf(kIf, kOtherSlot, 1);
            const acl_tcam_status st = run(c.call, k);
            EXPECT_EQ(alloc_.live, 0u);
            if (k == 0) {
                EXPECT_EQ(st, 0u);
                EXPECT_EQ(alloc_.count, 5u);
                ASSERT_EQ(sent_count(), 1u);
                EXPECT_EQ(msg(0).payload.size(), c.message_size);
                continue;
            }
            EXPECT_EQ(st, ACL_TCAM_ERR_NO_MEMORY);
            EXPECT_EQ(alloc_.count, k);  // nothing is allocated after the failure
            EXPECT_EQ(alloc_.failed, 1u);
            EXPECT_EQ(sent_count(), 0u);
            // Entries that cannot be built are never sent for; a payload
            // that cannot be assembled fails inside the request.
            EXPECT_EQ(console_.out.find("ACL TCAM Event!") != std::string::npos, k == 5);
        }
    }
}

// ------------------------------------------------------ interface notifications

TEST_F(FcoeTest, InterfaceRecordGoesToTheIpsSapOnlyOnAnIpsLinecard) {
    const swplat::Bytes record = hex("0102030405060708090a0b0c");
    struct Case {
        const char *name;
        uint32_t node;
        std::optional<uint16_t> card;  // of the node's slot; none: no module
        uint32_t sap;
        std::string console;
    };
    // The card lookup only picks the SAP, 1472 for an IPS card and 906 otherwise. When it fails,
    // the error is printed and the record still goes out to 906. The slots asked about fit the
    // node's second byte minus one: 0x402 gives 3, and 0 gives -1, which is 0xff as a byte.
    const Case cases[] = {
        {"IPS linecard", 0x402, kIpsCard, 1472, ""},
        {"other linecard", 0x402, kOtherCard, 906, ""},
        {"no module", 0x402, std::nullopt, 906, "Error in getting sw_card_id ret 0x804e0013\n"},
        {"node 0 asks about slot 0xff", 0, kIpsCard, 906,
         "Error in getting sw_card_id ret 0x804e0013\n"},
    };
    for (const Case &c : cases) {
        for (bool with_ref : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (with_ref ? ", reference" : ", no reference"));
            swplat::reset();
            if (c.card) swplat::add_module(3, *c.card);
            mts_msg_ref ref{};
            const acl_tcam_status st = run([&] {
                return acl_tcam_send_fcoe_interface(handle_, c.node, record.data(),
                                                    with_ref ? &ref : nullptr);
            });
            ASSERT_EQ(st, 0u);
            EXPECT_EQ(console_.out, c.console);
            EXPECT_EQ(swplat::query_keys(swplat::Query::pdb_mod_info),
                      std::vector<uint32_t>{c.node == 0 ? 0xffu : 3u});
            ASSERT_EQ(sent_count(), 1u);
            const swplat::SentMessage &m = msg(0);
            EXPECT_EQ(m.payload, record);
            EXPECT_TRUE(m.flat);
            EXPECT_FALSE(m.has_opts);
            EXPECT_EQ(m.opcode, 1333u);
            EXPECT_EQ(m.dst.node, c.node);
            EXPECT_EQ(m.dst.sap, c.sap);
            EXPECT_EQ(m.has_ref, with_ref);
            if (with_ref) mts_drop(handle_, &ref);
        }
    }
}

// A refused attempt is still recorded, so the final count of 1 belongs to the first call and shows
// that the call with a null record stopped before sending.
TEST_F(FcoeTest, InterfaceRecordRefusalsAreReported) {
    const swplat::Bytes record(12, 0x5a);
    swplat::fail_send(1, 110);
    EXPECT_EQ(run([&] {
                  return acl_tcam_send_fcoe_interface(handle_, 0x502, record.data(), nullptr);
              }),
              0x804e006eu);
    EXPECT_EQ(console_.err.rfind("Unable to send MTS message: ", 0), 0u);
    // Without a record there is nothing to send.
    EXPECT_EQ(run([&] { return acl_tcam_send_fcoe_interface(handle_, 0x502, nullptr, nullptr); }),
              ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(sent_count(), 1u);
}

// The three arguments travel as big-endian words in call order. A refusal is reported in the
// system log instead of on the console, and the call offers no way to get a message reference.
TEST_F(FcoeTest, ForwardingBaseNotification) {
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "accepted");
        swplat::reset();
        if (refused) swplat::fail_send(1, 0x1234);
        const acl_tcam_status st =
            run([&] { return acl_tcam_send_fcoe_interface_to_fib(handle_, 3, 1, 0x10); });
        ASSERT_EQ(sent_count(), 1u);
        const swplat::SentMessage &m = msg(0);
        EXPECT_EQ(m.payload, hex("00000003 00000001 00000010"));
        EXPECT_TRUE(m.flat);
        EXPECT_EQ(m.opcode, 1342u);
        EXPECT_EQ(m.dst.node, 0xfe000000u);
        EXPECT_EQ(m.dst.sap, 0u);
        EXPECT_FALSE(m.has_ref);
        EXPECT_FALSE(m.has_opts);
        EXPECT_EQ(m.zero, 0u);
        // The notification bypasses the transport: no console output at all.
        EXPECT_EQ(console_.out, "");
        EXPECT_EQ(console_.err, "");
        if (!refused) {
            EXPECT_EQ(st, 0u);
            EXPECT_TRUE(swplat::syslog_lines().empty());
            continue;
        }
        EXPECT_EQ(st, 0x804e0234u);  // the low 12 bits of the service's error number
        ASSERT_EQ(swplat::syslog_lines().size(), 1u);
        EXPECT_EQ(swplat::syslog_lines()[0].severity, 6);
        // The log names the arguments in another order than the call and the payload: the flags,
        // 0x10, come before the program, 1.
        EXPECT_EQ(swplat::syslog_lines()[0].text,
                  "mts_send_notify fails for instance_num: 3, flags: 0x10, program: 1\n");
    }
}

}  // namespace
