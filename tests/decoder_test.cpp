// Message decoder: every request family and reply as byte strings, every
// truncation of them, corrupted messages, and the choice of entry kind
// (given, inferred, or the region's as the linecard service emulator knows it).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "acl_tcam/decoder.h"
#include "acl_tcam.h"
#include "acl_tcam/emu.h"
#include "integration_support.h"
#include "platform_fixture.h"

namespace {

using acl::decoder::Direction;
using swplat::Bytes;

// The expected texts spell this node out as 0x302, both in the pending lines and in the region
// lookup's answer, so a change here has to be made there too.
constexpr uint32_t kNode = 0x302;

// A kind-0 entry with fields 0, 3 and 9: 3, FCID 255.252.255, 204.
const Bytes kEntry = hex("00000013 0902000000000000 03 fffcff00 00cc");
// An entry whose size fits kind 1 only (field 19 takes 2 bytes there, 1 in kind 0).
const Bytes kKind1Entry = hex("0000000e 0000080000000000 1234");
// A gen-6 kind-0 record: field 0 and additional field 0.
const Bytes kGen6Entry = hex("00000016 0100000000000000 0100000000000000 07 09");

Bytes u8(uint8_t v) { return {v}; }
// The parentheses matter: they ask for n bytes of value 0, where braces would be read as a list of
// byte values.
Bytes zeros(size_t n) { return Bytes(n, 0); }

// Decodes one message by itself, with no Session, so a segment is judged without its neighbours.
// The record number and has_payload keep their defaults; tests that need those build the Message
// themselves.
acl::decoder::Result decode(uint32_t opcode, Direction dir, const Bytes &bytes,
                            const acl::decoder::Options &options = {}) {
    acl::decoder::Message m;
    m.opcode = opcode;
    m.direction = dir;
    m.bytes = bytes;
    m.node = kNode;
    return acl::decoder::decode(m, options);
}

// A one-segment request with sequence number 7, instance 1 and region 5. The total follows from
// the entries (38 + 19 = 57 for kEntry), but the count is the caller's, so a test can make it
// disagree with the records. The interface word is in wire form: 0x08000001 is printed as
// 0x01080000.
Bytes program_request(uint32_t flags, const Bytes &entries, uint32_t count) {
    return cat({be32(7), be32(1), be32(static_cast<uint32_t>(38 + entries.size())), be32(1), u8(1),
                u8(5), be32(flags), be32(0), be32(count), be32(0x08000001), be32(100), entries});
}

// ---------------------------------------------------------- whole text

TEST(DecoderTest, ProgramRequestAndReplyInWords) {
    // kEntry is a 4-byte size, an 8-byte mask and values of 1, 4 and 2 bytes, 19 in all. The
    // mask's first byte holds fields 0 to 7, lowest bit first: 09 gives fields 0 and 3, and 02 in
    // the second byte gives field 9, printed as 0x209. The FCID's bytes are in reverse order (ff
    // fc ff 00 is 0x00fffcff) while the Uint16 is big-endian.
    const auto req = decode(ACL_TCAM_OPC_PROGRAM_ENTRIES, Direction::request,
                            program_request(0x2, kEntry, 1));
    EXPECT_FALSE(req.malformed);
    EXPECT_EQ(req.text,
              "request program entries (opcode 701, 0x2bd), 57 bytes\n"
              "  program header (38 bytes)\n"
              "  seq_num                7 (0x7)\n"
              "  segment_num            1 (0x1)\n"
              "  total_size             57 (0x39)\n"
              "  final_seg              1 (0x1)\n"
              "  tcam_instance          1\n"
              "  region_id              5\n"
              "  flags                  0x00000002\n"
              "  reserved               0x00000000\n"
              "  num_entries            1 (0x1)\n"
              "  if_index               0x01080000 (on the wire 0x08000001)\n"
              "  vsan                   100 (0x64)\n"
              "  entry kind 0 (not known; the sizes fit both kinds, read as kind 0)\n"
              "  entries:\n"
              "    entry 1: 19 bytes, field_mask 0x0000000000000209\n"
              "      field 0  Uint8   3\n"
              "      field 3  FCID    255.252.255 (0x00fffcff)\n"
              "      field 9  Uint16  204 (0x00cc)\n");

    // Twelve fixed bytes, then the TLV array: four bytes that give 2 items, and for each item a
    // 2-byte type, a 2-byte length and the value. That makes 12 + 4 + 8 + 8 = 32 bytes.
    const Bytes reply = cat({be32(0x404e000d), be32(0), be32(7),
                             hex("0000 0002  0000 0004 0000000a  0001 0004 0000000b")});
    const auto rep = decode(ACL_TCAM_OPC_PROGRAM_ENTRIES, Direction::reply, reply);
    // An error status is not a malformed message: malformed speaks of the layout alone, and the
    // status is returned beside it.
    EXPECT_FALSE(rep.malformed);
    EXPECT_EQ(rep.status, 0x404e000du);
    EXPECT_EQ(rep.text,
              "reply to program entries (opcode 701, 0x2bd), 32 bytes\n"
              "  status                 0x404e000d\n"
              "  (not read)             0x00000000\n"
              "  seq_num                7 (0x7)\n"
              "  status means: 0x404e000d (ACL_TCAM_ERR_INVALID_ARG: a required pointer is null or a "
              "value is out of range)\n"
              "  TLV array at offset 12: 2 items\n"
              "    TLV type 0, 4 bytes, first word 0x0000000a (10)\n"
              "    TLV type 1, 4 bytes, first word 0x0000000b (11)\n");
}

// ------------------------------------------------------ every family

struct Case {
    const char *what;
    uint32_t opcode;
    Direction dir;
    Bytes bytes;
    // Written without the newline, which expect_lines adds; the leading spaces are part of the
    // match.
    std::vector<std::string> lines;  // lines the text must hold
    // Lengths at which a cut request is still a complete one. EveryTruncatedRequestIsMarked
    // expects no error at these and an error at the rest.
    std::vector<size_t> valid_prefixes = {};  // shorter lengths that are well formed
};

Bytes vsan_bitmap_1_to_3() {
    // Bits run from the top of each byte: 0x70 is 0111 0000, so bit 0 is clear and bits 1, 2 and 3
    // are set. 512 bytes give 4096 VSANs.
    Bytes map = zeros(512);
    map[0] = 0x70;  // VSANs 1, 2, 3
    return map;
}

// Each request is complete and free of marks, and cutting it anywhere must break it unless
// valid_prefixes says otherwise. EntryCountsOfEveryList finds the requests with entries by their
// names, so renaming a case here means changing its list too.
std::vector<Case> requests() {
    const Bytes init = cat({be32(0xabcd0123), u8(1), u8(2), zeros(2 * 73)});
    // The gen-6 flag in the flags word announces one more header word, 0x66 here, which makes the
    // header 42 bytes instead of 38. The record also has a second mask: 4 + 8 + 8 + 1 + 1 = 22
    // bytes, and the total is 42 + 22.
    const Bytes gen6 = cat({be32(9), be32(1), be32(42 + 22), be32(1), u8(0), u8(3),
                            be32(ACL_TCAM_GEN6_REQD_FLAG), be32(0x66), be32(0), be32(1),
                            be32(0x08000001), be32(10), kGen6Entry});
    // The delete header has no segment_num, total_size or final_seg: 4 + 2 + 5 * 4 = 26 bytes. The
    // gen-6 form below adds its word after the flags and comes to 30.
    const Bytes del = cat({be32(3), u8(0), u8(2), be32(0), be32(1), be32(0x08000001), be32(100),
                           be32(0), kEntry});
    const Bytes del_gen6 = cat({be32(3), u8(0), u8(2), be32(ACL_TCAM_GEN6_REQD_FLAG), be32(0x66),
                                be32(1), be32(0x08000001), be32(100), be32(0), kGen6Entry});
    // The location header is 44 bytes and the record brings the message to 63. Cut to 44 it is the
    // header alone, which the decoder takes as well formed even though the count says 1; this is
    // the valid prefix listed for the case.
    const Bytes del_loc = cat({be32(4), u8(1), u8(0), be32(8), be32(1), be32(0x08000001),
                               be32(4097), be32(0), be32(4), u8(1), be32(77), u8(9),
                               be32(0x08000001), be32(8), kEntry});
    const Bytes at_loc = cat({be32(5), u8(1), u8(4), be32(0), be32(1), be32(0x08000001), be32(33),
                              be32(1), kEntry});
    const Bytes upd = cat({be32(6), u8(0), u8(7), be32(0x08000001), be32(0), be32(1), kEntry});
    const Bytes move = cat({be32(6), u8(0), u8(7), u8(8), be32(0x08000001), be32(0), be32(1),
                            kEntry});
    // Two lists share the entry bytes: the two counts come first, then the byte offset at which
    // the second list begins. With one 19-byte record in each list the offset is 19 and the total
    // 42 + 38.
    const Bytes upd_prog = cat({be32(1), be32(1), be32(42 + 38), be32(1), u8(0), u8(7),
                                be32(0x08000001), be32(100), be32(0), be32(1), be32(1), be32(19),
                                kEntry, kEntry});
    // The same two-list form with one more word before the offset, which makes the header 46
    // bytes. The offset counts from the first entry byte, not from the start of the message.
    const Bytes search = cat({be32(0), be32(1), be32(46 + 38), be32(1), u8(0), u8(7),
                              be32(0x00000301), be32(0), be32(1), be32(1), be32(1), be32(0),
                              be32(19), kEntry, kEntry});
    // The interface count is the byte at offset 35, here 2, and the listed interface words follow
    // it. The corrupted adjacency case uses the same offset when it claims three interfaces and
    // supplies one.
    const Bytes adj = cat({be32(2), u8(0), u8(1), be32(0x08000001), be32(0), be32(11), be32(12),
                           be32(13), hex("01020304"), hex("05060708"), u8(9), u8(2),
                           be32(0x08000002), be32(0x08000003), be32(0)});
    // The third word is 0 here and the bitmap is read. The corrupted case with 1 in that place is
    // a one-VSAN request, whose bitmap must be zero.
    const Bytes drops = cat({be32(0), be32(0x08000001), be32(0), be32(512), vsan_bitmap_1_to_3(),
                             be32(0x10), be32(0)});
    return {
        {"init", ACL_TCAM_OPC_INIT_TCAM, Direction::request, init,
         {"  tcam_instance          1", "  2 records of 73 bytes, caller-defined"}},
        {"program gen-6", ACL_TCAM_OPC_PROGRAM_ENTRIES, Direction::request, gen6,
         {"  gen-6 program header (42 bytes)", "  gen6_word              0x00000066",
          "    entry 1: 22 bytes, field_mask 0x0000000000000001, additional_mask "
          "0x0000000000000001",
          "      field 0  Uint8   7", "      additional field 0  Uint8   9"}},
        {"delete", ACL_TCAM_OPC_DELETE_ENTRIES, Direction::request, del,
         {"  delete header (26 bytes)", "      field 9  Uint16  204 (0x00cc)"}},
        {"delete gen-6", ACL_TCAM_OPC_DELETE_ENTRIES, Direction::request, del_gen6,
         {"  gen-6 delete header (30 bytes)", "      additional field 0  Uint8   9"}},
        {"delete at location", ACL_TCAM_OPC_DELETE_ENTRIES, Direction::request, del_loc,
         {"  delete-at-location header (44 bytes)", "  location               77 (0x4d)",
          "  aux_byte               9", "    entry 1: 19 bytes, field_mask 0x0000000000000209"},
         {44}},
        {"program at location", ACL_TCAM_OPC_PROGRAM_AT_LOCATION, Direction::request, at_loc,
         {"  location               33 (0x21)", "      field 3  FCID    255.252.255 (0x00fffcff)"}},
        {"update matching", ACL_TCAM_OPC_UPDATE_MATCHING, Direction::request, upd,
         {"  region_id              7", "    entry 1: 19 bytes, field_mask 0x0000000000000209"}},
        {"move matching", ACL_TCAM_OPC_MOVE_MATCHING, Direction::request, move,
         {"  dest_region_id         8", "  num_entries            1 (0x1)"}},
        {"update match and program", ACL_TCAM_OPC_UPDATE_MATCH_PROGRAM, Direction::request,
         upd_prog,
         {"  entries to match and delete (bytes 0 to 19):", "  entries to program (bytes 19 to 38):"}},
        {"search and overwrite", ACL_TCAM_OPC_SEARCH_OVERWRITE, Direction::request, search,
         {"  search entries (bytes 0 to 19):", "  overwrite entries (bytes 19 to 38):",
          "  aux_word               0x00000000"}},
        {"adjacency update", ACL_TCAM_OPC_UPDATE_ADJ, Direction::request, adj,
         {"  adj_rec1               01 02 03 04", "    listed if_index 2       0x08000003"}},
        {"share flip", ACL_TCAM_OPC_FLIP_SHARED_ADJ, Direction::request,
         cat({zeros(16), be32(0x55), be32(1), zeros(8)}), {"  value                  0x00000055"}},
        {"adjacency drops", ACL_TCAM_OPC_UPDATE_ADJ_DROPS, Direction::request, drops,
         {"  VSANs set: 1-3", "  flags                  0x00000010"}},
        {"redirect drops", ACL_TCAM_OPC_REDIRECT_DROPS, Direction::request,
         cat({be32(1), be32(2), be32(0x08000001)}), {"  redirect_arg2          0x00000002"}},
        {"VSAN mask flip", ACL_TCAM_OPC_FLIP_VSAN_MASK, Direction::request,
         cat({be32(12), u8(0), u8(1), u8(2), u8(3), be32(0x40000)}),
         {"  flip_byte3             3", "  flags                  0x00040000"}},
        {"IVR trap flip", ACL_TCAM_OPC_FLIP_IVR_TRAP, Direction::request,
         cat({be32(0), u8(0), u8(4), u8(5), u8(6), be32(0)}), {"  flip_byte1             4"}},
        {"FCoE interface", ACL_TCAM_OPC_FCOE_INTF, Direction::request, hex("0102030405060708090a0b0c"),
         {"  fcoe_intf_data         01 02 03 04 05 06 07 08 09 0a 0b 0c"}},
        {"FCoE to forwarding base", ACL_TCAM_OPC_FCOE_INTF_FWD_BASE, Direction::request,
         cat({be32(1), be32(1), be32(0)}), {"  program                1 (0x1)"}},
        {"interop-4 route", ACL_TCAM_OPC_INTEROP4_LOCAL_ROUTE, Direction::request,
         cat({be32(1), be32(20), u8(0x7f), be32(3)}), {"  domain                 127"}},
        {"dump", ACL_TCAM_OPC_DUMP_ENTRIES, Direction::request,
         cat({be32(0), u8(1), u8(2), u8(3), be32(4), be32(5)}), {"  dump_arg2              0x00000005"}},
        {"sloc", ACL_TCAM_OPC_GET_SLOC, Direction::request,
         cat({be32(0), u8(1), u8(2), be32(4), be32(5)}), {"  sloc_arg1              0x00000004"}},
        {"print shadow", ACL_TCAM_OPC_PRINT_SHADOW_TCAM, Direction::request,
         cat({be32(0), be32(1), u8(2), u8(1), be32(0), be32(0)}), {"  vemra_instance         2"}},
        {"download", ACL_TCAM_OPC_DOWNLOAD_TABLES, Direction::request,
         cat({be32(0x11), be32(12), be32(0x22)}), {"  constant               12 (0xc)"}},
        {"usage", ACL_TCAM_OPC_TCAM_USAGE, Direction::request, cat({u8(3), be32(0x99), be32(1)}),
         {"  slot                   3", "  usage_value            0x00000099"}},
    };
}

// Replies have fewer rules than requests: what follows the fixed fields may be missing, or be
// bytes that the library does not read. The shadow text holds "%s" so that it shows up if the text
// is ever passed on as a format string.
std::vector<Case> replies() {
    return {
        {"init", ACL_TCAM_OPC_INIT_TCAM, Direction::reply, be32(5),
         {"  status means: 0x5 (linecard status 0x5)"}},
        {"delete", ACL_TCAM_OPC_DELETE_ENTRIES, Direction::reply,
         cat({be32(0), be32(0), be32(3)}), {"  seq_num                3 (0x3)"}},
        {"update matching", ACL_TCAM_OPC_UPDATE_MATCHING, Direction::reply,
         cat({be32(0x77), be32(0), be32(0), be32(6), hex("0000 0001 0001 0004 00000042")}),
         {"  reply_word0            0x00000077", "    TLV type 1, 4 bytes, first word 0x00000042 (66)"}},
        {"move matching", ACL_TCAM_OPC_MOVE_MATCHING, Direction::reply,
         cat({be32(0), be32(0x804e006e), be32(0), be32(6)}),
         {"  status means: 0x804e006e (ACL_TCAM_ERR_SYS (ETIMEDOUT): Connection timed out)"}},
        {"dump", ACL_TCAM_OPC_DUMP_ENTRIES, Direction::reply,
         cat({be32(0), be32(0), be32(1), zeros(16), be32(0x1234), be32(0),
              hex("00000013 0902000000000000 03 fffcff00 00cc")}),
         {"  dump_word              0x00001234", "  dumped data: 19 bytes",
          "  entry kind 0 (not known; the sizes fit both kinds, read as kind 0)", "  entries:",
          "    entry 1: 19 bytes, field_mask 0x0000000000000209", "      field 3  FCID    255.252.255 (0x00fffcff)",
          "      field 9  Uint16  204 (0x00cc)"}},
        {"print shadow", ACL_TCAM_OPC_PRINT_SHADOW_TCAM, Direction::reply,
         cat({be32(0), be32(0), be32(1), zeros(8), hex("6869202573 00")}),
         {"  text (5 bytes): \"hi %s\""}},
        {"flip", ACL_TCAM_OPC_FLIP_VSAN_MASK, Direction::reply, cat({be32(0), be32(0), be32(12)}),
         {"  seq_num                12 (0xc)", "  status means: 0x0 (ACL_TCAM_OK: success)"}},
        {"adjacency drops", ACL_TCAM_OPC_UPDATE_ADJ_DROPS, Direction::reply,
         cat({be32(0), hex("0102")}), {"  2 more bytes, not read by the library"}},
        {"search and overwrite", ACL_TCAM_OPC_SEARCH_OVERWRITE, Direction::reply, be32(0),
         {"  the library reads no reply to this request"}},
    };
}

void expect_lines(const Case &c, const acl::decoder::Result &r) {
    for (const std::string &l : c.lines) {
        // The added newline fixes the end of the line, so an expected value cannot match the front
        // of a longer one. The start is not fixed, and an expectation may therefore leave out the
        // indentation.
        EXPECT_NE(r.text.find(l + "\n"), std::string::npos) << c.what << ": no line \"" << l
                                                            << "\" in\n" << r.text;
    }
}

TEST(DecoderTest, EveryRequestFamilyIsDescribedInFull) {
    for (const Case &c : requests()) {
        const auto r = decode(c.opcode, c.dir, c.bytes);
        EXPECT_FALSE(r.malformed) << c.what << "\n" << r.text;
        // Looks for "!!" at any indentation, so a mark inside an entry or under a header field
        // fails the test even if malformed was left false.
        EXPECT_EQ(r.text.find("!!"), std::string::npos) << c.what << "\n" << r.text;
        // rfind with position 0 tests that the text begins with these words. The opcode must be
        // one that request_name knows, since the null it returns for others cannot be added to a
        // string.
        EXPECT_EQ(r.text.rfind(std::string("request ") + acl::decoder::request_name(c.opcode), 0),
                  0u) << c.what;
        expect_lines(c, r);
    }
}

TEST(DecoderTest, EveryReplyLayoutIsDescribed) {
    for (const Case &c : replies()) {
        const auto r = decode(c.opcode, c.dir, c.bytes);
        EXPECT_FALSE(r.malformed) << c.what << "\n" << r.text;
        expect_lines(c, r);
    }
}

// Each request cut short at every length is reported, never trusted; the
// cut copies are exact-size buffers, so a read past them shows under ASan.
TEST(DecoderTest, EveryTruncatedRequestIsMarked) {
    for (const Case &c : requests()) {
        // The full length is left out here; EveryRequestFamilyIsDescribedInFull covers it. n = 0
        // is included, so an empty request must be marked as well.
        for (size_t n = 0; n < c.bytes.size(); ++n) {
            const Bytes cut(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(n));
            const auto r = decode(c.opcode, c.dir, cut);
            const bool valid =
                std::find(c.valid_prefixes.begin(), c.valid_prefixes.end(), n) != c.valid_prefixes.end();
            // Checks both directions: a bad cut must be malformed, and a listed prefix must not
            // be.
            EXPECT_EQ(r.malformed, !valid) << c.what << " cut to " << n << " bytes\n" << r.text;
            if (!valid) {
                EXPECT_NE(r.text.find("!! "), std::string::npos) << c.what << " " << n;
            }
        }
    }
}

TEST(DecoderTest, RepliesShorterThanTheirFixedFieldsAreMarked) {
    for (const Case &c : replies()) {
        for (size_t n = 0; n < c.bytes.size(); ++n) {
            const Bytes cut(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(n));
            const auto r = decode(c.opcode, c.dir, cut);
            // A reply cut after its fixed fields can still be well formed, so no verdict is
            // demanded for each length. What must hold is that a text saying "short: " comes with
            // the malformed flag.
            if (r.text.find("short: ") != std::string::npos) {
                EXPECT_TRUE(r.malformed);
            }
            // The status is the first 4 bytes. Below that length it must be absent and not made up
            // from the bytes that are there. Search and overwrite is left out because the library
            // reads no reply to it, so no status is expected.
            if (n < 4 && c.opcode != ACL_TCAM_OPC_SEARCH_OVERWRITE) {
                EXPECT_TRUE(r.malformed) << c.what << " cut to " << n;
                EXPECT_FALSE(r.status.has_value()) << c.what << " cut to " << n;
            }
        }
    }
}

// ------------------------------------------------------------ corrupted

struct Corrupt {
    const char *what;
    uint32_t opcode;
    Direction dir;
    Bytes bytes;
    // Matched with its indentation and newline, which tell a mark on the message (two spaces) from
    // one on a field or an entry (four or six).
    std::string mark;  // the line that must be there
};

TEST(DecoderTest, CorruptedMessagesAreMarked) {
    // Each of these spoils one thing in a record. long_size claims 0x1e = 30 bytes where 19
    // follow. extra_bit sets field 1 as well, which adds a 4-byte value, so the masks need 23
    // bytes while the size still says 19. tiny claims 4 bytes, less than the 12 that the size and
    // the mask take by themselves.
    const Bytes long_size = hex("0000001e 0902000000000000 03 fffcff00 00cc");
    const Bytes extra_bit = hex("00000013 0b02000000000000 03 fffcff00 00cc");
    const Bytes tiny = hex("00000004");
    // Most cases break one rule in an otherwise plausible message, so that the mark can be tied to
    // its cause. In the total-size case the total leaves 52 - 42 = 10 entry bytes while the
    // segment carries 19; in the split case the second list would begin at byte 40 of 19.
    const std::vector<Corrupt> cases = {
        {"entry longer than the message", ACL_TCAM_OPC_PROGRAM_ENTRIES, Direction::request,
         program_request(0, long_size, 1),
         "      !! truncated: 19 of its 30 bytes are in the message\n"},
        {"mask and size disagree", ACL_TCAM_OPC_PROGRAM_ENTRIES, Direction::request,
         program_request(0, extra_bit, 1),
         "      !! inconsistent: the masks call for 23 bytes, entry_size says 19\n"},
        {"entry size below the record head", ACL_TCAM_OPC_PROGRAM_ENTRIES, Direction::request,
         program_request(0, tiny, 1),
         "    !! entry 1 at offset 0: entry_size 4 is less than the 12-byte record head\n"},
        {"count and entries disagree", ACL_TCAM_OPC_PROGRAM_ENTRIES, Direction::request,
         program_request(0, kEntry, 2),
         "  !! inconsistent: num_entries says 2 entries, the message holds 1\n"},
        {"reserved word set", ACL_TCAM_OPC_DELETE_ENTRIES, Direction::request,
         cat({be32(3), u8(0), u8(2), be32(0), be32(0), be32(1), be32(1), be32(9)}),
         "    !! reserved is not zero\n"},
        {"segment 0", ACL_TCAM_OPC_PROGRAM_ENTRIES, Direction::request,
         cat({be32(0), be32(0), be32(38), be32(1), zeros(22)}),
         "  !! inconsistent: segment_num 0 (segments count from 1)\n"},
        {"total size short of the entries", ACL_TCAM_OPC_UPDATE_MATCH_PROGRAM, Direction::request,
         cat({be32(0), be32(1), be32(42 + 10), be32(1), zeros(26), kEntry}),
         "  !! inconsistent: segment 1 carries entry bytes 0 to 19, the request's 10 entry bytes "
         "end elsewhere\n"},
        {"split beyond the entries", ACL_TCAM_OPC_SEARCH_OVERWRITE, Direction::request,
         cat({be32(0), be32(1), be32(46 + 19), be32(1), zeros(26), be32(40), kEntry}),
         "  !! inconsistent: overwrite_offset 40 is beyond the 19 entry bytes\n"},
        {"adjacency list longer than the message", ACL_TCAM_OPC_UPDATE_ADJ, Direction::request,
         cat({zeros(35), u8(3), be32(1)}), "  !! short: interface 2 of 3 is beyond the message\n"},
        {"one-VSAN drops with a bitmap", ACL_TCAM_OPC_UPDATE_ADJ_DROPS, Direction::request,
         cat({be32(0), be32(0), be32(1), be32(7), vsan_bitmap_1_to_3(), be32(0), be32(0)}),
         "  !! the VSAN bitmap of a one-VSAN request is not zero\n"},
        {"flat request too long", ACL_TCAM_OPC_REDIRECT_DROPS, Direction::request,
         cat({be32(1), be32(2), be32(3), u8(4)}), "  !! too long: 1 bytes after the request\n"},
        {"init instance 2", ACL_TCAM_OPC_INIT_TCAM, Direction::request, cat({be32(0), u8(2), u8(0)}),
         "    !! instance 2 is not 0 or 1\n"},
        {"download constant", ACL_TCAM_OPC_DOWNLOAD_TABLES, Direction::request,
         cat({be32(0), be32(13), be32(0)}), "    !! constant should be 12\n"},
        {"TLV beyond the reply", ACL_TCAM_OPC_PROGRAM_ENTRIES, Direction::reply,
         cat({be32(0), be32(0), be32(1), hex("0000 0002 0000 0004 00000001 0001 0008 00000002")}),
         "    !! truncated: TLV 2 (type 1) says 8 value bytes, 4 remain\n"},
        {"shadow text without its NUL", ACL_TCAM_OPC_PRINT_SHADOW_TCAM, Direction::reply,
         cat({be32(0), be32(0), be32(0), zeros(8), hex("6869")}),
         "  !! the text has no ending NUL byte\n"},
        {"reply without payload", ACL_TCAM_OPC_FLIP_VSAN_MASK, Direction::reply, {},
         "  !! a reply without payload: the library's decoder reports 0x404e000e "
         "(ACL_TCAM_ERR_NO_PAYLOAD: the reply carries no payload)\n"},
    };
    for (const Corrupt &c : cases) {
        acl::decoder::Message m;
        m.opcode = c.opcode;
        m.direction = c.dir;
        m.bytes = c.bytes;
        // An empty reply stands for one that came with no payload at all, which has its own mark.
        // An empty request would still count as having a payload. This is why the loop fills in
        // the Message itself instead of calling decode() above.
        m.has_payload = !c.bytes.empty() || c.dir == Direction::request;
        const auto r = acl::decoder::decode(m);
        EXPECT_TRUE(r.malformed) << c.what << "\n" << r.text;
        // Asks for the expected mark but allows others beside it, since one corruption can break
        // more than one rule.
        EXPECT_NE(r.text.find(c.mark), std::string::npos) << c.what << "\n" << r.text;
    }
}

TEST(DecoderTest, UnknownOpcodeIsShownAsBytes) {
    // With no layout to compare against there is nothing to contradict, so an unknown opcode is
    // not an error: its bytes are shown and request_name gives null.
    const auto r = decode(999, Direction::request, hex("0102"));
    EXPECT_FALSE(r.malformed);
    EXPECT_EQ(r.text, "request unknown request (opcode 999, 0x3e7), 2 bytes\n  bytes+0: 01 02\n");
    EXPECT_EQ(acl::decoder::request_name(999), nullptr);
}

// --------------------------------------------------------------- segments

TEST(DecoderTest, SegmentsOfALongRequest) {
    // 10052 records of 12 bytes and 8 bytes of the next fill the first
    // segment; the second carries the last 10 bytes of the 120642.
    Bytes slice;
    // 120632 / 12 leaves a remainder: 10052 records take 120624 bytes and 8 are left. The records
    // have an empty mask, so the 12-byte head is the whole record.
    while (slice.size() + 12 <= ACL_TCAM_SEG_MAX) {
        const Bytes rec = hex("0000000c 0000000000000000");
        slice.insert(slice.end(), rec.begin(), rec.end());
    }
    // The first 8 bytes of record 10053: its size, 0x14 = 20, and half of its mask. The remaining
    // 12 bytes go in the second segment, which makes 120644 entry bytes in all.
    const Bytes head = hex("00000014 00000000");
    slice.insert(slice.end(), head.begin(), head.end());
    ASSERT_EQ(slice.size(), ACL_TCAM_SEG_MAX);
    const uint32_t total = 38 + ACL_TCAM_SEG_MAX + 12;
    // zeros(10) covers the instance, region, flags and reserved word, and zeros(8) the interface
    // and VSAN, so this header is also 16 + 10 + 4 + 8 = 38 bytes.
    const Bytes first = cat({be32(0), be32(1), be32(total), be32(0), zeros(10), be32(10053),
                             zeros(8), slice});
    const auto r1 = decode(ACL_TCAM_OPC_PROGRAM_ENTRIES, Direction::request, first);
    EXPECT_FALSE(r1.malformed) << r1.text.substr(0, 2000);
    EXPECT_NE(r1.text.find("  entry bytes 0 to 120632 of 120644 (segment 1)\n"), std::string::npos);
    EXPECT_NE(r1.text.find("    entry 10053: 20 bytes, field_mask 0x0000000000000000\n"
                           "      8 of its bytes here, the rest in the next segment\n"),
              std::string::npos);

    // Decoded without the first segment, these 12 bytes cannot be told from the start of a record.
    // The decoder must say so and not read them as one, and the message is still valid.
    const Bytes second = cat({be32(0), be32(2), be32(total), be32(1), zeros(10), be32(10053),
                              zeros(8), zeros(12)});
    const auto r2 = decode(ACL_TCAM_OPC_PROGRAM_ENTRIES, Direction::request, second);
    EXPECT_FALSE(r2.malformed) << r2.text;
    EXPECT_NE(r2.text.find("  entry bytes 120632 to 120644 of 120644 (segment 2, the last)\n"
                           "  records are not decoded here: a later segment may begin inside one\n"),
              std::string::npos)
        << r2.text;

    // A middle segment that is not full contradicts the segment rule.
    const Bytes short_first = cat({be32(0), be32(1), be32(total), be32(0), zeros(22), kEntry});
    // A segment that is not final has to fill ACL_TCAM_SEG_MAX, since the place of the next one is
    // worked out from that. This one carries 19 bytes with final_seg 0.
    EXPECT_TRUE(decode(ACL_TCAM_OPC_PROGRAM_ENTRIES, Direction::request, short_first).malformed);
}

// ------------------------------------------------------- without text

// Without text the decoder reaches the same verdict, status and entry count
// on every family, every truncation and every corruption.
TEST(DecoderTest, WithoutTextTheResultIsTheSame) {
    std::vector<Case> all = requests();
    // The vector that replies() returns lives until the loop ends, so its cases can be moved out
    // one by one.
    for (Case &c : replies()) all.push_back(std::move(c));
    all.push_back({"corrupt entry", ACL_TCAM_OPC_PROGRAM_ENTRIES, Direction::request,
                   program_request(0, hex("00000013 0b02000000000000 03 fffcff00 00cc"), 1), {}});
    all.push_back({"entry beyond its record", ACL_TCAM_OPC_PROGRAM_ENTRIES, Direction::request,
                   program_request(0, hex("0000000e 0000200000000000 0102"), 1), {}});
    acl::decoder::Options quiet;
    quiet.text = false;
    for (const Case &c : all) {
        // Runs up to and including the full length, unlike the truncation tests, so valid messages
        // are compared too.
        for (size_t n = 0; n <= c.bytes.size(); ++n) {
            const Bytes cut(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(n));
            const auto full = decode(c.opcode, c.dir, cut);
            const auto bare = decode(c.opcode, c.dir, cut, quiet);
            EXPECT_EQ(bare.text, "") << c.what;
            // Guards against checks made only while text is being written: such a check would be
            // skipped in the quiet run, and the verdict would differ at some length.
            EXPECT_EQ(bare.malformed, full.malformed) << c.what << " cut to " << n << "\n" << full.text;
            EXPECT_EQ(bare.status, full.status) << c.what << " cut to " << n;
            EXPECT_EQ(bare.entries, full.entries) << c.what << " cut to " << n;
        }
    }
}

TEST(DecoderTest, EntryCountsOfEveryList) {
    // The families of requests() that carry entries, and how many.
    const std::vector<std::pair<std::string, size_t>> want = {
        {"program gen-6", 1}, {"delete", 1}, {"delete gen-6", 1}, {"delete at location", 1},
        {"program at location", 1}, {"update matching", 1}, {"move matching", 1},
        {"update match and program", 2}, {"search and overwrite", 2},
    };
    for (const Case &c : requests()) {
        const auto r = decode(c.opcode, c.dir, c.bytes);
        // Stays empty for requests without an entry list, where the decoder must report no count
        // at all and not 0.
        std::optional<size_t> expected;
        for (const auto &[what, n] : want) {
            // what is a std::string, so this compares characters. The replies' loop below wraps
            // c.what in a string for the same reason: two plain char pointers would be compared by
            // address.
            if (what == c.what) expected = n;
        }
        EXPECT_EQ(r.entries, expected) << c.what;
    }
    // Of the replies, a dump's carries entries: its one record.
    for (const Case &c : replies()) {
        EXPECT_EQ(decode(c.opcode, c.dir, c.bytes).entries,
                  std::string(c.what) == "dump" ? std::optional<size_t>(1) : std::nullopt) << c.what;
    }
}

// ------------------------------------------------------------ status names

TEST(DecoderTest, LinecardStatusWordsNamedByTheCallersLookup) {
    // Returns null for a word it does not know, and the text then falls back to the bare status,
    // as the check with 0x4c430009 shows. It also names 0, to prove that the caller's lookup
    // cannot rename the library's own success.
    const acl::decoder::StatusNameLookup names = [](uint32_t st) -> const char * {
        return st == 0x4c430006 ? "no matching entry" : st == 0 ? "ok" : nullptr;
    };
    EXPECT_EQ(acl::decoder::status_text(0x4c430006, names),
              "0x4c430006 (linecard status 0x4c430006: no matching entry)");
    EXPECT_EQ(acl::decoder::status_text(0x4c430006), "0x4c430006 (linecard status 0x4c430006)");
    EXPECT_EQ(acl::decoder::status_text(0x4c430009, names), "0x4c430009 (linecard status 0x4c430009)");
    // The library's own words keep the library's names.
    EXPECT_EQ(acl::decoder::status_text(0, names), "0x0 (ACL_TCAM_OK: success)");
    EXPECT_EQ(acl::decoder::status_text(emu::kNotFound, emu::status_name),
              "0x4c430006 (linecard status 0x4c430006: no matching entry)");

    acl::decoder::Options options;
    // The same lookup passed through the options, so that the name reaches the text of a whole
    // reply. emu::kTableFull is the 0x4c430001 of the expected text.
    options.status_name = emu::status_name;
    const auto r = decode(ACL_TCAM_OPC_DELETE_ENTRIES, Direction::reply,
                          cat({be32(emu::kTableFull), be32(0), be32(3)}), options);
    EXPECT_EQ(r.text,
              "reply to delete entries (opcode 703, 0x2bf), 12 bytes\n"
              "  status                 0x4c430001\n"
              "  (not read)             0x00000000\n"
              "  seq_num                3 (0x3)\n"
              "  status means: 0x4c430001 (linecard status 0x4c430001: table full)\n");
}

// -------------------------------------------------------------- joining

// Segment `seg` of a segmented request whose entry bytes are `entries`: its
// header (seq_num, segment_num, total_size, final_seg, then the rest of the
// header as `rest`) and the segment's slice.
Bytes segment(uint32_t seq, uint32_t seg, const Bytes &entries, const Bytes &rest) {
    // The total counts one header and the entry bytes of the whole request, so it is the same in
    // each segment although every segment repeats the header.
    const size_t header = 16 + rest.size();
    // seg counts from 1 and is widened before the multiplication. The segment must begin within
    // the entries: if at were larger than entries.size(), the subtraction on the next line would
    // wrap round and the slice would run past the end.
    const size_t at = size_t{seg - 1} * ACL_TCAM_SEG_MAX;
    const size_t n = std::min<size_t>(ACL_TCAM_SEG_MAX, entries.size() - at);
    // Set when the slice reaches the end of the entries. A request that fits in one segment is
    // therefore both first and final.
    const bool final = at + n == entries.size();
    return cat({be32(seq), be32(seg), be32(static_cast<uint32_t>(header + entries.size())),
                be32(final ? 1 : 0), rest,
                Bytes(entries.begin() + static_cast<std::ptrdiff_t>(at),
                      entries.begin() + static_cast<std::ptrdiff_t>(at + n))});
}

// n copies of kEntry back to back.
Bytes entry_run(size_t n) {
    Bytes out;
    for (size_t i = 0; i < n; ++i) out.insert(out.end(), kEntry.begin(), kEntry.end());
    return out;
}

// The part of the program header after final_seg: instance 0, region 3,
// flags 0, reserved, num_entries, if_index, VSAN 10.
Bytes program_rest(uint32_t count) {
    // 2 + 5 * 4 = 22 bytes, which with the 16 that segment() writes makes the 38-byte program
    // header. The count is that of the whole request, not of the segment.
    return cat({u8(0), u8(3), be32(0), be32(0), be32(count), be32(0x08000001), be32(10)});
}

// The record number is what a Session later quotes as "begun in record #1". The node is part of
// the key that joins segments, so messages of one request need the same node.
acl::decoder::Message request_message(uint32_t op, const Bytes &bytes, uint64_t record,
                                      uint32_t node = kNode) {
    acl::decoder::Message m;
    m.opcode = op;
    m.bytes = bytes;
    m.node = node;
    m.record = record;
    return m;
}

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    // Steps over each match, so overlapping ones are counted once. what must not be empty, or the
    // position would stop moving and the loop would not end.
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// Segments that do not follow one another are marked, the request they
// would have continued is given up, and every request that never completes
// is listed at the end.
TEST(DecoderTest, SessionMarksBrokenSegmentRunsAndListsWhatNeverCompleted) {
    // 2 * 120632 / 19 is 12698, and 10 more make 12708 records or 241452 bytes: two full segments
    // and a third of 188. The first boundary falls one byte into record 6350 (6349 * 19 = 120631),
    // so the entries can be read only once the segments are joined.
    const size_t n = 2 * ACL_TCAM_SEG_MAX / kEntry.size() + 10;  // three segments
    const Bytes entries = entry_run(n);
    const auto count = static_cast<uint32_t>(n);
    const uint32_t op = ACL_TCAM_OPC_PROGRAM_ENTRIES;
    auto seg = [&](uint32_t seq, uint32_t k) { return segment(seq, k, entries, program_rest(count)); };
    Bytes wrong_total = seg(0, 2);
    // Byte 11 is the low byte of total_size, the third big-endian word. Flipping its lowest bit
    // turns 241490 into 241491, a total that disagrees with the one segment 1 announced.
    wrong_total[11] ^= 1;

    struct Step {
        Bytes bytes;
        // The empty string is found in any text, so "" switches this check off for the step.
        const char *line;  // a line of the step's text ("" for none)
        bool malformed;
        std::optional<size_t> entries;
    };
    struct Run {
        const char *what;
        std::vector<Step> steps;
        std::vector<std::string> pending;  // pending_text of what never completed
    };
    const std::string gave_up_1 =
        "!! request program entries (opcode 701) to node 0x302, seq_num 0, begun in record #1, "
        "never completed: 1 segments, 120632 of its " + std::to_string(n * 19) + " entry bytes\n";
    // A new segment 1 under a key already in use is allowed: it gets a plain note and not a mark,
    // the old request goes to the pending list and the new one joins normally. A segment that
    // skips ahead or changes the total is malformed and ends the request. The interleaved run has
    // two sequence numbers, so neither request disturbs the other.
    const std::vector<Run> runs = {
        {"in order",
         {{seg(0, 1), "  its entries are read with the request's last segment\n", false, std::nullopt},
          {seg(0, 2), "  its entries are read with the request's last segment\n", false, std::nullopt},
          {seg(0, 3), "  the whole request, joined from 3 segments: ", false, n}},
         {}},
        {"a segment missing",
         {{seg(0, 1), "", false, std::nullopt},
          {seg(0, 3), "  !! segment 3 does not continue the request begun in record #1 (segment 2 "
                      "was expected): that request is given up\n", true, std::nullopt}},
         {gave_up_1}},
        {"no first segment",
         {{seg(0, 2), "  !! no earlier segment of this request was seen: its entries cannot be read\n",
           true, std::nullopt}},
         {}},
        {"another total_size",
         {{seg(0, 1), "", false, std::nullopt},
          {wrong_total, "(its total_size ", true, std::nullopt}},
         {gave_up_1}},
        {"begun again",
         {{seg(0, 1), "", false, std::nullopt},
          {seg(0, 1), "  the request begun in record #1 with the same sender, node, opcode and "
                      "sequence number never completed\n", false, std::nullopt},
          {seg(0, 2), "", false, std::nullopt},
          {seg(0, 3), "", false, n}},
         {gave_up_1}},
        {"two requests interleaved",
         {{seg(5, 1), "", false, std::nullopt},
          {seg(6, 1), "", false, std::nullopt},
          {seg(6, 2), "", false, std::nullopt},
          {seg(5, 2), "", false, std::nullopt},
          {seg(5, 3), "", false, n},
          {seg(6, 3), "", false, n}},
         {}},
        {"the capture ends first",
         {{seg(0, 1), "", false, std::nullopt}, {seg(0, 2), "", false, std::nullopt}},
         {"!! request program entries (opcode 701) to node 0x302, seq_num 0, begun in record #1, "
          "never completed: 2 segments, 241264 of its " + std::to_string(n * 19) + " entry bytes\n"}},
    };
    for (const Run &run : runs) {
        // Pending requests belong to the Session, so each run starts with its own and reads the
        // list after its last step.
        acl::decoder::Session s;
        for (size_t i = 0; i < run.steps.size(); ++i) {
            const Step &step = run.steps[i];
            const auto r = s.decode(request_message(op, step.bytes, i + 1));
            EXPECT_EQ(r.malformed, step.malformed) << run.what << " step " << i + 1 << "\n"
                                                   << r.text.substr(0, 1500);
            EXPECT_EQ(r.entries, step.entries) << run.what << " step " << i + 1;
            EXPECT_NE(r.text.find(step.line), std::string::npos) << run.what << " step " << i + 1;
        }
        std::vector<std::string> pending;
        for (const auto &p : s.pending()) pending.push_back(acl::decoder::Session::pending_text(p));
        EXPECT_EQ(pending, run.pending) << run.what;
    }
}

// The two-list requests join the same way; the second list may begin in any
// segment.
TEST(DecoderTest, SessionJoinsTwoListRequests) {
    // 6349 + 3 = 6352 records make the first list 120688 bytes, 56 more than a segment holds. The
    // second list therefore begins inside segment 2, and its offset means something only in the
    // joined bytes.
    const size_t n = ACL_TCAM_SEG_MAX / kEntry.size() + 3;
    const Bytes entries = cat({entry_run(n), entry_run(2)});
    const auto split = static_cast<uint32_t>(n * kEntry.size());
    struct Family {
        uint32_t opcode;
        // The header after final_seg, as segment() wants it. Its length differs between the two
        // families (26 and 30 bytes), and with it the total that segment() writes.
        Bytes rest;
        const char *second;
    };
    const Family families[] = {
        {ACL_TCAM_OPC_UPDATE_MATCH_PROGRAM,
         cat({u8(0), u8(7), be32(0x08000001), be32(100), be32(0), be32(static_cast<uint32_t>(n)),
              be32(2), be32(split)}),
         "  entries to program (bytes "},
        {ACL_TCAM_OPC_SEARCH_OVERWRITE,
         cat({u8(0), u8(7), be32(0x08000001), be32(0), be32(1), be32(static_cast<uint32_t>(n)),
              be32(2), be32(0), be32(split)}),
         "  overwrite entries (bytes "},
    };
    for (const Family &f : families) {
        acl::decoder::Session s;
        const Bytes one = segment(4, 1, entries, f.rest);
        const Bytes two = segment(4, 2, entries, f.rest);
        // The first segment is accepted without an entry count, even though it holds thousands of
        // whole records of the first list.
        EXPECT_EQ(s.decode(request_message(f.opcode, one, 1)).entries, std::nullopt);
        const auto r = s.decode(request_message(f.opcode, two, 2));
        EXPECT_FALSE(r.malformed) << r.text.substr(0, 2000);
        // One count for both lists together, 6352 + 2 = 6354. The text numbers them apart: the
        // second list starts again at entry 1, from byte 120688 to 120726.
        EXPECT_EQ(r.entries, n + 2);
        EXPECT_NE(r.text.find(std::string(f.second) + std::to_string(split) + " to " +
                              std::to_string(entries.size()) + "):\n"
                              "    entry 1: 19 bytes, field_mask 0x0000000000000209\n"),
                  std::string::npos)
            << r.text.substr(r.text.size() - 1500);
        EXPECT_NE(r.text.find("    entry 2: 19 bytes"), std::string::npos);
    }
}

// ------------------------------------------------------------- entry kind

TEST(DecoderTest, EntryKindGivenLookedUpOrInferred) {
    // Field 19 is bit 3 of the mask's third byte. As kind 1 its value takes 2 bytes and the record
    // 12 + 2 = 14, which is the size it states; as kind 0 it would take 1 and the record 13. The
    // size alone therefore settles the kind.
    const Bytes req = program_request(0, kKind1Entry, 1);
    const auto inferred = decode(ACL_TCAM_OPC_PROGRAM_ENTRIES, Direction::request, req);
    EXPECT_FALSE(inferred.malformed);
    EXPECT_NE(inferred.text.find("  entry kind 1 (not known; the sizes fit kind 1 only)\n"),
              std::string::npos);
    EXPECT_NE(inferred.text.find("      field 19 Uint16  4660 (0x1234)\n"), std::string::npos);

    acl::decoder::Options given;
    // A kind that is given overrides what the sizes suggest, so the same bytes are now an error
    // and are not quietly read as kind 1.
    given.entry_kind = 0;
    const auto wrong = decode(ACL_TCAM_OPC_PROGRAM_ENTRIES, Direction::request, req, given);
    EXPECT_TRUE(wrong.malformed);
    EXPECT_NE(wrong.text.find("  entry kind 0 (given)\n"), std::string::npos);
    EXPECT_NE(wrong.text.find("!! inconsistent: the masks call for 13 bytes, entry_size says 14"),
              std::string::npos);

    std::vector<std::array<uint32_t, 3>> asked;
    acl::decoder::Options lookup;
    lookup.region_kind = [&](uint32_t node, uint32_t inst, uint32_t region) {
        asked.push_back({node, inst, region});
        // A kind other than 0 is read as kind 1: the 7 returned here is printed as "entry kind 1".
        return std::optional<int32_t>(7);
    };
    const auto looked = decode(ACL_TCAM_OPC_PROGRAM_ENTRIES, Direction::request, req, lookup);
    EXPECT_FALSE(looked.malformed);
    EXPECT_NE(looked.text.find("  entry kind 1 (of region 5 on node 0x302 instance 1)\n"),
              std::string::npos);
    // The lookup is asked once for the message, with the message's node and the instance and
    // region from its header (1 and 5 in program_request).
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (std::array<uint32_t, 3>{kNode, 1, 5}));
}

