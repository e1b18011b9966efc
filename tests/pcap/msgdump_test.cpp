// msgdump's command line (options in both spellings, --, bad values, help,
// version and manual page, --strict) and what it makes of whole runs: joined
// segments, requests that never complete, the field listing, the emulator's
// status names.
#include <set>

#include "acl_tcam.h"
#include "acl_tcam/emu.h"
#include "integration_support.h"
#include "pcap_support.h"

namespace {

// 258 in decimal; --node is tried with both spellings below.
constexpr uint32_t kNode = 0x102;

// A program request of one kind-0 entry to kNode, instance 0, region 3, and
// its reply with `status`.
std::vector<swplat::Bytes> program_and_reply(uint32_t token, uint32_t status) {
    // 19 (0x13) bytes: length 4, mask 8, fields of 1, 4 and 2. With the 38-byte program header
    // that makes the 0x39 stated as the total size, so a longer entry must change both numbers.
    const swplat::Bytes entry = hex("00000013 0902000000000000 03 fffcff00 00cc");
    // Request first, reply second: the tests rely on this order for their record numbers.
    return {cat({pseudo(0, 0, kNode, 906, 701, token, 1),
                 hex("00000000 00000001 00000039 00000001 00 03 00000000 00000000 00000001 "
                     "00000001 00000064"),
                 entry}),
            cat({pseudo(1, 0, kNode, 906, 701, token, 0), be32(status), be32(0), be32(0), be32(0)})};
}

// Two captures shared by the tests: one whose messages all decode, one with a malformed message in
// a sound file.
class MsgdumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        good_ = temp_path("good.pcap");
        // Records 1 and 2 succeed under token 1, records 3 and 4 fail under token 3, so filters
        // and counts have two different statuses to tell apart.
        auto packets = program_and_reply(1, 0);
        auto second = program_and_reply(3, emu::kNotFound);
        packets.insert(packets.end(), second.begin(), second.end());
        write_raw(good_, 147, packets);
        // A delete request whose count says 2 for its one entry.
        bad_ = temp_path("bad.pcap");
        // The file and the record are whole and only the message inside is wrong. A plain run
        // therefore ends with 0, and --strict turns the same output into status 3.
        write_raw(bad_, 147, {cat({pseudo(0, 0, kNode, 906, 703, 0, 0),
                                   hex("00000000 00 02 00000000 00000002 00000001 00000064 "
                                       "00000000 00000013 0902000000000000 03 fffcff00 00cc")})});
    }
    void TearDown() override {
        std::remove(good_.c_str());
        std::remove(bad_.c_str());
    }
    std::string good_, bad_;
};

