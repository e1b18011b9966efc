// msgdump's other output forms: --json (one object a line), --csv, --client
// of a daemon capture (pcapng, one interface per client) and --diff of two
// captures; each checked as whole text.
#include "acl_tcam/emu.h"
#include "integration_support.h"
#include "pcap_support.h"

namespace {

// 258 in decimal, which is how the JSON form prints it; the CSV and field listings print
// 0x00000102.
constexpr uint32_t kNode = 0x102;

// A 24-byte pseudo-header, a 38-byte program header and one entry of 19 (0x13) bytes. The header's
// total size, 0x39, is 38 + 19 = 57, and the record's length of 81 in the JSON text is 24 + 57. An
// edit to the entry must change both sizes. The entry's mask bytes 09 02 are read low byte first
// as 0x0209, so fields 0, 3 and 9 follow, in 1, 4 and 2 bytes.
swplat::Bytes program(uint32_t token) {
    return cat({pseudo(0, 0, kNode, 906, 701, token, 1),
                hex("00000000 00000001 00000039 00000001 00 03 00000000 00000000 00000001 "
                    "00000001 00000064"),
                hex("00000013 0902000000000000 03 fffcff00 00cc")});
}
// Four words after the pseudo-header, the status first: 16 bytes, or 40 with the pseudo-header. It
// pairs with program() of the same token.
swplat::Bytes reply(uint32_t token, uint32_t status) {
    return cat({pseudo(1, 0, kNode, 906, 701, token, 0), be32(status), be32(0), be32(0), be32(0)});
}

// A pcapng block, big-endian, its body padded to 4 bytes.
swplat::Bytes block(uint32_t type, swplat::Bytes body) {
    while (body.size() % 4 != 0) body.push_back(0);
    // Taken after padding, so it counts the fill bytes as well as the type and the two length
    // words.
    const auto len = static_cast<uint32_t>(12 + body.size());
    return cat({be32(type), be32(len), body, be32(len)});
}

// A daemon's capture: an interface per client ("client N"), then the
// packets, each (interface, bytes), a millisecond apart.
void write_pcapng(const std::string &path, const std::vector<uint32_t> &clients,
                  const std::vector<std::pair<uint32_t, swplat::Bytes>> &packets) {
    // Version 1.0 and a section length of all ones, which pcapng reads as not stated.
    swplat::Bytes f = block(0x0a0d0d0a, cat({be32(0x1a2b3c4d), hex("0001 0000 ffffffff ffffffff")}));
    for (uint32_t c : clients) {
        const std::string name = "client " + std::to_string(c);
        // Option 2 is the interface name that the reader takes the client number from. Its length
        // is written in one byte after a zero, so a name may have up to 255 bytes, and it leaves
        // out the padding added below.
        swplat::Bytes opt = cat({hex("0002"), swplat::Bytes{0, static_cast<uint8_t>(name.size())},
                                 swplat::Bytes(name.begin(), name.end())});
        while (opt.size() % 4 != 0) opt.push_back(0);
        // 0x0093 is link type 147 and 0x00040000 a snap length of 262144; the closing zeros end
        // the options. Interfaces are numbered by their order here, so the first client in
        // `clients` is interface 0.
        f = cat({f, block(1, cat({hex("0093 0000 00040000"), opt, hex("0000 0000")}))});
    }
    // No resolution option is written, so times count in microseconds: the fourth packet gets 3000
    // and prints as 0.003000.
    uint32_t ms = 0;
    for (const auto &[iface, bytes] : packets) {
        const auto len = static_cast<uint32_t>(bytes.size());
        // Kept and carried length are the same, so no record counts as cut. The high word of the
        // time stays zero.
        f = cat({f, block(6, cat({be32(iface), be32(0), be32(1000 * ms++), be32(len), be32(len), bytes}))});
    }
    // The temporary stream closes with this statement, so the file is complete when the function
    // returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(f.data()),
                                                static_cast<std::streamsize>(f.size()));
}

