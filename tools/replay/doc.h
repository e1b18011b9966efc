// acl-tcam-replay's documentation, once: --help prints it as text and the
// manual page generator (tools/clidoc) writes it as acl-tcam-replay(1), so
// that the two say the same.  Every option the parser takes must be in
// kOptions.
#pragma once

#include "clidoc.h"

namespace replay_doc {

using clidoc::Example;
using clidoc::Exit;
using clidoc::Option;

// An array and not a std::string, so it can take part in the constant kPage below. man.cpp copies
// it and raises only the letters a to z for the page title, which leaves the hyphens alone and
// gives ACL-TCAM-REPLAY.
inline constexpr const char kName[] = "acl-tcam-replay";
// Holds only what follows the command name, since man.cpp prints kName in bold ahead of the
// synopsis.
inline constexpr const char *kSynopsis[] = {"[OPTION]... CAPTURE"};

// Each element is one paragraph: man.cpp puts .PP before each but the first. Neighbouring literals
// join with nothing between them, so a piece that runs on needs its own trailing space, and a
// comma is what ends a paragraph; one left out would merge two. Keep newlines out of the text:
// roff() in man.cpp shields only the first character of a string, so a later line begun with a dot
// or an apostrophe would be taken as a roff request.
inline constexpr const char *kDescription[] = {
    "acl-tcam-replay reads a capture of the ACL TCAM service's messages (the pcap file of the "
    "in-process capture, or the pcapng file of acl-tcam-emud's --capture) and sends every request "
    "in it again, in the recorded order and in the recorded segments, to an emulated chassis: by "
    "default the linecard service emulator in this process, set up as the sample chassis (the "
    "demo's) or as the chassis file given with --chassis; with --socket, a running acl-tcam-emud.",
    "For each request that was answered in the recording, the reply is compared with the recorded "
    "one: whether it has a payload, its size, its status word and its bytes (as far as the "
    "capture kept them: a reply cut at the capture's snap length is compared up to the cut). One "
    "line is printed for each reply that differs, naming the request by its number among the "
    "capture's requests and its record, and the first field that differs as msgdump decodes it, "
    "the status first, and how many more of its decoded lines differ: \"request 13 (record 24, "
    "delete entries to node 0x102 SAP 906): status: recorded 0x0 (ACL_TCAM_OK: success), replayed "
    "0x4c430006 (linecard status 0x4c430006: no matching entry)\".",
    "A request whose send was refused in the recording is not sent (the linecard never saw it). "
    "A request sent with a reference that the recording never answered is sent, and its reply is "
    "not compared. The requests of each client of a daemon capture are sent as that client "
    "(their own connection, or their own handle in this process), so that segments are joined "
    "as they were.",
    "At the end comes a summary: requests sent, replies equal, replies different, requests never "
    "answered in the recording; then \"all replies equal\", or the number of replies that "
    "differ.",
    // In parentheses: clang takes two literals joined in an array for a
    // missing comma (-Wstring-concatenation).
    ("Numbers are decimal, or hex with a 0x prefix. A long option takes its value after an equals "
     "sign or as the next word; -- ends the options."),
};

// The order here is the order on the page. The second field names the value, and nullptr means the
// option takes none: man.cpp tests for it and leaves out the italic word. Both spellings of one
// option share a string, as in "-h, --help". Write plain hyphens, as roff() escapes them:
// {"--until", "N", ...} comes out as \fB\-\-until\fR \fIN\fR.
inline constexpr Option kOptions[] = {
    {"--chassis", "FILE",
     "Emulate the chassis of FILE (a chassis file as acl-tcam-emud reads it: its linecards and "
     "their regions' capacities and entry kinds) in this process, instead of the sample chassis."},
    {"--socket", "PATH",
     "Send the requests to the acl-tcam-emud serving PATH instead of an emulator in this process. "
     "The daemon's chassis is left as the replay made it, for acl-tcam-emuctl to inspect."},
    {"--until", "N", "Stop after request N (the first request is 1)."},
    {"--stop-at-first-difference", nullptr, "Stop after the first reply that differs."},
    {"--client", "N", "Only the requests of client N of a daemon capture."},
    {"--timing", "recorded|fast",
     "fast (the default): each request as soon as the one before is answered; recorded: each "
     "request no earlier than its time in the recording after the first."},
    {"--capture", "OUT",
     "Write the replay's own requests and replies to OUT, a pcap capture that msgdump reads."},
    {"--json", nullptr,
     "Print the differences and the summary as JSON, one object a line: {\"difference\": ...} "
     "for each reply that differs, then {\"summary\": ...}."},
    {"-h, --help", nullptr, "Print this help and exit."},
    {"--version", nullptr, "Print the version and exit."},
};

// Status 1 is kept for a replay that worked but found a difference, so a script can tell it from
// the failures 2 to 4. Status 0 speaks only of replies that were compared: a request never
// answered in the recording does not count against it.
inline constexpr Exit kExit[] = {
    {0, "Every reply compared is equal to the recorded one."},
    {1, "A reply differs from the recorded one."},
    {2, "The command line is wrong, or the chassis file cannot be read; a message on standard "
        "error says how."},
    {3, "The capture cannot be read, is not a capture of the service's messages, or is "
        "damaged; a message on standard error says which record."},
    {4, "The daemon cannot be reached, or the connection to it failed during the replay."},
};

// The command is the whole line as typed, program name included, unlike kSynopsis.
inline constexpr Example kExamples[] = {
    {"acl-tcam-replay build/demo/acl_tcam_demo.pcap",
     "The demo's run again, against the sample chassis in this process."},
    {"acl-tcam-replay --socket /run/user/1000/acl-tcam-emud.sock --until 40 run.pcapng",
     "The first 40 requests of a daemon's run, sent to a running daemon; then "
     "acl-tcam-emuctl shows what its linecards hold."},
    {"acl-tcam-replay --json --stop-at-first-difference run.pcap",
     "The first reply that differs, as JSON for a script."},
};

// Each string carries its manual section in parentheses after the name.
inline constexpr const char *kSeeAlso[] = {"msgdump(1)", "acl-tcam-emud(8)", "acl-tcam-emuctl(1)"};

// Initialised by position, so the order must follow the members of clidoc::Page, and the arrays
// must be declared above it. The 1 is the manual section. The empty braces hold a place between
// the options and the exit statuses; without them kExit and all after it would move up by one.
inline constexpr clidoc::Page kPage{
    kName,     1, "send the requests of a capture again to an emulated chassis and compare the replies",
    kSynopsis, kDescription, kOptions, {}, kExit, kExamples, kSeeAlso};

}  // namespace replay_doc