TEST_F(MsgdumpTest, CommandLinesAndWhatTheyGive) {
    // The usage errors in the table all end with this line.
    const std::string try_help = "Try 'msgdump --help' for more information.\n";
    // One command line and its outcome. An empty out_prefix matches whatever is printed; silence
    // on standard output is checked apart, for the cases with status 2.
    struct Case {
        std::string args;
        int status;
        std::string out_prefix;  // the start of standard output
        std::string err;         // standard error, whole
    };
    // Taken from the tool itself, so the cases using them show that an option spelling or a filter
    // that lets everything through changes nothing. FieldsListOneLinePerMessage checks the
    // listing's own text.
    const std::string fields = msgdump("--fields " + good_).out;
    const std::string summary = msgdump("--summary " + good_).out;
    const std::vector<Case> cases = {
        {"--kind 5 " + good_, 2, "", "msgdump: --kind takes 0 or 1\n" + try_help},
        {"--kind=x " + good_, 2, "", "msgdump: --kind takes 0 or 1\n" + try_help},
        {"--kind=1 --fields " + good_, 0, fields, ""},
        {"--kind 1 --fields " + good_, 0, fields, ""},
        {"--node=0x102 --fields " + good_, 0, fields, ""},
        {"--node 258 --fields " + good_, 0, fields, ""},
        {"--node 0x103 --fields " + good_, 0, "", ""},
        {"--opcode=0x2bd --direction=reply --fields " + good_, 0,
         "2\treply\t0x00000102\t906\t701\t0x00000000\t\n"
         "4\treply\t0x00000102\t906\t701\t0x4c430006\t\n", ""},
        // Leading zeros are decimal, not octal.
        {"--opcode 0701 --fields " + good_, 0, fields, ""},
        {"--opcode 0x " + good_, 2, "", "msgdump: bad number after --opcode\n" + try_help},
        {"--node 0x100000000 " + good_, 2, "", "msgdump: bad number after --node\n" + try_help},
        {"--direction sideways " + good_, 2, "", "msgdump: --direction takes request or reply\n" + try_help},
        {"--region-kind=0x102:0:3=1 --summary " + good_, 0, summary, ""},
        {"--region-kind 0x102:0:3=1 --region-kind 0x102:0:4=0 --summary " + good_, 0, summary, ""},
        {"--region-kind 0x102:0:3=3 " + good_, 2, "",
         "msgdump: --region-kind takes NODE:INSTANCE:REGION=KIND, KIND 0 or 1\n" + try_help},
        {"--summary --fields " + good_, 2, "", "msgdump: --summary excludes --fields\n" + try_help},
        {"--bogus " + good_, 2, "", "msgdump: unrecognised option '--bogus'\n" + try_help},
        {"", 2, "", "msgdump: argument FILE is required\n" + try_help},
        {good_ + " " + good_, 2, "",
         "msgdump: unexpected argument '" + good_ + "'\n" + try_help},
        {"--kind", 2, "", "msgdump: option '--kind' needs a value\n" + try_help},
        {"--strict --summary " + good_, 0, summary, ""},
        {"--strict --summary " + bad_, 3, "1 records, 1 shown, 1 malformed messages\n", ""},
        {"--summary " + bad_, 0, "1 records, 1 shown, 1 malformed messages\n", ""},
        {"--strict /nonexistent.pcap", 1, "", ""},
        {"--version", 0, "msgdump (acl_tcam) " ACL_TCAM_VERSION_STRING "\n", ""},
        {"--version " + good_, 0, "msgdump (acl_tcam) " ACL_TCAM_VERSION_STRING "\n", ""},
        {"--help", 0, "Usage: msgdump [OPTION]... FILE\n", ""},
        {"-h --kind 5", 0, "Usage: msgdump [OPTION]... FILE\n", ""},
    };
    // Empty strings would match as prefixes of anything and make those cases say nothing.
    ASSERT_NE(fields, "");
    ASSERT_NE(summary, "");
    for (const Case &c : cases) {
        const ToolRun r = msgdump(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out.substr(0, c.out_prefix.size()), c.out_prefix) << c.args;
        // The reason at the end of this message is not fixed here, so only its beginning is
        // compared.
        if (c.args.rfind("--strict /nonexistent", 0) == 0) {
            EXPECT_EQ(r.err.rfind("msgdump: /nonexistent.pcap: not a readable capture: ", 0), 0u) << r.err;
        } else {
            EXPECT_EQ(r.err, c.err) << c.args;
        }
        // A usage error prints nothing to standard output, so a script reading the output never
        // gets part of a listing.
        if (c.status == 2) {
            EXPECT_EQ(r.out, "") << c.args;
        }
    }

    // -- ends the options: a file whose name begins with a dash.
    const std::string dir = temp_path("dash");
    // An ASSERT, as the runs below mean nothing without the copy.
    ASSERT_EQ(std::system(("mkdir -p " + dir + " && cp " + good_ + " " + dir + "/-run.pcap").c_str()), 0);
    // Run from inside the folder, because with a path in front the name would no longer begin with
    // a dash.
    ToolRun r = msgdump_in(dir, "--fields -- -run.pcap");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, fields);
    // Without -- the same name is taken for an option and refused.
    r = msgdump_in(dir, "--fields -run.pcap");
    EXPECT_EQ(r.status, 2);
    std::system(("rm -rf " + dir).c_str());
}

TEST_F(MsgdumpTest, FieldsListOneLinePerMessage) {
    const ToolRun r = msgdump("--fields " + good_);
    EXPECT_EQ(r.status, 0) << r.err;
    // Tab-separated: record, direction, node, SAP, opcode, status, entries. A request leaves the
    // status empty and a reply the entry count, but the tabs stay, so column positions hold for
    // both.
    EXPECT_EQ(r.out,
              "1\trequest\t0x00000102\t906\t701\t\t1\n"
              "2\treply\t0x00000102\t906\t701\t0x00000000\t\n"
              "3\trequest\t0x00000102\t906\t701\t\t1\n"
              "4\treply\t0x00000102\t906\t701\t0x4c430006\t\n");
}

