// The demo's documentation, once: `acl_tcam_demo --help` prints it and the
// manual page generator (tools/clidoc) writes it as acl_tcam_demo(1).  The
// build against the daemon (acl_tcam_demo_daemon, run by tools/demo.sh
// --daemon; not installed) takes the same options within its own limits.
#pragma once

#include "clidoc.h"

namespace demo_doc {

using clidoc::Example;
using clidoc::Exit;
using clidoc::Item;
using clidoc::Option;
using clidoc::Section;

// Both kPage and kDaemonPage use this array, so an edit here changes the synopsis of both
// programs.
inline constexpr const char *kSynopsis[] = {"[--entries N] [--log PATH] [--capture PATH]"};

// Each array element is one paragraph. Adjacent literals join without a separator, so every piece
// but the last needs its trailing space, and a lost comma between elements would merge two
// paragraphs. The numbers are plain text that must be kept in step with linecard_demo.cpp by hand.
// With the segment limit given here, the default 6000 entries of 25 bytes make 150000 bytes, which
// is over 120632 and so goes out in 2 segments.
inline constexpr const char *kDescription[] = {
    "acl_tcam_demo builds a chassis of five linecards on the software platform (an ordinary FC "
    "linecard in slot 0, a kestrin card in 1, an IPS linecard with a type-13 interface in 2, a "
    "STROM card in 3 and a card with an FCoE interface in 4) and puts the linecard service "
    "emulator behind every node and SAP the library sends to. It then drives a zoning-style "
    "scenario through the library's public C interface only: it initialises the TCAMs, builds N "
    "zoning entries with the entry codec and programs them on one interface (in segments of at "
    "most 120632 entry bytes), reads them back with a dump (and compares them with what was sent) "
    "and with a shadow print, updates and moves matching entries, deletes up to 1000 of them twice "
    "(the second time the emulator finds none), adds and removes an FCoE domain, flips the VSAN "
    "mask, adds an interop-4 route, programs on the IPS interface (SAP 1472) and gen-6 entries on "
    "the STROM card, and shows a refused send, a time-out and a late answer as the library reports "
    "them.",
    "It prints one line per step on standard output: what was asked, the status in words, what "
    "the emulated TCAM holds afterwards and the time the step took. While a step runs longer than "
    "a second a progress line says so: on a terminal one line rewritten every second, elsewhere a "
    "line after a second and one every ten seconds after that.",
    "A long option takes its value as --opt=value or as --opt value; -- ends the options.",
};

inline constexpr const char *kDaemonDescription[] = {
    "acl_tcam_demo_daemon runs the scenario of acl_tcam_demo against the five emulated linecards "
    "of a running acl-tcam-emud (its socket: $ACL_TCAM_EMUD_SOCKET, else the daemon's default), "
    "through the socket platform, one line per step. tools/demo.sh --daemon starts the daemon, "
    "runs it and stops the daemon.",
    "A long option takes its value as --opt=value or as --opt value; -- ends the options.",
};

// The range and defaults repeat kMaxEntries, kDefaultEntries and Options in linecard_demo.cpp, and
// nothing checks that they agree. The lower bound is 3 because the scenario moves two entries away
// and then deletes min(1000, N - 2): 3 leaves one to delete, while at 1 the unsigned subtraction
// would wrap and ask for 1000. A null second field marks an option that takes no value.
inline constexpr Option kOptions[] = {
    {"--entries", "N",
     "The number of zoning entries to build, program and read back, from 3 to 10000000 (default "
     "6000). Each entry is a 25-byte kind-0 record."},
    {"--log", "PATH",
     "The file that receives the library's own console lines (event lines, header fields, one line "
     "per field access, the shadow print's text) and what it writes to standard error (default "
     "acl_tcam_demo.log). When given more than once, the last one counts."},
    {"--capture", "PATH",
     "The pcap file (link type 147, user 0) that receives every message of the run, each request "
     "and each reply, refused sends included (default: the log's name with .pcap in place of a "
     "final .log). Read it with msgdump(1). A build without libpcap has no capture; there this "
     "option is a usage error. When given more than once, the last one counts."},
    {"-h, --help", nullptr, "Print this help and exit."},
    {"--version", nullptr, "Print the version, which is the acl_tcam library's, and exit."},
};

// The limit is the daemon build's kMaxEntries; a static_assert ties that constant to
// emu::kMostCapacity, but not this text. --capture stays listed because the parser still registers
// it, so that a build without ACL_DEMO_CAPTURE can answer it with its own usage error.
inline constexpr Option kDaemonOptions[] = {
    {"--entries", "N",
     "The number of zoning entries to build, program and read back, from 3 to 4194304, the most a "
     "region of acl-tcam-emud holds (default 6000)."},
    {"--log", "PATH",
     "The file that receives the library's own console lines (default acl_tcam_demo.log). When "
     "given more than once, the last one counts."},
    {"--capture", "PATH",
     "Refused: against the daemon, the daemon writes the capture (acl-tcam-emud --capture)."},
    {"-h, --help", nullptr, "Print this help and exit."},
    {"--version", nullptr, "Print the version, which is the acl_tcam library's, and exit."},
};

// The second name follows from the first: capture_name turns acl_tcam_demo.log into
// acl_tcam_demo.pcap. Changing the default log name therefore changes both entries. The log is
// truncated when opened, so a new run replaces the old one.
inline constexpr Item kFiles[] = {
    {"acl_tcam_demo.log", "The library's console lines, unless --log names another file."},
    {"acl_tcam_demo.pcap", "The capture of the run, unless --capture or --log names another file."},
};

inline constexpr Section kSections[] = {
    {"FILES", nullptr, {}, kFiles},
};

// Status 0 needs no failed step, no outstanding reference and no bad drop at the end of main.
// Status 2 is returned before the first step runs.
inline constexpr Exit kExit[] = {
    {0, "Every step's outcome is the one the scenario expects, and every message reference was "
        "dropped exactly once."},
    {1, "An outcome differs from the expected one (its line ends in \"<-- UNEXPECTED\")."},
    {2, "A usage error (said on standard error), or the log or the capture cannot be written."},
};

// The second example shows the capture name being derived from --log. The third reads the file
// that the first leaves behind, so its name must follow the default.
inline constexpr Example kExamples[] = {
    {"acl_tcam_demo", "The scenario with 6000 entries; its log and capture in the current folder."},
    {"acl_tcam_demo --entries 1000000 --log /tmp/big.log",
     "A million entries; the log in /tmp/big.log, the capture in /tmp/big.pcap."},
    {"msgdump --summary acl_tcam_demo.pcap", "The requests and replies of the run, per request family."},
};

inline constexpr const char *kSeeAlso[] = {"msgdump(1)", "acl-tcam-emud(8)"};

// The initialisers are positional, so their order must match the fields of clidoc::Page.
// parse_command_line picks this page when ACL_DEMO_DAEMON is not defined.
inline constexpr clidoc::Page kPage{
    "acl_tcam_demo", 1, "run a zoning workload through acl_tcam against emulated linecards",
    kSynopsis,       kDescription, kOptions, kSections, kExit, kExamples, kSeeAlso};

// Chosen when ACL_DEMO_DAEMON is defined. The two empty initialisers hold the places of the
// sections and the examples, which this page does without; dropping one would shift the arguments
// after it.
inline constexpr clidoc::Page kDaemonPage{
    "acl_tcam_demo_daemon", 1, "run the demo's zoning workload against a running acl-tcam-emud",
    kSynopsis,              kDaemonDescription, kDaemonOptions, {}, kExit, {}, kSeeAlso};

}  // namespace demo_doc
