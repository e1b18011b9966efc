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

    // SIGTERM and SIGINT are taken by the daemon's signal descriptor; every
    // thread inherits the mask.  A peer that goes away is a failed write.
    const sigset_t stop = emud::stop_signals();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return emud::run_server(opt);
}