// ------------------------------------------- entry kind from the emulator

class DecoderEmulatorTest : public IntegrationTest {};

// A request as the service carried it (the observer's bytes live only
// during its call).
struct SentRequest {
    uint32_t node, sap;
    Bytes payload;
};

TEST_F(DecoderEmulatorTest, EntryKindIsTheRegionsAsTheEmulatorKnowsIt) {
    // The region's kind has to be set in the service, because the request itself does not carry
    // it. This is the fact that the decoder later gets back through region_kind_lookup.
    svc_->set_entry_kind(kPlain, 0, 3, 1);
    Entries e;
    quiet([&] { return e.kind1(0x1234).ok(); });
    ASSERT_TRUE(e.ok());
    std::vector<Bytes> sent;
    std::vector<uint32_t> nodes;
    // The observer sees replies as well, and only requests are wanted. It writes to locals of this
    // test by reference, so it has to be taken off again before they go out of scope.
    swplat::set_observer([&](const swplat::Carried &m) {
        if (m.reply) return;
        sent.emplace_back(m.payload.begin(), m.payload.end());
        nodes.push_back(m.node);
    });
    EXPECT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 0, 3, kPlainIf, 100, 0, e.get()); }),
              0u);
    swplat::set_observer(nullptr);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(nodes[0], kPlain);
    EXPECT_EQ(svc_->entries(kPlain, 0, 3).size(), 1u);

    // Mask bytes 08 and 10 in third and fourth place set fields 19 and 28. As kind 1 their values
    // are 2 and 1 bytes, as kind 0 they are 1 and 2. Both come to 12 + 3 = 15, so here the size
    // cannot tell the kinds apart, unlike kKind1Entry.
    const Bytes record = hex("0000000f 0000081000000000 1234 00");
    EXPECT_EQ(sent[0], cat({be32(0), be32(1), be32(53), be32(1), u8(0), u8(3), be32(0), be32(0),
                            be32(1), be32(swplat::hton_if_index_of(kPlainIf)), be32(100), record}));
    acl::decoder::Message m;
    m.opcode = ACL_TCAM_OPC_PROGRAM_ENTRIES;
    m.bytes = sent[0];
    m.node = nodes[0];
    acl::decoder::Options from_emulator;
    // The lookup is answered by the service when a message is decoded, not when it is made here,
    // so svc_ has to be alive for as long as these options are used.
    from_emulator.region_kind = svc_->region_kind_lookup();
    const auto known = acl::decoder::decode(m, from_emulator);
    EXPECT_FALSE(known.malformed);
    EXPECT_EQ(known.text,
              "request program entries (opcode 701, 0x2bd), 53 bytes\n"
              "  program header (38 bytes)\n"
              "  seq_num                0 (0x0)\n"
              "  segment_num            1 (0x1)\n"
              "  total_size             53 (0x35)\n"
              "  final_seg              1 (0x1)\n"
              "  tcam_instance          0\n"
              "  region_id              3\n"
              "  flags                  0x00000000\n"
              "  reserved               0x00000000\n"
              "  num_entries            1 (0x1)\n"
              "  if_index               0x01000000 (on the wire 0x00000001)\n"
              "  vsan                   100 (0x64)\n"
              "  entry kind 1 (of region 3 on node 0x102 instance 0)\n"
              "  entries:\n"
              "    entry 1: 15 bytes, field_mask 0x0000000010080000\n"
              "      field 19 Uint16  4660 (0x1234)\n"
              "      field 28 unused  00\n");

    // Without the emulator the sizes fit both kinds and the record reads
    // wrongly as kind 0.
    const auto guessed = acl::decoder::decode(m);
    EXPECT_NE(guessed.text.find("  entry kind 0 (not known; the sizes fit both kinds, read as kind 0)\n"),
              std::string::npos);
    // The same three bytes 12 34 00 cut the other way: 0x12 = 18 for field 19, then 0x3400 = 13312
    // for field 28. Nothing in the message shows the error, so the text has to say that the kind
    // was not known.
    EXPECT_NE(guessed.text.find("      field 19 Uint8   18\n"
                                "      field 28 Uint16  13312 (0x3400)\n"),
              std::string::npos);

    // The lookup reads the service as it is at each call.
    svc_->set_entry_kind(kPlain, 0, 3, 0);
    EXPECT_NE(acl::decoder::decode(m, from_emulator).text.find("  entry kind 0 (of region 3 on node 0x102"),
              std::string::npos);
}

