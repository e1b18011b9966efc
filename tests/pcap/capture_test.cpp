// Message capture: the pcap file holds every message the platform carried,
// byte for byte behind its pseudo-header, and msgdump prints it, filters it,
// sums it up and refuses damaged files.
#include <fstream>

#include "acl_tcam.h"
#include "pcap_support.h"

namespace {

// Records the library's traffic through the platform's capture, then checks the file twice: packet
// by packet through libpcap, and by running msgdump on it as a separate program. The fixture
// starts a fresh capture before a test body runs, so requests sent there land in path_. The
// capture has to be stopped before path_ is read; run_requests does this itself, and the segment
// test does it by hand. Tests of cut or damaged input write their own files instead, because the
// platform would not produce them.
constexpr uint32_t kNode = 0x102;

class CaptureTest : public PlatformTest {
protected:
    // The base fixture comes first, since the capture hooks into the platform it prepares. If the
    // capture cannot start, the fatal assertion keeps the test body from running, but TearDown
    // still runs.
    void SetUp() override {
        PlatformTest::SetUp();
        path_ = temp_path("run.pcap");
        std::string error;
        ASSERT_TRUE(swplat::capture_start(path_, &error)) << error;
    }
    void TearDown() override {
        // A test may already have stopped the capture, so this is often the second stop in a row.
        // It comes before the file is removed and the platform torn down.
        swplat::capture_stop();
        std::remove(path_.c_str());
        PlatformTest::TearDown();
    }

    // Two initialisations answered with status 0 then 5, a third whose reply
    // has no payload, and one refused by the service.
    void run_requests() {
        const swplat::Bytes payload = {0xaa, 0xbb, 0xcc, 0xdd, 0, 0};
        auto *data = const_cast<uint8_t *>(payload.data());
        // The responder captures this by reference, so assigning it between calls picks the next
        // reply. 0xffffffff is not sent as a status: it selects a reply with no payload.
        uint32_t status = 0;
        swplat::ConsoleCapture quiet;
        swplat::set_responder(kNode, ACL_TCAM_SAP, [&](uint32_t, std::span<const uint8_t>) {
            // Both returns spell out the optional type because a lambda without a declared return
            // type must deduce the same one from each.
            if (status == 0xffffffff) return std::optional<swplat::Reply>(swplat::Reply());
            return std::optional<swplat::Reply>(cat({be32(status), be32(0), be32(0)}));
        });
        EXPECT_EQ(acl_tcam_init_tcam(handle_, kNode, data), 0u);
        status = 5;
        EXPECT_EQ(acl_tcam_init_tcam(handle_, kNode, data), 5u);
        status = 0xffffffff;
        EXPECT_EQ(acl_tcam_init_tcam(handle_, kNode, data), ACL_TCAM_ERR_NO_PAYLOAD);
        // The fourth send fails with error 110, which the library wraps as a system code. The
        // request is still recorded, with flags 2 and token 0, and has no reply: four requests and
        // three replies make seven records.
        swplat::fail_send(1, 110);
        EXPECT_EQ(acl_tcam_init_tcam(handle_, kNode, data), ACL_TCAM_ERR_SYS_CODE(110));
        swplat::capture_stop();
    }