TEST_F(MsgdumpTest, LinecardStatusWordsNamedAsTheEmulatorNamesThemWhenAsked) {
    // The count at the end is 1 because only the second of the two replies carries this status.
    const std::string plain = "  status 0x4c430006 (linecard status 0x4c430006): 1\n";
    const std::string named = "  status 0x4c430006 (linecard status 0x4c430006: no matching entry): 1\n";
    ToolRun r = msgdump("--summary " + good_);
    // Without the option the word is shown but not named.
    EXPECT_NE(r.out.find(plain), std::string::npos) << r.out;
    r = msgdump("--summary --emulator-status-names " + good_);
    EXPECT_NE(r.out.find(named), std::string::npos) << r.out;
    // Zero is named from the library's own statuses and keeps that name with the option on.
    EXPECT_NE(r.out.find("  status 0x0 (ACL_TCAM_OK: success): 1\n"), std::string::npos) << r.out;
    // The message listing, as opposed to the summary, must use the same name.
    r = msgdump("--emulator-status-names --direction reply " + good_);
    EXPECT_NE(r.out.find("  status means: 0x4c430006 (linecard status 0x4c430006: no matching entry)\n"),
              std::string::npos)
        << r.out;
}

// --help and the manual page come from one text: the same options, each
// one that the parser takes.
TEST_F(MsgdumpTest, HelpAndManualPageNameTheSameOptionsAndTheParserTakesThemAll) {
    const ToolRun help = msgdump("--help");
    ASSERT_EQ(help.status, 0);
    std::set<std::string> in_help, in_man;
    std::istringstream lines(help.out);
    // True only between the "Options:" line and the next empty one, so text elsewhere in the help
    // that begins with a dash is not collected.
    bool options = false;
    for (std::string l; std::getline(lines, l);) {
        if (l == "Options:") options = true;
        else if (l.empty()) options = false;
        else if (options && l.rfind("  -", 0) == 0) in_help.insert(l.substr(2, l.find_first_of(" ,", 2) - 2));
    }
    const std::string man = read_file(MSGDUMP_MANPAGE);
    // Each option is a tagged paragraph whose tag is "\fB<names>\fR ...".
    const size_t section = man.find(".SH OPTIONS\n"), after = man.find(".SH ", section + 1);
    // The tag's opening is 7 characters, which the line below skips to reach the names. Stepping
    // `at` by one keeps find() from returning the same paragraph again; when no more are found,
    // npos is not below `after` and the loop ends.
    for (size_t at = section; (at = man.find(".TP\n\\fB", at)) < after; ++at) {
        std::string names = man.substr(at + 7, man.find("\\fR", at) - at - 7);
        // The page writes each dash as a backslash and a dash; dropping the backslash turns
        // \-\-node into --node, as in the help.
        for (size_t i; (i = names.find("\\-")) != std::string::npos;) names.erase(i, 1);
        // Only the first spelling is kept, as for the help: a tag "-h, --help" counts as "-h".
        in_man.insert(names.substr(0, names.find_first_of(", ")));
    }
    // Compared as sets, so the two texts may list the options in different orders.
    EXPECT_EQ(in_help, in_man);
    // Guards against both searches finding nothing and so agreeing. A new option must raise this
    // number.
    EXPECT_EQ(in_help.size(), 15u) << help.out;
    const std::string groff = "groff -man -ww -z " + std::string(MSGDUMP_MANPAGE) + " 2>&1";
    // groff sends its warnings into the pipe and no formatted page. grep succeeds as soon as one
    // line arrives, so a result other than zero means groff was silent.
    EXPECT_NE(std::system((groff + " | grep -q .").c_str()), 0) << "groff warns: " << groff;
    // Every documented option is one the parser takes (a value where it
    // wants one), and the help says what each value is.
    for (const std::string &o : in_help) {
        // These print their text and end without reading a capture; the command-line test covers
        // them.
        if (o == "-h" || o == "--help" || o == "--version") continue;
        // Stays empty for options without a value. The values are ones that parse, not ones that
        // must match a record: --node 0 selects nothing and still ends with 0.
        std::string value;
        if (o == "--node" || o == "--opcode" || o == "--kind") value = " 0";
        if (o == "--direction") value = " reply";
        if (o == "--region-kind") value = " 1:0:3=1";
        if (o == "--client") value = " 1";
        const ToolRun r = msgdump(o + value + " --summary " + good_);
        // The other listings exclude --summary; a pcap capture names no clients.
        const bool excluded = o == "--fields" || o == "--json" || o == "--csv" || o == "--diff" || o == "--client";
        EXPECT_TRUE(r.status == 0 || (excluded && r.status == 2)) << o << ": " << r.err;
    }
}