// The high-priority program goes in one message with total_size 0: a valid
// request, whose entries are shown like any other's.
TEST_F(DecoderEmulatorTest, HighPriorityProgramIsReadAsTheValidMessageItIs) {
    Entries e;
    // Two records of different form: the placeholder comes out as the bytes of kEntry, and the
    // zone is 25 bytes (12 + 1 + 4 + 4 + 4). The zone's VSAN 100 is a field of the entry and need
    // not be the request's VSAN, which is 300 below.
    quiet([&] { return e.fcoe_placeholder().zone(100, 0x010203, 0x040506).ok(); });
    ASSERT_TRUE(e.ok());
    std::vector<SentRequest> sent;
    swplat::set_observer([&](const swplat::Carried &m) {
        if (!m.reply) sent.push_back({m.node, m.sap, Bytes(m.payload.begin(), m.payload.end())});
    });
    EXPECT_EQ(quiet([&] {
                  return acl_tcam_send_program_entries_hi_priority(handle_, 1, 2, kPlainIf, 300, 0,
                                                                   e.get(), 9, nullptr);
              }),
              0u);
    swplat::set_observer(nullptr);
    ASSERT_EQ(sent.size(), 1u);
    // Pins the service access point of the high-priority path. The text of the message does not
    // show it, so a request sent to another one would otherwise pass.
    EXPECT_EQ(sent[0].sap, 940u);
    const Bytes &payload = sent[0].payload;
    // The third word, total_size, is 0 although the message is 38 + 19 + 25 = 82 bytes long. The 9
    // passed to the call comes out as the sequence number.
    EXPECT_EQ(payload,
              cat({be32(9), be32(1), be32(0), be32(1), u8(1), u8(2), be32(0), be32(0), be32(2),
                   be32(swplat::hton_if_index_of(kPlainIf)), be32(300), kEntry,
                   hex("00000019 1b00000000000000 01 00000064 03020100 06050400")}));
    acl::decoder::Message m;
    m.opcode = ACL_TCAM_OPC_PROGRAM_ENTRIES;
    m.bytes = payload;
    m.node = sent[0].node;
    const auto r = acl::decoder::decode(m);
    // An ordinary request with a total below its header would be marked. Here segment 1 with
    // final_seg 1 makes the 0 a valid form, and the entries run to the end of the message.
    EXPECT_FALSE(r.malformed);
    EXPECT_EQ(r.entries, 2u);
    EXPECT_EQ(r.text,
              "request program entries (opcode 701, 0x2bd), 82 bytes\n"
              "  program header (38 bytes)\n"
              "  seq_num                9 (0x9)\n"
              "  segment_num            1 (0x1)\n"
              "  total_size             0 (0x0)\n"
              "  final_seg              1 (0x1)\n"
              "  tcam_instance          1\n"
              "  region_id              2\n"
              "  flags                  0x00000000\n"
              "  reserved               0x00000000\n"
              "  num_entries            2 (0x2)\n"
              "  if_index               0x01000000 (on the wire 0x00000001)\n"
              "  vsan                   300 (0x12c)\n"
              "  total_size 0: the whole request in one message (the high-priority form)\n"
              "  entry kind 0 (not known; the sizes fit both kinds, read as kind 0)\n"
              "  entries:\n"
              "    entry 1: 19 bytes, field_mask 0x0000000000000209\n"
              "      field 0  Uint8   3\n"
              "      field 3  FCID    255.252.255 (0x00fffcff)\n"
              "      field 9  Uint16  204 (0x00cc)\n"
              "    entry 2: 25 bytes, field_mask 0x000000000000001b\n"
              "      field 0  Uint8   1\n"
              "      field 1  VSAN    100\n"
              "      field 3  FCID    1.2.3 (0x00010203)\n"
              "      field 4  FCID    4.5.6 (0x00040506)\n");
    // Only the one-message form may say 0: a first segment of several may not.
    Bytes cut = payload;
    // The low byte of the fourth header word. With final_seg 0 the message claims that more
    // segments follow, and a total of 0 is then smaller than the header it must include.
    cut[15] = 0;  // final_seg 0
    m.bytes = cut;
    EXPECT_NE(acl::decoder::decode(m).text.find(
                  "  !! inconsistent: total_size 0 is less than the 38-byte header\n"),
              std::string::npos);
}

