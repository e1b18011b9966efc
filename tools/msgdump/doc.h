// msgdump's documentation, once: `msgdump --help` prints it as text and
// the manual page generator (tools/clidoc) writes it as msgdump(1), so that
// the two say the same.  Every option the parser takes must be in kOptions.
#pragma once

#include "clidoc.h"

namespace msgdump_doc {

using clidoc::Example;
using clidoc::Exit;
using clidoc::Option;

// Holds only what follows the program's name: the manual page generator prints the name before
// each form and adds the --help and --version form itself.
inline constexpr const char *kSynopsis[] = {"[OPTION]... FILE"};

// One string is one paragraph. Adjacent literals join with nothing between them, so a piece that
// goes on needs its own space at the end, and a comma alone ends a paragraph: dropping one would
// run two paragraphs together.
inline constexpr const char *kDescription[] = {
    "msgdump reads a pcap capture that the software platform wrote (link type 147: each record "
    "is a 24-byte pseudo-header with direction, node, SAP, opcode, reference token and segment "
    "word, then the message as the service carried it) and prints every request and reply of "
    "the ACL TCAM service: its header fields by name, its entries field by field, its TLVs and "
    "the reply's status with its meaning. A line that begins with \"!! \" says what is wrong "
    "with a message that is short, too long or inconsistent; such a message is malformed. A "
    "message that the capture cut at its snap length is counted as cut, not as malformed.",
    "It reads the pcapng capture of acl-tcam-emud (--capture) too: the same records, one interface "
    "per client, named \"client N\"; each message then names its client, and segments are joined "
    "per client. Interface indexes are shown as the caller passed them, with the form they travel "
    "in beside them (the platform's hton_if_index). The records of a dump reply are described "
    "field by field, as the entries of a request are.",
    "The segments of a segmented request (program entries, update matching and program entries, "
    "search and overwrite entry) are joined by sender, node, opcode and sequence number, in "
    "segment order and checked against the request's total_size; every entry of the whole "
    "request is printed with its last segment. A request whose segments never complete is "
    "listed at the end.",
    "The kind of the entries of a request (which field catalogue they follow) is taken from "
    "--kind or --region-kind when given, and is otherwise inferred from the entry sizes.",
    "Numbers are decimal, or hex with a 0x prefix. A long option takes its value as --opt=value "
    "or as --opt value; -- ends the options.",
};

// Each row is the names, the placeholder of the value and the help text; a null placeholder marks
// a flag. The table is text: parse_args() in msgdump.cpp registers the options itself, all but
// help and version, for which it hands the page and the version string to clidoc::parse(). The
// columns of --fields and --csv and the keys of --json named here are written by run(),
// json_head() and JsonMessage, so a change there has to be made here too.
inline constexpr Option kOptions[] = {
    {"--node", "N", "Only the messages to node N (and their replies)."},
    {"--opcode", "N", "Only the messages of opcode N."},
    {"--direction", "request|reply", "Only the requests, or only the replies."},
    {"--kind", "K", "Read every entry as kind K, 0 or 1."},
    {"--region-kind", "NODE:INSTANCE:REGION=K",
     "Read the entries of that region of that TCAM instance on that node as kind K, 0 or 1, as "
     "the linecard knows it. May be given more than once."},
    {"--emulator-status-names", nullptr,
     "Name the linecard's own status words as the linecard service emulator names them."},
    {"--summary", nullptr,
     "Instead of the messages, print per request family the number of requests, replies and "
     "entries, malformed and cut messages, the reply statuses and the time from each request to "
     "its reply."},
    {"--fields", nullptr,
     "Instead of the messages, print one line per message, its fields apart by tabs: record "
     "number, direction (request or reply), node (0x and 8 hex digits), SAP, opcode, status (0x "
     "and 8 hex digits; empty for a message without one) and entries (empty for a message "
     "without an entry list, and for a segment whose entries are read with its last)."},
    {"--json", nullptr,
     "Instead of the text, print one JSON object a line for each message: record, time (seconds "
     "from the first record), client (daemon captures; else null), direction, node, sap, opcode, "
     "token, segment, refused, no_payload, cut, kept and length (bytes the capture kept and "
     "carried), name (the request family), message (the decoder's first line), entries (an array "
     "of the entries, each with its number, head and fields, a field as [name, type, value]), "
     "fields (the header fields by name, a repeated name numbered), marks (what is wrong, without "
     "the \"!! \"), lines (TLVs, dumped bytes, texts), malformed, status (a number, or null), "
     "status_text and entry_count. A request whose segments never completed ends the output as "
     "{\"never_completed\": ...}."},
    {"--csv", nullptr,
     "Instead of the messages, print one comma-separated row a message, after a row of the "
     "column names: record, time, client, direction, node, sap, opcode, request (its family, "
     "quoted), status, entries, malformed (1 or 0) and cut (1 or 0)."},
    {"--client", "N",
     "Only the messages of client N of a daemon capture (its interface \"client N\")."},
    {"--diff", nullptr,
     "Compare two captures, given as two FILEs (msgdump --diff A B): their requests side by side by position, "
     "each with its reply, one line each (same, request, reply or missing: what differs), then "
     "the first request that differs and the replies to it, decoded from both captures, and a "
     "count. Tokens and times are not compared."},
    {"--strict", nullptr,
     "Exit with status 3 when a message is malformed or a segmented request never completes."},
    {"-h, --help", nullptr, "Print this help and exit."},
    {"--version", nullptr, "Print the version and exit."},
};

// Status 2 also covers --client on a capture that is not pcapng, which shows only once the file is
// open. In a listing, 1 goes before 3: run() applies --strict only when the file was read to its
// end. 4 comes from run_diff() alone.
inline constexpr Exit kExit[] = {
    {0, "The file was read to its end."},
    {1, "The file is not a capture of the software platform, or it is damaged; a message on "
        "standard error says which record."},
    {2, "The command line is wrong; a message on standard error says how."},
    {3, "With --strict: a message is malformed, or a segmented request never completed."},
    {4, "With --diff: the two captures carry different requests or replies."},
};

// Each row is the command, then what it does. In the second, 0x102:0:3=1 parses as node 258,
// instance 0, region 3 and kind 1. The third sends only the listing to /dev/null, so reasons on
// standard error still show, and its echo runs on any status but 0, an unreadable file's included.
inline constexpr Example kExamples[] = {
    {"msgdump --summary build/demo/acl_tcam_demo.pcap",
     "Requests, replies, entries and statuses of the demo's run, per request family."},
    {"msgdump --direction=request --opcode 0x2bd --region-kind 0x102:0:3=1 run.pcap",
     "The program requests of a run, with the entries of region 3 of instance 0 on node 0x102 "
     "read as kind 1."},
    {"msgdump --strict --summary run.pcap >/dev/null || echo 'run.pcap has a bad message'",
     "A script's test of a capture."},
    {"msgdump --json --client 2 run.pcapng | jq -c 'select(.direction == \"reply\") | .status'",
     "The status words of the replies to the daemon's client 2."},
    {"msgdump --diff before.pcap after.pcap",
     "Where two runs of the same program part ways."},
};

// Every entry needs its section in parentheses: the manual page generator splits the reference
// there to set the name in bold and the section in roman.
inline constexpr const char *kSeeAlso[] = {"tshark(1)", "wireshark(1)", "acl_tcam_demo(1)", "acl-tcam-emud(8)"};

// The members are given by position, so their order must follow clidoc::Page. The empty braces
// stand for the extra sections, of which this page has none. The name is also what the generator
// compares with its PAGE argument, and the purpose goes after the dash on the NAME line.
inline constexpr clidoc::Page kPage{
    "msgdump", 1,      "print a capture of the ACL TCAM service's messages",
    kSynopsis, kDescription, kOptions, {}, kExit, kExamples, kSeeAlso};

}  // namespace msgdump_doc
