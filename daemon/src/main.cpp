// acl-tcam-emud: an emulated chassis of ACL TCAM linecards for programs
// linked against the socket platform (libacl_tcam_sockplat).
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "acl_tcam/version.h"
#include "chassis_file.h"
#include "emud/control.h"
#include "server.h"


int main(int argc, char **argv) {
    CLI::App app{
        "Emulated chassis of ACL TCAM linecards: serves programs linked against the socket platform "
        "(libacl_tcam_sockplat) on a Unix-domain socket.  Runs in the foreground, logs to standard error, "
        "stops on SIGTERM or SIGINT.",
        "acl-tcam-emud"};
    app.set_version_flag("--version", "acl-tcam-emud " ACL_TCAM_VERSION_STRING);
    emud::ServerOptions opt;
    std::string chassis_path;
    std::string socket_path;
    app.add_option("--chassis", chassis_path, "chassis file (TOML): linecards, interfaces, port channels, modules")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option("--socket", socket_path, "socket to listen on (default: " + emud::default_socket_path() + ")");
    app.add_option("--capture", opt.capture_path, "write every client's messages to this pcapng file");
    std::vector<unsigned> allow;
    app.add_option("--allow-uid", allow, "also serve peers of this user (repeatable)")->take_all();
    app.add_option("--max-clients", opt.max_clients,
                   "clients connected at once (default " + std::to_string(emud::kDefaultMaxClients) +
                       "); more are refused with a refusal frame (EUSERS), as are connections past the "
                       "descriptor limit (EMFILE) or without a thread (EAGAIN) or memory (ENOMEM).  Idle "
                       "clients are not timed out: each holds a thread and a small buffer")
        ->check(CLI::Range(size_t{1}, size_t{1} << 20));
    app.add_option("--request-log", opt.request_log,
                   "requests the emulator's log keeps, the latest (default " +
                       std::to_string(emu::kDefaultRequestLog) +
                       ", about 20 bytes each); a reset empties it and gives its memory back")
        ->check(CLI::Range(size_t{1}, size_t{1} << 30));
    app.add_option("--read-budget", opt.read_budget,
                   "bytes all clients' read buffers may hold together (default " +
                       std::to_string(emud::kDefaultReadBudget) +
                       "); a buffer grows with the bytes that arrive, to one frame at most (" +
                       std::to_string(emud::kLengthLen + emud::kHeaderLen + emud::kMaxPayload) +
                       " bytes), and an idle client holds at most " +
                       std::to_string(emud::FrameReader::kKeptRoom) +
                       "; a client whose frame does not fit loses its connection")
        ->check(CLI::Range(size_t{1} << 20, size_t{1} << 40));
    app.add_option("--reply-queue", opt.reply_queue,
                   "bytes of replies a client has not read that the daemon keeps for it, beyond the frame "
                   "being written (default " +
                       std::to_string(emud::kDefaultReplyQueue) +
                       "); a client past it loses its connection, and no other client waits for it")
        ->check(CLI::Range(size_t{1}, size_t{1} << 40));
    app.add_option("--partial-bytes", opt.partial_bytes,
                   "bytes all unfinished segmented requests may hold together (default " +
                       std::to_string(emu::kDefaultPartialBytes) +
                       "); past it the oldest are dropped.  A client's unfinished requests end with its "
                       "connection")
        ->check(CLI::Range(size_t{1}, size_t{1} << 40));
    unsigned partial_age_s = static_cast<unsigned>(emu::kDefaultPartialAge.count() / 1000);
    app.add_option("--partial-age", partial_age_s,
                   "seconds an unfinished segmented request waits for its next segment before it is dropped "
                   "(default " +
                       std::to_string(partial_age_s) + ")")
        ->check(CLI::Range(1u, 86400u));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
    std::string error;
    auto chassis = emud::read_chassis_file(chassis_path, &error);
    if (!chassis) {
        std::fprintf(stderr, "acl-tcam-emud: %s\n", error.c_str());
        return 2;
    }
    opt.chassis = std::move(*chassis);
    opt.default_socket = socket_path.empty();
    opt.socket_path = socket_path.empty() ? emud::default_socket_path() : socket_path;
    for (unsigned u : allow) opt.allowed_uids.push_back(static_cast<uid_t>(u));
    opt.partial_age = std::chrono::seconds(partial_age_s);

    // SIGTERM and SIGINT are taken by the daemon's signal descriptor; every
    // thread inherits the mask.  A peer that goes away is a failed write.
    const sigset_t stop = emud::stop_signals();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return emud::run_server(opt);
}