TEST_F(DecoderEmulatorTest, RegionKindLookupAnswersForTheServicesNodesOnly) {
    // One region is set on a single node and instance, one on kIps alone, and region 4 alike on
    // the four nodes. The group node's cases below depend on this: its members agree on regions 1
    // and 4 and differ on 9.
    svc_->set_entry_kind(kStrom, 1, 7, 1);
    svc_->set_entry_kind(kIps, 0, 9, 1);
    for (uint32_t n : {kPlain, kStrom, kIps, kKestrin}) svc_->set_entry_kind(n, 0, 4, 1);
    // Taken after the settings, though the lookup reads the service at the time of the call.
    const auto lookup = svc_->region_kind_lookup();
    struct Case {
        uint32_t node, instance, region;
        std::optional<int32_t> kind;
    };
    // An empty answer and 0 mean different things: 0 is the kind of a region on a known node that
    // was not set, empty means that there is no single answer. 256 is the first value past what
    // the one-byte instance and region of a header can hold.
    const Case cases[] = {
        {kPlain, 0, 1, 0},                  // a region never set is read as kind 0
        {kStrom, 1, 7, 1},                  // set at this node and instance
        {kStrom, 0, 7, 0},                  // ... not at the other instance
        {kPlain, 1, 7, 0},                  // ... nor at another node
        {0x0902, 0, 1, std::nullopt},       // not a node of the service
        {0xff000001, 0, 1, 0},              // a group node: every member reads kind 0
        {0xff000001, 0, 4, 1},              // ... or kind 1
        {0xff000001, 0, 9, std::nullopt},   // members disagree
        {kPlain, 256, 1, std::nullopt},     // instance out of range
        {kPlain, 0, 256, std::nullopt},     // region out of range
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lookup(c.node, c.instance, c.region), c.kind)
            << std::hex << "node 0x" << c.node << " instance " << c.instance << " region " << c.region;
        // The lookup and the service's own entry_kind must agree on each case, the empty answers
        // included, so that a decoder using the lookup sees what the service itself would say.
        EXPECT_EQ(svc_->entry_kind(c.node, c.instance, c.region), c.kind);
    }
}

