// One fixed scenario that sends every request family's messages, compared
// byte for byte with tests/golden/messages.txt: one message a line, as the
// service saw it (label, opcode, destination node and SAP, then the payload in
// hex words, its scatter elements apart by " | ").  The same file holds on every host, so the x86_64 and the
// big-endian PowerPC runs check the same bytes.
//
// A change to the golden file is a change of the wire format.  To rewrite it
// on purpose: ACL_GOLDEN_UPDATE=1 build/native/tests/golden_messages_test
// (tools/update_golden.sh).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <utility>

#include "requests_support.h"
#ifdef ACL_GOLDEN_CAPTURE
#include "acl_tcam/capture.h"
#endif

namespace {

namespace fs = std::filesystem;
// The path is built from __FILE__, so the test reads and rewrites the golden file in the source
// tree it was compiled from, not a copy in the build directory. If the compiler was given a
// relative path, the working directory at run time matters.
const fs::path kGolden =
    fs::path(__FILE__).parent_path() / "golden" / "messages.txt";

constexpr uint8_t kStromSlot = 4;  // node 0x502
constexpr uint8_t kIpsSlot = 5;    // node 0x602
constexpr uint8_t kPlainSlot = 2;  // node 0x302
constexpr uint32_t kStromNode = node_of_slot(kStromSlot);
constexpr uint32_t kIpsNode = node_of_slot(kIpsSlot);
constexpr uint32_t kIntf = 0x01080003u;  // an fc interface in kPlainSlot
constexpr uint8_t kOrmelSlot = 3;  // node 0x402
constexpr uint32_t kOrmelIf = 0x01030000;  // an FCoE interface in kOrmelSlot
constexpr uint32_t kFcoeIf = 0x01200000;   // an FCoE interface in kStromSlot
constexpr uint32_t kNodeFlag = ACL_TCAM_FLAG_NODE_ADDR;
constexpr uint32_t kGroupFlag = ACL_TCAM_FLAG_GROUP_9;
// The two records share no byte, so swapping them, or reversing the bytes within one, changes the
// golden line.
constexpr acl_tcam_adj_rec kRec1{{0x01, 0x02, 0x03, 0x04}};
constexpr acl_tcam_adj_rec kRec2{{0xf1, 0xf2, 0xf3, 0xf4}};
// The gen-6 steps address a node rather than an interface, so the node flag is folded in here.
constexpr uint32_t kGen6 = ACL_TCAM_GEN6_REQD_FLAG | ACL_TCAM_FLAG_NODE_ADDR;

// Bytes are printed in payload order and never loaded as integers, so the text doesn't depend on
// the host's byte order. A short last group stays short: de ad be ef 01 01 gives "deadbeef 0101".
// Empty input gives an empty string, which line_of replaces with "-".
std::string hex_words(const swplat::Bytes &b) {
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i > 0 && i % 4 == 0) out += ' ';
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

// Formats one message without its newline, which the caller adds. The opcode and SAP are decimal
// and the node is eight hex digits. Any change to this format changes every line of the golden
// file.
std::string line_of(const std::string &label, const swplat::SentMessage &m) {
    // With 32-bit values the text takes at most 49 characters and a terminator, so snprintf
    // doesn't truncate it.
    char head[96];
    std::snprintf(head, sizeof head, " opcode %u node %08x sap %u: ", m.opcode, m.dst.node,
                  m.dst.sap);
    std::string body;
    // A flat message has its bytes in payload; otherwise they are read element by element.
    if (m.flat) {
        body = m.payload.empty() ? "-" : hex_words(m.payload);
    } else {
        for (size_t i = 0; i < m.iov_sizes.size(); ++i) {
            // An empty element still prints as "-", so its position shows: sizes 4, 0, 4 give
            // "01020304 | - | 05060708". The second conditional yields a std::string because of
            // hex_words, which makes the + a string concatenation.
            body += (i > 0 ? " | " : "") + (m.iov_sizes[i] == 0 ? "-" : hex_words(m.iov_element(i)));
        }
    }
    return label + head + body;
}

// A queue of entries built with the codec, owned by the test.
class Entries {
public:
    Entries() = default;
    // A copy would free the same records twice, and its queue would still link to the elements of
    // the original.
    Entries(const Entries &) = delete;
    Entries &operator=(const Entries &) = delete;
    // Only the records need freeing here; the queue elements live in the deque. The object must
    // therefore outlive every send that is given its queue.
    ~Entries() {
        for (auto *e : records_) std::free(e);
    }
    // An ordinary record of the given kind with every field of mask written.
    Entries &add(int32_t kind, uint64_t mask, uint64_t seed) {
        acl_tcam_entry *e = nullptr;
        EXPECT_EQ(acl_tcam_entry_alloc(kind, &e, mask), 0u);
        write(e, kind, mask, seed, acl_tcam_set_field);
        return keep(e);
    }
    // The kind is fixed at 0 because only that kind gets room for additional fields in a gen-6
    // record. The additional values use seed + 1 so that the same bit number differs between the
    // two blocks: with seed 0x30, ordinary field 0 holds 0x30 and additional field 0 holds 0x31.
    Entries &add_gen_6(uint64_t mask, uint64_t additional, uint64_t seed) {
        acl_tcam_entry *e = nullptr;
        EXPECT_EQ(acl_tcam_entry_alloc_gen_6(0, &e, mask, additional), 0u);
        write(e, 0, mask, seed, acl_tcam_set_field_gen_6);
        write(e, 0, additional, seed + 1, acl_tcam_set_additional_field_gen_6);
        return keep(e);
    }
    gen_queue *get() { return &queue_; }

private:
    using Setter = acl_tcam_status (*)(int32_t, acl_tcam_entry *, uint64_t, const void *);
    // Writes the fields of mask in ascending order, one call per bit, since a field value names a
    // field only when a single bit is set. The setter is a parameter so that ordinary, gen-6 and
    // additional fields share this loop.
    static void write(acl_tcam_entry *e, int32_t kind, uint64_t mask, uint64_t seed, Setter set) {
        for (unsigned bit = 0; bit < 64; ++bit) {
            if (((mask >> bit) & 1u) == 0) continue;
            // Eight equal bytes: the codec reads the caller's value in the
            // field's own width and the host's order, and any such read of
            // them gives the same number on every host.
            const uint64_t v = ((seed + bit * 7u) & 0xffu) * 0x0101010101010101ull;
            // The repeated byte is the seed plus seven times the bit number, modulo 256. With seed
            // 0x10, field 9 gets 0x10 + 63 = 0x4f, and field 63 gets 0x10 + 441 = 0x1c9, cut to
            // 0xc9.
            EXPECT_EQ(set(kind, e, uint64_t{1} << bit, &v), 0u);
        }
    }
    // Takes ownership of the record and links it at the tail, so the queue order is the order of
    // the add calls.
    Entries &keep(acl_tcam_entry *e) {
        records_.push_back(e);
        elems_.push_back(gen_queue_elem{nullptr, e});
        // The queue keeps the address of the element, so the element must already be in its final
        // place. A deque leaves existing elements where they are on push_back; a vector could move
        // them when it grows and leave the links dangling.
        enqueue_tail(&queue_, &elems_.back());
        return *this;
    }
    gen_queue queue_{};
    std::deque<gen_queue_elem> elems_;
    std::vector<acl_tcam_entry *> records_;
};

class GoldenMessages : public RequestTest {};

// Sets up the modules and interfaces, builds two entry queues, then runs the steps in order and
// collects one line per message. The result either replaces the golden file or is compared with
// it.
TEST_F(GoldenMessages, TheScenarioSendsTheCommittedBytes) {
    swplat::add_module(kStromSlot, kStromCard);
    swplat::add_module(kIpsSlot, kIpsCard);
    swplat::add_module(kPlainSlot, kPlainCard);
    swplat::add_module(kOrmelSlot, 0x3a);
    add_intf(kIntf, 1, kPlainSlot);
    // Only the first element spells out std::pair; the braces of the second take their type from
    // it.
    for (const auto &[if_index, slot] : {std::pair{kOrmelIf, kOrmelSlot}, {kFcoeIf, kStromSlot}}) {
        swplat::Interface fcoe;  // Ethernet fields (slot, 1, 0)
        fcoe.slot = fcoe.idx_slot = fcoe.eth_slot = slot;
        fcoe.node = node_of_slot(slot);
        fcoe.eth_field2 = 1;
        swplat::add_interface(if_index, fcoe);
    }

    Entries entries;
    // Two ordinary records of different kinds share this queue: kind 0 with fields 0, 1, 3, 9, 11
    // and 63, then kind 1 with fields 1, 13 and 45.
    entries.add(0, 0x8000000000000a0bull, 0x10).add(1, 0x0000200000002002ull, 0x20);
    Entries gen6;
    // Ordinary fields 0, 3 and 9 plus additional fields 0 to 5 make a record of 48 bytes.
    gen6.add_gen_6(0x209, 0x3f, 0x30);
    // Many steps are given these same two queues, so a send that altered or freed entries would
    // change the messages of the steps after it.
    gen_queue *e = entries.get();
    gen_queue *g = gen6.get();
    mts_handle h = handle_;

    // The buffer is passed as a bare pointer without a length, so it must hold as many bytes as
    // the send functions read. It has 6 + 73 = 79 bytes, and the counting tail makes a shifted or
    // shortened copy visible.
    swplat::Bytes init = {0xde, 0xad, 0xbe, 0xef, 1, 1};
    for (uint8_t i = 0; i < 73; ++i) init.push_back(i);

    struct Step {
        // The label starts each golden line of its step, so renaming one means rewriting the
        // golden file.
        const char *label;
        // The lambdas capture the locals of the test by reference and so can be called only while
        // the test body runs.
        std::function<acl_tcam_status()> send;
    };
    // The array order is the line order of the golden file; moving or inserting a step moves the
    // lines after it.
    const Step steps[] = {
        {"init_tcam", [&] { return acl_tcam_send_init_tcam(h, kStromNode, init.data(), nullptr); }},
        {"init_tcam_for_ips",
         [&] { return acl_tcam_send_init_tcam_for_ips(h, kIpsNode, init.data(), nullptr); }},
        {"program_entries",
         [&] { return acl_tcam_send_program_entries(h, 1, 7, kIntf, 100, 0, e, 0x1234, nullptr); }},
        {"program_entries_hi_priority",
         [&] {
             // The destination is a node address, so kNodeFlag goes with it. The steps that pass
             // kIntf leave that flag out.
             return acl_tcam_send_program_entries_hi_priority(h, 0, 3, kStromNode, 200, kNodeFlag, e,
                                                              0x55, nullptr);
         }},
        {"program_entries_at_location",
         [&] {
             return acl_tcam_send_program_entries_at_location(h, kIntf, 1, 2, 1, 0x4321, 0, e, 9,
                                                              nullptr);
         }},
        {"program_entries_at_location_hi_priority",
         [&] {
             return acl_tcam_send_program_entries_at_location_hi_priority(
                 h, kStromNode, 0, 4, 0, 77, kNodeFlag, e, 10, nullptr);
         }},
        {"delete_entries",
         [&] { return acl_tcam_send_delete_entries(h, 1, 5, kIntf, 300, 0, e, 0x99, nullptr); }},
        {"delete_entries_at_location",
         [&] {
             return acl_tcam_send_delete_entries_at_location(h, 1, 0x100, 0xab, kStromNode,
                                                             kNodeFlag, e, 11, nullptr);
         }},
        {"program_entries_gen_6",
         [&] {
             return acl_tcam_send_program_entries_gen_6(h, 0, 6, kStromNode, 400, kGen6, 0xc0ffee,
                                                        g, 12, nullptr);
         }},
        {"delete_entries_gen_6",
         [&] {
             return acl_tcam_send_delete_entries_gen_6(h, 1, 6, kStromNode, 401, kGen6, 0xbeef, g,
                                                       13, nullptr);
         }},
        {"program_entries_for_ips",
         [&] {
             // Unlike the other entry requests sent to a node, the two IPS ones pass the node with
             // flags 0.
             return acl_tcam_send_program_entries_for_ips(h, 0, 8, 0, kIpsNode, 500, 0, e, 14,
                                                          nullptr);
         }},
        {"delete_entries_for_ips",
         [&] {
             return acl_tcam_send_delete_entries_for_ips(h, 1, 8, 0, kIpsNode, 501, 0, e, 15,
                                                         nullptr);
         }},
        // Match-based requests.
        {"update_matching_entries",
         [&] {
             return acl_tcam_send_update_matching_entries(h, 1, 2, kIntf, 0, e, 0x101, nullptr);
         }},
        {"update_matching_entries_hi_priority",
         [&] {
             return acl_tcam_send_update_matching_entries_hi_priority(h, 0, 3, kStromNode,
                                                                      kNodeFlag, e, 0x102, nullptr);
         }},
        {"move_matching_entries",
         [&] {
             return acl_tcam_send_move_matching_entries(h, 1, 4, 5, kIntf, 0, e, 0x103, nullptr);
         }},
        {"upd_match_and_program_entries",
         [&] {
             // The two queues differ in both record format and length, so exchanging them would
             // show in the bytes.
             return acl_tcam_send_upd_match_and_program_entries(h, 0, 6, kIntf, 600, 0, g, e, 0x104,
                                                                nullptr);
         }},
        // Adjacency and flag requests.
        {"update_adj_entries",
         [&] {
             // The count passed before the list must match its length. The array lives only until
             // the lambda returns.
             const uint32_t list[2] = {kIntf, 0x01090004u};
             return acl_tcam_send_update_adj_entries(h, 1, 7, kIntf, 0, 0xa1a2a3a4, 0xb1b2b3b4,
                                                     0xc1c2c3c4, kRec1, kRec2, 2, list, 0x5a,
                                                     0x105, nullptr);
         }},
        {"update_adj_entries_hi_priority",
         [&] {
             // Covers the empty interface list, count 0 with a null pointer, and passes the two
             // records in the opposite order to the step above.
             return acl_tcam_send_update_adj_entries_hi_priority(
                 h, 0, 8, kStromNode, kNodeFlag, 1, 2, 3, kRec2, kRec1, 0, nullptr, 0xa5, 0x106,
                 nullptr);
         }},
        {"flip_share_adj_entries",
         [&] { return acl_tcam_send_flip_share_adj_entries(h, 0x1234, kGroupFlag, nullptr); }},
        {"update_adj_drops, one VSAN",
         [&] { return acl_tcam_send_update_adj_drops(h, kIntf, 1, 700, nullptr, 3, nullptr); }},
        {"update_adj_drops, VSAN set",
         [&] {
             // VSAN v is bit 0x80 >> (v % 8) of byte v / 8, the highest bit first. VSAN 9 is 0x40
             // in byte 1 and VSAN 15 is 0x01 there, together 0x41. The first and last VSANs cover
             // both ends of the map.
             acl_tcam_vsan_bitmap set{};
             set.bitmap[0] = 0x80;    // VSAN 0
             set.bitmap[1] = 0x41;    // VSANs 9 and 15
             set.bitmap[511] = 0x01;  // VSAN 4095
             return acl_tcam_send_update_adj_drops(h, kIntf, 0, 0, &set, 4, nullptr);
         }},
        {"redirect_drops", [&] { return acl_tcam_send_redirect_drops(h, 0x11, 0x22, kIntf, nullptr); }},
        {"flip_vsan_mask",
         [&] { return acl_tcam_send_flip_vsan_mask(h, 0x1ab, 2, 3, kGroupFlag, 0x107, nullptr); }},
        {"flip_ivr_trap_entries",
         [&] { return acl_tcam_send_flip_ivr_trap_entries(h, 4, 5, 0x106, 0, kStromNode, nullptr); }},
        // FCoE and fabric route requests.
        {"search_and_overwrite_entry",
         [&] {
             return acl_tcam_send_search_and_overwrite_entry(h, 1, 9, kIntf, 800, 0, g, e, 0x108,
                                                             0xabcdef, nullptr);
         }},
        {"fcoe_domain_update_zavik",
         [&] { return acl_tcam_send_fcoe_domain_update_zavik(h, kStromNode, 10, 1, nullptr); }},
        {"fcoe_domain_update_ormel",
         [&] { return acl_tcam_send_fcoe_domain_update_ormel(h, kOrmelIf, 0x21, 0, nullptr); }},
        {"fcoe_domain_update",
         [&] { return acl_tcam_send_fcoe_domain_update(h, kFcoeIf, 0xef, 1, nullptr); }},
        {"fcoe_interface",
         [&] {
             const uint8_t record[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
             return acl_tcam_send_fcoe_interface(h, kIpsNode, record, nullptr);
         }},
        {"fcoe_interface_to_fib", [&] { return acl_tcam_send_fcoe_interface_to_fib(h, 3, 1, 5); }},
        {"update_interop4_local_route",
         [&] { return acl_tcam_send_update_interop4_local_route(h, 1, 900, 0x1f, 6, nullptr); }},
        // Diagnostics and table management.
        {"dump_entries",
         [&] { return acl_tcam_send_dump_entries(h, 0x101, 2, 3, 0xd1d2d3d4, 5, 0x109, nullptr); }},
        {"get_sloc", [&] { return acl_tcam_send_get_sloc(h, 1, 0x102, 3, 4, 0x10a, nullptr); }},
        {"print_shadow_tcam",
         [&] { return acl_tcam_send_print_shadow_tcam(h, 0, 1, 1, 7, 0x77, 0x10b, nullptr); }},
        {"print_shadow_tcam_info",
         [&] {
             return acl_tcam_send_print_shadow_tcam_info(h, 1, 0, 1, kStromSlot, 8, 9, 0x10c,
                                                         nullptr);
         }},
        {"download_tables", [&] { return acl_tcam_send_download_tables(h, 0x31, 0x32, nullptr); }},
        {"tcam_usage_msg",
         [&] { return acl_tcam_send_tcam_usage_msg(h, kStromSlot, 0x12345678, nullptr); }},
        // (more request families follow)
    };

    std::string produced;
#ifdef ACL_GOLDEN_CAPTURE
    // The same messages as a capture, which the dissector's test reads.
    std::string capture_error;
    // The capture has to start before the first step, or it would lack messages that the golden
    // file has.
    ASSERT_TRUE(swplat::capture_start(ACL_GOLDEN_CAPTURE, &capture_error)) << capture_error;
#endif
    for (const Step &s : steps) {
        SCOPED_TRACE(s.label);
        // Messages are told apart by position: those from this index on belong to the current
        // step.
        const size_t before = sent_count();
        acl_tcam_status st = 0;
        captured([&] { st = s.send(); });
        // A failed step doesn't end the loop, so one run reports every failing step.
        EXPECT_EQ(st, 0u);
        EXPECT_GT(sent_count(), before) << "sent nothing";
        // A step may send several messages; each gets its own line under the same label.
        for (size_t i = before; i < sent_count(); ++i) produced += line_of(s.label, msg(i)) + "\n";
    }
#ifdef ACL_GOLDEN_CAPTURE
    // Stopped before the update branch, which leaves the test early, so the capture ends on both
    // paths.
    swplat::capture_stop();
#endif

    // Only the first character is looked at, so a value of "0" or an empty one still compares.
    if (const char *update = std::getenv("ACL_GOLDEN_UPDATE"); update && *update == '1') {
        // The temporary stream is flushed and closed at the end of this statement. Binary mode
        // keeps the newlines as single bytes on every host.
        std::ofstream(kGolden, std::ios::binary) << produced;
        // GTEST_SKIP returns from the test, so a rewrite is reported as skipped and never as a
        // passed comparison.
        GTEST_SKIP() << "rewrote " << kGolden;
    }
    std::ifstream in(kGolden, std::ios::binary);
    ASSERT_TRUE(in) << "no golden file " << kGolden;
    const std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Line by line first, for a readable failure; then the whole file.
    std::istringstream want(golden), got(produced);
    std::string w, g2;
    for (size_t n = 1;; ++n) {
        // Both read every time: a file that ends first shows as empty lines.
        const bool more_wanted = bool(std::getline(want, w));
        const bool more_got = bool(std::getline(got, g2));
        if (!more_wanted && !more_got) break;
        EXPECT_EQ(g2, w) << "line " << n << " of " << kGolden;
        // getline leaves the string untouched once its stream has already ended, so without
        // clearing, the last line of the shorter text would be compared again and again.
        w.clear();
        g2.clear();
    }
    // Catches what the loop can't see, such as a missing final newline or extra blank lines at the
    // end.
    EXPECT_EQ(produced, golden);
}

}  // namespace