    std::string path_;
};

TEST_F(CaptureTest, EveryMessageIsRecordedByteForByte) {
    run_requests();
    EXPECT_EQ(swplat::capture_count(), 7u);
    int link = 0;
    const auto packets = read_capture(path_, link);
    EXPECT_EQ(link, 147);
    const swplat::Bytes req = hex("aabbccdd 00 00");
    // Reference tokens: each request's reference and its reply take one
    // number of the service each.
    const std::vector<swplat::Bytes> want = {
        cat({pseudo(0, 0, kNode, 906, 700, 1, 0), req}),
        cat({pseudo(1, 0, kNode, 906, 700, 1, 0), be32(0), be32(0), be32(0)}),
        cat({pseudo(0, 0, kNode, 906, 700, 3, 0), req}),
        cat({pseudo(1, 0, kNode, 906, 700, 3, 0), be32(5), be32(0), be32(0)}),
        cat({pseudo(0, 0, kNode, 906, 700, 5, 0), req}),
        pseudo(1, 1, kNode, 906, 700, 5, 0),
        cat({pseudo(0, 2, kNode, 906, 700, 0, 0), req}),
    };
    // Fatal on a mismatch, because the loop below indexes packets by the size of want.
    ASSERT_EQ(packets.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(packets[i].bytes, want[i]) << "packet " << i;
        // The stored length must equal the original one too, which shows that the capture cut
        // nothing.
        EXPECT_EQ(packets[i].len, want[i].size());
    }
}

// One small entry fits in a single message, yet the program request carries segment word 1, where
// the initialise requests carry 0.
TEST_F(CaptureTest, SegmentedRequestsCarryTheirSegmentWord) {
    swplat::set_responder(0xff000001, ACL_TCAM_SAP, [](uint32_t, std::span<const uint8_t>) {
        return std::optional<swplat::Reply>(cat({be32(0), be32(0), be32(0)}));
    });
    gen_queue q{};
    // The smallest record: a 4-byte big-endian length of 12, which counts itself, and an 8-byte
    // field mask of zero, so no field data follows.
    uint8_t rec[12] = {0, 0, 0, 12};
    gen_queue_elem e{nullptr, rec};
    enqueue_tail(&q, &e);
    {
        swplat::ConsoleCapture quiet;
        EXPECT_EQ(acl_tcam_program_entries(handle_, 0, 1, 0, 1, ACL_TCAM_FLAG_GROUP_1, &q), 0u);
    }
    swplat::capture_stop();
    int link = 0;
    const auto packets = read_capture(path_, link);
    ASSERT_EQ(packets.size(), 2u);
    // The third word is the whole message length: 38 header bytes plus the 12-byte record make 50,
    // or 0x32.
    const swplat::Bytes header = hex(
        "00000000 00000001 00000032 00000001 00 01 00000002 00000000 00000001 00000000 00000001");
    EXPECT_EQ(packets[0].bytes,
              cat({pseudo(0, 0, 0xff000001, 906, 701, 1, 1), header, swplat::Bytes(rec, rec + 12)}));
}

TEST_F(CaptureTest, MsgdumpPrintsFiltersAndSumsUp) {
    run_requests();
    const ToolRun all = msgdump(path_);
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "");
    // The second reply, decoded (its first line carries the time).
    EXPECT_NE(all.out.find(" reply node 0x102 sap 906 token 3\n"
                           "reply to initialise TCAM (opcode 700, 0x2bc), 12 bytes\n"
                           "  status                 0x00000005\n"
                           "  status means: 0x5 (linecard status 0x5)\n"
                           "  8 more bytes, not read by the library\n"
                           "    bytes+0: 00 00 00 00 00 00 00 00\n\n"),
              std::string::npos)
        << all.out;
    EXPECT_NE(all.out.find(" request node 0x102 sap 906 token 0 (refused by the service)\n"),
              std::string::npos);
    EXPECT_NE(all.out.find("reply to initialise TCAM (opcode 700, 0x2bc), no payload\n"),
              std::string::npos);

    // Both filters apply together. The opcode is given in hex here; 0x2bc is 700.
    const ToolRun replies = msgdump("--direction reply --opcode 0x2bc " + path_);
    EXPECT_EQ(replies.status, 0);
    size_t shown = 0;
    // Counts the record headings that follow a newline. A heading at the very start of the output
    // has none before it, so the check below adds one for it.
    for (size_t at = 0; (at = replies.out.find("\n#", at)) != std::string::npos; ++at) ++shown;
    EXPECT_EQ(shown + (replies.out.rfind("#", 0) == 0 ? 1 : 0), 3u) << replies.out;
    EXPECT_EQ(replies.out.find(" request node"), std::string::npos);
    EXPECT_EQ(msgdump("--node 0x999 " + path_).out, "");

    const ToolRun sum = msgdump("--summary " + path_);
    EXPECT_EQ(sum.status, 0);
    // Compared only up to the timing line, whose figures change from run to run. The one malformed
    // message is the reply without a payload.
    EXPECT_EQ(sum.out.substr(0, sum.out.find("  request to reply")),
              "7 records, 7 shown, 1 malformed messages\n"
              "initialise TCAM: 4 requests, 3 replies, 1 malformed\n"
              "  status 0x0 (ACL_TCAM_OK: success): 1\n"
              "  status 0x5 (linecard status 0x5): 1\n"
              "  status no status word: 1\n");
    // Three of the four requests are timed; the refused one has no reply to measure to.
    EXPECT_NE(sum.out.find("  request to reply: 3 timed, min "), std::string::npos) << sum.out;
}