// The library's own segmented program request, joined: every entry of the
// whole request is read with the last segment, numbered across segments.
TEST_F(DecoderEmulatorTest, SessionJoinsTheSegmentsOfTheLibrarysRequest) {
    // The region has to hold the 10000 entries programmed below; the capacity is raised first so
    // that the request ends with status 0 and not with a full table.
    svc_->set_capacity(kPlain, 0, 3, 20000);
    Entries e;
    ASSERT_TRUE(build_zones(e, 10000));
    std::vector<SentRequest> sent;
    swplat::set_observer([&](const swplat::Carried &m) {
        if (!m.reply) sent.push_back({m.node, m.sap, Bytes(m.payload.begin(), m.payload.end())});
    });
    EXPECT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 0, 3, kPlainIf, 100, 0, e.get()); }),
              0u);
    swplat::set_observer(nullptr);
    ASSERT_EQ(sent.size(), 3u);  // 250000 entry bytes: 120632, 120632 and 8736
    EXPECT_EQ(svc_->entries(kPlain, 0, 3).size(), 10000u);

    acl::decoder::Session session;
    std::vector<acl::decoder::Result> results;
    std::vector<Bytes> payloads;
    // One Session takes the segments in the order they were sent. The results are kept because the
    // streamed run below is compared with their texts.
    for (size_t i = 0; i < sent.size(); ++i) {
        payloads.push_back(sent[i].payload);
        results.push_back(session.decode(request_message(ACL_TCAM_OPC_PROGRAM_ENTRIES, payloads[i],
                                                         i + 1, sent[i].node)));
    }
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(results[i].malformed) << results[i].text.substr(0, 3000);
        EXPECT_EQ(results[i].entries, std::nullopt);
        EXPECT_NE(results[i].text.find("  its entries are read with the request's last segment\n"),
                  std::string::npos);
        // Until the last segment arrives no entry may be shown, not even those that lie whole
        // inside the first two segments.
        EXPECT_EQ(results[i].text.find("    entry "), std::string::npos);
    }
    const auto &last = results[2];
    EXPECT_FALSE(last.malformed);
    EXPECT_EQ(last.entries, 10000u);
    EXPECT_NE(last.text.find("  entry bytes 241264 to 250000 of 250000 (segment 3, the last)\n"
                             "  the whole request, joined from 3 segments: 250000 entry bytes\n"
                             "  entry kind 0 (not known; the sizes fit both kinds, read as kind 0)\n"
                             "  entries:\n"
                             "    entry 1: 25 bytes, field_mask 0x000000000000001b\n"
                             "      field 0  Uint8   1\n"
                             "      field 1  VSAN    100\n"
                             "      field 3  FCID    1.0.0 (0x00010000)\n"
                             "      field 4  FCID    2.0.0 (0x00020000)\n"),
              std::string::npos)
        << last.text.substr(0, 2000);
    // Entry 4826 is the one the first segment boundary cuts (4825 * 25 =
    // 120625 bytes before it).
    EXPECT_NE(last.text.find("    entry 4826: 25 bytes, field_mask 0x000000000000001b\n"
                             "      field 0  Uint8   1\n"
                             "      field 1  VSAN    100\n"
                             "      field 3  FCID    1.18.217 (0x000112d9)\n"),
              std::string::npos);
    // The last entry keeps its place in the whole request. Numbering that began again with each
    // segment would not reach 10000.
    EXPECT_NE(last.text.find("    entry 10000: 25 bytes"), std::string::npos);
    // Four spaces before "entry" pick out the record lines; the "entry bytes" and "entry kind"
    // lines are indented by two and are not counted.
    EXPECT_EQ(count_of(last.text, "    entry "), 10000u);
    // A completed request must leave the Session, or it would be reported as unfinished at the end
    // of a capture.
    EXPECT_TRUE(session.pending().empty());

    // The same through a sink: the same text, in pieces of whole lines.
    acl::decoder::Options to_sink;
    std::string joined;
    size_t pieces = 0;
    // The sink adds to joined and pieces by reference, so both are declared before the Session
    // that calls it. back() needs a piece that is not empty.
    to_sink.sink = [&](std::string_view piece) {
        EXPECT_EQ(piece.back(), '\n');
        joined += piece;
        ++pieces;
    };
    acl::decoder::Session streamed(to_sink);
    std::string first_two;
    for (size_t i = 0; i < 3; ++i) {
        const auto r = streamed.decode(request_message(ACL_TCAM_OPC_PROGRAM_ENTRIES, payloads[i],
                                                       i + 1, sent[i].node));
        // Text that went to the sink is not returned a second time. The entry count still comes
        // with the result, as in the run without a sink.
        EXPECT_EQ(r.text, "");
        EXPECT_EQ(r.entries, i == 2 ? std::optional<size_t>(10000) : std::nullopt);
        // A copy taken after the second message, to show that the text of each message has reached
        // the sink by the time decode returns and is not held back until the request is complete.
        if (i == 1) first_two = joined;
    }
    EXPECT_EQ(first_two, results[0].text + results[1].text);
    // The text must be the same byte for byte, in the same order; only the way it is delivered may
    // differ.
    EXPECT_EQ(joined, first_two + last.text);
    // Three messages gave more than three pieces, so at least one of them was passed on in parts
    // and not as one long string.
    EXPECT_GT(pieces, 3u);
}

}  // namespace
