// acl-tcam-emuctl's documentation, once: `acl-tcam-emuctl --help` prints it
// and the manual page generator (tools/clidoc) writes it as
// acl-tcam-emuctl(1).  Every option and command the parser takes must be
// here (the program refuses to run otherwise): a command's own options go
// in its term ("dump NODE INSTANCE REGION [--first N]").
#pragma once

#include "clidoc.h"

namespace emuctl_doc {

using clidoc::Example;
using clidoc::Exit;
using clidoc::Item;
using clidoc::Option;
using clidoc::Section;

// The options stand before the command here, though either side is accepted. The commands' own
// forms are in kCommands.
inline constexpr const char *kSynopsis[] = {"[--socket PATH] [--json] COMMAND [ARGUMENT]..."};

// One element per paragraph: adjacent literals join into one string, so the comma after "command."
// is what splits the two. Node addresses step by 0x100 per slot, which makes slot 2 0x302.
inline constexpr const char *kDescription[] = {
    "acl-tcam-emuctl looks at and steers the emulated chassis of a running acl-tcam-emud(8) over its "
    "socket: what each linecard holds, faults injected at a node, resets and reloads. --socket and "
    "--json may come before or after the command.",
    "NODE is a node address: 0x102 is the linecard in slot 0, 0x202 the one in slot 1, and so on. "
    "Numbers are decimal, or hex with a 0x prefix. A long option takes its value as --opt=value or "
    "as --opt value; -- ends the options.",
};

// Each row is the spelling, the name of the value and the text; a null value name marks an option
// that takes none. The --socket text spells out the order of the defaults, so it must agree with
// kEnvironment.
inline constexpr Option kOptions[] = {
    {"--socket", "PATH",
     "The daemon's socket. Default: $ACL_TCAM_EMUD_SOCKET when set, else acl-tcam-emud.sock in "
     "$XDG_RUNTIME_DIR when that is set, else /tmp/acl-tcam-UID/emud.sock."},
    {"--json", nullptr, "Answer in JSON, one object on one line, for scripts (see JSON OUTPUT in acl-tcam-emuctl(1))."},
    {"-h, --help", nullptr, "Print this help and exit."},
    {"--version", nullptr, "Print the version and exit."},
};

// The nested [ERRNO [COUNT]] means a count can follow only an error number. Zero has its own
// meaning: --count 0 runs to the region's end and late 0 removes the delay, while nth counts from
// 1. With --first 10 --count 5 on a region of 40 records, the slice line reads "5 records from
// index 10 of 40".
inline constexpr Item kCommands[] = {
    {"show",
     "The chassis: its linecards (node, slot, card identifier), the faults injected at each, with "
     "error numbers and status words in words, and every region that is configured or holds "
     "records, with its entry count, capacity and entry kind."},
    {"dump NODE INSTANCE REGION [--first N] [--count N]",
     "The records of region REGION (0 to 255) of TCAM instance INSTANCE (0 or 1) on linecard NODE, "
     "each decoded field by field by the message decoder: from index --first N (default 0), at most "
     "--count N of them (default 0: all to the region's end). A slice says where it is: "
     "\"N records from index F of T\"."},
    {"fault NODE refuse [ERRNO [COUNT]]",
     "Refuse the next COUNT sends to NODE (default: every one) with error number ERRNO, 1 to 4095 "
     "(default 111, ECONNREFUSED)."},
    {"fault NODE silent", "Take NODE's requests and never reply."},
    {"fault NODE late MS", "Answer NODE's requests MS milliseconds late (0: on time again)."},
    {"fault NODE nth N STATUS",
     "Answer the Nth request to NODE from now (1: the next) with status word STATUS instead of "
     "its own."},
    {"fault NODE clear", "Clear every fault of NODE."},
    {"reset", "Empty every linecard and clear every fault: the chassis as the daemon started it."},
    {"reload NODE",
     "Reload linecard NODE: its tables emptied, its faults cleared, and the requests it took but "
     "has not answered left unanswered."},
};

// Scripts depend on these member names, so a change to an answer has to be made here too. Right
// after "fault 0x202 refuse 105 2" the faults hold refuse 105 and refuse_count 2; without COUNT,
// refuse_count is 0, which means every send, not none.
inline constexpr const char *kJsonText[] = {
    "show answers {\"chassis\":NAME,\"clients\":N,\"linecards\":[...]}, each linecard {\"node\":N,"
    "\"slot\":N,\"card_id\":N,\"faults\":{...},\"regions\":[...]}. Its faults: \"refuse\" (the error "
    "number, 0 for none), \"refuse_name\" and \"refuse_text\" (the number in words), "
    "\"refuse_count\" (0: every send), \"silent\", \"late_ms\", \"nth\" (0 for none), "
    "\"nth_status\" and \"nth_status_text\" (the status word and its meaning). Each region: "
    "{\"instance\":N,\"region\":N,\"kind\":N,\"entries\":N,\"capacity\":N}.",
    "dump answers {\"node\":N,\"instance\":N,\"region\":N,\"kind\":N,\"capacity\":N,\"records\":[...]}, "
    "with \"first\":F,\"total\":T before \"records\" for a slice; "
    "each record is {\"gen6\":BOOL,\"bytes\":HEX,\"entry\":{...}}, the entry as the message decoder "
    "reads it: \"size\", \"field_mask\" (and \"additional_mask\" in gen-6 records), \"fields\" (each "
    "{\"field\":N,\"type\":TYPE,\"value\":TEXT}, TYPE the decoder's name of the field's type: Uint8, "
    "Uint16, Integer, VSAN, FCID, Lun), \"additional_fields\" in gen-6 records, and "
    "\"problems\", what the decoder finds wrong with the record.",
    // In parentheses: clang takes two literals joined in an array for a
    // missing comma (-Wstring-concatenation).
    ("The other commands answer {\"ok\":true}. Numbers are JSON numbers; masks and bytes are "
     "strings of hex digits. A refusal is written to standard error, as text, in JSON mode too."),
};

// In order of precedence, both after --socket: the second counts only when the first is unset, and
// with neither the /tmp path applies.
inline constexpr Item kEnvironment[] = {
    {"ACL_TCAM_EMUD_SOCKET", "The daemon's socket when --socket is not given."},
    {"XDG_RUNTIME_DIR", "The folder of the default socket when ACL_TCAM_EMUD_SOCKET is not set."},
};

// Each section fills either its paragraphs or its items and leaves the other empty. The --json
// text in kOptions refers to JSON OUTPUT by name, so the two must change together.
inline constexpr Section kSections[] = {
    {"COMMANDS", "Commands", {}, kCommands},
    {"JSON OUTPUT", nullptr, kJsonText, {}},
    {"ENVIRONMENT", nullptr, {}, kEnvironment},
};

// Separate codes let a script tell a command line to correct (2) from a daemon that is absent or
// said no (1).
inline constexpr Exit kExit[] = {
    {0, "The command was done."},
    {1, "The daemon cannot be reached, or it refused the command; a message on standard error says "
        "what was refused (\"no linecard at node 0x999\")."},
    {2, "The command line is wrong; a message on standard error says how."},
};

// The error number 105 is ENOBUFS on Linux.
inline constexpr Example kExamples[] = {
    {"acl-tcam-emuctl show", "What the chassis holds."},
    {"acl-tcam-emuctl dump 0x102 0 1 --json", "The records of region 1 on slot 0, for a script."},
    {"acl-tcam-emuctl fault 0x202 refuse 105 2",
     "Refuse the next two sends to slot 1 with ENOBUFS, as a congested service would."},
    {"acl-tcam-emuctl fault 0x102 nth 3 0x4c430001",
     "Answer the third request to slot 0 from now with the linecard's \"table full\" word."},
};

inline constexpr const char *kSeeAlso[] = {"acl-tcam-emud(8)", "acl-tcam-chassis(5)", "msgdump(1)"};

// Filled by position, so the order of the arrays matters; 1 is the manual section. kCommands,
// kJsonText and kEnvironment reach the page only through kSections.
inline constexpr clidoc::Page kPage{
    "acl-tcam-emuctl", 1, "look at and steer the emulated chassis of a running acl-tcam-emud",
    kSynopsis,         kDescription, kOptions, kSections, kExit, kExamples, kSeeAlso};

}  // namespace emuctl_doc