// The capture of two clients that the tests share; pcap files that a single test needs are made
// and removed in that test.
class MsgdumpFormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pairs below carry interface indexes, not client numbers: 0 is client 3 and 1 is
        // client 7. Both use token 1, so only the client tells the two exchanges apart. Client 3
        // waits from 0 to 3000 us and client 7 from 1000 to 2000 us, which gives the summary its
        // minimum of 1000, mean of 2000 and maximum of 3000; pairing by token alone would give
        // other times.
        daemon_ = temp_path("daemon.pcapng");
        // Clients 3 and 7 send the same request (segment 1 of 1, sequence 0);
        // their replies come back in the other order.
        write_pcapng(daemon_, {3, 7},
                     {{0, program(1)}, {1, program(1)}, {1, reply(1, emu::kNotFound)}, {0, reply(1, 0)}});
    }
    void TearDown() override { std::remove(daemon_.c_str()); }
    std::string daemon_;
};

TEST_F(MsgdumpFormsTest, JsonIsOneObjectALineWithTheDecodersFieldsAndEntries) {
    // The filter leaves records 2 and 3, and they keep the numbers they have in the whole capture.
    const ToolRun r = msgdump("--json --client 7 " + daemon_);
    EXPECT_EQ(r.status, 0) << r.err;
    // Whole text, so key order, spacing and nulls count too. A request has a null status and a
    // reply a null entry count. The reply's status appears as the number 1279459334, which is
    // 0x4c430006. The interface index is shown byte-swapped, 0x00000001 on the wire as 0x01000000.
    EXPECT_EQ(r.out,
              "{\"record\": 2, \"time\": 0.001000, \"client\": 7, \"direction\": \"request\", \"node\": 258, \"sap\": "
              "906, \"opcode\": 701, \"token\": 1, \"segment\": 1, \"refused\": false, \"no_payload\": false, \"cut\": "
              "false, \"kept\": 81, \"length\": 81, \"name\": \"program entries\", \"message\": \"request program "
              "entries (opcode 701, 0x2bd), 57 bytes\", \"entries\": [{\"entry\": 1, \"head\": \"19 bytes, "
              "field_mask 0x0000000000000209\", \"fields\": [[\"field 0\", \"Uint8\", \"3\"], [\"field 3\", "
              "\"FCID\", \"255.252.255 (0x00fffcff)\"], [\"field 9\", \"Uint16\", \"204 (0x00cc)\"]]}], "
              "\"fields\": {\"seq_num\": \"0 (0x0)\", \"segment_num\": \"1 (0x1)\", \"total_size\": \"57 "
              "(0x39)\", \"final_seg\": \"1 (0x1)\", \"tcam_instance\": \"0\", \"region_id\": \"3\", \"flags\": "
              "\"0x00000000\", \"reserved\": \"0x00000000\", \"num_entries\": \"1 (0x1)\", \"if_index\": "
              "\"0x01000000 (on the wire 0x00000001)\", \"vsan\": \"100 (0x64)\"}, \"marks\": [], \"lines\": [\"program header (38 "
              "bytes)\", \"entry kind 0 (not known; the sizes fit both kinds, read as kind 0)\", \"entries:\"], "
              "\"malformed\": false, \"status\": null, \"status_text\": null, \"entry_count\": 1}\n"
              "{\"record\": 3, \"time\": 0.002000, \"client\": 7, \"direction\": \"reply\", \"node\": 258, \"sap\": "
              "906, \"opcode\": 701, \"token\": 1, \"segment\": 0, \"refused\": false, \"no_payload\": false, \"cut\": "
              "false, \"kept\": 40, \"length\": 40, \"name\": \"program entries\", \"message\": \"reply to program "
              "entries (opcode 701, 0x2bd), 16 bytes\", \"entries\": [], \"fields\": {\"status\": \"0x4c430006\", "
              "\"(not read)\": \"0x00000000\", \"seq_num\": \"0 (0x0)\"}, \"marks\": [], \"lines\": [\"status "
              "means: 0x4c430006 (linecard status 0x4c430006)\", \"4 more bytes, too few for a TLV array\"], "
              "\"malformed\": false, \"status\": 1279459334, \"status_text\": \"0x4c430006 (linecard status "
              "0x4c430006)\", \"entry_count\": null}\n");
}