TEST_F(CaptureTest, MsgdumpReadsRegionKindsAndCountsCutMessagesApart) {
    // A program request to node 0x102, instance 0, region 3 whose record
    // (fields 19 and 28) fits both kinds, and a reply the capture cut.
    const swplat::Bytes record = hex("0000000f 0000081000000000 1234 00");
    // The mask bytes 00 00 08 10 read little-endian give 0x10080000, bits 19 and 28, while the
    // length before them is big-endian. Header and record make 38 + 15 = 53 bytes, the 0x35 in the
    // third word.
    const swplat::Bytes request = cat({pseudo(0, 0, kNode, 906, 701, 1, 0),
                                       hex("00000000 00000001 00000035 00000001 00 03 00000000 "
                                           "00000000 00000001 00000001 00000064"),
                                       record});
    const swplat::Bytes reply = cat({pseudo(1, 0, kNode, 906, 701, 1, 0), hex("00000000 00000000 00000000 00000000")});
    const std::string file = temp_path("kinds.pcap");
    // The reply is 24 + 16 = 40 bytes, of which 34 are kept while its recorded length stays 40.
    // That difference lets msgdump blame the capture and not count the message as malformed.
    write_raw(file, 147, {request, reply}, 24 + 10);

    ToolRun r = msgdump("--direction request --region-kind 0x102:0:3=1 " + file);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  entry kind 1 (of region 3 on node 0x102 instance 0)\n"
                         "  entries:\n"
                         "    entry 1: 15 bytes, field_mask 0x0000000010080000\n"
                         "      field 19 Uint16  4660 (0x1234)\n"),
              std::string::npos)
        << r.out;
    // Another region's kind is inferred.
    r = msgdump("--direction request --region-kind 0x102:0:4=1 " + file);
    EXPECT_NE(r.out.find("  entry kind 0 (not known; the sizes fit both kinds, read as kind 0)\n"),
              std::string::npos)
        << r.out;
    // In turn: no kind, no region, text after the kind, a node that is no number, nothing at all,
    // and a kind out of range.
    for (const char *bad : {"0x102:0:3", "0x102:0=1", "0x102:0:3=1:2", "a:0:3=1", "", "0x102:0:3=2"}) {
        // The single quotes keep the empty value as an argument of its own; without them the shell
        // would drop it and the file name would be taken as the value.
        r = msgdump(std::string("--region-kind '") + bad + "' " + file);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(r.err.rfind("msgdump: --region-kind takes NODE:INSTANCE:REGION=KIND, KIND 0 or 1\n", 0),
                  0u) << bad << ": " << r.err;
    }

    r = msgdump("--direction reply " + file);
    EXPECT_NE(r.out.find("!! the capture keeps 34 of the packet's 40 bytes\n"), std::string::npos)
        << r.out;
    r = msgdump("--summary " + file);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find("  status")),
              "2 records, 2 shown, 0 malformed messages, 1 cut by the capture\n"
              "program entries: 1 requests, 1 replies, 1 entries, 1 cut by the capture\n")
        << r.out;
    std::remove(file.c_str());
}

TEST_F(CaptureTest, MsgdumpRefusesDamagedFiles) {
    run_requests();
    const std::string bad = temp_path("bad.pcap");

    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // msgdump opens the file.
    std::ofstream(bad) << "not a capture at all";
    ToolRun r = msgdump(bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("msgdump: " + bad + ": not a readable capture: ", 0), 0u) << r.err;

    write_raw(bad, 1, {hex("00")});
    r = msgdump(bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "msgdump: " + bad + ": link type 1, not the message capture's 147\n");

    // The first record is sound and the second has only 2 bytes. The records before the damage
    // must still be printed, although the exit status is 1.
    write_raw(bad, 147, {cat({pseudo(0, 0, 1, 2, 700, 0, 0), hex("000000000000")}), hex("0100")});
    r = msgdump(bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "msgdump: " + bad +
                         ": record 2: record of 2 bytes is shorter than the 24-byte pseudo-header\n");
    EXPECT_NE(r.out.find("request initialise TCAM"), std::string::npos) << "record 1 is printed";

    // Exactly 24 bytes, so the length check passes and the version byte, 2, is what gets refused.
    write_raw(bad, 147, {hex("02000000 00000000 00000000 00000000 00000000 00000000")});
    r = msgdump(bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "msgdump: " + bad + ": record 1: pseudo-header version 2 (expected 1)\n");

    // The good capture cut inside its last record.
    const std::string whole = read_file(path_);
    // The last record holds 24 + 6 bytes, so dropping 3 cuts into its data and leaves the six
    // before it whole.
    std::ofstream(bad, std::ios::binary) << whole.substr(0, whole.size() - 3);
    r = msgdump(bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("msgdump: " + bad + ": damaged after record 6: ", 0), 0u) << r.err;

    // A bad option gives status 2, apart from the 1 for an unreadable file, even though the
    // capture named here is good.
    r = msgdump("--opcode x " + path_);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("msgdump: bad number after --opcode\n", 0), 0u) << r.err;
    std::remove(bad.c_str());
}

}  // namespace
