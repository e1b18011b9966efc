// acl-tcam-emud's documentation, once: `acl-tcam-emud --help` prints it and
// the manual page generator (tools/clidoc) writes it as acl-tcam-emud(8).
// Every option the daemon's parser takes must be in kOptions (the daemon
// refuses to start otherwise), so that a new option reaches both.
#pragma once

#include "clidoc.h"

namespace emud_doc {

using clidoc::Example;
using clidoc::Exit;
using clidoc::Item;
using clidoc::Option;
using clidoc::Section;

// Only the arguments: the program's name is the first field of kPage. --chassis stands outside the
// brackets because parse_command_line marks it as required.
inline constexpr const char *kSynopsis[] = {"--chassis FILE [OPTION]..."};

// Each array element is one paragraph, built from adjacent literals that the language joins. The
// comma ends a paragraph; dropping one would silently fuse two of them.
inline constexpr const char *kDescription[] = {
    "acl-tcam-emud emulates a chassis of ACL TCAM linecards for programs linked against the socket "
    "platform (libacl_tcam_sockplat): it reads the chassis file (see acl-tcam-chassis(5)), puts the "
    "linecard service emulator behind every linecard it describes, and answers each client's "
    "messages on a Unix-domain socket as the linecards would. Every client sees the same chassis.",
    "The daemon runs in the foreground and writes its log to standard error; a service manager or "
    "the shell puts it in the background. acl-tcam-emuctl(1) shows and steers the chassis while it "
    "runs: what the linecards hold, injected faults, resets and reloads.",
    "A long option takes its value as --opt=value or as --opt value; -- ends the options.",
};

// Names and values must follow the add_option calls in main.cpp: a new option needs an entry here
// or the daemon does not start. A null second field marks an option that takes no value.
inline constexpr Option kOptions[] = {
    {"--chassis", "FILE", "The chassis file (TOML) to serve: linecards, modules, interfaces, port channels. Required."},
    {"--socket", "PATH",
     "The socket to listen on. Default: $ACL_TCAM_EMUD_SOCKET when set, else acl-tcam-emud.sock in "
     "$XDG_RUNTIME_DIR when that is set, else /tmp/acl-tcam-UID/emud.sock (that folder created with "
     "mode 0700)."},
    {"--capture", "FILE",
     "Write every message of every client, requests and replies, to FILE as pcapng (read it with "
     "msgdump(1) or Wireshark). FILE is created or emptied once the socket is this daemon's."},
    {"--allow-uid", "UID",
     "Also serve peers running as user UID (by default only the daemon's own user). May be given "
     "more than once, or with several UIDs."},
    {"-h, --help", nullptr, "Print this help and exit."},
    {"--version", nullptr, "Print the version and exit."},
};

// Describes what listen_socket, private_folder and accept_one in server.cpp do; a change to the
// modes, the credential check or the treatment of a stale socket there has to be repeated here.
inline constexpr const char *kSocketText[] = {
    "The socket is created with mode 0600, owned by the daemon's user. Before it reads anything from "
    "a new connection the daemon checks the peer's credentials: a peer of another user, not allowed "
    "with --allow-uid, is refused and its connection closed. A socket path where another daemon "
    "already serves is left alone and the daemon exits with status 1; a stale socket left by a "
    "daemon that died is replaced. The default folder /tmp/acl-tcam-UID is used only when it is a "
    "private folder of the daemon's user (mode 0700).",
    "A client that breaks the framing of its messages loses its own connection; the daemon and the "
    "other clients go on.",
};

// The quoted log line is put together at the end of Daemon::run. With --capture and SIGTERM it
// reads, for example, "stopped by signal 15, 12 messages captured".
inline constexpr Item kSignals[] = {
    {"SIGTERM, SIGINT",
     "Stop: no new connections, every client's connection closed, the capture completed and the "
     "socket removed; the log's last line is \"stopped by signal N\" (with the number of messages "
     "captured), and the exit status is 0."},
    {"SIGPIPE", "Ignored: a client that goes away is a failed write to that client alone."},
};

// The words "serving chassis" are an interface for scripts, so keep them the same as in
// Daemon::run. They are logged after listen() has succeeded, so a script that sees them can
// connect.
inline constexpr const char *kLogText[] = {
    "Every line on standard error begins with \"acl-tcam-emud: \". Once the socket takes connections "
    "the daemon logs serving chassis \"NAME\" (N linecards) on PATH; scripts wait for the words "
    "\"serving chassis\". It then logs each refused connection, each client whose connection it "
    "closes and why, and its stop.",
};

// Listed in order of precedence. parse_command_line consults the default only when the --socket
// value is empty, so --socket "" counts as not given.
inline constexpr Item kEnvironment[] = {
    {"ACL_TCAM_EMUD_SOCKET", "The socket when --socket is not given."},
    {"XDG_RUNTIME_DIR", "The folder of the default socket when ACL_TCAM_EMUD_SOCKET is not set."},
};

// The path is relative to the installation prefix; the first of kExamples shows it under /usr.
inline constexpr Item kFiles[] = {
    {"share/acl_tcam/chassis/demo.toml (under the installation prefix)",
     "The sample chassis: the five linecards of the demo (see acl-tcam-chassis(5))."},
};

// Each section fills either the third field (paragraphs) or the fourth (items) and leaves the
// other empty. The arrays must be declared above this one.
inline constexpr Section kSections[] = {
    {"SOCKET AND PERMISSIONS", nullptr, kSocketText, {}},
    {"SIGNALS", "Signals", {}, kSignals},
    {"LOG", nullptr, kLogText, {}},
    {"ENVIRONMENT", nullptr, {}, kEnvironment},
    {"FILES", nullptr, {}, kFiles},
};

// Status 2 comes from parse_command_line, before run_server is called, so no socket or capture has
// been touched by then. Status 1 comes from Daemon::run when its setup fails.
inline constexpr Exit kExit[] = {
    {0, "Stopped by SIGTERM or SIGINT after a clean stop."},
    {1, "The daemon cannot start: the socket is served by another daemon or cannot be made, or the "
        "capture cannot be written; the log says which."},
    {2, "The command line is wrong, or the chassis file cannot be read or is refused; a message on "
        "standard error says what (for the chassis file: FILE:LINE: KEY: what is wrong)."},
};

// Each entry pairs a command line with its explanation. The options used here must remain valid
// ones from kOptions.
inline constexpr Example kExamples[] = {
    {"acl-tcam-emud --chassis /usr/share/acl_tcam/chassis/demo.toml &",
     "Serve the sample chassis on the default socket."},
    {"acl-tcam-emud --chassis lab.toml --socket /tmp/lab/emud.sock --capture lab.pcapng",
     "Serve a chassis of one's own on a socket of one's own, capturing every message."},
};

inline constexpr const char *kSeeAlso[] = {"acl-tcam-emuctl(1)", "acl-tcam-chassis(5)", "msgdump(1)",
                                           "acl_tcam_demo(1)"};

// The fields are positional, so their order must match clidoc::Page. main.cpp parses the command
// line against this page and starts its own error messages with the name given here; the log
// prefix in server.cpp is a separate literal, to be changed along with it.
inline constexpr clidoc::Page kPage{
    "acl-tcam-emud", 8,  "emulated chassis of ACL TCAM linecards, served on a Unix-domain socket",
    kSynopsis,       kDescription, kOptions, kSections, kExit, kExamples, kSeeAlso};

}  // namespace emud_doc