// A kind-1 entry with a field that has no value type: its bytes, in hex.
TEST_F(MsgdumpFormsTest, JsonEntriesOfKindOne) {
    const std::string pcap = temp_path("kind1.pcap");
    // The entry is 15 bytes: length 4, mask 8, then 2 and 1 bytes of fields, and the total size
    // 0x35 is 38 + 15. The mask bytes 00 00 08 10 are read low byte first as 0x10080000, bits 19
    // and 28.
    write_raw(pcap, 147, {cat({pseudo(0, 0, kNode, 906, 701, 1, 1),
                               hex("00000000 00000001 00000035 00000001 00 03 00000000 00000000 00000001 "
                                   "00000001 00000064"),
                               hex("0000000f 0000081000000000 1234 00")})});
    // The kind has to be given: program()'s entry, whose sizes fit both kinds, is read as kind 0
    // when no option says otherwise.
    const ToolRun r = msgdump("--json --kind 1 " + pcap);
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the entries member is compared, with the separators on both sides, so a further entry
    // or field would break the match.
    EXPECT_NE(r.out.find(", \"entries\": [{\"entry\": 1, \"head\": \"15 bytes, field_mask 0x0000000010080000\", "
                         "\"fields\": [[\"field 19\", \"Uint16\", \"4660 (0x1234)\"], [\"field 28\", \"unused\", "
                         "\"00\"]]}], "),
              std::string::npos)
        << r.out;
    std::remove(pcap.c_str());
}

TEST_F(MsgdumpFormsTest, CsvAndClientsOfADaemonCapture) {
    const ToolRun r = msgdump("--csv " + daemon_);
    EXPECT_EQ(r.status, 0) << r.err;
    // An empty column means the value does not apply: requests have no status and replies no entry
    // count. A status of zero is written out, so success cannot be taken for absence.
    EXPECT_EQ(r.out,
              "record,time,client,direction,node,sap,opcode,request,status,entries,malformed,cut\n"
              "1,0.000000,3,request,0x00000102,906,701,\"program entries\",,1,0,0\n"
              "2,0.001000,7,request,0x00000102,906,701,\"program entries\",,1,0,0\n"
              "3,0.002000,7,reply,0x00000102,906,701,\"program entries\",0x4c430006,,0,0\n"
              "4,0.003000,3,reply,0x00000102,906,701,\"program entries\",0x00000000,,0,0\n");
    // Client 3 has the first and last records. This listing has no client column, so the record
    // numbers are what shows the right ones were picked.
    EXPECT_EQ(msgdump("--fields --client 3 " + daemon_).out,
              "1\trequest\t0x00000102\t906\t701\t\t1\n4\treply\t0x00000102\t906\t701\t0x00000000\t\n");
    // Each record names its client; a client that is not there has nothing.
    const ToolRun text = msgdump(daemon_);
    EXPECT_NE(text.out.find("#4 0.003000s reply client 3 node 0x102 sap 906 token 1\n"), std::string::npos);
    EXPECT_EQ(msgdump("--fields --client 9 " + daemon_).out, "");
    // Replies are timed per client: each client's token 1 is its own.
    EXPECT_NE(msgdump("--summary " + daemon_).out.find("  request to reply: 2 timed, min 1000 us, mean 2000 us, "
                                                       "max 3000 us\n"),
              std::string::npos);
    // A pcap capture has no clients.
    const std::string pcap = temp_path("plain.pcap");
    write_raw(pcap, 147, {program(1), reply(1, 0)});
    int link = 0;
    // Both records can be read back, so the refusal below is about the missing clients and not
    // about an unreadable file.
    ASSERT_EQ(read_capture(pcap, link).size(), 2u);
    const ToolRun c = msgdump("--client 1 " + pcap);
    // An error rather than an empty listing, unlike a client number that a daemon's capture does
    // not hold.
    EXPECT_EQ(c.status, 2);
    EXPECT_EQ(c.err, "msgdump: " + pcap + ": --client: the capture names no clients (not a daemon's)\n");
    std::remove(pcap.c_str());
}

