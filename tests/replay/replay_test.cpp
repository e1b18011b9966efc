// acl-tcam-replay against the demo's capture: replayed as it was, every
// reply is equal; with one recorded reply edited, exactly that difference is
// reported (status first, else the decoded field), and the exit status says
// so; a capture that is not one exits 3; the replay's own capture replays
// equal in turn.
#include <pcap/pcap.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bytes.h"

namespace {

// One captured message: a 24-byte pseudo-header, then the payload. Byte 1 of the header is the
// direction, bytes 12 to 15 the opcode and 16 to 19 the token, which a reply shares with its
// request.
struct Packet {
    std::vector<uint8_t> bytes;  // as the capture kept them
    uint32_t len = 0;            // as carried
    // A record too short to hold the direction byte counts as a request.
    bool reply() const { return bytes.size() > 1 && bytes[1] == 1; }
    // Reads four bytes, highest first: 00 00 02 bf gives 703. There is no bounds check, so the
    // caller must know that at + 4 bytes are there.
    uint32_t word(size_t at) const {
        return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    }
    uint32_t opcode() const { return word(12); }
    uint32_t token() const { return word(16); }
};

// A file that cannot be opened fails the test but still returns, with an empty list, so a caller
// must check the size before it indexes. The link type is not kept.
std::vector<Packet> read_packets(const std::string &path) {
    char err[PCAP_ERRBUF_SIZE];
    pcap_t *p = pcap_open_offline(path.c_str(), err);
    // EXPECT, since gtest's ASSERT macros return without a value and would not compile here.
    EXPECT_NE(p, nullptr) << err;
    std::vector<Packet> out;
    if (p == nullptr) return out;
    // The header and data belong to libpcap and last only until the next read, so the loop copies
    // each record. It ends on a read error just as at the end of the file, keeping the records
    // read before it.
    pcap_pkthdr *h;
    const u_char *d;
    while (pcap_next_ex(p, &h, &d) == 1) out.push_back({std::vector<uint8_t>(d, d + h->caplen), h->len});
    pcap_close(p);
    return out;
}

// Written as read: a cut record stays cut.
void write_packets(const std::string &path, const std::vector<Packet> &packets) {
    // The link type has to be given afresh, as read_packets does not carry it over.
    pcap_t *p = pcap_open_dead(147, 262144);
    pcap_dumper_t *d = pcap_dump_open(p, path.c_str());
    // On failure this leaves only the helper; the calling test runs on.
    ASSERT_NE(d, nullptr);
    for (const Packet &k : packets) {
        pcap_pkthdr h{};
        // The kept and carried lengths are set apart, so an edit that adds a byte must also raise
        // len to stay an uncut record.
        h.caplen = static_cast<bpf_u_int32>(k.bytes.size());
        h.len = k.len;
        pcap_dump(reinterpret_cast<u_char *>(d), &h, k.bytes.data());
    }
    // Closing writes out what is buffered, which must happen before the replay program opens the
    // file.
    pcap_dump_close(d);
    pcap_close(p);
}

// The process id keeps test programs running at the same time apart. Within one process the same
// name gives the same path, so a second use overwrites the first.
std::string temp(const std::string &name) {
    return ::testing::TempDir() + "replay_test_" + std::to_string(getpid()) + "_" + name;
}

// Runs the program through the shell, with each output stream in a file of its own so that tests
// can compare them separately. args is not quoted: spaces split it into words. The status is -1
// when the shell itself did not exit normally.
ToolRun replay(const std::string &args) {
    const std::string out = temp("out"), err = temp("err");
    const std::string cmd = std::string(ACL_REPLAY_PATH) + " " + args + " >" + out + " 2>" + err;
    const int rc = std::system(cmd.c_str());
    // Both files are read here, before they are removed below.
    ToolRun r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_file(out), read_file(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

const std::string kDemo = ACL_DEMO_CAPTURE;
// The demo's 43 records are 23 requests and 20 replies. One request is refused, which leaves 22
// sent; 20 have an equal reply and one was never answered. The last one gets no reply in the
// replay either, as the replay's own capture shows with 21 replies to 22 requests.
const std::string kDemoSummary =
    "22 requests sent, 20 replies equal, 0 replies different, 1 request never answered in the recording, "
    "1 request refused in the recording (not sent)\n";

// The position (1 = first) of the request among the capture's requests and
// its record, for the reply at index `reply`.
std::pair<size_t, size_t> request_of(const std::vector<Packet> &packets, size_t reply) {
    // Requests and records are counted separately, both from 1. For request A, request B, reply B,
    // the reply at index 2 gives request 2 and record 2; had a reply stood between the two
    // requests, B would be request 2 in record 3. Without a match both results stay 0.
    size_t number = 0, found = 0, record = 0;
    for (size_t i = 0; i < reply; ++i) {
        if (packets[i].reply()) continue;
        ++number;
        // The search runs on after a match, so if a token is used again the latest request before
        // the reply wins.
        if (packets[i].token() == packets[reply].token()) {
            found = number;
            record = i + 1;
        }
    }
    return {found, record};
}

TEST(Replay, DemoCaptureRepliesAllEqual) {
    // An unanswered request and a refused one do not count as differences, so the exit status is
    // still 0.
    const ToolRun r = replay(kDemo);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kDemoSummary + "all replies equal\n");
    EXPECT_EQ(r.err, "");
    const ToolRun j = replay("--json " + kDemo);
    EXPECT_EQ(j.status, 0);
    EXPECT_EQ(j.out,
              "{\"summary\": {\"requests\": 23, \"sent\": 22, \"equal\": 20, \"different\": 0, \"never_answered\": "
              "1, \"refused_in_recording\": 1, \"all_equal\": true}}\n");
    // Timed as recorded, the same.
    EXPECT_EQ(replay("--timing recorded " + kDemo).out, kDemoSummary + "all replies equal\n");
    // The clause about refused requests is left out when there are none among those counted.
    EXPECT_EQ(replay("--until 5 " + kDemo).out,
              "5 requests sent, 5 replies equal, 0 replies different, 0 requests never answered in the recording\n"
              "all replies equal\n");
}

// One reply of the demo edited: what the replay says of it.
TEST(Replay, AnEditedReplyIsTheOneDifference) {
    const std::vector<Packet> demo = read_packets(kDemo);
    // The cases below index into the list, so a short or unreadable capture must stop the test
    // here.
    ASSERT_EQ(demo.size(), 43u);
    // Finds the first reply with this opcode whose word at status_at has the given value. The size
    // is tested before that word is read, since word() does not check.
    auto find_reply = [&](uint32_t opcode, uint32_t status_at, uint32_t status) {
        for (size_t i = 0; i < demo.size(); ++i) {
            if (demo[i].reply() && demo[i].opcode() == opcode && demo[i].bytes.size() >= status_at + 4 &&
                demo[i].word(status_at) == status) {
                return i;
            }
        }
        // The lambda must return an index even when it finds nothing; the failure recorded here
        // marks the test as failed.
        ADD_FAILURE() << "no reply to opcode " << opcode;
        return size_t{0};
    };
    struct Case {
        const char *what;
        size_t reply;                              // index of the reply edited
        std::function<void(Packet &)> edit;
        std::string difference;                    // after "request N (record R, "
    };
    // Offset 24 is the first payload word, where this reply has its status. The update reply on
    // the next line has another word first, so its status is at 28.
    const size_t again = find_reply(703, 24, 0x4c430006);  // "delete them again": no matching entry
    const size_t update = find_reply(709, 24 + 4, 0);      // update matching: reply_word0 2, status 0
    const size_t init = find_reply(700, 24, 0);            // the first init
    // The edit changes the recorded side, so "recorded" shows the edited value and "replayed" the
    // demo's own. The init payload is 12 bytes: a 4-byte status and 8 more. One byte added makes
    // 13 against 12; setting the last byte to 1 changes the eighth of those 8, and bytes+0 counts
    // from just after the status.
    const std::vector<Case> cases = {
        {"status", again, [](Packet &p) { std::fill(p.bytes.begin() + 24, p.bytes.begin() + 28, uint8_t{0}); },
         "delete entries to node 0x102 SAP 906): status: recorded 0x0 (ACL_TCAM_OK: success), replayed "
         "0x4c430006 (linecard status 0x4c430006: no matching entry)\n"},
        {"field", update, [](Packet &p) { p.bytes[24 + 3] = 3; },
         "update matching entries to node 0x102 SAP 906): reply_word0: recorded 0x00000003, replayed 0x00000002\n"},
        {"size", init, [](Packet &p) { p.bytes.push_back(0); ++p.len; },
         "initialise TCAM to node 0x102 SAP 906): payload: recorded 13 bytes, replayed 12 bytes\n"},
        {"bytes the library does not read", init, [](Packet &p) { p.bytes.back() = 1; },
         "initialise TCAM to node 0x102 SAP 906): bytes+0: recorded 00 00 00 00 00 00 00 01, replayed 00 00 00 "
         "00 00 00 00 00\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case edits a fresh copy, so exactly one reply differs.
        std::vector<Packet> edited = demo;
        c.edit(edited[c.reply]);
        const std::string path = temp("edited.pcap");
        write_packets(path, edited);
        // The positions are taken from the unedited demo; they hold for the edited file because no
        // edit touches a token or the order of records.
        const auto [number, record] = request_of(demo, c.reply);
        const std::string line =
            "request " + std::to_string(number) + " (record " + std::to_string(record) + ", " + c.difference;
        // One of the demo's 20 equal replies has become the different one, and the other counts
        // stay the same.
        const std::string summary =
            "22 requests sent, 19 replies equal, 1 reply different, 1 request never answered in the recording, "
            "1 request refused in the recording (not sent)\n";
        const ToolRun r = replay(path);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, line + summary + "1 reply different\n");
        // Stopped at it, the summary counts what was sent so far.
        const ToolRun s = replay("--stop-at-first-difference " + path);
        // How many requests were sent by then depends on where the edited reply lies, so only the
        // difference line and the closing total are compared.
        EXPECT_EQ(s.status, 1);
        EXPECT_EQ(s.out.substr(0, line.size()), line);
        EXPECT_NE(s.out.find("1 reply different\n"), std::string::npos);
        std::remove(path.c_str());
    }
}

TEST(Replay, TheDifferenceAsJson) {
    std::vector<Packet> demo = read_packets(kDemo);
    ASSERT_EQ(demo.size(), 43u);
    // Index 0 stands for not found, which the assertion after the loop relies on. Unlike
    // find_reply, this loop keeps the last match, and it reads the status without a size check, so
    // every reply to opcode 703 must hold at least 28 bytes.
    size_t reply = 0;
    for (size_t i = 0; i < demo.size(); ++i) {
        if (demo[i].reply() && demo[i].opcode() == 703 && demo[i].word(24) == 0x4c430006) reply = i;
    }
    ASSERT_NE(reply, 0u);
    // Clears the four status bytes, which turns the recorded refusal into a success.
    for (size_t k = 24; k < 28; ++k) demo[reply].bytes[k] = 0;
    const std::string path = temp("edited.pcap");
    write_packets(path, demo);
    const auto [number, record] = request_of(demo, reply);
    const ToolRun r = replay("--json " + path);
    EXPECT_EQ(r.status, 1);
    // The output is two JSON objects, one on each line. Records count from 1, hence reply + 1, and
    // node 258 is the 0x102 of the text output.
    EXPECT_EQ(r.out, "{\"difference\": {\"request\": " + std::to_string(number) + ", \"record\": " +
                         std::to_string(record) + ", \"reply_record\": " + std::to_string(reply + 1) +
                         ", \"client\": null, \"opcode\": 703, \"name\": \"delete entries\", \"node\": 258, "
                         "\"sap\": 906, \"field\": \"status\", \"recorded\": \"0x0 (ACL_TCAM_OK: success)\", "
                         "\"replayed\": \"0x4c430006 (linecard status 0x4c430006: no matching entry)\", "
                         "\"more\": 0}}\n"
                         "{\"summary\": {\"requests\": 23, \"sent\": 22, \"equal\": 19, \"different\": 1, "
                         "\"never_answered\": 1, \"refused_in_recording\": 1, \"all_equal\": false}}\n");
    std::remove(path.c_str());
}

// A reply missing from the recording is a request never answered, not a
// difference; a reply that is recorded but not given would be one.
TEST(Replay, ARecordedReplyRemovedIsNeverAnswered) {
    std::vector<Packet> demo = read_packets(kDemo);
    ASSERT_EQ(demo.size(), 43u);
    // The erase below must take out a reply; removing a request would change the number sent.
    ASSERT_TRUE(demo[1].reply());
    demo.erase(demo.begin() + 1);
    const std::string path = temp("fewer.pcap");
    write_packets(path, demo);
    const ToolRun r = replay(path);
    EXPECT_EQ(r.status, 0);
    // One reply fewer to compare moves a request from equal to never answered: 20 and 1 become 19
    // and 2.
    EXPECT_EQ(r.out,
              "22 requests sent, 19 replies equal, 0 replies different, 2 requests never answered in the recording, "
              "1 request refused in the recording (not sent)\nall replies equal\n");
    std::remove(path.c_str());
}

TEST(Replay, TheReplaysOwnCaptureReplaysEqual) {
    const std::string out = temp("own.pcap");
    ASSERT_EQ(replay("--capture " + out + " " + kDemo).status, 0);
    // The refused request is not sent; the one never answered is, now.
    const std::vector<Packet> own = read_packets(out);
    // One record goes with the refused request and one comes with the new reply, leaving 22
    // requests and 21 replies.
    EXPECT_EQ(own.size(), 43u - 1 + 1);
    const ToolRun r = replay(out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "22 requests sent, 21 replies equal, 0 replies different, 0 requests never answered in the recording\n"
              "all replies equal\n");
    std::remove(out.c_str());
}

// The chassis replayed against is the sample one unless a chassis file says
// otherwise: two requests of 12000 entries fill the sample's 8192 entries of
// region 1; a chassis whose region holds 100000 (more than a daemon's region
// may) takes them.
TEST(Replay, TheChassisFileSetsTheRegions) {
    const std::string segments = ACL_SEGMENTS_CAPTURE;
    // 12000 entries exceed 8192 by themselves, so both programs are refused, not just the second.
    // Six requests bring only two replies to compare. Request 6 is record 7 because one reply is
    // recorded before it.
    const ToolRun sample = replay(segments);
    EXPECT_EQ(sample.status, 1);
    EXPECT_EQ(sample.out,
              "request 3 (record 3, program entries to node 0x102 SAP 906): status: recorded 0x0 (ACL_TCAM_OK: "
              "success), replayed 0x4c430001 (linecard status 0x4c430001: table full)\n"
              "request 6 (record 7, program entries to node 0x102 SAP 906): status: recorded 0x0 (ACL_TCAM_OK: "
              "success), replayed 0x4c430001 (linecard status 0x4c430001: table full)\n"
              "6 requests sent, 0 replies equal, 2 replies different, 0 requests never answered in the recording\n"
              "2 replies different\n");
    const std::string chassis = temp("wide.toml");
    {
        FILE *f = std::fopen(chassis.c_str(), "w");
        // Region 1 is the one the capture fills, and 100000 has room for both programs' 24000
        // entries.
        std::fputs("name = \"wide\"\n[[linecard]]\nslot = 0\ncard_id = 0x05\n[[linecard.region]]\n"
                   "instance = 0\nregion = 1\ncapacity = 100000\n",
                   f);
        // The file must be closed, and so written out, before the replay reads it.
        std::fclose(f);
    }
    const ToolRun wide = replay("--chassis " + chassis + " " + segments);
    EXPECT_EQ(wide.status, 0) << wide.err;
    EXPECT_EQ(wide.out,
              "6 requests sent, 2 replies equal, 0 replies different, 0 requests never answered in the recording\n"
              "all replies equal\n");
    std::remove(chassis.c_str());
}

TEST(Replay, CapturesThatAreNotAndCommandLines) {
    const std::vector<Packet> demo = read_packets(kDemo);
    const std::string path = temp("bad.pcap");
    // The file cut inside its fifth record.
    write_packets(path, demo);
    // The whole file is held in memory, because opening it for writing below empties it.
    const std::string whole = read_file(path);
    // A capture file starts with a 24-byte header, and each record has 16 bytes of its own before
    // its data. Skipping four records leaves at on the start of the fifth.
    size_t at = 24;
    for (int i = 0; i < 4; ++i) at += 16 + demo[static_cast<size_t>(i)].bytes.size();
    {
        FILE *f = std::fopen(path.c_str(), "wb");
        // The 20 bytes kept past that point are the fifth record's 16-byte header and 4 bytes of
        // its data, the "4 more" that the message reports.
        std::fwrite(whole.data(), 1, at + 20, f);
        std::fclose(f);
    }
    // The hint follows errors that show in the command line's words alone; the --client error,
    // which depends on what the capture holds, comes without it.
    const std::string try_help = "Try 'acl-tcam-replay --help' for more information.\n";
    struct Case {
        std::string args;
        int status;
        std::string err;
    };
    // Status 3 is for a file that cannot be read as a capture, 2 for options or arguments that
    // cannot be used, and 4 for a socket that is not there. An empty err means the message text is
    // not compared in full.
    const std::vector<Case> cases = {
        {path, 3, "acl-tcam-replay: " + path + ": damaged after record 4: a record says " +
                      std::to_string(demo[4].bytes.size()) + " bytes, the file holds 4 more\n"},
        {"/dev/null", 3, "acl-tcam-replay: /dev/null: too short for a capture file's header\n"},
        {"--client 1 " + kDemo, 2,
         "acl-tcam-replay: " + kDemo + ": --client: the capture is not a daemon's (it names no clients)\n"},
        {"--timing slow " + kDemo, 2, "acl-tcam-replay: --timing: recorded or fast, not slow\n" + try_help},
        {"--until 0 " + kDemo, 2, "acl-tcam-replay: --until: a request number from 1: 0\n" + try_help},
        {"--until=x " + kDemo, 2, "acl-tcam-replay: --until: a request number from 1: x\n" + try_help},
        {"--chassis /nonexistent.toml " + kDemo, 2, ""},
        {"--bogus " + kDemo, 2, "acl-tcam-replay: unrecognised option '--bogus'\n" + try_help},
        {"", 2, "acl-tcam-replay: argument CAPTURE is required\n" + try_help},
        {kDemo + " " + kDemo, 2, "acl-tcam-replay: unexpected argument '" + kDemo + "'\n" + try_help},
        {"--socket " + temp("no.sock") + " " + kDemo, 4, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = replay(c.args);
        EXPECT_EQ(r.status, c.status);
        // Errors go to the error stream only, so a reader of the normal output never gets a
        // partial report.
        EXPECT_EQ(r.out, "");
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        } else {
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the message begins with the program's name.
            EXPECT_EQ(r.err.rfind("acl-tcam-replay: ", 0), 0u) << r.err;
        }
    }
    // The cut file is the first case's input, so it has to stay until the loop is done.
    std::remove(path.c_str());
}

}  // namespace