// A whole run through the platform's capture: the library's segmented
// request is joined and all of its entries read; a capture that stops
// before the last segment lists the request as never completed.
class MsgdumpRunTest : public IntegrationTest {};

TEST_F(MsgdumpRunTest, SegmentedRequestsAreJoinedAndUnfinishedOnesListed) {
    // Room for all 10,000 entries in the region the request goes to, so the program request below
    // can succeed.
    svc_->set_capacity(kPlain, 0, 3, 20000);
    Entries e;
    ASSERT_TRUE(build_zones(e, 10000));
    const std::string run = temp_path("run.pcap"), cut = temp_path("cut.pcap");
    std::string error;
    ASSERT_TRUE(swplat::capture_start(run, &error)) << error;
    // Run between the start and stop of the capture, so the file holds this request's three
    // segments and the one reply.
    EXPECT_EQ(quiet([&] { return acl_tcam_program_entries(handle_, 0, 3, kPlainIf, 100, 0, e.get()); }),
              0u);
    swplat::capture_stop();

    ToolRun r = msgdump("--strict --summary " + run);
    EXPECT_EQ(r.status, 0) << r.err;
    // Cut before the status lines. Each segment is a record and counts as a request, while the
    // 10000 entries are counted once, from the joined whole.
    EXPECT_EQ(r.out.substr(0, r.out.find("  status")),
              "4 records, 4 shown, 0 malformed messages\n"
              "program entries: 3 requests, 1 replies, 10000 entries\n");
    r = msgdump(run);
    EXPECT_EQ(r.status, 0);
    // 10,000 entries of 25 bytes each; the last of them, checked next, shows that reading goes on
    // across the segment borders to the end.
    EXPECT_NE(r.out.find("  the whole request, joined from 3 segments: 250000 entry bytes\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("    entry 10000: 25 bytes, field_mask 0x000000000000001b\n"), std::string::npos);
    // The mark that opens the never-completed line further down; a complete run has none.
    EXPECT_EQ(r.out.find("!!"), std::string::npos);
    // The expected text is 137 characters, so a cut at 200 still lets a further record show and
    // keeps a failure message short. The entry count stands on the last segment only, where the
    // request is complete.
    EXPECT_EQ(msgdump("--fields " + run).out.substr(0, 200),
              "1\trequest\t0x00000102\t906\t701\t\t\n"
              "2\trequest\t0x00000102\t906\t701\t\t\n"
              "3\trequest\t0x00000102\t906\t701\t\t10000\n"
              "4\treply\t0x00000102\t906\t701\t0x00000000\t\n");

    int link = 0;
    const auto packets = read_capture(run, link);
    ASSERT_EQ(packets.size(), 4u);
    // The first two of the three segments, and no reply.
    write_raw(cut, 147, {packets[0].bytes, packets[1].bytes});
    // The missing 8736 bytes are those of the third segment. The record number is that of the
    // first segment, where the request began.
    const std::string never =
        "!! request program entries (opcode 701) to node 0x102, seq_num 0, begun in record #1, "
        "never completed: 2 segments, 241264 of its 250000 entry bytes\n";
    r = msgdump("--summary " + cut);
    EXPECT_EQ(r.status, 0);
    // An unfinished request is counted apart from malformed messages, and no entry count is given
    // since the whole was never joined.
    EXPECT_EQ(r.out,
              "2 records, 2 shown, 0 malformed messages, 1 requests never completed\n"
              "program entries: 2 requests, 0 replies\n" + never);
    r = msgdump(cut);
    // In the message listing the line comes last, after all records, since only the end of the
    // capture shows that nothing more follows.
    EXPECT_EQ(r.out.substr(r.out.size() - never.size()), never);
    // --strict gives an unfinished request the same status 3 as a malformed message, though the
    // plain run above ends with 0.
    EXPECT_EQ(msgdump("--strict " + cut).status, 3);
    std::remove(run.c_str());
    std::remove(cut.c_str());
}

}  // namespace