TEST_F(MsgdumpFormsTest, DiffFindsTheFirstDifferingRequestOrReply) {
    // Three files of pcap form; `b` is written twice, first as an equal run and later as a shorter
    // one.
    const std::string a = temp_path("a.pcap"), b = temp_path("b.pcap"), c = temp_path("c.pcap");
    write_raw(a, 147, {program(1), reply(1, 0), program(3), reply(3, 0)});
    // The same run under other tokens is the same.
    write_raw(b, 147, {program(5), reply(5, 0), program(7), reply(7, 0)});
    // The second reply says another status.
    write_raw(c, 147, {program(1), reply(1, 0), program(3), reply(3, emu::kNotFound)});
    const ToolRun same = msgdump("--diff " + a + " " + b);
    // --diff ends with 0 for equal runs, 4 for a difference and 2 for a wrong command line.
    EXPECT_EQ(same.status, 0) << same.err;
    // The row for the first request, with A's column padded to a fixed width; a change of column
    // widths has to be made here too.
    const std::string rows =
        "1      same     #1 program entries node 0x102 sap 906 57 bytes               #1 program entries node "
        "0x102 sap 906 57 bytes\n";
    // Skips the heading line and compares as many characters as the row has, so later rows do not
    // matter.
    EXPECT_EQ(same.out.substr(same.out.find('\n') + 1, rows.size()), rows);
    // The last blank line stands before the closing count, so this compares the count to the very
    // end of the output.
    EXPECT_EQ(same.out.substr(same.out.rfind("\n\n")), "\n\n2 requests in A, 2 in B: 2 the same, 0 different\n");

    const ToolRun differ = msgdump("--diff " + a + " " + c);
    EXPECT_EQ(differ.status, 4);
    // The row is marked for its reply but names the request's record, #3; the reply itself is
    // record #4.
    EXPECT_NE(differ.out.find("\n2      reply    #3 program entries"), std::string::npos) << differ.out;
    // An equal request is printed once for both sides; the replies, which differ, are printed for
    // A and for B.
    EXPECT_NE(differ.out.find("\nfirst difference: request 2\nrequest (the same in A and B), A #3:\n"
                              "request program entries (opcode 701, 0x2bd), 57 bytes\n"),
              std::string::npos)
        << differ.out;
    EXPECT_NE(differ.out.find("A reply #4:\nreply to program entries (opcode 701, 0x2bd), 16 bytes\n"
                              "  status                 0x00000000\n"),
              std::string::npos);
    EXPECT_NE(differ.out.find("B reply #4:\nreply to program entries (opcode 701, 0x2bd), 16 bytes\n"
                              "  status                 0x4c430006\n"),
              std::string::npos);
    // A request counts as different when only its reply differs.
    EXPECT_EQ(differ.out.substr(differ.out.rfind("\n\n")), "\n\n2 requests in A, 2 in B: 1 the same, 1 different\n");
    // A capture with a request fewer differs at the missing one.
    write_raw(b, 147, {program(1), reply(1, 0)});
    const ToolRun shorter = msgdump("--diff " + a + " " + b);
    EXPECT_EQ(shorter.status, 4);
    // The record number is A's, since B has nothing at that place.
    EXPECT_NE(shorter.out.find("\n2      missing  #3 program entries"), std::string::npos) << shorter.out;
    EXPECT_NE(shorter.out.find("\nB: no request 2\n"), std::string::npos);
    // One file where --diff wants two is a usage error.
    EXPECT_EQ(msgdump("--diff " + a).status, 2);
    for (const std::string &p : {a, b, c}) std::remove(p.c_str());
}

}  // namespace
