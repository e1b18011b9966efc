// acl-tcam-emud: an emulated chassis of ACL TCAM linecards for programs
// linked against the socket platform (libacl_tcam_sockplat).  The command
// line and its documentation: emud_doc.h (also the source of the manual
// page, acl-tcam-emud(8)); an option added here is added there too.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "acl_tcam/version.h"
#include "chassis_file.h"
#include "cli.h"
#include "emud/control.h"
#include "emud_doc.h"
#include "server.h"

namespace {

// The command line: the options into opt, or the exit status when there is
// nothing to serve.
std::optional<int> parse_command_line(int argc, char **argv, emud::ServerOptions &opt) {
    const clidoc::Page &doc = emud_doc::kPage;
    CLI::App app;
    std::string chassis_path;
    std::string socket_path;
    std::vector<unsigned> allow;
    app.add_option("--chassis", chassis_path)->required();
    app.add_option("--socket", socket_path);
    app.add_option("--capture", opt.capture_path);
    app.add_option("--allow-uid", allow)->take_all();
    if (const std::optional<int> code = clidoc::parse(app, doc, ACL_TCAM_VERSION_STRING, argc, argv)) return code;

    std::string error;
    auto chassis = emud::read_chassis_file(chassis_path, &error);
    if (!chassis) {
        std::fprintf(stderr, "%s: %s\n", doc.name, error.c_str());
        return 2;
    }
    opt.chassis = std::move(*chassis);
    opt.default_socket = socket_path.empty();
    opt.socket_path = socket_path.empty() ? emud::default_socket_path() : socket_path;
    for (unsigned u : allow) opt.allowed_uids.push_back(static_cast<uid_t>(u));
    return std::nullopt;
}

}  // namespace

int main(int argc, char **argv) {
    emud::ServerOptions opt;
    if (const std::optional<int> code = parse_command_line(argc, argv, opt)) return *code;

    // SIGTERM and SIGINT are taken by the daemon's signal descriptor; every
    // thread inherits the mask.  A peer that goes away is a failed write.
    const sigset_t stop = emud::stop_signals();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return emud::run_server(opt);
}
